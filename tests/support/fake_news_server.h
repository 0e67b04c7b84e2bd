#pragma once
// A scripted news server that carries articles: GROUP, XOVER and ARTICLE answered from groups
// filled by the test, POST taken and XPAT answered (subject and from; "*", "?" and "[...]" in
// patterns), over FakeNntpServer (127.0.0.1 only). Tests break it on cue: a greeting of
// their choosing per connection, a login it demands, and a hook that may answer an ARTICLE
// itself (cut it off, refuse it, hold it back).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_nntp_server.h"

namespace harlowen::test {

class FakeNewsServer {
 public:
  // May serve the ARTICLE itself: `wire` is the whole reply ("220 ..." to the final "."),
  // `attempt` counts the requests of this article from 1. True when it answered (or cut).
  using ArticleHook = std::function<bool(FakeConnection& c, const std::string& group, int64_t number, int attempt,
                                         const std::string& wire)>;
  // The greeting of connection `index` (0 for the first): "200 ..." unless a test says otherwise.
  using GreetingHook = std::function<std::string(int index)>;
  // May rewrite the overview lines (CR LF each, no final ".") answered to XOVER first-last.
  using OverviewHook = std::function<std::string(int64_t first, int64_t last, const std::string& lines)>;

  FakeNewsServer();
  ~FakeNewsServer();

  // Adds an article (header lines, an empty line, the body; LF or CR LF) to the group; answers
  // its number (1, 2, ... in each group). Subject and From come from its headers.
  int64_t Add(const std::string& group, const std::string& article);
  int64_t Add(const std::string& group, const std::vector<std::string>& articles);

  ArticleHook onArticle;
  GreetingHook greeting;
  OverviewHook onOverview;
  // The reply to a POST whose article has arrived (its lines as sent, still dot-stuffed);
  // "240 article posted ok" when not set.
  std::function<std::string(const std::vector<std::string>& lines)> onPost;
  // May answer an XPAT itself (hold it back, cut it); true when it did.
  std::function<bool(FakeConnection& c, const std::string& group)> onXpat;
  // When set, every command but AUTHINFO is answered 480 until this user has logged in.
  std::string user, password;

  bool Start() { return server_.Start(); }
  void Stop() { server_.Stop(); }
  std::string Address() const { return server_.Address(); }
  int MaxOpen() const { return server_.MaxOpen(); }
  int Accepted() const { return server_.Accepted(); }
  std::vector<std::string> Commands() const { return server_.Commands(); }
  // ARTICLE requests of this article so far.
  int Requests(const std::string& group, int64_t number) const;
  // Articles posted, each as its lines were sent (dot-stuffed, without the final ".").
  std::vector<std::vector<std::string>> Posts() const;

 private:
  struct Article {
    std::string subject, from, wireBody;  // wireBody: dot-stuffed CR LF lines, no final "."
    int64_t bytes = 0, lines = 0;
  };
  void Serve(FakeConnection& c);
  // "221 ..." and the hits of XPAT <header> <first>-<last> <pattern> in `group`.
  std::string Xpat(const std::string& group, const std::string& arguments);
  std::string Overview(const std::string& group, int64_t first, int64_t last);

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Article>> groups_;
  std::map<std::pair<std::string, int64_t>, int> requests_;
  std::vector<std::vector<std::string>> posts_;
  FakeNntpServer server_;
};

}  // namespace harlowen::test
