#pragma once
// The viewer's switches, one stored value each under the viewer's settings key, and the list
// in which a duplicate lookup hands back what it found.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/settings_store.h"

namespace harlowen {

// Field names are the stored value names (the store compares them without case, so a value
// written "Showsize" by an older version reads as `showsize`). Defaults come from
// ViewerOptionTable().
struct ViewerOptions {
  ViewerOptions();

  int32_t showslideshow;
  int32_t confirmmulti;
  int32_t confirmdelete;
  int32_t confirmmove;
  int32_t confirmcopy;
  int32_t fastmode;
  int32_t grayscale;
  int32_t singleclickmode;
  int32_t rightclickmode;
  int32_t shiftclickmode;
  int32_t controlclickmode;
  int32_t altclickmode;
  int32_t dupecheckmove;
  int32_t dupekeepdatabase;
  int32_t dupesamesize;
  int32_t dupesamename;
  int32_t dupeexactname;
  int32_t dupeexactsize;
  int32_t ldupesamesize;
  int32_t ldupesamename;
  int32_t ldupeexactname;
  int32_t ldupeexactsize;
  int32_t lookahead;
  int32_t confirmsound;
  // Set by the options dialog when the categories were replaced; never stored, cleared at
  // load.
  bool categoriesChanged = false;
  int32_t arrowsselectpicture;
  int32_t nocolornotice;
  int32_t alwaysflat;
  int32_t dupedisable;
  int32_t dupehide;
  int32_t duperestrictbank;
  int32_t duperestrictcat;
  int32_t dircreate;
  int32_t addbackslash;
  int32_t userecyclebin;
  int32_t showkb;
  int32_t showsize;
  int32_t showquickstart;
  int32_t showcomments;
  int32_t progkey;
  int32_t resetcatnewimage;
  int32_t ratingenable;
  int32_t ratingprefix;
  int32_t ratingdelay;
  int32_t ratingrequire;
  int32_t ratingcat;
  int32_t ratingequals;

  bool operator==(const ViewerOptions&) const = default;
};

struct ViewerOptionSpec {
  std::string_view name;
  int32_t ViewerOptions::*field;
  int32_t defaultValue;
};

// One row per stored value, in the order they are written.
std::span<const ViewerOptionSpec> ViewerOptionTable();

// Reads every value from an open key (a missing one, or one outside the 32-bit range, takes
// its default) and clears `categoriesChanged`.
void ViewerOptionsLoad(ProfileKey& key, ViewerOptions& options);
// Writes every value to an open key.
void ViewerOptionsSave(ProfileKey& key, const ViewerOptions& options);

// The kind of a duplicate find; the numbers are shown and stored by older versions.
enum class DupeKind : int32_t {
  kNone = 0,
  kDuplicate = 1,     // same name, same checksum
  kSameContents = 2,  // same size, same checksum
  kSameName = 3,
  kSameSize = 4,
};
// "None", "Duplicate", "Same Contents", "Same Name", "Same Size"; "None" for any other value.
std::string_view DupeKindText(DupeKind kind);

struct DupeEntry {
  std::string path;  // the found file, real letter case
  int32_t category = -1;  // slot of the category whose folder holds it
  int64_t size = 0;
  int64_t writeTime = 0;  // seconds since 1970
  DupeKind kind = DupeKind::kNone;
  // The file object: two paths to one file (a link, a folder reached twice) are one entry.
  dev_t device = 0;
  ino_t inode = 0;
};

// What a lookup found, one entry per file object. Owned and filled by one thread at a time.
class DupeList {
 public:
  void Clear();
  // False (and nothing added) when that file object is already listed.
  bool Add(DupeEntry entry);
  bool Contains(dev_t device, ino_t inode) const;
  size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  const DupeEntry& operator[](size_t i) const { return entries_[i]; }
  const std::vector<DupeEntry>& Entries() const { return entries_; }
  // Orders the entries with `before(a, b)` (a strict weak order).
  template <typename Less>
  void Sort(Less before);

 private:
  struct FileKeyHash {
    size_t operator()(const std::pair<dev_t, ino_t>& k) const {
      return std::hash<uint64_t>()(static_cast<uint64_t>(k.first) * 0x9E3779B97F4A7C15ull ^
                                   static_cast<uint64_t>(k.second));
    }
  };
  std::vector<DupeEntry> entries_;
  std::unordered_set<std::pair<dev_t, ino_t>, FileKeyHash> files_;
};

}  // namespace harlowen

#include <algorithm>

template <typename Less>
void harlowen::DupeList::Sort(Less before) {
  std::stable_sort(entries_.begin(), entries_.end(), before);
}
