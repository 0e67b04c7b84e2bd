/*
 * Runs the openssl command through the shell to make a self-signed EC authority, issue server
 * certificates it signs, and copy its certificate under its hash name. Create must come first, as
 * Issue and InstallInto use the folder and files it records. Failures leave a message in error_,
 * and the commands' output goes to openssl.log in the folder.
 */
#include "support/test_tls.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace harlowen::test {
namespace {

// Runs a shell command line; its output goes to `log`.
bool Run(const std::string& command, const std::string& log, std::string* error) {
  // Both output streams are appended to the log, so earlier commands' output stays.
  std::string line = command + " >>'" + log + "' 2>&1";
  if (std::system(line.c_str()) == 0) return true;
  *error = "failed: " + command + " (see " + log + ")";
  return false;
}

}  // namespace

std::string CommandOutput(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // A nonzero exit status gives empty even when something was printed.
  if (::pclose(p) != 0) return {};
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool TestCa::Create(const std::string& folder, const std::string& name) {
  folder_ = folder;
  certFile_ = folder + "/" + name + ".pem";
  keyFile_ = folder + "/" + name + ".key";
  return Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2"
             " -subj '/CN=" + name + "' -keyout '" + keyFile_ + "' -out '" + certFile_ + "'",
             folder + "/openssl.log", &error_);
}

bool TestCa::Issue(const std::string& name, const std::string& altNames, TestCertificate* out) const {
  std::string base = folder_ + "/" + name;
  std::string ext = base + ".ext";
  {
    // The extension file gives the certificate its subjectAltName and is read back through
    // -extfile.
    std::ofstream f(ext);
    f << "subjectAltName=" << altNames << "\n";
    if (!f) {
      error_ = "cannot write " + ext;
      return false;
    }
  }
  std::string log = folder_ + "/openssl.log";
  if (!Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=" + name +
               "' -keyout '" + base + ".key' -out '" + base + ".csr'",
           log, &error_))
    return false;
  // std::rand gives each certificate a serial in 1-1000000.
  if (!Run("openssl x509 -req -in '" + base + ".csr' -CA '" + certFile_ + "' -CAkey '" + keyFile_ +
               "' -set_serial " + std::to_string(std::rand() % 1000000 + 1) + " -days 2 -extfile '" + ext +
               "' -out '" + base + ".pem'",
           log, &error_))
    return false;
  out->certFile = base + ".pem";
  out->keyFile = base + ".key";
  return true;
}

bool TestCa::InstallInto(const std::string& dir) const {
  std::string hash = CommandOutput("openssl x509 -hash -noout -in '" + certFile_ + "' 2>/dev/null");
  if (hash.empty()) {
    error_ = "openssl x509 -hash failed";
    return false;
  }
  std::ifstream in(certFile_, std::ios::binary);
  // The name is the subject hash with suffix .0, the form the SSL_CERT_DIR lookup expects.
  std::ofstream out(dir + "/" + hash + ".0", std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  if (!out) error_ = "cannot write into " + dir;
  return static_cast<bool>(out);
}

}  // namespace harlowen::test
