// fetch_only --server HOST:PORT --group NAME [--connections N]
// The least a downloader can do with the same articles, as the yardstick of the whole run: N
// plain connections share the group's articles (article k goes to connection k % N), each sends
// all its ARTICLE commands at once and reads the replies to their end, decoding and storing
// nothing. Prints, from the first connection on to the last byte:
//   fetched N articles, B bytes in S s
// Exit code 1 when a reply was missing or the server could not be reached, 2 for a wrong
// command line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Target {
  std::string host;
  int port = 0;
};

int Dial(const Target& t) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(t.port));
  if (s < 0 || ::inet_pton(AF_INET, t.host.c_str(), &a.sin_addr) != 1 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (s >= 0) ::close(s);
    return -1;
  }
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

bool SendAll(int s, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(s, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One status line, CR LF included; empty when the connection ended.
std::string ReadLine(int s) {
  std::string line;
  char c;
  while (::read(s, &c, 1) == 1) {
    line += c;
    if (c == '\n') break;
  }
  return line;
}

bool Greet(int s, const std::string& group, std::string* groupReply) {
  if (ReadLine(s).empty() || !SendAll(s, "MODE READER\r\n") || ReadLine(s).empty() ||
      !SendAll(s, "GROUP " + group + "\r\n"))
    return false;
  *groupReply = ReadLine(s);
  return groupReply->rfind("211 ", 0) == 0;
}

struct Share {
  int index = 0;
  int64_t articles = 0;
  int64_t bytes = 0;
  bool ok = false;
};

void Fetch(const Target& t, const std::string& group, int64_t low, int64_t high, int connections, Share* share) {
  int s = Dial(t);
  std::string reply;
  if (s < 0 || !Greet(s, group, &reply)) {
    if (s >= 0) ::close(s);
    return;
  }
  std::string commands;
  int64_t wanted = 0;
  for (int64_t k = low; k <= high; ++k) {
    if ((k - low) % connections != share->index) continue;
    commands += "ARTICLE " + std::to_string(k) + "\r\n";
    ++wanted;
  }
  // The commands go while the replies are read: a writer of its own keeps either side from
  // filling its buffer and waiting on the other.
  std::thread writer([s, &commands] { SendAll(s, commands); });
  std::vector<char> buffer(1 << 20);
  // At the start of a reply, in its status line, or in a 220 reply's text (tail: how much of
  // the end mark "\r\n.\r\n" has been seen).
  enum { kStart, kStatus, kBody } state = kStart;
  char first = 0;
  int tail = 0;
  static constexpr char kEnd[] = "\r\n.\r\n";
  int64_t done = 0;
  while (done < wanted) {
    ssize_t n = ::read(s, buffer.data(), buffer.size());
    if (n <= 0) break;
    share->bytes += n;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[static_cast<size_t>(i)];
      if (state == kStart) {
        first = c;
        state = kStatus;
      }
      if (state == kStatus) {
        if (c != '\n') continue;
        if (first == '2') {
          state = kBody;
          tail = 2;  // The status line's own CR LF begins the end mark.
        } else {
          state = kStart;
          ++done;
        }
        continue;
      }
      tail = c == kEnd[tail] ? tail + 1 : (c == '\r' ? 1 : 0);
      if (tail == 5) {
        state = kStart;
        ++done;
        ++share->articles;
      }
    }
  }
  writer.join();
  share->ok = done == wanted;
  SendAll(s, "QUIT\r\n");
  ::close(s);
}

int Usage(const char* why) {
  std::fprintf(stderr, "fetch_only: %s\nusage: fetch_only --server HOST:PORT --group NAME [--connections N]\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Target target;
  std::string group;
  int connections = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--server") {
      size_t colon = value.rfind(':');
      if (colon == std::string::npos) return Usage("--server takes HOST:PORT");
      target.host = value.substr(0, colon);
      target.port = std::atoi(value.c_str() + colon + 1);
    } else if (arg == "--group") {
      group = value;
    } else if (arg == "--connections") {
      connections = std::atoi(value.c_str());
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
  }
  if (target.port <= 0 || group.empty() || connections < 1 || connections > 64)
    return Usage("--server and --group are needed, --connections takes 1 to 64");

  const auto begin = std::chrono::steady_clock::now();
  int64_t low = 0, high = -1;
  {
    int s = Dial(target);
    std::string reply;
    long long count = 0, lo = 0, hi = 0;
    if (s < 0 || !Greet(s, group, &reply) || std::sscanf(reply.c_str(), "211 %lld %lld %lld", &count, &lo, &hi) != 3) {
      std::fprintf(stderr, "fetch_only: no group %s at %s:%d\n", group.c_str(), target.host.c_str(), target.port);
      if (s >= 0) ::close(s);
      return 1;
    }
    SendAll(s, "QUIT\r\n");
    ::close(s);
    low = lo;
    high = hi;
  }
  std::vector<Share> shares(static_cast<size_t>(connections));
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    shares[static_cast<size_t>(i)].index = i;
    threads.emplace_back(Fetch, std::cref(target), std::cref(group), low, high, connections,
                         &shares[static_cast<size_t>(i)]);
  }
  int64_t articles = 0, bytes = 0;
  bool ok = true;
  for (int i = 0; i < connections; ++i) {
    threads[static_cast<size_t>(i)].join();
    articles += shares[static_cast<size_t>(i)].articles;
    bytes += shares[static_cast<size_t>(i)].bytes;
    ok = ok && shares[static_cast<size_t>(i)].ok;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf("fetched %lld articles, %lld bytes in %.3f s\n", static_cast<long long>(articles),
              static_cast<long long>(bytes), seconds);
  if (!ok) std::fprintf(stderr, "fetch_only: some replies were missing\n");
  return ok ? 0 : 1;
}
