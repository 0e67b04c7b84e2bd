#pragma once
// The comment (COM) segments of a JPEG file, with the program's own name/value block: a comment
// whose text starts "comment-id: kv-namevalue" and holds one "name: value" line per pair, each
// line ending CR LF. Edits are kept in memory and written back by Save, which replaces the file
// safely (temporary file in the same folder, synced, renamed over the old one).
#include <cstdint>
#include <cstdio>
#include <list>
#include <string>
#include <string_view>

namespace harlowen {

class AtomicFileWriter;

struct TJpegComment {
  std::string text;
  int64_t readPosition = 0;  // input position of the COM segment being read when it was made
};

struct TNameValue {
  std::string name;
  std::string value;
};

// One per use, owned by the caller; `block` is the comment that holds the pairs.
struct TNameValueList {
  std::list<TNameValue> pairs;
  TJpegComment* block = nullptr;
};

class TJpegComments {
 public:
  // A COM segment's 16-bit length counts itself too.
  static constexpr size_t kMaxCommentLength = 65533;
  static constexpr std::string_view kNameValueHeader = "comment-id: kv-namevalue";

  TJpegComments() = default;
  virtual ~TJpegComments();
  TJpegComments(const TJpegComments&) = delete;
  TJpegComments& operator=(const TJpegComments&) = delete;

  // Called for each COM segment read whose text is neither empty nor starts with a zero byte;
  // stores it.
  virtual void OnComment(const char* text, size_t length);

  void Clear();
  // Clears and forgets the last path, so the next LoadIfChanged reads the file again (after it
  // was rewritten elsewhere).
  void Forget() {
    Clear();
    lastPath_.clear();
  }
  // 1 when the file was read whole; 0 when it cannot be opened or its header is damaged (the
  // comments read before the damage stay).
  int Load(const std::string& path);
  // 1 without reading when `path` is the last one loaded and nothing changed since.
  int LoadIfChanged(const std::string& path);
  // 1 when the file was rewritten with the kept comments. On failure it stays as it was. A
  // symbolic link is written through to its target, whose mode is kept.
  int Save(const std::string& path);
  // Copies `source` to `target` with the kept comments before the frame header and every old
  // listed comment of the header dropped; a comment never listed (its text starts with a zero
  // byte) stays where it stood. 1 on success.
  int WriteFile(const std::string& source, const std::string& target);

  // Null (nothing added) for a text over kMaxCommentLength.
  TJpegComment* AddComment(std::string_view text);
  // 0 for a text over kMaxCommentLength (the node keeps its text).
  int SetCommentText(TJpegComment* node, std::string_view text);
  void DeleteComment(TJpegComment* node);
  // A node that is not in the list is left alone.
  void MoveCommentToEnd(TJpegComment* node);
  const std::list<TJpegComment>& Comments() const { return comments_; }
  bool changed() const { return changed_; }
  // Why the last load or write failed ("Premature EOF in JPEG file", ...).
  const std::string& lastError() const { return lastError_; }

  // Name/value block.
  void GetNameValues(TNameValueList& list, int& created);
  void SetNameValue(TNameValueList& list, std::string_view name, std::string_view value);
  void SetNameValueInt(TNameValueList& list, std::string_view name, int64_t number);
  void MoveSegmentLast(TNameValueList& list);
  // 0 when there is no block or the text would exceed kMaxCommentLength.
  int StoreNameValues(TNameValueList& list);
  TNameValue* FindName(TNameValueList& list, std::string_view name);
  TNameValue* AddNameValue(TNameValueList& list, std::string_view name, std::string_view value);
  TJpegComment* FindNameValueSegment();
  TJpegComment* CreateNameValueSegment();
  void ParseNameValues(TNameValueList& list, std::string_view text);
  void ParseNameValueLine(TNameValueList& list, std::string_view line);
  std::string FormatNameValues(const TNameValueList& list) const;

 private:
  bool Fail(const char* text);
  bool ReadByte(int& c);
  bool ReadWord(unsigned& word);
  bool WriteByte(int c);
  bool WriteWord(unsigned word);
  bool WriteMarker(int marker);
  bool NextMarker(int& marker);
  bool ReadSOI();
  bool SkipVariable();
  bool CopyVariable();
  bool ReadCommentText(std::string& text);
  bool ReadComment();
  bool CopyUnlistedComment();
  bool ReadSegments();
  bool CopyHeaders(int& endMarker, bool afterFrame);
  bool WriteComments();
  bool CopyRest();
  std::list<TJpegComment>::iterator Find(const TJpegComment* node);

  std::list<TJpegComment> comments_;
  int64_t readPosition_ = 0;
  std::FILE* input_ = nullptr;
  AtomicFileWriter* output_ = nullptr;
  int64_t inputPosition_ = 0;
  bool changed_ = false;
  std::string lastPath_;
  std::string lastError_;
};

}  // namespace harlowen
