/*
 * A fake news server for tests, with Serve as the handler FakeNntpServer runs on a thread for each
 * connection. Add parses articles into groups_, under mutex_, which every connection thread also
 * takes. Serve keeps the selected group and the login state per connection, answers each command
 * line by line, and builds XOVER and XPAT replies through Overview and Xpat. The hook members can
 * take over a reply before the default one is sent. ARTICLE counts go into requests_ and posted
 * articles into posts_, which Requests and Posts read back.
 */
#include "support/fake_news_server.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ascii.h"

namespace harlowen::test {
namespace {

// The article's lines without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Empty text gives no lines, and a final LF adds no empty line at the end. Example: "a\r\nb\n"
  // gives {"a", "b"}.
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

// A wildmat: "*" any run, "?" one byte, "[...]" one byte of a set (ranges, "^" or "!" first
// negates); everything else stands for itself.
bool Wildmat(std::string_view p, std::string_view t) {
  // The pattern and the text are consumed from the front; an empty pattern matches only empty
  // text.
  if (p.empty()) return t.empty();
  if (p[0] == '*') {
    // "*" tries every split, including i == size, so it can also match an empty run at the end.
    for (size_t i = 0; i <= t.size(); ++i)
      if (Wildmat(p.substr(1), t.substr(i))) return true;
    return false;
  }
  if (t.empty()) return false;
  if (p[0] == '?') return Wildmat(p.substr(1), t.substr(1));
  if (p[0] == '[') {
    size_t i = 1;
    bool negate = i < p.size() && (p[i] == '^' || p[i] == '!');
    if (negate) ++i;
    bool in = false;
    const unsigned char c = static_cast<unsigned char>(t[0]);
    // `first` lets a "]" right after "[" or "[^" be a member of the set instead of closing it.
    for (bool first = true; i < p.size() && (first || p[i] != ']'); first = false) {
      unsigned char lo = static_cast<unsigned char>(p[i]), hi = lo;
      // A dash makes a range only when a character other than "]" follows it, so "[a-]" holds "a"
      // and "-".
      if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
        hi = static_cast<unsigned char>(p[i + 2]);
        i += 3;
      } else {
        ++i;
      }
      if (c >= lo && c <= hi) in = true;
    }
    // A set with no closing bracket matches nothing.
    if (i >= p.size()) return false;  // no closing bracket
    // Example: "[^a]" against "a" gives in = true and negate = true, so no match.
    return in != negate && Wildmat(p.substr(i + 1), t.substr(1));
  }
  return p[0] == t[0] && Wildmat(p.substr(1), t.substr(1));
}

}  // namespace

FakeNewsServer::FakeNewsServer() : server_([this](FakeConnection& c) { Serve(c); }) {}

FakeNewsServer::~FakeNewsServer() { server_.Stop(); }

int64_t FakeNewsServer::Add(const std::string& group, const std::string& text) {
  Article a;
  bool inHead = true;
  for (const auto& line : Lines(text)) {
    // The first empty line ends the header. From that line on every line is counted, the empty
    // separator included, so "Subject: x\n\nbody" gives lines = 2.
    if (inHead && line.empty()) inHead = false;
    // 9 is the length of "Subject: "; 6 below is the length of "From: ".
    if (inHead && StartsWithNoCase(line, "Subject: ")) a.subject = line.substr(9);
    if (inHead && StartsWithNoCase(line, "From: ")) a.from = line.substr(6);
    if (!inHead) ++a.lines;
    // The header lines go into wireBody too. A line starting with "." gets another "." in front,
    // so a line that is a lone "." cannot end the reply early.
    a.wireBody += (line.empty() || line[0] != '.' ? "" : ".") + line + "\r\n";
  }
  a.bytes = static_cast<int64_t>(a.wireBody.size());
  std::lock_guard hold(mutex_);
  auto& list = groups_[group];
  list.push_back(std::move(a));
  // The article's number is its 1-based place in its group.
  return static_cast<int64_t>(list.size());
}

int64_t FakeNewsServer::Add(const std::string& group, const std::vector<std::string>& articles) {
  int64_t last = 0;
  for (const auto& a : articles) last = Add(group, a);
  return last;
}

int FakeNewsServer::Requests(const std::string& group, int64_t number) const {
  std::lock_guard hold(mutex_);
  auto it = requests_.find({group, number});
  return it == requests_.end() ? 0 : it->second;
}

std::vector<std::vector<std::string>> FakeNewsServer::Posts() const {
  std::lock_guard hold(mutex_);
  return posts_;
}

std::string FakeNewsServer::Xpat(const std::string& group, const std::string& arguments) {
  // <header> <first>-<last> <pattern>
  const size_t sp1 = arguments.find(' ');
  // Two spaces are needed. The pattern is everything after the second, spaces included.
  const size_t sp2 = sp1 == std::string::npos ? sp1 : arguments.find(' ', sp1 + 1);
  if (sp2 == std::string::npos) return "501 syntax\r\n";
  const std::string header = arguments.substr(0, sp1);
  const std::string range = arguments.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string pattern = arguments.substr(sp2 + 1);
  int64_t first = std::atoll(range.c_str());
  const size_t dash = range.find('-');
  // A single number selects one article. For "5-", atoll of the empty text gives last = 0, so
  // nothing matches.
  int64_t last = dash == std::string::npos ? first : std::atoll(range.c_str() + dash + 1);
  std::lock_guard hold(mutex_);
  std::string out = "221 " + header + " matches follow\r\n";
  // operator[] creates an empty entry for an unknown group, so a later GROUP of that name answers
  // "211 0 1 0".
  const auto& list = groups_[group];
  // The range is clamped to existing articles, so first below 1 starts at 1 and a last beyond the
  // group stops at its size.
  for (int64_t n = std::max<int64_t>(first, 1); n <= last && n <= static_cast<int64_t>(list.size()); ++n) {
    const Article& a = list[static_cast<size_t>(n - 1)];
    // Only "from", in any case, picks the From header; any other header name matches against the
    // subject.
    const std::string& value = EqualsNoCase(header, "from") ? a.from : a.subject;
    if (Wildmat(pattern, value)) out += std::to_string(n) + " " + value + "\r\n";
  }
  return out + ".\r\n";
}

std::string FakeNewsServer::Overview(const std::string& group, int64_t first, int64_t last) {
  std::lock_guard hold(mutex_);
  std::string out;
  const auto& list = groups_[group];
  for (int64_t n = std::max<int64_t>(first, 1); n <= last && n <= static_cast<int64_t>(list.size()); ++n) {
    const Article& a = list[static_cast<size_t>(n - 1)];
    // The fields are: number, subject, from, a fixed date, a message id made from the number and
    // group, empty references, the byte count and the line count.
    out += std::to_string(n) + "\t" + a.subject + "\t" + a.from + "\tMon, 1 Jan 2024 12:00:00 +0000\t<" +
           std::to_string(n) + "." + group + "@fake>\t\t" + std::to_string(a.bytes) + "\t" + std::to_string(a.lines) +
           "\r\n";
  }
  return out;
}

void FakeNewsServer::Serve(FakeConnection& c) {
  std::string hello = greeting ? greeting(c.Index()) : "200 fake news server ready";
  // A greeting that does not start with "200" is sent, and then the connection ends.
  if (!c.Send(hello + "\r\n") || hello.rfind("200", 0) != 0) return;
  std::string group;
  // Login is per connection; with no user set, every connection starts logged in.
  bool loggedIn = user.empty();
  std::string givenUser;
  while (auto line = c.ReadLine()) {
    const std::string& cmd = *line;
    std::string reply;
    if (StartsWithNoCase(cmd, "AUTHINFO USER ")) {
      givenUser = cmd.substr(14);
      reply = "381 more\r\n";
    } else if (StartsWithNoCase(cmd, "AUTHINFO PASS ")) {
      // A wrong password logs the connection out again, even after an earlier success.
      loggedIn = givenUser == user && cmd.substr(14) == password;
      reply = loggedIn ? "281 ok\r\n" : "481 no\r\n";
    } else if (!loggedIn) {
      reply = "480 login first\r\n";
    } else if (StartsWithNoCase(cmd, "mode reader")) {
      reply = "200 reader\r\n";
    } else if (StartsWithNoCase(cmd, "group ")) {
      std::lock_guard hold(mutex_);
      auto it = groups_.find(cmd.substr(6));
      if (it == groups_.end()) {
        reply = "411 no such group\r\n";
      } else {
        // A name that is not found leaves the earlier selection in place.
        group = it->first;
        int64_t n = static_cast<int64_t>(it->second.size());
        reply = "211 " + std::to_string(n) + " 1 " + std::to_string(n) + " " + group + "\r\n";
      }
    } else if (StartsWithNoCase(cmd, "xover ")) {
      std::string range = cmd.substr(6);
      int64_t first = std::atoll(range.c_str());
      size_t dash = range.find('-');
      int64_t last = dash == std::string::npos ? first : std::atoll(range.c_str() + dash + 1);
      // Before any GROUP, `group` is empty, and Overview looks up (and creates) the group with the
      // empty name.
      std::string lines = Overview(group, first, last);
      if (onOverview) lines = onOverview(first, last, lines);
      reply = "224 overview\r\n" + lines + ".\r\n";
    } else if (StartsWithNoCase(cmd, "article ")) {
      int64_t number = std::atoll(cmd.c_str() + 8);
      std::string wire;
      int attempt = 0;
      {
        std::lock_guard hold(mutex_);
        const auto& list = groups_[group];
        if (number >= 1 && number <= static_cast<int64_t>(list.size())) {
          wire = "220 " + std::to_string(number) + " <" + std::to_string(number) + "@fake> article\r\n" +
                 list[static_cast<size_t>(number - 1)].wireBody + ".\r\n";
          // Only requests for an existing article are counted, under the lock; `attempt` is 1 on
          // the first request.
          attempt = ++requests_[{group, number}];
        }
      }
      if (wire.empty()) {
        reply = "423 no such article number\r\n";
      } else if (onArticle && onArticle(c, group, number, attempt, wire)) {
        // The hook has answered, or cut the connection, itself, so the default send below is
        // skipped.
        continue;
      } else {
        reply = wire;
      }
    } else if (StartsWithNoCase(cmd, "post")) {
      if (!c.Send("340 send article\r\n")) return;
      // Collects lines up to a lone "." and stores them still dot-stuffed. A timeout or closed
      // client ends the connection without a reply.
      auto lines = c.ReadUntil(".");
      if (!lines) return;
      {
        std::lock_guard hold(mutex_);
        posts_.push_back(*lines);
      }
      reply = (onPost ? onPost(*lines) : std::string("240 article posted ok")) + "\r\n";
    } else if (StartsWithNoCase(cmd, "xpat ")) {
      // The hook sees the connection first; when it returns false, the built-in answer is sent.
      if (onXpat && onXpat(c, group)) continue;
      reply = Xpat(group, cmd.substr(5));
    } else {
      reply = "500 What?\r\n";
    }
    if (!c.Send(reply)) return;
  }
}

}  // namespace harlowen::test
