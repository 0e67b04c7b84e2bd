// Lookups while the scan thread rebuilds the indexes and the table and the checksum cache
// change under them. Run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui_bridge.h"
#include "sorter/all_scan.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "sorter/dupe_lookup.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

// Two lookup threads run while a third repeatedly requests scans, adds and deletes an extra
// category, reindexes a file, forgets checksums and reloads the saved table. Every result must
// still have the expected kind, and the final state must be exact.
TEST(DupeLookupThreads, ScanLookupsAndTableChangesTogether) {
  test::TempDir dir;
  CatInit();
  CrcTableInit();
  CrcTableClear();
  CatReset();
  constexpr int kFolders = 4;
  // In every folder, p<i>.jpg holds 10+i bytes of 'x', so p7.jpg has 17 bytes and p10.jpg has 20.
  constexpr int kFiles = 150;
  for (int f = 0; f < kFolders; ++f) {
    const std::string folder = "c" + std::to_string(f);
    ::mkdir(dir.File(folder).c_str(), 0755);
    for (int i = 0; i < kFiles; ++i) dir.Write(folder + "/p" + std::to_string(i) + ".jpg", std::string(10 + i, 'x'));
    CatAdd("bank", folder, dir.File(folder) + "/", 0, 0);
  }
  dir.Write("p7.jpg", std::string(17, 'x'));  // the same as p7.jpg of every folder
  dir.Write("q.jpg", std::string(20, 'x'));   // the same contents as every p10.jpg
  const std::string saved = dir.File("saved.cat");
  // The table is saved before the threads start, so the changes thread can reload it in rounds 9,
  // 19 and 29.
  ASSERT_TRUE(CatSave("glimmerd", saved));

  RecordingUiBridge bridge;
  auto link = std::make_shared<AllScanLink>();
  std::atomic<bool> done{false};
  std::atomic<int64_t> lookups{0};
  {
    TThreadAllScan scan(bridge, link);
    // Whatever state the table is in, each entry must have the expected kind and lie in a "/c"
    // folder. The extra category covers c0, so its entries meet this too.
    auto lookup = [&](const std::string& name, DupeKind kind) {
      const ViewerOptions options;
      DupeList list;
      while (!done.load()) {
        CatFindDupes(list, dir.File(name), options, "", "", 0);
        for (const DupeEntry& e : list.Entries()) {
          EXPECT_EQ(e.kind, kind) << e.path;
          EXPECT_NE(e.path.find("/c"), std::string::npos) << e.path;
        }
        lookups.fetch_add(1);
      }
    };
    std::thread first(lookup, "p7.jpg", DupeKind::kDuplicate);
    std::thread second(lookup, "q.jpg", DupeKind::kSameContents);
    // The extra category is deleted within each round, so once the thread ends only the four
    // "bank" categories remain.
    std::thread changes([&] {
      for (int round = 0; round < 30; ++round) {
        scan.RequestScan();
        const int slot = CatAdd("other", "extra", dir.File("c0") + "/", 0, 0);
        CatScanFolder(slot);
        CatIndexOneFile(slot, "p7.jpg");
        CatDelete("other", "extra");
        CrcTableForget(dir.File("c1/p7.jpg"));
        CrcTableForget(dir.File("p7.jpg"));
        if (round % 10 == 9) CatLoad("glimmerd", saved);
      }
    });
    changes.join();
    // The lookups must have run more than 50 times, so they truly overlapped the changes.
    ASSERT_TRUE(test::Eventually([&] { return lookups.load() > 50; }));
    // A last scan is requested and must finish before the lookups stop. The scan thread is then
    // destroyed at the end of this block, before the final checks.
    scan.RequestScan();
    ASSERT_TRUE(test::Eventually([&] { return !scan.Busy(); }));
    done.store(true);
    first.join();
    second.join();
  }
  // Settled: a full scan and each lookup finds exactly its duplicates.
  CatLock();
  const int count = CatCount();
  CatUnlock();
  for (int slot = 0; slot < count; ++slot) CatScanFolder(slot);
  DupeList list;
  CatFindDupes(list, dir.File("p7.jpg"), ViewerOptions(), "", "", 0);
  // Exactly one p7.jpg per folder is a Duplicate. The same holds for q.jpg, whose matches are each
  // folder's p10.jpg under another name, so they are Same Contents.
  EXPECT_EQ(list.Size(), static_cast<size_t>(kFolders));
  CatFindDupes(list, dir.File("q.jpg"), ViewerOptions(), "", "", 0);
  EXPECT_EQ(list.Size(), static_cast<size_t>(kFolders));
  for (const DupeEntry& e : list.Entries()) EXPECT_EQ(e.kind, DupeKind::kSameContents);
  CatReset();
  CrcTableClear();
}

}  // namespace
}  // namespace harlowen
