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
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
#include "support/inn_server.h"
#include "support/jpeg_maker.h"
#include "support/uuenview_posts.h"

namespace harlowen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::SpinUntil;

const char kGroup[] = "alt.binaries.pictures.pick";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, fs::path> Received(const std::string& folder) {
  std::map<std::string, fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) files[it->path().filename().string()] = it->path();
  }
  return files;
}

class PickRoadInn : public test::WindowTest {
 protected:
  struct Posted {
    std::string name;
    std::string data;
  };
  static std::unique_ptr<test::InnServer>& Server() {
    static std::unique_ptr<test::InnServer> server;
    return server;
  }
  static std::vector<Posted>& Posts() {
    static std::vector<Posted> posts;
    return posts;
  }
  static std::string& SkipReason() {
    static std::string why;
    return why;
  }
  static void SetUpTestSuite() {
    if (!test::HaveUuenview()) {
      SkipReason() = "uuenview is not installed";
      return;
    }
    if (!test::InnServer::Usable(&SkipReason())) return;
    Server() = std::make_unique<test::InnServer>();
    if (!Server()->Start({kGroup})) {
      SkipReason() = "INN2 did not start: " + Server()->Error();
      Server().reset();
      return;
    }
    // A single yEnc post, a UU post in parts and a base64 post nobody picks.
    struct Item {
      const char* name;
      char encoding;
      int lines;
    } items[] = {{"pick_y.jpg", 'y', 0}, {"pick_uum.jpg", 'u', 200}, {"pick_b.jpg", 'b', 0}};
    uint32_t seed = 700;
    for (const auto& item : items) {
      test::UuenviewPost post;
      post.fileName = item.name;
      test::JpegOptions options;
      options.width = 400;
      options.height = 300;
      options.seed = ++seed;
      post.data = test::MakeJpeg(options);
      post.encoding = item.encoding;
      post.linesPerPart = item.lines;
      post.subject = std::string("pick ") + item.name;
      post.group = kGroup;
      std::string error;
      for (const auto& a : test::UuenviewArticles(post, &error)) {
        if (!Server()->PostArticle(a)) ADD_FAILURE() << Server()->Error();
      }
      Posts().push_back({item.name, post.data});
    }
  }
  static void TearDownTestSuite() { Server().reset(); }

  void SetUp() override {
    test::WindowTest::SetUp();
    if (!SkipReason().empty()) GTEST_SKIP() << SkipReason();
    EngineSettings s = EngineSettingsDefaults(DownloadFolder());
    s.serverName = Server()->Address();
    s.config.downloadFolder = DownloadFolder();
    s.config.pickMode = true;
    s.config.threadCount = 1;
    std::string error;
    ASSERT_TRUE(EngineSettingsSave(s, &error)) << error;
    GroupTableInit();
    PickInit();
    while (HeaderRecord* h = PickFirst()) PickRemove(h, 0);
    while (GroupCount() > 0) GroupDelete(0);
    GroupAdd(kGroup, Server()->Address(), "", "");
    ASSERT_TRUE(GroupSave(RegKeyName()));
    while (GroupCount() > 0) GroupDelete(0);
    ASSERT_TRUE(SettingsStoreFlush());
  }

  std::string DownloadFolder() const { return StartFolder() + "/download/"; }

  bool Arrived(const std::string& name) const {
    const auto files = Received(DownloadFolder());
    auto it = files.find(name);
    if (it == files.end()) return false;
    for (const Posted& p : Posts()) {
      if (p.name == name) return ReadFile(it->second) == p.data;
    }
    return false;
  }

  static int RowWith(const THeaderListModel& model, const std::string& name) {
    for (int64_t r = 0; r < model.Rows(); ++r) {
      if (model.Cell(r, THeaderListModel::kSubject).find(name) != std::string::npos) return static_cast<int>(r);
    }
    return -1;
  }

  static std::vector<int64_t> Queue() {
    std::vector<int64_t> numbers;
    for (HeaderRecord* h = PickFirst(); h != nullptr; h = h->pickNext) numbers.push_back(h->number);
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
  EXPECT_FALSE(Received(DownloadFolder()).count("pick_b.jpg")) << "an unpicked post is not fetched";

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
  for (HeaderRecord* h = PickFirst(); h != nullptr; h = h->pickNext) {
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
  EXPECT_EQ(ReadFile(pdf).rfind("%PDF", 0), 0u);
  EXPECT_EQ(picked.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Queue Order");

  main->close();
  EXPECT_EQ(program.ShutDown(10s), 0);
  EXPECT_TRUE(program.HeadersWindows().empty());
  EXPECT_TRUE(prompter.AllAnswered());
}

}  // namespace
}  // namespace harlowen
