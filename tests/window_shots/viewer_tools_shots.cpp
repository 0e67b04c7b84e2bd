// The viewer's tool windows.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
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

// The folder path is only display text here; nothing in this factory creates it, and the quiet
// prompter answers any question without blocking the shot.
HARLOWEN_WINDOW_SHOT(TFormNukeFolder) {
  return std::make_unique<TFormNukeFolder>(nullptr, shots::QuietPrompter(), "", "/home/user/Pictures/old holiday");
}

HARLOWEN_WINDOW_SHOT(TFormJpegComments) {
  test::JpegOptions options;
  // Two comments go into the picture, and the first holds a CRLF break between its two lines.
  options.comments = {"Sunset over the harbour, taken from the pier.\r\nSecond line of the caption.", "Second comment"};
  const std::string path = shots::SampleFolder() + "/commented.jpg";
  // The JPEG is written into a temporary folder and then copied into the sample folder, so the
  // file that LoadFile reads outlives scratch, which is local to this factory.
  test::TempDir scratch;
  scratch.Write("c.jpg", test::MakeJpeg(options));
  FileCopy(path, scratch.File("c.jpg"));
  auto form = std::make_unique<TFormJpegComments>(nullptr, shots::QuietPrompter());
  form->LoadFile(path);
  return form;
}

namespace {

// True once the thumbnail box shows more than its background.
bool ThumbnailPainted(QWidget* box) {
  const QImage image = box->grab().toImage();
  const QRgb background = image.pixel(0, 0);
  // Checks every fourth pixel in each direction against the top-left pixel, which is taken as the
  // background.
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) {
      if (image.pixel(x, y) != background) return true;
    }
  }
  return false;
}

}  // namespace

// A folder of pictures, some of them filed in a category already; the first row's pair shown.
HARLOWEN_WINDOW_SHOT(TFormAutoDupe) {
  const std::string folder = JoinPath(shots::SampleFolder(), "new");
  const std::string filed = JoinPath(shots::SampleFolder(), "Harbour");
  CreateDirectoryPath(folder + "/", true);
  CreateDirectoryPath(filed + "/", true);
  std::vector<std::string> paths;
  // Across the five names, seed % 3 gives the colour variants 0,1,2,0,1; the odd seeds
  // (harbour.jpg, lighthouse.jpg) are also copied into the Harbour folder.
  int seed = 0;
  for (const char* name : {"beach.jpg", "harbour.jpg", "harbour2.jpg", "lighthouse.jpg", "sunset.jpg"}) {
    const std::string path = JoinPath(folder, name);
    shots::WriteSamplePicture(path, seed % 3);
    if (seed++ % 2 == 1) FileCopy(JoinPath(filed, name), path);
    paths.push_back(path);
  }
  auto form = std::make_unique<TFormAutoDupe>(nullptr, shots::PictureBridge(), shots::QuietPrompter(), true);
  // The callback looks up each scanned file by name in the Harbour folder and adds an entry only
  // if that file exists there, so two of the five come back as duplicates.
  form->StartScan(paths, [filed](DupeList& result, const std::string& path) {
    DupeEntry entry;
    entry.path = JoinPath(filed, path.substr(path.rfind('/') + 1));
    entry.kind = DupeKind::kDuplicate;
    if (FileExists(entry.path)) result.Add(entry);
  });
  QElapsedTimer timer;
  timer.start();
  while (form->Running() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  auto* list = form->findChild<QTreeWidget*>("ListViewDupes");
  // This is guarded because a scan that found nothing, or ran out of time, leaves the list empty.
  if (list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
  form->show();
  QWidget* original = form->findChild<QWidget*>("PaintBoxOrig");
  QWidget* duplicate = form->findChild<QWidget*>("PaintBoxDup");
  // The thumbnails can appear several events after the selection, so this keeps pumping events
  // until both boxes show more than their background; on timeout the form is returned as it is.
  while (timer.elapsed() < 10000 && !(ThumbnailPainted(original) && ThumbnailPainted(duplicate))) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return form;
}

HARLOWEN_WINDOW_SHOT(TFormDeleteFiles) {
  auto form = std::make_unique<TFormDeleteFiles>(nullptr, shots::QuietPrompter(), true);
  // Each pair links a file in the new folder with a path in a category folder; these paths are
  // display text only.
  form->Setup({{"/home/user/Pictures/new/harbour2.jpg", "/home/user/Pictures/Harbour/harbour.jpg"},
               {"/home/user/Pictures/new/beach.jpg", "/home/user/Pictures/Beaches/beach.jpg"},
               {"/home/user/Pictures/new/lighthouse.jpg", "/home/user/Pictures/Coast/lighthouse.jpg"}});
  return form;
}

}  // namespace harlowen
