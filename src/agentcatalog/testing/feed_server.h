// A registry feed served over loopback HTTPS for install tests: the feed at
// "/registry.json", a checksummed tar.gz agent at "/tool.tar.gz" and the same
// archive at "/held.tar.gz", whose answer waits until Release.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "agentcatalog/verify.h"
#include "httpget/testing/tls_server.h"

namespace tandrel::agentcatalog::testing {

class FeedServer {
 public:
  // The archive holds bin/tool, and random_bytes of data that don't compress
  // when a download should report progress many times. Each chunk of a
  // "/tool.tar.gz" answer calls on_chunk first when it is set, and the
  // answer then goes out 1000 bytes a write.
  explicit FeedServer(const std::filesystem::path& dir, size_t random_bytes = 0,
                      std::function<void()> on_chunk = nullptr)
      : on_chunk_(std::move(on_chunk)) {
    const std::string pkg = dir / "pkg";
    std::filesystem::create_directories(pkg + "/bin");
    std::ofstream(pkg + "/bin/tool") << "#!/bin/sh\necho tool\n";
    std::filesystem::permissions(pkg + "/bin/tool", std::filesystem::perms::owner_all);
    const std::string archive = dir / "tool.tar.gz";
    std::string make = "tar -czf '" + archive + "' -C '" + pkg + "' bin";
    if (random_bytes > 0)
      make = "head -c " + std::to_string(random_bytes) + " /dev/urandom > '" + pkg + "/bin/data' && " + make;
    if (std::system(make.c_str()) != 0) throw std::runtime_error("the test archive can't be made");
    std::ifstream in(archive, std::ios::binary);
    tarball_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    sum_ = hashFile(archive).value();
    srv_ = std::make_unique<httpget::testing::TLSServer>([this](httplib::Server& s) { routes(s); });
  }
  ~FeedServer() { Stop(); }

  // Lets a held download go and stops serving; the destructor does it too.
  void Stop() {
    Release();
    srv_.reset();
  }

  std::string URL(const std::string& path) const { return srv_->URL(path); }
  std::string CAFile() const { return srv_->CAFile(); }
  const std::string& Tarball() const { return tarball_; }
  const std::string& Sum() const { return sum_; }
  int Fetches() const { return fetches_; }
  void ResetFetches() { fetches_ = 0; }

  std::string Served() {
    std::lock_guard lock(mu_);
    return served_;
  }
  void Serve(std::string feed) {
    std::lock_guard lock(mu_);
    served_ = std::move(feed);
  }

  // A binary agent of the feed, downloading path of this server.
  std::string Binary(const std::string& id, const std::string& name, const std::string& path,
                     const std::string& sum, const std::string& version = "2.0") const {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","version":")" + version +
           R"(","authors":["Ann"],"distribution":{"binary":{"linux-x86_64":{"archive":")" + URL(path) +
           R"(","cmd":"bin/tool","sha256":")" + sum + R"("}}}})";
  }
  // The npx agent "noder" and then the given agents.
  static std::string Feed(const std::vector<std::string>& more) {
    std::string out =
        R"({"version":"1.0.0","agents":[)"
        R"({"id":"noder","name":"Noder","version":"1.0","distribution":{"npx":{"package":"@n/noder","args":["--acp"]}}})";
    for (const auto& m : more) out += "," + m;
    return out + "]}";
  }

  // Whether a "/held.tar.gz" answer started waiting within the time.
  bool WaitHeld(std::chrono::seconds within) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, within, [this] { return held_; });
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      release_ = true;
    }
    cv_.notify_all();
  }
  // Holds the next "/held.tar.gz" answers again.
  void HoldAgain() {
    std::lock_guard lock(mu_);
    held_ = release_ = false;
  }

 private:
  void routes(httplib::Server& s) {
    s.Get("/registry.json", [this](const httplib::Request&, httplib::Response& res) {
      ++fetches_;
      res.set_content(Served(), "application/json");
    });
    s.Get("/tool.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      if (!on_chunk_) return res.set_content(tarball_, "application/gzip");
      res.set_content_provider(tarball_.size(), "application/gzip",
                               [this](size_t off, size_t len, httplib::DataSink& sink) {
                                 on_chunk_();
                                 return sink.write(tarball_.data() + off, std::min<size_t>(len, 1000));
                               });
    });
    s.Get("/held.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      held_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return release_; });
      res.set_content(tarball_, "application/gzip");
    });
  }

  std::function<void()> on_chunk_;
  std::string tarball_, sum_;
  std::atomic<int> fetches_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string served_;
  bool held_ = false, release_ = false;
  std::unique_ptr<httpget::testing::TLSServer> srv_;
};

}  // namespace tandrel::agentcatalog::testing
