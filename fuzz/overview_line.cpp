// Overview lines as a server might send them: every line of the input goes into one header
// table, so repeated numbers and re-parsed subjects are exercised too; the same lines taken
// as one batch (as the group table's flush takes them) must make the same table. The Xref field
// and Message-ID of a cross-posted article are read from the same lines, and its copy noted. The
// analysis then links the table: every set is one poster's posts of one name and total, in part order.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "articles/cross_posts.h"
#include "articles/header_analysis.h"
#include "articles/header_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harlowen;
  THeaderStringManager table;
  THeaderStringManager batched;
  std::vector<XoverFields> fields;
  XoverDateMemo dates;
  constexpr int32_t kFuzzGroup = 1;
  std::vector<int64_t> noted;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    HeaderSplitXoverLine(line, fields.emplace_back(), &dates);
    size_t rest = 0;
    HeaderRecord* header = HeaderAddXoverLine(&table, line, &rest);
    if (header == nullptr) continue;
    if (header->number < 1 || rest > line.size() || !HeaderHasSubject(header)) std::abort();
    std::string_view messageId;
    std::vector<XrefCopy> groups;
    auto inside = [&](std::string_view part) {
      return part.data() >= line.data() && part.data() + part.size() <= line.data() + line.size();
    };
    if (OverviewCrossPost(line, rest, &messageId, &groups)) {
      if (groups.size() < 2 || messageId.empty() || !inside(messageId)) std::abort();
      for (const XrefCopy& copy : groups) {
        if (copy.group.empty() || !inside(copy.group) || copy.number < 0) std::abort();
      }
      // Noted in any order of numbers, every copy noted is found again.
      CrossPostNote(kFuzzGroup, header->number, messageId);
      noted.push_back(header->number);
    }
    // The subject comes back exactly, up to a NUL, however it is kept.
    if (const auto& subject = fields.back().subject) {
      std::string_view want = subject->substr(0, subject->find('\0'));
      if (HeaderSubjectString(header) != want) std::abort();
    }
    HeaderParsePartMarker(header);
    if (header->baseName == nullptr || header->part < 0 || header->total < 0) std::abort();
  }
  for (int64_t number : noted) {
    if (!CrossPostIsCopy(kFuzzGroup, number)) std::abort();
  }
  CrossPostForgetGroup(kFuzzGroup);
  if (!noted.empty() && CrossPostIsCopy(kFuzzGroup, noted.front())) std::abort();
  int64_t count = 0;
  for (HeaderRecord* h = table.FirstHeader(); h != nullptr; h = NextHeader(h)) ++count;
  if (count != table.Count()) std::abort();

  std::vector<HeaderRecord*> headers(fields.size());
  HeaderAddXoverBatch(&batched, fields.data(), fields.size(), headers.data());
  if (batched.Count() != table.Count()) std::abort();
  for (HeaderRecord* want = table.FirstHeader(); want != nullptr; want = NextHeader(want)) {
    HeaderRecord* got = batched.AddHeader(want->number);
    if (got->number != want->number || !HeaderSameSubject(got, want) || got->from != want->from ||
        got->date != want->date || got->bytes != want->bytes || got->lines != want->lines) {
      std::abort();
    }
  }

  int64_t analysed = 0;
  for (HeaderRecord* h = HeaderTableAnalyse(&table); h != nullptr; h = NextHeader(h)) {
    ++analysed;
    const HeaderRecord* head = h->setHead;
    if (head == nullptr || head->setHead != head || head->from != h->from || head->baseName != h->baseName ||
        head->total != h->total || head->repost != h->repost) {
      std::abort();
    }
    if (h->nextInSet != nullptr && (h->nextInSet->setHead != head || h->nextInSet->part < h->part)) std::abort();
  }
  if (analysed != table.Count()) std::abort();
  return 0;
}
