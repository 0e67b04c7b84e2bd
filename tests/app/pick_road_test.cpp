// Pick and choose from start to end against the private INN2 server: the main window's Headers
// opens the headers window, the posts' headers appear, the rows the user selects (and only
// those) arrive in queue order over one connection while their statuses follow, and the queue
// survives a save, a clear and a load, and prints.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/inn_program_fixture.h"
#include "app/program.h"
#include "articles/group_table.h"
#include "articles/header_record.h"
#include "articles/picked_list.h"
#include "downloader/header_list_model.h"
#include "downloader/headers_window.h"
#include "downloader/main_window.h"
#include "downloader/report_list_model.h"
#include "downloader/status_form.h"
#include "news/engine_settings.h"
#include "platform/settings_store.h"
#include "qtsupport/qt_test_support.h"
#include "qtsupport/recording_desktop_opener.h"
#include "qtsupport/scripted_prompter.h"

namespace harlowen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FileContents;
using test::FilesByName;
using test::SpinUntil;

const char kGroup[] = "alt.binaries.pictures.pick";

class PickRoadInn : public test::InnProgramTest {
 protected:
  static void SetUpTestSuite() {
    // A single yEnc post, a UU post in parts and a base64 post nobody picks.
    Inn().Start(kGroup, {{"pick_y.jpg", 'y', 0}, {"pick_uum.jpg", 'u', 200}, {"pick_b.jpg", 'b', 0}}, "pick", 700);
  }

  void SetUp() override {
    InnProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    GroupTableInit();
    PickInit();
    while (HeaderRecord* h = PickFirst()) PickRemove(h, 0);
    ASSERT_NO_FATAL_FAILURE(test::PrepareSettings(Inn().Server().Address(), DownloadFolder(), kGroup,
                                                  [](EngineSettings& s) {
                                                    s.config.pickMode = true;
                                                    s.config.threadCount = 1;
                                                  }));
  }

  bool Arrived(const std::string& name) const { return Inn().Arrived(DownloadFolder(), name); }

  static int RowWith(const THeaderListModel& model, const std::string& name) {
    for (int64_t r = 0; r < model.Rows(); ++r) {
      if (model.Cell(r, THeaderListModel::kSubject).find(name) != std::string::npos) return static_cast<int>(r);
    }
    return -1;
  }

  static std::vector<int64_t> Queue() {
    std::vector<int64_t> numbers;
    for (HeaderRecord* h = PickFirst(); h != nullptr; h = PickNext(nullptr, h)) numbers.push_back(h->number);
    return numbers;
  }
};

TEST_F(PickRoadInn, SelectedPostsArriveInQueueOrderAndTheQueueIsSavedLoadedAndPrinted) {
  test::ScriptedPrompter prompter;
  test::RecordingDesktopOpener opener;
  THarlowen program(&prompter, &opener);
  ASSERT_TRUE(program.StartEngine({}));
  program.CreateWindows();
  TForm1* main = program.MainWindow();
  // The information window is there for the main window too (the status window's Info buttons
  // wait for a selected row).
  EXPECT_TRUE(main->PopupMenuWorker()->findChild<QAction*>("PopupInfo")->isEnabled());
  auto* headersButton = main->findChild<QPushButton*>("ButtonHeaders");
  ASSERT_TRUE(headersButton->isEnabled());
  headersButton->click();
  ASSERT_EQ(program.HeadersWindows().size(), 1u);
  TFormHeaders* window = program.HeadersWindows()[0];
  EXPECT_EQ(window->windowTitle().toStdString(), std::string("Header Selector: ") + kGroup);

  main->findChild<QPushButton*>("ButtonStart")->click();
  THeaderListModel& available = window->AvailableModel();
  THeaderListModel& picked = window->PickedModel();
  ASSERT_TRUE(SpinUntil([&] { return available.Rows() == 3; }, 60s)) << "the headers did not appear";
  EXPECT_EQ(window->LayoutMode(), 1);

  // The multi-part post first, then the single one: two selections, each appended.
  auto select = [&](const char* name) {
    auto* view = window->findChild<QTableView*>("ListViewHeaders");
    view->clearSelection();
    const int row = RowWith(available, name);
    ASSERT_GE(row, 0) << name;
    view->selectRow(row);
    window->findChild<QPushButton*>("ButtonSelect")->click();
  };
  select("pick_uum.jpg");
  select("pick_y.jpg");
  EXPECT_EQ(available.Rows(), 1) << "picked headers leave the Available list";
  ASSERT_EQ(picked.Rows(), 2);
  EXPECT_EQ(RowWith(picked, "pick_uum.jpg"), 0);
  const std::vector<int64_t> queue = Queue();
  EXPECT_GE(queue.size(), 3u) << "every part of the set is queued";

  ASSERT_TRUE(SpinUntil([&] { return Arrived("pick_uum.jpg") && Arrived("pick_y.jpg"); }, 90s));
  auto downloaded = [&] {
    return picked.Rows() == 2 && picked.Cell(0, THeaderListModel::kStatus) == "Downloaded" &&
           picked.Cell(1, THeaderListModel::kStatus) == "Downloaded";
  };
  EXPECT_TRUE(SpinUntil(downloaded, 10s)) << picked.Cell(0, 1) << " " << picked.Cell(1, 1);
  // One connection takes the queue in order: the Received Files list says so.
  const ReportListModel& received = program.StatusWindow()->ReceivedRows();
  ASSERT_TRUE(SpinUntil([&] { return received.Rows() >= 2; }, 10s));
  auto receivedRow = [&](const std::string& name) {
    for (int64_t r = 0; r < received.Rows(); ++r) {
      for (int c = 0; c < received.columnCount(); ++c) {
        if (received.Cell(r, c).find(name) != std::string::npos) return r;
      }
    }
    return int64_t{-1};
  };
  EXPECT_GE(receivedRow("pick_uum.jpg"), 0);
  EXPECT_LT(receivedRow("pick_uum.jpg"), receivedRow("pick_y.jpg"));
  EXPECT_FALSE(FilesByName(DownloadFolder()).count("pick_b.jpg")) << "an unpicked post is not fetched";

  // Saved, cleared and loaded: the same queue with its state.
  const std::string hdr = StartFolder() + "/queue.hdr";
  prompter.ExpectMessage("BETA feature", std::nullopt, MessageReply::Ok).ExpectSaveFile(std::nullopt, hdr);
  window->findChild<QAction*>("MenuSaveSelectedList")->trigger();
  ASSERT_TRUE(fs::exists(hdr));
  window->findChild<QTableView*>("ListViewPicked")->selectAll();
  window->findChild<QPushButton*>("ButtonUnselect")->click();
  EXPECT_EQ(PickCount(), 0);
  EXPECT_EQ(picked.Rows(), 0);
  EXPECT_EQ(available.Rows(), 3);
  prompter.ExpectOpenFile(std::nullopt, hdr);
  window->findChild<QAction*>("MenuLoadSelectedList")->trigger();
  EXPECT_EQ(Queue(), queue);
  EXPECT_TRUE(downloaded());
  for (HeaderRecord* h = PickFirst(); h != nullptr; h = PickNext(nullptr, h)) {
    EXPECT_NE(h->stateFlags & kHeaderDownloaded, 0) << h->number;
  }

  const std::string pdf = StartFolder() + "/queue.pdf";
  prompter.ExpectPrinter([&] {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(pdf));
    return printer;
  });
  window->findChild<QAction*>("MenuPrintSelectedList")->trigger();
  EXPECT_EQ(FileContents(pdf).rfind("%PDF", 0), 0u);
  EXPECT_EQ(picked.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Queue Order");

  main->close();
  EXPECT_EQ(program.ShutDown(10s), 0);
  EXPECT_TRUE(program.HeadersWindows().empty());
  EXPECT_TRUE(prompter.AllAnswered());
}

}  // namespace
}  // namespace harlowen
