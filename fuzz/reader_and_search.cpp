// Untrusted server bytes through the article reader and the XPAT search: the input is read
// once as the answer to ARTICLE (header values, long lines, body blocks) and once as the
// answer to XPAT (hit lines into result rows).
#include <cstddef>
#include <cstdint>

#include "news/msg_reader.h"
#include "news/window_controls.h"
#include "news/xpat_search.h"
#include "platform/window_target.h"
#include "server_bytes.h"

namespace {

using namespace harlowen;

WorkerGroup FuzzGroup() {
  WorkerGroup group;
  group.name = "alt.fuzz";
  group.server = "127.0.0.1";
  return group;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::ServerBytes::kMaxInput) return 0;
  fuzz::RecordingServices recorded;
  const WorkerServices services = recorded.Services();
  RecordingWindowTarget window;
  {
    fuzz::ServerBytes server(data, size);
    if (!server.ok()) return 0;
    RecordingLineList headerList;
    RecordingText headerText, bodyText;
    TMsgReader reader(services);
    reader.SetHeaderTargets(&headerList, &headerText);
    reader.SetBodyTargets(nullptr, &bodyText);
    reader.SetNotifyWindow(&window, kWorkerDoneMessage);
    reader.adoptConnection(server.Take(), FuzzGroup());
    reader.socket().SetTimeoutMs(1000);
    reader.getMessage(1);
    // Whatever arrived, nothing shown is longer than a block and its last line.
    if (reader.From().size() > TMsgReader::kMaxValue || reader.Subject().size() > TMsgReader::kMaxValue)
      __builtin_trap();
    for (const auto& block : bodyText.Appends()) {
      if (block.size() > TMsgReader::kFlushAt + TMsgReader::kLongLine + 2) __builtin_trap();
    }
  }
  {
    fuzz::ServerBytes server(data, size);
    if (!server.ok()) return 0;
    RecordingListView results;
    TXPat xpat(services);
    xpat.SetResultsList(&results);
    xpat.adoptConnection(server.Take(), FuzzGroup());
    xpat.socket().SetTimeoutMs(1000);
    xpat.groupLow = 1;
    xpat.groupHigh = 100;
    xpat.doXpat("Subject", "*");
    for (const auto& row : results.Rows()) {
      if (row.size() != 3 || row[0] != "alt.fuzz") __builtin_trap();
    }
  }
  return 0;
}
