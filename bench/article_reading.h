#pragma once
// Whole articles from a loopback server through a worker's command layer: a server that
// answers every ARTICLE with one fixed article, and the timed loop that fetches it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "news/worker.h"
#include "support/fake_nntp_server.h"

namespace harlowen::bench {

inline test::FakeNntpServer::Handler ArticleServer(const std::string& article) {
  return [&article](test::FakeConnection& c) {
    c.Send("200 ready\r\n");
    while (auto cmd = c.ReadLine()) {
      if (cmd->rfind("article", 0) == 0) {
        if (!c.Send(article)) return;
      } else {
        c.Send(cmd->rfind("group", 0) == 0 ? "211 1 1 1 alt.bench\r\n" : "200 ok\r\n");
      }
    }
  };
}

// Connects `worker` to the started `server` and fetches the article once per iteration.
inline void ReadArticles(benchmark::State& state, TWorker& worker, test::FakeNntpServer& server,
                         const std::string& article) {
  if (!server.Start()) {
    state.SkipWithError("no loopback server");
    return;
  }
  WorkerGroup group;
  group.server = server.Address();
  group.name = "alt.bench";
  if (!worker.ensureConnected(group, 0)) {
    state.SkipWithError("connect failed");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!worker.getMessage(1)) {
      state.SkipWithError("article failed");
      return;
    }
    bytes += static_cast<int64_t>(article.size());
  }
  state.SetBytesProcessed(bytes);
}

}  // namespace harlowen::bench
