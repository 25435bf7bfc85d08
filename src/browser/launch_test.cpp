// Open, Configure and close with Debian's chromium, and the browser behind
// the proxy: loopback pages load, outside hosts are refused and reported,
// WebSockets reach a loopback echo server.
#include "browser/launch.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/testing/child.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "browser/proxy.h"
#include "browser/testing/servers.h"
#include "toolenv/resolution.h"

namespace tandrel::browser {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Searches a fixed path, whatever PATH the tests run with. The tests take an empty result as not
// installed and skip.
std::string chromium() { return toolenv::LookPath("chromium", "/usr/bin:/bin"); }

// No caller can end the context early; it runs until its time is up.
base::Context deadlineIn(std::chrono::milliseconds d) {
  auto [ctx, cancel] = base::WithTimeout(base::Background(), d);
  (void)cancel;
  return ctx;
}

// The value of a page expression (promises awaited).
Json eval(const Page& page, const std::string& expression) {
  // returnByValue brings the result back as JSON instead of a handle to an object in the page.
  Json params = {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}};
  auto r = page.Conn().CallRaw(deadlineIn(20s), page.session, "Runtime.evaluate", params.dump());
  // Failures come back as text, so a comparison in a test fails and prints the reason. An
  // expression without a value, such as undefined, gives null.
  if (!r) return Json("error: " + r.error().Message());
  Json j = Json::parse(*r);
  if (j.contains("exceptionDetails")) return Json("exception: " + j["exceptionDetails"].dump());
  return j["result"].value("value", Json());
}

// Waits for the load event, with the subscription made before the command so the event cannot slip
// by. It relies on Open having sent Page.enable. Command and wait have 20 seconds each.
base::Status navigate(const Page& page, const std::string& url) {
  auto loaded = page.Conn().Subscribe(page.session, "Page.loadEventFired");
  TRY(page.Conn().CallRaw(deadlineIn(20s), page.session, "Page.navigate", Json({{"url", url}}).dump()));
  auto ev = TRY(loaded->Next(deadlineIn(20s)));
  if (!ev) return base::Fail(base::Error("connection closed while loading"));
  return base::Ok();
}

// The first character goes into brackets so that the search does not find itself: "[/]tmp/p"
// matches "/tmp/p", but not the shell command line that contains the pattern. The needle must not
// be empty, as substr(1) would throw, and its other characters are read as a regular expression.
bool processesOf(const std::string& needle) {
  std::string pattern = "[" + needle.substr(0, 1) + "]" + needle.substr(1);
  return base::testing::Output("pgrep -f " + base::testing::ShellQuote(pattern)).has_value();
}

// A missing folder gives an empty list, because the error code keeps the iterator from throwing.
// Names are sorted since directory order is unspecified.
std::vector<std::string> folderListing(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Open, EmptyExecPathCreatesNothing) {
  base::testing::TempDir dir;
  LaunchOptions o;
  // The root is set so that a launch going too far would show: Open must reject the empty path
  // before execOptions creates this folder.
  o.ProfileRoot = dir / "profiles";
  auto opened = Open(deadlineIn(5s), o);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().Message(), "start browser: no Chromium executable");
  EXPECT_FALSE(std::filesystem::exists(o.ProfileRoot));
}

TEST(Open, ConfigureEmulatesAndCloseCleansUp) {
  std::string exec = chromium();
  if (exec.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
  base::testing::TempDir dir;
  LaunchOptions o;
  o.ExecPath = exec;
  o.ProfileRoot = dir / "browser-profiles";
  // Each value differs from what Configure would choose by default, so a setting that was not
  // applied shows up below.
  o.Width = 390;
  o.Height = 844;
  o.Scale = 3;
  o.Locale = "de-DE";
  o.Timezone = "Asia/Tokyo";
  o.ColorScheme = "dark";
  o.Touch = true;
  // The browser lives no longer than this context, so the 60 seconds must cover the whole test and
  // not just the start.
  auto opened = Open(deadlineIn(60s), o);
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  const Page& page = opened->page;
  std::vector<std::string> profiles = folderListing(o.ProfileRoot);
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_TRUE(profiles[0].starts_with("capture-"));
  const std::string profile = o.ProfileRoot + "/" + profiles[0];

  // The parentheses make the braces an object literal; without them the page would read a block.
  Json seen = eval(page,
                   "({w: innerWidth, h: innerHeight, dpr: devicePixelRatio, lang: navigator.language,"
                   " tz: Intl.DateTimeFormat().resolvedOptions().timeZone,"
                   " dark: matchMedia('(prefers-color-scheme: dark)').matches,"
                   " touch: navigator.maxTouchPoints > 0, ua: navigator.userAgent})");
  EXPECT_EQ(seen["w"], 390);
  EXPECT_EQ(seen["h"], 844);
  EXPECT_EQ(seen["dpr"], 3);
  EXPECT_EQ(seen["lang"], "de-DE");
  EXPECT_EQ(seen["tz"], "Asia/Tokyo");
  EXPECT_EQ(seen["dark"], true);
  EXPECT_EQ(seen["touch"], true);
  // Mobile is off, so the browser's own agent was sent back and the mobile one must not appear.
  EXPECT_EQ(seen["ua"].get<std::string>().find("Mobile"), std::string::npos);

  // Again on the open page: defaults, the mobile agent, an empty zone sent as such.
  page.Conn().RecordCommands(true);
  // Everything but Mobile is left at its default, so size, scale, scheme and touch must all return
  // from the first set of values to the defaults.
  LaunchOptions m;
  m.Mobile = true;
  ASSERT_TRUE(Configure(deadlineIn(20s), page, m).has_value());
  seen = eval(page,
              "({w: innerWidth, h: innerHeight, dpr: devicePixelRatio, ua: navigator.userAgent,"
              " dark: matchMedia('(prefers-color-scheme: dark)').matches, touch: navigator.maxTouchPoints > 0})");
  EXPECT_EQ(seen["w"], 1280);
  EXPECT_EQ(seen["h"], 720);
  EXPECT_EQ(seen["dpr"], 1);
  EXPECT_EQ(seen["dark"], false);
  EXPECT_EQ(seen["touch"], false);
  // Recording is still on, so this call is itself recorded. It is the second Browser.getVersion at
  // the end of the expected list.
  Json version = Json::parse(*page.Conn().CallRaw(deadlineIn(10s), "", "Browser.getVersion", ""));
  std::string product = version["product"];
  std::string major = product.substr(product.find('/') + 1);
  major = major.substr(0, major.find('.'));
  EXPECT_EQ(seen["ua"], "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" +
                            major + ".0.0.0 Mobile Safari/537.36");
  std::vector<std::string> methods;
  // The filter drops the Runtime.evaluate commands that eval sent in between.
  for (const cdp::SentCommand& c : page.Conn().Recorded()) {
    if (c.method.starts_with("Emulation.") || c.method.starts_with("Browser.")) methods.push_back(c.method);
    if (c.method == "Emulation.setTimezoneOverride") {
      EXPECT_EQ(c.params, R"({"timezoneId":""})");
    }
    if (c.method == "Emulation.setDeviceMetricsOverride") {
      // Compared as parsed JSON because key order differs: the library writes object keys sorted,
      // so the sent text starts with deviceScaleFactor and not width.
      EXPECT_EQ(Json::parse(c.params),
                Json::parse(R"({"width":1280,"height":720,"deviceScaleFactor":1.0,"mobile":true})"));
    }
    if (c.method == "Emulation.setLocaleOverride") {
      EXPECT_EQ(c.params, "{}");
    }
  }
  // The order is the order of steps in Configure. No posture command appears, as Fold is empty. A
  // step added or moved there has to be changed here too.
  EXPECT_EQ(methods, (std::vector<std::string>{
                         "Emulation.setDeviceMetricsOverride", "Emulation.setLocaleOverride", "Browser.getVersion",
                         "Emulation.setUserAgentOverride", "Emulation.setTimezoneOverride",
                         "Emulation.setEmulatedMedia", "Emulation.setTouchEmulationEnabled", "Browser.getVersion"}));

  // The profile path is part of the browser's command line through user-data-dir, which makes it a
  // search key for this one browser. Seeing it running now gives the same check after close its
  // meaning.
  EXPECT_TRUE(processesOf(profile));
  opened->close();
  // The second call must do nothing, as the session's work runs once.
  opened->close();
  EXPECT_FALSE(std::filesystem::exists(profile));
  EXPECT_TRUE(folderListing(o.ProfileRoot).empty());
  EXPECT_FALSE(processesOf(profile));
}

// A WebSocket echo server on 127.0.0.1 (Beast, one connection at a time).
class WsEcho {
 public:
  // Port 0 lets the system pick a free port. The acceptor is already listening when the
  // constructor body starts the thread, so Port is valid at once and an early client waits in the
  // queue.
  WsEcho() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] {
      for (;;) {
        boost::asio::ip::tcp::socket sock(io_);
        boost::beast::error_code ec;
        // Blocks until a client comes. The error that ends the thread is the one the destructor
        // causes by shutting the socket down.
        acceptor_.accept(sock, ec);
        if (ec) return;
        boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(sock));
        // A failed handshake sets ec, which skips the echo loop and returns to accepting.
        ws.accept(ec);
        for (; !ec;) {
          boost::beast::flat_buffer buf;
          ws.read(buf, ec);
          if (ec) break;
          // Answers with the frame type received. A text message sent back as binary would reach
          // the page as a Blob, not as a string.
          ws.text(ws.got_text());
          ws.write(buf.data(), ec);
        }
      }
    });
  }
  // Shutting the listening socket down wakes the blocked accept, so the thread can be joined. A
  // client still connected would hold the thread in read and make join wait, so clients must be
  // gone first.
  ~WsEcho() {
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    thread_.join();
  }
  int Port() const { return acceptor_.local_endpoint().port(); }

 private:
  // The acceptor is built on io_, so io_ must be declared before it.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

TEST(Open, BehindTheProxy) {
  std::string exec = chromium();
  if (exec.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
  testing::EchoServer site([](httplib::Server& s) {
    s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!doctype html><title>loopback page</title><p>hi</p>", "text/html");
    });
  });
  WsEcho ws;
  auto proxy = NewProxy(base::Background(), {"http://app.example"}, {});
  ASSERT_TRUE(proxy.has_value());
  (*proxy)->SetAllowLoopback(true);
  // The refusal callback and the test body share the list, so both take this lock. The callback
  // holds references to both, so they must live while it can still be called.
  std::mutex mu;
  std::vector<std::string> refused;
  (*proxy)->SetOnRefused([&](std::string_view method, std::string_view target) {
    std::lock_guard lock(mu);
    refused.push_back(std::string(method) + " " + std::string(target));
  });

  base::testing::TempDir dir;
  LaunchOptions o;
  o.ExecPath = exec;
  o.ProfileRoot = dir / "browser-profiles";
  o.Args = (*proxy)->Args();
  // This name is already among the standard switches; the caller's form, with dashes, goes through
  // argFlag and must not hinder the start.
  o.Args.push_back("--hide-scrollbars");
  auto opened = Open(deadlineIn(60s), o);
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  const Page& page = opened->page;

  std::string base_url = "http://127.0.0.1:" + std::to_string(site.Port());
  ASSERT_TRUE(navigate(page, base_url + "/page").has_value());
  EXPECT_EQ(eval(page, "document.title"), "loopback page");

  // Either result will do: the page may see the proxy's 403, or the fetch may be rejected because
  // the answer does not allow another origin to read it. The recorded refusal below is the firm
  // proof.
  Json fetched = eval(page,
                      "fetch('http://blocked.example/x').then(r => 'status ' + r.status, e => 'failed')");
  EXPECT_TRUE(fetched == "failed" || fetched == "status 403") << fetched;
  {
    std::lock_guard lock(mu);
    EXPECT_NE(std::find(refused.begin(), refused.end(), "GET http://blocked.example/x"), refused.end())
        << ::testing::PrintToString(refused);
  }

  // An error resolves the promise too, so it shows as 'ws error' in the comparison. If neither
  // handler runs, eval's 20 seconds end the wait. The socket is closed after the reply, which
  // frees the echo thread.
  Json echoed = eval(page, "new Promise((ok, bad) => {"
                           " const s = new WebSocket('ws://127.0.0.1:" + std::to_string(ws.Port()) + "/');"
                           " s.onopen = () => s.send('ping');"
                           " s.onmessage = e => { ok(e.data); s.close(); };"
                           " s.onerror = () => ok('ws error'); })");
  EXPECT_EQ(echoed, "ping");

  // The browser is closed before the proxy it uses, and both before the servers and the refusal
  // list go out of scope.
  opened->close();
  auto st = (*proxy)->Close();
  EXPECT_TRUE(st.has_value()) << st.error().Message();
}

}  // namespace
}  // namespace tandrel::browser

namespace tandrel::browser {
namespace {

TEST(BrowserDrive, ActRunsEachAction) {
  std::string exec = chromium();
  if (exec.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
  // Falls back to a path relative to the working directory when the variable is unset.
  const char* data = std::getenv("TANDREL_TESTDATA");
  std::string root = std::string(data ? data : "testdata") + "/browser";
  testing::EchoServer site([root](httplib::Server& s) { s.set_mount_point("/", root); });
  base::testing::TempDir dir;
  std::string shot = dir / "shot.png";
  // The checks below go by position, 0 to 10, so an entry added in the middle shifts them. Order
  // matters as well: the eval at 1 reads back what the fill at 0 typed. Two entries are meant to
  // fail: select on a button at 8, and the unknown action at 10.
  Json actions = Json::array({
      {{"action", "fill"}, {"selector", {{"placeholder", "search"}}}, {"value", "typed"}},
      {{"action", "eval"}, {"expression", "document.getElementById('search').value"}},
      {{"action", "click"}, {"selector", {{"text", "Save"}}}},
      {{"action", "key"}, {"key", "Tab"}},
      {{"action", "wheel"}, {"dy", 100}},
      {{"action", "url"}},
      {{"action", "screenshot"}, {"path", shot}},
      {{"action", "elements"}},
      {{"action", "select"}, {"selector", {{"css", "#save-btn"}}}, {"value", "x"}},
      {{"action", "back"}},
      {{"action", "jump"}},
  });
  std::string file = dir.Write("actions.json", actions.dump());
  std::string url = "http://127.0.0.1:" + std::to_string(site.Port()) + "/selectors.html";
  base::testing::Child drive({BROWSERDRIVE, "act", "--browser", exec, url, file});
  std::vector<Json> lines;
  // The program prints one JSON line per action; an empty read ends the loop.
  for (std::string line; !(line = drive.ReadLine()).empty();) lines.push_back(Json::parse(line));
  // A failed action is reported in its own line and does not change the exit code, nor does it
  // stop the actions after it.
  EXPECT_EQ(drive.Wait(), 0);
  // An assertion, because the indexing below needs all eleven lines.
  ASSERT_EQ(lines.size(), actions.size());
  for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9}) EXPECT_EQ(lines[i].value("ok", false), true) << lines[i].dump();
  EXPECT_EQ(lines[1]["value"], "typed");
  // The address is still the starting one, so none of the earlier actions left the page.
  EXPECT_EQ(lines[5]["value"], url);
  EXPECT_GT(lines[6]["value"].get<int64_t>(), 100);
  EXPECT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(lines[7]["value"].size(), 10u);
  // Just the prefix is compared here, while the unknown action's message is checked in full.
  EXPECT_TRUE(lines[8]["error"].get<std::string>().starts_with("evaluate element: ")) << lines[8].dump();
  EXPECT_EQ(lines[10]["error"], R"(unknown action "jump")");
}

}  // namespace
}  // namespace tandrel::browser
