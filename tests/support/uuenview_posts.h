#pragma once
// Articles made by an independent encoder: uuenview encodes a file (UU, XX, base64 in MIME or
// yEnc, whole or split into parts) and "posts" it; the articles are caught before they leave
// and handed back in part order, headers and all. Needs the uudeview package; no GoogleTest.
#include <string>
#include <vector>

namespace harlowen::test {

struct UuenviewPost {
  std::string fileName;  // The name the encoded file carries.
  std::string data;      // Its contents.
  char encoding = 'y';   // 'u' UU, 'x' XX, 'b' base64, 'y' yEnc.
  int linesPerPart = 0;  // 0: one part; else at least 200.
  std::string subject;   // uuenview adds the file name and the part numbers.
  std::string from = "poster@example.test";
  std::string group = "alt.test";
};

// uuenview is installed.
bool HaveUuenview();
// The articles (LF line ends), or empty with `error` set.
std::vector<std::string> UuenviewArticles(const UuenviewPost& post, std::string* error = nullptr);

}  // namespace harlowen::test
