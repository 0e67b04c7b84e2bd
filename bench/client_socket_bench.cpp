// Lines from a loopback server through the client socket: GetLine alone, plain and TLS, and
// whole articles through the command layer (dot handling and hooks included).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "article_reading.h"
#include "news/client_socket.h"
#include "news/worker.h"
#include "support/fake_nntp_server.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"

namespace {

using namespace harlowen;
using test::FakeConnection;
using test::FakeNntpServer;

// Each line is 128 bytes plus CR LF, so a block of 8192 lines is 8192 × 130 = 1,064,960 bytes.
constexpr int kLineLength = 128;  // A yEnc body line.
constexpr int kLinesPerBlock = 8192;

// About 1 MiB of yEnc-like lines (any byte but NUL, CR, LF and '=').
const std::string& Block() {
  // Built once, on the first call, from a fixed seed, so every run reads the same bytes.
  static const std::string block = [] {
    std::mt19937 rng(7);
    std::string b;
    b.reserve(static_cast<size_t>(kLinesPerBlock) * (kLineLength + 2));
    for (int i = 0; i < kLinesPerBlock; ++i) {
      for (int j = 0; j < kLineLength; ++j) {
        char c;
        do {
          c = static_cast<char>(rng() & 0xff);
        } while (c == '\0' || c == '\r' || c == '\n' || c == '=' || (j == 0 && c == '.'));
        b += c;
      }
      b += "\r\n";
    }
    return b;
  }();
  return block;
}

struct Tls {
  test::TempDir dir;
  test::TestCa ca;
  test::TestCertificate cert;
  bool ok = false;
  // ok stays false if either step fails; the TLS benchmark then skips instead of running.
  Tls() { ok = ca.Create(dir.path(), "bench-ca") && ca.Issue("bench", "IP:127.0.0.1", &cert); }
};

const Tls& BenchTls() {
  // One CA and certificate per process, made on first use.
  static Tls tls;
  return tls;
}

void GetLineThroughput(benchmark::State& state, bool useTls) {
  // Sends whole blocks until a send fails, so the client never runs out of lines, however many
  // iterations it runs.
  FakeNntpServer server([](FakeConnection& c) {
    while (c.Send(Block())) {
    }
  });
  if (useTls && (!BenchTls().ok || !server.UseTls(BenchTls().cert.certFile, BenchTls().cert.keyFile))) {
    state.SkipWithError("no test certificate (openssl command)");
    return;
  }
  if (!server.Start()) {
    state.SkipWithError("no loopback server");
    return;
  }
  TKVSocket s;
  s.SetSSL(useTls);
  s.SetVerifyPeer(false);
  if (s.prepareConnect(server.Address()) != kSocketOk || s.doConnect() != kSocketOk) {
    state.SkipWithError("connect failed");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    // An iteration reads exactly one block's lines; since the server sends whole blocks, every
    // iteration starts at a block's first line.
    for (int i = 0; i < kLinesPerBlock; ++i) {
      if (s.GetLine() != kSocketOk) {
        state.SkipWithError("read failed");
        return;
      }
      // Adds 2 for the line end, counting the 130 bytes the server sent for each line.
      bytes += static_cast<int64_t>(s.Line().size()) + 2;
    }
  }
  state.SetBytesProcessed(bytes);
  s.Close();
}

void BM_GetLine_Plain(benchmark::State& state) { GetLineThroughput(state, false); }
void BM_GetLine_Tls(benchmark::State& state) { GetLineThroughput(state, true); }
BENCHMARK(BM_GetLine_Plain)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetLine_Tls)->UseRealTime()->Unit(benchmark::kMillisecond);

class CountingWorker : public TWorker {
 public:
  using TWorker::TWorker;
  int64_t bodyBytes = 0;
  // Sums the body bytes through the hook, so the body lines pass through a real override.
  void onBodyLine(std::string_view line) override { bodyBytes += static_cast<int64_t>(line.size()); }
};

// One article of about 1 MiB per iteration, "article N" to ".", over one connection.
void BM_ReceiveArticle(benchmark::State& state) {
  // Status line, one header, blank line, the block as body, then the end line; ArticleServer sends
  // this for every ARTICLE.
  const std::string article = "220 1 <bench@test> article\r\nSubject: bench\r\n\r\n" + Block() + ".\r\n";
  FakeNntpServer server(bench::ArticleServer(article));
  CountingWorker w(WorkerServices{});
  bench::ReadArticles(state, w, server, article);
  benchmark::DoNotOptimize(w.bodyBytes);
}
BENCHMARK(BM_ReceiveArticle)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
