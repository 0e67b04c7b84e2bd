/*
 * Builds shots of the newsgroups list, the add-group dialog, the article-pointer dialog and the
 * group-list grabber against a sample world. SampleWorld fills the group table with five groups
 * and writes a newsrc.lst of ten names beside the sample folder, once per run. SampleConfig
 * answers the forms' configuration questions with fixed values, and one bridge serves the grabber.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <fstream>

#include "articles/group_table.h"
#include "downloader/add_group_form.h"
#include "downloader/grabber_form.h"
#include "downloader/newsgroups_form.h"
#include "downloader/pointers_form.h"
#include "downloader/window_links.h"
#include "news/newsrc.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {

namespace {

class SampleConfig : public ConfigFormLink {
 public:
  std::string ServerName() const override { return "news.example.com"; }
  std::string UserName() const override { return "reader"; }
  std::string Password() const override { return "secret"; }
  bool ForceAuth() const override { return false; }
  std::string DownloadFolderText() const override { return SampleFolder(); }
  void UpdateConfigSettings() override {}
};

// One shared instance for every shot, so the reference passed to a form never dangles.
SampleConfig& Config() {
  static SampleConfig config;
  return config;
}

// Sample groups and names, in the run's own start folder.
void SampleWorld() {
  // The static flag keeps later shots from adding the groups again or rewriting the file.
  static bool done = false;
  if (done) return;
  done = true;
  GroupTableInit();
  struct Sample {
    const char* name;
    int64_t low, high, pointer;
    int32_t enable;
  };
  const Sample samples[] = {
      {"alt.binaries.pictures.landscapes", 1204311, 1388020, 1387655, 1},
      {"alt.binaries.pictures.aviation", 88213, 90455, 90411, 1},
      {"alt.binaries.pictures.astronomy", 51002, 53310, 0, 1},
      {"alt.binaries.pictures.misc", 0, 0, 0, 0},
      {"alt.binaries.scans.maps", 7731, 8120, 8002, 1},
  };
  for (const Sample& s : samples) {
    GroupRecord* r = GroupAdd(s.name, "news.example.com", "reader", "secret");
    // A group that could not be added is skipped rather than dereferenced.
    if (r == nullptr) continue;
    GroupHold hold;
    r->serverLow = s.low;
    r->serverHigh = s.high;
    r->pointer = s.pointer;
    r->enable = s.enable;
  }
  const std::string start = SampleFolder() + "/..";
  // Written in binary mode so each name ends in a bare LF; some of the ten names, such as the
  // birds and trains groups, are not in the group table.
  std::ofstream out(start + "/newsrc.lst", std::ios::binary);
  for (const char* n : {"alt.binaries.pictures.landscapes", "alt.binaries.pictures.aviation", "alt.binaries.pictures.birds",
                        "alt.binaries.pictures.astronomy", "alt.binaries.pictures.misc", "alt.binaries.pictures.trains",
                        "alt.binaries.pictures.lighthouses", "alt.binaries.scans.maps", "alt.pictures.cats", "comp.graphics.misc"}) {
    out << n << "\n";
  }
  // Closed before NewsRcInit reads the folder, so the whole list is on disk.
  out.close();
  NewsRcInit(start);
}

QtUiBridge& Bridge() {
  static QtUiBridge* bridge = new QtUiBridge;  // Outlives every window of the run.
  return *bridge;
}

}  // namespace

HARLOWEN_WINDOW_SHOT(TFormNewsgroups) {
  SampleWorld();
  auto form = std::make_unique<TFormNewsgroups>(QuietPrompter(), Config(), nullptr);
  // The update timer is stopped so it does not run during the shot, and a request to open a
  // group's headers does nothing.
  form->TimerUpdate()->stop();
  form->SetHeadersOpener([](int32_t) {});
  return form;
}

HARLOWEN_WINDOW_SHOT(TFormAddGroup) {
  SampleWorld();
  auto dialog = std::make_unique<TFormAddGroup>(Config(), nullptr);
  dialog->Timer1()->stop();
  dialog->findChild<QComboBox*>("ComboBoxSearchPattern")->setEditText("pictures");
  // The timer was stopped above, so its timeout runs only this once, by hand, after the search
  // pattern is set.
  QMetaObject::invokeMethod(dialog->Timer1(), "timeout");
  dialog->findChild<QLineEdit*>("EditGroupName")->setText("alt.binaries.pictures.birds");
  return dialog;
}

HARLOWEN_WINDOW_SHOT(TFormPointers) {
  auto dialog = std::make_unique<TFormPointers>(nullptr);
  // 1387656 is one above the pointer SampleWorld gives this group.
  dialog->SetGroup("alt.binaries.pictures.landscapes", 1387656);
  return dialog;
}

HARLOWEN_WINDOW_SHOT(TFormGrabber) {
  SampleWorld();
  WorkerServices services;
  services.bridge = &Bridge();
  auto grabber = std::make_unique<TFormGrabber>(Bridge(), services, Config());
  for (const char* line : {"Connecting to news.example.com:119", "Recv: 200 news.example.com ready (posting ok)",
                           "Send: MODE READER", "Recv: 200 Reader mode, posting permitted", "Send: LIST",
                           "Recv: 215 Newsgroups in form \"group high low status\""}) {
    grabber->AddLine(line);
  }
  grabber->SetCaption("1200 groups received");
  return grabber;
}

}  // namespace harlowen::shots
