#pragma once
// The gate between a metafile's SVG and the SVG renderer. The SVG is made from a stranger's
// file, and the renderer follows links on its own (an <image> path, a url() in a style), so
// nothing passes that is not well-formed XML with only local "#id" references: no document
// type or entities, no processing instructions (xml-stylesheet), no CSS @import, no external
// href or url(); images only as inline PNG or JPEG data.
#include <cstdint>
#include <string>
#include <string_view>

namespace harlowen {

struct SvgLimits {
  int64_t maxElements = 100000;
  int maxDepth = 256;
};

struct SvgCheck {
  bool ok = false;
  std::string reason;  // Why it was refused; empty when ok.
  int64_t elements = 0;
};

SvgCheck CheckMetafileSvg(std::string_view svg, const SvgLimits& limits = {});

}  // namespace harlowen
