/*
 * Builds shots of the picture viewer in its downloader and sorter modes and of its smaller
 * dialogs. ViewerShot makes a folder of sample pictures and four categories under a per-shot root,
 * opens one picture, and pumps events until the picture and duplicate lookups finish or five
 * seconds pass. The start-folder shot instead builds the viewer with the working folder set to the
 * sample downloads. All viewers share one context of bridge, prompter and opener.
 */
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

#include "platform/file_utils.h"
#include "platform/settings_store.h"
#include "sorter/category_table.h"
#include "sorter/dupe_lookup.h"
#include "ui/desktop_opener.h"
#include "ui/qt_ui_bridge.h"
#include "viewer/viewer_dialogs.h"
#include "viewer/viewer_form.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {
namespace {

ViewerContext Context() {
  // Static so the opener pointer in the returned context outlives every viewer.
  static SystemDesktopOpener opener;
  return {&PictureBridge(), &QuietPrompter(), &opener};
}

// `damaged`: a file of noise named like a picture is shown instead, as it cannot be.
std::unique_ptr<QWidget> ViewerShot(uint32_t mode, const char* subKey, bool damaged = false) {
  // Both start timers are pushed an hour out so they do not fire while the shot is built.
  TFormViewer::SetStartTimerIntervals(3600 * 1000, 3600 * 1000);
  const std::string root = JoinPath(SampleFolder(), std::string("viewer-") + subKey);
  const std::string pictures = JoinPath(root, "Downloads");
  QDir().mkpath(QString::fromStdString(pictures));
  for (int i = 0; i < 6; ++i) WriteSamplePicture(JoinPath(pictures, "beach_" + std::to_string(i + 1) + ".jpg"), i % 3);
  auto viewer = std::make_unique<TFormViewer>(nullptr, Context(), 0, 0, mode, subKey);
  // The unique_ptr owns the viewer, so closing it must not delete it as well.
  viewer->setAttribute(Qt::WA_DeleteOnClose, false);
  CatReset();
  for (const char* name : {"Holiday", "Landscapes", "Family", "To print"}) {
    const std::string folder = JoinPath(root, name);
    QDir().mkpath(QString::fromStdString(folder));
    if (std::string_view(name) == "Holiday") WriteSamplePicture(JoinPath(folder, "beach_2.jpg"), 1);
    // Only Holiday gets a shortcut, Ctrl+H, as it is the only name starting with H; it also holds
    // a copy of beach_2.
    CatScanFolder(CatAdd("default bank", name, folder, name[0] == 'H' ? (kShortCutCtrl | 'H') : 0, 0));
  }
  CatAddBank("Archive");
  viewer->FillBankList();
  viewer->show();
  std::string shown = JoinPath(pictures, "beach_2.jpg");
  if (damaged) {
    shown = JoinPath(pictures, "beach_7.jpg");
    std::string noise;
    // 3000 bytes from (i * 7919 + 13) % 251, each from 0 to 250, written under the name
    // beach_7.jpg.
    for (int i = 0; i < 3000; ++i) noise += static_cast<char>((i * 7919 + 13) % 251);
    FILE* file = std::fopen(shown.c_str(), "wb");
    if (file != nullptr) {
      std::fwrite(noise.data(), 1, noise.size(), file);
      std::fclose(file);
    }
  }
  viewer->OpenPath(shown);
  // Waits up to 5 seconds, in 20 ms slices, until neither the picture nor the duplicate lookup is
  // pending and the picture has either a size or a failure message.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 5000 && (viewer->PicturePending() || viewer->DupesPending() ||
                                    (viewer->PictureSize().isEmpty() && viewer->PictureFailure().empty()))) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return viewer;
}

}  // namespace

HARLOWEN_WINDOW_SHOT(TFormViewer_30) { return ViewerShot(kViewerModeDownloader, "shots-viewer30"); }
HARLOWEN_WINDOW_SHOT(TFormViewer_257) { return ViewerShot(kViewerModeSorter, "shots-viewer257"); }
HARLOWEN_WINDOW_SHOT(TFormViewer_257_CannotShow) { return ViewerShot(kViewerModeSorter, "shots-viewer257-damaged", true); }

// Glimmerd as Tools > Image Sorting Tool opens it: no path given, the lists at the start folder
// and its first picture shown.
HARLOWEN_WINDOW_SHOT(TFormViewer_257_StartFolder) {
  const std::string start = JoinPath(SampleFolder(), "Downloads");
  for (const char* sub : {"Beaches", "Mountains", "old posts"}) {
    QDir().mkpath(QString::fromStdString(JoinPath(start, sub)));
  }
  for (int i = 0; i < 4; ++i) WriteSamplePicture(JoinPath(start, "post_" + std::to_string(i + 1) + ".jpg"), i % 3);
  const char* subKey = "shots-glimmerd-start";
  {
    ProfileKey key;
    // showquickstart is set to 0 under this shot's key before the viewer is built.
    ProfileOpen(nullptr, subKey, key, true);
    ProfileWriteInt(key, "showquickstart", 0);
    ProfileClose(key);
  }
  CatReset();
  const std::string before = harlowen::CurrentFolder();
  // The viewer is built with the sample Downloads folder as the working folder, since no path is
  // given; if either chdir fails, the shot ends with nullptr.
  if (::chdir(start.c_str()) != 0) return nullptr;
  // The first start interval is 0 only for this construction, then reset to an hour so later
  // viewers are unaffected.
  TFormViewer::SetStartTimerIntervals(0, 3600 * 1000);
  auto viewer = std::make_unique<TFormViewer>(nullptr, Context(), 0, 0, kViewerModeSorter, subKey);
  TFormViewer::SetStartTimerIntervals(3600 * 1000, 3600 * 1000);
  if (::chdir(before.c_str()) != 0) return nullptr;
  viewer->setAttribute(Qt::WA_DeleteOnClose, false);
  viewer->show();
  // Unlike ViewerShot, this also waits for the viewer to pick a current path on its own.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 5000 && (viewer->CurrentPath().empty() || viewer->PicturePending() ||
                                    viewer->PictureSize().isEmpty() || viewer->DupesPending())) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return viewer;
}

HARLOWEN_WINDOW_SHOT(TFormQuickStart) {
  // Static so the options pointer given to Setup outlives the form.
  static ViewerOptions options;
  auto form = std::make_unique<TFormQuickStart>(nullptr, QuietPrompter(), *Context().opener);
  form->Setup(&options, SampleFolder());
  return form;
}

HARLOWEN_WINDOW_SHOT(TFormAboutViewer) { return std::make_unique<TFormAboutViewer>(nullptr); }

HARLOWEN_WINDOW_SHOT(TFormColorMode) { return std::make_unique<TFormColorMode>(nullptr); }

HARLOWEN_WINDOW_SHOT(TFormConfirm) {
  return std::make_unique<TFormConfirm>(nullptr, 4, "Move 3 files to default bank:Holiday ?");
}

}  // namespace harlowen::shots
