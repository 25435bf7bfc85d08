// A test fixture with one Chromium for the whole suite, showing the pages of
// testdata/browser/ from a loopback server.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/testing/temp_dir.h"
#include "browser/element_wait.h"
#include "browser/elements.h"
#include "browser/launch.h"
#include "browser/testing/servers.h"
#include "toolenv/resolution.h"

namespace tandrel::browser::testing {

using namespace std::chrono_literals;

// Starts one browser and one loopback server for the suite and lets its tests drive the shared
// page. SetUpTestSuite fills the static members, SetUp reads them to skip or fail a test, and
// TearDownTestSuite takes them down. Load puts a file in the page, and Eval and idOf then act on
// whatever the page holds, including what an earlier test left there.
inline base::Context deadline(std::chrono::milliseconds d) {
  auto [ctx, cancel] = base::WithTimeout(base::Background(), d);
  (void)cancel;
  return ctx;
}

class PageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    exec_ = toolenv::LookPath("chromium", "/usr/bin:/bin");
    // Leaves opened_ null too, so SetUp has to look at exec_ first to skip the test rather than
    // fail it.
    if (exec_.empty()) return;
    const char* data = std::getenv("TANDREL_TESTDATA");
    std::string root = std::string(data ? data : "testdata") + "/browser";
    site_ = new EchoServer([root](httplib::Server& s) {
      // The mount is tried before the routes. A name with no file under root falls through to the
      // server's catch-all echo, so Load of a mistyped name still succeeds, showing JSON.
      s.set_mount_point("/", root);
      // "/status/N" answers with that status.
      s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("status page", "text/html");
      });
    });
    dir_ = new base::testing::TempDir();
    LaunchOptions o;
    o.ExecPath = exec_;
    o.ProfileRoot = *dir_ / "profiles";
    auto opened = Open(deadline(60s), o);
    if (opened) {
      opened_ = new Opened(std::move(*opened));
    } else {
      // Kept for SetUp, which fails each test with this text.
      open_error_ = opened.error().Message();
    }
  }
  static void TearDownTestSuite() {
    // The browser's profile lives under dir_, so it closes before that folder is deleted.
    if (opened_) opened_->close();
    delete opened_;
    delete site_;
    delete dir_;
    opened_ = nullptr;
  }
  void SetUp() override {
    if (exec_.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    ASSERT_NE(opened_, nullptr) << open_error_;
  }
  const Page& page() { return opened_->page; }

  std::string URLOf(const std::string& file) const {
    return "http://127.0.0.1:" + std::to_string(site_->Port()) + "/" + file;
  }
  // The value of a page expression (promises awaited), or a text naming the failure.
  nlohmann::json Eval(const std::string& expression) {
    nlohmann::json params = {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}};
    auto r = page().Conn().CallRaw(deadline(20s), page().session, "Runtime.evaluate", params.dump());
    if (!r) return "error: " + r.error().Message();
    nlohmann::json j = nlohmann::json::parse(*r);
    // A script that throws still gives a successful reply, with the exception inside it.
    if (j.contains("exceptionDetails")) return "exception: " + j["exceptionDetails"].dump();
    // An expression such as "1+1" gives 2; undefined carries no value and gives null.
    return j["result"].value("value", nlohmann::json());
  }

  void Load(const std::string& file) {
    // Subscribed before navigating, or a fast page could fire its load event unseen.
    auto loaded = page().Conn().Subscribe(page().session, "Page.loadEventFired");
    std::string url = "http://127.0.0.1:" + std::to_string(site_->Port()) + "/" + file;
    ASSERT_TRUE(
        page().Conn().CallRaw(deadline(20s), page().session, "Page.navigate", nlohmann::json({{"url", url}}).dump()).has_value());
    auto ev = loaded->Next(deadline(20s));
    ASSERT_TRUE(ev.has_value() && ev->has_value());
  }

  // The id of what the selector resolves to, "" for nothing, or the error.
  std::string idOf(const Selector& sel) {
    auto h = Resolve(deadline(10s), page(), sel);
    if (!h) return "error: " + h.error().Message();
    // An element without an id also gives "", so pages need ids to tell the two apart.
    if (!*h) return "";
    auto id = callElement<std::string>(deadline(10s), page(), **h, "return this.id;");
    (void)releaseObject(deadline(10s), page(), (*h)->object_id);
    return id ? *id : "error: " + id.error().Message();
  }

  // Static because the test framework builds a new fixture object for each test.
  static inline std::string exec_;
  static inline std::string open_error_;
  static inline EchoServer* site_ = nullptr;
  static inline base::testing::TempDir* dir_ = nullptr;
  static inline Opened* opened_ = nullptr;
};


}  // namespace tandrel::browser::testing
