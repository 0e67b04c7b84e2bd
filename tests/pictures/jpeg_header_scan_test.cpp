/*
 * Checks that JpegHeaderScan, fed a JPEG's bytes split in any way, reports whether a scan has
 * begun after a valid frame (Started), whether the header broke its rules (Failed), or neither
 * while it still needs bytes. Each case comes either from the shared JPEG maker or is built by
 * hand from SOI, a frame header and a scan header. Every case is fed once whole and once byte by
 * byte, so the verdict must not depend on where the feeds split.
 */
#include "pictures/jpeg_header_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "support/jpeg_maker.h"

namespace harlowen {
namespace {

using test::JpegOptions;
using test::Segment;

// A 120 x 90 picture of the given kind, with optional comment segments.
std::string Jpeg(bool progressive, JpegOptions::Colour colour, std::vector<std::string> comments = {}) {
  JpegOptions o;
  o.width = 120;
  o.height = 90;
  o.progressive = progressive;
  o.colour = colour;
  o.comments = std::move(comments);
  return test::MakeJpeg(o);
}

// A frame header of a picture `height` x `width` with `components` components.
std::string Frame(int height, int width, int components) {
  // The payload is 8-bit precision, big-endian height and width, then the component count. Each
  // component adds three bytes with ids counting from 1, so Frame(2, 2, 1) has 9 payload bytes.
  std::string payload{'\x08', static_cast<char>(height >> 8), static_cast<char>(height & 0xFF),
                      static_cast<char>(width >> 8), static_cast<char>(width & 0xFF),
                      static_cast<char>(components)};
  for (int i = 0; i < components; ++i) payload += std::string{static_cast<char>(i + 1), '\x11', '\x00'};
  return Segment(0xC0, payload);
}

const std::string kSoi = "\xFF\xD8";
// A minimal one-component scan header with no scan data after it, since the scan only has to
// begin.
const std::string kSos = Segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));

enum class Verdict { kStarted, kNotYet, kFailed };

struct Case {
  const char* name;
  std::string bytes;
  Verdict verdict;
};

TEST(JpegHeaderScan, TellsWhetherAPictureBegins) {
  const std::string baseline = Jpeg(false, JpegOptions::Colour::kRgb);
  const std::string withComment = Jpeg(true, JpegOptions::Colour::kGrey, {std::string(3000, 'c')});
  // A cut file is NotYet, not Failed. Stray bytes, a scan before the frame, EOI, zero height or
  // components, or a second frame fail. 0xFF fill bytes and standalone restart markers are passed
  // over, and a length below two counts as an empty segment.
  const Case cases[] = {
      {"baseline", baseline, Verdict::kStarted},
      {"progressive grey, long comment first", withComment, Verdict::kStarted},
      {"cmyk", Jpeg(false, JpegOptions::Colour::kCmyk), Verdict::kStarted},
      {"cut inside the frame header", baseline.substr(0, test::AfterFrameHeader(baseline) - 3), Verdict::kNotYet},
      {"cut inside a long comment", withComment.substr(0, 1500), Verdict::kNotYet},
      {"fill bytes and restart markers", kSoi + "\xFF\xFF\xFF\xD3" + Frame(2, 2, 1) + kSos, Verdict::kStarted},
      {"smallest picture", kSoi + Frame(1, 1, 3) + kSos, Verdict::kStarted},
      {"not a JPEG", "GIF89a" + std::string(100, '\0'), Verdict::kFailed},
      {"bytes between segments", kSoi + std::string(1, '\0') + Frame(2, 2, 1) + kSos, Verdict::kFailed},
      {"scan before any frame", kSoi + kSos + Frame(2, 2, 1), Verdict::kFailed},
      {"end of image before the scan", kSoi + Frame(2, 2, 1) + "\xFF\xD9" + kSos, Verdict::kFailed},
      {"no height", kSoi + Frame(0, 5, 1) + kSos, Verdict::kFailed},
      {"no components", kSoi + Frame(5, 5, 0) + kSos, Verdict::kFailed},
      {"two frames", kSoi + Frame(2, 2, 1) + Frame(2, 2, 1) + kSos, Verdict::kFailed},
      {"frame length disagrees with its components", kSoi + Segment(0xC0, Frame(2, 2, 1).substr(4) + "x") + kSos,
       Verdict::kFailed},
      {"segment length below two, read as empty", kSoi + std::string("\xFF\xE0\x00\x01", 4) + Frame(2, 2, 1) + kSos,
       Verdict::kStarted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In one piece and byte by byte alike.
    for (size_t step : {c.bytes.size(), size_t{1}}) {
      JpegHeaderScan scan;
      // With step equal to the size the input goes in as one Feed; with step 1, min keeps the last
      // feed inside the buffer.
      for (size_t at = 0; at < c.bytes.size(); at += step) {
        scan.Feed(reinterpret_cast<const uint8_t*>(c.bytes.data()) + at, std::min(step, c.bytes.size() - at));
      }
      // Both flags are checked, so a NotYet case must report neither.
      EXPECT_EQ(scan.Started(), c.verdict == Verdict::kStarted);
      EXPECT_EQ(scan.Failed(), c.verdict == Verdict::kFailed);
    }
  }
}

}  // namespace
}  // namespace harlowen
