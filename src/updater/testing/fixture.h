// What the updater's tests share: a test CA and a loopback HTTPS server with
// a certificate it signed, and an Ed25519 key whose signatures come from the
// openssl program, all made at test time.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"

namespace tandrel::updater::testing {

// Runs a shell command; the test fails when it does.
inline std::string Sh(const std::string& command) {
  auto out = base::testing::Output(command);
  EXPECT_TRUE(out.has_value()) << command;
  return out.value_or("");
}

inline std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// A CA, a certificate for 127.0.0.1 it signed, and an Ed25519 signing key.
class Keys {
 public:
  explicit Keys(const base::testing::TempDir& dir) : dir_(dir.Path()) {
    std::string d = base::testing::ShellQuote(dir_);
    Sh("cd " + d + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
       " -keyout ca.key -out ca.pem -days 2 -subj /CN=tandrel-test-ca 2>/dev/null"
       " && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.ext"
       " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout srv.key"
       " -out srv.csr -subj /CN=127.0.0.1 2>/dev/null"
       " && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2"
       " -extfile san.ext 2>/dev/null"
       " && openssl genpkey -algorithm ed25519 -out sign.key && openssl genpkey -algorithm ed25519 -out other.key");
    PublicKey = PublicKeyOf("sign.key");
  }

  // The Base64 of the 32 raw key bytes (the last 32 of the DER form).
  std::string PublicKeyOf(const std::string& key) const {
    return Trimmed(Sh("cd " + base::testing::ShellQuote(dir_) + " && openssl pkey -in " + key +
                      " -pubout -outform DER | tail -c 32 | base64 -w0"));
  }
  // The Base64 signature of the file's raw SHA-256 digest.
  std::string Sign(const std::string& file, const std::string& key = "sign.key") const {
    std::string d = base::testing::ShellQuote(dir_);
    return Trimmed(Sh("cd " + d + " && openssl dgst -sha256 -binary " + base::testing::ShellQuote(file) +
                      " > digest.bin && openssl pkeyutl -sign -rawin -inkey " + key +
                      " -in digest.bin | base64 -w0"));
  }

  std::string CA() const { return dir_ + "/ca.pem"; }
  std::string Cert() const { return dir_ + "/srv.pem"; }
  std::string Key() const { return dir_ + "/srv.key"; }

  std::string PublicKey;

 private:
  std::string dir_;
};

// An httplib server (HTTPS or plain) on a free loopback port, on its own thread.
template <class S>
class Running {
 public:
  template <class... A>
  explicit Running(A&&... args) : server(std::forward<A>(args)...) {}
  void Start() {
    port = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~Running() {
    server.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string URL(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(port) + path;
  }

  S server;
  int port = 0;

 private:
  std::thread thread_;
};

using HTTPS = Running<httplib::SSLServer>;
using HTTP = Running<httplib::Server>;

}  // namespace tandrel::updater::testing
