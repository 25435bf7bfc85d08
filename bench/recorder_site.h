// What the recorder benchmarks share: the fixture app (testdata/recorder)
// served on loopback, a store in a temporary folder, Chromium's path, and a
// recorder session opened on the app page.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/testing/temp_dir.h"
#include "recorder/session.h"
#include "store/store.h"
#include "toolenv/resolution.h"

namespace tandrel::bench {

struct RecorderSite {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  base::testing::TempDir dir;
  std::shared_ptr<store::Store> store;
  std::string chromium;
  std::string error;  // why the benchmark cannot run

  RecorderSite() {
    using namespace std::chrono_literals;
    server.set_mount_point("/", std::string(TESTDATA) + "/recorder");
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
    chromium = toolenv::LookPath("chromium", "/usr/bin:/bin");
    if (chromium.empty()) {
      error = "chromium is not installed";
      return;
    }
    auto st = store::Store::OpenAt(base::Background(), dir / "project.db", dir / "blobs");
    if (!st) {
      error = st.error().Message();
      return;
    }
    store = *st;
  }
  ~RecorderSite() {
    if (store) (void)store->Close();
    server.stop();
    thread.join();
  }
  RecorderSite(const RecorderSite&) = delete;
  RecorderSite& operator=(const RecorderSite&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  // A session on the app page: cfg gets the fixture's repository, commit
  // "bench", the base URL and the store, then the page is opened. Null, with
  // error set, when the session does not start.
  std::shared_ptr<recorder::Session> openApp(recorder::SessionConfig cfg) {
    const base::Context ctx = base::Background();
    cfg.RepoRoot = std::string(TESTDATA) + "/recorder";
    cfg.Commit = "bench";
    cfg.BaseURL = base();
    cfg.Store = store;
    auto s = recorder::StartSession(ctx, cfg);
    if (!s) {
      error = s.error().Message();
      return nullptr;
    }
    recorder::StepInput open;
    open.Kind = "open";
    open.URL = "/app.html";
    (void)(*s)->Step(ctx, open);
    return *s;
  }
};

}  // namespace tandrel::bench
