#pragma once
// INI text codec shared by the settings store (our registry stand-in) and profile files such as
// .cat files. Section and value names compare without case (ASCII), as in the registry and in
// Windows profile files; the order of sections and values is kept.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ascii.h"

namespace harlowen {

class IniDocument {
 public:
  struct Value {
    std::string name;
    std::string text;
  };
  struct Section {
    std::string name;
    std::vector<Value> values;
  };

  // Parses INI text. CRLF and LF line ends, blank lines and ';' comments are accepted; a
  // section name is taken literally between '[' and the last ']' (backslashes included).
  // With `escaped`, value texts use the escapes written by Serialize(escaped = true).
  // With `fault`, text that is not INI (a NUL byte, a line that is neither a section, a value
  // nor a comment, a value before any section) is described there, the first such line only.
  static IniDocument Parse(std::string_view text, bool escaped, std::string* fault = nullptr);
  // Writes LF-terminated INI text. With `escaped`, "\\", CR, LF and NUL inside values are
  // written as \\, \r, \n and \0, so any byte string survives a round trip.
  std::string Serialize(bool escaped) const;

  bool HasSection(std::string_view section) const;
  // Adds an empty section; answers false when it already existed.
  bool AddSection(std::string_view section);
  bool RemoveSection(std::string_view section);
  std::optional<std::string> Get(std::string_view section, std::string_view name) const;
  // Creates the section when it is missing.
  void Set(std::string_view section, std::string_view name, std::string_view text);
  bool Remove(std::string_view section, std::string_view name);
  const std::vector<Section>& Sections() const { return sections_; }

 private:
  Section* Find(std::string_view section);
  const Section* Find(std::string_view section) const;
  Section& Append(std::string_view section);
  std::vector<Section> sections_;
  // Section name lower-cased (ASCII) -> its place in sections_: a store of a thousand keys
  // (categories) is looked up without walking them all.
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace harlowen
