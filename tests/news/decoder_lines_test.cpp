// Line classification, begin lines, yEnc keywords and MIME headers.
#include <gtest/gtest.h>

#include "news/decoder.h"

namespace harlowen {
namespace {

// Each case pairs a line with the kind ClassifyLine returns and the value it hands back: the text
// after "begin" and its whitespace, or after a header's colon. Header names match in any case,
// "begin" only in lower case, and "begin 648" fails because 8 is not an octal digit.
TEST(DecoderLines, ClassifyLine) {
  struct Case {
    const char* line;
    LineKind kind;
    const char* value;
  };
  const Case cases[] = {
      {"begin 644 a.jpg", kLineBegin, "644 a.jpg"},
      {"begin  0644\tb c.gif", kLineBegin, "0644\tb c.gif"},
      {"begin 644", kLineBegin, "644"},
      {"begin the show", kLineOther, ""},
      {"begin 648 x.jpg", kLineOther, ""},  // not octal
      {"begin 644x.jpg", kLineOther, ""},
      {"Begin 644 x.jpg", kLineOther, ""},  // case-sensitive
      {"beginning", kLineOther, ""},
      {"content-type: image/jpeg", kLineContentType, "image/jpeg"},
      {"CONTENT-TRANSFER-ENCODING:base64", kLineTransferEncoding, "base64"},
      {"Content-Disposition: attachment; filename=a.jpg", kLineDisposition, "attachment; filename=a.jpg"},
      {" name=x.jpg", kLineContinuation, "name=x.jpg"},
      {"\tfilename=y.jpg", kLineContinuation, "filename=y.jpg"},
      {"=yBegin line=128 size=3 name=a.jpg", kLineYbegin, "line=128 size=3 name=a.jpg"},
      {"=ybegin2", kLineOther, ""},
      {"=ypart begin=1", kLineOther, ""},
      {"", kLineOther, ""},
  };
  for (const auto& c : cases) {
    std::string_view value;
    EXPECT_EQ(TDecoder::ClassifyLine(c.line, &value), c.kind) << c.line;
    // The value is checked only for recognised kinds; for kLineOther the test leaves it unchecked.
    if (c.kind != kLineOther) {
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

// The cases show the name reduced to its last component after "/" or "\", quotes and a trailing
// "\r" dropped, and leading dots turned into underscores. Text up to a control character is cut
// away, and a name of only dots, or no name at all, fails.
TEST(DecoderLines, ParseBeginLine) {
  struct Case {
    const char* line;
    const char* name;  // null: no name
  };
  const Case cases[] = {
      {"begin 644 my picture.jpg trailing", "my picture.jpg"},
      {"begin 644 'a b.jpg'", "a b.jpg"},
      {"begin 644 \"  q.jpg\" more", "q.jpg"},
      {"begin 644 a.jpg\r", "a.jpg"},
      {"begin 0755 ../../etc/cron.d/x.sh", "x.sh"},
      {"begin 644 C:\\pics\\win.jpg", "win.jpg"},
      {"begin 644 .hidden.jpg", "_hidden.jpg"},  // shown, not hidden
      {"begin 644 ..hidden.jpg", "__hidden.jpg"},
      {"begin 644 ..", nullptr},
      {"begin 644 ...", nullptr},
      {"begin 644 . .", nullptr},
      {"begin 644 README", "README"},
      {"begin 644 ../etc/passwd", "passwd"},
      {"begin 644 bad\x01name.jpg", "name.jpg"},
      {"begin 644", nullptr},
      {"begin the show.jpg", nullptr},
      {"begin", nullptr},
      {"end", nullptr},
  };
  for (const auto& c : cases) {
    std::string name;
    // On failure the out string must stay empty, not keep a partial name.
    EXPECT_EQ(TDecoder::ParseBeginLine(c.line, name), c.name != nullptr) << c.line;
    EXPECT_EQ(name, c.name == nullptr ? "" : c.name) << c.line;
  }
}

// name= takes the rest of the line, so "part=9 size=1.jpg" after it belongs to the name and only
// keywords before it count. Keywords match in any case, a size too large for int64_t gives -1, and
// a part that is not a number gives -1.
TEST(DecoderLines, YencKeywordsBeforeTheName) {
  struct Case {
    const char* line;
    const char* name;
    int64_t part;
    int64_t size;
  };
  const Case cases[] = {
      {"=ybegin part=2 total=3 line=128 size=60000 name=b.bin", "b.bin", 2, 60000},
      {"=ybegin line=128 size=200 name=a part=9 size=1.jpg", "a part=9 size=1.jpg", -1, 200},
      {"=ybegin line=128 name=size=5.jpg", "size=5.jpg", -1, -1},
      {"=ybegin line=128 size= 12 name=  spaced name.jpg  \t", "spaced name.jpg", -1, 12},
      {"=ybegin PART=1 SIZE=5000000000 NAME=big.iso", "big.iso", 1, 5000000000},
      {"=ybegin size=99999999999999999999 name=huge.bin", "huge.bin", -1, -1},
      {"=ybegin part=x size=7 name=../../../root/.x.jpg", "_x.jpg", -1, 7},
      {"=ybegin size=7 name=dir/../ok.jpg", "ok.jpg", -1, 7},
      {"=ybegin size=7 name=\"quoted.jpg\"", "quoted.jpg", -1, 7},
      {"=ybegin part=1 size=7", "", 1, 7},
      {"=ybegin part=1 size=7 name=", "", 1, 7},
  };
  for (const auto& c : cases) {
    std::string name;
    // YencGetName returns true exactly when a non-empty name results; an empty or absent name=
    // yields false.
    EXPECT_EQ(YencGetName(c.line, name), *c.name != '\0') << c.line;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(YencGetPart(c.line), c.part) << c.line;
    EXPECT_EQ(YencGetSize(c.line), c.size) << c.line;
  }
}

// The decoder keeps MIME state across calls: headers move it from kMimeNone to kMimeInHeaders,
// EndMimeHeaders marks them done, and ClearMimeHeaderState starts a new block.
TEST(DecoderLines, MimeHeadersAndContinuations) {
  TDecoder d;
  EXPECT_EQ(d.MimeState(), kMimeNone);
  EXPECT_FALSE(d.ScanHeaderLine("Subject: hello"));
  EXPECT_TRUE(d.ScanHeaderLine("Content-Type: image/jpeg;"));
  EXPECT_EQ(d.MimeState(), kMimeInHeaders);
  EXPECT_EQ(d.MimeTypeToken(), "image/jpeg");
  EXPECT_EQ(d.MimePartName(), "");
  // A continuation adds parameters to the last MIME header. Of name= and filename= the later one
  // wins, so "../second.jpg" becomes "second.jpg".
  EXPECT_TRUE(d.ScanHeaderLine("\tname=\"first one.jpg\"; x=y; filename=../second.jpg"));
  EXPECT_EQ(d.MimePartName(), "second.jpg");  // a later key wins, made safe
  EXPECT_TRUE(d.ScanHeaderLine("Content-Transfer-Encoding: BASE64"));
  EXPECT_EQ(d.MimeTransferEncoding(), kTransferBase64);
  // The disposition's filename, '/tmp/..', leaves nothing usable after path stripping, so the
  // earlier good name is kept.
  EXPECT_TRUE(d.ScanHeaderLine("Content-Disposition: attachment; filename='/tmp/..'"));
  EXPECT_EQ(d.MimeTypeToken(), "attachment");  // the disposition's first token replaces the type
  EXPECT_EQ(d.MimePartName(), "second.jpg");   // an unsafe name does not replace a good one
  d.EndMimeHeaders();
  EXPECT_EQ(d.MimeState(), kMimeHeadersDone);
  // A continuation that follows no MIME header is an ordinary line.
  EXPECT_FALSE(d.ScanHeaderLine("X-Other: 1"));
  // After the headers are done, a continuation is not scanned into MIME state, though
  // CurrentLineKind still reports its kind.
  EXPECT_FALSE(d.ScanHeaderLine(" name=evil.jpg"));
  EXPECT_EQ(d.CurrentLineKind(), kLineContinuation);
  EXPECT_EQ(d.MimePartName(), "second.jpg");
  d.ClearMimeHeaderState();
  EXPECT_EQ(d.MimeState(), kMimeNone);

  // A new header block starts clean.
  EXPECT_TRUE(d.ScanHeaderLine("Content-Transfer-Encoding: x-uu"));
  EXPECT_EQ(d.MimeTransferEncoding(), kTransferUu);
  // With only an encoding header in the new block, the type token falls back to "unknown".
  EXPECT_EQ(d.MimeTypeToken(), "unknown");
  EXPECT_EQ(d.MimePartName(), "");
  // "8bit" needs no decoding and maps to kTransferNone.
  EXPECT_TRUE(d.ScanHeaderLine("Content-Transfer-Encoding: 8bit"));
  EXPECT_EQ(d.MimeTransferEncoding(), kTransferNone);
  EXPECT_TRUE(d.ScanHeaderLine("Content-Transfer-Encoding: x-xx"));
  EXPECT_EQ(d.MimeTransferEncoding(), kTransferXx);
}

}  // namespace
}  // namespace harlowen
