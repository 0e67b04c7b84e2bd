/*
 * Reads and rewrites the COM segments of a JPEG file byte by byte. Load walks the header segments
 * from SOI to the first SOS or EOI, handing each listed comment to OnComment, which appends it to
 * the in-memory list, and skips every other segment by its length. WriteFile streams the source
 * into an AtomicFileWriter: header segments are copied, listed comments are dropped, the kept list
 * is written just before the frame header, and everything from the scan on is copied in 64 KiB
 * blocks before the temporary file is committed. The name/value helpers parse one comment's lines
 * into a caller-owned TNameValueList and format it back as CR LF lines. Each read and write helper
 * returns false on failure and leaves the reason in lastError_, so they chain with &&.
 */
#include "pictures/jpeg_comments.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pictures/picture_loading.h"
#include "platform/ascii.h"
#include "platform/atomic_file.h"

namespace harlowen {

namespace {

constexpr int kSoi = 0xD8;
constexpr int kEoi = 0xD9;
constexpr int kSos = 0xDA;
constexpr int kCom = 0xFE;
// Lines longer than this, counted before the CR is cut, are ignored by ParseNameValueLine.
constexpr size_t kMaxNameValueLine = 1024;

// True for the SOFn markers 0xC0..0xCF except DHT (0xC4), JPG (0xC8) and DAC (0xCC), which share
// the range but start no frame; CopyHeaders stops at the first of these so the kept comments can
// go in ahead of it.
bool IsFrameHeader(int marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A comment whose text starts with a zero byte is never listed, and an empty one holds nothing.
bool IsListed(const std::string& text) { return !text.empty() && text[0] != '\0'; }

// CR and LF are not blanks here: lines are split on LF and cut at CR before SkipBlanks runs.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Trims leading blanks only, so trailing blanks stay in a name or value: "a : b" gives the name "a
// " and the value "b".
std::string_view SkipBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

}  // namespace

TJpegComments::~TJpegComments() { Clear(); }

// The base stores each comment through AddComment, which refuses none here: a 16-bit COM length
// leaves at most 65533 text bytes, exactly kMaxCommentLength. AddComment also marks the list
// changed, and Load undoes that after reading.
void TJpegComments::OnComment(const char* text, size_t length) {
  AddComment(std::string_view(text, length));
}

void TJpegComments::Clear() {
  comments_.clear();
  changed_ = false;
}

// Keeps only the first reason, so the error that started a failing && chain is not overwritten by
// later ones; it always returns false.
bool TJpegComments::Fail(const char* text) {
  if (lastError_.empty()) lastError_ = text;
  return false;
}

// Each byte consumed is counted in inputPosition_, which ReadCommentText records as the comment's
// readPosition.
bool TJpegComments::ReadByte(int& c) {
  c = std::getc(input_);
  if (c == EOF) return Fail("Premature EOF in JPEG file");
  ++inputPosition_;
  return true;
}

// Big-endian, as JPEG lengths are: the bytes 0x01 0x02 give 258.
bool TJpegComments::ReadWord(unsigned& word) {
  int hi = 0;
  int lo = 0;
  if (!ReadByte(hi) || !ReadByte(lo)) return false;
  word = static_cast<unsigned>(hi) << 8 | static_cast<unsigned>(lo);
  return true;
}

// A write error replaces lastError_ outright, unlike Fail.
bool TJpegComments::WriteByte(int c) {
  char ch = static_cast<char>(c);
  if (output_->Write(std::string_view(&ch, 1))) return true;
  lastError_ = output_->Error();
  return false;
}

bool TJpegComments::WriteWord(unsigned word) {
  return WriteByte(static_cast<int>((word >> 8) & 0xFF)) &&
         WriteByte(static_cast<int>(word & 0xFF));
}

bool TJpegComments::WriteMarker(int marker) { return WriteByte(0xFF) && WriteByte(marker); }

// Drops any bytes up to an 0xFF, then any 0xFF fill bytes; the first byte that is not 0xFF is the
// marker code. Bytes dropped before the 0xFF are not copied by CopyHeaders either.
bool TJpegComments::NextMarker(int& marker) {
  int c = 0;
  do {
    if (!ReadByte(c)) return false;
  } while (c != 0xFF);
  do {
    if (!ReadByte(c)) return false;
  } while (c == 0xFF);
  marker = c;
  return true;
}

// The file must start with FF D8 exactly; no leading bytes are skipped.
bool TJpegComments::ReadSOI() {
  int c1 = 0;
  int c2 = 0;
  if (!ReadByte(c1) || !ReadByte(c2)) return false;
  if (c1 != 0xFF || c2 != kSoi) return Fail("Not a jpeg file");
  return true;
}

// The length word counts its own two bytes, so the loop reads length − 2 payload bytes; a length
// of 0 or 1 cannot be valid.
bool TJpegComments::SkipVariable() {
  unsigned length = 0;
  if (!ReadWord(length)) return false;
  if (length < 2) return Fail("Erroneous JPEG marker length");
  for (unsigned i = 2; i < length; ++i) {
    int c = 0;
    if (!ReadByte(c)) return false;
  }
  return true;
}

// Like SkipVariable, but it echoes the length and payload; the caller has already written the
// marker.
bool TJpegComments::CopyVariable() {
  unsigned length = 0;
  if (!ReadWord(length)) return false;
  if (length < 2) return Fail("Erroneous JPEG marker length");
  if (!WriteWord(length)) return false;
  for (unsigned i = 2; i < length; ++i) {
    int c = 0;
    if (!ReadByte(c) || !WriteByte(c)) return false;
  }
  return true;
}

// readPosition_ is taken just after the length word, before any text byte, and AddComment stamps
// it on every comment made from then on. A length of 2 gives empty text.
bool TJpegComments::ReadCommentText(std::string& text) {
  unsigned length = 0;
  if (!ReadWord(length)) return false;
  if (length < 2) return Fail("Erroneous JPEG marker length");
  readPosition_ = inputPosition_;
  text.clear();
  text.reserve(length - 2);
  for (unsigned i = 2; i < length; ++i) {
    int c = 0;
    if (!ReadByte(c)) return false;
    text += static_cast<char>(c);
  }
  return true;
}

// Unlisted comments are read and dropped here, so they never reach the list.
bool TJpegComments::ReadComment() {
  std::string text;
  if (!ReadCommentText(text)) return false;
  if (IsListed(text)) OnComment(text.data(), text.size());
  return true;
}

// Used while copying. A listed comment is dropped because the list stands for it, an empty one is
// dropped too, and only a comment whose text starts with a zero byte is written back. Its length
// is recomputed from the text, so 10 text bytes give 12.
bool TJpegComments::CopyUnlistedComment() {
  std::string text;
  if (!ReadCommentText(text)) return false;
  if (IsListed(text) || text.empty()) return true;
  if (!WriteMarker(kCom) || !WriteWord(static_cast<unsigned>(text.size() + 2))) return false;
  if (output_->Write(text)) return true;
  lastError_ = output_->Error();
  return false;
}

// Only the header is searched for comments, so nothing after the first scan is read.
bool TJpegComments::ReadSegments() {
  if (!ReadSOI()) return false;
  for (;;) {
    int marker = 0;
    if (!NextMarker(marker)) return false;
    if (marker == kEoi || marker == kSos) return true;
    if (!(marker == kCom ? ReadComment() : SkipVariable())) return false;
  }
}

// Copies the header segments up to the frame header (or, after it, up to the scan), dropping
// every listed COM segment: the kept comments are written in their place. A comment that is
// never listed stays where it stood.
bool TJpegComments::CopyHeaders(int& endMarker, bool afterFrame) {
  for (;;) {
    int marker = 0;
    if (!NextMarker(marker)) return false;
    // Before the frame, the first SOFn ends the copy; after it, SOS does, and EOI ends either. The
    // end marker itself is left for the caller to write.
    if (marker == kEoi || (!afterFrame && IsFrameHeader(marker)) ||
        (afterFrame && marker == kSos)) {
      endMarker = marker;
      return true;
    }
    // SOS can only get here while no frame header has been seen.
    if (marker == kSos) return Fail("SOS without prior SOFn");
    if (marker == kCom) {
      if (!CopyUnlistedComment()) return false;
      continue;
    }
    // Every other segment is copied unchanged, marker first.
    if (!WriteMarker(marker) || !CopyVariable()) return false;
  }
}

// Writes each kept comment, in list order, as a new COM segment; a text of n bytes gets length n +
// 2, which fits 16 bits because texts are capped at kMaxCommentLength.
bool TJpegComments::WriteComments() {
  for (const TJpegComment& c : comments_) {
    if (!WriteMarker(kCom) || !WriteWord(static_cast<unsigned>(c.text.size() + 2))) return false;
    if (!output_->Write(c.text)) {
      lastError_ = output_->Error();
      return false;
    }
  }
  return true;
}

// From the scan (or EOI) on, the rest of the file is copied as it is. A short read ends the loop,
// and ferror tells a read error from the end of the file.
bool TJpegComments::CopyRest() {
  std::array<char, 65536> block;
  for (;;) {
    size_t n = std::fread(block.data(), 1, block.size(), input_);
    if (n > 0 && !output_->Write(std::string_view(block.data(), n))) {
      lastError_ = output_->Error();
      return false;
    }
    if (n < block.size()) break;
  }
  if (std::ferror(input_)) return Fail("Read error in JPEG file");
  return true;
}

// The list is cleared only after the open succeeds, so a file that cannot be opened leaves the
// previous comments. lastPath_ is set even when reading failed.
int TJpegComments::Load(const std::string& path) {
  std::FILE* in = OpenPictureFile(path);
  if (in == nullptr) {
    lastError_ = std::strerror(errno);
    return 0;
  }
  Clear();
  lastError_.clear();
  input_ = in;
  inputPosition_ = 0;
  readPosition_ = 0;
  bool ok = ReadSegments();
  changed_ = false;
  lastPath_ = path;
  std::fclose(in);
  input_ = nullptr;
  return ok ? 1 : 0;
}

// A failed load also counts as loaded here, because Load sets lastPath_ and clears changed_ either
// way.
int TJpegComments::LoadIfChanged(const std::string& path) {
  if (path == lastPath_ && !changed_) return 1;
  return Load(path);
}

// The order is SOI, the headers up to the frame header, the kept comments, then the frame marker;
// with no frame header the comments go before EOI. The output stays a temporary file until Commit,
// and any failure aborts it, so the target is untouched. changed_ is cleared only after a
// successful commit.
int TJpegComments::WriteFile(const std::string& source, const std::string& target) {
  lastError_.clear();
  std::FILE* in = OpenPictureFile(source);
  if (in == nullptr) {
    lastError_ = "cannot open " + source;
    return 0;
  }
  AtomicFileWriter out;
  if (!out.Open(target, 0644, true)) {
    lastError_ = out.Error();
    std::fclose(in);
    return 0;
  }
  input_ = in;
  output_ = &out;
  inputPosition_ = 0;
  int end = 0;
  bool ok = ReadSOI() && WriteMarker(kSoi) && CopyHeaders(end, false) && WriteComments() &&
            WriteMarker(end);
  // Old comments between the frame header and the scan were read into the list too: drop them.
  if (ok && IsFrameHeader(end)) ok = CopyVariable() && CopyHeaders(end, true) && WriteMarker(end);
  ok = ok && CopyRest();
  std::fclose(in);
  input_ = nullptr;
  // output_ points at the local writer, so it is cleared before the writer goes out of scope.
  output_ = nullptr;
  if (ok && !out.Commit()) {
    lastError_ = out.Error();
    ok = false;
  }
  if (!ok) {
    out.Abort();
    return 0;
  }
  changed_ = false;
  return 1;
}

int TJpegComments::Save(const std::string& path) {
  // A picture that is a symbolic link is rewritten where the link points, as an editor does:
  // the link stays a link.
  char* resolved = ::realpath(path.c_str(), nullptr);
  // When realpath fails, the path is used as given; the source is always read through the path as
  // given.
  const std::string target = resolved != nullptr ? std::string(resolved) : path;
  std::free(resolved);
  return WriteFile(path, target);
}

// Texts over kMaxCommentLength cannot fit one COM segment and are refused. Callers keep the
// returned pointer: std::list never moves its nodes, so it stays valid until the node is erased.
TJpegComment* TJpegComments::AddComment(std::string_view text) {
  if (text.size() > kMaxCommentLength) return nullptr;
  comments_.push_back(TJpegComment{std::string(text), readPosition_});
  changed_ = true;
  return &comments_.back();
}

// A linear search by address, so a pointer that is no longer in the list is found missing instead
// of being used.
std::list<TJpegComment>::iterator TJpegComments::Find(const TJpegComment* node) {
  return std::find_if(comments_.begin(), comments_.end(),
                      [node](const TJpegComment& c) { return &c == node; });
}

// The node is taken as given; StoreNameValues checks that it is still in the list before calling.
int TJpegComments::SetCommentText(TJpegComment* node, std::string_view text) {
  if (node == nullptr || text.size() > kMaxCommentLength) return 0;
  node->text.assign(text);
  changed_ = true;
  return 1;
}

void TJpegComments::DeleteComment(TJpegComment* node) {
  auto it = Find(node);
  if (it == comments_.end()) return;
  comments_.erase(it);
  changed_ = true;
}

void TJpegComments::MoveCommentToEnd(TJpegComment* node) {
  auto it = Find(node);
  if (it == comments_.end()) return;
  // splice relinks the node without copying, so pointers to it stay valid.
  comments_.splice(comments_.end(), comments_, it);
  changed_ = true;
}

// Case-insensitive prefix match; the first comment in list order wins, so any later block is
// ignored.
TJpegComment* TJpegComments::FindNameValueSegment() {
  for (TJpegComment& c : comments_) {
    if (c.text.size() >= kNameValueHeader.size() &&
        EqualsNoCase(std::string_view(c.text).substr(0, kNameValueHeader.size()), kNameValueHeader))
      return &c;
  }
  return nullptr;
}

TJpegComment* TJpegComments::CreateNameValueSegment() { return AddComment(kNameValueHeader); }

// When there is no block, one holding only the header is appended and created is set to 1; it gets
// no pairs until StoreNameValues. AddComment cannot refuse that short header, so block is not null
// here.
void TJpegComments::GetNameValues(TNameValueList& list, int& created) {
  created = 0;
  list.block = FindNameValueSegment();
  if (list.block != nullptr) {
    ParseNameValues(list, list.block->text);
    return;
  }
  list.block = CreateNameValueSegment();
  created = 1;
}

// Splits on LF only. The header line is parsed too and skipped for its comment-id name. For
// example, "comment-id: kv-namevalue\r\nsize: 12\r\nnote" gives one pair, size with value 12, and
// the unended "note" is dropped. Pairs are appended to whatever the list already holds.
void TJpegComments::ParseNameValues(TNameValueList& list, std::string_view text) {
  size_t start = 0;
  for (;;) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) break;  // a last line without LF is not taken
    ParseNameValueLine(list, text.substr(start, lf - start));
    start = lf + 1;
  }
}

// CR and everything after it are cut, and the first colon splits the name from the value, so a
// value may hold colons: "url: a:b" gives url and a:b. Lines without a colon are skipped, and
// repeated names are all kept.
void TJpegComments::ParseNameValueLine(TNameValueList& list, std::string_view line) {
  if (line.size() > kMaxNameValueLine) return;
  line = line.substr(0, line.find('\r'));
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = SkipBlanks(line.substr(0, colon));
  std::string_view value = SkipBlanks(line.substr(colon + 1));
  if (EqualsNoCase(name, "comment-id")) return;
  AddNameValue(list, name, value);
}

// The header line always comes first, so FindNameValueSegment finds the result again; each pair is
// written as "name: value" ending CR LF.
std::string TJpegComments::FormatNameValues(const TNameValueList& list) const {
  std::string text(kNameValueHeader);
  text += "\r\n";
  for (const TNameValue& p : list.pairs) {
    text += p.name;
    text += ": ";
    text += p.value;
    text += "\r\n";
  }
  return text;
}

// Returns the first case-insensitive match, so when a name is repeated, SetNameValue only ever
// changes the first of them.
TNameValue* TJpegComments::FindName(TNameValueList& list, std::string_view name) {
  for (TNameValue& p : list.pairs) {
    if (EqualsNoCase(p.name, name)) return &p;
  }
  return nullptr;
}

// Appends even when the name exists. Pointers into pairs stay valid because it is a std::list.
TNameValue* TJpegComments::AddNameValue(TNameValueList& list, std::string_view name,
                                        std::string_view value) {
  list.pairs.push_back(TNameValue{std::string(name), std::string(value)});
  return &list.pairs.back();
}

void TJpegComments::SetNameValue(TNameValueList& list, std::string_view name,
                                 std::string_view value) {
  if (TNameValue* p = FindName(list, name)) {
    p->value.assign(value);
  } else {
    AddNameValue(list, name, value);
  }
}

// Stored as decimal text: -42 becomes "-42".
void TJpegComments::SetNameValueInt(TNameValueList& list, std::string_view name, int64_t number) {
  SetNameValue(list, name, std::to_string(number));
}

void TJpegComments::MoveSegmentLast(TNameValueList& list) { MoveCommentToEnd(list.block); }

// The block is looked up first because it may have been deleted since GetNameValues. The formatted
// text replaces the block's whole text; over kMaxCommentLength it is refused and the old text
// stays.
int TJpegComments::StoreNameValues(TNameValueList& list) {
  if (list.block == nullptr || Find(list.block) == comments_.end()) return 0;
  return SetCommentText(list.block, FormatNameValues(list));
}

}  // namespace harlowen
