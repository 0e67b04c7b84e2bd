/*
 * Builds shots of each page of the status window, plus the debug log and the duplicate viewer.
 * SampleStatus fills the group table and the pick list with five sample headers in assorted
 * states. It then feeds the window errors, log rows, received files written to the sample folder
 * and statistics before showing one page, so the status shots differ only in the page. The
 * duplicate viewer reads a static database filled on first use.
 */
#include <QCheckBox>

#include <cstdio>
#include <fstream>
#include <string>

#include "articles/dupe_database.h"
#include "articles/group_table.h"
#include "articles/header_record.h"
#include "articles/intern.h"
#include "articles/picked_list.h"
#include "downloader/debug_form.h"
#include "downloader/dup_view_form.h"
#include "downloader/status_form.h"
#include "ui/desktop_opener.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {

namespace {

DesktopOpener& NoOpener() {
  static SystemDesktopOpener opener;  // never used: shots press no button
  return opener;
}

// Builds a tab-separated overview line in the order number, subject, poster, date, message id,
// references (empty), bytes and lines, with lines taken as bytes / 60: number 1000 with 180000
// bytes gives 3000 lines.
HeaderRecord* SampleHeader(GroupRecord* group, int64_t number, const std::string& subject, int64_t bytes) {
  const std::string line = std::to_string(number) + "\t" + subject +
                           "\tAnn Example <ann@example.net>\tMon, 01 Jan 2024 10:00:00 GMT\t<s" +
                           std::to_string(number) + "@example.net>\t\t" + std::to_string(bytes) + "\t" +
                           std::to_string(bytes / 60);
  return GroupAddXoverLineToGroup(group->id, line);
}

std::unique_ptr<TFormStatus> SampleStatus(TFormStatus::Page page) {
  GroupTableInit();
  PickInit();
  GroupRecord* group = GroupFindByName("alt.binaries.pictures.boats");
  if (group == nullptr) group = GroupAdd("alt.binaries.pictures.boats", "news.example.net", "", "");
  const char* subjects[] = {"Harbour at dawn - harbour01.jpg (1/1)", "Sailing regatta [2/5] - regatta02.jpg (1/3)",
                            "Lighthouse, winter - lighthouse.jpg (1/1)", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=",
                            "Tall ships 1998 - tallship.jpg (1/2)"};
  std::vector<HeaderRecord*> headers;
  for (int i = 0; i < 5; ++i) {
    HeaderRecord* h = SampleHeader(group, 1000 + i, subjects[i], 180000 + i * 90000);
    if (h != nullptr) headers.push_back(h);
  }
  // The pick list is filled only when it is empty and all five headers were made, so the seven
  // status shots that all run this insert the headers once.
  if (PickFirst() == nullptr && headers.size() == 5) {
    GroupHold hold;
    HeaderRecord* after = PickSentinel();
    for (HeaderRecord* h : headers) {
      PickInsertAfter(after, h, 0);
      after = h;
    }
    // Headers 0 and 1 end processed and downloaded, header 2 failed and processed, and headers 3
    // and 4 are left untouched.
    HeaderSetProcessed(headers[0], true);
    HeaderSetDownloaded(headers[0], true);
    HeaderSetProcessed(headers[1], true);
    HeaderSetDownloaded(headers[1], true);
    headers[2]->stateFlags |= kHeaderFailed;
    HeaderSetProcessed(headers[2], true);
  }

  auto form = std::make_unique<TFormStatus>(nullptr, QuietPrompter(), NoOpener());
  form->AddError(0, 480, "Authenticate", "480 Authentication required");
  form->AddError(2, 430, "Article", "430 No such article");
  // A read failure is logged with code -1, beside the two server replies.
  form->AddError(3, -1, "Read", "Connection timed out");
  const std::string folder = SampleFolder();
  for (size_t i = 0; i < headers.size(); ++i) {
    ReportedHeader copy = CopyHeaderForReport(headers[i]);
    copy.filesReceived = static_cast<int>(i % 3);
    // Header 3 is logged as rejected by the user and gets no received file; header 4 is logged as
    // duplicate contents.
    if (i == 3) {
      copy.userFlags = kHeaderUserReject;
      form->AddMessageLog(copy, kLogRejected, "");
      continue;
    }
    form->AddMessageLog(copy, i == 4 ? kLogDupContents : kLogReceived, "tallship.jpg");
    const std::string name = "picture" + std::to_string(i) + ".jpg";
    // Each file is written with 20000 + i * 7000 bytes so the sizes differ: i = 4 gives 48000.
    std::ofstream(folder + "/" + name) << std::string(20000 + i * 7000, 'x');
    form->AddReceivedFile(folder, name, copy);
  }
  for (int t = 0; t < 5; ++t) {
    // Twenty samples per throughput series: series 0 stays at 12, and series 1 to 4 at 95, 110,
    // 125 and 140.
    for (int k = 0; k < 20; ++k) form->AddStatistic(kStatThroughputBase + t, t == 0 ? 12 : 80 + 15 * t);
  }
  form->AddStatistic(kStatConnectionFailures, 1);
  form->AddStatistic(kStatTryAgain, 2);
  form->AddStatistic(kStatSkippedMissingPieces, 3);
  // Pending rows are flushed before ShowPage, so the chosen page is shown with them.
  form->FlushRows();
  form->ShowPage(page);
  return form;
}

}  // namespace

HARLOWEN_WINDOW_SHOT(TFormStatus_ErrorLog) { return SampleStatus(TFormStatus::kPageErrors); }
HARLOWEN_WINDOW_SHOT(TFormStatus_MessageLog) { return SampleStatus(TFormStatus::kPageLog); }
HARLOWEN_WINDOW_SHOT(TFormStatus_ReceivedFiles) { return SampleStatus(TFormStatus::kPageReceived); }
HARLOWEN_WINDOW_SHOT(TFormStatus_Statistics) { return SampleStatus(TFormStatus::kPageStatistics); }
HARLOWEN_WINDOW_SHOT(TFormStatus_Tools) { return SampleStatus(TFormStatus::kPageTools); }
HARLOWEN_WINDOW_SHOT(TFormStatus_Threads) { return SampleStatus(TFormStatus::kPageThreads); }
HARLOWEN_WINDOW_SHOT(TFormStatus_SelectedList) { return SampleStatus(TFormStatus::kPageSelected); }

HARLOWEN_WINDOW_SHOT(TFormDebug) {
  auto form = std::make_unique<TFormDebug>(nullptr);
  form->findChild<QCheckBox*>("CheckBoxEnableDebug")->setChecked(true);
  const char* lines[] = {"Connecting to news.example.net:119", "Recv: 200 news.example.net ready - posting ok",
                         "Send: mode reader", "Recv: 200 reader mode",
                         "Send: group alt.binaries.pictures.boats", "Recv: 211 5234 1000 6233 alt.binaries.pictures.boats",
                         "Send: xover 6100-6233", "Recv: 224 overview information follows"};
  for (const char* line : lines) form->AddLine(0, line);
  return form;
}

HARLOWEN_WINDOW_SHOT(TFormDupView) {
  // Static so it outlives the returned viewer, which is handed a reference; the Count() check
  // keeps later calls from inserting the four records again.
  static TDupeDatabase database;
  if (database.Count() == 0) {
    const char* names[] = {"harbour01.jpg", "regatta02.jpg", "Null", "lighthouse.jpg"};
    const char* subjects[] = {"Harbour at dawn - harbour01.jpg (1/1)", "Sailing regatta [2/5] - regatta02.jpg (1/3)",
                              "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=", "Lighthouse, winter - lighthouse.jpg (1/1)"};
    for (int i = 0; i < 4; ++i) {
      DupeRecord r{};
      r.fileName = InternString(names[i]);
      // Record 2 has folder and name Null, size -1 and no digest, beside three complete records.
      r.folder = InternString(i == 2 ? "Null" : "/home/ann/Pictures/news/");
      r.subject = InternString(subjects[i]);
      r.poster = InternString("Ann Example <ann@example.net>");
      r.group = InternString("alt.binaries.pictures.boats");
      r.lines = 3000 + i * 400;
      r.fileSize = i == 2 ? -1 : 180000 + i * 9000;
      r.number = 6100 + i;
      // Records are added an hour apart.
      r.timeAdded = 1704103200 + i * 3600;
      // The digest is printed as 32 upper-case hex digits, zero-padded.
      if (i != 2) std::snprintf(r.digest, sizeof r.digest, "%032X", 0xA1B2C3 + i);
      database.Insert(r);
    }
  }
  // Filled as it opens, as the Tools page's DupList shows it.
  return std::make_unique<TFormDupView>(nullptr, QuietPrompter(), database);
}

}  // namespace harlowen::shots
