// Untrusted server bytes as the answer to ARTICLE in a message worker: the line handling and
// the output files (names from posts, MIME headers, yEnc parts, cut-off and broken files,
// retries) on whatever arrives. Files go to a scratch folder that is emptied after each input;
// none may be written anywhere else.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/filter.h"
#include "articles/group_table.h"
#include "news/free_list.h"
#include "news/msg_downloader.h"
#include "news/worker_clock.h"
#include "server_bytes.h"

namespace {

using namespace harlowen;

struct Scratch {
  Scratch() {
    char templ[] = "/tmp/harlowen-fuzz-download-XXXXXX";
    if (mkdtemp(templ) != nullptr) folder = std::string(templ) + "/";
    GroupTableInit();
    FilterInit();
    DupeInit();
    CreateDecoderFreeList();
    record = GroupAdd("alt.fuzz", "127.0.0.1:1", "", "");
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
  GroupRecord* record = nullptr;
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::ServerBytes::kMaxInput) return 0;
  Scratch& scratch = TheScratch();
  if (scratch.folder.empty() || scratch.record == nullptr) return 0;
  ConfigRecord config;
  config.threadCount = 1;
  config.downloadFolder = scratch.folder;
  config.classify = static_cast<int>(size % 3);
  config.deleteNotTerminated = size % 2 == 0;
  config.disableViewers = size % 5 != 0;
  config.caseConvert = size % 7 == 0;
  ConfigPublish(config);

  HeaderRecord* header = GroupAddXoverLineToGroup(
      scratch.record->id, "1\tfuzzed post (1/1)\tfuzz@example.test\tMon, 1 Jan 2024 00:00:00 +0000\t<1@fuzz>\t\t100\t10");
  if (header == nullptr) return 0;
  fuzz::RecordingServices recorded;
  ManualWorkerClock clock;
  WorkerServices services = recorded.Services();
  services.clock = &clock;
  {
    fuzz::ServerBytes server(data, size);
    if (!server.ok()) return 0;
    TMsgDownloader worker(services);
    worker.workerNumber = 1;
    WorkerGroup group;
    if (!WorkerGroupById(scratch.record->id, &group)) return 0;
    worker.adoptConnection(server.Take(), group);
    worker.socket().SetTimeoutMs(1000);
    worker.processBlock(header);
    for (const auto& row : recorded.status.ReceivedFiles()) {
      if (row.folder.compare(0, scratch.folder.size(), scratch.folder) != 0 ||
          row.fileName.find('/') != std::string::npos || row.fileName == ".." || row.fileName.empty())
        __builtin_trap();
    }
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.folder, ec))
    std::filesystem::remove_all(entry.path(), ec);
  return 0;
}
