#pragma once
// One message to post: its three header values and its body lines (without line ends).
// An empty header value is left out of the article.
#include <string>
#include <string_view>
#include <vector>

namespace harlowen {

struct TPostMsg {
  std::string newsgroups;
  std::string from;
  std::string subject;
  std::vector<std::string> lines;

  void SetNewsgroups(std::string_view text) { newsgroups = text; }
  void SetFrom(std::string_view text) { from = text; }
  void SetSubject(std::string_view text) { subject = text; }
  void AddLine(std::string_view text) { lines.emplace_back(text); }
  size_t LineCount() const { return lines.size(); }
};

}  // namespace harlowen
