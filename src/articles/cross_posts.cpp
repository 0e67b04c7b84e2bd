#include "articles/cross_posts.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "articles/open_sets.h"
#include "platform/ascii.h"

namespace harlowen {
namespace {

constexpr CrossPostCopy kNone{-1, -1};

// A copy and the digest of its article's Message-ID. Two articles whose digests agree are
// taken for one; with 64 bits that takes billions of articles to become likely.
struct Entry {
  int64_t number;
  uint64_t key;
};

bool Before(const Entry& a, const Entry& b) { return a.number < b.number; }

// One group's copies by number. Overview lines come in ascending order, so nearly all go to
// the end of `ordered`; the rest (a place moved back) wait in `loose`, also sorted, until it is
// as long as `ordered` and the two are merged.
struct GroupCopies {
  std::vector<Entry> ordered;
  std::vector<Entry> loose;

  static Entry* FindIn(std::vector<Entry>& entries, int64_t number) {
    auto at = std::lower_bound(entries.begin(), entries.end(), Entry{number, 0}, Before);
    return at != entries.end() && at->number == number ? &*at : nullptr;
  }
  Entry* Find(int64_t number) {
    if (!ordered.empty() && number > ordered.back().number) {
      return loose.empty() ? nullptr : FindIn(loose, number);
    }
    if (Entry* found = FindIn(ordered, number)) return found;
    return FindIn(loose, number);
  }
  void Add(int64_t number, uint64_t key) {
    if ((ordered.empty() || number > ordered.back().number) && loose.empty()) {
      ordered.push_back({number, key});
      return;
    }
    if (Entry* found = Find(number)) {
      found->key = key;  // renumbered by the server: another article now
      return;
    }
    auto at = std::upper_bound(loose.begin(), loose.end(), Entry{number, 0}, Before);
    loose.insert(at, {number, key});
    if (loose.size() < ordered.size()) return;
    std::vector<Entry> merged;
    merged.reserve(ordered.size() + loose.size());
    std::merge(ordered.begin(), ordered.end(), loose.begin(), loose.end(), std::back_inserter(merged), Before);
    ordered.swap(merged);
    std::vector<Entry>().swap(loose);
  }
};

// What workers did with one article; kept only while it matters.
struct Article {
  const void* claimedBy = nullptr;  // a worker with a copy in its block, or in a file unfinished
  int32_t claimGroup = -1;          // the group of the copy it was claimed through
  bool inArticle = false;           // the worker has not yet done with the article itself
  int fileHolds = 0;                // files of it unfinished
  CrossPostCopy fetched = kNone;    // the copy a file was received from
  std::string fetchedName;          // ... or the group dup.lst names, from an earlier run
};

struct Ledger {
  std::mutex mutex;
  std::unordered_map<int32_t, GroupCopies> groups;
  std::unordered_map<uint64_t, Article> articles;
  std::vector<std::pair<const void*, std::function<void()>>> waiters;
  int32_t lastGroupId = -1;  // the group of the last note, whose lines come in runs
  GroupCopies* lastGroup = nullptr;

  const uint64_t* KeyOf(const CrossPostCopy& copy) {
    auto group = groups.find(copy.first);
    if (group == groups.end()) return nullptr;
    Entry* entry = group->second.Find(copy.second);
    return entry != nullptr ? &entry->key : nullptr;
  }
  Article* ArticleOf(const CrossPostCopy& copy) {
    const uint64_t* key = KeyOf(copy);
    if (key == nullptr) return nullptr;
    auto found = articles.find(*key);
    return found != articles.end() ? &found->second : nullptr;
  }
  // The claim goes; every waiting worker looks again.
  void LetGo(Article& article) {
    article.claimedBy = nullptr;
    article.claimGroup = -1;
    article.inArticle = false;
    article.fileHolds = 0;
    for (auto& waiter : waiters) {
      if (waiter.second) waiter.second();
    }
    waiters.clear();
  }
  // An article nobody claims and nothing was received of needs no entry.
  void Tidy(const CrossPostCopy& copy) {
    const uint64_t* key = KeyOf(copy);
    if (key == nullptr) return;
    auto found = articles.find(*key);
    if (found == articles.end()) return;
    const Article& a = found->second;
    if (a.claimedBy == nullptr && a.fetched == kNone && a.fetchedName.empty()) articles.erase(found);
  }
};

// Never destroyed, so workers still running at exit find it whole.
Ledger& TheLedger() {
  static Ledger* ledger = new Ledger;
  return *ledger;
}

uint64_t KeyOfId(std::string_view messageId) { return std::hash<std::string_view>{}(messageId); }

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

}  // namespace

bool OverviewCrossPost(std::string_view line, size_t restPos, std::vector<XrefCopy>* copies) {
  copies->clear();
  if (restPos > line.size()) return false;
  // Read for every line of the overview: one pass over the characters, no copies.
  const char* at = line.data() + restPos;
  const char* const end = line.data() + line.size();
  auto space = [](char c) { return IsSpaceAscii(static_cast<unsigned char>(c)); };
  static constexpr std::string_view kXref = "Xref:";
  for (;;) {
    const char* field = at;
    while (field < end && *field != '\t' && space(*field)) ++field;
    const char* tab = static_cast<const char*>(std::memchr(field, '\t', static_cast<size_t>(end - field)));
    const char* fieldEnd = tab != nullptr ? tab : end;
    if (static_cast<size_t>(fieldEnd - field) >= kXref.size() &&
        EqualsNoCase(std::string_view(field, kXref.size()), kXref)) {
      at = field + kXref.size();
      break;
    }
    if (tab == nullptr) return false;
    at = tab + 1;
  }
  const char* const xrefEnd = static_cast<const char*>(std::memchr(at, '\t', static_cast<size_t>(end - at)));
  const char* const stop = xrefEnd != nullptr ? xrefEnd : end;
  bool server = true;  // the first word names the server
  // Words are split at blanks, found with memchr: the field is long and read for every line.
  while (at < stop) {
    while (at < stop && space(*at)) ++at;
    const char* word = at;
    const char* blank = static_cast<const char*>(std::memchr(at, ' ', static_cast<size_t>(stop - at)));
    at = blank != nullptr ? blank : stop;
    if (word == at) break;
    if (std::exchange(server, false)) continue;
    // group:number, the number all digits and short enough to fit
    const char* last = at;  // without the white space that may end the field
    while (last > word && space(last[-1])) --last;
    const char* colon = static_cast<const char*>(::memrchr(word, ':', static_cast<size_t>(last - word)));
    if (colon == nullptr || colon == word || colon + 1 == last || last - colon - 1 > 18) continue;
    int64_t number = 0;
    bool digits = true;
    for (const char* c = colon + 1; c < last && digits; ++c) {
      digits = *c >= '0' && *c <= '9';
      number = number * 10 + (*c - '0');
    }
    if (digits) copies->push_back({std::string_view(word, static_cast<size_t>(colon - word)), number});
  }
  return copies->size() >= 2;
}

std::string_view OverviewMessageId(std::string_view line) { return Trim(Field(line, 4)); }

bool OverviewCrossPost(std::string_view line, size_t restPos, std::string_view* messageId,
                       std::vector<XrefCopy>* copies) {
  if (!OverviewCrossPost(line, restPos, copies)) return false;
  *messageId = OverviewMessageId(line);
  return !messageId->empty();
}

void CrossPostNote(int32_t groupId, int64_t number, std::string_view messageId) {
  Ledger& l = TheLedger();
  const uint64_t key = KeyOfId(messageId);
  std::lock_guard hold(l.mutex);
  if (l.lastGroup == nullptr || l.lastGroupId != groupId) {
    l.lastGroup = &l.groups[groupId];
    l.lastGroupId = groupId;
  }
  l.lastGroup->Add(number, key);
}

void CrossPostNoteReceivedIn(std::string_view messageId, std::string_view group) {
  Ledger& l = TheLedger();
  const uint64_t key = KeyOfId(messageId);
  std::lock_guard hold(l.mutex);
  Article& article = l.articles[key];
  if (article.fetched == kNone) article.fetchedName.assign(group);
}

bool CrossPostIsCopy(int32_t groupId, int64_t number) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  // Its other copies may not have been seen yet: their groups' overviews come later.
  return l.KeyOf(CrossPostCopy{groupId, number}) != nullptr;
}

bool CrossPostClaim(const std::vector<CrossPostCopy>& articles, const void* worker, const std::function<void()>& wake) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  std::vector<std::pair<uint64_t, int32_t>> claims;
  for (const CrossPostCopy& copy : articles) {
    const uint64_t* key = l.KeyOf(copy);
    if (key == nullptr) continue;
    auto found = l.articles.find(*key);
    if (found != l.articles.end() && found->second.claimedBy != nullptr && found->second.claimedBy != worker) {
      std::erase_if(l.waiters, [&](const auto& w) { return w.first == worker; });
      if (wake) l.waiters.emplace_back(worker, wake);
      return false;
    }
    claims.emplace_back(*key, copy.first);
  }
  std::erase_if(l.waiters, [&](const auto& w) { return w.first == worker; });
  for (const auto& [key, group] : claims) {
    Article& article = l.articles[key];
    if (article.claimedBy != worker) {
      article.claimedBy = worker;
      article.claimGroup = group;
    }
    article.inArticle = true;
  }
  return true;
}

bool CrossPostHeldByOwnFile(const std::vector<CrossPostCopy>& articles, const void* worker) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  for (const CrossPostCopy& copy : articles) {
    const Article* article = l.ArticleOf(copy);
    if (article != nullptr && article->claimedBy == worker && article->fileHolds > 0) return true;
  }
  return false;
}

void CrossPostStopWaiting(const void* worker) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  std::erase_if(l.waiters, [&](const auto& w) { return w.first == worker; });
}

bool CrossPostFetchedElsewhere(int32_t groupId, int64_t number, int32_t* fetchedIn, std::string* fetchedInName) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  const CrossPostCopy copy{groupId, number};
  const Article* article = l.ArticleOf(copy);
  if (article == nullptr) return false;
  if (article->fetched != kNone) {
    if (article->fetched == copy) return false;  // fetched again here (a rewind): not passed over
    *fetchedIn = article->fetched.first;
    fetchedInName->clear();
    return true;
  }
  if (article->fetchedName.empty()) return false;
  *fetchedIn = -1;
  *fetchedInName = article->fetchedName;
  return true;
}

void CrossPostHoldForFile(int32_t groupId, int64_t number, const void* worker) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  Article* article = l.ArticleOf(CrossPostCopy{groupId, number});
  if (article != nullptr && article->claimedBy == worker) ++article->fileHolds;
}

void CrossPostFileSettled(const std::vector<CrossPostCopy>& articles, const void* worker, bool received) {
  Ledger& l = TheLedger();
  bool any = false;
  {
    std::lock_guard hold(l.mutex);
    for (const CrossPostCopy& copy : articles) {
      Article* article = l.ArticleOf(copy);
      if (article == nullptr) continue;
      any = true;
      if (received) {
        article->fetched = copy;
      } else if (article->fetched == copy) {
        article->fetched = kNone;
      }
      if (article->claimedBy == worker && article->fileHolds > 0 && --article->fileHolds == 0 && !article->inArticle) {
        l.LetGo(*article);
      }
      l.Tidy(copy);
    }
  }
  // A set of another group made of copies of these may wait for parts that group lacks: it is
  // judged again, and passed over now that its post is in.
  if (received && any) GroupsStopWaiting();
}

bool CrossPostRelease(int32_t groupId, int64_t number, const void* worker) {
  return CrossPostReleaseClaims({CrossPostCopy{groupId, number}}, worker);
}

bool CrossPostReleaseClaims(const std::vector<CrossPostCopy>& articles, const void* worker) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  bool any = false;
  for (const CrossPostCopy& copy : articles) {
    Article* article = l.ArticleOf(copy);
    if (article == nullptr || article->claimedBy != worker) continue;
    article->inArticle = false;
    if (article->fileHolds > 0) continue;
    l.LetGo(*article);
    l.Tidy(copy);
    any = true;
  }
  return any;
}

void CrossPostForgetGroup(int32_t groupId) {
  Ledger& l = TheLedger();
  std::lock_guard hold(l.mutex);
  l.groups.erase(groupId);
  l.lastGroup = nullptr;
  l.lastGroupId = -1;
  // A claim made through one of its copies would never be let go: its worker finds the copy
  // no more.
  for (auto it = l.articles.begin(); it != l.articles.end();) {
    Article& article = it->second;
    if (article.claimedBy != nullptr && article.claimGroup == groupId) l.LetGo(article);
    if (article.fetched.first == groupId) article.fetched = kNone;
    if (article.claimedBy == nullptr && article.fetched == kNone && article.fetchedName.empty()) {
      it = l.articles.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace harlowen
