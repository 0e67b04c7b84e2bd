/*
 * Runs real INN2 daemons for tests under a private temporary folder. Start writes inn.conf and the
 * database files, builds the history index with makedbz and launches innd on a free loopback port,
 * waiting until it greets with this instance's path host. PostArticle feeds articles through one
 * kept connection. StartTlsReader and StartAuthReader add nnrpd daemons on their own ports with
 * their own configuration files. Every child leads its own process group, so Halt can end it with
 * the readers it forked; Stop also removes the folder.
 */
#include "support/inn_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/test_tls.h"

namespace harlowen::test {
namespace {

const char kBin[] = "/usr/lib/news/bin";

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Binds port 0 so the kernel picks a free loopback port, reads it back and closes; the port is
// free only at that moment, which is why Start and ReaderDaemon retry. Returns 0 on failure.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// Returns -1 at once when nothing listens, which WaitForGreeting treats as not ready yet.
int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // Generous: a loaded machine may take its time to fork nnrpd or to file a post.
  timeval tv{60, 0};
  // With these, recv and send in ReadReply and SendAll give up after 60 seconds instead of
  // blocking on a hung daemon.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

// One reply line, without CR LF; empty when the connection failed.
std::string ReadReply(int fd) {
  std::string line;
  char c;
  // One byte per call, so nothing past the line leaves the socket and the next reply stays for the
  // next call. End of stream or a timeout mid-line returns empty, dropping what was read.
  while (::recv(fd, &c, 1, 0) == 1) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line += c;
  }
  return {};
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL: a closed peer gives an error instead of SIGPIPE ending the test process.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The end of a log file, for an error message (the folder is gone once the server is).
std::string Tail(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A 1000-byte log becomes "..." plus its bytes 400 to 999.
  if (text.size() > 600) text = "..." + text.substr(text.size() - 600);
  return text;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

// Waits up to `ms` for `pid` to end; true when it did (and was reaped).
bool WaitPid(pid_t pid, int64_t ms) {
  const int64_t deadline = NowMs() + ms;
  for (;;) {
    int status;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // ECHILD means the child was already reaped, for example by WaitForGreeting's waitpid, so it
    // counts as ended.
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (NowMs() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Run as root, gives a file or a whole tree to user news.
void HandToNews(const std::string& path) {
  // Only root can give files to another user; run as news, the files already belong to news.
  if (geteuid() != 0) return;
  passwd* news = getpwnam("news");
  if (news == nullptr) return;
  ::lchown(path.c_str(), news->pw_uid, news->pw_gid);
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return;
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    ::lchown(it->path().c_str(), news->pw_uid, news->pw_gid);
}

// Signals the whole group through -pid, waits up to graceMs for the leader, then kills the group
// and waits up to 5 s more. A politeSignal of 0 sends nothing first, for a leader already asked to
// stop.
void EndProcessGroup(pid_t pid, int politeSignal, int64_t graceMs) {
  if (pid <= 0) return;
  if (politeSignal != 0) ::kill(-pid, politeSignal);
  if (!WaitPid(pid, graceMs)) {
    ::kill(-pid, SIGKILL);
    WaitPid(pid, 5000);
  }
  ::kill(-pid, SIGKILL);  // Reader processes it forked for connections.
}

}  // namespace

InnServer::InnServer() = default;

InnServer::~InnServer() { Stop(); }

// Checks the five programs at their fixed paths (ckpasswd under auth/passwd), that user news
// exists and that the process runs as root or news; `why` names the first problem.
bool InnServer::Usable(std::string* why) {
  for (const char* prog : {"innd", "nnrpd", "makedbz", "ctlinnd", "ckpasswd"}) {
    std::string path = std::string(kBin) + "/" + prog;
    if (std::string(prog) == "ckpasswd") path = "/usr/lib/news/bin/auth/passwd/ckpasswd";
    if (::access(path.c_str(), X_OK) != 0) {
      *why = path + " is missing (install inn2)";
      return false;
    }
  }
  passwd* news = getpwnam("news");
  if (news == nullptr) {
    *why = "there is no user news";
    return false;
  }
  if (geteuid() != 0 && geteuid() != news->pw_uid) {
    *why = "INN2 runs only as root or as user news";
    return false;
  }
  return true;
}

bool InnServer::Fail(std::string why) {
  error_ = std::move(why);
  return false;
}

// Builds argv and the small environment before fork, since in a threaded process the child may
// make only async-signal-safe calls. The child leads its own process group, appends stdout and
// stderr to root_/logName, reads /dev/null and works in root_. Exit codes 125, 126 and 127 mark
// parent gone, chdir failed and exec failed. Returns the pid, or -1 when fork failed.
pid_t InnServer::Spawn(const std::vector<std::string>& argv, const std::string& innConf, const std::string& logName) {
  std::vector<std::string> env = {"INNCONF=" + innConf, "PATH=/usr/lib/news/bin:/usr/bin:/bin", "HOME=" + root_};
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::string log = root_ + "/" + logName;
  std::string dir = root_;
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    ::setpgid(0, 0);
    // A test stopped by a sanitizer leaves no server behind. The tests start servers on their
    // main thread, whose end is the process's.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before prctl ran; the child is then already reparented and no
    // death signal would come.
    if (::getppid() == 1) ::_exit(125);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (in >= 0) ::dup2(in, 0);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  // Also set in the parent, so the group exists before any kill(-pid) even if the child has not
  // run yet.
  if (pid > 0) ::setpgid(pid, pid);
  return pid;
}

// Lays out a fresh tree under root_: the folders, an inn.conf pointing every path into it with
// this port and path host, the active file, empty history and peer files, and reader access for
// any host. Then hands the tree to news and runs makedbz, waiting for it to exit with 0.
bool InnServer::WriteConfig(const std::vector<std::string>& groups) {
  const std::string& b = root_;
  for (const char* d : {"etc", "db", "spool", "spool/articles", "spool/overview", "spool/incoming",
                        "spool/incoming/tmp", "spool/outgoing", "spool/archive", "log", "run", "tmp", "http",
                        "filter"}) {
    std::error_code ec;
    std::filesystem::create_directories(b + "/" + d, ec);
    if (ec) return Fail("cannot create " + b + "/" + d);
  }
  std::string conf =
      "domain: harlowen.test\n"
      "pathhost: " + pathHost_ + "\n"
      "organization: \"Harlowen test\"\n"
      "mta: \"/bin/true %s\"\n"
      "pathnews: /usr/lib/news\n"
      "pathbin: /usr/lib/news/bin\n"
      "pathcontrol: /usr/lib/news/bin/control\n"
      "pathfilter: " + b + "/filter\n"
      "pathdb: " + b + "/db\n"
      "pathetc: " + b + "/etc\n"
      "pathhttp: " + b + "/http\n"
      "pathincoming: " + b + "/spool/incoming\n"
      "pathlog: " + b + "/log\n"
      "pathoutgoing: " + b + "/spool/outgoing\n"
      "pathoverview: " + b + "/spool/overview\n"
      "patharticles: " + b + "/spool/articles\n"
      "patharchive: " + b + "/spool/archive\n"
      "pathrun: " + b + "/run\n"
      "pathspool: " + b + "/spool\n"
      "pathtmp: " + b + "/tmp\n"
      "bindaddress: 127.0.0.1\n"
      "port: " + std::to_string(port_) + "\n"
      "ovmethod: tradindexed\n"
      "hismethod: hisv6\n"
      "enableoverview: true\n"
      "useoverchan: false\n"
      "maxartsize: 0\n"
      "localmaxartsize: 0\n"
      "artcutoff: 0\n"
      "docancels: none\n"
      "wireformat: true\n"
      "storeonxref: true\n"
      "noreader: false\n"
      "readerswhenstopped: false\n"
      // A busy test machine must not make the server refuse readers ("400 load at ...").
      "nnrpdloadlimit: 0\n"
      "doinnwatch: false\n"
      "status: 0\n";
  std::string active =
      "control 0000000000 0000000001 n\n"
      "control.cancel 0000000000 0000000001 n\n"
      "junk 0000000000 0000000001 n\n";
  // Each test group starts empty (high 0, low 1) with flag y, so posting is allowed.
  for (const auto& g : groups) active += g + " 0000000000 0000000001 y\n";
  bool ok = WriteFile(innConf_, conf) && WriteFile(b + "/etc/newsfeeds", "ME:!*/!local::\n") &&
            WriteFile(b + "/etc/storage.conf", "method tradspool {\n  newsgroups: *\n  class: 0\n}\n") &&
            // No peers: every connection goes to nnrpd.
            WriteFile(b + "/etc/incoming.conf", "") && WriteFile(b + "/etc/inn-secrets.conf", "") &&
            WriteFile(b + "/etc/expire.ctl", "/remember/:11\n*:A:1:90:never\n") &&
            WriteFile(b + "/etc/readers.conf",
                      "auth \"all\" {\n  hosts: \"*\"\n  default: \"<test>\"\n}\n"
                      "access \"all\" {\n  users: \"*\"\n  newsgroups: \"*\"\n  access: RPA\n}\n") &&
            WriteFile(b + "/db/active", active) && WriteFile(b + "/db/active.times", "") &&
            WriteFile(b + "/db/newsgroups", "") && WriteFile(b + "/db/history", "");
  if (!ok) return Fail("cannot write the configuration under " + b);
  HandToNews(b);  // The INN programs switch to user news before they write.
  pid_t pid = Spawn({std::string(kBin) + "/makedbz", "-i", "-o"}, innConf_, "makedbz.log");
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Fail("makedbz failed: " + Tail(b + "/makedbz.log"));
  // The history files are made in the current folder of makedbz.
  for (const char* f : {"history.dir", "history.hash", "history.index"}) {
    std::error_code ec;
    if (std::filesystem::exists(b + "/" + f))
      std::filesystem::rename(b + "/" + f, b + "/db/" + f, ec);
  }
  return true;
}

// Stops any earlier instance, makes a new root and tries up to three free ports, rewriting the
// configuration each time since inn.conf holds the port. After three failures the error carries
// the end of innd.log.
bool InnServer::Start(const std::vector<std::string>& groups) {
  std::string why;
  if (!Usable(&why)) return Fail(why);
  Stop();
  temp_ = std::make_unique<TempDir>();
  root_ = temp_->path() + "/inn";
  innConf_ = root_ + "/etc/inn.conf";
  // Every folder on the way must let user news through.
  ::chmod(temp_->path().c_str(), 0755);
  // Greets in the server's name: tells this server from another test's that took the port.
  static std::atomic<int> starts{0};
  // For example pid 4321 on the second start in the process gives "harlowen-4321-2.test"; the
  // counter is shared by every instance.
  pathHost_ = "harlowen-" + std::to_string(::getpid()) + "-" + std::to_string(++starts) + ".test";
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = FreePort();
    if (port_ == 0) return Fail("no free port");
    if (!WriteConfig(groups)) return false;
    innd_ = Spawn({std::string(kBin) + "/innd", "-f"}, innConf_, "innd.log");
    if (innd_ > 0 && WaitForGreeting(port_, innd_, false)) return true;
    // Most likely the port was taken meanwhile: try another.
    if (innd_ > 0) EndProcessGroup(innd_, SIGKILL, 2000);
    innd_ = -1;
  }
  return Fail("innd did not start (it logs to syslog): " + Tail(root_ + "/innd.log"));
}

// Polls every 20 ms for up to 60 s and gives up early when the process has exited, reaping it.
// With TLS a connect is enough, since the greeting follows a handshake; in plain text a reply
// starting with 20 must hold this path host between spaces. Any other reply, such as an empty one
// or a 400, leads to another try.
bool InnServer::WaitForGreeting(int port, pid_t pid, bool tls) {
  const int64_t deadline = NowMs() + 60000;
  while (NowMs() < deadline) {
    // A daemon that could not listen (the port was taken) has ended: no use waiting.
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    int fd = ConnectLoopback(port);
    if (fd >= 0) {
      const std::string greeting = tls ? std::string() : ReadReply(fd);
      ::close(fd);
      if (tls) return true;
      if (greeting.rfind("20", 0) == 0) {
        // Another server greeting on the port: this one will not get it.
        return greeting.find(" " + pathHost_ + " ") != std::string::npos;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// True only when ctlinnd exits with 0; -t 60 bounds its wait for innd.
bool InnServer::Ctlinnd(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {std::string(kBin) + "/ctlinnd", "-t", "60"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = Spawn(argv, innConf_, "ctlinnd.log");
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Ends the poster connection, every reader daemon and innd but keeps the folder, so Resume can
// start innd again on the same port and spool.
void InnServer::Halt() {
  if (posterFd_ >= 0) ::close(posterFd_);
  posterFd_ = -1;
  for (pid_t pid : readers_) EndProcessGroup(pid, SIGTERM, 5000);
  readers_.clear();
  if (innd_ > 0) {
    // innd ignores SIGTERM for a long while; it ends at once when asked through ctlinnd. The
    // readers it forked are in its process group and end with it.
    Ctlinnd({"shutdown", "test done"});
    EndProcessGroup(innd_, 0, 10000);
    innd_ = -1;
  }
}

// A no-op while innd runs. Unlike Start it makes one attempt, on the same port the clients already
// know.
bool InnServer::Resume() {
  if (innd_ > 0) return true;
  if (!temp_) return Fail("never started");
  innd_ = Spawn({std::string(kBin) + "/innd", "-f"}, innConf_, "innd.log");
  if (innd_ > 0 && WaitForGreeting(port_, innd_, false)) return true;
  if (innd_ > 0) EndProcessGroup(innd_, SIGKILL, 2000);
  innd_ = -1;
  return Fail("innd did not start again on port " + std::to_string(port_) + ": " + Tail(root_ + "/innd.log"));
}

void InnServer::Stop() {
  Halt();
  temp_.reset();
}

// Creates the group as postable through innd; false when innd is not running, without setting the
// error.
bool InnServer::AddGroup(const std::string& name) {
  return innd_ > 0 && Ctlinnd({"newgroup", name, "y", "harlowen"});
}

// Opens one connection on the first call, requiring a 200 greeting, and reuses it for every post.
// Each line goes out with CR LF, a leading '.' is doubled and a lone "." ends the article; a 340
// is needed before the text and a 240 after it.
bool InnServer::PostArticle(const std::string& article) {
  if (innd_ <= 0) return Fail("not running");
  if (posterFd_ < 0) {
    posterFd_ = ConnectLoopback(port_);
    if (posterFd_ < 0 || ReadReply(posterFd_).rfind("200", 0) != 0) return Fail("cannot connect to post");
  }
  if (!SendAll(posterFd_, "POST\r\n")) return Fail("POST not sent");
  std::string reply = ReadReply(posterFd_);
  if (reply.rfind("340", 0) != 0) return Fail("POST answered: " + reply);
  std::string wire;
  size_t start = 0;
  while (start < article.size()) {
    size_t lf = article.find('\n', start);
    std::string line = article.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    // For example "..x" goes out as "...x", so the server does not take it for the end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '.') wire += '.';
    wire += line + "\r\n";
    // Text after the last LF is still sent as a last line; a trailing LF adds no empty line.
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  wire += ".\r\n";
  if (!SendAll(posterFd_, wire)) return Fail("article not sent");
  reply = ReadReply(posterFd_);
  if (reply.rfind("240", 0) != 0) return Fail("article refused: " + reply);
  return true;
}

// Headers, a blank line, then the body; PostArticle adds the CR LF ends and the final dot.
bool InnServer::Post(const std::string& group, const std::string& subject, const std::string& from,
                     const std::vector<std::string>& bodyLines) {
  std::string article = "From: " + from + "\nNewsgroups: " + group + "\nSubject: " + subject + "\n\n";
  for (const auto& line : bodyLines) article += line + "\n";
  return PostArticle(article);
}

// Starts nnrpd listening on its own (-D) in the foreground (-f) on loopback at a fresh free port,
// with up to three attempts. Each pid is kept in readers_ so Halt ends it. Returns the port, or 0
// with the error set.
int InnServer::ReaderDaemon(const std::vector<std::string>& extraArgs, const std::string& innConf,
                            const std::string& logName, bool tls) {
  if (innd_ <= 0) {
    Fail("innd is not running");
    return 0;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    int port = FreePort();
    std::vector<std::string> argv = {std::string(kBin) + "/nnrpd", "-D", "-f", "-p", std::to_string(port),
                                     "-b", "127.0.0.1"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    pid_t pid = Spawn(argv, innConf, logName);
    if (pid <= 0) break;
    readers_.push_back(pid);
    if (WaitForGreeting(port, pid, tls)) return port;
    EndProcessGroup(pid, SIGKILL, 2000);
    readers_.pop_back();
  }
  Fail("nnrpd did not start: " + Tail(root_ + "/" + logName));
  return 0;
}

int InnServer::StartTlsReader(const std::string& certFile, const std::string& keyFile) {
  // Each extra reader gets its own numbered files, so two readers of one server never overwrite
  // each other's.
  int n = ++extraConfs_;
  std::string base = root_ + "/etc/tls" + std::to_string(n);
  std::error_code ec;
  std::filesystem::copy_file(certFile, base + ".pem", std::filesystem::copy_options::overwrite_existing, ec);
  std::filesystem::copy_file(keyFile, base + ".key", std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    Fail("cannot copy the certificate: " + ec.message());
    return 0;
  }
  // nnrpd refuses a key that others may read, and answers in plain text instead.
  ::chmod((base + ".key").c_str(), 0600);
  std::ifstream in(innConf_);
  std::string conf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This reader gets a copy of inn.conf with the certificate and key appended; innd keeps the
  // original.
  conf += "tlscertfile: " + base + ".pem\ntlskeyfile: " + base + ".key\n";
  std::string confFile = root_ + "/etc/inn-tls" + std::to_string(n) + ".conf";
  if (!WriteFile(confFile, conf)) {
    Fail("cannot write " + confFile);
    return 0;
  }
  for (const std::string& f : {base + ".pem", base + ".key", confFile}) HandToNews(f);
  // -S speaks TLS from the first byte, so WaitForGreeting checks only the connect.
  return ReaderDaemon({"-S"}, confFile, "nnrpd-tls" + std::to_string(n) + ".log", true);
}

int InnServer::StartAuthReader(const std::string& user, const std::string& password) {
  int n = ++extraConfs_;
  std::string passwdFile = root_ + "/etc/passwd" + std::to_string(n);
  // A salted SHA-256 crypt() hash, which ckpasswd checks.
  std::string hash = CommandOutput("openssl passwd -5 -stdin 2>/dev/null <<'EOF'\n" + password + "\nEOF");
  if (hash.empty()) {
    Fail("openssl passwd failed");
    return 0;
  }
  std::string readers = root_ + "/etc/readers-auth" + std::to_string(n) + ".conf";
  // Any host must authenticate through ckpasswd against this file, and access is granted only to
  // `user`.
  if (!WriteFile(passwdFile, user + ":" + hash + "\n") ||
      !WriteFile(readers, "auth \"users\" {\n  hosts: \"*\"\n  auth: \"ckpasswd -f " + passwdFile +
                              "\"\n}\naccess \"users\" {\n  users: \"" + user +
                              "\"\n  newsgroups: \"*\"\n  access: RPA\n}\n")) {
    Fail("cannot write the reader configuration");
    return 0;
  }
  HandToNews(passwdFile);
  HandToNews(readers);
  // Keeps the main inn.conf; -c names the readers file written above.
  return ReaderDaemon({"-c", readers}, innConf_, "nnrpd-auth" + std::to_string(n) + ".log", false);
}

}  // namespace harlowen::test
