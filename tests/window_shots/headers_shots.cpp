/*
 * Registers window shots of the headers window, in normal and pick mode, and of the find, filter
 * search and info dialogs, all over one sample newsgroup. SampleHeaders builds that group once
 * from overview lines and analyses its headers, and Header finds a post in it by article number.
 * MakeHeaders turns pick mode on or off in the published config only while the window is built. It
 * seeds the picked list once and puts the earlier mode back before returning.
 */
#include <QCoreApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include <string>

#include "articles/config.h"
#include "articles/group_table.h"
#include "articles/header_analysis.h"
#include "articles/picked_list.h"
#include "downloader/filter_search_form.h"
#include "downloader/find_headers_form.h"
#include "downloader/headers_window.h"
#include "downloader/info_form.h"
#include "ui/desktop_opener.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {

namespace {

// A group with a complete three-part set, an incomplete set and single posts.
int32_t SampleHeaders() {
  // Built once; later calls get the same group id.
  static int32_t id = [] {
    GroupTableInit();
    PickInit();
    const char name[] = "alt.binaries.pictures.lighthouses";
    GroupRecord* group = GroupAdd(name, "news.example.com", "", "");
    // If the group is already in the table, GroupAdd gives nullptr and the existing group is used
    // instead.
    if (group == nullptr) group = GroupFindByName(name);
    // Tab-separated fields in overview order: number, subject, author, date, message id, empty
    // references, bytes and lines. 4101 to 4103 form a complete three-part set, 4104 and 4105 are
    // two parts of four, and the rest are single posts.
    const char* lines[] = {
        "4101\tCape lighthouse at dusk - \"cape_dusk.jpg\" (1/3)\tMaren <maren@example.net>\tMon, 07 Dec 2026 18:02:11 GMT\t<a1@x>\t\t412300\t3170",
        "4102\tCape lighthouse at dusk - \"cape_dusk.jpg\" (2/3)\tMaren <maren@example.net>\tMon, 07 Dec 2026 18:02:15 GMT\t<a2@x>\t\t412288\t3170",
        "4103\tCape lighthouse at dusk - \"cape_dusk.jpg\" (3/3)\tMaren <maren@example.net>\tMon, 07 Dec 2026 18:02:19 GMT\t<a3@x>\t\t198004\t1522",
        "4104\tHarbour light, winter [1/4] - \"harbour_winter.jpg\"\tTobias Lind <tl@example.org>\tMon, 07 Dec 2026 19:40:00 GMT\t<b1@x>\t\t250000\t1921",
        "4105\tHarbour light, winter [2/4] - \"harbour_winter.jpg\"\tTobias Lind <tl@example.org>\tMon, 07 Dec 2026 19:40:05 GMT\t<b2@x>\t\t250000\t1921",
        "4106\tRed tower on the breakwater\tnorthsea@example.com\tTue, 08 Dec 2026 07:15:42 GMT\t<c1@x>\t\t184512\t1418",
        "4107\tOld keeper's cottage (scan)\tArchive Desk <desk@example.com>\tTue, 08 Dec 2026 08:01:10 GMT\t<c2@x>\t\t96211\t740",
        "4108\tFog signal station, 1912 postcard\tArchive Desk <desk@example.com>\tTue, 08 Dec 2026 08:03:55 GMT\t<c3@x>\t\t131020\t1007",
        "4109\tLantern room interior\tMaren <maren@example.net>\tWed, 09 Dec 2026 12:30:00 GMT\t<c4@x>\t\t301776\t2318",
        "4110\t=?UTF-8?Q?Leuchtturm_bei_K=C3=B6nigshafen?=\t=?ISO-8859-1?Q?J=F6rg_M=FCller?= <jm@example.net>\tWed, 09 Dec 2026 13:12:48 GMT\t<c5@x>\t\t220413\t1694",
    };
    for (const char* line : lines) GroupAddXoverLineToGroup(group->id, line);
    GroupHold hold;
    HeaderTableAnalyse(group->headers);
    return group->id;
  }();
  return id;
}

HeaderRecord* Header(int64_t number) {
  GroupHold hold;
  GroupRecord* group = GroupFindById(SampleHeaders());
  // A linear walk; nullptr if no header has that number.
  for (HeaderRecord* h = GroupFirstHeader(group); h != nullptr; h = NextHeader(h)) {
    if (h->number == number) return h;
  }
  return nullptr;
}

void SetPickMode(bool on) {
  ConfigRecord record = *ConfigSnapshot();
  record.pickMode = on;
  ConfigPublish(record);
}

std::unique_ptr<TFormHeaders> MakeHeaders(bool pickMode) {
  static SystemDesktopOpener opener;
  const int32_t id = SampleHeaders();
  const bool was = ConfigSnapshot()->pickMode;
  SetPickMode(pickMode);
  // The list is seeded only when it is empty, so a second pick-mode shot adds no duplicates.
  if (pickMode && PickCount() == 0) {
    PickLock();
    HeaderRecord* after = PickSentinel();
    for (int64_t n : {4106, 4101, 4102, 4103}) {
      // Each post goes after the previous one inserted, so the list keeps the order given; if an
      // insert fails, the next post goes after the last one that succeeded.
      if (HeaderRecord* h = Header(n); h != nullptr && PickInsertAfter(after, h, kPickLocked)) after = h;
    }
    PickUnlock();
  }
  auto form = std::make_unique<TFormHeaders>(QuietPrompter(), opener, HeadersWindowLinks{});
  // The update timer is stopped so the view does not change between building and grabbing.
  form->TimerUpdate()->stop();
  form->ShowGroup(id);
  form->RebuildPicked();
  // Posted events are delivered while pick mode still holds, so the view reflects it before the
  // mode is restored.
  QCoreApplication::sendPostedEvents(form.get());
  SetPickMode(was);
  return form;
}

}  // namespace

HARLOWEN_WINDOW_SHOT(TFormHeaders) { return MakeHeaders(false); }

HARLOWEN_WINDOW_SHOT(TFormHeadersPick) {
  auto form = MakeHeaders(true);
  auto* view = form->findChild<QTableView*>("ListViewHeaders");
  view->selectRow(1);
  return form;
}

HARLOWEN_WINDOW_SHOT(TFormFindHeaders) {
  auto finder = std::make_unique<TFormFindHeaders>(nullptr);
  finder->findChild<QLineEdit*>("EditFindText")->setText("lighthouse");
  return finder;
}

HARLOWEN_WINDOW_SHOT(TFormFilterSearch) {
  auto dialog = std::make_unique<TFormFilterSearch>(nullptr);
  dialog->SetText("harbour");
  return dialog;
}

// The info dialog opens on the first part of the three-part set.
HARLOWEN_WINDOW_SHOT(TFormInfo) { return std::make_unique<TFormInfo>(nullptr, Header(4101)); }

}  // namespace harlowen::shots
