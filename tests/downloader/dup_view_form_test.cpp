/*
 * Exercises the duplicate database viewer. It lists every record of a TDupeDatabase in name,
 * subject and time columns, fills detail labels for the current row, sorts on header clicks and
 * exports through the prompter. The fixture owns the database and a scripted prompter and builds
 * the form on both. Showing the form or clicking Refresh copies the database into the rows the
 * view presents.
 */
#include "downloader/dup_view_form.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "articles/intern.h"
#include "articles/string_helpers.h"
#include "platform/atomic_file.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/scripted_prompter.h"

namespace harlowen {
namespace {

class DupViewFormTest : public test::WindowTest {
 protected:
  // The record is zero-initialized and strncpy copies at most one byte less than the digest
  // buffer, so the digest stays terminated. The folder "/pics/" is what the export test expects at
  // the start of each line.
  void Insert(const char* name, const char* subject, int64_t time, const char* digest = "") {
    DupeRecord r{};
    r.fileName = InternString(name);
    r.folder = InternString("/pics/");
    r.subject = InternString(subject);
    r.poster = InternString("poster <p@x>");
    r.group = InternString("alt.test");
    r.lines = 20;
    r.fileSize = 1234;
    r.number = 77;
    r.timeAdded = time;
    std::strncpy(r.digest, digest, sizeof r.digest - 1);
    database_.Insert(r);
  }
  template <typename T>
  T* Get(const char* name) {
    return test::Child<T>(form_, name);
  }
  // Returns one column's display text for every row, in the view's current order, so that sorting
  // can be checked.
  std::vector<std::string> Column(int column) {
    auto* model = Get<QTreeView>("ListViewDupTable")->model();
    std::vector<std::string> out;
    for (int r = 0; r < model->rowCount(); ++r) out.push_back(model->index(r, column).data().toString().toStdString());
    return out;
  }

  TDupeDatabase database_;
  test::ScriptedPrompter prompter_;
  // Declared after the database and prompter it is handed, so it is built after them and destroyed
  // before them.
  TFormDupView form_{nullptr, prompter_, database_};
};

TEST_F(DupViewFormTest, RefreshShowsEveryRecordExpiredOnesAndPostsWithoutAFile) {
  EXPECT_EQ(form_.windowTitle(), "Duplicate Database Viewer");
  DupeOptions options;
  options.enabled = true;
  options.maximum = 11;
  database_.SetOptions(options);
  // Twelve records against a maximum of 11 leave one too many, so Trim marks the oldest one, at
  // time 1000, as expired.
  for (int i = 0; i < 12; ++i) Insert(("f" + std::to_string(i) + ".jpg").c_str(), "s", 1000 + i);
  database_.Trim();  // the oldest is left out of the next save, not out of the list
  HeaderRecord header{};
  HeaderSetSubject(&header, "a post without a file");
  header.from = InternString("someone");
  ASSERT_TRUE(database_.AddPost(&header));

  QTest::mouseClick(Get<QPushButton>("ButtonRefresh"), Qt::LeftButton);
  // Twelve files plus the post make 13 rows, and the expired record is among them.
  ASSERT_EQ(Column(0).size(), 13u);
  const auto& rows = form_.Rows();
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const DupRow& r) { return r.record.expired; }), 1);
  // A post added without a file carries fileSize -1, which is how it is found here.
  const auto post = std::find_if(rows.begin(), rows.end(), [](const DupRow& r) { return r.record.fileSize == -1; });
  ASSERT_NE(post, rows.end());

  auto* view = Get<QTreeView>("ListViewDupTable");
  view->setCurrentIndex(view->model()->index(static_cast<int>(post - rows.begin()), 0));
  const DupRow& row = *post;
  // For a post, the name reads "Null" and the size "-1", the handle is its 32-character key and
  // the contents label stays empty.
  EXPECT_EQ(Get<QLabel>("LabelName")->text(), "Null");
  EXPECT_EQ(Get<QLabel>("LabelBytes")->text(), "-1");
  EXPECT_EQ(Get<QLabel>("LabelSubject")->text(), "a post without a file");
  EXPECT_EQ(Get<QLabel>("LabelHandle")->text().toStdString(), row.key);
  EXPECT_EQ(Get<QLabel>("LabelHandle")->text().size(), 32);
  EXPECT_EQ(Get<QLabel>("LabelContents")->text(), "");
  EXPECT_EQ(Get<QLabel>("LabelTimeAdded")->text().toStdString(), DupTimeText(row.record.timeAdded));
}

// A subject kept as the server sent it reads decoded; the record keeps its bytes.
TEST_F(DupViewFormTest, EncodedSubjectsShowDecoded) {
  Insert("k.jpg", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?= (1/1)", 1000);
  form_.show();
  // Column 1 shows the encoded word decoded as UTF-8, with "_" turned into a space, while the "
  // (1/1)" after it is kept as is.
  EXPECT_EQ(Column(1), std::vector<std::string>{"Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln (1/1)"});
  auto* view = Get<QTreeView>("ListViewDupTable");
  view->setCurrentIndex(view->model()->index(0, 0));
  EXPECT_EQ(Get<QLabel>("LabelSubject")->text().toStdString(), "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln (1/1)");
  EXPECT_EQ(std::string(form_.Rows()[0].record.subject), "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?= (1/1)");
}

TEST_F(DupViewFormTest, OpeningFillsTheList) {
  Insert("a.jpg", "first", 1000);
  form_.show();
  EXPECT_EQ(Column(0), std::vector<std::string>{"a.jpg"});
  Insert("b.jpg", "second", 2000);
  form_.hide();
  // Hiding and showing again re-reads the database, so the later insert appears.
  form_.show();
  EXPECT_EQ(Column(0).size(), 2u);
}

TEST_F(DupViewFormTest, TimeTextIsDateTextWithoutItsLineEnd) {
  EXPECT_EQ(DupTimeText(0), "Thu Jan  1 00:00:00 1970");  // tests run in UTC
  EXPECT_EQ(DupTimeText(0) + "\n", DateText(0));
  Insert("zero.jpg", "epoch", 0);
  form_.Refresh();
  EXPECT_EQ(Column(2), std::vector<std::string>{"Thu Jan  1 00:00:00 1970"});
}

TEST_F(DupViewFormTest, ColumnClicksSortByteWiseByNameOrSubjectOrByTime) {
  Insert("b.jpg", "beta", 300);
  Insert("B.jpg", "alpha", 100);
  Insert("a.jpg", "Gamma", 200);
  form_.Refresh();
  struct Case {
    int column;
    std::vector<std::string> names;
  };
  // Byte-wise order puts capitals first. By time the order is B (100), a (200), b (300). By name
  // "B.jpg" precedes "a.jpg" because 'B' is below 'a'. Returning to the time column gives
  // ascending order again.
  const Case cases[] = {
      {2, {"B.jpg", "a.jpg", "b.jpg"}},
      {0, {"B.jpg", "a.jpg", "b.jpg"}},
      {1, {"a.jpg", "B.jpg", "b.jpg"}},  // "Gamma" < "alpha" < "beta"
      {2, {"B.jpg", "a.jpg", "b.jpg"}},
  };
  form_.show();
  // Header sections only have their positions once the window is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
  QHeaderView* header = Get<QTreeView>("ListViewDupTable")->header();
  for (const Case& c : cases) {
    // Clicks 5 pixels into the section, halfway down the header.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(c.column) + 5, header->height() / 2));
    EXPECT_EQ(form_.SortColumn(), c.column);
    EXPECT_EQ(Column(0), c.names) << "column " << c.column;
  }
}

TEST_F(DupViewFormTest, ExportWritesRecordsInKeyOrderAndReportsFailure) {
  Insert("b.jpg", "beta", 300);
  Insert("a.jpg", "alpha", 0);
  Insert("c.jpg", "gamma", 100);
  form_.Refresh();
  // Sorting the view by name does not change the export, which follows key order. Each line holds
  // folder, name, subject and time text, separated by tabs.
  form_.SortBy(0);
  std::vector<DupRow> byKey = CopyDupRows(database_);
  std::sort(byKey.begin(), byKey.end(), [](const DupRow& a, const DupRow& b) { return a.key < b.key; });
  std::string want;
  for (const DupRow& r : byKey) {
    want += std::string("/pics/\t") + r.record.fileName + "\t" + r.record.subject + "\t" +
            DupTimeText(r.record.timeAdded) + "\n";
  }

  const std::string path = StartFolder() + "/out.txt";
  const std::string bad = StartFolder() + "/missing/out.txt";
  // The button click uses the first answer. The two direct Export calls then meet the unwritable
  // path, which is reported with an Error message, and then a cancelled dialog; both calls return
  // false.
  prompter_.ExpectSaveFile("Export", path)
      .ExpectSaveFile("Export", bad)
      .ExpectMessage("Error", std::nullopt, MessageReply::Ok)
      .ExpectSaveFile("Export", std::nullopt);
  QTest::mouseClick(Get<QPushButton>("ButtonExport"), Qt::LeftButton);
  std::string written;
  ASSERT_TRUE(ReadWholeFile(path, written));
  EXPECT_EQ(written, want);
  EXPECT_FALSE(form_.Export());
  EXPECT_FALSE(form_.Export());  // cancelled
}

}  // namespace
}  // namespace harlowen
