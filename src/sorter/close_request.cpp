/*
 * Frames the close-if-showing records and reads them back. A receiver calls ParseCloseRecord on
 * its stream buffer until it answers kNeedMore or kBad, drops `consumed` bytes after each record,
 * turns the record into request text with CloseRequestText, and tests each viewer's path with
 * CloseRequestMatches; MakeCloseRecord writes the same framing.
 */
#include "sorter/close_request.h"

#include "articles/string_helpers.h"

namespace harlowen {

namespace {

uint32_t ReadLe32(std::string_view bytes) {
  uint32_t value = 0;
  // Byte 0 ends lowest: bytes 05 00 00 00 give 5.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
  return value;
}

void AppendLe32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

CloseRecordStatus ParseCloseRecord(std::string_view buffer, CloseRecord& record, size_t& consumed) {
  consumed = 0;
  if (buffer.size() < kCloseRecordHeader) return CloseRecordStatus::kNeedMore;
  const uint32_t length = ReadLe32(buffer.substr(4, 4));
  // Checked before the body is waited for, so an oversized claim is refused at once instead of
  // being buffered.
  if (length > kCloseRecordMaxLength) return CloseRecordStatus::kBad;
  // The subtraction cannot wrap: the header's size was checked above.
  if (buffer.size() - kCloseRecordHeader < length) return CloseRecordStatus::kNeedMore;
  record.dwData = ReadLe32(buffer.substr(0, 4));
  record.bytes.assign(buffer.substr(kCloseRecordHeader, length));
  consumed = kCloseRecordHeader + length;
  return CloseRecordStatus::kRecord;
}

std::string CloseRequestText(const CloseRecord& record) {
  if (record.dwData != kCloseRequestData) return {};
  std::string_view text = record.bytes;
  // With no NUL, find gives npos and the whole text is kept.
  text = text.substr(0, text.find('\0'));
  return StrLowerCopy(text);
}

bool CloseRequestMatches(std::string_view requestText, std::string_view currentPath) {
  if (requestText.empty() || currentPath.empty()) return false;
  // Only the path is lowered here, so the request text must already be lower-cased.
  return StrLowerCopy(currentPath).find(requestText) != std::string::npos;
}

std::string MakeCloseRecord(uint32_t dwData, std::string_view bytes) {
  std::string out;
  AppendLe32(out, dwData);
  AppendLe32(out, static_cast<uint32_t>(bytes.size()));
  out.append(bytes);
  return out;
}

}  // namespace harlowen
