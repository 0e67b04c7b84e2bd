#pragma once
// Articles a message worker could not fetch because a connection step failed (the server could
// not be reached, or would not let us in) stay held until Start makes them pending again. Until
// then the status line below the panels and the idle panels say so in place of "(idle)", which
// would promise that everything new was fetched. Start clears it; with the groups scanned
// continually, so does the header worker once a pass of its reaches the server again (it makes
// them pending as Start does).
#include <cstdint>
#include <optional>
#include <string>

namespace harlowen {

// The second line of the status text: what to do.
inline constexpr char kPostsLeftAdvice[] = "Some posts could not be fetched: press Start to fetch them";

// A message worker held an article after `failure` (what failed and where).
void NotePostsLeft(const std::string& failure);
bool PostsLeft();
// The last failure noted; nothing when no post is left.
std::optional<std::string> PostsLeftFailure();
// The status line's text: the failure, then kPostsLeftAdvice on a line of its own.
std::optional<std::string> PostsLeftText();
// Moves with every note: a pass that took the mark before it began and finds it unchanged has
// met no failure of a message worker meanwhile.
uint64_t PostsLeftMark();
void ClearPostsLeft();
// Clears it unless a worker noted a failure after `mark` was taken.
void ClearPostsLeftAt(uint64_t mark);

}  // namespace harlowen
