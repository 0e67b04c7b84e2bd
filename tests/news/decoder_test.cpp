// The decoder's line decoders, output, marks, preview staging and checks.
#include "news/decoder.h"
#include "news/line_codecs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "decoder_test_support.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

using test::DecodeExact;
using test::RandomBytes;

std::string Crc32Hex(std::string_view data) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx",
                crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  return text;
}

std::string YencOf(std::string_view data) {
  std::string line;
  for (const auto& l : test::YencEncode(data, 1u << 30)) line += l;
  return line;
}

// A decoder writing into `sink`, in the given mode.
void OpenMemory(TDecoder& d, std::string* sink, int32_t mode, const char* name = "out.bin") {
  sink->clear();
  ASSERT_TRUE(d.OpenOutputStream(std::make_unique<TMemoryOutput>(sink), name, false, mode == kModeBase64));
  d.SetEncoding(mode);
}

// yEnc line cases. Each is wrapped in data bytes before and after (unless it must end the
// line), so every position against the 16- and 64-byte blocks and the line end is covered.
TEST(DecoderYenc, EdgeTableWithPadding) {
  struct Case {
    const char* what;
    std::string line;      // encoded text of the case
    std::string expected;  // its bytes
    bool endsLine;         // nothing may follow it
  };
  const Case cases[] = {
      {"escape at the end", "ab=J", "78\xe0", true},
      {"escaped NUL, CR and =", "=@=M=}", "\xd6\xe3\x13", false},
      {"= as the last character", "ab=", "78", true},
      {"escaped =", "==", "\xd3", false},
      {"escape chains", "===J====", "\xd3\xe0\xd3\xd3", false},
      {"=. sequence", "=.", "\xc4", false},
      {"leading dot", ".", "\x04", false},
      {"leading dots (unstuffed)", "..x", std::string("\x04\x04") + 'N', false},
      {"escape of a byte that needs none", "=n", std::string(1, '\x04'), false},
      {"every escape", "=@=J=M=}=n=I=`", "\xd6\xe0\xe3\x13\x04\xdf\xf6", false},
  };
  std::string sink;  // outlives the decoder, which flushes into it when destroyed
  TDecoder d;
  for (const auto& c : cases) {
    for (size_t before = 0; before < 140; ++before) {
      for (size_t after = 0; after < (c.endsLine ? 1u : 48u); after += (c.endsLine ? 1 : 7)) {
        std::string padBefore = RandomBytes(before, static_cast<uint32_t>(before));
        std::string padAfter = RandomBytes(after, static_cast<uint32_t>(100 + after));
        std::string line = YencOf(padBefore) + c.line + YencOf(padAfter);
        OpenMemory(d, &sink, kModeYenc);
        ASSERT_EQ(DecodeExact(d, line), kDecodeDone) << c.what;
        int64_t length = d.CloseOutput();
        ASSERT_EQ(length, static_cast<int64_t>(sink.size()));
        ASSERT_EQ(sink, padBefore + c.expected + padAfter) << c.what << " before=" << before << " after=" << after;
      }
    }
  }
}

// Every implementation the processor has agrees with a plain decoder on lines full of escapes,
// escape chains and escapes at block and line ends.
TEST(DecoderYenc, EveryKernelAgreesWithTheReference) {
  std::mt19937 rng(17);
  const char alphabet[] = "=====abcdefJM}n@.";
  for (int round = 0; round < 3000; ++round) {
    std::string line(rng() % 300, 'x');
    int density = 1 + static_cast<int>(rng() % 8);
    for (auto& ch : line) {
      ch = static_cast<int>(rng() % 16) < density ? alphabet[rng() % (sizeof alphabet - 1)] : static_cast<char>(rng());
    }
    std::string expected = test::YencDecodeReference(line);
    for (YencKernel kernel : {YencKernel::kScalar, YencKernel::kSse2, YencKernel::kAvx512}) {
      if (!YencKernelSupported(kernel)) continue;
      std::unique_ptr<char[]> exact(new char[line.size() + 1]);
      std::memcpy(exact.get(), line.data(), line.size());
      std::vector<uint8_t> out(line.size());
      size_t n = DecodeYencDataWith(kernel, exact.get(), line.size(), out.data());
      ASSERT_EQ(std::string(reinterpret_cast<char*>(out.data()), n), expected)
          << "kernel " << static_cast<int>(kernel) << " round " << round;
    }
  }
}

TEST(DecoderYenc, LongLinesAndControlLines) {
  std::string sink;  // outlives the decoder, which flushes into it when destroyed
  TDecoder d;
  OpenMemory(d, &sink, kModeYenc);
  EXPECT_EQ(DecodeExact(d, "=ypart begin=1 end=2558"), kDecodeDone);
  EXPECT_EQ(d.LineBytes(), 0);
  EXPECT_EQ(DecodeExact(d, std::string(510, 'k')), kDecodeDone);
  EXPECT_EQ(DecodeExact(d, std::string(2048, 'k')), kDecodeDone);  // up to the body line limit
  EXPECT_EQ(DecodeExact(d, std::string(2049, 'k')), kDecodeAbort);
  EXPECT_EQ(d.TotalBytes(), 2558);
  EXPECT_EQ(DecodeExact(d, "=yend size=2558"), kDecodeEnd);
  EXPECT_TRUE(d.YencEndSeen());
  EXPECT_EQ(d.YencError(), "");
  EXPECT_EQ(d.CloseOutput(), 2558);
  EXPECT_EQ(sink, std::string(2558, 'A'));
}

TEST(DecoderYenc, SizeAndCrcChecks) {
  const std::string data = RandomBytes(5000, 3);
  const std::string crc = Crc32Hex(data);
  struct Case {
    std::string ybegin;
    std::string yend;
    std::string error;  // fragment of the error, or "" for none
  };
  const Case cases[] = {
      {"=ybegin line=128 size=5000 name=a.jpg", "=yend size=5000 crc32=" + crc, ""},
      {"=ybegin line=128 size=5000 name=a.jpg", "=yend size=5000 crc32=deadbeef",
       "crc32=deadbeef but the file sums to "},
      {"=ybegin line=128 size=5000 name=a.jpg", "=yend size=4999 crc32=" + crc, "size=4999 but 5000 bytes decoded"},
      {"=ybegin part=1 line=128 size=5000 name=a.jpg", "=yend size=5000 part=1 pcrc32=" + crc, ""},
      {"=ybegin part=1 line=128 size=5000 name=a.jpg", "=yend size=5000 part=1 pcrc32=0 crc32=" + crc,
       "pcrc32=00000000 but the part sums to " + crc},
      // The whole-file sum of an unfinished file is not judged.
      {"=ybegin part=1 line=128 size=9000 name=a.jpg", "=yend size=5000 part=1 pcrc32=" + crc + " crc32=12345678", ""},
      // A sum field that cannot be read is reported, never passed as no sum.
      {"=ybegin line=128 size=5000 name=a.jpg", "=yend size=5000 crc32=" + crc + "0", "crc32= field unreadable"},
      {"=ybegin line=128 size=5000 name=a.jpg", "=yend size=5000 crc32=xyz", "crc32= field unreadable"},
      {"=ybegin line=128 size=5000 name=a.jpg", "=yend size=5000 crc32=", "crc32= field unreadable"},
      {"=ybegin part=1 line=128 size=5000 name=a.jpg", "=yend size=5000 part=1 pcrc32=12g4",
       "pcrc32= field unreadable"},
  };
  std::string sink;  // outlives the decoder, which flushes into it when destroyed
  TDecoder d;
  for (const auto& c : cases) {
    d.ScanHeaderLine(c.ybegin);
    OpenMemory(d, &sink, kModeYenc, "a.jpg");
    for (const auto& line : test::YencEncode(data)) ASSERT_EQ(d.DecodeLine(line), kDecodeDone);
    ASSERT_EQ(d.DecodeLine(c.yend), kDecodeEnd);
    d.CloseOutput();
    EXPECT_EQ(sink, data);  // a mismatch keeps the file
    if (c.error.empty()) {
      EXPECT_EQ(d.YencError(), "") << c.yend;
    } else {
      EXPECT_NE(d.YencError().find(c.error), std::string::npos) << d.YencError();
      EXPECT_EQ(d.YencError().rfind("yEnc check failed for a.jpg", 0), 0u) << d.YencError();
    }
  }
}

// The whole-file sum of a multi-part file holds when another file was decoded between its
// parts (the sum of what is on disk is read back) and when a part was retried from its mark.
TEST(DecoderYenc, WholeFileSumAcrossPartsAndOtherFiles) {
  test::TempDir dir;
  const std::string a = RandomBytes(70000, 21);
  const std::string b = RandomBytes(3000, 22);
  const std::string sumA = Crc32Hex(a);
  TDecoder d;
  auto part = [&](const std::string& name, int number, std::string_view bytes, int64_t total, bool last) {
    std::string ybegin = "=ybegin part=" + std::to_string(number) + " line=128 size=" + std::to_string(total) +
                         " name=" + name;
    ASSERT_FALSE(d.ScanHeaderLine(ybegin));
    ASSERT_TRUE(d.OpenOutputEx(dir.path(), name, number > 1));
    d.SetEncoding(kModeYenc);
    for (const auto& line : test::YencEncode(bytes)) ASSERT_EQ(d.DecodeLine(line), kDecodeDone);
    std::string yend = "=yend size=" + std::to_string(bytes.size()) + " part=" + std::to_string(number) +
                       " pcrc32=" + Crc32Hex(bytes) + (last ? " crc32=" + (name == "a.bin" ? sumA : Crc32Hex(b)) : "");
    ASSERT_EQ(d.DecodeLine(yend), kDecodeEnd);
    EXPECT_EQ(d.YencError(), "") << name << " part " << number;
    d.CloseOutput();
  };
  part("a.bin", 1, std::string_view(a).substr(0, 30000), 70000, false);
  part("b.bin", 1, b, 3000, true);
  part("a.bin", 2, std::string_view(a).substr(30000, 20000), 70000, false);
  part("a.bin", 3, std::string_view(a).substr(50000), 70000, true);
  EXPECT_EQ(dir.Read("a.bin"), a);

  // The same last part with a wrong whole-file sum is reported.
  std::string wrong = "=yend size=20000 part=3 crc32=00000001";
  dir.Write("c.bin", a.substr(0, 50000));
  d.ScanHeaderLine("=ybegin part=3 line=128 size=70000 name=c.bin");
  ASSERT_TRUE(d.OpenOutputEx(dir.path(), "c.bin", true));
  d.SetEncoding(kModeYenc);
  for (const auto& line : test::YencEncode(std::string_view(a).substr(50000))) d.DecodeLine(line);
  ASSERT_EQ(d.DecodeLine(wrong), kDecodeEnd);
  EXPECT_NE(d.YencError().find("crc32=00000001 but the file sums to " + sumA), std::string::npos) << d.YencError();
  d.CloseOutput();
}

// A part whose "=ypart begin=" is not where the file's bytes end is not this file's next part
// (another picture of the same name, or one after a gap): the file fails its check. An offset
// that cannot be read proves nothing.
TEST(DecoderYenc, PartThatDoesNotBeginWhereTheFileEnds) {
  test::TempDir dir;
  const std::string a = RandomBytes(9000, 31);
  struct Case {
    const char* ypart;  // of part 2, after 3000 bytes of part 1
    bool fails;
  };
  const Case cases[] = {{"=ypart begin=3001 end=6000", false},
                        {"=ypart begin=6001 end=9000", true},
                        {"=ypart begin=1 end=3000", true},
                        {"=ypart end=6000", false},
                        {"=ypart begin=x end=6000", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ypart);
    TDecoder d;
    dir.Write("a.bin", a.substr(0, 3000));
    d.ScanHeaderLine("=ybegin part=2 line=128 size=9000 name=a.bin");
    ASSERT_TRUE(d.OpenOutputEx(dir.path(), "a.bin", true));
    d.SetEncoding(kModeYenc);
    ASSERT_EQ(d.DecodeLine(c.ypart), kDecodeDone);
    for (const auto& line : test::YencEncode(std::string_view(a).substr(3000, 3000))) d.DecodeLine(line);
    ASSERT_EQ(d.DecodeLine("=yend size=3000 part=2 pcrc32=" + Crc32Hex(a.substr(3000, 3000))), kDecodeEnd);
    EXPECT_EQ(c.fails, d.YencMismatch());
    EXPECT_EQ(c.fails, d.YencError().find("but the file holds 3000 bytes") != std::string::npos) << d.YencError();
    d.CloseOutput();
  }
}

TEST(DecoderYenc, MissingYendKeepsTheBytesAndSaysSo) {
  std::string sink;  // outlives the decoder, which flushes into it when destroyed
  TDecoder d;
  OpenMemory(d, &sink, kModeYenc);
  for (const auto& line : test::YencEncode("abcdef")) d.DecodeLine(line);
  EXPECT_FALSE(d.YencEndSeen());
  EXPECT_EQ(d.CloseOutput(), 6);
  EXPECT_EQ(sink, "abcdef");
}

TEST(DecoderUu, LinesTable) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<DecodeResult> results;
    std::string expected;
  };
  const std::string full = RandomBytes(45, 1);
  const std::string fullLine = test::UuEncodeLine(full);
  const Case cases[] = {
      {"back quote only", {fullLine, "`", "end"}, {kDecodeDone, kDecodeDone, kDecodeEnd}, full},
      {"one trailing check character", {fullLine + "X"}, {kDecodeDone}, full},
      {"two trailing characters", {fullLine, fullLine + "XY"}, {kDecodeDone, kDecodeBadLine}, full},
      {"trailing blanks", {fullLine + "X \t"}, {kDecodeDone}, full},
      {"http link", {fullLine, "Mhttp://example.com/" + fullLine.substr(20)}, {kDecodeDone, kDecodeBadLine}, full},
      {"line cut short", {fullLine, fullLine.substr(0, 40)}, {kDecodeDone, kDecodeBadLine}, full},
      {"stripped trailing blanks in the last group", {"!    ", "\"!", "#!"},
       {kDecodeDone, kDecodeDone, kDecodeDone}, std::string("\x00\x04\x00\x04\x00\x00", 6)},
      {"lower-case letters read as upper-case", {"#86)c"}, {kDecodeDone}, "abc"},
      {"no alphabet for the first line", {"~~~~"}, {kDecodeAbort}, ""},
      {"end with nothing decoded", {"end"}, {kDecodeEnd}, ""},
  };
  std::string sink;  // outlives the decoder, which flushes into it when destroyed
  TDecoder d;
  for (const auto& c : cases) {
    OpenMemory(d, &sink, kModeUuXx);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      ASSERT_EQ(DecodeExact(d, c.lines[i]), c.results[i]) << c.what << " line " << i;
    }
    d.CloseOutput();
    EXPECT_EQ(sink, c.expected) << c.what;
  }
}

// Files shorter than one full line: the only line picks the alphabet.
TEST(DecoderUu, ShortFilesInBothAlphabets) {
  static constexpr char kXx[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string sink;  // outlives the decoder, which flushes into it when destroyed
  TDecoder d;
  for (size_t n = 0; n <= 45; ++n) {
    std::string data = RandomBytes(n, static_cast<uint32_t>(n));
    std::string uu = test::UuEncodeLine(data);
    std::string xx = uu;
    for (auto& ch : xx) ch = kXx[ch == '`' ? 0 : ch - 0x20];
    for (const auto& [line, label] : {std::pair{uu, "UUdecode"}, std::pair{xx, "XXdecode"}}) {
      OpenMemory(d, &sink, kModeUuXx);
      ASSERT_EQ(DecodeExact(d, line), kDecodeDone) << label << " " << n;
      EXPECT_STREQ(d.EncodingLabel(), label) << n;
      EXPECT_EQ(DecodeExact(d, "end"), kDecodeEnd);
      d.CloseOutput();
      EXPECT_EQ(sink, data) << label << " " << n;
    }
  }
}

TEST(DecoderUu, XxDataLineThatStartsWithEnd) {
  // 42 bytes give the length character 'e'; these bytes make the next two "nd".
  static constexpr char kXx[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string data(42, '\x5a');
  data[0] = '\xce';
  data[1] = '\x9a';
  std::string line = test::UuEncodeLine(data);
  for (auto& ch : line) ch = kXx[ch == '`' ? 0 : ch - 0x20];
  ASSERT_EQ(line.substr(0, 3), "end");
  std::string sink;  // outlives the decoder, which flushes into it when destroyed
  TDecoder d;
  OpenMemory(d, &sink, kModeUuXx);
  std::string first(45, '\0');
  std::string firstLine = test::UuEncodeLine(first);
  for (auto& ch : firstLine) ch = kXx[ch == '`' ? 0 : ch - 0x20];
  ASSERT_EQ(DecodeExact(d, firstLine), kDecodeDone);
  EXPECT_EQ(DecodeExact(d, line), kDecodeDone);
  EXPECT_EQ(DecodeExact(d, "end"), kDecodeEnd);
  d.CloseOutput();
  EXPECT_EQ(sink, first + data);
}

TEST(DecoderUu, EncodedLineTestForContinuations) {
  std::string sink;  // outlives the decoder, which flushes into it when destroyed
  TDecoder d;
  OpenMemory(d, &sink, kModeUuXx);
  EXPECT_FALSE(d.IsEncodedLine("M"));  // no alphabet chosen yet
  std::string full = test::UuEncodeLine(RandomBytes(45, 2));
  ASSERT_EQ(d.DecodeLine(full), kDecodeDone);
  EXPECT_TRUE(d.IsEncodedLine("Mxyz"));                                  // the full-line character
  EXPECT_TRUE(d.IsEncodedLine(test::UuEncodeLine(RandomBytes(7, 3))));   // a valid short line
  EXPECT_FALSE(d.IsEncodedLine("section 2 of 3 of file x.jpg"));
  EXPECT_FALSE(d.IsEncodedLine("end"));
  EXPECT_FALSE(d.IsEncodedLine(""));
}

TEST(DecoderBase64, LinesTable) {
  struct Case {
    const char* what;
    std::string line;
    DecodeResult result;
    std::string expected;
  };
  const std::string long1000 = RandomBytes(1000, 5);
  const Case cases[] = {
      {"four characters", "QUJD", kDecodeDone, "ABC"},
      {"two and ==", "QQ==", kDecodeDone, "A"},
      {"three and =", "QUI=", kDecodeDone, "AB"},
      {"padding mid-line", "QQ==QUI=", kDecodeDone, "AAB"},
      {"boundary", "--=_boundary", kDecodeEnd, ""},
      {"trailing white space", "QUJD \t ", kDecodeDone, "ABC"},
      {"a whole long line", test::Base64Encode(long1000), kDecodeDone, long1000},
      {"bad character", "QU*D", kDecodeBadLine, ""},
      {"incomplete group", "QUJDR", kDecodeBadLine, ""},
      {"= first", "=QUJ", kDecodeBadLine, ""},
      {"= second", "Q=JD", kDecodeBadLine, ""},
      {"= third, data fourth", "QQ=D", kDecodeBadLine, ""},
      {"inner blank", "QU JD", kDecodeBadLine, ""},
      {"empty after trimming", "  ", kDecodeDone, ""},
  };
  std::string sink;  // outlives the decoder, which flushes into it when destroyed
  TDecoder d;
  for (const auto& c : cases) {
    for (size_t pad = 0; pad < 48; pad += 3) {
      std::string padding = RandomBytes(pad, static_cast<uint32_t>(pad));
      bool padded = c.result == kDecodeDone && !c.expected.empty() && c.line.find_first_of("= \t") == std::string::npos;
      std::string line = padded ? test::Base64Encode(padding) + c.line + test::Base64Encode(padding) : c.line;
      OpenMemory(d, &sink, kModeBase64);
      ASSERT_EQ(DecodeExact(d, line), c.result) << c.what;
      d.CloseOutput();
      EXPECT_EQ(sink, padded ? padding + c.expected + padding : c.expected) << c.what;
      if (!padded) break;
    }
  }
  // The base64 test of continuation lines decodes without writing.
  OpenMemory(d, &sink, kModeBase64);
  EXPECT_TRUE(d.IsEncodedLine("QUJD"));
  EXPECT_FALSE(d.IsEncodedLine("QU*D"));
  EXPECT_FALSE(d.IsEncodedLine("--b"));
  d.CloseOutput();
  EXPECT_EQ(sink, "");
}

// A JPEG with a comment segment whose length is 0 or 1 is caught wherever the marker falls,
// also split over two lines; nothing of the hitting line is written.
TEST(DecoderExploit, CommentLengthZeroOrOneAcrossLines) {
  std::string sink;  // outlives the decoder, which flushes into it when destroyed
  TDecoder d;
  for (int length = 0; length <= 2; ++length) {
    for (size_t pad = 0; pad < 48; ++pad) {
      for (size_t split = 1; split <= 4; ++split) {
        std::string file = std::string("\xff\xd8", 2) + RandomBytes(pad, static_cast<uint32_t>(pad));
        for (auto& ch : file) {
          if (ch == '\xff') ch = '\x7f';
        }
        file[0] = '\xff';
        size_t marker = file.size();
        file += std::string("\xff\xfe\x00", 3) + static_cast<char>(length) + "tail";
        OpenMemory(d, &sink, kModeYenc, "a.jpg");
        std::string first = file.substr(0, marker + split);
        std::string second = file.substr(marker + split);
        ASSERT_EQ(d.DecodeLine(YencOf(first)), split >= 4 && length < 2 ? kDecodeExploit : kDecodeDone);
        if (split < 4) {
          ASSERT_EQ(d.DecodeLine(YencOf(second)), length < 2 ? kDecodeExploit : kDecodeDone);
        }
        d.CloseOutput();
        if (length < 2) {
          EXPECT_EQ(sink, split >= 4 ? "" : first) << pad << " " << split;
        } else {
          EXPECT_EQ(sink, split >= 4 ? first : file);
        }
      }
    }
  }
}

// A yEnc JPEG in several parts is checked as one file: a marker in a later part, or one cut
// between two parts, is caught when the part is appended.
TEST(DecoderExploit, LaterPartsOfAFileAreChecked) {
  test::TempDir dir;
  std::string body = RandomBytes(5000, 7);
  for (auto& ch : body) {
    if (ch == '\xff') ch = '\x7f';
  }
  const std::string file = std::string("\xff\xd8", 2) + body + std::string("\xff\xfe\x00\x01", 4) + "tail";
  const size_t marker = 2 + body.size();
  for (size_t cut : {size_t{1000}, marker + 1, marker + 2, marker + 3}) {
    TDecoder d;
    const std::string name = "p" + std::to_string(cut) + ".jpg";
    auto part = [&](int number, std::string_view bytes) {
      d.ScanHeaderLine("=ybegin part=" + std::to_string(number) + " line=128 size=" + std::to_string(file.size()) +
                       " name=" + name);
      EXPECT_TRUE(d.OpenOutputEx(dir.path(), name, number > 1));
      d.SetEncoding(kModeYenc);
      DecodeResult last = kDecodeDone;
      for (const auto& line : test::YencEncode(bytes)) {
        last = d.DecodeLine(line);
        if (last != kDecodeDone) break;
      }
      d.CloseOutput();
      return last;
    };
    EXPECT_EQ(part(1, std::string_view(file).substr(0, cut)), kDecodeDone) << cut;
    EXPECT_EQ(part(2, std::string_view(file).substr(cut)), kDecodeExploit) << cut;
  }
}

TEST(DecoderOutput, PathLimitsAndUnsafeNames) {
  test::TempDir dir;
  TDecoder d;
  std::string folder = dir.path() + "/";
  folder += std::string(200 - folder.size(), 'f');
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  EXPECT_FALSE(d.OpenOutputEx(folder, std::string(47, 'n') + ".jpg", false));  // 200 + 51
  EXPECT_EQ(d.OutputError(), "path too long");
  EXPECT_TRUE(d.OpenOutputEx(folder, std::string(46, 'n') + ".jpg", false));   // 200 + 50
  d.CloseOutput();
  for (const char* name : {"../escape.jpg", "..", ".", "", "a/b.jpg"}) {
    EXPECT_FALSE(d.OpenOutputEx(dir.path(), name, false)) << name;
  }
  // A new file never replaces one that exists; appending continues it.
  dir.Write("x.bin", "old");
  EXPECT_FALSE(d.OpenOutputEx(dir.path(), "x.bin", false));
  ASSERT_TRUE(d.OpenOutputEx(dir.path(), "x.bin", true));
  d.SetEncoding(kModeYenc);
  d.DecodeLine(YencOf("new"));
  EXPECT_EQ(d.CloseOutput(), 6);
  EXPECT_EQ(dir.Read("x.bin"), "oldnew");
  EXPECT_EQ(d.CloseOutput(), 0);  // nothing open
}

TEST(DecoderOutput, WriteFailureAbortsAndCloseReportsIt) {
  std::string sink;  // outlives the decoder, which flushes into it when destroyed
  TDecoder d;
  ASSERT_TRUE(d.OpenOutputStream(std::make_unique<TMemoryOutput>(&sink, 100000), "f.bin", false, false));
  d.SetEncoding(kModeYenc);
  std::string data = RandomBytes(300000, 9);
  DecodeResult last = kDecodeDone;
  size_t lines = 0;
  for (const auto& line : test::YencEncode(data)) {
    last = d.DecodeLine(line);
    ++lines;
    if (last != kDecodeDone) break;
  }
  EXPECT_EQ(last, kDecodeAbort);
  EXPECT_LT(lines, 1100u);
  EXPECT_LE(sink.size(), 100000u);
  EXPECT_EQ(d.CloseOutput(), -1);
  EXPECT_EQ(d.OutputError(), "write: No space left on device");
  EXPECT_EQ(sink, data.substr(0, sink.size()));
}

// A retried article starts again from the mark; the file is cut there, so nothing of the
// failed attempt stays behind the repeated bytes.
TEST(DecoderOutput, RewindToMarkTruncates) {
  test::TempDir dir;
  TDecoder d;
  const std::string partOne = RandomBytes(100000, 1);
  const std::string partTwo = RandomBytes(150000, 2);
  ASSERT_TRUE(d.OpenOutputEx(dir.path(), "r.bin", false));
  d.SetEncoding(kModeYenc);
  EXPECT_EQ(d.RewindToMark(), -1);
  for (const auto& line : test::YencEncode(partOne)) d.DecodeLine(line);
  d.MarkPosition();
  EXPECT_EQ(d.Mark(), 100000);
  // The failed attempt got further than the retry will.
  for (const auto& line : test::YencEncode(partTwo + RandomBytes(90000, 3))) d.DecodeLine(line);
  EXPECT_EQ(d.RewindToMark(), 100000);
  EXPECT_EQ(d.Mark(), -1);
  EXPECT_EQ(d.TotalBytes(), 100000);
  struct stat st;
  ASSERT_EQ(stat(dir.File("r.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 100000);
  for (const auto& line : test::YencEncode(partTwo.substr(0, 70000))) d.DecodeLine(line);
  d.MarkPosition();
  for (const auto& line : test::YencEncode(partTwo.substr(70000, 100))) d.DecodeLine(line);  // buffered only
  EXPECT_EQ(d.RewindToMark(), 170000);
  for (const auto& line : test::YencEncode(partTwo.substr(70000))) d.DecodeLine(line);
  ASSERT_EQ(d.DecodeLine("=yend size=250000 crc32=" + Crc32Hex(partOne + partTwo)), kDecodeEnd);
  EXPECT_EQ(d.YencError(), "");  // the sums were rolled back too
  EXPECT_EQ(d.CloseOutput(), 250000);
  EXPECT_EQ(dir.Read("r.bin"), partOne + partTwo);
}

// The digest taken while writing is the file's own, and is withheld whenever the bytes on disk
// did not all pass through this decoder since the file was empty.
TEST(DecoderOutput, ContentDigestOnlyForFilesWrittenInOnePass) {
  test::TempDir dir;
  const std::string a = RandomBytes(90000, 31);
  const std::string b = RandomBytes(5000, 32);
  TDecoder d;
  d.SetContentDigest(true);
  auto write = [&](const char* name, bool append, std::string_view bytes) {
    EXPECT_TRUE(d.OpenOutputEx(dir.path(), name, append));
    d.SetEncoding(kModeYenc);
    for (const auto& line : test::YencEncode(bytes)) d.DecodeLine(line);
  };
  auto closed = [&](const char* name) {
    EXPECT_GE(d.CloseOutput(), 0);
    return std::make_pair(d.ContentDigest(), DupeFileDigest(dir.File(name)));
  };

  write("whole.bin", false, a);
  EXPECT_EQ(closed("whole.bin"), std::make_pair(Md5Hex(a), Md5Hex(a)));
  write("empty.bin", false, "");
  EXPECT_EQ(closed("empty.bin").first, Md5Hex(""));
  // Parts appended by the same decoder go on with the digest.
  write("parts.bin", false, std::string_view(a).substr(0, 30000));
  EXPECT_EQ(closed("parts.bin").first, Md5Hex(a.substr(0, 30000)));
  write("parts.bin", true, std::string_view(a).substr(30000, 40000));
  write("parts.bin", true, std::string_view(a).substr(70000));
  EXPECT_EQ(closed("parts.bin"), std::make_pair(Md5Hex(a), Md5Hex(a)));
  // Base64 goes the same way.
  ASSERT_TRUE(d.OpenOutput(dir.path(), "mime.bin"));
  d.SetEncoding(kModeBase64);
  for (size_t at = 0; at < b.size(); at += 57) d.DecodeLine(test::Base64Encode(std::string_view(b).substr(at, 57)));
  EXPECT_EQ(closed("mime.bin").first, Md5Hex(b));

  // Withheld: another file between two parts, a file begun elsewhere, a rewind, digesting off.
  write("gap.bin", false, std::string_view(a).substr(0, 1000));
  write("other.bin", false, b);
  EXPECT_EQ(closed("other.bin").first, Md5Hex(b));
  write("gap.bin", true, std::string_view(a).substr(1000));
  EXPECT_EQ(closed("gap.bin").first, "");
  dir.Write("elsewhere.bin", a.substr(0, 500));
  write("elsewhere.bin", true, std::string_view(a).substr(500));
  EXPECT_EQ(closed("elsewhere.bin").first, "");
  write("rewound.bin", false, std::string_view(a).substr(0, 40000));
  d.MarkPosition();
  for (const auto& line : test::YencEncode(b)) d.DecodeLine(line);
  EXPECT_EQ(d.RewindToMark(), 40000);
  for (const auto& line : test::YencEncode(std::string_view(a).substr(40000))) d.DecodeLine(line);
  EXPECT_EQ(closed("rewound.bin"), std::make_pair(std::string(), Md5Hex(a)));
  d.SetContentDigest(false);
  write("off.bin", false, b);
  EXPECT_EQ(closed("off.bin").first, "");
  // A close with nothing open leaves no digest of an earlier file behind.
  d.SetContentDigest(true);
  write("last.bin", false, b);
  closed("last.bin");
  EXPECT_EQ(d.CloseOutput(), 0);
  EXPECT_EQ(d.ContentDigest(), "");
}

TEST(DecoderOutput, AdoptsAReservedDescriptor) {
  test::TempDir dir;
  int fd = ::open(dir.File("held.jpg").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  TDecoder d;
  ASSERT_TRUE(d.OpenOutputEx(dir.path(), "held.jpg", false, fd));
  d.SetEncoding(kModeYenc);
  d.DecodeLine(YencOf("xyz"));
  EXPECT_EQ(d.CloseOutput(), 3);
  EXPECT_EQ(dir.Read("held.jpg"), "xyz");
}

// The preview gets a JPEG's bytes in order, in chunks of at most 2048 bytes, and is finished
// at every close; appended parts and other files get no preview.
TEST(DecoderPreview, StagingFeedsEveryByteInOrder) {
  test::TRecordingPreview::Log log;
  TDecoder d(std::make_unique<test::TRecordingPreview>(&log, 100));
  test::TempDir dir;
  const std::string jpeg = std::string("\xff\xd8", 2) + RandomBytes(30000, 4);
  ASSERT_TRUE(d.OpenOutputEx(dir.path(), "p.JPG", false));
  EXPECT_EQ(log.starts, 1);
  d.SetEncoding(kModeYenc);
  for (const auto& line : test::YencEncode(jpeg, 2048)) ASSERT_EQ(d.DecodeLine(line), kDecodeDone);
  EXPECT_TRUE(d.PictureReady());
  EXPECT_TRUE(d.TakeRepaintRequest());
  EXPECT_FALSE(d.TakeRepaintRequest());
  d.CloseOutput();
  EXPECT_EQ(log.finishes, 1);
  EXPECT_LE(log.largestFeed, 2048u);
  // All but what the stream kept back at the end.
  EXPECT_EQ(log.fed, jpeg.substr(0, log.fed.size()));
  EXPECT_GE(log.fed.size(), jpeg.size() - 100);

  ASSERT_TRUE(d.OpenOutputEx(dir.path(), "p.JPG", true));
  EXPECT_EQ(log.starts, 1);
  EXPECT_FALSE(d.PictureReady());
  d.CloseOutput();
  ASSERT_TRUE(d.OpenOutputEx(dir.path(), "p.png", false));
  EXPECT_EQ(log.starts, 1);
  d.CloseOutput();
  EXPECT_EQ(log.finishes, 1);
  for (const char* name : {"a.jpeg", "b.jpe", "c.Jpg"}) {
    ASSERT_TRUE(d.OpenOutputEx(dir.path(), name, false));
    d.CloseOutput();  // finished even with nothing staged
  }
  EXPECT_EQ(log.starts, 4);
  EXPECT_EQ(log.finishes, 4);
}

// A stream that stops consuming is abandoned instead of losing bytes in the middle.
TEST(DecoderPreview, StuckStreamEndsThePreviewNotTheFile) {
  test::TRecordingPreview::Log log;
  TDecoder d(std::make_unique<test::TRecordingPreview>(&log, 1u << 30));
  std::string sink;
  ASSERT_TRUE(d.OpenOutputStream(std::make_unique<TMemoryOutput>(&sink), "s.jpg", false, false));
  d.SetEncoding(kModeYenc);
  const std::string data = RandomBytes(10000, 6);
  for (const auto& line : test::YencEncode(data)) ASSERT_EQ(d.DecodeLine(line), kDecodeDone);
  d.CloseOutput();
  EXPECT_EQ(sink, data);
  EXPECT_EQ(log.fed, "");
  EXPECT_EQ(log.finishes, 1);
}

}  // namespace
}  // namespace harlowen
