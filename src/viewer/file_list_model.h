#pragma once
// The viewer's file list: a snapshot of one folder's files that match a mask, sorted without
// case, read once per move or refresh. The folder list: the path from "/" and the sub-folders.
#include <QAbstractListModel>

#include <string>
#include <string_view>
#include <vector>

namespace harlowen {

// Whether `fileName`'s extension (from its last ".") matches one of the mask's "*.ext"
// entries, split at ";", each taken as a pattern compared without case.
bool MatchesMask(std::string_view fileName, std::string_view mask);
// Names of the regular files (or links to them) in `folder` matching `mask`, sorted without
// case (then byte order). False when the folder cannot be read.
bool ReadMaskedFiles(const std::string& folder, std::string_view mask, std::vector<std::string>& names);
// Sub-folders of `folder` (dot-names left out), sorted without case.
std::vector<std::string> ReadSubFolders(const std::string& folder);

class FileListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  FileListModel(std::string mask, QObject* parent);

  // Replaces the snapshot by the folder's files; false (list emptied) when it cannot be read.
  bool Load(const std::string& folder);
  const std::string& Folder() const { return folder_; }
  int64_t Count() const { return static_cast<int64_t>(names_.size()); }
  const std::string& NameAt(int64_t row) const { return names_[static_cast<size_t>(row)]; }
  std::string PathAt(int64_t row) const;
  // The row named exactly `name`, else the first equal without case, else -1.
  int64_t Find(std::string_view name) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  const std::string mask_;
  std::string folder_;
  std::vector<std::string> names_;
};

}  // namespace harlowen
