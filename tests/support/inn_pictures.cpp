/*
 * Drives end-to-end download tests against INN2. InnPictures starts the server, makes JPEGs,
 * splits each into articles with uuenview and posts them, keeping each name with its bytes.
 * Arrived and AllArrived later search the download folder recursively by file name and compare
 * contents byte for byte. PrepareSettings writes the engine settings and a one-group table into
 * the settings store before the program under test reads them.
 */
#include "support/inn_pictures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "articles/group_table.h"
#include "platform/settings_store.h"
#include "support/jpeg_maker.h"
#include "support/uuenview_posts.h"

namespace harlowen::test {

namespace fs = std::filesystem;

std::string FileContents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, fs::path> FilesByName(const std::string& folder) {
  std::map<std::string, fs::path> files;
  std::error_code ec;
  // An error ends the walk quietly, so a missing folder gives an empty map; two files with one
  // name in different subfolders leave the one visited last.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) files[it->path().filename().string()] = it->path();
  }
  return files;
}

void PrepareSettings(const std::string& server, const std::string& downloadFolder, const std::string& group,
                     const std::function<void(EngineSettings&)>& adjust) {
  EngineSettings s = EngineSettingsDefaults(downloadFolder);
  s.serverName = server;
  s.config.downloadFolder = downloadFolder;
  adjust(s);
  std::string error;
  ASSERT_TRUE(EngineSettingsSave(s, &error)) << error;
  GroupTableInit();
  while (GroupCount() > 0) GroupDelete(0);
  // The group is saved under RegKeyName() and the in-memory table emptied again, so the program
  // under test finds the group only in the store.
  GroupAdd(group, server, "", "");
  ASSERT_TRUE(GroupSave(RegKeyName()));
  while (GroupCount() > 0) GroupDelete(0);
  ASSERT_TRUE(SettingsStoreFlush());
}

void InnPictures::Start(const std::string& group, const std::vector<Picture>& pictures,
                        const std::string& subjectPrefix, uint32_t firstSeed) {
  // Cleared first so a repeated Start reports only this call's outcome.
  skipReason_.clear();
  posted_.clear();
  if (!HaveUuenview()) {
    skipReason_ = "uuenview is not installed";
    return;
  }
  if (!InnServer::Usable(&skipReason_)) return;
  server_ = std::make_unique<InnServer>();
  if (!server_->Start({group})) {
    skipReason_ = "INN2 did not start: " + server_->Error();
    server_.reset();
    return;
  }
  uint32_t seed = firstSeed;
  for (const Picture& picture : pictures) {
    UuenviewPost post;
    post.fileName = picture.name;
    JpegOptions options;
    options.width = 400;
    options.height = 300;
    // Pre-increment: with firstSeed 10, three pictures get seeds 11, 12 and 13, so every posted
    // JPEG differs.
    options.seed = ++seed;
    post.data = MakeJpeg(options);
    post.encoding = picture.encoding;
    post.linesPerPart = picture.linesPerPart;
    post.subject = subjectPrefix + " " + picture.name;
    post.group = group;
    std::string error;
    for (const auto& a : UuenviewArticles(post, &error)) {
      // A refused part fails the test but posting goes on, and the picture is still listed as
      // posted.
      if (!server_->PostArticle(a)) ADD_FAILURE() << server_->Error();
    }
    posted_.push_back({picture.name, post.data});
  }
}

bool InnPictures::Arrived(const std::string& folder, const std::string& name) const {
  const auto files = FilesByName(folder);
  auto it = files.find(name);
  if (it == files.end()) return false;
  for (const Posted& p : posted_) {
    // The first posted entry with this name decides.
    if (p.name == name) return FileContents(it->second) == p.data;
  }
  return false;
}

bool InnPictures::AllArrived(const std::string& folder) const {
  const auto files = FilesByName(folder);
  for (const Posted& p : posted_) {
    auto it = files.find(p.name);
    if (it == files.end() || FileContents(it->second) != p.data) return false;
  }
  return true;
}

}  // namespace harlowen::test
