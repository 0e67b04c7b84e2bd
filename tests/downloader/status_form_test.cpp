/*
 * Tests the statistics and download status window one behaviour at a time: its pages and columns,
 * batched error and log rows, received-file rows, counters and throughput boxes, the pie and
 * progress bar, row buttons, hooks to other windows, and what persists between instances. Each
 * test builds the form lazily through Form(), so links can be passed on the first call, and
 * headers come from overview lines added to the group made in SetUp. Prompts are answered by a
 * scripted prompter in the order queued, and opened files are recorded rather than launched.
 * TearDown destroys the form before clearing the group tables and filter engine.
 */
#include "downloader/status_form.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "articles/config.h"
#include "articles/group_table.h"
#include "articles/header_record.h"
#include "articles/picked_list.h"
#include "downloader/pie_chart.h"
#include "downloader/report_list_model.h"
#include "downloader/window_links.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/recording_desktop_opener.h"
#include "qtsupport/scripted_prompter.h"
#include "support/filter_state.h"
#include "support/picked_groups.h"

namespace harlowen {
namespace {

using namespace std::chrono_literals;

// Counts refresh requests; the black and white list test expects one of each after two accepted
// dialogs and one cancelled.
class CountingFilterLink : public FilterFormLink {
 public:
  void RefreshWhiteList() override { ++white; }
  void RefreshBlackList() override { ++black; }
  int white = 0, black = 0;
};

// Only the download folder carries a value, the one Explore opens; the rest return empty or false.
class FolderConfigLink : public ConfigFormLink {
 public:
  std::string folder;
  std::string ServerName() const override { return {}; }
  std::string UserName() const override { return {}; }
  std::string Password() const override { return {}; }
  bool ForceAuth() const override { return false; }
  std::string DownloadFolderText() const override { return folder; }
  void UpdateConfigSettings() override {}
};

class StatusFormTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    test::ClearGroupsAndPicks();
    test::ResetFilterEngine();
    group_ = GroupAdd("alt.pictures.boats", "news.example", "", "");
  }
  void TearDown() override {
    form_.reset();
    test::ClearGroupsAndPicks();
    test::ResetFilterEngine();
    WindowTest::TearDown();
  }

  // Builds the form on the first call only; links given later are ignored, so a test that needs
  // links passes them on its first call or uses SetLinks.
  TFormStatus& Form(StatusFormLinks links = {}) {
    if (!form_) form_ = std::make_unique<TFormStatus>(nullptr, prompter_, opener_, std::move(links));
    return *form_;
  }
  template <typename T>
  T* Get(const char* name) {
    return test::Child<T>(Form(), name);
  }
  QString Box(const char* name) { return Get<QLineEdit>(name)->text(); }
  void Click(const char* name) { QTest::mouseClick(Get<QPushButton>(name), Qt::LeftButton); }

  // Overview line fields, tab-separated: number, subject, poster, date, message id <id N>, an
  // empty field, byte count, then 20. The byte count is the header's size, as the pie test sums
  // 1000 + 3000 + 4000 to 8 KB. Without a group the header goes to group_.
  HeaderRecord* Header(int64_t number, const std::string& subject, int64_t bytes = 1000, GroupRecord* group = nullptr) {
    const std::string line = std::to_string(number) + "\t" + subject +
                             "\tposter <p@x>\tMon, 01 Jan 2024 10:00:00 GMT\t<id" + std::to_string(number) +
                             ">\t\t" + std::to_string(bytes) + "\t20";
    HeaderRecord* h = GroupAddXoverLineToGroup((group != nullptr ? group : group_)->id, line);
    EXPECT_NE(h, nullptr);
    return h;
  }
  // A received file in the start folder, reported and shown.
  std::string Receive(const std::string& name, const std::string& contents = "data") {
    // Header numbers run from 101 up, apart from the small numbers tests pass to Header; the flush
    // puts the row in the model before return, and the returned full path is what column 4 holds.
    std::ofstream(StartFolder() + "/" + name) << contents;
    Form().AddReceivedFile(StartFolder(), name, CopyHeaderForReport(Header(++number_, "subject of " + name)));
    Form().FlushRows();
    return StartFolder() + "/" + name;
  }
  void Select(const char* view, int row) {
    auto* v = Get<QTreeView>(view);
    // Setting the current index is what the row buttons follow.
    v->setCurrentIndex(v->model()->index(row, 0));
  }

  test::ScriptedPrompter prompter_;
  test::RecordingDesktopOpener opener_;
  std::unique_ptr<TFormStatus> form_;
  GroupRecord* group_ = nullptr;
  int64_t number_ = 100;
};

TEST_F(StatusFormTest, OpensOnTheMessageLogWithItsPagesAndColumns) {
  auto* pages = Get<QTabWidget>("PageControl1");
  EXPECT_EQ(Form().windowTitle(), "Statistics and Download Status");
  std::vector<std::string> titles;
  for (int i = 0; i < pages->count(); ++i) titles.push_back(pages->tabText(i).toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"Error Log", "Message Log", "Received Files", "Statistics", "Tools",
                                              "Threads", "Selected List"}));
  // The log page is current on opening, not the first tab.
  EXPECT_EQ(pages->currentIndex(), TFormStatus::kPageLog);
  Form().ShowPage(TFormStatus::kPageThreads);
  EXPECT_EQ(pages->currentIndex(), TFormStatus::kPageThreads);
  EXPECT_EQ(Form().ReceivedRows().Captions(),
            (std::vector<std::string>{"Filename", "Size", "Group", "Subject", "PathName"}));
  // The Size column is right-aligned; only the right flag is masked out and compared.
  EXPECT_EQ(Form().ReceivedRows().headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignRight,
            Qt::AlignRight);
}

TEST_F(StatusFormTest, ErrorsBatchIntoOneInsertionAndPopUpOnlyWhenTicked) {
  // Counts model insertions, to show both errors arrive as one batch.
  QSignalSpy inserted(&Form().ErrorRows(), &QAbstractItemModel::rowsInserted);
  Form().AddError(0, 400, "Connect", "no such host");
  Form().AddError(3, 502, "Group", "access denied");
  EXPECT_EQ(Form().ErrorRows().Rows(), 0);  // rows wait for the batch
  ASSERT_TRUE(test::SpinUntil([&] { return Form().ErrorRows().Rows() == 2; }));
  EXPECT_EQ(inserted.count(), 1);
  // Thread 0 reads as the header download and thread 3 as message download 3; the code is shown as
  // text.
  const std::vector<std::vector<std::string>> want = {{"Header DL", "Connect", "400", "no such host"},
                                                      {"Msg DL #3", "Group", "502", "access denied"}};
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Form().ErrorRows().Cell(r, c), want[r][c]) << r << "," << c;
  }
  EXPECT_FALSE(Form().isVisible());
  Get<QCheckBox>("CheckBoxAutoPopup")->setChecked(true);
  // With auto popup ticked, the form shows during the AddError call itself, with no event spin
  // first.
  Form().AddError(1, 0, "Read", "timed out");
  EXPECT_TRUE(Form().isVisible());
}

// An error with what to do about it on a second line: one line in its row, whole on hover.
TEST_F(StatusFormTest, AnErrorOfTwoLinesIsOneRowLineAndWholeInItsToolTip) {
  Form().AddError(2, -21, "doConnect", "refused: self-signed\nTo connect, trust it");
  Form().AddError(2, 400, "Group", "one line");
  ASSERT_TRUE(test::SpinUntil([&] { return Form().ErrorRows().Rows() == 2; }));
  const QAbstractItemModel& rows = Form().ErrorRows();
  // The newline becomes a space in the row; the tooltip keeps both lines, and a one-line message
  // has no tooltip at all.
  EXPECT_EQ(rows.data(rows.index(0, 3), Qt::DisplayRole).toString(), "refused: self-signed To connect, trust it");
  EXPECT_EQ(rows.data(rows.index(0, 3), Qt::ToolTipRole).toString(), "refused: self-signed\nTo connect, trust it");
  EXPECT_FALSE(rows.data(rows.index(1, 3), Qt::ToolTipRole).isValid());
}

TEST_F(StatusFormTest, MessageLogRowsCarrySubjectStatusIconAndIdentity) {
  HeaderRecord* h = Header(1, "boats (1/1)");
  struct Case {
    int code;
    uint8_t filterFlags;
    int files;
    const char* status;
    ReportIcon icon;
  };
  // Each case sets the copy's filter flags and file count and expects a status text and icon; code
  // 99 is unknown and gives an empty status and no icon.
  const Case cases[] = {
      {kLogRejected, kFilterSubjectBlack | kFilterPassesWhite, 0, "Rejected: BlackList Subject", ReportIcon::Rejected},
      {kLogReceived, kFilterPassesWhite, 3, "Received (3 Files)", ReportIcon::Received},
      {kLogDupContents, 0, 0, "Deleted a.jpg: Dup Contents", ReportIcon::Aborted},
      {kLogMissingPieces, 0, 0, "Rejected: Missing Pieces of Multi-Part msg", ReportIcon::None},
      {kLogJpegExploit, 0, 0, "Deleted a.jpg: jpeg virus detected", ReportIcon::Aborted},
      {kLogKeptNotTerminated, 0, 0, "Kept a.jpg: not properly terminated", ReportIcon::Aborted},
      {99, 0, 0, "", ReportIcon::None},
  };
  for (const Case& c : cases) {
    ReportedHeader copy = CopyHeaderForReport(h);
    // Only the copy changes and the status is built from it, e.g. three files received reads
    // Received (3 Files); the file name a.jpg shows only in the Deleted and Kept texts.
    copy.filterFlags = c.filterFlags;
    copy.filesReceived = c.files;
    Form().AddMessageLog(copy, c.code, "a.jpg");
  }
  Form().FlushRows();
  ASSERT_EQ(Form().LogRows().Rows(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Form().LogRows().Cell(i, 0), "boats (1/1)");
    EXPECT_EQ(Form().LogRows().Cell(i, 1), cases[i].status);
    EXPECT_EQ(Form().LogRows().Icon(i), cases[i].icon) << cases[i].status;
    // Identity is the header the copy was taken from, the same pointer for every row.
    EXPECT_EQ(Form().LogRows().Identity(i), h);
    const QVariant icon = Form().LogRows().data(Form().LogRows().index(static_cast<int>(i), 0), Qt::DecorationRole);
    EXPECT_EQ(icon.isValid(), cases[i].icon != ReportIcon::None);
  }
}

TEST_F(StatusFormTest, ReceivedFilesNeedAHeaderNameTheirGroupAndCountPast2GiB) {
  // Its header is copied before the group is deleted, so the copy outlives its group and its row
  // reads unknown.
  GroupRecord* gone = GroupAdd("alt.gone", "news.example", "", "");
  HeaderRecord* inGone = Header(7, "from a deleted group", 10, gone);
  const ReportedHeader goneCopy = CopyHeaderForReport(inGone);
  GroupDelete(1);

  const std::string big = StartFolder() + "/big.jpg";
  {
    std::ofstream(big) << "x";
  }
  // Sparse file of 2^31 + 1 = 2147483649 bytes, one past what a signed 32-bit size holds.
  ASSERT_EQ(::truncate(big.c_str(), (int64_t{1} << 31) + 1), 0);  // sparse
  std::ofstream(StartFolder() + "/small.jpg") << "12345";

  Form().AddReceivedFile(StartFolder(), "small.jpg", ReportedHeader{});  // no header: nothing
  Form().AddReceivedFile(StartFolder(), "big.jpg", CopyHeaderForReport(Header(8, "a big one")));
  // A trailing slash on the folder still gives a single slash in the path column.
  Form().AddReceivedFile(StartFolder() + "/", "small.jpg", goneCopy);
  Form().FlushRows();

  ASSERT_EQ(Form().ReceivedRows().Rows(), 2);
  const std::vector<std::vector<std::string>> want = {
      {"big.jpg", "2147483649", "alt.pictures.boats", "a big one", big},
      {"small.jpg", "5", "unknown", "from a deleted group", StartFolder() + "/small.jpg"}};
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 5; ++c) EXPECT_EQ(Form().ReceivedRows().Cell(r, c), want[r][c]) << r << "," << c;
  }
  EXPECT_EQ(Form().Counter(kStatFilesDownloaded), 2);
  // 2147483649 + 5 = 2147483654 bytes, shown whole in the byte box.
  EXPECT_EQ(Form().Counter(kStatBytesDownloaded), (int64_t{1} << 31) + 6);
  EXPECT_EQ(Box("EditFileCount"), "2");
  EXPECT_EQ(Box("EditByteCount"), "2147483654");
}

// Subjects as servers pass them on read decoded; the rows keep the bytes they came as.
TEST_F(StatusFormTest, EncodedSubjectsShowDecodedInTheMessageLogAndReceivedFiles) {
  // A MIME encoded word; the expected display is the one given in shown.
  const std::string encoded = "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?= (1/1)";
  const QString shown = QString::fromUtf8("Gr\u00fc\u00dfe aus K\u00f6ln (1/1)");
  Form().AddMessageLog(CopyHeaderForReport(Header(1, encoded)), kLogReceived, "");
  std::ofstream(StartFolder() + "/k.jpg") << "data";
  Form().AddReceivedFile(StartFolder(), "k.jpg", CopyHeaderForReport(Header(2, encoded)));
  Form().FlushRows();
  // DisplayRole decodes, while Cell returns the stored bytes.
  EXPECT_EQ(Form().LogRows().data(Form().LogRows().index(0, 0), Qt::DisplayRole).toString(), shown);
  EXPECT_EQ(Form().LogRows().Cell(0, 0), encoded);
  EXPECT_EQ(Form().ReceivedRows().data(Form().ReceivedRows().index(0, 3), Qt::DisplayRole).toString(), shown);
  EXPECT_EQ(Form().ReceivedRows().Cell(0, 3), encoded);
  // Only the subjects: a file name is shown as it is.
  EXPECT_EQ(Form().ReceivedRows().data(Form().ReceivedRows().index(0, 0), Qt::DisplayRole).toString(), "k.jpg");
}

// Every count reads 0 until something is counted, not an empty box.
TEST_F(StatusFormTest, StatisticsShowZeroCountsFromTheStart) {
  for (const char* box : {"EditFileCount", "EditByteCount", "EditNoConnectCount", "EditRefusedCount",
                          "EditMissingPiecesCount", "EditDeleteFailedCount", "EditNotTerminatedCount", "EditTryAgain",
                          "EditBlackFile", "EditWhiteFile"}) {
    EXPECT_EQ(Box(box), "0") << box;
  }
}

TEST_F(StatusFormTest, StatisticCodesFillTheirBoxesAndOthersAreIgnored) {
  // Pairs each counted code with its box; other codes are either counted with no box or ignored.
  const std::pair<int, const char*> boxes[] = {
      {kStatConnectionFailures, "EditNoConnectCount"}, {kStatSkippedMissingPieces, "EditMissingPiecesCount"},
      {kStatAbortedFailedPieces, "EditDeleteFailedCount"}, {kStatAbortedNotTerminated, "EditNotTerminatedCount"},
      {kStatConnectionsRefused, "EditRefusedCount"}, {kStatBytesDownloaded, "EditByteCount"},
      {kStatFilesDownloaded, "EditFileCount"}, {kStatTryAgain, "EditTryAgain"},
      {kStatBlackFileAborts, "EditBlackFile"}, {kStatWhiteFileAborts, "EditWhiteFile"}};
  for (const auto& [code, box] : boxes) {
    // Added twice, code then three billion, so each box shows their sum past 32 bits, e.g. a code
    // of 5 would read 3000000005.
    Form().AddStatistic(code, code);
    Form().AddStatistic(code, 3'000'000'000);
    EXPECT_EQ(Box(box).toStdString(), std::to_string(code + 3'000'000'000)) << box;
  }
  // The jpeg exploit count is kept though none of the listed boxes shows it.
  Form().AddStatistic(kStatJpegExploits, 2);
  EXPECT_EQ(Form().Counter(kStatJpegExploits), 2);
  // None of these codes changes a listed counter, including the one for opened connections.
  for (int ignored : {0, int{kStatConnectionsOpened}, 99, 105, -1}) Form().AddStatistic(ignored, 5);
  for (const auto& [code, box] : boxes) EXPECT_EQ(Form().Counter(code), code + 3'000'000'000) << box;
  // No throughput code was sent, so the per-thread boxes stay empty rather than 0.
  for (const char* box : {"EditKbps0", "EditKbps1", "EditKbps2", "EditKbps3", "EditKbps4"}) {
    EXPECT_EQ(Box(box), "") << box;
  }
}

TEST_F(StatusFormTest, ThroughputSmoothsEachThreadAndKeepsTheHighestTotal) {
  struct Step {
    int thread;
    int64_t amount;
    const char* box, *total, *average;
    int64_t maximum;
  };
  // Trace: 100 on thread 2 shows 10, then 50 shows 14; 30 on thread 0 shows 3, total 17, average 8
  // across two threads. An amount of 0 or less empties that box and drops the thread from total
  // and average, while the maximum keeps 20. The numbers fit each box moving a tenth of the way to
  // the new amount and keeping its value while dropped: 10 + (50 − 10) / 10 = 14, and later 14 +
  // 3.6 gives 17.
  const Step steps[] = {
      {2, 100, "10", "10", "10", 10}, {2, 50, "14", "14", "14", 14}, {0, 30, "3", "17", "8", 17},
      {2, 0, "", "3", "3", 17},       {2, 50, "17", "20", "10", 20}, {0, -4, "", "17", "17", 20},
  };
  for (const Step& s : steps) {
    Form().AddStatistic(kStatThroughputBase + s.thread, s.amount);
    const std::string box = "EditKbps" + std::to_string(s.thread);
    SCOPED_TRACE(testing::Message() << "thread " << s.thread << " amount " << s.amount);
    EXPECT_EQ(Box(box.c_str()), s.box);
    EXPECT_EQ(Box("EditKbpsTotal"), s.total);
    EXPECT_EQ(Box("EditKbpsAverage"), s.average);
    EXPECT_EQ(Form().MaxThroughput(), s.maximum);
    // The label and the bar's maximum both follow the highest total.
    EXPECT_EQ(Get<QLabel>("LabelMaxThroughput")->text().toLongLong(), s.maximum);
    EXPECT_EQ(Get<QProgressBar>("ProgressBarThroughput")->maximum(), s.maximum);
  }
}

TEST_F(StatusFormTest, PieAndProgressFollowThePickedListOnlyWhenHeadersChange) {
  Form();
  // Before any pick both slices are zero and the bar is empty.
  EXPECT_EQ(Form().Pie().Slices(), (std::vector<PieSlice>{{"Remaining", 0}, {"Downloaded", 0}}));
  EXPECT_EQ(Get<QProgressBar>("ProgressBarProgress")->value(), 0);
  EXPECT_EQ(Get<QLabel>("LabelProgressBytes")->text(), "0 B of 0 B");

  HeaderRecord* a = Header(1, "first", 1000);
  HeaderRecord* b = Header(2, "second", 3000);
  HeaderRecord* c = Header(3, "third", 4000);
  {
    GroupHold hold;
    PickInsertAfter(PickSentinel(), a, 0);
    PickInsertAfter(a, b, 0);
    PickInsertAfter(b, c, 0);
    // Only a is processed and downloaded: 1000 of 1000 + 3000 + 4000 = 8000 bytes.
    HeaderSetProcessed(a, true);
    HeaderSetDownloaded(a, true);
  }
  // Ticks every 5 ms so the update comes quickly.
  Form().UpdateTimer().setInterval(5);
  const int64_t before = Form().PickProgressUpdates();
  ASSERT_TRUE(test::SpinUntil([&] { return Form().PickProgressUpdates() > before; }));
  EXPECT_EQ(Form().Pie().Slices(), (std::vector<PieSlice>{{"Remaining", 7000}, {"Downloaded", 1000}}));
  EXPECT_EQ(Get<QProgressBar>("ProgressBarProgress")->value(), 12);  // 1000 x 100 / 8000
  EXPECT_EQ(Get<QLabel>("LabelProgressBytes")->text(), "1000 B of 8 KB");

  // The counter stands: ticks change nothing.
  const int64_t settled = Form().PickProgressUpdates();
  // A condition that never holds just runs the event loop for 60 ms, about a dozen ticks at 5 ms.
  test::SpinUntil([] { return false; }, 60ms);
  EXPECT_EQ(Form().PickProgressUpdates(), settled);

  {
    GroupHold hold;
    // Failed is set under the lock and then b is marked processed, moving its 3000 bytes to
    // Failed/Aborted.
    b->stateFlags |= kHeaderFailed;
    HeaderSetProcessed(b, true);
  }
  ASSERT_TRUE(test::SpinUntil([&] { return Form().PickProgressUpdates() > settled; }));
  EXPECT_EQ(Form().Pie().Slices(),
            (std::vector<PieSlice>{{"Remaining", 4000}, {"Downloaded", 1000}, {"Failed/Aborted", 3000}}));
  // Downloaded and failed both count as done: (1000 + 3000) × 100 / 8000 = 50.
  EXPECT_EQ(Get<QProgressBar>("ProgressBarProgress")->value(), 50);
}

TEST_F(StatusFormTest, RowButtonsAreEnabledOnlyWithARowSelected) {
  Receive("a.jpg");
  Form().AddMessageLog(CopyHeaderForReport(Header(1, "s")), kLogReceived, "");
  Form().FlushRows();
  // Each list with the buttons that need a row selected in it.
  const std::pair<const char*, std::vector<const char*>> lists[] = {
      {"ListViewLog", {"ButtonLogBlack", "ButtonLogWhite"}},
      {"ListViewReceivedFiles", {"ButtonBlack", "ButtonWhite", "ButtonImageViewer", "ButtonOpen", "ButtonDelete"}},
  };
  for (const auto& [list, buttons] : lists) {
    for (const char* b : buttons) EXPECT_FALSE(Get<QPushButton>(b)->isEnabled()) << b;
    Select(list, 0);
    for (const char* b : buttons) EXPECT_TRUE(Get<QPushButton>(b)->isEnabled()) << b;
  }
  // The row going away takes the buttons with it.
  prompter_.ExpectMessage("Confirm", "Reset the list of received files ?", MessageReply::Yes);
  // Answered Yes, the reset empties the received files, so their buttons go off, while the log's
  // selection keeps the log buttons on.
  Click("Button1");
  EXPECT_FALSE(Get<QPushButton>("ButtonOpen")->isEnabled());
  EXPECT_TRUE(Get<QPushButton>("ButtonLogBlack")->isEnabled());
}

TEST_F(StatusFormTest, DeleteRemovesFileAndRowButKeepsARowItCannotDelete) {
  const std::string kept = Receive("kept.jpg");
  const std::string gone = Receive("gone.jpg");
  const std::string folder = Receive("folder.jpg");
  // folder.jpg becomes a non-empty directory, so deleting it fails.
  ASSERT_EQ(::unlink(folder.c_str()), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  std::ofstream(folder + "/inside") << "x";

  // Answers are taken in order: No keeps row 0, Yes removes gone.jpg, and Yes on the directory
  // fails and brings the error.
  prompter_.ExpectMessage("Confirm", "Delete " + kept + " ?", MessageReply::No)
      .ExpectMessage("Confirm", "Delete " + gone + " ?", MessageReply::Yes)
      .ExpectMessage("Confirm", "Delete " + folder + " ?", MessageReply::Yes)
      .ExpectMessage("Error", "Unable to delete file", MessageReply::Ok);
  Select("ListViewReceivedFiles", 0);
  Click("ButtonDelete");
  // Deleting is for good: No is the default answer.
  EXPECT_TRUE(prompter_.LastStyle().defaultNegative);
  Select("ListViewReceivedFiles", 1);
  Click("ButtonDelete");
  // With gone.jpg's row removed, the directory's row has moved up to index 1.
  Select("ListViewReceivedFiles", 1);
  Click("ButtonDelete");

  EXPECT_EQ(access(kept.c_str(), F_OK), 0);
  EXPECT_NE(access(gone.c_str(), F_OK), 0);
  EXPECT_EQ(access((folder + "/inside").c_str(), F_OK), 0);
  // The failed deletion leaves its row, so kept.jpg and the directory remain.
  ASSERT_EQ(Form().ReceivedRows().Rows(), 2);
  EXPECT_EQ(Form().ReceivedRows().Cell(0, 4), kept);
  EXPECT_EQ(Form().ReceivedRows().Cell(1, 4), folder);
}

TEST_F(StatusFormTest, ClearListEmptiesTheFilesButKeepsTheCounters) {
  Receive("a.jpg", "abc");
  Receive("b.jpg", "de");
  prompter_.ExpectMessage("Confirm", "Reset the list of received files ?", MessageReply::No)
      .ExpectMessage("Confirm", "Reset the list of received files ?", MessageReply::Yes);
  // No leaves both rows; the second click is answered Yes.
  Click("Button1");
  EXPECT_EQ(Form().ReceivedRows().Rows(), 2);
  Click("Button1");
  EXPECT_EQ(Form().ReceivedRows().Rows(), 0);
  // Counters outlive the list: 2 files and 3 + 2 = 5 bytes.
  EXPECT_EQ(Box("EditFileCount"), "2");
  EXPECT_EQ(Box("EditByteCount"), "5");
}

TEST_F(StatusFormTest, WithoutAViewerPicturesOpenAndOtherFilesAskFirst) {
  const std::string picture = Receive("Boat.JPEG");
  // Ends in .sh after .jpg, so it is not taken as a picture.
  const std::string program = Receive("setup.jpg.sh");
  // With no viewer, info or search hooks set, their buttons stay off.
  EXPECT_FALSE(Get<QPushButton>("ButtonViewer")->isEnabled());
  EXPECT_FALSE(Get<QPushButton>("ButtonGlimmerd")->isEnabled());
  EXPECT_FALSE(Get<QPushButton>("ButtonInfo")->isEnabled());
  EXPECT_FALSE(Get<QPushButton>("ButtonLogInfo")->isEnabled());
  EXPECT_FALSE(Get<QPushButton>("ButtonSearch")->isEnabled());

  const std::string question = program + " is not a picture. Open it with the program your desktop chooses ?";
  prompter_.ExpectMessage("Confirm", question, MessageReply::No)
      .ExpectMessage("Confirm", question, MessageReply::Yes);
  Form().show();
  Form().ShowPage(TFormStatus::kPageReceived);
  auto* view = Get<QTreeView>("ListViewReceivedFiles");
  // The window must be exposed so the row has a real on-screen rectangle to click.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  test::SpinEvents();
  const QPoint first = view->visualRect(view->model()->index(0, 0)).center();
  ASSERT_FALSE(first.isNull());
  // A click selects the row, then the double click opens the .JPEG without a question, as a
  // picture.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, first);
  Select("ListViewReceivedFiles", 1);
  Click("ButtonImageViewer");  // No
  Click("ButtonImageViewer");  // Yes
  Click("ButtonOpen");         // Open is an explicit choice: no question
  // The picture from the double click, the program after the Yes, then again through Open.
  EXPECT_EQ(opener_.opened, (std::vector<std::string>{picture, program, program}));
}

TEST_F(StatusFormTest, HooksEnableTheirButtonsAndANonPictureGoesAsOpenSendsIt) {
  struct ViewerCall {
    int flags;
    std::string subKey, path;
    bool hadLookup;
  };
  std::vector<ViewerCall> calls;
  std::vector<const HeaderRecord*> infos;
  int searches = 0;
  StatusFormLinks links;
  // Records each call and accepts only paths ending in .jpg.
  links.openers.viewer = [&](int flags, const std::string& subKey, const WindowOpeners::SubjectByContents& lookup,
                             const std::string& path) {
    calls.push_back({flags, subKey, path, static_cast<bool>(lookup)});
    return path.ends_with(".jpg");
  };
  links.openers.info = [&](const HeaderRecord* h) { infos.push_back(h); };
  links.openers.search = [&] { ++searches; };
  Form().SetLinks(std::move(links));
  for (const char* b : {"ButtonViewer", "ButtonGlimmerd", "ButtonSearch"}) {
    EXPECT_TRUE(Get<QPushButton>(b)->isEnabled()) << b;
  }
  const std::string picture = Receive("a.jpg");
  const std::string text = Receive("notes.txt");
  // Info needs its hook and a row.
  EXPECT_FALSE(Get<QPushButton>("ButtonInfo")->isEnabled());
  Select("ListViewReceivedFiles", 0);
  EXPECT_TRUE(Get<QPushButton>("ButtonInfo")->isEnabled());
  Select("ListViewReceivedFiles", 0);
  // The first viewer call: the image viewer on the picture row.
  Click("ButtonImageViewer");
  // The file mask is asked first: the viewer never opens for a file it would refuse.
  Select("ListViewReceivedFiles", 1);
  // notes.txt is not handed to the viewer; it goes to the desktop opener, as Open would send it.
  Click("ButtonImageViewer");
  auto* received = Get<QTreeView>("ListViewReceivedFiles");
  // Emitting the signal runs the double-click handler on the picture row without changing the
  // current row, so Info below still gets row 1.
  emit received->doubleClicked(received->model()->index(0, 0));
  Click("ButtonInfo");
  Click("ButtonViewer");
  Click("ButtonGlimmerd");
  Click("ButtonSearch");
  const std::string viewerKey = "harlowen\\viewer";
  ASSERT_EQ(calls.size(), 4u);
  // The plain viewer button passes an empty path, and the last call passes flags 257 and no sub
  // key; every call carries a subject lookup.
  EXPECT_EQ(calls[0].flags, 30);
  EXPECT_EQ(calls[0].subKey, viewerKey);
  EXPECT_EQ(calls[0].path, picture);
  EXPECT_EQ(calls[1].flags, 30);
  EXPECT_EQ(calls[1].path, picture);
  EXPECT_EQ(calls[2].flags, 30);
  EXPECT_EQ(calls[2].subKey, viewerKey);
  EXPECT_EQ(calls[2].path, "");
  EXPECT_EQ(calls[3].flags, 257);
  EXPECT_EQ(calls[3].subKey, "");
  for (const ViewerCall& c : calls) EXPECT_TRUE(c.hadLookup);
  EXPECT_EQ(opener_.opened, std::vector<std::string>{text});
  EXPECT_EQ(infos, std::vector<const HeaderRecord*>{Form().ReceivedRows().Identity(1)});
  EXPECT_EQ(searches, 1);
}

TEST_F(StatusFormTest, BlackAndWhiteOpenTheAddToListDialogAndRefreshOnOk) {
  CountingFilterLink filter;
  StatusFormLinks links;
  links.filter = &filter;
  Form(links);
  Form().AddMessageLog(CopyHeaderForReport(Header(1, "log subject")), kLogRejected, "");
  Form().FlushRows();
  Receive("a.jpg");
  auto tickAndOk = [](QDialog& d) {
    d.findChild<QCheckBox*>("CheckBoxSubject")->setChecked(true);
    d.findChild<QPushButton*>("ButtonOk")->click();
  };
  // The first dialog is checked for its Ok text and prefilled subject, then cancelled, so no
  // refresh follows.
  prompter_.ExpectExec("Add to White List", [](QDialog& d) {
    EXPECT_EQ(d.findChild<QPushButton*>("ButtonOk")->text(), "Add Selected Fields to White List");
    EXPECT_EQ(d.findChild<QLineEdit*>("EditSubject")->text(), "log subject");
    d.reject();
  });
  prompter_.ExpectExec("Add to Black List", tickAndOk);
  prompter_.ExpectExec("Add to White List", tickAndOk);
  Select("ListViewLog", 0);
  Click("ButtonLogWhite");  // cancelled
  Click("ButtonLogBlack");
  Select("ListViewReceivedFiles", 0);
  Click("ButtonWhite");
  // One refresh each, since the cancelled white dialog adds nothing.
  EXPECT_EQ(filter.black, 1);
  EXPECT_EQ(filter.white, 1);
  EXPECT_TRUE(prompter_.AllAnswered());
}

TEST_F(StatusFormTest, ToolsSortGroupsExploreAndShowTheOtherWindows) {
  GroupAdd("alt.aardvark", "news.example", "", "");
  FolderConfigLink config;
  config.folder = StartFolder();
  QWidget mainWindow, debugWindow, dupWindow;
  mainWindow.setGeometry(100, 100, 800, 600);
  debugWindow.resize(300, 200);
  StatusFormLinks links;
  links.config = &config;
  links.mainWindow = &mainWindow;
  links.debugWindow = &debugWindow;
  links.dupListWindow = &dupWindow;
  Form(links);
  prompter_.ExpectMessage("Confirm", "Sort the list of newsgroups ?", MessageReply::No)
      .ExpectMessage("Confirm", "Sort the list of newsgroups ?", MessageReply::Yes);
  // No keeps group_ first; Yes sorts, putting alt.aardvark first.
  Click("ButtonSortGroupList");
  EXPECT_EQ(std::string(GroupAtIndex(0)->name), "alt.pictures.boats");
  Click("ButtonSortGroupList");
  EXPECT_EQ(std::string(GroupAtIndex(0)->name), "alt.aardvark");
  // Explore opens the folder the config link gives.
  Click("ButtonExplore");
  EXPECT_EQ(opener_.opened, std::vector<std::string>{StartFolder()});
  Click("ButtonDebug");
  EXPECT_TRUE(debugWindow.isVisible());
  dupWindow.resize(300, 200);
  Click("ButtonDupList");
  EXPECT_TRUE(dupWindow.isVisible());
  // Centred over the main window, not left where the desktop puts a new window.
  EXPECT_TRUE(mainWindow.geometry().contains(dupWindow.geometry().center()));
  Click("ButtonClose");
  EXPECT_FALSE(Form().isVisible());
}

// Without a program to open things the buttons say so rather than doing nothing.
TEST_F(StatusFormTest, OpenViewerAndExploreSayWhenTheDesktopCannotOpen) {
  FolderConfigLink config;
  config.folder = StartFolder();
  StatusFormLinks links;
  links.config = &config;
  Form(links);
  // Every open now fails, so each button must report it; Explore names the folder, the others the
  // picture.
  opener_.result = false;
  const std::string picture = Receive("a.jpg");
  auto says = [](const std::string& target) {
    return "Nothing could open " + target +
           ": no program on this desktop is set to open it (xdg-open, from the xdg-utils package, found none).";
  };
  for (const char* button : {"ButtonOpen", "ButtonImageViewer", "ButtonExplore"}) {
    prompter_.ExpectMessage("Error", says(std::string(button) == "ButtonExplore" ? StartFolder() : picture),
                            MessageReply::Ok);
    Select("ListViewReceivedFiles", 0);
    Click(button);
    EXPECT_TRUE(prompter_.AllAnswered()) << button;
  }
}

TEST_F(StatusFormTest, PlacementAndColumnWidthsPersist) {
  Form().move(40, 30);
  Form().resize(700, 480);
  Get<QTreeView>("ListViewReceivedFiles")->header()->resizeSection(2, 133);
  Get<QTreeView>("ListViewLog")->header()->resizeSection(0, 222);
  // A fresh form reads back the position, size and both column widths the old one saved.
  form_.reset();
  Form();
  EXPECT_EQ(Form().pos(), QPoint(40, 30));
  EXPECT_EQ(Form().size(), QSize(700, 480));
  EXPECT_EQ(Get<QTreeView>("ListViewReceivedFiles")->header()->sectionSize(2), 133);
  EXPECT_EQ(Get<QTreeView>("ListViewLog")->header()->sectionSize(0), 222);
}

}  // namespace
}  // namespace harlowen
