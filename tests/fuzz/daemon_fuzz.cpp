// Arbitrary bytes as what a capture script sends the recording daemon: each
// request read by Beast's parser with the daemon's body cap, as its server
// reads them, and served (routes, the token check, the JSON bodies of every
// endpoint) by a daemon on a fake driver in a scratch folder. "Bearer fuzz"
// stands for the daemon's token and "SID" in a target for the session the
// input last opened, so the fuzzer gets past both; sessions an input opened
// are finished before the next one, however its requests end (each holds its
// trace file open until then).
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "base/context.h"
#include "fuzz_support.h"
#include "recorder/daemon.h"
#include "recorder/testing/fake_driver.h"

using namespace tandrel;
namespace http = boost::beast::http;

namespace {

struct World {
  fuzz::Scratch scratch;
  std::unique_ptr<recorder::Daemon> daemon;
  World() {
    ::setenv("TANDREL_DATA_DIR", (scratch.Root() + "/data").c_str(), 1);
    ::setenv("TANDREL_CACHE_DIR", (scratch.Root() + "/cache").c_str(), 1);
    std::filesystem::create_directories(scratch.Root() + "/repo/server");
    recorder::DaemonOptions opts;
    opts.RepoRoot = scratch.Root() + "/repo";
    opts.CacheDir = scratch.Root() + "/cache";
    opts.Commit = "c0ffee1";
    opts.AllowedHosts = {"cdn.example.com"};
    opts.Driver = std::make_shared<recorder::testing::FakeDriver>();
    auto d = recorder::StartDaemon(opts);
    if (!d) __builtin_trap();
    daemon = std::move(*d);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World w;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const base::Context ctx = base::Background();
  std::vector<std::string> opened;
  for (int requests = 0; requests < 8 && !in.empty(); ++requests) {
    http::request_parser<http::string_body> p;
    p.body_limit(recorder::kDaemonBodyLimit);
    p.eager(true);
    boost::system::error_code ec;
    size_t used = p.put(boost::asio::buffer(in.data(), in.size()), ec);
    bool too_large = ec == http::error::body_limit;
    if (ec == http::error::need_more && p.is_header_done()) ec = {};
    if ((ec && !too_large) || !p.is_header_done()) break;
    in.remove_prefix(used);

    recorder::DaemonRequest req;
    const auto& h = p.get();
    req.Method = std::string(h.method_string());
    req.Target = std::string(h.target());
    if (size_t at = req.Target.find("SID"); at != std::string::npos && !opened.empty()) {
      req.Target.replace(at, 3, opened.back());
    }
    if (auto it = h.find(http::field::authorization); it != h.end()) req.Authorization = std::string(it->value());
    if (req.Authorization == "Bearer fuzz") req.Authorization = "Bearer " + w.daemon->Token();
    req.BodyTooLarge = too_large;
    if (!too_large) req.Body = p.get().body();
    recorder::DaemonReply r = w.daemon->ServeHTTP(ctx, req);
    if (r.Body.empty() || r.Body.back() != '\n') __builtin_trap();  // every reply is a JSON line

    auto j = nlohmann::json::parse(r.Body, nullptr, false);
    if (r.Status == 200 && j.is_object() && j.contains("sessionId") && j["sessionId"].is_string()) {
      opened.push_back(j["sessionId"].get<std::string>());
    }
    if (too_large) break;
  }
  for (const std::string& id : opened) {
    recorder::DaemonRequest fin{"POST", "/v1/sessions/" + id + "/finish", "Bearer " + w.daemon->Token(), "{}", false};
    (void)w.daemon->ServeHTTP(ctx, fin);
  }
  return 0;
}
