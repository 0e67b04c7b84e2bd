#include "support/engine_state.h"

#include <memory>

#include "articles/dupe_database.h"
#include "articles/group_table.h"

namespace harlowen::test {

void EmptyGroupTable() {
  GroupTableInit();
  GroupFlushPendingXover();
  while (GroupCount() > 0) GroupDelete(0);
}

void EmptyDupeDatabase() {
  // The program never empties it, so it has no call for that: a new database takes the old
  // one's place, where every caller of DupeDatabase() finds it.
  TDupeDatabase& database = DupeDatabase();
  std::destroy_at(&database);
  std::construct_at(&database);
}

}  // namespace harlowen::test
