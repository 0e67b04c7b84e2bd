#pragma once
// A private INN2 news server for tests and benchmarks: innd on a free port of 127.0.0.1 with
// its whole tree (configuration, history, spool, overview) in a temporary folder, every
// connection handed to nnrpd, reading and posting allowed. Extra reader daemons can be started
// beside it: one that speaks TLS from the first byte, one that demands AUTHINFO.
//
// Needs the inn2 package and root (innd drops to user news; the folder is handed to news) or
// the news user itself. Everything is stopped and removed by Stop() or the destructor.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace harlowen::test {

class InnServer {
 public:
  InnServer();
  ~InnServer();
  InnServer(const InnServer&) = delete;
  InnServer& operator=(const InnServer&) = delete;

  // The inn2 programs are installed and this process may run them.
  static bool Usable(std::string* why);

  // Starts innd with these groups (posting allowed, empty). False with Error() on failure.
  bool Start(const std::vector<std::string>& groups);
  void Stop();
  bool Running() const { return innd_ > 0; }
  // The server goes away (every connection ends, new ones are refused) and comes back on the
  // same port with the same groups and articles.
  void Halt();
  bool Resume();

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& Folder() const { return root_; }
  const std::string& Error() const { return error_; }

  // Creates a group while the server runs.
  bool AddGroup(const std::string& name);
  // Posts an article given as header lines, an empty line and body lines (LF or CR LF line
  // ends; dot-stuffing is done here). Articles get the numbers 1, 2, ... in each group.
  bool PostArticle(const std::string& article);
  bool Post(const std::string& group, const std::string& subject, const std::string& from,
            const std::vector<std::string>& bodyLines);

  // A reader daemon that speaks TLS from the first byte with this certificate; answers its
  // port, 0 on failure.
  int StartTlsReader(const std::string& certFile, const std::string& keyFile);
  // A reader daemon that answers 480 until AUTHINFO with this user and password; answers its
  // port, 0 on failure.
  int StartAuthReader(const std::string& user, const std::string& password);

 private:
  bool WriteConfig(const std::vector<std::string>& groups);
  bool Ctlinnd(const std::vector<std::string>& args);
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& innConf, const std::string& logName);
  // Until the daemon `pid` greets in this server's name on `port`; false when it ended or
  // another server answers there.
  bool WaitForGreeting(int port, pid_t pid, bool tls);
  int ReaderDaemon(const std::vector<std::string>& extraArgs, const std::string& innConf, const std::string& logName,
                   bool tls);
  bool Fail(std::string why);

  std::unique_ptr<TempDir> temp_;
  std::string root_;
  std::string innConf_;
  std::string pathHost_;
  int port_ = 0;
  pid_t innd_ = -1;
  std::vector<pid_t> readers_;
  int posterFd_ = -1;
  int extraConfs_ = 0;
  std::string error_;
};

}  // namespace harlowen::test
