#pragma once
// The world of a viewer test: a bridge, a scripted prompter, the pools with a decoder that
// records what it was asked for, real JPEG files, and the shared tables emptied afterwards.
#include <QLabel>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "pictures/picture_loading.h"
#include "pictures/picture_pool.h"
#include "platform/file_utils.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/recording_desktop_opener.h"
#include "qtsupport/scripted_prompter.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "support/jpeg_maker.h"
#include "ui/qt_ui_bridge.h"
#include "viewer/viewer_form.h"

namespace harlowen::test {

class ViewerTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    bridge_ = std::make_unique<QtUiBridge>();
    JpegPoolShutdown();
    JpegPoolInitModule(bridge_.get(), [this](const std::string& path, uint32_t w, uint32_t h, PictureRecord& record,
                                             uint32_t flags, std::string_view key) {
      {
        std::lock_guard lock(mutex_);
        decoded_.push_back(path);
      }
      return LoadPictureForView(path, w, h, record, flags, key);
    });
    CatReset();
    CrcTableClear();
    TFormViewer::SetStartTimerIntervals(3600 * 1000, 3600 * 1000);
    context_ = {bridge_.get(), &prompter_, &opener_};
  }
  void TearDown() override {
    SpinEvents();
    JpegPoolShutdown();
    CatReset();
    CrcTableClear();
    SetViewerBeepHook({});
    TFormViewer::SetStartTimerIntervals(1250, 500);
    bridge_.reset();
    WindowTest::TearDown();
  }

  std::vector<std::string> Decoded() {
    std::lock_guard lock(mutex_);
    return decoded_;
  }
  void ClearDecoded() {
    std::lock_guard lock(mutex_);
    decoded_.clear();
  }

  // A JPEG file (a folder is made when missing); answers its path.
  std::string WriteJpeg(const std::string& folder, const std::string& name, JpegOptions options = {}) {
    MakeFolder(folder);
    const std::string path = JoinPath(folder, name);
    WriteBytes(path, MakeJpeg(options));
    return path;
  }
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static void MakeFolder(const std::string& folder) { ::mkdir(folder.c_str(), 0700); }

  TFormViewer* NewViewer(uint32_t mode, std::string subKey = {}, int width = 0, int height = 0) {
    auto* viewer = new TFormViewer(nullptr, context_, width, height, mode, std::move(subKey));
    viewer->setAttribute(Qt::WA_DeleteOnClose, false);
    return viewer;
  }
  // Shows the viewer and waits for the picture of `path` to be painted.
  static bool WaitShown(TFormViewer& viewer, const std::string& path) {
    return SpinUntil([&] {
      return !viewer.PicturePending() && viewer.PictureSize().width() > 0 && viewer.CurrentPath() == path;
    });
  }
  static QString Text(const QObject& form, const char* name) { return Child<QLabel>(form, name)->text(); }

  std::unique_ptr<QtUiBridge> bridge_;
  ScriptedPrompter prompter_;
  RecordingDesktopOpener opener_;
  ViewerContext context_;
  std::mutex mutex_;
  std::vector<std::string> decoded_;
};

}  // namespace harlowen::test
