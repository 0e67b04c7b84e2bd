/*
 * Checks FitRect, which rewrites an inclusive target rectangle into the place where a source
 * picture is drawn. A table of fit, centre, limit and zoom settings is run against it, down to
 * sizes of zero and one pixel.
 */
#include "pictures/fit_rect.h"

#include <gtest/gtest.h>

namespace harlowen {
namespace {

// The rectangles are inclusive, so a source of {0, 0, 199, 99} is 200 x 100 pixels, and {5, 5, 5,
// 5} is a single pixel.
struct FitCase {
  const char* name;
  InclusiveRect target;
  InclusiveRect source;
  bool fit, centre, limit;
  int64_t limitWidth, limitHeight, zoom;
  InclusiveRect expected;
};

TEST(FitRect, Table) {
  // Worked case for fit and centre: a 2:1 picture made 400 wide is 198 high. (300 - 198) / 2 = 51
  // sets its top, giving {0, 51, 400, 249}. With limit set as well, the 200 x 100 limit keeps it
  // at its own size, centred at (100, 100).
  const FitCase cases[] = {
      // 200 x 100 picture in a 400 x 300 control.
      {"fit, limit, centre: stays 199 x 99 at (100, 100)", {0, 0, 400, 300}, {0, 0, 199, 99},
       true, true, true, 200, 100, 1, {100, 100, 299, 199}},
      {"fit, centre: 400 x 198 at y = 51", {0, 0, 400, 300}, {0, 0, 199, 99}, true, true, false,
       200, 100, 1, {0, 51, 400, 249}},
      {"fit only: top-left corner", {0, 0, 400, 300}, {0, 0, 199, 99}, true, false, false, 200,
       100, 1, {0, 0, 400, 198}},
      {"fit to a tall target: width for height", {0, 0, 400, 100}, {0, 0, 199, 99}, true, false,
       false, 0, 0, 1, {0, 0, 201, 100}},
      {"no fit: zoomed source", {0, 0, 400, 300}, {0, 0, 199, 99}, false, false, false, 0, 0, 2,
       {0, 0, 398, 198}},
      {"no fit, centre, larger than the target: not moved", {0, 0, 400, 300},
       {300, 250, 999, 799}, false, true, false, 0, 0, 1, {0, 0, 699, 549}},
      {"target offset is kept", {10, 20, 410, 320}, {0, 0, 199, 99}, true, true, true, 200, 100,
       1, {110, 120, 309, 219}},
      {"limit below the target's size", {0, 0, 400, 300}, {0, 0, 799, 599}, true, true, true,
       300, 200, 1, {67, 50, 332, 249}},
      // Degenerate sizes.
      {"zero-height source: aspect 1", {0, 0, 400, 300}, {0, 0, 9, 0}, true, false, false, 0, 0,
       1, {0, 0, 300, 300}},
      {"zero-width source: height for width 0", {0, 0, 400, 300}, {0, 0, 0, 9}, true, false,
       false, 0, 0, 1, {0, 0, 400, 0}},
      {"one-pixel source stays a point", {0, 0, 400, 300}, {5, 5, 5, 5}, false, true, false, 0,
       0, 1, {200, 150, 200, 150}},
      {"zero-size target", {0, 0, 0, 0}, {0, 0, 199, 99}, true, true, false, 0, 0, 1,
       {0, 0, 0, 0}},
      {"zero limit: nothing left to draw", {0, 0, 400, 300}, {0, 0, 199, 99}, true, false,
       true, 0, 0, 1, {0, 0, -2, -1}},
  };
  for (const FitCase& c : cases) {
    InclusiveRect target = c.target;
    // FitRect writes its result into the rectangle it is given, so each case works on a copy of
    // c.target. The message prints all four edges, because a wrong rectangle is easier to read
    // that way than as a bare inequality.
    FitRect(target, c.source, c.fit, c.centre, c.limit, c.limitWidth, c.limitHeight, c.zoom);
    EXPECT_EQ(target, c.expected) << c.name << ": got (" << target.left << ", " << target.top
                                  << ", " << target.right << ", " << target.bottom << ")";
  }
}

}  // namespace
}  // namespace harlowen
