/*
 * Runs uuenview in a temporary folder with INEWS naming a shell script that saves each article it
 * receives on its standard input as a numbered file. The files are read back sorted, which is
 * their posting order. Run forks and execs the command with the extra variables added to this
 * process's environment and its standard streams sent to /dev/null.
 */
#include "support/uuenview_posts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace harlowen::test {
namespace {

namespace fs = std::filesystem;

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  return static_cast<bool>(f);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs argv with the environment of this process plus `extraEnv`, in `dir`; answers the exit
// status (-1 when it could not run).
int Run(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& extraEnv) {
  // Everything the child needs is made before the fork: only async-signal-safe calls after it.
  std::vector<std::string> env(extraEnv);
  // The extra variables go before the inherited ones.
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  // In the child, 126 reports a failed chdir and 127 a failed exec, as a shell would.
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  // A child ended by a signal gives -1.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

// Asks the shell whether uuenview is found on PATH.
bool HaveUuenview() { return std::system("command -v uuenview >/dev/null 2>&1") == 0; }

std::vector<std::string> UuenviewArticles(const UuenviewPost& post, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return std::vector<std::string>{};
  };
  TempDir dir;
  const std::string out = dir.File("out");
  fs::create_directories(out);
  // uuenview hands each article to $INEWS on its standard input.
  const std::string catcher = dir.File("catch.sh");
  // Each article is named by the count of files already present, zero-padded to six digits
  // (000000, 000001, ...), so names sort in arrival order.
  if (!WriteFile(catcher, "#!/bin/sh\nn=$(ls '" + out + "' | wc -l)\ncat > '" + out +
                              "'/$(printf %06d \"$n\")\n") ||
      ::chmod(catcher.c_str(), 0755) != 0)
    return fail("cannot write " + catcher);
  if (!WriteFile(dir.File(post.fileName), post.data)) return fail("cannot write " + post.fileName);
  std::vector<std::string> argv = {"uuenview", std::string("-") + post.encoding};
  // Becomes an option like "-200", the lines per part.
  if (post.linesPerPart > 0) argv.push_back(std::string("-").append(std::to_string(post.linesPerPart)));
  argv.insert(argv.end(), {"-p", post.group, "-f", post.from});
  if (!post.subject.empty()) argv.insert(argv.end(), {"-s", post.subject});
  argv.push_back(post.fileName);
  // A failed start (-1) counts as a failure like any nonzero status.
  if (Run(argv, dir.path(), {"INEWS=" + catcher}) != 0) return fail("uuenview failed");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path());
  // Directory order is unspecified, hence the sort.
  std::sort(names.begin(), names.end());
  std::vector<std::string> articles;
  for (const auto& name : names) articles.push_back(ReadFile(name));
  if (articles.empty()) return fail("uuenview posted nothing");
  return articles;
}

}  // namespace harlowen::test
