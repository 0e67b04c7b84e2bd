#pragma once
// Every test that makes a TLS connection calls TestTls() first: the process's TLS context
// reads SSL_CERT_FILE once, when the first TLS connection is prepared.
//
// The test certificates of this process: a trusted authority (SSL_CERT_FILE points at it
// before the first TLS connection) and an untrusted one, with server certificates for
// 127.0.0.1 and localhost, for another name, and from the untrusted authority.
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"
#include "support/test_tls.h"

namespace harlowen::test {

struct TestTlsFiles {
  TempDir dir;
  TestCa trusted;
  TestCa untrusted;
  TestCertificate good;       // Trusted; DNS:localhost, IP:127.0.0.1.
  TestCertificate wrongName;  // Trusted; DNS:news.example.test only.
  TestCertificate stranger;   // Untrusted; DNS:localhost, IP:127.0.0.1.
  bool ok = false;
  std::string error;

  TestTlsFiles() {
    ok = trusted.Create(dir.path(), "trusted-ca") && untrusted.Create(dir.path(), "untrusted-ca") &&
         trusted.Issue("good", "DNS:localhost,IP:127.0.0.1", &good) &&
         trusted.Issue("wrong-name", "DNS:news.example.test", &wrongName) &&
         untrusted.Issue("stranger", "DNS:localhost,IP:127.0.0.1", &stranger);
    if (!ok) error = trusted.Error() + untrusted.Error();
    setenv("SSL_CERT_FILE", trusted.CertFile().c_str(), 1);
  }
};

inline const TestTlsFiles& TestTls() {
  static TestTlsFiles files;
  return files;
}

}  // namespace harlowen::test
