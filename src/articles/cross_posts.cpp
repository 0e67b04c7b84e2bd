#include "articles/cross_posts.h"

#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/ascii.h"

namespace harlowen {
namespace {

using Copy = std::pair<int32_t, int64_t>;  // group id, article number
constexpr Copy kNone{-1, -1};

struct Article {
  std::vector<Copy> copies;
  const void* claimedBy = nullptr;
  Copy claimed = kNone;
  Copy fetched = kNone;
};

struct Ledger {
  std::mutex mutex;
  std::unordered_map<std::string, Article> byId;
  std::map<Copy, std::string> idOf;
};

// Never destroyed, so workers still running at exit find it whole.
Ledger& TheLedger() {
  static Ledger* ledger = new Ledger;
  return *ledger;
}

std::string_view Field(std::string_view line, size_t index) {
  for (; index > 0; --index) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return {};
    line.remove_prefix(tab + 1);
  }
  return line.substr(0, line.find('\t'));
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpaceAscii(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && IsSpaceAscii(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The next word of `text` (blanks between words), moving `text` past it.
std::string_view NextWord(std::string_view& text) {
  text = Trim(text);
  size_t end = 0;
  while (end < text.size() && !IsSpaceAscii(static_cast<unsigned char>(text[end]))) ++end;
  std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

}  // namespace

bool OverviewCrossPost(std::string_view line, size_t restPos, std::string_view* messageId,
                       std::vector<std::string_view>* groups) {
  groups->clear();
  if (restPos > line.size()) return false;
  std::string_view rest = line.substr(restPos);
  static constexpr std::string_view kXref = "Xref:";
  std::string_view xref;
  for (;;) {
    size_t tab = rest.find('\t');
    std::string_view field = Trim(rest.substr(0, tab));
    if (field.size() >= kXref.size() && EqualsNoCase(field.substr(0, kXref.size()), kXref)) {
      xref = field.substr(kXref.size());
      break;
    }
    if (tab == std::string_view::npos) return false;
    rest.remove_prefix(tab + 1);
  }
  NextWord(xref);  // the server's name
  for (std::string_view word; !(word = NextWord(xref)).empty();) {
    size_t colon = word.rfind(':');
    if (colon == 0 || colon == std::string_view::npos || colon + 1 == word.size()) continue;
    bool digits = true;
    for (char c : word.substr(colon + 1)) digits = digits && c >= '0' && c <= '9';
    if (digits) groups->push_back(word.substr(0, colon));
  }
  *messageId = Trim(Field(line, 4));
  return groups->size() >= 2 && !messageId->empty();
}

void CrossPostNote(int32_t groupId, int64_t number, std::string_view messageId) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  const Copy copy{groupId, number};
  auto known = l.idOf.find(copy);
  if (known != l.idOf.end()) {
    if (known->second == messageId) return;
    // The server numbered another article so (renumbered): the old one is not this copy.
    auto& old = l.byId[known->second].copies;
    std::erase(old, copy);
  }
  std::string id(messageId);
  l.idOf[copy] = id;
  Article& article = l.byId[id];
  article.copies.push_back(copy);
}

bool CrossPostIsCopy(int32_t groupId, int64_t number) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  auto known = l.idOf.find(Copy{groupId, number});
  return known != l.idOf.end() && l.byId[known->second].copies.size() > 1;
}

CrossPostTurn CrossPostClaim(int32_t groupId, int64_t number, const void* worker, int32_t* fetchedIn) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  const Copy copy{groupId, number};
  auto known = l.idOf.find(copy);
  if (known == l.idOf.end()) return CrossPostTurn::kFetch;
  Article& article = l.byId[known->second];
  if (article.fetched != kNone && article.fetched != copy) {
    *fetchedIn = article.fetched.first;
    return CrossPostTurn::kFetched;
  }
  if (article.claimedBy != nullptr && article.claimed != copy) return CrossPostTurn::kWait;
  article.claimedBy = worker;
  article.claimed = copy;
  return CrossPostTurn::kFetch;
}

bool CrossPostRelease(int32_t groupId, int64_t number, const void* worker, bool fetched) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  const Copy copy{groupId, number};
  auto known = l.idOf.find(copy);
  if (known == l.idOf.end()) return false;
  Article& article = l.byId[known->second];
  bool held = article.claimedBy == worker && article.claimed == copy;
  if (held) {
    article.claimedBy = nullptr;
    article.claimed = kNone;
  }
  if (fetched) {
    article.fetched = copy;
  } else if (article.fetched == copy) {
    article.fetched = kNone;
  }
  return held;
}

void CrossPostForgetGroup(int32_t groupId) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  for (auto it = l.idOf.lower_bound(Copy{groupId, INT64_MIN}); it != l.idOf.end() && it->first.first == groupId;) {
    auto found = l.byId.find(it->second);
    if (found != l.byId.end()) {
      Article& article = found->second;
      std::erase(article.copies, it->first);
      if (article.fetched.first == groupId) article.fetched = kNone;
      if (article.copies.empty() && article.claimedBy == nullptr) l.byId.erase(found);
    }
    it = l.idOf.erase(it);
  }
}

}  // namespace harlowen
