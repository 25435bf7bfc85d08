// The DevTools client on one headless Chromium against the same protocol
// frames on a raw Beast WebSocket to the same browser, in the same run:
// Runtime.evaluate("1") (goal at most 1.2x), Click on a ready button (its
// commands sent raw back to back; at most 1.3x), Screenshot (a bare
// Page.captureScreenshot; at most 1.25x) and Elements on a 5,000-element page
// (raw getFullAXTree and getDocument depth -1; at most 1.3x). "ratio" is the
// client's time over the raw time.
#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/testing/temp_dir.h"
#include "browser/actions.h"
#include "browser/elements.h"
#include "browser/js/scripts.h"
#include "browser/launch.h"
#include "toolenv/resolution.h"
#include "weburl/url.h"

namespace {

using namespace tandrel;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Each call starts its own 60-second limit, so a loop of thousands of commands never shares, and
// uses up, one deadline.
base::Context deadline() {
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(60));
  (void)cancel;
  return ctx;
}

// A bare WebSocket to the browser, attached to the capture page on a session of its own.
class Raw {
 public:
  // Connects, upgrades and attaches in that order, all with blocking calls. The client and this
  // socket then drive the same page through separate sessions, which keeps the page's state equal
  // for both sides of a comparison.
  Raw(const std::string& endpoint, const std::string& target_id) : ws_(io_) {
    auto u = weburl::Parse(endpoint);
    // make_address takes a numeric address and resolves no names, so a host name in the endpoint
    // would throw here.
    asio::ip::tcp::endpoint ep(asio::ip::make_address(u->Hostname()), static_cast<uint16_t>(std::stoi(u->Port())));
    ws_.next_layer().connect(ep);
    // Raises Beast's limit on one incoming message to 1 GiB. A reply over the limit fails the
    // read, and a screenshot or a 5,000-element tree comes back as a single message.
    ws_.read_message_max(uint64_t{1} << 30);
    ws_.handshake(u->host, u->RequestURI());
    ws_.text(true);
    // The empty session sends this to the browser itself, as no page session exists yet. With
    // flatten, the page's replies arrive on this socket as ordinary messages, so Call can match
    // them by id alone.
    Json r = Call("", "Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}});
    // A failed attach leaves no string here, and the conversion from null throws.
    session_ = r["result"]["sessionId"];
  }
  // One command and its reply, events passed over.
  Json Call(const std::string& session, const std::string& method, const Json& params) {
    // Ids count up from 1 across all sessions on this socket, so an id names one command whichever
    // session it went to.
    Json msg = {{"id", ++id_}, {"method", method}, {"params", params}};
    if (!session.empty()) msg["sessionId"] = session;
    ws_.write(asio::buffer(msg.dump()));
    for (;;) {
      // A new buffer for each message: read appends, so a reused one would put the next message
      // after the last and break the parse.
      beast::flat_buffer buf;
      ws_.read(buf);
      Json r = Json::parse(beast::buffers_to_string(buf.data()));
      // Events carry no id and read as -1, which no command has. An error reply does carry the id
      // and is returned like a success, so the caller has to look inside it.
      if (r.value("id", int64_t{-1}) == id_) return r;
    }
  }
  const std::string& Session() const { return session_; }

 private:
  // Declared before ws_, which is built on it and must be destroyed first.
  asio::io_context io_;
  websocket::stream<asio::ip::tcp::socket> ws_;
  std::string session_;
  int64_t id_ = 0;
};

struct Fixture {
  base::testing::TempDir dir;
  browser::Opened opened;
  std::unique_ptr<Raw> raw;

  // Launches the browser on the first call and hands every later caller the same one. A missing
  // Chromium is remembered as null, which the benchmarks turn into a skip. The object is never
  // deleted, so main closes the browser itself.
  static Fixture* Get() {
    static Fixture* f = [] {
      std::string exec = toolenv::LookPath("chromium", "/usr/bin:/bin");
      if (exec.empty()) return static_cast<Fixture*>(nullptr);
      auto* fx = new Fixture();
      browser::LaunchOptions o;
      o.ExecPath = exec;
      o.ProfileRoot = fx->dir / "profiles";
      auto opened = browser::Open(deadline(), o);
      if (!opened) std::abort();
      fx->opened = std::move(*opened);
      fx->raw = std::make_unique<Raw>(fx->opened.page.browser->Endpoint(), fx->opened.page.target_id);
      return fx;
    }();
    return f;
  }
  const browser::Page& page() const { return opened.page; }

  void load(const std::string& html) {
    // Subscribed before navigating, since a small page could finish loading before a later
    // subscription saw the event.
    auto loaded = page().Conn().Subscribe(page().session, "Page.loadEventFired");
    // The markup goes into the URL unescaped, so a '#' or '%' in it would be read as URL syntax.
    // The pages loaded here have neither.
    Json nav = {{"url", "data:text/html;charset=utf-8," + html}};
    if (!page().Conn().CallRaw(deadline(), page().session, "Page.navigate", nav.dump())) std::abort();
    if (!loaded->Next(deadline())) std::abort();
  }
};

// Runs both n times, alternating, and reports the two times and their ratio.
template <class Ours, class Floor>
void compare(benchmark::State& state, int n, Ours ours, Floor floor) {
  Clock::duration ours_t{0}, floor_t{0};
  for (auto _ : state) {
    // Taking turns call by call spreads any drift in the browser or machine over both sums, where
    // two separate blocks would charge it to one side.
    for (int i = 0; i < n; ++i) {
      auto t0 = Clock::now();
      ours();
      auto t1 = Clock::now();
      floor();
      auto t2 = Clock::now();
      ours_t += t1 - t0;
      floor_t += t2 - t1;
    }
  }
  // With Iterations(1) and n = 2000 this is 2,000 calls a side. Sums of 480 ms and 400 ms would
  // give 240 us, 200 us and a ratio of 1.2.
  double calls = static_cast<double>(state.iterations()) * n;
  state.counters["client_us"] = std::chrono::duration<double, std::micro>(ours_t).count() / calls;
  state.counters["raw_us"] = std::chrono::duration<double, std::micro>(floor_t).count() / calls;
  state.counters["ratio"] = std::chrono::duration<double>(ours_t) / std::chrono::duration<double>(floor_t);
}

void BM_Evaluate(benchmark::State& state) {
  Fixture* f = Fixture::Get();
  if (f == nullptr) return state.SkipWithError("chromium is not installed");
  compare(
      state, 2000,
      [&] {
        if (!f->page().Conn().CallRaw(deadline(), f->page().session, "Runtime.evaluate", R"({"expression":"1"})")) {
          std::abort();
        }
      },
      [&] { f->raw->Call(f->raw->Session(), "Runtime.evaluate", {{"expression", "1"}}); });
}
BENCHMARK(BM_Evaluate)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Click(benchmark::State& state) {
  Fixture* f = Fixture::Get();
  if (f == nullptr) return state.SkipWithError("chromium is not installed");
  f->load("<button id=b style='margin:40px'>Ready</button>");
  browser::Selector sel;
  sel.CSS = "#b";
  // The scripts are statements, so they are wrapped into the one function declaration that
  // Runtime.callFunctionOn expects.
  std::string decl = "function(){" + std::string(browser::js::kHelpersScript) + std::string(browser::js::kClickScript) + "}";
  Raw& raw = *f->raw;
  compare(
      state, 100, [&] { if (!browser::Click(deadline(), f->page(), sel)) std::abort(); },
      [&] {
        // Without returnByValue the reply holds a handle to the button, whose objectId the next
        // command runs the function on.
        Json found = raw.Call(raw.Session(), "Runtime.evaluate", {{"expression", "document.querySelector('#b')"}});
        std::string id = found["result"]["result"]["objectId"];
        Json ready = raw.Call(raw.Session(), "Runtime.callFunctionOn",
                              {{"functionDeclaration", decl}, {"objectId", id}, {"returnByValue", true},
                               {"awaitPromise", true}});
        // The script's result supplies the point to click. awaitPromise makes the reply wait for
        // the settled value, so X and Y are there to read.
        double x = ready["result"]["result"]["value"]["X"], y = ready["result"]["result"]["value"]["Y"];
        raw.Call(raw.Session(), "Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", x}, {"y", y}});
        for (const char* type : {"mousePressed", "mouseReleased"}) {
          raw.Call(raw.Session(), "Input.dispatchMouseEvent",
                   {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}});
        }
        // An unreleased handle would keep its remote object alive in the page, one more for each
        // of the 100 rounds.
        raw.Call(raw.Session(), "Runtime.releaseObject", {{"objectId", id}});
      });
}
BENCHMARK(BM_Click)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Screenshot(benchmark::State& state) {
  Fixture* f = Fixture::Get();
  if (f == nullptr) return state.SkipWithError("chromium is not installed");
  f->load("<h1>Screenshot</h1><p>some text</p>");
  compare(
      state, 30, [&] { if (!browser::Screenshot(deadline(), f->page())) std::abort(); },
      [&] { f->raw->Call(f->raw->Session(), "Page.captureScreenshot", {{"format", "png"}}); });
}
BENCHMARK(BM_Screenshot)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Elements(benchmark::State& state) {
  Fixture* f = Fixture::Get();
  if (f == nullptr) return state.SkipWithError("chromium is not installed");
  std::string html;
  for (int i = 0; i < 5000; ++i) html += "<button>b" + std::to_string(i) + "</button>";
  f->load(html);
  compare(
      state, 10, [&] { if (!browser::Elements(deadline(), f->page())) std::abort(); },
      [&] {
        f->raw->Call(f->raw->Session(), "Accessibility.getFullAXTree", Json::object());
        // Depth -1 asks for the whole tree, and pierce carries it through shadow roots and frames.
        f->raw->Call(f->raw->Session(), "DOM.getDocument", {{"depth", -1}, {"pierce", true}});
      });
}
// One iteration, because compare does its own repeating. The benchmark's reported time covers both
// sides together; the counters tell them apart.
BENCHMARK(BM_Elements)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after the last benchmark, as they all share this browser. Without Chromium, Get returns
  // null and there is nothing to close.
  if (Fixture* f = Fixture::Get()) f->opened.close();
  return 0;
}
