#pragma once
// The sub-folder a newsgroup's pictures go into when each group has one named after the last
// part of its name: the name without the first of kGroupFolderPrefixes it starts with (without
// regard to case), so alt.binaries.test.multipart goes into test.multipart.
#include <array>
#include <string>

namespace harlowen {

inline constexpr std::array<const char*, 4> kGroupFolderPrefixes = {"alt.binaries.pictures.erotica.",
                                                                    "alt.binaries.pictures.", "alt.binaries.", "alt."};

std::string ShortGroupName(const std::string& group);

}  // namespace harlowen
