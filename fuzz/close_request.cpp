// Close-request records: any bytes split into records without harm, nothing claimed is
// allocated, and every record taken rebuilds to the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sorter/close_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harlowen;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (true) {
    CloseRecord record;
    size_t consumed = 0;
    const CloseRecordStatus status = ParseCloseRecord(rest, record, consumed);
    if (status != CloseRecordStatus::kRecord) break;
    if (consumed == 0 || consumed > rest.size() || record.bytes.size() > kCloseRecordMaxLength) std::abort();
    if (MakeCloseRecord(record.dwData, record.bytes) != rest.substr(0, consumed)) std::abort();
    const std::string text = CloseRequestText(record);
    if (text.size() > record.bytes.size() || text.find('\0') != std::string::npos) std::abort();
    if (!text.empty() && !CloseRequestMatches(text, text)) std::abort();
    rest.remove_prefix(consumed);
  }
  return 0;
}
