#pragma once
// The test certificates of this process: a trusted authority and an untrusted one, with
// server certificates for 127.0.0.1 and localhost, for another name, and from the untrusted
// authority.
//
// The process's TLS context is made once, whenever the first TLS connection is prepared, and
// reads its trust then; SSL_CERT_DIR is therefore set before main() to a folder that OpenSSL
// searches at each verification, and the trusted authority is put there when it is made.
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"
#include "support/test_tls.h"

namespace harlowen::test {

inline const std::string& TrustDir() {
  static TempDir dir;
  static const bool set = setenv("SSL_CERT_DIR", dir.path().c_str(), 1) == 0;
  (void)set;
  return dir.path();
}
[[maybe_unused]] inline const bool kTrustDirSet = !TrustDir().empty();

struct TestTlsFiles {
  TempDir dir;
  TestCa trusted;
  TestCa untrusted;
  TestCertificate good;       // Trusted; DNS:localhost, IP:127.0.0.1.
  TestCertificate wrongName;  // Trusted; DNS:news.example.test only.
  TestCertificate stranger;   // Untrusted; DNS:localhost, IP:127.0.0.1.
  TestCa selfSigned;          // Its own issuer, trusted by nobody.
  bool ok = false;
  std::string error;

  TestTlsFiles() {
    ok = trusted.Create(dir.path(), "trusted-ca") && untrusted.Create(dir.path(), "untrusted-ca") &&
         trusted.Issue("good", "DNS:localhost,IP:127.0.0.1", &good) &&
         trusted.Issue("wrong-name", "DNS:news.example.test", &wrongName) &&
         untrusted.Issue("stranger", "DNS:localhost,IP:127.0.0.1", &stranger) && selfSigned.Create(dir.path(), "self-signed") &&
         trusted.InstallInto(TrustDir());
    if (!ok) error = trusted.Error() + untrusted.Error() + selfSigned.Error();
  }
};

inline const TestTlsFiles& TestTls() {
  static TestTlsFiles files;
  return files;
}

}  // namespace harlowen::test
