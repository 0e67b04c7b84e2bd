// The headers window through its controls: what the two lists show under each view setting and
// filter, how rebuilds signal and keep the selection, the queue commands and drag and drop, the
// toggle captions, load/save/print refusals and the finder, search and information windows.
#include <QAction>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/group_table.h"
#include "articles/header_analysis.h"
#include "articles/intern.h"
#include "articles/picked_list.h"
#include "downloader/filter_search_form.h"
#include "downloader/find_headers_form.h"
#include "downloader/headers_window.h"
#include "downloader/info_form.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/recording_desktop_opener.h"
#include "qtsupport/scripted_prompter.h"
#include "support/engine_state.h"
#include "support/filter_state.h"
#include "support/picked_groups.h"
#include "support/stored_values.h"
#include "ui/text_conversions.h"

namespace harlowen {
namespace {

using Numbers = std::vector<int64_t>;
using test::Child;

// Mon, 01 Jan 2024 10:00:00 GMT: the date of every fixture header.
constexpr int64_t kDate = 1704103200;

// The whole configuration record is copied, changed and published again, so only pickMode differs
// from the current settings.
void SetPickMode(bool on) {
  ConfigRecord record = *ConfigSnapshot();
  record.pickMode = on;
  ConfigPublish(record);
}

class HeadersWindowTest : public test::WindowTest {
 protected:
  // Each test starts with no groups, picks, filters or dupe options left from another, and with
  // one group holding seven headers.
  void SetUp() override {
    test::WindowTest::SetUp();
    test::ClearGroupsAndPicks();
    test::ResetFilterEngine();
    ResetConfig();
    DupeSetOptions(DupeOptions{});
    group_ = GroupAdd("alt.pictures.headers", "news.example", "", "");
    ASSERT_NE(group_, nullptr);
    // A complete three-part set, an incomplete set (2 of 4) and two single posts.
    trip1_ = Add(10, "Trip (1/3)", "ann <a@x>", 1000, 10);
    trip2_ = Add(11, "Trip (2/3)", "ann <a@x>", 2000, 20);
    trip3_ = Add(12, "Trip (3/3)", "ann <a@x>", 3000, 30);
    half1_ = Add(20, "Half (1/4)", "dan <d@x>", 500, 5);
    half2_ = Add(21, "Half (2/4)", "dan <d@x>", 500, 5);
    zebra_ = Add(30, "Zebra single", "Bob <b@x>", 700, 7);
    apple_ = Add(31, "apple single", "carol <c@x>", 800, 8);
    GroupHold hold;
    // The analysis under GroupHold links the parts into sets, which the set rows, part counts and
    // totals below depend on.
    HeaderTableAnalyse(group_->headers);
  }
  void TearDown() override {
    window_.reset();
    test::ClearGroupsAndPicks();
    test::EmptyDupeDatabase();
    ResetConfig();
    test::WindowTest::TearDown();
  }

  // Builds an NNTP overview line: number, subject, from, date, message-id, an empty references
  // field, bytes and lines, separated by tabs.
  HeaderRecord* Add(int64_t number, const std::string& subject, const std::string& from, int64_t bytes, int lines) {
    const std::string line = std::to_string(number) + "\t" + subject + "\t" + from +
                             "\tMon, 01 Jan 2024 10:00:00 GMT\t<id>\t\t" + std::to_string(bytes) + "\t" +
                             std::to_string(lines);
    HeaderRecord* header = GroupAddXoverLineToGroup(group_->id, line);
    EXPECT_NE(header, nullptr);
    return header;
  }

  TFormHeaders& Open() {
    HeadersWindowLinks links;
    links.startFolder = StartFolder() + "/";
    // Both the prompter and the opener are the fixture's, so every message, file dialog and open
    // request the window makes is scripted or recorded.
    window_ = std::make_unique<TFormHeaders>(prompter_, opener_, links);
    // With the timer stopped, the lists rebuild only when Tick fires it.
    window_->TimerUpdate()->stop();
    // The window's clock reads now_, an hour after every post's date unless a test moves it.
    window_->SetWallClock([this] { return now_; });
    window_->ShowGroup(group_->id);
    window_->resize(1000, 800);
    window_->show();
    test::SpinEvents();  // the first layout
    return *window_;
  }

  QTableView* View(HeaderListKind kind) const {
    return Child<QTableView>(*window_, kind == HeaderListKind::Available ? "ListViewHeaders" : "ListViewPicked");
  }
  THeaderListModel& Model(HeaderListKind kind) const {
    return kind == HeaderListKind::Available ? window_->AvailableModel() : window_->PickedModel();
  }
  Numbers Shown(HeaderListKind kind = HeaderListKind::Available) const {
    Numbers numbers;
    const THeaderListModel& m = Model(kind);
    // Article numbers of the model's rows, in the order shown.
    for (int64_t r = 0; r < m.Rows(); ++r) numbers.push_back(m.Row(r).number);
    return numbers;
  }
  int RowOf(HeaderListKind kind, int64_t number) const {
    const THeaderListModel& m = Model(kind);
    for (int64_t r = 0; r < m.Rows(); ++r) {
      if (m.Row(r).number == number) return static_cast<int>(r);
    }
    return -1;
  }
  // Selects exactly these rows (by article number) and gives the list the focus.
  void SelectNumbers(HeaderListKind kind, const Numbers& numbers) {
    QTableView* view = View(kind);
    // The focus-in event is sent before selecting, so the window counts this list as the one with
    // the focus.
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(view, &focus);
    view->clearSelection();
    for (int64_t n : numbers) {
      const int row = RowOf(kind, n);
      ASSERT_GE(row, 0) << n;
      // Selecting column 0 with the Rows flag selects the whole row.
      view->selectionModel()->select(Model(kind).index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  void Trigger(const char* name) {
    QAction* action = window_->findChild<QAction*>(name);
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
  }
  // Fires the update timer's slot at once: one rebuild of the lists.
  void Tick() { QMetaObject::invokeMethod(window_->TimerUpdate(), "timeout"); }
  void ClickColumn(HeaderListKind kind, int column) {
    QHeaderView* header = View(kind)->horizontalHeader();
    // Clicks five pixels inside the column's header section, sorting by that column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  }
  std::string Caption(const char* button) const { return Child<QPushButton>(*window_, button)->text().toStdString(); }
  // Rebuilds the pick list in the given order, each header inserted after the one before, starting
  // after the sentinel.
  static void Queue(const std::vector<HeaderRecord*>& headers) {
    test::ClearPickedList();
    HeaderRecord* after = PickSentinel();
    for (HeaderRecord* h : headers) {
      ASSERT_TRUE(PickInsertAfter(after, h, 0));
      after = h;
    }
  }
  static Numbers Queued() {
    Numbers numbers;
    // Walks the pick list from its first header to the end.
    for (HeaderRecord* h = PickFirst(); h != nullptr; h = PickNext(nullptr, h)) numbers.push_back(h->number);
    return numbers;
  }
  // Drops the current selection of `from` on `to` at `row` (-1: below the rows); answers whether
  // the list took the drag.
  bool DragDrop(HeaderListKind from, HeaderListKind to, int row) {
    // The mime data comes from the source model's selected indexes, as a real drag would carry
    // them.
    std::unique_ptr<QMimeData> data(Model(from).mimeData(View(from)->selectionModel()->selectedIndexes()));
    QWidget* viewport = View(to)->viewport();
    // The drop point is the centre of the target row's column 1, or just above the viewport's
    // bottom edge when no row is aimed at.
    const QPoint at = row >= 0 ? View(to)->visualRect(Model(to).index(row, 1)).center()
                               : QPoint(5, viewport->height() - 3);
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &enter);
    // A refused drag-enter means the list would not take this drag: no drop is sent.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &drop);
    return true;
  }

  test::ScriptedPrompter prompter_;
  test::RecordingDesktopOpener opener_;
  std::unique_ptr<TFormHeaders> window_;
  // One hour after the headers' date, which keeps every header inside the one-day age filter.
  int64_t now_ = kDate + 3600;
  GroupRecord* group_ = nullptr;
  HeaderRecord *trip1_, *trip2_, *trip3_, *half1_, *half2_, *zebra_, *apple_;
};

TEST_F(HeadersWindowTest, SingleLineTotalsPartsInSetOrderAndHideIncomplete) {
  Open();
  EXPECT_EQ(window_->windowTitle(), "Header Selector: alt.pictures.headers");
  const THeaderListModel& m = window_->AvailableModel();
  EXPECT_EQ(Shown(), (Numbers{10, 20, 30, 31}));
  // The set row totals its parts: 1000 + 2000 + 3000 bytes and 10 + 20 + 30 lines.
  EXPECT_EQ(m.Cell(0, THeaderListModel::kBytes), "6,000");
  EXPECT_EQ(m.Cell(0, THeaderListModel::kLines), "60");
  EXPECT_EQ(m.Cell(0, THeaderListModel::kParts), "3");
  // Two of four parts present makes the set incomplete; single posts show no part count.
  EXPECT_EQ(m.Cell(1, THeaderListModel::kParts), "incomplete");
  EXPECT_EQ(m.Cell(2, THeaderListModel::kParts), "");
  EXPECT_EQ(m.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Number");
  EXPECT_EQ(window_->PickedModel().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Queue Order");

  // Hide Incomplete only acts in the single-line view.
  Trigger("MenuHideIncomplete");
  // The incomplete Half set (20) leaves the list.
  EXPECT_EQ(Shown(), (Numbers{10, 30, 31}));
  Trigger("MenuSingleLine");
  // With single lines off every part is a row, and Hide Incomplete no longer takes any out.
  EXPECT_EQ(Shown(), (Numbers{10, 11, 12, 20, 21, 30, 31}));
  // A part row shows its own "2/3" and its own 2000 bytes, indented under its set's head.
  EXPECT_EQ(m.Cell(1, THeaderListModel::kParts), "2/3");
  EXPECT_EQ(m.Cell(1, THeaderListModel::kBytes), "2,000");
  EXPECT_TRUE(m.Row(1).indent);
  EXPECT_FALSE(m.Row(0).indent);

  // Sorted by subject without case, each set's parts stay under its head in part order.
  ClickColumn(HeaderListKind::Available, THeaderListModel::kSubject);
  EXPECT_EQ(m.SortColumn(), THeaderListModel::kSubject);
  // Case is ignored: "apple" before "Half", "Trip" and "Zebra", and parts 21, 11 and 12 follow
  // their heads.
  EXPECT_EQ(Shown(), (Numbers{31, 20, 21, 10, 11, 12, 30}));
  ClickColumn(HeaderListKind::Available, THeaderListModel::kBytes);
  // Rows sort by their head's bytes: Half 500, Zebra 700, apple 800, Trip 1000, with the Trip
  // parts still under their head.
  EXPECT_EQ(Shown(), (Numbers{20, 21, 30, 31, 10, 11, 12}));
  EXPECT_EQ(View(HeaderListKind::Available)->horizontalHeader()->sortIndicatorSection(), THeaderListModel::kBytes);
}

TEST_F(HeadersWindowTest, PickModeTakesPickedHeadersOutOfAvailableAndShowsUnpicked) {
  SetPickMode(true);
  HeaderSetUserReject(apple_, true);
  Open();
  // Pick mode uses layout 1, which shows the Selected panel and the Select button.
  EXPECT_EQ(window_->LayoutMode(), 1);
  EXPECT_FALSE(Child<QWidget>(*window_, "PanelSelected")->isHidden());
  EXPECT_FALSE(Child<QPushButton>(*window_, "ButtonSelect")->isHidden());
  // The queue lives as long as the program: the window says so above it.
  EXPECT_TRUE(Child<QLabel>(*window_, "LabelSelectedNotKept")->isVisible());
  EXPECT_EQ(Child<QLabel>(*window_, "LabelSelectedNotKept")->text(),
            "Not kept when Harlowen ends: File > Save Selected List keeps it.");
  const THeaderListModel& m = window_->AvailableModel();
  // Unpicked headers and rejected ones are told apart in the status column.
  EXPECT_EQ(m.Cell(RowOf(HeaderListKind::Available, 30), THeaderListModel::kStatus), "Unpicked");
  EXPECT_EQ(m.Cell(RowOf(HeaderListKind::Available, 31), THeaderListModel::kStatus), "UserReject");

  SelectNumbers(HeaderListKind::Available, {30});
  Child<QPushButton>(*window_, "ButtonSelect")->click();
  // A picked header leaves Available and shows in Selected, pending.
  EXPECT_EQ(Shown(), (Numbers{10, 20, 31}));
  EXPECT_EQ(Shown(HeaderListKind::Selected), Numbers{30});
  EXPECT_EQ(window_->PickedModel().Cell(0, THeaderListModel::kStatus), "Pending");

  // The standard layout: the queue's header stays in Available too, the Selected panel hides.
  SetPickMode(false);
  // The tick picks up the changed mode and switches to layout 0.
  Tick();
  EXPECT_EQ(window_->LayoutMode(), 0);
  EXPECT_TRUE(Child<QWidget>(*window_, "PanelSelected")->isHidden());
  EXPECT_TRUE(Child<QPushButton>(*window_, "ButtonSelect")->isHidden());
  EXPECT_EQ(Shown(), (Numbers{10, 20, 30, 31}));
  EXPECT_EQ(m.Cell(RowOf(HeaderListKind::Available, 30), THeaderListModel::kStatus), "Pending");
}

// Follows workChain from the first header: the articles one piece of work holds.
Numbers Chain(const HeaderRecord* first) {
  Numbers numbers;
  for (const HeaderRecord* h = first; h != nullptr; h = h->workChain) numbers.push_back(h->number);
  return numbers;
}

// What a download thread does with a piece of work it received whole.
void Receive(HeaderRecord* first) {
  // Marks each article processed and downloaded under GroupHold.
  GroupHold hold;
  for (HeaderRecord* h = first; h != nullptr; h = h->workChain) {
    HeaderSetProcessed(h, true);
    HeaderSetDownloaded(h, true);
  }
}

// In pick mode a post received shows so wherever the program knows it (this run: after
// Unselect, after a switch from streaming, a part fetched with the parts picked; dup.lst for
// one that arrives done), and picking it again fetches nothing; Override does.
TEST_F(HeadersWindowTest, PickModeShowsWhatWasReceivedAndAPickFetchesItNoMore) {
  SetPickMode(true);
  Open();
  // With single lines off each part is a row, so parts can be picked and read alone.
  Trigger("MenuSingleLine");  // a row per part
  auto status = [&](HeaderListKind kind, int64_t number) {
    Tick();
    const int row = RowOf(kind, number);
    return row < 0 ? std::string("(not shown)") : Model(kind).Cell(row, THeaderListModel::kStatus);
  };
  auto select = [&](HeaderListKind kind, const Numbers& numbers, const char* button) {
    SelectNumbers(kind, numbers);
    Child<QPushButton>(*window_, button)->click();
  };

  // Parts 1 and 2 picked: the thread takes the whole set, part 3 with it.
  select(HeaderListKind::Available, {10, 11}, "ButtonSelect");
  // Picking parts 1 and 2 yields one job of the whole set, part 3 included.
  HeaderRecord* job = PickNextJob();
  ASSERT_EQ(Chain(job), (Numbers{10, 11, 12}));
  EXPECT_EQ(status(HeaderListKind::Available, 12), "Queued");
  Receive(job);
  EXPECT_EQ(status(HeaderListKind::Available, 12), "Downloaded");
  // Unselect moves the set back to Available, still showing Downloaded.
  select(HeaderListKind::Selected, {10, 11}, "ButtonUnselect");
  EXPECT_EQ(status(HeaderListKind::Available, 10), "Downloaded");
  select(HeaderListKind::Available, {10, 11, 12}, "ButtonSelect");
  // Picking the received set again yields no job.
  EXPECT_EQ(PickNextJob(), nullptr);
  EXPECT_EQ(status(HeaderListKind::Selected, 12), "Downloaded");

  // Received in the streaming mode.
  SetPickMode(false);
  {
    GroupHold hold;
    // The header is queued in the standard mode and received alone: with workChain empty, Receive
    // marks zebra only.
    HeaderSetQueued(zebra_, 1);
  }
  zebra_->workChain = nullptr;
  Receive(zebra_);
  SetPickMode(true);
  EXPECT_EQ(status(HeaderListKind::Available, 30), "Downloaded");
  EXPECT_EQ(status(HeaderListKind::Available, 31), "Unpicked");
  select(HeaderListKind::Available, {30}, "ButtonSelect");
  EXPECT_EQ(PickNextJob(), nullptr);
  // Override asks for it again.
  select(HeaderListKind::Selected, {30}, "ButtonOverride");
  // After Override the next job is zebra again.
  EXPECT_EQ(PickNextJob(), zebra_);

  // Arriving done (after a restart): dup.lst tells a post received from one that gave nothing.
  // A file is recorded under one article of its set: the other parts went into it too.
  {
    GroupHold hold;
    // The group's pointer is set to 51, the last article added below, before the headers arrive.
    group_->pointer = 51;
  }
  // Records a kept file in the dupe database under the given subject and article number in this
  // group.
  auto record = [](const std::string& subject, int64_t number) {
    DupeInsert(DupeRecord{InternString("kept.jpg"), InternString("/d"), InternString(subject),
                          InternString("eve <e@x>"), InternString("alt.pictures.headers"), 5, 100, number, 0,
                          "0123456789ABCDEF0123456789ABCDEF", false});
  };
  record("Kept from an earlier run", 40);
  record("Kept set (2/2)", 51);
  Add(40, "Kept from an earlier run", "eve <e@x>", 100, 5);
  Add(41, "Looked at, no file", "eve <e@x>", 100, 5);
  Add(50, "Kept set (1/2)", "eve <e@x>", 100, 5);
  Add(51, "Kept set (2/2)", "eve <e@x>", 100, 5);
  // 40 is recorded itself; 50 shows Downloaded because its set-mate 51 is.
  for (int64_t n : {40, 50, 51}) EXPECT_EQ(status(HeaderListKind::Available, n), "Downloaded") << n;
  EXPECT_EQ(status(HeaderListKind::Available, 41), "Unpicked");
  select(HeaderListKind::Available, {40, 41, 50}, "ButtonSelect");
  // Of 40, 41 and 50 only 41, the one without a file, gives a job.
  EXPECT_EQ(PickNextJob()->number, 41);
  EXPECT_EQ(PickNextJob(), nullptr);
  EXPECT_EQ(status(HeaderListKind::Selected, 50), "Downloaded");
}

TEST_F(HeadersWindowTest, AgeFilterKeepsExactlyOneDayAndSearchStringFilters) {
  Open();
  // Exactly one day after the posts: 86400 seconds.
  now_ = kDate + 86400;
  Trigger("MenuAge1");
  EXPECT_TRUE(window_->findChild<QAction*>("MenuAge1")->isChecked());
  EXPECT_FALSE(window_->findChild<QAction*>("MenuAge0")->isChecked());
  EXPECT_EQ(Shown().size(), 4u) << "1.0 days is kept";
  // 864 more seconds is 0.01 day, just beyond the limit.
  now_ = kDate + 87264;  // 1.01 days
  Tick();
  EXPECT_TRUE(Shown().empty());
  Trigger("MenuAge0");
  EXPECT_EQ(Shown().size(), 4u);

  prompter_.ExpectExec("Search String", [](QDialog& d) {
    d.findChild<QLineEdit*>("EditSearchString")->setText("ZEBRA");
    d.findChild<QPushButton*>("ButtonOk")->click();
  });
  Trigger("MenuSearchString");
  EXPECT_EQ(Shown(), Numbers{30});
  EXPECT_TRUE(window_->findChild<QAction*>("MenuSearchString")->isChecked());
  // Clear ends with OK and an empty text.
  prompter_.ExpectExec("Search String", [](QDialog& d) {
    // The dialog opens with the previous search text.
    EXPECT_EQ(d.findChild<QLineEdit*>("EditSearchString")->text(), "ZEBRA");
    d.findChild<QPushButton*>("ButtonClear")->click();
  });
  Trigger("MenuSearchString");
  EXPECT_EQ(Shown().size(), 4u);
  EXPECT_FALSE(window_->findChild<QAction*>("MenuSearchString")->isChecked());
}

TEST_F(HeadersWindowTest, RefreshIntervalGrowsWithTheRebuildTime) {
  Open();
  const std::pair<int, int> table[] = {{0, 500}, {3, 6500}, {9, 10500}};
  // Rebuild times and the timer interval expected after them: 0 s gives 500 ms, 3 s gives 6500 ms,
  // 9 s gives 10500 ms.
  for (const auto& [seconds, interval] : table) {
    auto base = std::chrono::steady_clock::now();
    int calls = 0;
    // The first reading is base and every later one base plus s, so the tick's rebuild appears to
    // take s seconds; calls is shared by reference and s captured per round.
    window_->SetSteadyClock([&, s = seconds] { return base + std::chrono::seconds(calls++ == 0 ? 0 : s); });
    Tick();
    EXPECT_EQ(window_->TimerUpdate()->interval(), interval) << seconds;
  }
}

TEST_F(HeadersWindowTest, ChangedRowsSignalThemselvesOrTheWholeSortedList) {
  Open();
  THeaderListModel& m = window_->AvailableModel();
  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  Tick();
  // A tick that changes nothing emits no dataChanged.
  EXPECT_EQ(changed.count(), 0) << "nothing changed";
  HeaderSetUserReject(zebra_, true);
  Tick();
  // Zebra's change reaches only its own row, 2.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);

  // Sorted by author without case: ann (10), Bob (30), carol (31), dan (20).
  ClickColumn(HeaderListKind::Available, THeaderListModel::kAuthor);
  changed.clear();
  HeaderSetUserReject(zebra_, false);
  Tick();
  ASSERT_EQ(changed.count(), 1) << "one row while sorted";
  // One change still signals one row when it does not move.
  EXPECT_EQ(changed[0][0].toModelIndex().row(), changed[0][1].toModelIndex().row());
  changed.clear();
  HeaderSetUserReject(zebra_, true);
  HeaderSetUserReject(trip1_, true);
  Tick();
  ASSERT_EQ(changed.count(), 1);
  // Two rows changed (Trip at 0 and Bob at 1): one signal covers the whole list, rows 0 to 3.
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 3);
}

TEST_F(HeadersWindowTest, SortedRowsMoveWhenTheirKeyChanges) {
  Open();
  // Every header starts Pending; equal keys keep number order.
  ClickColumn(HeaderListKind::Available, THeaderListModel::kStatus);
  EXPECT_EQ(Shown(), (Numbers{10, 20, 30, 31}));
  // Apple's row stays selected through every move below.
  SelectNumbers(HeaderListKind::Available, {31});
  const struct {
    HeaderRecord* header;
    bool reject;
    Numbers after;
  } steps[] = {
      {nullptr, false, {10, 20, 30, 31}},
      {zebra_, true, {10, 20, 31, 30}},  // "UserReject" sorts after "Pending"
      {trip1_, true, {20, 31, 10, 30}},
      {zebra_, false, {20, 30, 31, 10}},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    if (steps[i].header != nullptr) HeaderSetUserReject(steps[i].header, steps[i].reject);
    Tick();
    EXPECT_EQ(Shown(), steps[i].after) << i;
    EXPECT_EQ(window_->SelectedHeaders(HeaderListKind::Available), std::vector<HeaderRecord*>{apple_}) << i;
  }
  // Parts follow their head when only the head changed.
  Trigger("MenuSingleLine");
  // Only Trip's head is rejected, yet its parts 11 and 12 move with it to the end.
  EXPECT_EQ(Shown(), (Numbers{20, 21, 30, 31, 10, 11, 12}));
  HeaderSetUserReject(trip1_, false);
  Tick();
  EXPECT_EQ(Shown(), (Numbers{10, 11, 12, 20, 21, 30, 31}));
}

// A sorted list rebuilt again and again (new headers above, between and below the rows shown,
// rows changing in place or moving) shows exactly what a list built afresh shows.
TEST_F(HeadersWindowTest, SortedRebuildsMatchAFreshList) {
  struct Case {
    uint32_t seed;
    int column;
    bool singleLine;
  };
  // Each case fixes a seed, a sort column and the view, so a failing case replays exactly.
  const Case cases[] = {{1, THeaderListModel::kSubject, true},  {2, THeaderListModel::kSubject, false},
                        {3, THeaderListModel::kAuthor, true},   {4, THeaderListModel::kStatus, false},
                        {5, THeaderListModel::kBytes, true},    {6, THeaderListModel::kParts, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    std::mt19937 rng(c.seed);
    // Picks 0 to n-1 from the case's generator.
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    std::vector<HeaderRecord*> headers;
    auto addRandom = [&](int64_t number) {
      // A set of one to three parts with a random part number, or, one time in three, a single
      // post; few subjects and posters make equal sort keys common.
      const int total = 1 + pick(3);
      const std::string subject = pick(3) == 0 ? "Single " + std::to_string(pick(40))
                                               : "set" + std::to_string(pick(15)) + " (" + std::to_string(1 + pick(total)) +
                                                     "/" + std::to_string(total) + ")";
      if (HeaderRecord* h = Add(number, subject, "poster" + std::to_string(pick(6)), 100 + pick(5), 1 + pick(3))) {
        headers.push_back(h);
      }
    };
    // 150 headers numbered 1000 to 1298 in steps of two, leaving the odd numbers free for later
    // arrivals in between.
    for (int i = 0; i < 150; ++i) addRandom(1000 + 2 * i);
    HeaderViewOptions options;
    options.singleLine = c.singleLine;
    options.now = now_;
    THeaderListModel model(HeaderListKind::Available);
    model.SetSortColumn(c.column);
    model.Rebuild(group_->id, options);
    for (int step = 0; step < 25; ++step) {
      switch (pick(3)) {
        case 0:  // new headers anywhere among the others, or after them
          // New numbers land among or above the existing ones (1 to 1400), or beyond them (1400
          // plus step times 10 plus k).
          for (int k = pick(4); k >= 0; --k) addRandom(pick(2) == 0 ? 1 + pick(1400) : 1400 + step * 10 + k);
          break;
        case 1:  // a verdict changes
          for (int k = pick(3); k >= 0; --k) {
            HeaderRecord* h = headers[static_cast<size_t>(pick(static_cast<int>(headers.size())))];
            GroupHold hold;
            // Flips the reject flag of a random existing header.
            HeaderSetUserReject(h, (h->userFlags & kHeaderUserReject) == 0);
          }
          break;
        default:  // nothing
          break;
      }
      // The model rebuilt after each change must match a model built afresh from the same table.
      model.Rebuild(group_->id, options);
      THeaderListModel fresh(HeaderListKind::Available);
      fresh.SetSortColumn(c.column);
      fresh.Rebuild(group_->id, options);
      ASSERT_EQ(model.Rows(), fresh.Rows()) << "step " << step;
      // The change stamps are the rebuild's own bookkeeping, raised by its first look at a header.
      auto shown = [](HeaderRow row) {
        row.stamp = row.headStamp = 0;
        return row;
      };
      for (int64_t r = 0; r < fresh.Rows(); ++r) {
        ASSERT_EQ(shown(model.Row(r)), shown(fresh.Row(r))) << "step " << step << " row " << r;
      }
    }
    test::ClearGroupsAndPicks();
    // A new group for the next case; group_ is reassigned so Add fills it.
    group_ = GroupAdd("alt.pictures.headers", "news.example", "", "");
  }
}

TEST_F(HeadersWindowTest, SelectionStaysOnItsHeaderWhenOneArrivesAbove) {
  Open();
  SelectNumbers(HeaderListKind::Available, {30});
  ASSERT_EQ(View(HeaderListKind::Available)->selectionModel()->selectedRows().size(), 1);
  // Article 5 sorts first and pushes zebra down one row.
  Add(5, "Early single", "eve <e@x>", 100, 1);
  Tick();
  EXPECT_EQ(Shown(), (Numbers{5, 10, 20, 30, 31}));
  // The selection follows zebra to its new row rather than staying on row 2.
  EXPECT_EQ(window_->SelectedHeaders(HeaderListKind::Available), std::vector<HeaderRecord*>{zebra_});
  // Reject now hits the header the user chose.
  Child<QPushButton>(*window_, "ButtonReject")->click();
  EXPECT_NE(zebra_->userFlags & kHeaderUserReject, 0);
}

TEST_F(HeadersWindowTest, SelectQueuesInRowOrderKeepingTheStateOfQueuedHeaders) {
  Open();  // standard mode: queued headers stay in Available
  SelectNumbers(HeaderListKind::Available, {30, 31});
  Trigger("PopupSelect");
  // Select queues in row order: 30 then 31.
  EXPECT_EQ(Queued(), (Numbers{30, 31}));
  {
    GroupHold hold;
    // Zebra is made to look received and rejected, Trip's head rejected and overridden.
    HeaderSetQueued(zebra_, 1);
    HeaderSetProcessed(zebra_, true);
    HeaderSetDownloaded(zebra_, true);
    HeaderSetUserReject(zebra_, true);
    HeaderSetUserReject(trip1_, true);
    HeaderSetOverride(trip1_, true);
  }
  // A single-line row queues its whole set; a queued row moves last and keeps its state.
  SelectNumbers(HeaderListKind::Available, {10, 30});
  Trigger("PopupSelect");
  // Trip's row queues its whole set; zebra, already queued, moves to the end.
  EXPECT_EQ(Queued(), (Numbers{31, 10, 11, 12, 30}));
  // The queued zebra keeps its received state and its reject flag.
  EXPECT_NE(zebra_->stateFlags & kHeaderDownloaded, 0);
  EXPECT_NE(zebra_->userFlags & kHeaderUserReject, 0);
  // Trip's head, newly queued, loses its reject and override flags.
  EXPECT_EQ(trip1_->userFlags & (kHeaderUserReject | kHeaderUserOverride), 0);
  EXPECT_TRUE(View(HeaderListKind::Available)->selectionModel()->selectedRows().isEmpty());
}

TEST_F(HeadersWindowTest, QueueMovesAndDragAndDrop) {
  SetPickMode(true);
  Open();
  Trigger("MenuSingleLine");  // one row per picked header
  // Splitter sizes that give both lists room for the drop points.
  Child<QSplitter>(*window_, "SplitterLists")->setSizes({300, 400});
  const std::vector<HeaderRecord*> start = {zebra_, apple_, half1_, half2_, trip1_};
  Queue(start);
  window_->RebuildPicked();
  EXPECT_EQ(Shown(HeaderListKind::Selected), (Numbers{30, 31, 20, 21, 10}));

  SelectNumbers(HeaderListKind::Selected, {31, 10});
  // Chosen rows go to the end in their queue order: 31 then 10.
  Trigger("PopupMoveToBottom");
  EXPECT_EQ(Queued(), (Numbers{30, 20, 21, 31, 10}));
  SelectNumbers(HeaderListKind::Selected, {21, 10});
  Trigger("PopupMoveToTop");
  // Chosen rows go to the front in their queue order: 21 then 10.
  EXPECT_EQ(Queued(), (Numbers{21, 10, 30, 20, 31}));

  struct Case {
    Numbers selected;
    int target;
    Numbers after;
  } cases[] = {
      {{30}, 0, {30, 31, 20, 21, 10}},               // on itself
      {{31, 21}, 2, {30, 31, 20, 21, 10}},           // between the first and the last selected
      {{21}, 1, {30, 21, 31, 20, 10}},               // upwards: in front of the target
      {{30, 31}, 3, {20, 21, 30, 31, 10}},           // downwards: behind the target
      {{30}, -1, {30, 31, 20, 21, 10}},              // no target row
  };
  // Each case starts from the queue 30, 31, 20, 21, 10; a target is a row index in it.
  for (const Case& c : cases) {
    Queue(start);
    window_->RebuildPicked();
    SelectNumbers(HeaderListKind::Selected, c.selected);
    EXPECT_TRUE(DragDrop(HeaderListKind::Selected, HeaderListKind::Selected, c.target));
    EXPECT_EQ(Queued(), c.after) << c.target;
  }

  // Available takes only Selected rows (Unselect); Selected takes Available rows (Select).
  Queue(start);
  window_->RebuildAvailable();
  window_->RebuildPicked();
  SelectNumbers(HeaderListKind::Available, {11});
  // Available does not take its own rows.
  EXPECT_FALSE(DragDrop(HeaderListKind::Available, HeaderListKind::Available, 0));
  // Dropped below Selected's rows, 11 is added at the end of the queue.
  EXPECT_TRUE(DragDrop(HeaderListKind::Available, HeaderListKind::Selected, -1));
  EXPECT_EQ(Queued(), (Numbers{30, 31, 20, 21, 10, 11}));
  SelectNumbers(HeaderListKind::Selected, {31});
  // A Selected row dropped on Available leaves the queue.
  EXPECT_TRUE(DragDrop(HeaderListKind::Selected, HeaderListKind::Available, 0));
  EXPECT_EQ(Queued(), (Numbers{30, 20, 21, 10, 11}));

  // While sorted by a column the queue's order is not the rows' order: no drag within it.
  ClickColumn(HeaderListKind::Selected, THeaderListModel::kSubject);
  SelectNumbers(HeaderListKind::Selected, {30});
  // The drag-enter is refused and the queue keeps its order.
  EXPECT_FALSE(DragDrop(HeaderListKind::Selected, HeaderListKind::Selected, 0));
  EXPECT_EQ(Queued(), (Numbers{30, 20, 21, 10, 11}));
}

TEST_F(HeadersWindowTest, ToggleCaptionsAndWhatRejectAndOverrideDo) {
  Open();
  // Apple starts rejected and zebra overridden, so captions can read each state.
  HeaderSetUserReject(apple_, true);
  HeaderSetOverride(zebra_, true);
  struct Case {
    Numbers selected;
    const char* reject;
    const char* override;
  } cases[] = {
      {{}, "Reject", "Override"},
      {{31}, "Accept", "Override"},
      {{30}, "Reject", "UnOverride"},
      {{30, 31}, "Toggle Reject", "Toggle Over"},
      {{10}, "Reject", "Override"},
  };
  // Captions follow the selection: Accept or UnOverride when all chosen rows have the flag, a
  // Toggle caption when they differ, plain Reject and Override otherwise.
  for (const Case& c : cases) {
    SelectNumbers(HeaderListKind::Available, c.selected);
    EXPECT_EQ(Caption("ButtonReject"), c.reject);
    EXPECT_EQ(Caption("ButtonOverride"), c.override);
  }
  // Each header inverts: the two swap.
  SelectNumbers(HeaderListKind::Available, {30, 31});
  // Zebra becomes rejected and apple accepted.
  Child<QPushButton>(*window_, "ButtonReject")->click();
  EXPECT_NE(zebra_->userFlags & kHeaderUserReject, 0);
  EXPECT_EQ(apple_->userFlags & kHeaderUserReject, 0);
  // Override of a set row marks every part and makes it pending again.
  HeaderSetQueued(trip2_, 1);
  SelectNumbers(HeaderListKind::Available, {10});
  Child<QPushButton>(*window_, "ButtonOverride")->click();
  for (HeaderRecord* h : {trip1_, trip2_, trip3_}) EXPECT_NE(h->userFlags & kHeaderUserOverride, 0);
  // Override sets every part pending again: its queued count goes back to 0.
  EXPECT_EQ(trip2_->queued, 0);
  EXPECT_EQ(Caption("ButtonOverride"), "UnOverride");
}

TEST_F(HeadersWindowTest, LoadSaveAndPrintRefusalsAndFailures) {
  Open();
  const std::string pickOnly = "This feature is only available when operating in Pick & Choose Mode";
  // In the standard mode Save and Load give one refusal and Print another, under a lowercase
  // title.
  prompter_.ExpectMessage("Error", pickOnly, MessageReply::Ok)
      .ExpectMessage("Error", pickOnly, MessageReply::Ok)
      .ExpectMessage("error", "This option is only available in pick-and-choose mode", MessageReply::Ok);
  Trigger("MenuSaveSelectedList");
  Trigger("MenuLoadSelectedList");
  Trigger("MenuPrintSelectedList");
  // A refused Save writes no file.
  EXPECT_FALSE(std::filesystem::exists(StartFolder() + "/selected.hdr"));

  SetPickMode(true);
  // The tick makes the window take up pick mode.
  Tick();
  prompter_.ExpectMessage("error", "The selected list is empty. Drag and drop some items there first", MessageReply::Ok);
  Trigger("MenuPrintSelectedList");
  // Load after Cancel still rebuilds both lists.
  Queue({zebra_});
  EXPECT_TRUE(Shown(HeaderListKind::Selected).empty());
  // The open dialog is cancelled.
  prompter_.ExpectOpenFile(std::nullopt, std::nullopt);
  Trigger("MenuLoadSelectedList");
  EXPECT_EQ(Shown(HeaderListKind::Selected), Numbers{30});
  // After the rebuild zebra is in Selected and out of Available.
  EXPECT_EQ(RowOf(HeaderListKind::Available, 30), -1);
  // A chosen file that does not exist is reported.
  prompter_.ExpectOpenFile(std::nullopt, StartFolder() + "/missing.hdr")
      .ExpectMessage("Error", "Failed to open file", MessageReply::Ok);
  Trigger("MenuLoadSelectedList");
  // A save that cannot be written is reported.
  prompter_.ExpectMessage("BETA feature", std::nullopt, MessageReply::Ok)
      .ExpectSaveFile(std::nullopt, StartFolder() + "/no/such/folder/selected.hdr")
      .ExpectMessage("Error", "Failed to open file", MessageReply::Ok);
  Trigger("MenuSaveSelectedList");
  EXPECT_TRUE(prompter_.AllAnswered());
}

TEST_F(HeadersWindowTest, FinderWalksTheAvailableList) {
  Open();
  Child<QPushButton>(*window_, "ButtonFind")->click();
  TFormFindHeaders* finder = window_->Finder();
  EXPECT_TRUE(finder->isVisible());
  auto* edit = Child<QLineEdit>(*finder, "EditFindText");
  auto* first = Child<QPushButton>(*finder, "ButtonFindFirst");
  // The Find Next button.
  auto* next = Child<QPushButton>(*finder, "Button2");
  auto current = [&] { return View(HeaderListKind::Available)->currentIndex().row(); };
  struct Step {
    const char* text;
    QPushButton* button;
    int row;  // -1: "no luck"
  } steps[] = {
      {"SINGLE", next, 2},  // Next before any find starts at the top
      {"single", next, 3},  // then after the current row
      {"TRIP", first, 0},   // capitals find small letters
      {"trip", next, -1},   // no match after the current row
      {"CAROL", next, 3},   // the author too
      {"", first, 0},       // empty text: the first row
  };
  for (const Step& s : steps) {
    edit->setText(s.text);
    // A step with no match expects the "no luck" message before the click.
    if (s.row < 0) prompter_.ExpectMessage("no luck", "Unable to find the text you were searching for", MessageReply::Ok);
    s.button->click();
    if (s.row >= 0) {
      EXPECT_EQ(current(), s.row) << s.text;
      // A match selects exactly its row.
      EXPECT_EQ(View(HeaderListKind::Available)->selectionModel()->selectedRows().size(), 1) << s.text;
    }
  }
  // From the last row Find Next has nowhere to start: nothing is said.
  View(HeaderListKind::Available)->setCurrentIndex(window_->AvailableModel().index(3, 0));
  edit->setText("zebra");
  next->click();
  Child<QPushButton>(*finder, "ButtonHide")->click();
  EXPECT_FALSE(finder->isVisible());
  EXPECT_TRUE(prompter_.AllAnswered());
}

TEST_F(HeadersWindowTest, InfoOfAPartAndOfAGoneGroup) {
  Open();
  // Info with nothing selected is refused.
  prompter_.ExpectMessage("Error", "Please select something in the header list first.", MessageReply::Ok);
  Child<QPushButton>(*window_, "ButtonInfo")->click();

  TFormInfo info(window_.get(), trip2_);
  EXPECT_EQ(info.windowTitle(), "Message Information");
  auto text = [&](const char* name) { return Child<QLineEdit>(info, name)->text().toStdString(); };
  EXPECT_EQ(text("EditSubject"), "Trip (2/3)");
  EXPECT_EQ(text("EditNumber"), "11");
  // A part shows its own 2000 bytes; the set fields stay disabled for it.
  EXPECT_EQ(text("EditBytes"), "2,000");
  EXPECT_EQ(text("EditLines"), "20");
  EXPECT_EQ(text("EditGroup"), "alt.pictures.headers");
  EXPECT_EQ(text("EditDate"), "Mon Jan  1 10:00:00 2024");
  EXPECT_FALSE(Child<QLineEdit>(info, "EditMultiBytes")->isEnabled());
  EXPECT_FALSE(Child<QLineEdit>(info, "EditMultiLines")->isEnabled());
  TFormInfo head(window_.get(), trip1_);
  EXPECT_TRUE(Child<QLineEdit>(head, "EditMultiBytes")->isEnabled());
  // The set's head shows the set totals: 6,000 bytes in 3 parts.
  EXPECT_EQ(Child<QLineEdit>(head, "EditMultiBytes")->text(), "6,000");
  EXPECT_EQ(Child<QLineEdit>(head, "EditMultiParts")->text(), "3");

  // The group is deleted while its header records are still held.
  GroupDelete(0);
  TFormInfo gone(window_.get(), trip1_);
  // The deleted group's name shows as empty.
  EXPECT_EQ(Child<QLineEdit>(gone, "EditGroup")->text(), "");
  // A vanished group empties both lists.
  Queue({zebra_});
  Tick();
  // Once the group is gone both lists are empty, the queued zebra included.
  EXPECT_TRUE(Shown().empty());
  EXPECT_TRUE(Shown(HeaderListKind::Selected).empty());
}

// Subjects and authors as other posters' programs encode them read decoded in the list and in
// Message Information, which still answers the bytes the header holds.
TEST_F(HeadersWindowTest, EncodedSubjectsAndAuthorsShowDecoded) {
  const std::string subject = "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?= (1/1)";
  const std::string author = "=?ISO-8859-1?Q?J=F6rg?= <j@x>";
  HeaderRecord* koeln = Add(40, subject, author, 900, 9);
  {
    GroupHold hold;
    // The header added after SetUp's analysis is analysed again so it gets its set data.
    HeaderTableAnalyse(group_->headers);
  }
  Open();
  const int row = RowOf(HeaderListKind::Available, 40);
  ASSERT_GE(row, 0);
  const THeaderListModel& model = Model(HeaderListKind::Available);
  const QString shownSubject = QString::fromUtf8("Gr\u00fc\u00dfe aus K\u00f6ln (1/1)");
  const QString shownAuthor = QString::fromUtf8("J\u00f6rg <j@x>");
  EXPECT_EQ(model.index(row, THeaderListModel::kSubject).data().toString(), shownSubject);
  EXPECT_EQ(model.index(row, THeaderListModel::kAuthor).data().toString(), shownAuthor);
  // data() gives the decoded text for display, while Cell gives the header's stored bytes
  // unchanged.
  EXPECT_EQ(model.Cell(row, THeaderListModel::kSubject), subject);

  TFormInfo info(window_.get(), koeln);
  EXPECT_EQ(Child<QLineEdit>(info, "EditSubject")->text(), shownSubject);
  EXPECT_EQ(Child<QLineEdit>(info, "EditAuthor")->text(), shownAuthor);
  // GetEditTextA reads back the encoded bytes the header holds, not the decoded display text.
  EXPECT_EQ(GetEditTextA(Child<QLineEdit>(info, "EditSubject")), subject);
  EXPECT_EQ(GetEditTextA(Child<QLineEdit>(info, "EditAuthor")), author);
}

TEST_F(HeadersWindowTest, ViewSettingsAreKept) {
  Open();
  Trigger("MenuSingleLine");
  Trigger("MenuHideAllRejected");
  // Hiding all rejected checks the user-rejected filter and disables it.
  EXPECT_TRUE(window_->findChild<QAction*>("MenuHideUserRejected")->isChecked());
  EXPECT_FALSE(window_->findChild<QAction*>("MenuHideUserRejected")->isEnabled());
  window_.reset();
  // On close the view settings are stored: single-line off is collapsemulti 0, and the
  // user-rejected choice is stored as 0 because hiding all covered it.
  EXPECT_EQ(test::StoredValue(RegKeyPath("headerwindow"), "collapsemulti"), "0");
  EXPECT_EQ(test::StoredValue(RegKeyPath("headerwindow"), "hideallrejected"), "1");
  EXPECT_EQ(test::StoredValue(RegKeyPath("headerwindow"), "hideuserrejected"), "0");
  // A panel height of 20 is stored before the window opens again.
  ASSERT_TRUE(test::StoreValue(RegKeyPath("headerwindow"), "panel_selected_height", "20"));
  Open();
  EXPECT_FALSE(window_->findChild<QAction*>("MenuSingleLine")->isChecked());
  // The reopened window shows the part rows again.
  EXPECT_EQ(Shown(), (Numbers{10, 11, 12, 20, 21, 30, 31}));
  window_.reset();
  // The stored panel height was raised to at least 100 when the window closed.
  EXPECT_GE(std::stoi(test::StoredValue(RegKeyPath("headerwindow"), "panel_selected_height")), 100);
}

}  // namespace
}  // namespace harlowen
