// A small room server for tests and benchmarks: the Session service in
// process on 127.0.0.1 (port 0) with gRPC's own TLS and a certificate made
// for it. Preview answers a fixed Chunk, Publish reads and discards, Blob
// streams as many 1 MiB chunks as its hash says, Play welcomes the hello.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tandrel::rooms::testing {

// A certificate and its key in PEM, and the certificate's DER.
struct TestCert {
  std::string cert_pem;
  std::string key_pem;
  std::string der;
};

// A fresh EC P-256 certificate for CN=name, valid for "localhost" and
// 127.0.0.1; self-signed, or signed by issuer. ca marks a CA certificate.
TestCert MakeCert(const std::string& name, const TestCert* issuer = nullptr, bool ca = false);

inline constexpr std::string_view kPreviewBytes = "\xff\xd8 a fixed preview";

class RoomServer {
 public:
  explicit RoomServer(const TestCert& cert);
  ~RoomServer();
  std::string Addr() const;  // "127.0.0.1:PORT"
  int Port() const;

  // Metadata values seen per call, "method key=value" in arrival order.
  std::vector<std::string> Seen() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tandrel::rooms::testing
