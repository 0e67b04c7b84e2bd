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
  const void* claimedBy = nullptr;  // a worker with a copy in its block
  Copy fetched = kNone;             // the copy that went into a file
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
  // Its other copies may not have been seen yet: their groups' overviews come later.
  return l.idOf.count(Copy{groupId, number}) != 0;
}

bool CrossPostClaim(const std::vector<std::pair<int32_t, int64_t>>& articles, const void* worker) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  std::vector<Article*> claims;
  for (const Copy& copy : articles) {
    auto known = l.idOf.find(copy);
    if (known == l.idOf.end()) continue;
    Article& article = l.byId[known->second];
    if (article.claimedBy != nullptr && article.claimedBy != worker) return false;
    claims.push_back(&article);
  }
  for (Article* article : claims) article->claimedBy = worker;
  return true;
}

bool CrossPostFetchedElsewhere(int32_t groupId, int64_t number, int32_t* fetchedIn) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  const Copy copy{groupId, number};
  auto known = l.idOf.find(copy);
  if (known == l.idOf.end()) return false;
  const Article& article = l.byId[known->second];
  if (article.fetched == kNone || article.fetched == copy) return false;
  *fetchedIn = article.fetched.first;
  return true;
}

bool CrossPostRelease(int32_t groupId, int64_t number, const void* worker, bool fetched) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  const Copy copy{groupId, number};
  auto known = l.idOf.find(copy);
  if (known == l.idOf.end()) return false;
  Article& article = l.byId[known->second];
  const bool held = article.claimedBy == worker;
  if (held) article.claimedBy = nullptr;
  if (fetched) {
    article.fetched = copy;
  } else if (article.fetched == copy) {
    article.fetched = kNone;
  }
  return held;
}

bool CrossPostReleaseClaims(const std::vector<std::pair<int32_t, int64_t>>& articles, const void* worker) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  bool any = false;
  for (const Copy& copy : articles) {
    auto known = l.idOf.find(copy);
    if (known == l.idOf.end()) continue;
    Article& article = l.byId[known->second];
    if (article.claimedBy != worker) continue;
    article.claimedBy = nullptr;
    any = true;
  }
  return any;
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
