#pragma once
// Certificates for TLS tests, made with the openssl command: a certificate authority of their
// own and server certificates it signs.
#include <string>

namespace harlowen::test {

// What a shell command line prints, without the line ends at its end; empty when it failed.
std::string CommandOutput(const std::string& command);

struct TestCertificate {
  std::string certFile;
  std::string keyFile;
};

class TestCa {
 public:
  // Makes the authority's key and certificate in `folder` (an EC P-256 key, valid two days).
  bool Create(const std::string& folder, const std::string& name);
  const std::string& CertFile() const { return certFile_; }
  // The authority's own certificate and key, for a server whose certificate is self-signed.
  TestCertificate AsServerCertificate() const { return {certFile_, keyFile_}; }
  // A server certificate for `altNames` ("DNS:localhost,IP:127.0.0.1"), signed by this
  // authority; its files are named after `name` in the authority's folder.
  bool Issue(const std::string& name, const std::string& altNames, TestCertificate* out) const;
  const std::string& Error() const { return error_; }
  // Puts the authority's certificate into `dir` under its hashed name, as OpenSSL looks
  // certificates up in a folder that SSL_CERT_DIR names (at each verification).
  bool InstallInto(const std::string& dir) const;

 private:
  std::string folder_;
  std::string certFile_;
  std::string keyFile_;
  mutable std::string error_;
};

}  // namespace harlowen::test
