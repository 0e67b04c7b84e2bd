// Files encoded by an independent encoder (uuenview) decode byte-identical through the
// decoder's line entry points, single and multi-part; uudeview agrees on hand-made edge lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "decoder_test_support.h"
#include "news/decoder.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int Shell(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()); }

bool HaveUuenview() { return Shell("command -v uuenview") == 0 && Shell("command -v uudeview") == 0; }

// Encodes `data` as the file `name` with uuenview and `flags` into numbered part files;
// answers each part's lines, in part order.
std::vector<std::vector<std::string>> EncodeParts(const test::TempDir& dir, const std::string& name,
                                                  const std::string& data, const std::string& flags) {
  dir.Write(name, data);
  fs::create_directories(dir.File("parts"));
  fs::create_directories(dir.File("out"));
  std::vector<std::vector<std::string>> articles;
  if (Shell("cd " + dir.path() + " && uuenview " + flags + " -od parts " + name) != 0) return articles;
  std::vector<std::string> parts;
  for (const auto& entry : fs::directory_iterator(dir.File("parts"))) parts.push_back(entry.path());
  std::sort(parts.begin(), parts.end());
  for (const auto& part : parts) articles.push_back(ReadLines(part));
  return articles;
}

struct Encoding {
  const char* flag;
  bool multiPart;
};

// One file through uuenview and back.
void RoundTrip(const std::string& data, const Encoding& encoding) {
  test::TempDir dir;
  const std::string name = "f" + std::to_string(data.size()) + ".bin";
  std::vector<std::vector<std::string>> articles;
  std::vector<std::string> header;
  if (std::string(encoding.flag) == "-b") {
    // One MIME article: headers, then the multipart body with the base64 part.
    dir.Write(name, data);
    fs::create_directories(dir.File("out"));
    ASSERT_EQ(Shell("cd " + dir.path() + " && uuenview -b -a " + name + " </dev/null >msg"), 0);
    auto lines = ReadLines(dir.File("msg"));
    auto blank = std::find(lines.begin(), lines.end(), "");
    header.assign(lines.begin(), blank);
    articles.emplace_back(blank == lines.end() ? blank : blank + 1, lines.end());
  } else {
    articles = EncodeParts(dir, name, data, std::string(encoding.flag) + (encoding.multiPart ? " -200" : ""));
    ASSERT_FALSE(articles.empty());
    if (encoding.multiPart && data.size() > 100000) {
      ASSERT_GT(articles.size(), 1u);
    }
  }

  TDecoder decoder;
  test::ArticleDriver driver(decoder, dir.File("out"));
  for (size_t i = 0; i < articles.size(); ++i) {
    driver.Article(i == 0 ? header : std::vector<std::string>{}, articles[i], i + 1 < articles.size());
  }
  SCOPED_TRACE(std::string(encoding.flag) + (encoding.multiPart ? " multi-part " : " ") + name);
  ASSERT_TRUE(fs::exists(dir.File("out/" + name))) << ::testing::PrintToString(driver.log);
  std::string decoded = ReadFile(dir.File("out/" + name));
  ASSERT_EQ(decoded.size(), data.size());
  ASSERT_TRUE(decoded == data);
  for (const auto& line : driver.log) {
    EXPECT_EQ(line.find("Decode bogus"), std::string::npos) << line;
    EXPECT_EQ(line.find("aborted"), std::string::npos) << line;
    EXPECT_EQ(line.find("multipart yenc"), std::string::npos) << line;
  }
  EXPECT_TRUE(driver.yencErrors.empty()) << driver.yencErrors.front();
  EXPECT_EQ(driver.state_, 0);
}

TEST(UuenviewRoundTrip, EveryEncodingSingleAndMultiPart) {
  if (!HaveUuenview()) GTEST_SKIP() << "uuenview/uudeview not installed";
  // Sizes around the line and part boundaries of each encoding, and random ones up to 1 MiB.
  std::vector<size_t> sizes = {0, 1, 2, 3, 44, 45, 46, 57, 127, 128, 129, 4096,
                               45 * 198 + 10, 45 * 199 + 10, 45 * 200 + 10, 45 * 398 + 1, 128 * 199 + 3};
  std::mt19937 rng(2024);
  for (int i = 0; i < 4; ++i) sizes.push_back(rng() % (1u << 20));
  sizes.push_back(1u << 20);
  const Encoding encodings[] = {{"-u", false}, {"-u", true}, {"-x", false}, {"-x", true},
                                {"-y", false}, {"-y", true}, {"-b", false}};
  for (size_t size : sizes) {
    std::string data = test::RandomBytes(size, static_cast<uint32_t>(size));
    for (const auto& encoding : encodings) {
      if (size > 200000 && !encoding.multiPart && std::string(encoding.flag) != "-y") continue;
      RoundTrip(data, encoding);
      if (HasFatalFailure()) return;
    }
  }
}

// A multi-part yEnc post whose parts come out of order: the stray part is refused, and the
// file is complete only once the parts arrive in sequence.
TEST(UuenviewRoundTrip, YencPartsOutOfOrder) {
  if (!HaveUuenview()) GTEST_SKIP() << "uuenview not installed";
  test::TempDir dir;
  std::string data = test::RandomBytes(80000, 11);
  auto parts = EncodeParts(dir, "o.bin", data, "-y -200");
  ASSERT_EQ(parts.size(), 4u);
  TDecoder decoder;
  test::ArticleDriver driver(decoder, dir.File("out"));
  driver.Article({}, parts[0], true);
  driver.Article({}, parts[2], true);
  EXPECT_EQ(driver.log.back(), "multipart yenc: part out of sequence cur=3, last=1");
  driver.Article({}, parts[1], true);
  driver.Article({}, parts[2], true);
  driver.Article({}, parts[3], false);
  EXPECT_EQ(ReadFile(dir.File("out/o.bin")), data);
  EXPECT_TRUE(driver.yencErrors.empty());
}

// A corrupted part keeps its file but is reported by its part sum and the file's sum.
TEST(UuenviewRoundTrip, YencCorruptedPartIsReported) {
  if (!HaveUuenview()) GTEST_SKIP() << "uuenview not installed";
  test::TempDir dir;
  std::string data = test::RandomBytes(60000, 12);
  auto parts = EncodeParts(dir, "c.bin", data, "-y -200");
  ASSERT_EQ(parts.size(), 3u);
  // Change one data character of part 2 (not an escape, so the size stays).
  for (auto& line : parts[1]) {
    if (line.size() > 100 && line[0] != '=' && line[50] != '=' && line[49] != '=' && line[50] != 'q') {
      line[50] = 'q';
      break;
    }
  }
  TDecoder decoder;
  test::ArticleDriver driver(decoder, dir.File("out"));
  for (size_t i = 0; i < parts.size(); ++i) driver.Article({}, parts[i], i + 1 < parts.size());
  std::string decoded = ReadFile(dir.File("out/c.bin"));
  EXPECT_EQ(decoded.size(), data.size());
  EXPECT_NE(decoded, data);
  ASSERT_EQ(driver.yencErrors.size(), 2u);
  EXPECT_NE(driver.yencErrors[0].find("c.bin part 2: pcrc32="), std::string::npos) << driver.yencErrors[0];
  EXPECT_NE(driver.yencErrors[1].find("c.bin part 3: crc32="), std::string::npos) << driver.yencErrors[1];
}

// uudeview, an independent decoder, reads hand-made edge lines the same way.
TEST(UuenviewRoundTrip, UudeviewAgreesOnEdgeLines) {
  if (!HaveUuenview()) GTEST_SKIP() << "uudeview not installed";
  test::TempDir dir;
  // (An "=" at the very end of a line is left out: uudeview takes the line end as the escaped
  // character, the decoder drops it; no encoder writes one.)
  const std::vector<std::string> data = {"ab=J", "=@=M=}==", "..x=.", "=n=I=`", "..", ".", "xy=J"};
  std::string expected;
  for (const auto& line : data) expected += test::YencDecodeReference(line);
  // uudeview looks for a header before it trusts a short file.
  std::string article = "Subject: edge lines\n\n=ybegin line=128 size=" + std::to_string(expected.size()) +
                        " name=e.bin\n";
  for (const auto& line : data) article += line + "\n";
  article += "=yend size=" + std::to_string(expected.size()) + "\n";
  dir.Write("e.txt", article);
  fs::create_directories(dir.File("ref"));
  fs::create_directories(dir.File("out"));
  ASSERT_EQ(Shell("cd " + dir.path() + " && uudeview -i -q -p ref/ e.txt"), 0);
  TDecoder decoder;
  test::ArticleDriver driver(decoder, dir.File("out"));
  auto lines = ReadLines(dir.File("e.txt"));
  driver.Article({lines[0]}, std::vector<std::string>(lines.begin() + 2, lines.end()), false);
  EXPECT_EQ(ReadFile(dir.File("out/e.bin")), expected);
  EXPECT_EQ(ReadFile(dir.File("ref/e.bin")), expected);
}

}  // namespace
}  // namespace harlowen
