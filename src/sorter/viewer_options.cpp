/*
 * One table maps each stored value name to its ViewerOptions field and its default. The
 * constructor, the loader and the saver all walk that table, so a new switch needs a field there
 * and a row here. Values are read and written in row order.
 */
#include "sorter/viewer_options.h"

#include <array>
#include <limits>

namespace harlowen {

namespace {

// #name makes the stored name the field's own name, so renaming a field changes which stored value
// it reads.
#define HW_OPTION(name, def) ViewerOptionSpec{#name, &ViewerOptions::name, def}

// 46 is the row count. Each int32_t field has one row, and categoriesChanged has none, so it is
// never stored.
constexpr std::array<ViewerOptionSpec, 46> kTable{{
    HW_OPTION(showslideshow, 0),
    HW_OPTION(confirmmulti, 1),
    HW_OPTION(confirmdelete, 1),
    HW_OPTION(confirmmove, 1),
    HW_OPTION(confirmcopy, 1),
    HW_OPTION(fastmode, 0),
    HW_OPTION(grayscale, 0),
    HW_OPTION(singleclickmode, 1),
    HW_OPTION(rightclickmode, 6),
    HW_OPTION(shiftclickmode, 2),
    HW_OPTION(controlclickmode, 3),
    HW_OPTION(altclickmode, 5),
    HW_OPTION(dupecheckmove, 0),
    HW_OPTION(dupekeepdatabase, 0),
    HW_OPTION(dupesamesize, 0),
    HW_OPTION(dupesamename, 1),
    HW_OPTION(dupeexactname, 1),
    HW_OPTION(dupeexactsize, 1),
    HW_OPTION(ldupesamesize, 0),
    HW_OPTION(ldupesamename, 1),
    HW_OPTION(ldupeexactname, 1),
    HW_OPTION(ldupeexactsize, 1),
    HW_OPTION(lookahead, 1),
    HW_OPTION(confirmsound, 4),
    HW_OPTION(arrowsselectpicture, 0),
    HW_OPTION(nocolornotice, 0),
    HW_OPTION(alwaysflat, 0),
    HW_OPTION(dupedisable, 0),
    HW_OPTION(dupehide, 0),
    HW_OPTION(duperestrictbank, 0),
    HW_OPTION(duperestrictcat, 0),
    HW_OPTION(dircreate, 1),
    HW_OPTION(addbackslash, 1),
    HW_OPTION(userecyclebin, 0),
    HW_OPTION(showkb, 1),
    HW_OPTION(showsize, 1),
    HW_OPTION(showquickstart, 1),
    HW_OPTION(showcomments, 1),
    HW_OPTION(progkey, 0),
    HW_OPTION(resetcatnewimage, 0),
    HW_OPTION(ratingenable, 0),
    HW_OPTION(ratingprefix, 0),
    HW_OPTION(ratingdelay, 0),
    HW_OPTION(ratingrequire, 0),
    HW_OPTION(ratingcat, 0),
    HW_OPTION(ratingequals, 0),
}};

#undef HW_OPTION

// Indexed by the DupeKind number, 0 to 4.
constexpr std::array<std::string_view, 5> kDupeKindTexts{"None", "Duplicate", "Same Contents", "Same Name",
                                                         "Same Size"};

}  // namespace

ViewerOptions::ViewerOptions() {
  for (const ViewerOptionSpec& row : kTable) this->*row.field = row.defaultValue;
}

std::span<const ViewerOptionSpec> ViewerOptionTable() { return kTable; }

void ViewerOptionsLoad(ProfileKey& key, ViewerOptions& options) {
  for (const ViewerOptionSpec& row : kTable) {
    const int64_t value = ProfileReadInt(key, row.name, row.defaultValue);
    // A stored value outside the 32-bit range, such as 4294967296, takes the row's default rather
    // than a truncated number.
    const bool fits = value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
    options.*row.field = fits ? static_cast<int32_t>(value) : row.defaultValue;
  }
  // It has no row in the table, so it is reset here by hand.
  options.categoriesChanged = false;
}

void ViewerOptionsSave(ProfileKey& key, const ViewerOptions& options) {
  for (const ViewerOptionSpec& row : kTable) ProfileWriteInt(key, row.name, options.*row.field);
}

std::string_view DupeKindText(DupeKind kind) {
  const auto i = static_cast<int32_t>(kind);
  // Any number outside 0 to 4, such as 7, reads as "None".
  return i >= 0 && i < static_cast<int32_t>(kDupeKindTexts.size()) ? kDupeKindTexts[i] : kDupeKindTexts[0];
}

void DupeList::Clear() {
  entries_.clear();
  files_.clear();
}

bool DupeList::Add(DupeEntry entry) {
  // The file key is checked first so the set and the vector stay in step: a second path to the
  // same device and inode adds nothing.
  if (!files_.emplace(entry.device, entry.inode).second) return false;
  entries_.push_back(std::move(entry));
  return true;
}

bool DupeList::Contains(dev_t device, ino_t inode) const { return files_.count({device, inode}) != 0; }

}  // namespace harlowen
