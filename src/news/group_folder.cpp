/*
 * Maps a newsgroup name to its folder name by dropping the first listed prefix it matches.
 */
#include "news/group_folder.h"

#include <string_view>

#include "platform/ascii.h"

namespace harlowen {

std::string ShortGroupName(const std::string& group) {
  // The first match wins and the list runs longest first, so alt.binaries.x drops alt.binaries.,
  // not alt.
  for (const char* prefix : kGroupFolderPrefixes) {
    if (StartsWithNoCase(group, prefix)) return group.substr(std::string_view(prefix).size());
  }
  return group;
}

}  // namespace harlowen
