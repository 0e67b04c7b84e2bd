/*
 * Builds sample shots of the article reader, the post writer, the request wizard, the post-success
 * notice and the XPAT search window, filling each with example headers, log lines, text or result
 * rows. The windows share one services bundle whose bridge and exit list are function statics. The
 * writer and search shots first make sure three sample groups exist in the group table. The search
 * shot waits for the window's own first status text before setting its caption.
 */
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <memory>
#include <string>

#include "articles/group_table.h"
#include "downloader/news_window_services.h"
#include "downloader/reader_form.h"
#include "downloader/writer_form.h"
#include "downloader/xpat_form.h"
#include "ui/qt_ui_bridge.h"
#include "ui/trimmed_list.h"
#include "ui/worker_exit_list.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {

namespace {

// The windows get no worker running here but need the services to be built.
NewsWindowServices SampleServices() {
  // Static so the pointers handed out below stay valid for every window built from these services
  // after this function returns.
  static QtUiBridge bridge;
  static TWorkerExitList exitList;
  NewsWindowServices s;
  s.bridge = &bridge;
  s.workers.bridge = &bridge;
  s.exitList = &exitList;
  return s;
}

// Several shots call this: a group is added only when the table has none of that name, so repeated
// calls add no duplicates.
void SampleGroups() {
  GroupTableInit();
  for (const char* name : {"alt.binaries.pictures.boats", "alt.binaries.pictures.lighthouses", "rec.boats.marketplace"}) {
    if (GroupFindByName(name) == nullptr) GroupAdd(name, "news.example.net", "", "");
  }
}

}  // namespace

HARLOWEN_WINDOW_SHOT(TFormIReader) {
  auto reader = std::make_unique<TFormIReader>(SampleServices(), QuietPrompter());
  for (const char* line : {"Path: news.example.net!not-for-mail", "From: Ann Example <ann@example.net>",
                           "Newsgroups: alt.binaries.pictures.boats", "Subject: Harbour at dawn - a few words on the light",
                           "Date: Mon, 01 Jan 2024 10:00:00 GMT", "Message-ID: <harbour01@example.net>", "Lines: 9"}) {
    // Each header line is given its CRLF ending, as article text carries it.
    reader->HeaderText().AppendText(std::string(line) + "\r\n");
  }
  for (const char* line : {"Connecting to news.example.net", "Recv: 200 news.example.net ready", "Send: group alt.binaries.pictures.boats",
                           "Recv: 211 1204 1000 2203 alt.binaries.pictures.boats", "Send: article 1000",
                           "Recv: 220 1000 <harbour01@example.net> article"}) {
    reader->LogList().AddLine(line);
  }
  reader->BodyText().AppendText(
      "The pictures of the harbour went up last night: six of them, taken between five and\r\n"
      "half past six, when the fishing boats come in and the light turns from grey to gold.\r\n\r\n"
      "The first two are from the breakwater, the rest from the old pier. If anyone has a\r\n"
      "copy of the 1998 series of the same harbour, a repost would be very welcome.\r\n\r\n"
      "-- \r\nAnn\r\n");
  return reader;
}

HARLOWEN_WINDOW_SHOT(TFormWriter) {
  SampleGroups();
  auto writer = std::make_unique<TFormWriter>(SampleServices(), QuietPrompter());
  writer->SetSubjectText("Re: Harbour at dawn - a few words on the light");
  // Found by object name; if the window has no such combo box, the sender is left unset.
  if (auto* from = writer->findChild<QComboBox*>("ComboBoxFrom")) from->setEditText("Bob Sample <bob@example.org>");
  writer->SetBodyLines({"Thanks for these, Ann - the third one is my favourite.", "",
                        "> The first two are from the breakwater, the rest from the old pier. If anyone has a",
                        "> copy of the 1998 series of the same harbour, a repost would be very welcome.", "",
                        "I have most of the 1998 series somewhere; I will look for it this weekend.", "", "Bob"});
  if (auto* status = writer->findChild<QListWidget*>("ListBoxStatus")) {
    // The log writes into the window's own status list and exists only inside this block.
    TrimmedListLog log(status);
    for (const char* line : {"Connecting to news.example.net", "Recv: 200 news.example.net ready, posting ok"}) log.AddLine(line);
  }
  return writer;
}

HARLOWEN_WINDOW_SHOT(TFormRequestWizard) {
  auto wizard = std::make_unique<TFormRequestWizard>();
  if (auto* edit = wizard->findChild<QLineEdit*>("EditRequest")) edit->setText("Tall ships 1998, the complete series");
  return wizard;
}

HARLOWEN_WINDOW_SHOT(TFormPostSuccess) {
  auto success = std::make_unique<TFormPostSuccess>();
  success->SetResponse("240 Article received <k3r9p2$1qv@news.example.net>");
  return success;
}

namespace {

// Both search shots share this: the same groups, search text and five result rows, with only the
// caption differing.
std::unique_ptr<QWidget> SampleSearch(const char* caption) {
  SampleGroups();
  auto search = std::make_unique<TFormXPat>(SampleServices());
  if (auto* edit = search->findChild<QLineEdit*>("EditSearchString")) edit->setText("harbour");
  const char* hits[][3] = {{"alt.binaries.pictures.boats", "1000", "Harbour at dawn - harbour01.jpg (1/1)"},
                           {"alt.binaries.pictures.boats", "1017", "Harbour at dawn - harbour02.jpg (1/1)"},
                           {"alt.binaries.pictures.boats", "1544", "Re: Harbour at dawn - a few words on the light"},
                           {"alt.binaries.pictures.lighthouses", "88", "Lighthouse by the harbour wall (1/2)"},
                           {"rec.boats.marketplace", "30412", "FS: mooring in Brixham harbour"}};
  for (const auto& hit : hits) search->Results()->AddRow({hit[0], hit[1], hit[2]});
  // After the search's first "(stopped)", which would cover the sample text.
  auto* status = search->findChild<QLabel*>("LabelStatus");
  // Events are processed in 20 ms slices until the status label shows any text or 5 seconds pass,
  // since a caption set before then would be covered by the window's own first status. With no
  // LabelStatus the wait is skipped.
  QElapsedTimer timer;
  timer.start();
  while (status != nullptr && status->text().isEmpty() && timer.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  search->SetCaption(caption);
  return search;
}

}  // namespace

// Caption of a search that ran to its end over the last sample group.
HARLOWEN_WINDOW_SHOT(TFormXPat) { return SampleSearch("Successful completion of rec.boats.marketplace"); }

// A later search that could not reach the server.
HARLOWEN_WINDOW_SHOT(TFormXPat_Failed) {
  return SampleSearch(
      "Search failed: Cannot connect to news.example.com:119: Connection refused (the rows listed are from "
      "earlier searches)");
}

}  // namespace harlowen::shots
