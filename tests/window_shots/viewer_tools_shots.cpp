// The viewer's tool windows.
#include <QCoreApplication>
#include <QTreeWidget>

#include "platform/file_utils.h"
#include "ui/qt_ui_bridge.h"
#include "support/jpeg_maker.h"
#include "support/temp_dir.h"
#include "viewer/auto_dupe_form.h"
#include "viewer/delete_files_form.h"
#include "viewer/jpeg_comments_form.h"
#include "viewer/nuke_folder_form.h"
#include "window_shots.h"

namespace harlowen {

HARLOWEN_WINDOW_SHOT(TFormNukeFolder) {
  return std::make_unique<TFormNukeFolder>(nullptr, shots::QuietPrompter(), "", "/home/user/Pictures/old holiday");
}

HARLOWEN_WINDOW_SHOT(TFormJpegComments) {
  test::JpegOptions options;
  options.comments = {"Sunset over the harbour, taken from the pier.\r\nSecond line of the caption.", "Second comment"};
  const std::string path = shots::SampleFolder() + "/commented.jpg";
  test::TempDir scratch;
  scratch.Write("c.jpg", test::MakeJpeg(options));
  FileCopy(path, scratch.File("c.jpg"));
  auto form = std::make_unique<TFormJpegComments>(nullptr, shots::QuietPrompter());
  form->LoadFile(path);
  return form;
}

// A folder of pictures, half of them filed in a category already.
HARLOWEN_WINDOW_SHOT(TFormAutoDupe) {
  static QtUiBridge bridge;
  const std::string folder = JoinPath(shots::SampleFolder(), "new");
  const std::string filed = JoinPath(shots::SampleFolder(), "Harbour");
  CreateDirectoryPath(folder + "/", true);
  CreateDirectoryPath(filed + "/", true);
  std::vector<std::string> paths;
  uint32_t seed = 1;
  for (const char* name : {"beach.jpg", "harbour.jpg", "harbour2.jpg", "lighthouse.jpg", "sunset.jpg"}) {
    test::JpegOptions options;
    options.seed = seed++;
    test::TempDir scratch;
    scratch.Write("p.jpg", test::MakeJpeg(options));
    FileCopy(JoinPath(folder, name), scratch.File("p.jpg"));
    if (seed % 2 == 1) FileCopy(JoinPath(filed, name), scratch.File("p.jpg"));
    paths.push_back(JoinPath(folder, name));
  }
  auto form = std::make_unique<TFormAutoDupe>(nullptr, bridge, shots::QuietPrompter(), true);
  form->StartScan(paths, [filed](DupeList& result, const std::string& path) {
    DupeEntry entry;
    entry.path = JoinPath(filed, path.substr(path.rfind('/') + 1));
    entry.kind = DupeKind::kDuplicate;
    if (FileExists(entry.path)) result.Add(entry);
  });
  while (form->Running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return form;
}

HARLOWEN_WINDOW_SHOT(TFormDeleteFiles) {
  auto form = std::make_unique<TFormDeleteFiles>(nullptr, shots::QuietPrompter(), true);
  form->Setup({{"/home/user/Pictures/new/harbour2.jpg", "/home/user/Pictures/Harbour/harbour.jpg"},
               {"/home/user/Pictures/new/beach.jpg", "/home/user/Pictures/Beaches/beach.jpg"},
               {"/home/user/Pictures/new/lighthouse.jpg", "/home/user/Pictures/Coast/lighthouse.jpg"}});
  return form;
}

}  // namespace harlowen
