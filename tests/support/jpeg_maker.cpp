/*
 * Builds JPEG test files from a fixed synthetic picture, decodes them with the library as a
 * reference, and reads or writes raw marker segments. MakeJpeg fills an interleaved pixel buffer
 * from PatternSample and hands it to Compress, and DecodeJpegReference goes through Decode. Both
 * libjpeg paths replace the library's error exit with a longjmp back to a setjmp in the same
 * function: a failed compress aborts, and a failed decode gives an empty result. AfterFrameHeader
 * and Segment work on plain bytes, so a test can splice segments into a file made here.
 */
#include "support/jpeg_maker.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace harlowen::test {

namespace {

// `pub` must stay the first member: libjpeg only hands back `cinfo->err`, and JumpOnError casts
// that pointer to the whole FailJump to reach `jump`.
struct FailJump {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Stands in for libjpeg's default error exit, which would end the process, and returns control to
// the setjmp of the call in progress.
void JumpOnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<FailJump*>(cinfo->err)->jump, 1);
}
// Installed as emit_message while decoding, so warnings about damaged test input print nothing.
void Quiet(j_common_ptr, int) {}

// Scrambles the bits of `v` so that neighbouring inputs give unrelated outputs; PatternSample
// keeps only the low 4 bits as grain.
uint32_t Mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352d;
  v ^= v >> 15;
  v *= 0x846ca68b;
  v ^= v >> 16;
  return v;
}

// Compresses `rows` (input_components bytes a pixel); libjpeg needs no C++ objects in this frame.
void Compress(const JpegOptions& o, unsigned char* pixels, int components, unsigned char** out,
              unsigned long* outSize) {
  // Both structs are plain C. The longjmp skips destructors, so nothing in this frame may need
  // one.
  jpeg_compress_struct c;
  FailJump err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JumpOnError;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_compress(&c);
    std::abort();  // the test data itself is broken
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, out, outSize);
  c.image_width = static_cast<JDIMENSION>(o.width);
  c.image_height = static_cast<JDIMENSION>(o.height);
  c.input_components = components;
  // in_color_space has to be set before jpeg_set_defaults, which picks the component layout from
  // it.
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.quality, TRUE);
  // Sampling factor 1 on every component stops the defaults from halving chroma, giving 4:4:4.
  if (o.fullChroma) {
    for (int i = 0; i < c.num_components; ++i)
      c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  }
  if (o.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // Markers may only be written after jpeg_start_compress and before the first scanline, so COM
  // segments land ahead of the pixel data.
  for (const std::string& text : o.comments) {
    jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>(text.data()),
                      static_cast<unsigned>(text.size()));
  }
  // Row offset in the interleaved buffer, for example 64 pixels × 3 components = 192 bytes a row.
  const size_t stride = static_cast<size_t>(o.width) * components;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = pixels + c.next_scanline * stride;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
}

int Decode(const std::string& jpeg, int denominator, DecodedJpeg* result,
           std::vector<uint8_t>* rows) {
  jpeg_decompress_struct c;
  FailJump err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JumpOnError;
  err.pub.emit_message = Quiet;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&c);
    return 0;
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&c, TRUE);
  // JCS_EXT_BGR is a libjpeg-turbo extension. It also expands grey input to three equal bytes.
  c.out_color_space = JCS_EXT_BGR;
  c.scale_num = 1;
  c.scale_denom = static_cast<unsigned>(denominator);
  // output_width and output_height are known only from here on, and already reflect the
  // 1/denominator scale.
  jpeg_start_decompress(&c);
  result->width = static_cast<int>(c.output_width);
  result->height = static_cast<int>(c.output_height);
  rows->resize(static_cast<size_t>(c.output_width) * 3 * c.output_height);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = rows->data() + static_cast<size_t>(c.output_scanline) * c.output_width * 3;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return 1;
}

}  // namespace

// Channel 0 rises with x, channel 1 with y. Cells 37 × 23 wide where (x/37 + y/23 + seed) % 5 == 0
// get +90, which makes hard edges. For x=100, y=50, channel 0: base 350, plus grain 0–15; the
// final & 0xFF wraps 350 to 94.
uint8_t PatternSample(uint32_t seed, int x, int y, int channel) {
  // Smooth gradients, a few hard edges and a little grain.
  int base = channel == 0 ? x * 3 + y : channel == 1 ? y * 2 + (x >> 1) : (x + y) * 5 / 4;
  if (((x / 37) + (y / 23) + static_cast<int>(seed)) % 5 == 0) base += 90;
  base += static_cast<int>(
      Mix(seed * 0x9E3779B9u ^ static_cast<uint32_t>(x * 7919 + y * 104729 + channel)) & 15);
  return static_cast<uint8_t>(base & 0xFF);
}

std::string MakeJpeg(const JpegOptions& o) {
  const int components = o.colour == JpegOptions::Colour::kGrey   ? 1
                         : o.colour == JpegOptions::Colour::kCmyk ? 4
                                                                  : 3;
  std::vector<unsigned char> pixels(static_cast<size_t>(o.width) * o.height * components);
  size_t i = 0;
  for (int y = 0; y < o.height; ++y)
    for (int x = 0; x < o.width; ++x)
      for (int k = 0; k < components; ++k) pixels[i++] = PatternSample(o.seed, x, y, k);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  Compress(o, pixels.data(), components, &out, &size);
  // jpeg_mem_dest allocated `out` with malloc, so it is copied out and then released with free.
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

DecodedJpeg DecodeJpegReference(const std::string& jpeg, int denominator) {
  DecodedJpeg result;
  std::vector<uint8_t> rows;
  if (!Decode(jpeg, denominator, &result, &rows)) return DecodedJpeg{};
  result.bgr = std::move(rows);
  return result;
}

// Starts at 2 to skip SOI, then hops segment to segment using each 16-bit length. For SOI, a COM
// of length 10 at 2 (next 14), then SOF0 of length 17 at 14, the answer is 33. C4, C8 and CC share
// the SOF code range but are not frame headers.
size_t AfterFrameHeader(const std::string& jpeg) {
  size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    if (static_cast<uint8_t>(jpeg[pos]) != 0xFF) return std::string::npos;
    auto code = static_cast<uint8_t>(jpeg[pos + 1]);
    size_t length = static_cast<size_t>(static_cast<uint8_t>(jpeg[pos + 2])) << 8 |
                    static_cast<uint8_t>(jpeg[pos + 3]);
    size_t next = pos + 2 + length;
    bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (frame) return next;
    pos = next;
  }
  return std::string::npos;
}

// A 5-byte payload gives FF code 00 07 and then the payload.
std::string Segment(uint8_t code, const std::string& payload) {
  std::string s;
  s += static_cast<char>(0xFF);
  s += static_cast<char>(code);
  size_t length = payload.size() + 2;
  s += static_cast<char>((length >> 8) & 0xFF);
  s += static_cast<char>(length & 0xFF);
  return s + payload;
}

}  // namespace harlowen::test
