/*
 * Reads and writes INI-style text as an IniDocument: an ordered list of sections, each holding an
 * ordered list of name=value pairs, with names matched without regard to ASCII case. Parse fills
 * `index_`, which maps each folded section name to its position in `sections_`; Find, Append and
 * RemoveSection keep that map in step with the list. Value names are indexed only while parsing;
 * after that, Get, Set and Remove scan a section's values. With `escaped`, backslash escapes let
 * values hold CR, LF and NUL bytes and still read back byte for byte. Lines that cannot be read
 * are skipped, and only the first fault is reported.
 */
#include "platform/ini_codec.h"

#include <unordered_map>

namespace harlowen {

namespace {

// Spaces and tabs go from both ends, but a CR only from the end, where a CRLF line leaves it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A backslash that is the last character is kept as it is. For example, `a\nb` becomes a, newline,
// b, while `\x` stays two characters.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '\\' || i + 1 == s.size()) {
      out += c;
      continue;
    }
    char n = s[++i];
    switch (n) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case '0': out += '\0'; break;
      case '\\': out += '\\'; break;
      default:  // Unknown escape: keep both characters as written.
        out += '\\';
        out += n;
    }
  }
  return out;
}

// This undoes Unescape for the four escaped characters. A backslash is doubled, so the text `\n`
// written by a user comes back as itself, not as a newline.
void AppendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
}

// The lower-case form is the key for both index maps.
std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

}  // namespace

// A repeated section merges into the first one. A repeated value name replaces the earlier text
// but keeps its first position and its first spelling.
IniDocument IniDocument::Parse(std::string_view text, bool escaped, std::string* fault) {
  IniDocument doc;
  // Names are looked up by their lower-case form while reading, so a file of n lines costs n
  // look-ups, not a scan of its section for every line.
  std::unordered_map<std::string, size_t>& sectionAt = doc.index_;
  std::vector<std::unordered_map<std::string, size_t>> valueAt;
  size_t current = 0;
  bool inSection = false;
  size_t pos = 0;
  int64_t lineNumber = 0;
  auto faulty = [&](const char* what) {
    if (fault != nullptr && fault->empty()) *fault = "line " + std::to_string(lineNumber) + " " + what;
  };
  // This fault is set before any line is read, so faulty, which writes only into an empty `fault`,
  // leaves it in place. Parsing still goes on.
  if (fault != nullptr && text.find('\0') != std::string_view::npos) *fault = "it holds a NUL byte";
  while (pos < text.size()) {
    ++lineNumber;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // A last line with no "\n" is still read, and setting `pos` past the end stops the loop.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';') continue;
    if (trimmed.front() == '[') {
      // The last "]" closes the name, so "[a]b]" names "a]b". Any text after it is ignored, and
      // "[]" gives an empty section name.
      size_t close = trimmed.rfind(']');
      if (close == std::string_view::npos || close == 0) {
        faulty("is not a section name");
        continue;
      }
      std::string_view name = trimmed.substr(1, close - 1);
      auto [it, added] = sectionAt.try_emplace(Folded(name), doc.sections_.size());
      if (added) {
        doc.sections_.push_back({std::string(name), {}});
        valueAt.emplace_back();
      }
      current = it->second;
      inSection = true;
      continue;
    }
    if (!inSection) {  // Values before any section have no home.
      faulty("comes before any section");
      continue;
    }
    // The "=" is looked for in the untrimmed line, so with `escaped` the value keeps its spaces.
    // Only the name is trimmed.
    size_t eq = line.find('=');
    std::string_view name = eq == std::string_view::npos ? std::string_view() : Trim(line.substr(0, eq));
    if (name.empty()) {
      faulty("is not name=value");
      continue;
    }
    std::string_view raw = line.substr(eq + 1);
    // Our own escaped files keep values byte-exact; foreign profile files are trimmed as
    // Windows trims them.
    std::string value = escaped ? Unescape(raw) : std::string(Trim(raw));
    std::vector<Value>& values = doc.sections_[current].values;
    // Positions in `valueAt` run parallel to `sections_`, because each new section adds one map.
    auto [it, added] = valueAt[current].try_emplace(Folded(name), values.size());
    if (added) {
      values.push_back({std::string(name), std::move(value)});
    } else {
      values[it->second].text = std::move(value);
    }
  }
  return doc;
}

std::string IniDocument::Serialize(bool escaped) const {
  std::string out;
  for (const auto& s : sections_) {
    out += '[';
    out += s.name;
    out += "]\n";
    for (const auto& v : s.values) {
      out += v.name;
      out += '=';
      if (escaped) {
        AppendEscaped(out, v.text);
      } else {
        out += v.text;
      }
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

IniDocument::Section* IniDocument::Find(std::string_view section) {
  auto it = index_.find(Folded(section));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

const IniDocument::Section* IniDocument::Find(std::string_view section) const {
  auto it = index_.find(Folded(section));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

IniDocument::Section& IniDocument::Append(std::string_view section) {
  // emplace does not replace an existing key. Callers therefore check Find first, as AddSection
  // and Set do.
  index_.emplace(Folded(section), sections_.size());
  sections_.push_back({std::string(section), {}});
  return sections_.back();
}

bool IniDocument::HasSection(std::string_view section) const { return Find(section) != nullptr; }

bool IniDocument::AddSection(std::string_view section) {
  if (Find(section) != nullptr) return false;
  Append(section);
  return true;
}

// Entries after the removed one move down by one. Removing position 1 of three turns index 2 into
// 1.
bool IniDocument::RemoveSection(std::string_view section) {
  auto it = index_.find(Folded(section));
  if (it == index_.end()) return false;
  const size_t at = it->second;
  index_.erase(it);
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(at));
  for (auto& entry : index_) {
    if (entry.second > at) --entry.second;
  }
  return true;
}

// The first value whose name matches without regard to case wins. Parse and Set keep names unique
// within a section.
std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view name) const {
  const Section* s = Find(section);
  if (s == nullptr) return std::nullopt;
  for (const auto& v : s->values) {
    if (EqualsNoCase(v.name, name)) return v.text;
  }
  return std::nullopt;
}

// A missing section is appended, and a new name goes to the end of its section.
void IniDocument::Set(std::string_view section, std::string_view name, std::string_view text) {
  Section* s = Find(section);
  if (s == nullptr) s = &Append(section);
  for (auto& v : s->values) {
    if (EqualsNoCase(v.name, name)) {
      v.text.assign(text);
      return;
    }
  }
  s->values.push_back({std::string(name), std::string(text)});
}

// Only the first match is removed.
bool IniDocument::Remove(std::string_view section, std::string_view name) {
  Section* s = Find(section);
  if (s == nullptr) return false;
  for (auto it = s->values.begin(); it != s->values.end(); ++it) {
    if (EqualsNoCase(it->name, name)) {
      s->values.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace harlowen
