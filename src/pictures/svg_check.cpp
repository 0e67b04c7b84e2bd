/*
 * Decides whether an SVG text may be handed on, in one forward pass without building a tree.
 * Checker keeps a read position, a stack of the open element names, the text gathered inside the
 * current <style> and an element count. Document first rejects bad UTF-8 and control characters,
 * then loops, sending each construct to Text, Comment, CData, EndTag or StartTag. Every step stops
 * at the first fault, and Fail records the reason that Run reports.
 */
#include "pictures/svg_check.h"

#include <iterator>
#include <vector>

#include "articles/string_helpers.h"
#include "platform/ascii.h"

namespace harlowen {

namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Any byte from 0x80 up counts as a name character, so multi-byte UTF-8 names pass without
// decoding; Document has already checked that the text is UTF-8.
bool IsNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
// Drops everything up to the last colon, so "svg:style" and "style" are treated alike whatever the
// prefix.
std::string_view LocalName(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}
std::string_view TrimXmlSpace(std::string_view v) {
  while (!v.empty() && IsXmlSpace(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsXmlSpace(v.back())) v.remove_suffix(1);
  return v;
}
// Refuses the other C0 controls, the surrogates D800 to DFFF, FFFE and FFFF, and anything above
// 10FFFF.
bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}
// Example: 0xE9 takes the two-byte branch and becomes 0xC3 0xA9. Callers pass only characters that
// IsXmlChar allows.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

class Checker {
 public:
  // Keeps a view of the text and a reference to the limits, so both must outlive the Checker;
  // CheckMetafileSvg uses it only as a temporary.
  Checker(std::string_view s, const SvgLimits& limits) : s_(s), limits_(limits) {}

  // The element count is reported even on failure, up to and including the element that failed.
  SvgCheck Run() {
    SvgCheck result;
    if (Document()) {
      result.ok = true;
    } else {
      result.reason = reason_;
    }
    result.elements = elements_;
    return result;
  }

 private:
  // Returns false so a caller can write "return Fail(...)". Every caller stops at once, so the
  // reason kept is the first fault found.
  bool Fail(std::string why) {
    reason_ = std::move(why);
    return false;
  }
  bool At(std::string_view prefix) const { return s_.substr(pos_).starts_with(prefix); }
  void SkipSpace() {
    while (pos_ < s_.size() && IsXmlSpace(s_[pos_])) ++pos_;
  }
  // On failure pos_ is left where it was; on success the whole run of name characters is taken.
  bool Name(std::string_view& out) {
    const size_t start = pos_;
    if (pos_ >= s_.size() || !IsNameStart(static_cast<unsigned char>(s_[pos_]))) return false;
    while (pos_ < s_.size() && IsNameChar(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    out = s_.substr(start, pos_ - start);
    return true;
  }

  // The whole-text checks come first, so the scanners below need not look for NUL or other control
  // bytes.
  bool Document() {
    if (!IsValidUtf8(s_)) return Fail("the SVG is not UTF-8 text");
    for (char c : s_) {
      if (static_cast<unsigned char>(c) < 0x20 && !IsXmlSpace(c)) {
        return Fail("the SVG holds a control character");
      }
    }
    // The declaration is recognised only at offset 0 and only when "<?xml" is followed by a space
    // or '?'. "<?xml-stylesheet", or "<?xml" anywhere later, reaches the processing-instruction
    // refusal.
    if (At("<?xml") && s_.size() > 5 && (IsXmlSpace(s_[5]) || s_[5] == '?')) {
      if (!XmlDeclaration()) return false;
    }
    // "<!--" and "<![CDATA[" must be tested before the general "<!", and "</" before StartTag, or
    // they would be taken for something else.
    while (pos_ < s_.size()) {
      if (s_[pos_] != '<') {
        if (!Text()) return false;
      } else if (At("<!--")) {
        if (!Comment()) return false;
      } else if (At("<![CDATA[")) {
        // CDATA is refused outside the root even when it holds only spaces, unlike plain text.
        if (open_.empty()) return Fail("character data outside the root element");
        if (!CData()) return false;
      } else if (At("<!")) {
        return Fail("a document type or markup declaration");
      } else if (At("<?")) {
        return Fail("a processing instruction");
      } else if (At("</")) {
        if (!EndTag()) return false;
      } else if (!StartTag()) {
        return false;
      }
    }
    // Example: "<svg>" alone ends with one element open and fails as "an element is not closed".
    if (!rootClosed_) return Fail(open_.empty() ? "no root element" : "an element is not closed");
    return true;
  }

  // Only the declaration's own fields, in their order, with the values they may take: the renderer
  // must not read the text in another encoding than the one checked here, nor read anything the
  // check passed over.
  bool XmlDeclaration() {
    // The fields must appear in the order version, encoding, standalone, each at most once, and
    // version must come first. The while loop only moves forward through that list. Example:
    // "version='1.0' standalone='yes'" passes over encoding. A second "version" runs past the end
    // of the list and is "not understood", and "<?xml?>" fails for lacking a version.
    pos_ += 5;
    const char* const fields[] = {"version", "encoding", "standalone"};
    size_t next = 0;
    for (;;) {
      const size_t before = pos_;
      SkipSpace();
      if (pos_ >= s_.size()) return Fail("unterminated XML declaration");
      if (At("?>")) break;
      std::string_view field;
      // The pos_ == before test requires a space before each field, so "version='1.0'encoding=..."
      // is refused.
      if (pos_ == before || !Name(field)) return Fail("a malformed XML declaration");
      while (next < std::size(fields) && field != fields[next]) {
        if (next == 0) return Fail("an XML declaration without a version");
        ++next;
      }
      if (next == std::size(fields)) return Fail("an XML declaration field that is not understood");
      SkipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '=') return Fail("a malformed XML declaration");
      ++pos_;
      SkipSpace();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return Fail("a malformed XML declaration");
      const char quote = s_[pos_++];
      // The value runs to the next matching quote and is taken raw; references in it are not
      // decoded.
      const size_t close = s_.find(quote, pos_);
      if (close == std::string_view::npos) return Fail("unterminated XML declaration");
      const std::string_view value = s_.substr(pos_, close - pos_);
      pos_ = close + 1;
      // The version must pass IsXmlVersion, the encoding may only be UTF-8 (in any case), and
      // standalone only exactly "yes" or "no".
      const bool known = next == 0   ? IsXmlVersion(value)
                         : next == 1 ? EqualsNoCase(value, "UTF-8")
                                     : value == "yes" || value == "no";
      if (!known) {
        return Fail("an XML declaration whose " + std::string(fields[next]) + " is not understood");
      }
      ++next;
    }
    if (next == 0) return Fail("an XML declaration without a version");
    pos_ += 2;
    return true;
  }

  // "1.0" and "1.10" pass; "1.", "2.0" and "1.0a" fail.
  static bool IsXmlVersion(std::string_view v) {
    if (v.size() < 3 || !v.starts_with("1.")) return false;
    for (char c : v.substr(2)) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  }

  // The first "--" after "<!--" must be followed by '>', which refuses "--" anywhere inside a
  // comment.
  bool Comment() {
    const size_t end = s_.find("--", pos_ + 4);
    if (end == std::string_view::npos) return Fail("unterminated comment");
    if (end + 2 >= s_.size() || s_[end + 2] != '>') return Fail("\"--\" inside a comment");
    pos_ = end + 3;
    return true;
  }

  bool CData() {
    const size_t start = pos_ + 9;
    const size_t end = s_.find("]]>", start);
    if (end == std::string_view::npos) return Fail("unterminated CDATA section");
    if (InStyle()) style_.append(s_.substr(start, end - start));
    pos_ = end + 3;
    return true;
  }

  // A reference at '&', decoded onto `out`.
  bool Reference(std::string& out) {
    // The ';' must come within 12 characters of the '&', so a missing or distant one is reported
    // as a bare '&'. Only the five predefined entities and numeric references are allowed, since
    // no document type can define more.
    const size_t semi = s_.find(';', pos_);
    if (semi == std::string_view::npos || semi - pos_ > 12) return Fail("a bare '&'");
    const std::string_view name = s_.substr(pos_ + 1, semi - pos_ - 1);
    pos_ = semi + 1;
    if (name == "lt") {
      out.push_back('<');
    } else if (name == "gt") {
      out.push_back('>');
    } else if (name == "amp") {
      out.push_back('&');
    } else if (name == "quot") {
      out.push_back('"');
    } else if (name == "apos") {
      out.push_back('\'');
    } else if (name.size() >= 2 && name[0] == '#') {
      // Only a lowercase 'x' selects hex: "&#X41;" parses 'X' as a decimal digit and is refused as
      // malformed.
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty()) return Fail("an empty character reference");
      uint32_t c = 0;
      for (char d : digits) {
        uint32_t v;
        if (d >= '0' && d <= '9') {
          v = static_cast<uint32_t>(d - '0');
        } else if (hex && ToLowerAscii(d) >= 'a' && ToLowerAscii(d) <= 'f') {
          v = static_cast<uint32_t>(ToLowerAscii(d) - 'a' + 10);
        } else {
          return Fail("a malformed character reference");
        }
        c = c * (hex ? 16 : 10) + v;
        // Checking after each digit keeps c at most 10FFFF before the next multiply, so c * 16 +
        // 15 cannot overflow 32 bits.
        if (c > 0x10FFFF) return Fail("a character reference out of range");
      }
      if (!IsXmlChar(c)) return Fail("a character reference to a character XML does not allow");
      AppendUtf8(out, c);
    } else {
      return Fail("an entity reference");
    }
    return true;
  }

  // References are decoded as the text is read, so style text is checked in decoded form. Example:
  // "&#64;import" inside <style> becomes "@import" and is refused at </style>.
  bool Text() {
    std::string decoded;
    const size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != '<') {
      if (s_[pos_] == '&') {
        if (!Reference(decoded)) return false;
      } else {
        decoded.push_back(s_[pos_++]);
      }
    }
    // The "]]>" test runs on the raw text, so a "]]>" written with references is not caught here.
    if (s_.substr(start, pos_ - start).find("]]>") != std::string_view::npos) {
      return Fail("\"]]>\" in text");
    }
    if (open_.empty()) {
      // Outside the root only XML spaces may appear, judged after decoding, so "&#x20;" passes.
      if (!TrimXmlSpace(decoded).empty()) return Fail("text outside the root element");
      return true;
    }
    if (InStyle()) style_ += decoded;
    return true;
  }

  // The name is checked for being a second root, a non-svg root, or a child of <style>, and it is
  // counted before any attribute is read. Each attribute needs a space before it and a quoted
  // value, and must not repeat. Its value is decoded and then passed to CheckAttribute.
  bool StartTag() {
    ++pos_;
    std::string_view element;
    if (!Name(element)) return Fail("a malformed tag");
    if (rootClosed_) return Fail("a second root element");
    if (open_.empty() && LocalName(element) != "svg") return Fail("the root element is not <svg>");
    // The renderer takes text anywhere inside <style> as style sheet text, a child's too.
    if (InStyle()) return Fail("an element inside <style>");
    // The count is raised before the test, so with the default limit the 100001st start tag fails
    // and 100001 is reported.
    if (++elements_ > limits_.maxElements) {
      return Fail("more than " + std::to_string(limits_.maxElements) + " elements");
    }
    std::vector<std::string_view> names;
    for (;;) {
      const size_t before = pos_;
      SkipSpace();
      if (pos_ >= s_.size()) return Fail("a tag is not closed");
      if (s_[pos_] == '/' || s_[pos_] == '>') break;
      if (pos_ == before) return Fail("attributes without a space between them");
      std::string_view attribute;
      if (!Name(attribute)) return Fail("a malformed attribute");
      // Repeats are found by exact name, prefix included, with a linear scan over the attributes
      // seen so far in this tag.
      for (std::string_view n : names) {
        if (n == attribute) return Fail("a repeated attribute");
      }
      names.push_back(attribute);
      SkipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '=') return Fail("an attribute without a value");
      ++pos_;
      SkipSpace();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) {
        return Fail("an unquoted attribute value");
      }
      const char quote = s_[pos_++];
      std::string value;
      while (pos_ < s_.size() && s_[pos_] != quote) {
        if (s_[pos_] == '<') return Fail("'<' in an attribute value");
        if (s_[pos_] == '&') {
          if (!Reference(value)) return false;
        } else {
          value.push_back(s_[pos_++]);
        }
      }
      if (pos_ >= s_.size()) return Fail("an attribute value is not closed");
      ++pos_;
      if (!CheckAttribute(element, attribute, value)) return false;
    }
    // Reading s_[pos_] here is in range because the loop only breaks on '/' or '>'.
    if (s_[pos_] == '/') {
      if (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '>') return Fail("a malformed empty tag");
      pos_ += 2;
      // A self-closing root ends the document's root; any later start tag fails as a second root.
      if (open_.empty()) rootClosed_ = true;
      return true;
    }
    ++pos_;
    // Depth is tested only for elements that stay open, so an empty tag is accepted even when the
    // stack is full. With maxDepth 256, a 257th nested open tag fails.
    if (static_cast<int64_t>(open_.size()) >= limits_.maxDepth) {
      return Fail("elements nested deeper than " + std::to_string(limits_.maxDepth));
    }
    open_.push_back(element);
    return true;
  }

  // A space is allowed only between the name and '>'. The name must equal the innermost open name
  // exactly, including its case and prefix.
  bool EndTag() {
    pos_ += 2;
    std::string_view element;
    if (!Name(element)) return Fail("a malformed end tag");
    SkipSpace();
    if (pos_ >= s_.size() || s_[pos_] != '>') return Fail("a malformed end tag");
    ++pos_;
    if (open_.empty() || open_.back() != element) return Fail("an end tag that does not match");
    // All of a <style> element's text pieces and CDATA sections are checked together, so a url(
    // split across them is still seen whole.
    if (InStyle()) {
      if (!CheckStyle(style_)) return false;
      style_.clear();
    }
    open_.pop_back();
    if (open_.empty()) rootClosed_ = true;
    return true;
  }

  // Only the innermost element is looked at; this is enough because StartTag refuses any element
  // inside <style>.
  bool InStyle() const { return !open_.empty() && EqualsNoCase(LocalName(open_.back()), "style"); }

  bool CheckAttribute(std::string_view element, std::string_view attribute, const std::string& value) {
    if (EqualsNoCase(LocalName(attribute), "href")) {
      const std::string_view target = TrimXmlSpace(value);
      const bool local = !target.empty() && target.front() == '#';
      const bool inlineImage = EqualsNoCase(LocalName(element), "image") &&
                               (StartsWithNoCase(target, "data:image/png;base64,") ||
                                StartsWithNoCase(target, "data:image/jpeg;base64,"));
      if (!local && !inlineImage) {
        return Fail("an external reference in <" + std::string(element) + " " +
                    std::string(attribute) + ">");
      }
    }
    return CheckStyle(value);
  }

  // Style text (an attribute or a <style> element) may point only at "#id".
  bool CheckStyle(std::string_view text) {
    // Backslashes are refused outright so that escapes cannot spell "import" or "url" another way.
    if (FindNoCase(text, "@import") != std::string_view::npos) return Fail("a style @import");
    if (text.find('\\') != std::string_view::npos) return Fail("an escape in style text");
    size_t from = 0;
    for (;;) {
      // Each url( must be followed, after any spaces and quotes, by '#', and the next search
      // starts at that '#'. Example: "fill:url( '#g')" passes, while "url(data:x)" fails.
      const size_t at = FindNoCase(text.substr(from), "url(");
      if (at == std::string_view::npos) return true;
      size_t i = from + at + 4;
      while (i < text.size() && (IsXmlSpace(text[i]) || text[i] == '"' || text[i] == '\'')) ++i;
      if (i >= text.size() || text[i] != '#') return Fail("a url() reference that is not local");
      from = i;
    }
  }

  std::string_view s_;
  const SvgLimits& limits_;
  size_t pos_ = 0;
  // Views into s_ of the names of the open elements, outermost first; an empty stack means no
  // element is open.
  std::vector<std::string_view> open_;
  // Text gathered inside the current <style>, checked and cleared when it closes.
  std::string style_;
  int64_t elements_ = 0;
  bool rootClosed_ = false;
  std::string reason_;
};

}  // namespace

// A fresh Checker is used on every call, so no state carries from one SVG to the next.
SvgCheck CheckMetafileSvg(std::string_view svg, const SvgLimits& limits) {
  return Checker(svg, limits).Run();
}

}  // namespace harlowen
