#pragma once
// The whole program against a private INN2 server: pictures made with libjpeg-turbo, encoded by
// uuenview and posted to one group of a server started once for a suite; the settings a user
// would have for it; and what arrived in the download folder compared with what was posted.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "news/engine_settings.h"
#include "support/inn_server.h"

namespace harlowen::test {

// The whole file.
std::string FileContents(const std::filesystem::path& path);
// The files under `folder` (in whatever folders the settings chose), by name.
std::map<std::string, std::filesystem::path> FilesByName(const std::string& folder);

// The settings for one group on `server`, downloads to `downloadFolder`: saved, the group table
// left empty and the store flushed. `adjust` changes what the test needs beyond the defaults.
void PrepareSettings(const std::string& server, const std::string& downloadFolder, const std::string& group,
                     const std::function<void(EngineSettings&)>& adjust);

class InnPictures {
 public:
  struct Picture {
    const char* name;
    char encoding;     // as UuenviewPost
    int linesPerPart;  // as UuenviewPost
  };
  struct Posted {
    std::string name;
    std::string data;
  };

  // Starts INN2 with `group` and posts each picture (400 x 300, seeds firstSeed + 1, ...) with
  // the subject "<subjectPrefix> <name>". Where that cannot be, SkipReason() says why.
  void Start(const std::string& group, const std::vector<Picture>& pictures, const std::string& subjectPrefix,
             uint32_t firstSeed);
  void Stop() { server_.reset(); }

  InnServer& Server() { return *server_; }
  const std::string& SkipReason() const { return skipReason_; }
  const std::vector<Posted>& Pictures() const { return posted_; }

  // The picture `name` lies under `folder` as it was posted.
  bool Arrived(const std::string& folder, const std::string& name) const;
  // Every picture does.
  bool AllArrived(const std::string& folder) const;

 private:
  std::unique_ptr<InnServer> server_;
  std::string skipReason_;
  std::vector<Posted> posted_;
};

}  // namespace harlowen::test
