// The Chromium recording driver: opening (proxy, browser, DevTools domains),
// per-operation deadlines, the event listeners, masking, the UI tree,
// settling, coverage with sources and maps, and closing.
#include "recorder/cdp_driver.h"

#include <curl/curl.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <tuple>

#include "base/format.h"
#include "base/json_codec.h"
#include "browser/actions.h"
#include "browser/elements.h"
#include "browser/install.h"
#include "browser/loopback.h"
#include "model/uitree.h"
#include "recorder/config.h"
#include "recorder/js/scripts.h"
#include "recorder/page_text.h"
#include "text/unicode.h"
#include "weburl/url.h"
#include "wording/wording.h"

namespace tandrel::recorder {

namespace detail {
// Base64 text decodes through the JSON codec's byte lists.
struct base64Bytes {
  std::vector<uint8_t> data;
};
TANDREL_JSON_DECLARE(base64Bytes);
TANDREL_JSON_DEFINE(base64Bytes, (data, "data"))
}  // namespace detail

namespace {

using Json = nlohmann::json;
using std::chrono::milliseconds;

// The fallback deadline of an operation whose context brings none; operations on one element use
// the shorter one below.
constexpr milliseconds kDefaultTimeout{30000};
constexpr milliseconds kElementTimeout{8000};
// The caps on network events, console entries and reported refusals hold per drain, since
// TakeEvents empties those buffers. The caps on page hosts, sources and maps hold for the driver's
// whole life.
constexpr size_t kMaxNetEvents = 200;
constexpr size_t kMaxConsole = 100;
constexpr size_t kMaxRefused = 64;
constexpr size_t kMaxHeldRefusals = 4 * kMaxRefused;  // the browser's own among them
constexpr size_t kMaxPageHosts = 4096;
constexpr size_t kMaxSources = 256;
constexpr size_t kMaxMaps = 128;
constexpr size_t kMaxMapBytes = 33554432;
constexpr size_t kInlineWindow = 262144;
// One nanosecond below 150 ms, so the strict "greater than" in WaitSettled already accepts a quiet
// time of exactly 150 ms.
constexpr auto kQuiet = std::chrono::nanoseconds(149999999);
constexpr milliseconds kSettlePoll{30};
constexpr milliseconds kDefaultSettle{5000};
constexpr long kMapFetchMs = 5000;
// waitForDebuggerOnStart holds each new target until it is told to run, which gives the attach
// handler time to enable network events first. With flatten, child sessions share the one
// connection and are told apart by their session id.
constexpr std::string_view kAutoAttach = R"({"autoAttach":true,"waitForDebuggerOnStart":true,"flatten":true})";

std::string lower(std::string_view s) { return LowerASCII(s); }

// "host:port" of an address, the scheme's port when none is written, so a
// page's https or wss request and the proxy's CONNECT for it meet; empty for
// one that does not parse.
std::string hostKey(std::string_view address) {
  auto u = weburl::Parse(address);
  if (!u || u->Hostname().empty()) return "";
  std::string scheme = lower(u->scheme);
  std::string port = u->Port();
  if (port.empty()) port = scheme == "https" || scheme == "wss" ? "443" : "80";
  return lower(u->Hostname()) + ":" + port;
}

// The text is pasted unescaped into a JSON string below, so the alphabet check must come first: a
// quote or a backslash would otherwise change the document. It also turns down the URL-safe
// alphabet, percent escapes and inner line breaks.
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text) {
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              c == '=';
    if (!ok) return std::nullopt;
  }
  detail::base64Bytes out;
  if (!base::FromJson("{\"data\":\"" + std::string(text) + "\"}", out)) return std::nullopt;
  return out.data;
}

// The libcurl body sink, refusing more than the map limit.
size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<std::string*>(user);
  // Returning fewer bytes than were offered makes libcurl end the transfer with a write error, so
  // a body over the limit gives no map rather than a cut one.
  if (body->size() + size * n > kMaxMapBytes) return 0;
  body->append(data, size * n);
  return size * n;
}

// libcurl calls this during the transfer, and a non-zero return aborts it. That is how the end of
// the caller's context stops a fetch before its own timeout.
int abortWhenDone(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const base::Context*>(user)->Ended() ? 1 : 0;
}

// GET of a loopback address: no redirect followed, localhost names dialled on
// 127.0.0.1 without DNS, the whole exchange within 5 s; none unless 200.
std::optional<std::string> fetchMap(const base::Context& ctx, const weburl::URL& u) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::nullopt;
  std::string body;
  std::string url = u.String();
  curl_slist* resolve = nullptr;
  if (browser::IsLocalhostName(u.Hostname())) {
    std::string port = u.Port();
    if (port.empty()) port = u.scheme == "https" ? "443" : "80";
    resolve = curl_slist_append(nullptr, (u.Hostname() + ":" + port + ":127.0.0.1").c_str());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // The star switches off any proxy for this request, including one set in the environment, so the
  // address is dialled directly.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kMapFetchMs);
  // Without signals, libcurl's timeouts can be used in a process with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abortWhenDone);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ctx);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // The handle refers to the resolve list, so the list is freed only after the handle is gone.
  // Freeing a null list is harmless, which covers hosts that needed no entry.
  curl_easy_cleanup(curl);
  curl_slist_free_all(resolve);
  if (rc != CURLE_OK || status != 200) return std::nullopt;
  return body;
}

}  // namespace

// Coverage offsets count UTF-16 units, while the source is held as UTF-8. The table gives the byte
// at which each unit starts. For "é=1" it is 0, 2, 3, 4, so the range 1 to 3 becomes 2 to 4. A
// pure ASCII source returns at once, since both counts agree there.
void rangesToBytes(const std::string& source, std::vector<ByteRange>& ranges) {
  if (std::all_of(source.begin(), source.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return;
  std::vector<int64_t> byte_at;  // per UTF-16 unit
  byte_at.reserve(source.size() + 1);
  for (size_t i = 0; i < source.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(source[i]);
    // Continuation bytes start no character and get no entry.
    if ((c & 0xC0) == 0x80) continue;
    byte_at.push_back(static_cast<int64_t>(i));
    // A four-byte character takes two UTF-16 units, so it needs two entries. Both point at its
    // first byte, so an offset between the halves never lands inside the character.
    if (c >= 0xF0) byte_at.push_back(static_cast<int64_t>(i));
  }
  // The extra entry lets an end offset equal to the length of the source map to its byte size.
  byte_at.push_back(static_cast<int64_t>(source.size()));
  auto convert = [&](int64_t unit) {
    if (unit < 0) return unit;
    const int64_t last = static_cast<int64_t>(byte_at.size()) - 1;
    // An offset past the end stays as far past the end in bytes as it was in units, and a negative
    // one is left as it is, so neither indexes the table.
    if (unit > last) return static_cast<int64_t>(source.size()) + (unit - last);
    return byte_at[static_cast<size_t>(unit)];
  };
  for (ByteRange& r : ranges) {
    r.Start = convert(r.Start);
    r.End = convert(r.End);
  }
}

// The context of one operation. Destroying it cancels the context, so it must stay in a local
// variable until the operation has returned. The registration passes the end of the caller's
// context on to it.
struct CDPDriver::Derived {
  base::Context ctx;
  base::CancelFunc cancel;
  base::Context::Registration tie;
  ~Derived() { cancel(); }
};

// Builds the list of origins the proxy is opened with, without duplicates and with the base URL
// first. Allowed hosts are normalized before the base URL is checked, because a base host that is
// not loopback must be found among them. One allowed host that cannot be normalized fails the
// whole call.
base::Result<std::vector<std::string>> proxyOriginsFor(std::string_view base_url,
                                                       const std::vector<std::string>& allowed_hosts) {
  std::vector<std::string> hosts;
  for (const std::string& h : allowed_hosts) {
    std::string n = TRY(NormalizeHost(h));
    if (std::find(hosts.begin(), hosts.end(), n) == hosts.end()) hosts.push_back(std::move(n));
  }
  std::vector<std::string> origins;
  auto add = [&](std::string o) {
    if (std::find(origins.begin(), origins.end(), o) == origins.end()) origins.push_back(std::move(o));
  };
  if (text::TrimSpace(base_url).empty()) {
    // With no base URL, this loopback origin takes the place of the page's own; the allowed hosts
    // are still added below.
    add("http://127.0.0.1:80");
  } else {
    auto u = weburl::Parse(base_url);
    if (!u || u->Hostname().empty()) return base::Fail(base::Errorf("invalid base URL %q", base_url));
    std::string scheme = lower(u->scheme);
    if (scheme != "http" && scheme != "https") {
      return base::Fail(base::Errorf("base URL %q must use http or https", base_url));
    }
    std::string host = u->Hostname();
    bool loopback = browser::IsLoopbackHost(host);
    if (!loopback) {
      auto n = NormalizeHost(host);
      if (!n || std::find(hosts.begin(), hosts.end(), *n) == hosts.end()) {
        return base::Fail(base::Errorf("base URL host %q is not loopback and not in allowed hosts", host));
      }
    }
    std::string port = u->Port().empty() ? "" : ":" + u->Port();
    std::string first = scheme + "://" + host + port;
    add(first);
    if (loopback) add(scheme + "://" + (host == "127.0.0.1" ? "localhost" : "127.0.0.1") + port);
  }
  for (const std::string& h : hosts) {
    // An allowed host is reachable only on the two default ports, 443 for https and 80 for http.
    // Another port gets in only through the base URL.
    add("https://" + h + ":443");
    add("http://" + h + ":80");
  }
  return origins;
}

// Gives either the decoded map or the address the source names, and neither when there is no
// usable comment. The value "data:application/json;base64,e30=" gives the bytes "{}", and
// "app.js.map" comes back as an address.
InlineMap InlineSourceMap(std::string_view source) {
  // Only the last 256 KiB are searched. An inline map longer than that has its key outside the
  // window and counts as not found.
  if (source.size() > kInlineWindow) source = source.substr(source.size() - kInlineWindow);
  constexpr std::string_view kKey = "sourceMappingURL=";
  // The last mention counts, since a bundle may carry the comments of the files it was built from.
  size_t at = source.rfind(kKey);
  if (at == std::string_view::npos) return {};
  std::string_view value = source.substr(at + kKey.size());
  value = value.substr(0, value.find_first_of("\r\n"));
  value = text::TrimSpace(value);
  // A block comment leaves its closing mark on the value. Trimming before the test finds the mark
  // behind trailing blanks, and trimming after it removes the blank in front of the mark.
  if (value.ends_with("*/")) value.remove_suffix(2);
  value = text::TrimSpace(value);
  if (!value.starts_with("data:application/json;")) return {std::nullopt, std::string(value)};
  size_t b64 = value.find("base64,");
  if (b64 == std::string_view::npos) return {};
  // The 7 is the length of "base64,". Parameters in front of it, such as a charset, are skipped.
  auto bytes = decodeBase64(text::TrimSpace(value.substr(b64 + 7)));
  if (!bytes) return {};
  return {std::string(bytes->begin(), bytes->end()), ""};
}

// Opens in order: the origins, the proxy, the browser started with the proxy's arguments, and then
// the DevTools domains. A failure at any stage undoes the earlier ones before the error is
// returned.
base::Result<std::shared_ptr<CDPDriver>> OpenCDPDriver(const base::Context& ctx, CDPDriverOptions opts) {
  std::vector<std::string> origins = TRY(proxyOriginsFor(opts.BaseURL, opts.AllowedHosts));
  base::Context life;
  base::CancelFunc life_cancel;
  // The browser's life hangs on its own context and not on the caller's, so the driver can outlive
  // the call that opened it. Until opening is done, the registration below still lets the end of
  // the caller's context cancel it.
  std::tie(life, life_cancel) = base::WithCancel(base::Background());
  base::Context::Registration opening = ctx.OnDone(life_cancel);
  auto fail = [&](base::Error err) -> base::Result<std::shared_ptr<CDPDriver>> {
    life_cancel();
    return base::Fail(std::move(err));
  };

  auto proxy = browser::NewProxy(life, origins, {});
  if (!proxy) return fail(base::Errorf("start recorder proxy: %w", proxy.error()));
  (*proxy)->SetAllowLoopback(true);

  std::shared_ptr<CDPDriver> d(new CDPDriver());
  d->life_ = life;
  d->lifeCancel_ = life_cancel;
  d->proxy_ = std::move(*proxy);
  // The callback holds a plain pointer: a shared one would make the driver own itself through its
  // proxy and never be destroyed. Close shuts the proxy down before the driver's members go away.
  CDPDriver* raw = d.get();
  // Chromium's own requests (sign-in, component checks) reach the proxy too;
  // the drain keeps those the page asked for.
  d->proxy_->SetOnRefused([raw](std::string_view method, std::string_view target) {
    std::string key = hostKey(target);
    std::string text = std::string(method) + " " + std::string(target);
    std::lock_guard lock(raw->mu_);
    // Refusals are only held here together with their host key. Whether the page asked for the
    // host is decided in TakeEvents, when its requests have been seen.
    if (raw->refused_.size() < kMaxHeldRefusals) raw->refused_.emplace_back(std::move(key), std::move(text));
  });

  std::vector<std::string> args = d->proxy_->Args();
  args.push_back("--hide-scrollbars");
  auto exec = browser::Ensure(ctx, opts.BrowserDir, opts.BrowserPath, nullptr);
  if (!exec) {
    (void)d->proxy_->Close();
    return fail(base::Errorf("locate Chromium: %w", exec.error()));
  }
  browser::LaunchOptions lo;
  lo.ExecPath = *exec;
  lo.ProfileRoot = opts.ProfileRoot;
  // Width, height and scale that are zero or negative take the defaults: 1280 by 800 at scale 2.
  lo.Width = opts.Width > 0 ? opts.Width : 1280;
  lo.Height = opts.Height > 0 ? opts.Height : 800;
  lo.Scale = opts.Scale > 0 ? opts.Scale : 2;
  lo.Locale = opts.Locale;
  lo.Timezone = opts.Timezone;
  lo.ColorScheme = opts.ColorScheme;
  lo.Mobile = opts.Mobile;
  lo.Touch = opts.Touch;
  lo.Fold = opts.Fold;
  lo.Args = std::move(args);
  auto opened = browser::Open(life, std::move(lo));
  if (!opened) {
    (void)d->proxy_->Close();
    return fail(base::Errorf("open browser: %w", opened.error()));
  }
  d->tab_ = opened->page;
  d->closeTab_ = opened->close;
  // From here on the driver owns the proxy and the tab, so Close undoes everything, including the
  // life context.
  if (auto st = d->initCDP(ctx); !st) {
    (void)d->Close();
    return base::Fail(st.error());
  }
  // Dropping the registration cuts the tie to the caller's context. If it stayed, the end of that
  // context would end the browser too.
  opening = {};  // the browser now lives until Close
  return d;
}

CDPDriver::~CDPDriver() { (void)Close(); }

// The new context is a child of life_, so Close ends operations still running, and it is tied to
// ctx, so the caller can end them as well. The timeout is only a fallback: a deadline on ctx
// replaces it even when it is later. A click under a context with 60 s left may take 60 s, not 8.
std::unique_ptr<CDPDriver::Derived> CDPDriver::derive(const base::Context& ctx, milliseconds timeout) {
  auto deadline = ctx.Deadline().value_or(base::Clock::now() + timeout);
  auto [derived, cancel] = base::WithDeadline(life_, deadline);
  auto d = std::make_unique<Derived>();
  d->ctx = derived;
  d->cancel = cancel;
  d->tie = ctx.OnDone(cancel);
  return d;
}

// Sends one command to the page's own session and gives the raw JSON reply. The local variable
// keeps the derived context alive until the reply is in.
base::Result<std::string> CDPDriver::call(const base::Context& ctx, milliseconds timeout, std::string_view method,
                                          std::string_view params) {
  auto d = derive(ctx, timeout);
  return tab_.Conn().CallRaw(d->ctx, tab_.session, method, params);
}

// The privacy script, network events and runtime events are required, and each fails the opening.
// The page, debugger and profiler commands are optional, so a browser that refuses them can still
// record, with less detail.
base::Status CDPDriver::initCDP(const base::Context& ctx) {
  auto on = [&](std::string_view method, std::string_view params) { return call(ctx, kDefaultTimeout, method, params); };
  (void)on("Page.enable", "{}");
  // runImmediately applies the script to the document already open as well as to later ones.
  Json privacy = {{"source", js::kPrivacyScript}, {"runImmediately", true}};
  if (auto r = on("Page.addScriptToEvaluateOnNewDocument", privacy.dump()); !r) {
    return base::Fail(base::Errorf("install recorder privacy script: %w", r.error()));
  }
  if (auto r = on("Network.enable", "{}"); !r) return base::Fail(base::Errorf("enable network tracking: %w", r.error()));
  if (auto r = on("Runtime.enable", "{}"); !r) return base::Fail(base::Errorf("enable runtime tracking: %w", r.error()));
  (void)on("Debugger.enable", "{}");
  // Coverage is started only when the profiler could be enabled. The detailed mode reports blocks
  // inside functions and not just whole functions.
  if (on("Profiler.enable", "{}")) (void)on("Profiler.startPreciseCoverage", R"({"callCount":false,"detailed":true})");
  // The listeners get a context of their own, so Close can stop them first while the rest of the
  // driver is still up.
  auto [events, cancel] = base::WithCancel(life_);
  events_ = events;
  eventCancel_ = cancel;
  startListeners();
  return base::Ok();
}

// Subscribes to the DevTools events and gives each subscription its own thread. Handlers of
// different events therefore run at the same time, and the state they share is touched only under
// mu_. The page's own session feeds the event buffers; the subscriptions over all sessions feed
// only the host set and the attaching of child targets.
void CDPDriver::startListeners() {
  using Handler = std::function<void(const Json&)>;
  // A missing key or a value that is not a string reads as empty, so the handlers need no check of
  // their own for those.
  auto text = [](const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::vector<std::pair<std::string, Handler>> handlers;
  handlers.emplace_back("Network.requestWillBeSent", [this, text](const Json& e) {
    std::string id = text(e, "requestId");
    const Json& req = e.contains("request") ? e["request"] : Json::object();
    std::string type = text(e, "type");
    std::lock_guard lock(mu_);
    // Sockets and event streams stay open for as long as the page likes. Counted as in flight,
    // they would keep WaitSettled from ever seeing quiet.
    if (type != "WebSocket" && type != "EventSource") inflight_[id] = text(req, "url");
    reqMethods_[id] = text(req, "method");
    reqURLs_[id] = text(req, "url");
  });
  handlers.emplace_back("Network.responseReceived", [this, text](const Json& e) {
    std::string id = text(e, "requestId");
    const Json& resp = e.contains("response") ? e["response"] : Json::object();
    std::lock_guard lock(mu_);
    // Past the cap later responses are dropped, so the list keeps the earliest ones since the last
    // drain.
    if (netEvents_.size() >= kMaxNetEvents) return;
    NetworkEvent n;
    n.URL = text(resp, "url");
    if (auto it = reqMethods_.find(id); it != reqMethods_.end()) n.Method = it->second;
    // The status arrives as a JSON number and is read as a double; a missing one becomes 0.
    n.Status = resp.value("status", 0.0) > 0 ? static_cast<int64_t>(resp.value("status", 0.0)) : 0;
    n.RequestID = id;
    netEvents_.push_back(std::move(n));
  });
  handlers.emplace_back("Network.loadingFinished", [this, text](const Json& e) {
    std::string id = text(e, "requestId");
    std::lock_guard lock(mu_);
    // The request leaves all three maps together: inflight_ must shrink for the page to settle,
    // and the other two would otherwise grow with each request.
    inflight_.erase(id);
    reqMethods_.erase(id);
    reqURLs_.erase(id);
  });
  handlers.emplace_back("Network.loadingFailed", [this, text](const Json& e) {
    std::string id = text(e, "requestId");
    std::lock_guard lock(mu_);
    NetworkEvent n;
    // A failure event carries no URL or method, so both are looked up before the entries are
    // erased.
    if (auto it = reqURLs_.find(id); it != reqURLs_.end()) n.URL = it->second;
    if (auto it = reqMethods_.find(id); it != reqMethods_.end()) n.Method = it->second;
    inflight_.erase(id);
    reqMethods_.erase(id);
    reqURLs_.erase(id);
    // A cancelled request is not reported, nor is one past the cap. This test has to follow the
    // erasing: an earlier return would leave the request in flight, and WaitSettled would wait
    // until its deadline.
    if (e.value("canceled", false) || netEvents_.size() >= kMaxNetEvents) return;
    n.ErrorText = text(e, "errorText");
    n.RequestID = id;
    netEvents_.push_back(std::move(n));
  });
  handlers.emplace_back("Runtime.consoleAPICalled", [this, text](const Json& e) {
    std::string type = text(e, "type");
    // Only errors and warnings are kept; plain logging would use up the cap.
    if (type != "error" && type != "warning") return;
    std::string joined;
    if (auto args = e.find("args"); args != e.end() && args->is_array()) {
      for (const Json& a : *args) {
        std::string piece = text(a, "description");
        // Objects and numbers come with a description, strings only with a value, which is written
        // as JSON. An error call with "x" and 3 is therefore recorded as "x" 3, with the quotes
        // around the x.
        if (piece.empty() && a.contains("value")) piece = a["value"].dump();
        if (piece.empty()) continue;
        joined += (joined.empty() ? "" : " ") + piece;
      }
    }
    std::string t(text::TrimSpace(joined));
    if (t.empty()) return;
    std::lock_guard lock(mu_);
    if (console_.size() < kMaxConsole) console_.push_back({type, wording::Clip(t, 400)});
  });
  handlers.emplace_back("Runtime.exceptionThrown", [this, text](const Json& e) {
    const Json& details = e.contains("exceptionDetails") ? e["exceptionDetails"] : Json::object();
    std::string t = text(details, "text");
    if (details.contains("exception")) {
      // The description holds the error's own message, while the plain text is often just a
      // general word such as "Uncaught", so it is only the fallback.
      if (std::string desc = text(details["exception"], "description"); !desc.empty()) t = desc;
    }
    std::lock_guard lock(mu_);
    if (console_.size() < kMaxConsole) console_.push_back({"exception", wording::Clip(t, 400)});
  });
  handlers.emplace_back("Debugger.scriptParsed", [this, text](const Json& e) {
    std::string url = text(e, "url");
    // Scripts without an address are left out; TakeCoverage skips them as well.
    if (url.empty()) return;
    std::lock_guard lock(mu_);
    // The map address is remembered by script id, for sourceMapFor to use when the source itself
    // yields none.
    scripts_[text(e, "scriptId")] = {url, text(e, "sourceMapURL")};
  });
  handlers.emplace_back("Page.javascriptDialogOpening", [this, text](const Json& e) {
    std::string type = text(e, "type");
    int64_t opened;
    {
      // The lock covers only the counter. It is released before the commands below, so other
      // handlers and drains need not wait for the browser's answer.
      std::lock_guard lock(mu_);
      opened = ++dialogs_;
    }
    const bool over = opened > kMaxStepDialogs;
    // A script that opens another dialog after one was dismissed is looping:
    // it is stopped while it waits on this dialog, so it is the one that ends.
    if (opened == kMaxStepDialogs + 2) (void)tab_.Conn().Send(tab_.session, "Runtime.terminateExecution", "{}");
    Json answer = {{"accept", !over && (type == "alert" || type == "confirm")}, {"promptText", ""}};
    (void)tab_.Conn().CallRaw(events_, tab_.session, "Page.handleJavaScriptDialog", answer.dump());
  });
  // Below the page's own session: its workers and out-of-process frames,
  // attached paused so that none sends a request before it is watched.
  std::vector<std::pair<std::string, Handler>> everywhere;
  everywhere.emplace_back("Network.requestWillBeSent", [this, text](const Json& e) {
    const Json& req = e.contains("request") ? e["request"] : Json::object();
    std::string key = hostKey(text(req, "url"));
    if (key.empty()) return;
    std::lock_guard lock(mu_);
    if (pageHosts_.size() < kMaxPageHosts) {
      pageHosts_.insert(std::move(key));
    } else if (!pageHosts_.contains(key)) {
      pageHostsFull_ = true;
    }
  });
  everywhere.emplace_back("Target.attachedToTarget", [this, text](const Json& e) {
    std::string session = text(e, "sessionId");
    // The page's own session is already set up by initCDP; only its children need the commands
    // below. The one that lets the target run must come last, after network events are on and its
    // own children are set to attach too.
    if (session.empty() || session == tab_.session) return;
    auto& conn = tab_.Conn();
    (void)conn.CallRaw(events_, session, "Network.enable", "{}");
    (void)conn.CallRaw(events_, session, "Target.setAutoAttach", kAutoAttach);
    (void)conn.CallRaw(events_, session, "Runtime.runIfWaitingForDebugger", "{}");
  });
  auto listen = [this](std::unique_ptr<browser::cdp::Subscription> owned, Handler handle) {
    std::shared_ptr<browser::cdp::Subscription> sub = std::move(owned);
    listeners_.emplace_back([this, sub, handle = std::move(handle)] {
      while (true) {
        // Next blocks until an event arrives. The loop ends when the subscription ends or events_
        // is cancelled, which is what lets Close join the thread.
        auto next = sub->Next(events_);
        if (!next || !next->has_value()) return;
        Json e = Json::parse(**next, nullptr, false);
        if (e.is_discarded() || !e.is_object()) return;
        handle(e);
      }
    });
  };
  for (auto& [method, handle] : handlers) listen(tab_.Conn().Subscribe(tab_.session, method), std::move(handle));
  // Both subscriptions must exist before auto-attach is switched on for the page. A target
  // attached earlier would go unseen and stay paused.
  for (auto& [method, handle] : everywhere) listen(tab_.Conn().SubscribeAll(method), std::move(handle));
  (void)tab_.Conn().CallRaw(events_, tab_.session, "Target.setAutoAttach", kAutoAttach);
}

base::Status CDPDriver::Back(const base::Context& ctx) {
  auto d = derive(ctx, kDefaultTimeout);
  return browser::Back(d->ctx, tab_);
}

// Operations on one element fall back to 8 s rather than 30, so a selector that matches nothing
// fails sooner. The same holds for Hover, Fill, Select and Upload.
base::Status CDPDriver::Click(const base::Context& ctx, const browser::Selector& sel) {
  auto d = derive(ctx, kElementTimeout);
  return browser::Click(d->ctx, tab_, sel);
}

base::Status CDPDriver::Hover(const base::Context& ctx, const browser::Selector& sel) {
  auto d = derive(ctx, kElementTimeout);
  return browser::Hover(d->ctx, tab_, sel);
}

base::Status CDPDriver::Fill(const base::Context& ctx, const browser::Selector& sel, const std::string& text) {
  auto d = derive(ctx, kElementTimeout);
  return browser::Fill(d->ctx, tab_, sel, text);
}

base::Status CDPDriver::Select(const base::Context& ctx, const browser::Selector& sel, const std::string& value) {
  auto d = derive(ctx, kElementTimeout);
  return browser::Select(d->ctx, tab_, sel, value);
}

base::Status CDPDriver::Upload(const base::Context& ctx, const browser::Selector& sel,
                               const std::vector<std::string>& files) {
  auto d = derive(ctx, kElementTimeout);
  return browser::Upload(d->ctx, tab_, sel, files);
}

base::Status CDPDriver::Key(const base::Context& ctx, const std::string& key) {
  auto d = derive(ctx, kDefaultTimeout);
  return browser::Key(d->ctx, tab_, key);
}

base::Status CDPDriver::Scroll(const base::Context& ctx, double dx, double dy) {
  auto d = derive(ctx, kDefaultTimeout);
  return browser::Wheel(d->ctx, tab_, dx, dy);
}

base::Result<int64_t> CDPDriver::Navigate(const base::Context& ctx, const std::string& url) {
  auto d = derive(ctx, kDefaultTimeout);
  return browser::Navigate(d->ctx, tab_, url);
}

base::Result<std::string> CDPDriver::URL(const base::Context& ctx) {
  auto d = derive(ctx, kDefaultTimeout);
  return browser::URL(d->ctx, tab_);
}

base::Result<std::vector<browser::Element>> CDPDriver::Elements(const base::Context& ctx) {
  auto d = derive(ctx, kDefaultTimeout);
  return browser::Elements(d->ctx, tab_);
}


// A reply without a usable string gives an empty title; only a failed call is an error.
base::Result<std::string> CDPDriver::Title(const base::Context& ctx) {
  Json params = {{"expression", "document.title"}, {"returnByValue", true}};
  std::string r = TRY(call(ctx, kDefaultTimeout, "Runtime.evaluate", params.dump()));
  Json j = Json::parse(r, nullptr, false);
  if (j.is_discarded() || !j.contains("result")) return std::string();
  const Json& v = j["result"].contains("value") ? j["result"]["value"] : Json();
  return v.is_string() ? v.get<std::string>() : std::string();
}

// The picture is taken between the privacy script's begin and end calls. The result is held while
// end runs, so the page is put back after a failed capture too. The optional chaining makes both
// calls do nothing on a page where the script is absent.
base::Result<std::vector<uint8_t>> CDPDriver::Screenshot(const base::Context& ctx) {
  Json begin = {{"expression", "globalThis.__tandrelRecorderPrivacy?.begin()"}};
  Json end = {{"expression", "globalThis.__tandrelRecorderPrivacy?.end()"}};
  (void)call(ctx, kDefaultTimeout, "Runtime.evaluate", begin.dump());
  auto shot = [&] {
    auto d = derive(ctx, kDefaultTimeout);
    return browser::Screenshot(d->ctx, tab_);
  }();
  (void)call(ctx, kDefaultTimeout, "Runtime.evaluate", end.dump());
  return shot;
}

base::Status CDPDriver::RegisterSecret(const base::Context& ctx, const std::string& value) {
  if (value.empty()) return base::Ok();
  {
    std::lock_guard lock(mu_);
    // A value that was registered before returns early, so the page scripts do not pile up.
    if (std::find(secrets_.begin(), secrets_.end(), value) != secrets_.end()) return base::Ok();
    secrets_.push_back(value);
  }
  // Dumping the value as JSON yields a quoted and escaped script literal, so quotes or line breaks
  // in it cannot break the expression. The expression is then used twice: installed for documents
  // loaded later and run in the current one. Only a failure of the second is returned.
  std::string expr = "globalThis.__tandrelRecorderPrivacy?.register(" + Json(value).dump() + ");";
  (void)call(ctx, kDefaultTimeout, "Page.addScriptToEvaluateOnNewDocument", Json({{"source", expr}}).dump());
  std::string r = TRY(call(ctx, kDefaultTimeout, "Runtime.evaluate", Json({{"expression", expr}}).dump()));
  (void)r;
  return base::Ok();
}

base::Result<std::optional<model::UITree>> CDPDriver::ExtractTree(const base::Context& ctx) {
  Json params = {{"expression", js::kTreeScript}, {"returnByValue", true}};
  auto r = call(ctx, kDefaultTimeout, "Runtime.evaluate", params.dump());
  if (!r) return base::Fail(base::Errorf("extract UI tree: %w", r.error()));
  Json j = Json::parse(*r, nullptr, false);
  // An exception in the page still comes back as a successful reply, so it has to be looked for
  // here. A null value counts as a failure as well; on success this driver always returns a tree,
  // never an empty optional.
  if (j.is_discarded() || j.contains("exceptionDetails") || !j.contains("result") || !j["result"].contains("value") ||
      j["result"]["value"].is_null()) {
    return base::Fail(base::Errorf("extract UI tree: page evaluation failed"));
  }
  model::UITree tree = TRY(model::ParseUITree(j["result"]["value"].dump()));
  return std::optional<model::UITree>(std::move(tree));
}

base::Status CDPDriver::SetCookie(const base::Context& ctx, const CookieSpec& c) {
  Json p = {{"name", c.Name}, {"value", c.Value}};
  for (auto [key, value] : {std::pair{"url", &c.URL}, std::pair{"domain", &c.Domain}, std::pair{"path", &c.Path}}) {
    // Empty fields are left out rather than sent as empty strings, so the browser works out what
    // was not given.
    if (!value->empty()) p[key] = *value;
  }
  if (c.Secure) p["secure"] = true;
  if (c.HTTPOnly) p["httpOnly"] = true;
  if (auto r = call(ctx, kDefaultTimeout, "Network.setCookie", p.dump()); !r) {
    return base::Fail(base::Errorf("set cookie %q: %w", c.Name, r.error()));
  }
  return base::Ok();
}

base::Status CDPDriver::ClearCookies(const base::Context& ctx) {
  TRY(call(ctx, kDefaultTimeout, "Network.clearBrowserCookies", "{}"));
  return base::Ok();
}

base::Status CDPDriver::SetExtraHeaders(const base::Context& ctx, const std::map<std::string, std::string>& headers) {
  // A default Json would be null; starting from an object sends {} for an empty map.
  Json h = Json::object();
  for (const auto& [k, v] : headers) h[k] = v;
  TRY(call(ctx, kDefaultTimeout, "Network.setExtraHTTPHeaders", Json({{"headers", h}}).dump()));
  return base::Ok();
}

// Polls until no request has been in flight for 150 ms. Running into the deadline is not an error,
// so a page that never goes quiet is still recorded; only the end of ctx fails the call. A wait of
// zero or less means 5 s.
base::Status CDPDriver::WaitSettled(const base::Context& ctx, milliseconds longest) {
  auto deadline = base::Clock::now() + (longest.count() > 0 ? longest : kDefaultSettle);
  std::optional<base::Clock::time_point> quiet_since;
  while (base::Clock::now() < deadline) {
    size_t busy;
    {
      std::lock_guard lock(mu_);
      busy = inflight_.size();
    }
    if (busy > 0) {
      // A new request starts the quiet time over. If one begins after 120 quiet ms, a full 150 ms
      // must follow once it is done.
      quiet_since.reset();
    } else {
      auto now = base::Clock::now();
      if (!quiet_since) quiet_since = now;
      if (now - *quiet_since > kQuiet) break;
    }
    if (ctx.WaitDone(kSettlePoll)) return base::Fail(ctx.Err().error());
  }
  // The second frame callback runs only after the first frame was produced, so changes made by the
  // last response have had a chance to be drawn. This wait has its own deadline and can go on past
  // the longest time given.
  Json frames = {{"expression", "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))"},
                 {"awaitPromise", true}};
  (void)call(ctx, kDefaultTimeout, "Runtime.evaluate", frames.dump());
  return base::Ok();
}

// Sources are cached by script id. The lock is not held while the browser is asked, since the
// listeners need it. A failure gives an empty string and is not cached, so the next coverage asks
// again.
std::string CDPDriver::scriptSource(const base::Context& ctx, const std::string& id) {
  {
    std::lock_guard lock(mu_);
    if (auto it = sourceCache_.find(id); it != sourceCache_.end()) return it->second;
  }
  auto r = call(ctx, kDefaultTimeout, "Debugger.getScriptSource", Json({{"scriptId", id}}).dump());
  if (!r) return "";
  Json j = Json::parse(*r, nullptr, false);
  if (j.is_discarded() || !j.contains("scriptSource") || !j["scriptSource"].is_string()) return "";
  std::string src = j["scriptSource"].get<std::string>();
  if (src.empty()) return src;
  std::lock_guard lock(mu_);
  // A full cache stops taking entries but removes none; later sources are still returned, at the
  // cost of a request each time.
  if (sourceCache_.size() < kMaxSources) sourceCache_[id] = src;
  return src;
}

// Tries the map inside the source first, then the address in its comment, and then the one the
// browser reported when it parsed the script. An empty result means no map, and the caller still
// keeps the coverage.
std::string CDPDriver::sourceMapFor(const base::Context& ctx, const std::string& id, const std::string& url,
                                    const std::string& source) {
  InlineMap inline_map = InlineSourceMap(source);
  if (inline_map.bytes) return *inline_map.bytes;
  std::string address = inline_map.address;
  if (address.empty()) {
    std::lock_guard lock(mu_);
    if (auto it = scripts_.find(id); it != scripts_.end()) address = it->second.sourceMapURL;
  }
  if (address.empty()) return "";
  auto base_url = weburl::Parse(url);
  auto ref = weburl::Parse(address);
  if (!base_url || !ref) return "";
  weburl::URL resolved = base_url->ResolveReference(*ref);
  // The address comes from the page, and this process fetches it without the browser's proxy, so
  // only http and https on loopback hosts are followed. The check needs the resolved URL, as a
  // relative address has no host of its own.
  if ((resolved.scheme != "http" && resolved.scheme != "https") || !browser::IsLoopbackHost(resolved.Hostname())) {
    return "";
  }
  std::string key = resolved.String();
  {
    std::lock_guard lock(mu_);
    if (auto it = mapCache_.find(key); it != mapCache_.end()) return it->second;
  }
  auto body = fetchMap(ctx, resolved);
  // A failed fetch is not cached, so a server that was not ready is asked again at the next
  // coverage.
  if (!body) return "";
  std::lock_guard lock(mu_);
  if (mapCache_.size() < kMaxMaps) mapCache_[key] = *body;
  return *body;
}

// Taking coverage resets the browser's counters, so each call covers what ran since the one
// before. A reply of the wrong shape gives an empty list, while a failed command is an error.
base::Result<std::vector<ScriptCoverage>> CDPDriver::TakeCoverage(const base::Context& ctx) {
  std::string r = TRY(call(ctx, kDefaultTimeout, "Profiler.takePreciseCoverage", "{}"));
  Json j = Json::parse(r, nullptr, false);
  std::vector<ScriptCoverage> out;
  if (j.is_discarded() || !j.contains("result") || !j["result"].is_array()) return out;
  for (const Json& script : j["result"]) {
    std::string url = script.value("url", "");
    // Scripts without an address, browser extensions and installed packages are passed over before
    // anything is fetched for them.
    if (url.empty() || url.starts_with("chrome-extension://") || url.find("node_modules") != std::string::npos) {
      continue;
    }
    ScriptCoverage sc;
    sc.URL = url;
    for (const Json& fn : script.value("functions", Json::array())) {
      for (const Json& range : fn.value("ranges", Json::array())) {
        sc.Ranges.push_back({range.value("startOffset", int64_t{0}), range.value("endOffset", int64_t{0}),
                             range.value("count", int64_t{0})});
      }
    }
    if (sc.Ranges.empty()) continue;
    std::string id = script.value("scriptId", "");
    sc.Source = scriptSource(ctx, id);
    // Without the source the offsets cannot be turned into bytes, so the script is dropped.
    if (sc.Source.empty()) continue;
    rangesToBytes(sc.Source, sc.Ranges);
    sc.SourceMap = sourceMapFor(ctx, id, url, sc.Source);
    out.push_back(std::move(sc));
  }
  return out;
}

// Hands over everything gathered since the last drain and starts anew under one lock, so no event
// is lost or given twice. Requests in flight stay, because they may end in a later step, and so do
// the page hosts, so a host asked for once counts for the rest of the session.
DriverEvents CDPDriver::TakeEvents() {
  std::lock_guard lock(mu_);
  DriverEvents out;
  out.Network.swap(netEvents_);
  out.Console.swap(console_);
  for (auto& [key, text] : refused_) {
    // Refusals of hosts the page never asked for are the browser's own and are left out. The clear
    // below drops them for good.
    if (out.Refused.size() < kMaxRefused && (pageHostsFull_ || pageHosts_.contains(key))) {
      out.Refused.push_back(std::move(text));
    }
  }
  refused_.clear();
  out.Dialogs = std::exchange(dialogs_, 0);
  return out;
}

// Safe to repeat: the first call does the work and later ones, such as the destructor's, return at
// once. The checks on each member let it also close a driver whose opening stopped halfway.
base::Status CDPDriver::Close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return base::Ok();
    // The flag is set under the lock, but the lock is released before the joins. The handlers take
    // mu_ themselves, so joining while holding it would deadlock.
    closed_ = true;
  }
  if (eventCancel_) eventCancel_();
  if (closeTab_) closeTab_();
  // The threads use this object and the tab's connection, so they must have ended before any
  // member is destroyed. Cancelling events_ above is what wakes those waiting for an event.
  for (std::thread& t : listeners_) {
    if (t.joinable()) t.join();
  }
  // The proxy goes after the browser that sends through it, and the life context goes last. Only
  // the proxy's status is returned.
  base::Status st = proxy_ ? proxy_->Close() : base::Ok();
  if (lifeCancel_) lifeCancel_();
  return st;
}

}  // namespace tandrel::recorder
