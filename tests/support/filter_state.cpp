/*
 * Returns the shared filter engine to empty lists with every line, byte, string and file switch
 * off, so one test's rules never reach the next.
 */
#include "support/filter_state.h"

#include "articles/filter.h"

namespace harlowen::test {

void ResetFilterEngine() {
  for (TReStringManager* list : {FilterWhiteList(), FilterBlackList(), FilterWhiteFileList(), FilterBlackFileList()}) {
    FilterClear(list);
  }
  FilterSetLineLimits(false, 0, false, 0);
  FilterSetByteLimits(false, 0, false, 0);
  FilterSetStringEnables(false, false);
  FilterSetFileEnables(false, false);
}

}  // namespace harlowen::test
