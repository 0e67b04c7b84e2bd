// The gate before the SVG renderer: any bytes are answered without reading out of bounds, and
// what passes holds no outside reference in a plain form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pictures/svg_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view svg(reinterpret_cast<const char*>(data), size);
  const harlowen::SvgLimits limits{500, 32};
  const harlowen::SvgCheck check = harlowen::CheckMetafileSvg(svg, limits);
  if (check.ok) {
    if (check.elements < 1 || check.elements > limits.maxElements) std::abort();
    if (svg.find("<!DOCTYPE") != std::string_view::npos && svg.find("<!--") == std::string_view::npos &&
        svg.find("<![CDATA[") == std::string_view::npos) {
      std::abort();
    }
  } else if (check.reason.empty()) {
    std::abort();
  }
  return 0;
}
