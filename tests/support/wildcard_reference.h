#pragma once
// A plain reference for the filter patterns, written for clarity, not speed: does any pattern
// occur in the text? "*" any run, "?" one byte, "\" quotes the next byte (a final "\" is
// itself), ASCII letters match either case, carriage returns in the text are skipped, the text
// ends at its first NUL, an empty pattern never matches. Shared by the tests and the
// differential fuzz target.
#include <string>
#include <string_view>
#include <vector>

namespace harlowen::test {

inline bool ReferencePatternOccurs(std::string_view pattern, std::string_view text) {
  struct Token {
    enum Kind { kStar, kAny, kByte } kind;
    unsigned char byte;
  };
  auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
  std::vector<Token> tokens{{Token::kStar, 0}};
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '*') {
      tokens.push_back({Token::kStar, 0});
    } else if (c == '?') {
      tokens.push_back({Token::kAny, 0});
    } else {
      if (c == '\\' && i + 1 < pattern.size()) c = pattern[++i];
      tokens.push_back({Token::kByte, fold(static_cast<unsigned char>(c))});
    }
  }
  if (pattern.empty()) return false;
  tokens.push_back({Token::kStar, 0});

  std::string subject;
  for (char c : text) {
    if (c == '\0') break;
    if (c != '\r') subject += c;
  }
  // can[j]: the first i tokens can match the first j bytes.
  std::vector<char> can(subject.size() + 1, 0);
  can[0] = 1;
  for (const Token& token : tokens) {
    std::vector<char> next(subject.size() + 1, 0);
    for (size_t j = 0; j <= subject.size(); ++j) {
      if (token.kind == Token::kStar) {
        next[j] = can[j] || (j > 0 && next[j - 1]);
      } else if (j > 0 && can[j - 1]) {
        next[j] = token.kind == Token::kAny || fold(static_cast<unsigned char>(subject[j - 1])) == token.byte;
      }
    }
    can.swap(next);
  }
  return can[subject.size()] != 0;
}

inline bool ReferenceListMatches(const std::vector<std::string>& patterns, std::string_view text) {
  for (const std::string& pattern : patterns) {
    if (ReferencePatternOccurs(pattern, text)) return true;
  }
  return false;
}

}  // namespace harlowen::test
