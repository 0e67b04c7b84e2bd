// Subjects with and without part markers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "articles/header_record.h"
#include "articles/intern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harlowen;
  std::string subject(reinterpret_cast<const char*>(data), size);
  HeaderRecord header{};
  HeaderSetSubject(&header, subject);
  // Kept in pieces or whole, the subject comes back exactly, up to a NUL.
  if (HeaderSubjectString(&header) != subject.substr(0, subject.find('\0'))) std::abort();
  HeaderParsePartMarker(&header);
  if (header.baseName == nullptr || header.part < 0 || header.total < 0) std::abort();
  if (header.baseName == NullText && (header.part != 0 || header.total != 0)) std::abort();
  return 0;
}
