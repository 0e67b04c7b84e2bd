#pragma once
// The close-if-showing request another program sends to the viewers over their local socket,
// before it deletes or replaces a file: records {u32 dwData, u32 length, length bytes}, both
// numbers little-endian. dwData 1 carries a text (up to its first NUL); every viewer whose
// current path contains it, without ASCII case, closes. Nothing is answered.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace harlowen {

inline constexpr uint32_t kCloseRequestData = 1;
// 1023 characters and the NUL; a longer record is refused before anything is allocated for it.
inline constexpr uint32_t kCloseRecordMaxLength = 1024;
inline constexpr size_t kCloseRecordHeader = 8;

enum class CloseRecordStatus {
  kNeedMore,  // the record is not complete yet
  kRecord,    // one record taken from the front; `consumed` bytes of it
  kBad,       // the record claims more than kCloseRecordMaxLength: close the connection
};

struct CloseRecord {
  uint32_t dwData = 0;
  std::string bytes;
};

// Takes one record from the front of `buffer`.
CloseRecordStatus ParseCloseRecord(std::string_view buffer, CloseRecord& record, size_t& consumed);

// The lower-cased text a record asks about: empty for another dwData or an empty text.
std::string CloseRequestText(const CloseRecord& record);

// Whether a viewer showing `currentPath` should close for the (lower-cased) request text.
bool CloseRequestMatches(std::string_view requestText, std::string_view currentPath);

// A record as a sender writes it.
std::string MakeCloseRecord(uint32_t dwData, std::string_view bytes);

}  // namespace harlowen
