// A loopback HTTPS server for tests: a CA and a certificate for 127.0.0.1
// and localhost made with the openssl program, and cpp-httplib serving the
// routes the test adds.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/testing/temp_dir.h"

namespace tandrel::httpget::testing {

// Serves a test's routes over HTTPS on a free loopback port, with a throwaway CA and certificate
// kept in a temporary directory. The constructor returns once the server is accepting, and the
// destructor stops it and joins its thread. A failed openssl command or an invalid server throws,
// so a test never runs against a half-made one.
class TLSServer {
 public:
  explicit TLSServer(const std::function<void(httplib::Server&)>& routes) {
    const std::string d = dir_.Path();
    // No passphrase on the keys, as nothing could answer a prompt.
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run("openssl req -x509 " + key + " -keyout " + d + "/ca.key -out " + d +
        "/ca.pem -days 2 -subj /CN=TandrelTestCA -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign");
    run("openssl req " + key + " -keyout " + d + "/srv.key -out " + d + "/srv.csr -subj /CN=127.0.0.1");
    run("printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > " + d + "/ext");
    run("openssl x509 -req -in " + d + "/srv.csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -out " +
        d + "/srv.pem -days 2 -extfile " + d + "/ext");
    server_ = std::make_unique<httplib::SSLServer>((d + "/srv.pem").c_str(), (d + "/srv.key").c_str());
    if (!server_->is_valid()) throw std::runtime_error("the test TLS server can't start");
    // Routes are added before the listening thread starts, so no request can come in ahead of
    // them.
    routes(*server_);
    // Bound on this thread, so the port is known before the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    // The wait that follows matters to the destructor too: stopping a server that isn't running
    // yet has no effect, and the join would hang.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TLSServer() {
    server_->stop();
    thread_.join();
  }
  TLSServer(const TLSServer&) = delete;
  TLSServer& operator=(const TLSServer&) = delete;

  std::string CAFile() const { return dir_ / "ca.pem"; }
  int Port() const { return port_; }
  // "https://127.0.0.1:PORT" followed by `path`.
  std::string URL(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(port_) + path;
  }

 private:
  static void run(const std::string& cmd) {
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
  }

  base::testing::TempDir dir_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace tandrel::httpget::testing
