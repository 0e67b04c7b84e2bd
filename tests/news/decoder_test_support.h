/*
 * Test helpers for the decoder: a preview that records what it is fed, seeded random data,
 * reference encoders and decoders for yEnc, base64 and UU, and a driver that feeds whole articles
 * to a TDecoder. The driver sends each header line to the decoder, then routes each body line by
 * the kind of line the decoder reports. Its state_ moves from 0 (no open output) to 2 when a file
 * is opened, and to 1 between articles of the same post. In state 1 it waits for the next encoded
 * line before decoding resumes. Names of finished files, log messages and yEnc errors collect in
 * its public vectors.
 */
#pragma once
// Shared by the decoder tests: an output in memory, plain reference encoders, and a small
// driver that feeds articles to a decoder the way the download thread does.
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "news/decoder.h"
#include "news/decoder_output.h"
#include "news/jpeg_preview.h"

namespace harlowen::test {

// Remembers every chunk it is fed; consumes all but `keep` bytes of each.
class TRecordingPreview final : public TJpegPreview {
 public:
  struct Log {
    int starts = 0;
    int finishes = 0;
    size_t largestFeed = 0;
    std::string fed;  // every byte consumed, in order
  };
  explicit TRecordingPreview(Log* log, size_t keep = 0) : log_(log), keep_(keep) {}
  void Start() override { ++log_->starts; }
  // Takes `*length - keep_` bytes and shifts the kept tail to the window's front, so the caller is
  // left holding at most `keep_` bytes; with length 10 and keep 3, 7 bytes are logged and 3 remain
  // at window[0..3).
  bool Feed(uint8_t* window, size_t* length) override {
    log_->largestFeed = std::max(log_->largestFeed, *length);
    size_t take = *length > keep_ ? *length - keep_ : 0;
    log_->fed.append(reinterpret_cast<const char*>(window), take);
    std::memmove(window, window + take, *length - take);
    *length -= take;
    return true;
  }
  void Finish() override { ++log_->finishes; }
  // True once any byte has been consumed.
  bool PictureStarted() const override { return !log_->fed.empty(); }

 private:
  Log* log_;
  size_t keep_;
};

inline std::string RandomBytes(size_t n, uint32_t seed) {
  // The same seed always gives the same bytes; each char keeps only the low 8 bits of the
  // generator's output.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Plain yEnc as the draft describes: NUL, LF, CR and "=" escaped.
inline std::vector<std::string> YencEncode(std::string_view data, size_t lineLength = 128) {
  std::vector<std::string> lines(1);
  for (unsigned char b : data) {
    // The offset wraps modulo 256: byte 214 becomes 0, which is escaped as "=" followed by 64
    // ("@").
    unsigned char c = static_cast<unsigned char>(b + 42);
    if (c == 0 || c == '\n' || c == '\r' || c == '=') {
      lines.back() += '=';
      c = static_cast<unsigned char>(c + 64);
    }
    lines.back() += static_cast<char>(c);
    // The length is checked after the append, so an escape pair can push a line one character past
    // lineLength.
    if (lines.back().size() >= lineLength) lines.emplace_back();
  }
  // Drops the empty line left after an exact break; empty data gives an empty vector.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

inline std::string YencDecodeReference(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '=') {
      // A trailing "=" with nothing after it adds no byte.
      if (i + 1 == line.size()) break;
      // Subtracting 106 undoes both the escape's 64 and the 42 offset in one step.
      out += static_cast<char>(static_cast<unsigned char>(line[++i]) - 106);
    } else {
      out += static_cast<char>(c - 42);
    }
  }
  return out;
}

inline std::string Base64Encode(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = (uint32_t(uint8_t(data[i])) << 16) | (uint32_t(uint8_t(data[i + 1])) << 8) | uint8_t(data[i + 2]);
    for (int k = 3; k >= 0; --k) out += kAlphabet[(v >> (6 * k)) & 63];
  }
  // A one-byte tail gives two characters and "=="; a two-byte tail gives three characters and "=".
  if (i + 1 == data.size()) {
    uint32_t v = uint32_t(uint8_t(data[i])) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == data.size()) {
    uint32_t v = (uint32_t(uint8_t(data[i])) << 16) | (uint32_t(uint8_t(data[i + 1])) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// One UU line (at most 45 bytes) with the back quote for zero.
inline std::string UuEncodeLine(std::string_view data) {
  // A zero maps to the back quote and any other value to v + 0x20, so a 45-byte line starts with
  // "M".
  auto ch = [](unsigned v) { return static_cast<char>(v == 0 ? '`' : v + 0x20); };
  std::string out(1, ch(static_cast<unsigned>(data.size())));
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t v = 0;
    // A short last group is padded with zero bytes and still yields four characters.
    for (size_t k = 0; k < 3; ++k) v = (v << 8) | (i + k < data.size() ? uint8_t(data[i + k]) : 0);
    for (int k = 3; k >= 0; --k) out += ch((v >> (6 * k)) & 63);
  }
  return out;
}

// Decodes one line from a buffer of exactly its size, so a read past its end is caught.
inline DecodeResult DecodeExact(TDecoder& decoder, std::string_view line, bool checkOnly = false) {
  // An empty line still gets a one-byte allocation, but the view passed on has length 0.
  std::unique_ptr<char[]> copy(new char[line.size() + (line.empty() ? 1 : 0)]);
  if (!line.empty()) std::memcpy(copy.get(), line.data(), line.size());
  return decoder.DecodeLine(std::string_view(copy.get(), line.size()), checkOnly);
}

// Feeds articles to a decoder as the download does (header lines, then body lines, with file
// starts, continuation over several articles, multi-part yEnc by part number and name).
class ArticleDriver {
 public:
  ArticleDriver(TDecoder& decoder, std::string folder) : d_(decoder), folder_(std::move(folder)) {}

  // `moreFollow`: another article of the same post comes next.
  void Article(const std::vector<std::string>& header, const std::vector<std::string>& body, bool moreFollow) {
    for (const auto& line : header) d_.ScanHeaderLine(line);
    // Marks the end of the header lines before any body line is handled.
    d_.EndMimeHeaders();
    for (const auto& line : body) BodyLine(line);
    // An output still open after the body either waits for the next article (state 1) or is closed
    // here.
    if (state_ != 0) {
      if (moreFollow) {
        state_ = 1;
      } else {
        Finish();
      }
    }
  }

  std::vector<std::string> log;
  std::vector<std::string> files;   // names of the files finished, in order
  std::vector<std::string> yencErrors;
  int state_ = 0;

 private:
  void BodyLine(const std::string& line) {
    // A line the decoder accepts as a header line goes no further.
    if (d_.ScanHeaderLine(line)) return;
    switch (d_.CurrentLineKind()) {
      case kLineBegin:
        StartUu(line);
        return;
      case kLineYbegin:
        StartYenc(line);
        return;
      default:
        break;
    }
    // A blank body line ends a MIME header block.
    if (line.empty()) {
      d_.EndMimeHeaders();
      return;
    }
    if (d_.MimeState() == kMimeHeadersDone) StartMime();
    // Decoding of a continued file resumes only at the first line the decoder judges encoded.
    if (state_ == 1 && d_.IsEncodedLine(line)) {
      d_.MarkPosition();
      state_ = 2;
    }
    if (state_ == 2) Step(line);
  }

  void ClosePrevious() {
    // A new begin line while a file is open closes the old one, which still lands in `files`.
    if (state_ != 0) {
      log.push_back("Previous file (" + name_ + ") incomplete");
      Finish();
    }
  }

  bool Open(const std::string& name, bool append, bool base64) {
    // Base64 output is always opened fresh; UU and yEnc go through OpenOutputEx with the append
    // flag.
    bool ok = base64 ? d_.OpenOutput(folder_, name) : d_.OpenOutputEx(folder_, name, append);
    if (!ok) {
      log.push_back("Decode init failed: " + d_.OutputError());
      return false;
    }
    name_ = name;
    state_ = 2;
    return true;
  }

  void StartUu(const std::string& line) {
    ClosePrevious();
    std::string name;
    if (!TDecoder::ParseBeginLine(line, name)) {
      log.push_back("Unable to parse filename");
    } else {
      Open(name, false, false);
    }
    d_.SetEncoding(kModeUuXx);
  }

  void StartYenc(const std::string& line) {
    ClosePrevious();
    std::string name;
    if (!YencGetName(line, name)) {
      log.push_back("Unable to parse filename");
      return;
    }
    int64_t part = YencGetPart(line);
    // Part 3 after part 1 logs "cur=3, last=1" and opens nothing; lastPart_ advances only when the
    // append succeeds.
    if (part > 1) {
      if (part != lastPart_ + 1) {
        log.push_back("multipart yenc: part out of sequence cur=" + std::to_string(part) +
                      ", last=" + std::to_string(lastPart_));
        return;
      }
      if (name != postedName_) {
        log.push_back("multipart yenc: part is not current yenc file");
        return;
      }
      if (Open(name, true, false)) lastPart_ = part;
      d_.SetEncoding(kModeYenc);
      return;
    }
    Open(name, false, false);
    // A first or unnumbered part restarts the sequence and names the post later parts must match.
    lastPart_ = part;
    postedName_ = name;
    d_.SetEncoding(kModeYenc);
  }

  void StartMime() {
    d_.ClearMimeHeaderState();
    if (d_.MimeTransferEncoding() != kTransferBase64) return;
    ClosePrevious();
    // A MIME part without a name is written as "unnamed.bin".
    std::string name = d_.MimePartName().empty() ? "unnamed.bin" : d_.MimePartName();
    Open(name, false, true);
    d_.SetEncoding(kModeBase64);
  }

  void Step(const std::string& line) {
    // A bad line is only logged and decoding continues; abort, end and exploit close the file
    // before logging.
    switch (d_.DecodeLine(line)) {
      case kDecodeBadLine:
        log.push_back("Decode bogus line (" + line + ")");
        break;
      case kDecodeAbort:
        Finish();
        log.push_back("Decode aborted (" + line + ")");
        break;
      case kDecodeEnd:
        Finish();
        log.push_back("\"end\" received. Decode completed.");
        break;
      case kDecodeExploit:
        Finish();
        log.push_back("Decode Aborted -- Jpeg Virus Detected");
        break;
      default:
        break;
    }
  }

  void Finish() {
    // The yEnc error is read before CloseOutput.
    if (!d_.YencError().empty()) yencErrors.push_back(d_.YencError());
    d_.CloseOutput();
    state_ = 0;
    files.push_back(name_);
  }

  TDecoder& d_;
  std::string folder_;
  std::string name_;
  std::string postedName_;
  // -1 means no yEnc part has been seen.
  int64_t lastPart_ = -1;
};

}  // namespace harlowen::test
