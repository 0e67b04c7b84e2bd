// Random articles through the decoder's line entry points, the way the download drives them:
// file starts, MIME headers, continuation, marks and roll-backs, with the output in memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "articles/string_helpers.h"
#include "news/decoder.h"

namespace {

using namespace harlowen;

// Checks the staging contract: chunks of at most 2048 bytes, bytes moved to the front.
class TCheckingPreview final : public TJpegPreview {
 public:
  explicit TCheckingPreview(size_t keep) : keep_(keep) {}
  void Start() override {}
  bool Feed(uint8_t* window, size_t* length) override {
    if (*length > 2048) std::abort();
    size_t take = *length > keep_ ? *length - keep_ : 0;
    std::memmove(window, window + take, *length - take);
    *length -= take;
    return ++feeds_ % 50 != 0;  // now and then the stream ends
  }
  void Finish() override {}
  bool PictureStarted() const override { return feeds_ > 2; }

 private:
  size_t keep_;
  int feeds_ = 0;
};

void CheckName(const std::string& name) {
  if (name.find('/') != std::string::npos || name == "." || name == ".." || (!name.empty() && name[0] == '.')) {
    std::abort();
  }
  if (!name.empty() && name.find_first_not_of(' ') == std::string::npos) std::abort();
  // The plainer name a stricter file system is offered keeps to its rules and its length.
  const std::string plain = PlainFileName(name, 64);
  if (plain.size() > 64 || plain.find_first_of("\\/:*?\"<>|") != std::string::npos || (name.empty() != plain.empty()))
    std::abort();
  for (char c : plain) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t control = data[0];
  const uint8_t limit = data[1];
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  TDecoder d(std::make_unique<TCheckingPreview>(control & 0x3F));
  std::string sink;
  int fileState = 0;
  int lineNumber = 0;
  auto open = [&](std::string_view name, bool append, bool base64) {
    if (!append) sink.clear();
    // A small limit now and then, so write failures happen in the middle.
    int64_t cap = (limit & 0x80) != 0 ? static_cast<int64_t>(limit & 0x7F) * 1024 : -1;
    if (cap >= 0 && static_cast<int64_t>(sink.size()) > cap) cap = -1;
    d.OpenOutputStream(std::make_unique<TMemoryOutput>(&sink, cap), name, append, base64);
    fileState = 2;
  };
  auto finish = [&] {
    bool wasOpen = d.IsOpen();
    int64_t length = d.CloseOutput();
    if (wasOpen && length >= 0 && length != static_cast<int64_t>(sink.size())) std::abort();
    fileState = 0;
  };

  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    ++lineNumber;

    std::string name;
    TDecoder::ParseBeginLine(line, name);
    CheckName(name);
    YencGetName(line, name);
    CheckName(name);
    YencGetPart(line);
    YencGetSize(line);

    if (d.ScanHeaderLine(line)) continue;
    CheckName(d.MimePartName());
    if (d.CurrentLineKind() == kLineBegin) {
      open((control & 1) != 0 ? "a.jpg" : "a.bin", false, false);
      d.SetEncoding(kModeUuXx);
      continue;
    }
    if (d.CurrentLineKind() == kLineYbegin) {
      bool append = YencGetPart(line) > 1 && (control & 2) != 0;
      open((control & 1) != 0 ? "y.jpg" : "y.bin", append, false);
      d.SetEncoding(kModeYenc);
      continue;
    }
    if (line.empty()) {
      d.EndMimeHeaders();
      // An empty line now and then stands for the end of an article.
      if ((control & 4) != 0 && fileState == 2) {
        fileState = 1;
        if ((control & 8) != 0) d.RewindToMark();
      }
      continue;
    }
    if (d.MimeState() == kMimeHeadersDone) {
      d.ClearMimeHeaderState();
      if (d.MimeTransferEncoding() == kTransferBase64) {
        open("m.jpg", false, true);
        d.SetEncoding(kModeBase64);
      }
    }
    if (fileState == 1 && d.IsEncodedLine(line)) {
      d.MarkPosition();
      fileState = 2;
    }
    if (fileState != 2) continue;
    int64_t before = d.TotalBytes();
    DecodeResult result = d.DecodeLine(line, (lineNumber & 15) == 15 && (control & 16) != 0);
    // Bad lines, ends and exploit hits write nothing.
    if ((result == kDecodeBadLine || result == kDecodeEnd || result == kDecodeExploit) && d.TotalBytes() != before) {
      std::abort();
    }
    if (result == kDecodeAbort || result == kDecodeEnd || result == kDecodeExploit) finish();
  }
  finish();
  return 0;
}
