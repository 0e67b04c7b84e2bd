#include <cerrno>
#include <cmath>
#include <memory>

#include "downloader/main_window.h"
#include "news/download_fault.h"
#include "news/posts_left.h"
#include "news/waiting_parts.h"
#include "pictures/picture_record.h"
#include "ui/desktop_opener.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {

namespace {

// A picture as a worker's decoder would have it half-way: a landscape of soft colour bands.
std::shared_ptr<PictureRecord> SamplePicture(uint32_t width, uint32_t height, int hue, uint32_t rowsDone) {
  auto record = std::make_shared<PictureRecord>();
  record->outputWidth = record->fullWidth = width;
  record->outputHeight = record->fullHeight = height;
  record->header.width = static_cast<int32_t>(width);
  record->header.height = -static_cast<int32_t>(height);
  record->header.bitCount = 24;
  record->rowStride = static_cast<uint32_t>(RowStride(width, 24));
  if (!record->PreparePixels(size_t{record->rowStride} * height)) return record;
  for (uint32_t y = 0; y < rowsDone && y < height; ++y) {
    uint8_t* row = record->Row(y);
    for (uint32_t x = 0; x < width; ++x) {
      const double wave = std::sin(x * 0.03 + hue) * 20 + height * 0.55;
      QColor c = y < wave ? QColor::fromHsv(hue * 40 % 360, 90 + static_cast<int>(y * 80 / height), 235)
                          : QColor::fromHsv((hue * 40 + 100) % 360, 150, 120 + static_cast<int>(x * 80 / width));
      row[x * 3] = static_cast<uint8_t>(c.blue());
      row[x * 3 + 1] = static_cast<uint8_t>(c.green());
      row[x * 3 + 2] = static_cast<uint8_t>(c.red());
    }
  }
  return record;
}

// The buttons that open other windows need a command each to be enabled, as in the program.
void GiveCommands(TForm1& form) {
  MainWindowCommands commands;
  commands.showConfigPage = [](MainConfigPage, bool) {};
  commands.showGroups = [] {};
  commands.showFilter = [] {};
  form.SetCommands(commands);
}

}  // namespace

HARLOWEN_WINDOW_SHOT(TForm1) {
  static SystemDesktopOpener opener;
  auto form = std::make_unique<TForm1>(QuietPrompter(), opener);
  struct Sample {
    const char* url;
    const char* content;
    int progress;
    uint32_t width, height, rows;
  } samples[] = {
      {"Harbour at dusk - harbour_0412.jpg (1/1)", "harbour_0412.jpg", 100, 640, 480, 480},
      {"Spring walk [03/12] - spring_walk_03.jpg yEnc (2/3)", "spring_walk_03.jpg", 64, 480, 640, 400},
      {"Mountain lake - lake.jpg (1/1)", "lake.jpg", 30, 800, 533, 170},
      {"", "(idle)", 0, 0, 0, 0},
  };
  for (int n = 1; n <= 4; ++n) {
    const Sample& s = samples[n - 1];
    TWorkerPanel* panel = form->Panel(n);
    panel->SetUrlText(s.url);
    panel->SetContentText(s.content);
    panel->SetProgress(s.progress);
    if (s.width == 0) continue;
    auto picture = SamplePicture(s.width, s.height, n, s.rows);
    panel->Preview()->SetSource([picture](const std::function<void(const PictureRecord&)>& paint) {
      paint(*picture);
      return true;
    });
    panel->SetPreviewVisible(true);
  }
  if (auto* status = form->findChild<TStatusLabel*>("LabelHeaderStatus")) {
    status->SetCaption("alt.binaries.pictures.landscapes: 1200 of 5350 headers");
  }
  GiveCommands(*form);
  return form;
}

// A wrong password: the header thread's line and the panel of a worker that tried say so.
HARLOWEN_WINDOW_SHOT(TForm1_LoginRefused) {
  static SystemDesktopOpener opener;
  auto form = std::make_unique<TForm1>(QuietPrompter(), opener);
  const char* failure = "Login refused by news.example.com:119 for user pictures: 481 Authentication failed";
  if (auto* status = form->findChild<TStatusLabel*>("LabelHeaderStatus")) status->SetCaption(failure);
  for (int n = 1; n <= 4; ++n) {
    form->Panel(n)->SetUrlText("(idle)");
    form->Panel(n)->SetContentText(n == 1 ? failure : "(idle)");
  }
  GiveCommands(*form);
  return form;
}

// A download folder that is a plain file: every panel stopped, the line below them saying which
// folder and why, on two lines.
HARLOWEN_WINDOW_SHOT(TForm1_DownloadFolderStopped) {
  static SystemDesktopOpener opener;
  auto form = std::make_unique<TForm1>(QuietPrompter(), opener);
  if (auto* status = form->findChild<TStatusLabel*>("LabelHeaderStatus"))
    status->SetCaption("Downloading stopped: the download folder /home/pictures/Harlowen/download/landscapes/ "
                       "cannot be used (Not a directory)");
  for (int n = 1; n <= 4; ++n) {
    form->Panel(n)->SetUrlText("(stopped)");
    form->Panel(n)->SetContentText("(stopped)");
  }
  GiveCommands(*form);
  return form;
}

// The disk check stopped the download: the line below the panels gives the free space found.
HARLOWEN_WINDOW_SHOT(TForm1_LowDiskSpace) {
  static SystemDesktopOpener opener;
  auto form = std::make_unique<TForm1>(QuietPrompter(), opener);
  if (auto* status = form->findChild<TStatusLabel*>("LabelHeaderStatus"))
    status->SetCaption(DownloadFaultText(DownloadFault{"/home/pictures/Harlowen/download/", ENOSPC, 217088}));
  for (int n = 1; n <= 4; ++n) {
    form->Panel(n)->SetUrlText("(stopped)");
    form->Panel(n)->SetContentText("(stopped)");
  }
  GiveCommands(*form);
  return form;
}

// The server went away in the middle of a run: the idle panels and the line below them say what
// failed and that Start fetches what was left.
HARLOWEN_WINDOW_SHOT(TForm1_PostsLeft) {
  static SystemDesktopOpener opener;
  auto form = std::make_unique<TForm1>(QuietPrompter(), opener);
  const std::string failure = "Cannot connect to news.example.com:119: Connection refused";
  if (auto* status = form->findChild<TStatusLabel*>("LabelHeaderStatus"))
    status->SetCaption(failure + "\n" + kPostsLeftAdvice);
  for (int n = 1; n <= 4; ++n) {
    form->Panel(n)->SetUrlText(kPostsLeftAdvice);
    form->Panel(n)->SetContentText(failure);
  }
  GiveCommands(*form);
  return form;
}

// Everything new fetched but the parts of a post still coming in: the line below the panels says
// so in place of "(idle)".
HARLOWEN_WINDOW_SHOT(TForm1_PartsWaiting) {
  static SystemDesktopOpener opener;
  auto form = std::make_unique<TForm1>(QuietPrompter(), opener);
  if (auto* status = form->findChild<TStatusLabel*>("LabelHeaderStatus")) status->SetCaption(WaitingPartsText(2));
  for (int n = 1; n <= 4; ++n) {
    form->Panel(n)->SetUrlText("(idle)");
    form->Panel(n)->SetContentText("(idle)");
  }
  GiveCommands(*form);
  return form;
}

}  // namespace harlowen::shots
