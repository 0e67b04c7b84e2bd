// Differential: the pattern automaton against the plain reference matcher. Input: a flags
// byte, then patterns separated by "\n", an empty line, then texts separated by "\n".
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/support/wildcard_reference.h"
#include "articles/pattern_automaton.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harlowen;
  if (size == 0) return 0;
  uint8_t flags = data[0];
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> patterns;
  std::vector<std::string_view> texts;
  bool inTexts = false;
  while (!input.empty()) {
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (!inTexts && line.empty()) {
      inTexts = true;
    } else if (inTexts) {
      texts.push_back(line);
    } else if (patterns.size() < 64) {
      // An entry is a text: it ends at its first NUL.
      patterns.emplace_back(line.substr(0, line.find('\0')));
    }
  }
  TReStringManager list;
  // Tiny cache bounds, so rebuilds and mid-text flushes happen on small inputs.
  if (flags & 1) list.SetStateLimit(1 + (flags >> 4));
  if (flags & 2) list.SetMemoryLimit(4096u * (1 + ((flags >> 2) & 3)));
  for (const std::string& p : patterns) list.Add(p);
  // Entries equal after NUL cutting are one entry; the reference sees each once too.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::string_view text : texts) {
      bool expected = test::ReferenceListMatches(patterns, text);
      if ((list.Match(text) == 1) != expected) std::abort();
    }
    // A change drops the automaton; the answers must follow.
    if (!patterns.empty()) {
      list.Remove(patterns.back(), true);
      std::string removed = patterns.back();
      patterns.erase(std::remove(patterns.begin(), patterns.end(), removed), patterns.end());
    }
  }
  return 0;
}
