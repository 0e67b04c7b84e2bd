// The yEnc line decoders (every implementation the processor has, and the decoder's line path)
// against a plain decoder written from the rule: c - 42, "=" escapes the next character to
// e - 106, a final "=" gives nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "news/decoder.h"
#include "news/jpeg_virus_check.h"
#include "news/line_codecs.h"

namespace {

std::string Reference(const uint8_t* line, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    if (line[i] == '=') {
      if (i + 1 == length) break;
      out += static_cast<char>(line[++i] - 106);
    } else {
      out += static_cast<char>(line[i] - 42);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harlowen;
  const std::string expected = Reference(data, size);
  std::vector<uint8_t> out(size);
  const char* line = reinterpret_cast<const char*>(data);
  for (YencKernel kernel : {YencKernel::kScalar, YencKernel::kSse2, YencKernel::kAvx512}) {
    if (!YencKernelSupported(kernel)) continue;
    size_t n = DecodeYencDataWith(kernel, line, size, out.data());
    if (n != expected.size() || (n > 0 && std::memcmp(out.data(), expected.data(), n) != 0)) std::abort();
  }

  // Through the decoder: lines up to the limit decode the same, longer ones abort.
  std::string_view text(line, size);
  if (text.substr(0, 5) == "=yend" || text.substr(0, 6) == "=ypart") return 0;
  std::string sink;
  TDecoder decoder;
  decoder.OpenOutputStream(std::make_unique<TMemoryOutput>(&sink), "x.bin", false, false);
  decoder.SetEncoding(kModeYenc);
  DecodeResult result = decoder.DecodeLine(text);
  decoder.CloseOutput();
  JpegVirusState virus;
  JpegVirusReset(virus);
  bool exploit = JpegVirusCheckBuffer(virus, reinterpret_cast<const uint8_t*>(expected.data()), expected.size());
  if (size > TDecoder::kMaxYencLine) {
    if (result != kDecodeAbort || !sink.empty()) std::abort();
  } else if (exploit) {
    if (result != kDecodeExploit || !sink.empty()) std::abort();  // a JPEG's bad comment: nothing written
  } else if (result != kDecodeDone || sink != expected) {
    std::abort();
  }
  return 0;
}
