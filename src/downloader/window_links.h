#pragma once
// What one downloader window reads from or asks of another. Each window is handed these at
// start-up, so a window and its tests need only the part they use. Window thread only.
#include <string>

namespace harlowen {

// The configuration window, as other windows use it. Texts are the edits' bytes.
class ConfigFormLink {
 public:
  virtual ~ConfigFormLink() = default;
  virtual std::string ServerName() const = 0;
  virtual std::string UserName() const = 0;
  virtual std::string Password() const = 0;
  virtual bool ForceAuth() const = 0;
  // The download folder as typed, published or not.
  virtual std::string DownloadFolderText() const = 0;
  // Builds the record from the controls and publishes it, so a connection made next sees every
  // switch as shown (TLS included).
  virtual void UpdateConfigSettings() = 0;
};

// The filter window: the windows that add to a keyword list through the add-to-list dialog
// refresh the list they changed.
class FilterFormLink {
 public:
  virtual ~FilterFormLink() = default;
  virtual void RefreshWhiteList() = 0;
  virtual void RefreshBlackList() = 0;
};

}  // namespace harlowen
