// The recording tools: the server's table of open recording sessions, the
// checks of its own the MCP side makes before the recorder is called, and the
// replies, whose page data is outside text. Unlike the read tools these do not
// run under call: each sets its own time-out.
#include "mcpserver/record_tools.h"

#include <algorithm>
#include <map>

#include "base/format.h"
#include "base/scope_exit.h"
#include "browser/loopback.h"
#include "mcpserver/checks.h"
#include "mcpserver/plain_error.h"
#include "mcpserver/schema.h"
#include "mcpserver/tool_binding.h"
#include "mcpserver/untrusted.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "project/stores.h"
#include "recorder/config.h"
#include "recorder/page_text.h"
#include "recorder/session.h"
#include "text/unicode.h"
#include "weburl/url.h"

namespace tandrel::mcpserver {

using namespace std::chrono_literals;

// Turns tool requests into calls on recorder sessions and copies the results into reply structs.
// recordStart creates a session and files it in recSessions_ under its run id; the journey, step,
// inspect and unreached handlers find it again through getRecordSession, and recordFinish or
// closeRecordSessions takes it out and ends it. recMu_ guards both the table and recClosed_, and
// is held for the table work alone: StartSession, Step and Finish run outside it. The macros tie
// struct members to their wire names, and the functions at the end bind each pair of structs to
// its handler.
struct RecordStartIn {
  std::string platform;
  std::string base_url;
  std::string commit;
  std::string data_source;
  std::string proof_level;
  std::string device;
  // Zero sizes and scale are handed to the recorder as they came; recordStart fills in defaults
  // itself just for platform, data_source and proof_level.
  int64_t width = 0;
  int64_t height = 0;
  double scale = 0;
  std::string color_scheme;
  std::string locale;
  std::string timezone;
  std::string seed;
  std::string role;
  std::vector<std::string> allowed_hosts;
  std::string ios_work_dir;
  bool ios_device = false;
  std::string ios_udid;
  std::string ios_device_set;
  bool ios_no_build = false;
  bool ios_attach = false;
  bool ios_full_screenshot = false;
};
TANDREL_MCP_DECLARE(RecordStartIn);
// Each entry pairs a member with its wire name, then flags (0 for none) and the description shown
// to the client. Renaming a member leaves the wire name alone; changing the quoted name changes
// the tool's interface.
TANDREL_MCP_DEFINE(
    RecordStartIn, (platform, "platform", 0, "web (default) or ios (backed by quillon)"),
    (base_url, "base_url", 0,
     "the local app base URL for web sessions, such as http://127.0.0.1:3000"),
    (commit, "commit", 0, "git commit being captured; defaults to HEAD"),
    (data_source, "data_source", 0, "fixture (default), local-core or staging"),
    (proof_level, "proof_level", 0,
     "honest proof level: rendered-fixture (default), native-tap or server-asserted"),
    (device, "device", 0, "device preset id such as desktop, phone, tablet"),
    (width, "width", 0, "viewport width in CSS pixels"),
    (height, "height", 0, "viewport height in CSS pixels"),
    (scale, "scale", 0, "device scale factor (default 2)"),
    (color_scheme, "color_scheme", 0, "light (default) or dark"),
    (locale, "locale", 0, "browser locale, e.g. en-US"),
    (timezone, "timezone", 0, "IANA timezone, e.g. UTC"),
    (seed, "seed", 0, "named data state or seed (e.g. empty, full)"),
    (role, "role", 0, "signed-in role facet (e.g. admin, shopper)"),
    (allowed_hosts, "allowed_hosts", 0, "optional subset of pre-approved external hostnames"),
    (ios_work_dir, "ios_work_dir", 0,
     "repo-relative folder containing quillon.json when platform is ios"),
    (ios_device, "ios_device", 0,
     "run on a connected iPhone instead of an isolated simulator when platform is ios"),
    (ios_udid, "ios_udid", 0, "optional simulator or iPhone UDID when platform is ios"),
    (ios_device_set, "ios_device_set", 0,
     "optional simctl device set path when platform is ios"),
    (ios_no_build, "ios_no_build", 0,
     "skip xcodebuild and relaunch the last quillon build when platform is ios"),
    (ios_attach, "ios_attach", 0,
     "attach to an already-running quillon session without relaunching when platform is ios"),
    (ios_full_screenshot, "ios_full_screenshot", 0,
     "capture the full simulator or iPhone screen including status bar when platform is ios"))

struct RecordStartOut {
  // Holds the same value as runId. Clients send this one back as session_id, and it is the key
  // into recSessions_.
  std::string sessionId;
  std::string runId;
  std::string runDir;
};
TANDREL_MCP_DECLARE(RecordStartOut);
TANDREL_MCP_DEFINE(RecordStartOut, (sessionId, "sessionId"), (runId, "runId"), (runDir, "runDir"))

#define TANDREL_RECORD_SESSION_ID \
  (session_id, "session_id", kRequired, "sessionId returned by record_start")

struct RecordJourneyIn {
  std::string session_id;
  std::string id;
  std::string name;
  std::string section;
  std::string intent;
  std::string role;
  std::string seed;
};
TANDREL_MCP_DECLARE(RecordJourneyIn);
TANDREL_MCP_DEFINE(RecordJourneyIn, TANDREL_RECORD_SESSION_ID,
                   (id, "id", kRequired, "stable lowercase journey id, e.g. checkout"),
                   (name, "name", kRequired, "human-readable journey title"),
                   (section, "section", 0, "map section grouping, e.g. Orders"),
                   (intent, "intent", 0, "one-sentence description of the journey"),
                   (role, "role", 0, "actor role, e.g. shopper or admin"),
                   (seed, "seed", 0, "data state or seed for this journey"))

struct RecordJourneyOut {
  // Taken from what StartJourney returns and not copied from the request's id.
  std::string journeyId;
};
TANDREL_MCP_DECLARE(RecordJourneyOut);
TANDREL_MCP_DEFINE(RecordJourneyOut, (journeyId, "journeyId"))

struct RecordSelectorIn {
  // stepInput copies these members by position into browser::Selector. The first seven are all
  // strings, so a changed order there would still compile and would search by the wrong property.
  std::string css;
  std::string role;
  std::string name;
  std::string label;
  std::string text;
  std::string test_id;
  std::string placeholder;
  bool exact = false;
  int64_t nth = 0;
};
TANDREL_MCP_DECLARE(RecordSelectorIn);
TANDREL_MCP_DEFINE(RecordSelectorIn, (css, "css"), (role, "role"), (name, "name"),
                   (label, "label"), (text, "text"), (test_id, "test_id"),
                   (placeholder, "placeholder"), (exact, "exact"), (nth, "nth"))

struct RecordCookieIn {
  // Also copied by position, into recorder::CookieSpec: five strings, then http_only and secure.
  // Swapping two neighbours of the same type gives no compile error.
  std::string name;
  std::string value;
  std::string url;
  std::string domain;
  std::string path;
  bool http_only = false;
  bool secure = false;
};
TANDREL_MCP_DECLARE(RecordCookieIn);
TANDREL_MCP_DEFINE(RecordCookieIn, (name, "name", kRequired), (value, "value", kRequired),
                   (url, "url"), (domain, "domain"), (path, "path"), (http_only, "http_only"),
                   (secure, "secure"))

struct RecordStepIn {
  std::string session_id;
  std::string kind;
  std::string label;
  std::string url;
  // Optional so that a step without a selector leaves StepInput's own default in place, while one
  // that is present replaces it even if its members are empty.
  std::optional<RecordSelectorIn> selector;
  std::string text;
  // The trailing underscore is there because private is a C++ keyword; the wire name set in the
  // macro below is plain "private".
  bool private_ = false;
  std::string key;
  double scroll_dx = 0;
  double scroll_dy = 0;
  std::vector<std::string> files;
  int64_t wait_ms = 0;
  std::optional<RecordCookieIn> cookie;
  std::string screen;
  std::string route;
  std::string surface;
  int64_t settle_ms = 0;
  int64_t timeout_ms = 0;
  std::optional<bool> include_elements;  // absent and false differ
};
TANDREL_MCP_DECLARE(RecordStepIn);
TANDREL_MCP_DEFINE(
    RecordStepIn, TANDREL_RECORD_SESSION_ID,
    (kind, "kind", kRequired,
     "open, tap, type, select, hover, key, scroll, back, upload, reload, wait, snapshot, "
     "set_cookie or clear_cookies"),
    (label, "label", 0, "short description shown on the map arrow"),
    (url, "url", 0, "path (/orders), allowed URL, or iOS deep link for kind=open"),
    (selector, "selector", 0, "element selector for tap, type, select, hover or upload"),
    (text, "text", 0, "text for type or option value for select"),
    (private_, "private", 0,
     "set true for passwords or codes so nothing reaches screenshots, trees or traces"),
    (key, "key", 0, "key chord for kind=key, e.g. Enter or Escape"),
    (scroll_dx, "scroll_dx", 0, "horizontal wheel delta for kind=scroll"),
    (scroll_dy, "scroll_dy", 0, "vertical wheel delta for kind=scroll"),
    (files, "files", 0,
     "local file paths for kind=upload, or edited Swift files for kind=reload on iOS"),
    (wait_ms, "wait_ms", 0, "milliseconds to wait for kind=wait (max 30000)"),
    (cookie, "cookie", 0, "cookie for kind=set_cookie"),
    (screen, "screen", 0, "optional screen display name override"),
    (route, "route", 0,
     "optional normalized route override when the URL does not change (for tabs or modals)"),
    (surface, "surface", 0, "optional surface: screen, sheet, cover, tab, pane or gate"),
    (settle_ms, "settle_ms", 0, "optional settle timeout in milliseconds"),
    (timeout_ms, "timeout_ms", 0,
     "optional element-lookup timeout in milliseconds (default 8000, max 30000)"),
    (include_elements, "include_elements", 0,
     "return interactive elements on the resulting page (default true)"))

// The recorder's page records as the replies carry them.
struct PageElement {
  // pageOf fills this struct and the two event structs below with braced lists, so member order
  // matters: role and name are both strings, and swapping them here would silently swap them in
  // replies.
  std::string role;
  std::string name;
  int64_t index = 0;
  bool disabled = false;
  std::string href;
};
TANDREL_MCP_DECLARE(PageElement);
TANDREL_MCP_DEFINE(PageElement, (role, "role"), (name, "name", kOmit), (index, "index", kOmit),
                   (disabled, "disabled", kOmit), (href, "href", kOmit))

struct PageNetworkEvent {
  std::string url;
  std::string method;
  int64_t status = 0;
  std::string errorText;
  std::string requestId;
};
TANDREL_MCP_DECLARE(PageNetworkEvent);
TANDREL_MCP_DEFINE(PageNetworkEvent, (url, "url"), (method, "method", kOmit),
                   (status, "status", kOmit), (errorText, "errorText", kOmit),
                   (requestId, "requestId", kOmit))

struct PageConsoleEvent {
  std::string level;
  std::string text;
};
TANDREL_MCP_DECLARE(PageConsoleEvent);
TANDREL_MCP_DEFINE(PageConsoleEvent, (level, "level"), (text, "text"))

struct PageData {
  // Starts true and no handler changes it, so a reply always marks the text beside it as coming
  // from outside. Text read from a page belongs in this struct, not next to the ids and paths in
  // the outer reply.
  bool untrusted = true;
  std::string url;
  std::string route;
  std::string title;
  // pageOf leaves screen and error empty; recordStep fills them afterwards, so an inspect reply
  // has neither.
  std::string screen;
  std::string error;
  std::vector<PageElement> elements;
  std::vector<PageNetworkEvent> networkErrors;
  std::vector<PageConsoleEvent> consoleErrors;
  std::vector<std::string> proxyRefused;
};
TANDREL_MCP_DECLARE(PageData);
TANDREL_MCP_DEFINE(PageData, (untrusted, "untrusted"), (url, "url", kOmit),
                   (route, "route", kOmit), (title, "title", kOmit), (screen, "screen", kOmit),
                   (error, "error", kOmit), (elements, "elements", kOmit),
                   (networkErrors, "networkErrors", kOmit),
                   (consoleErrors, "consoleErrors", kOmit),
                   (proxyRefused, "proxyRefused", kOmit))

struct RecordStepOut {
  std::string runId;
  std::string stepId;
  std::string journeyId;
  int64_t seq = 0;
  // The outcome the recorder gives the step. A step the recorder could report on still yields a
  // normal reply, with any text about it in fromPage.error; the tool call itself fails only when
  // Step returns no result.
  std::string status;
  int64_t httpStatus = 0;
  std::string screenshotPath;
  std::string treePath;
  int64_t attributionsCount = 0;
  PageData fromPage;
};
TANDREL_MCP_DECLARE(RecordStepOut);
TANDREL_MCP_DEFINE(RecordStepOut, (runId, "runId"), (stepId, "stepId"),
                   (journeyId, "journeyId", kOmit), (seq, "seq"), (status, "status"),
                   (httpStatus, "httpStatus", kOmit), (screenshotPath, "screenshotPath", kOmit),
                   (treePath, "treePath", kOmit), (attributionsCount, "attributionsCount"),
                   (fromPage, "fromPage"))

struct RecordInspectIn {
  std::string session_id;
  bool screenshot = false;
};
TANDREL_MCP_DECLARE(RecordInspectIn);
TANDREL_MCP_DEFINE(RecordInspectIn, TANDREL_RECORD_SESSION_ID,
                   (screenshot, "screenshot", 0,
                    "also save a temporary inspect.png screenshot and return its path"))

struct RecordInspectOut {
  std::string screenshotPath;
  PageData fromPage;
};
TANDREL_MCP_DECLARE(RecordInspectOut);
TANDREL_MCP_DEFINE(RecordInspectOut, (screenshotPath, "screenshotPath", kOmit),
                   (fromPage, "fromPage"))

struct RecordUnreachedRoute {
  std::string route;
  std::string reason;
  std::string note;
  std::vector<std::string> openedFrom;
};
TANDREL_MCP_DECLARE(RecordUnreachedRoute);
TANDREL_MCP_DEFINE(RecordUnreachedRoute, (route, "route", kRequired),
                   (reason, "reason", kRequired), (note, "note"), (openedFrom, "openedFrom"))

struct RecordUnreachedIn {
  std::string session_id;
  std::vector<RecordUnreachedRoute> routes;
};
TANDREL_MCP_DECLARE(RecordUnreachedIn);
TANDREL_MCP_DEFINE(RecordUnreachedIn, TANDREL_RECORD_SESSION_ID,
                   (routes, "routes", kRequired, "routes that could not be reached and why"))

struct RecordUnreachedOut {
  // The number of routes in the request, set after the recorder has accepted them. Duplicates
  // count: the same route sent twice gives 2.
  int64_t recorded = 0;
};
TANDREL_MCP_DECLARE(RecordUnreachedOut);
TANDREL_MCP_DEFINE(RecordUnreachedOut, (recorded, "recorded"))

struct RecordFinishIn {
  std::string session_id;
  std::string status;
  std::string error;
};
TANDREL_MCP_DECLARE(RecordFinishIn);
TANDREL_MCP_DEFINE(RecordFinishIn, TANDREL_RECORD_SESSION_ID,
                   (status, "status", 0, "passed (default), failed or cancelled"),
                   (error, "error", 0, "reason when status is failed"))

struct RecordFinishApp {
  bool untrusted = true;
  // Kept under fromPage, and passed through clip, because a failure message can quote text from
  // the app being recorded.
  std::string firstFailure;
};
TANDREL_MCP_DECLARE(RecordFinishApp);
TANDREL_MCP_DEFINE(RecordFinishApp, (untrusted, "untrusted"),
                   (firstFailure, "firstFailure", kOmit))

struct RecordFinishOut {
  std::string runId;
  std::string runDir;
  std::string status;
  int64_t journeys = 0;
  int64_t steps = 0;
  int64_t failedSteps = 0;
  int64_t frames = 0;
  int64_t attributions = 0;
  RecordFinishApp fromPage;
};
TANDREL_MCP_DECLARE(RecordFinishOut);
TANDREL_MCP_DEFINE(RecordFinishOut, (runId, "runId"), (runDir, "runDir"), (status, "status"),
                   (journeys, "journeys"), (steps, "steps"), (failedSteps, "failedSteps", kOmit),
                   (frames, "frames"), (attributions, "attributions"), (fromPage, "fromPage"))

#undef TANDREL_RECORD_SESSION_ID

namespace {

// The handlers lay these limits over the caller's context. One start limit covers opening the
// store as well as starting the session, so a slow store leaves less time for the recorder.
constexpr auto kStartTimeout = 60s;
// Replaces kStartTimeout just for an iOS start that has to build the app.
constexpr auto kIOSBuildTimeout = 600s;
constexpr auto kStepTimeout = 60s;
constexpr auto kReloadTimeout = 120s;
constexpr auto kInspectTimeout = 60s;
constexpr auto kUnreachedTimeout = 20s;
constexpr auto kFinishTimeout = 60s;
// One budget for all open sessions together, not for each. If the first of three takes 8 s to
// finish, the other two share the remaining 2 s.
constexpr auto kCloseTimeout = 10s;
constexpr auto kLateStartTimeout = 5s;

// Returns an owned string, so the result can serve as a map key or be stored after the viewed text
// is gone.
std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

// A web session's base URL points the browser, its typing and its cookies at
// one site: only this machine or a host the person approved.
bool baseURLAllowed(std::string_view raw, const std::vector<std::string>& hosts) {
  auto u = weburl::Parse(raw);
  if (!u || (u->scheme != "http" && u->scheme != "https")) return false;
  const std::string host = u->Hostname();
  if (host.empty()) return false;
  // A loopback host passes before the list is looked at, so a local app needs no approval and
  // works with an empty list.
  if (browser::IsLoopbackHost(host)) return true;
  // The host is put in the recorder's normal form before the comparison, and a host with no such
  // form is refused. The match is on the whole name, so approving example.com does not approve
  // app.example.com.
  auto n = recorder::NormalizeHost(host);
  return n && std::find(hosts.begin(), hosts.end(), *n) != hosts.end();
}

// Makes two checks, because text alone cannot show where a path ends up. checkRepoPath looks at
// the path as given; Under then tests it joined to the repository, which catches a folder inside
// the repository that is a link to one outside. An empty path means none was given and passes.
base::Status checkWorkDir(std::string_view dir, const std::string& repo) {
  if (dir.empty()) return base::Ok();
  if (auto st = checkRepoPath(dir); !st) {
    return base::Fail(plainErrorf("ios_work_dir: %s", st.error().Message()));
  }
  if (!paths::Under(paths::Join(repo, dir), repo)) {
    return base::Fail(
        plainErrorf("ios_work_dir %q leads outside the repository through a link", dir));
  }
  return base::Ok();
}

// A template because Step and Inspect return different types that share these field names. Each
// string goes through clip on its way out; a new page string added here needs the same, since
// replies carry it to the client as outside text. Numbers and flags are copied as they are.
template <class R>
PageData pageOf(const R& r) {
  PageData p;
  p.url = clip(r.URL);
  p.route = clip(r.Route);
  p.title = clip(r.Title);
  for (const recorder::ElementSummary& e : r.Elements) {
    p.elements.push_back({clip(e.Role), clip(e.Name), e.Index, e.Disabled, clip(e.Href)});
  }
  for (const recorder::NetworkEvent& e : r.NetworkErrors) {
    p.networkErrors.push_back(
        {clip(e.URL), clip(e.Method), e.Status, clip(e.ErrorText), clip(e.RequestID)});
  }
  for (const recorder::ConsoleEvent& e : r.ConsoleErrors) {
    p.consoleErrors.push_back({clip(e.Level), clip(e.Text)});
  }
  for (const std::string& h : r.ProxyRefused) p.proxyRefused.push_back(clip(h));
  return p;
}

// Takes surface as its own argument because recordStep has already trimmed and checked it;
// in.surface must not be used here, or the unchecked spelling would reach the recorder. The other
// values are passed on unchanged, and the recorder judges them.
recorder::StepInput stepInput(const RecordStepIn& in, std::string surface) {
  recorder::StepInput s;
  s.Kind = in.kind;
  s.Label = in.label;
  s.URL = in.url;
  if (in.selector) {
    const RecordSelectorIn& q = *in.selector;
    // Filled by position, so this list must follow the member order of browser::Selector. Check
    // both when adding a member to either.
    s.Selector = browser::Selector{q.css,  q.role,        q.name,  q.label, q.text,
                                   q.test_id, q.placeholder, q.exact, q.nth};
  }
  s.Text = in.text;
  s.Private = in.private_;
  s.Key = in.key;
  s.ScrollDX = in.scroll_dx;
  s.ScrollDY = in.scroll_dy;
  s.Files = in.files;
  s.WaitMs = in.wait_ms;
  if (in.cookie) {
    const RecordCookieIn& c = *in.cookie;
    s.Cookie = recorder::CookieSpec{c.name, c.value, c.url, c.domain, c.path, c.http_only, c.secure};
  }
  s.Screen = in.screen;
  s.Route = in.route;
  s.Surface = std::move(surface);
  s.SettleMs = in.settle_ms;
  s.TimeoutMs = in.timeout_ms;
  // Stays an optional all the way, so the recorder can tell a request that left it out from one
  // that asked for false.
  s.IncludeElements = in.include_elements;
  return s;
}

}  // namespace

// Empty or blank text gives fixture. Matching is by exact case after trimming: " staging " is
// accepted, "Staging" is refused. The error quotes the text as it was sent, spaces included.
base::Result<model::DataSource> parseDataSource(std::string_view text) {
  const std::string t = trimmed(text);
  if (t.empty()) return model::DataSource(model::kDataFixture);
  if (t == model::kDataFixture || t == model::kDataStaging || t == model::kDataLocalCore) return t;
  return base::Fail(plainErrorf("data_source must be fixture, local-core or staging, got %q", text));
}

// Keeps the claimed proof in line with the data source. With fixture data, native-tap and
// server-asserted are lowered to rendered-fixture without an error, since made-up data cannot back
// the stronger claim. With staging data, native-tap stays native-tap, and an empty level becomes
// native-tap too. typed-only and rendered-fixture are kept for every source.
base::Result<model::ProofLevel> parseProofLevel(std::string_view text,
                                                const model::DataSource& source) {
  const std::string t = trimmed(text);
  const bool fixture = source == model::kDataFixture;
  if (t.empty()) {
    return model::ProofLevel(fixture ? model::kProofRenderedFixture : model::kProofNativeTap);
  }
  if (t == model::kProofTypedOnly || t == model::kProofRenderedFixture) return t;
  if (t == model::kProofNativeTap || t == model::kProofServerAsserted) {
    return fixture ? model::ProofLevel(model::kProofRenderedFixture) : t;
  }
  return base::Fail(plainErrorf(
      "proof_level must be typed-only, rendered-fixture, native-tap or server-asserted, got %q",
      text));
}

// Hands out a shared pointer, copied under the lock. A step already running therefore keeps its
// session alive even if recordFinish or closeRecordSessions removes it from the table meanwhile;
// the lock protects the lookup, not the use of the session afterwards.
base::Result<std::shared_ptr<recorder::Session>> Server::getRecordSession(std::string_view id) {
  const std::string key = trimmed(id);
  if (key.empty()) return base::Fail(plainError("session_id is required"));
  std::lock_guard lock(recMu_);
  auto it = recSessions_.find(key);
  if (it == recSessions_.end()) {
    return base::Fail(plainErrorf("no active recording session with id %q", key));
  }
  return it->second;
}

base::Status Server::recordStart(const base::Context& ctx, const RecordStartIn& in,
                                 RecordStartOut& out) {
  const auto closing = [] { return base::Fail(plainError("recording server is closing")); };
  {
    std::lock_guard lock(recMu_);
    // An early way out that saves starting a browser or a build for nothing. It does not settle
    // the matter, because the server can close while the session starts; the second test of
    // recClosed_ below does.
    if (recClosed_) return closing();
  }
  // Trimmed and lowered, so " iOS " becomes "ios". Later tests compare with this value and not
  // with in.platform, which serves just for the error text.
  std::string platform = recorder::LowerASCII(text::TrimSpace(in.platform));
  if (platform.empty()) platform = "web";
  if (platform != "web" && platform != "ios") {
    return base::Fail(plainErrorf("platform must be web or ios, got %q", in.platform));
  }
  const std::string base_url = trimmed(in.base_url);
  if (platform == "web" && base_url.empty()) {
    return base::Fail(plainError("base_url is required for web recording sessions"));
  }
  // Needed before the base URL check, which compares against this list. The same list then goes
  // into the config, so the check and the session work from one set of hosts. It is moved out
  // there and must not be read after that.
  std::vector<std::string> hosts = TRY(recorder::FilterAllowedHosts(in.allowed_hosts, opts_.AllowedHosts));
  if (platform == "web" && !baseURLAllowed(base_url, hosts)) {
    return base::Fail(plainErrorf(
        "base_url %q is not a local address or an approved host; start the app locally or ask "
        "the person to approve the host",
        base_url));
  }
  TRY_STATUS(checkWorkDir(in.ios_work_dir, opts_.Project.Repo));
  // The source has to be parsed first, because parseProofLevel depends on it: no data_source and a
  // proof_level of native-tap gives fixture, then rendered-fixture.
  model::DataSource source = TRY(parseDataSource(in.data_source));
  model::ProofLevel proof = TRY(parseProofLevel(in.proof_level, source));

  // Just an iOS start that neither attaches nor skips the build gets 600 s. A web start, or an iOS
  // one with ios_attach or ios_no_build set, gets 60 s.
  const bool builds = platform == "ios" && !in.ios_attach && !in.ios_no_build;
  auto [sctx, cancel] = base::WithTimeout(ctx, builds ? kIOSBuildTimeout : kStartTimeout);
  // Releases the timed context on every way out, including the early returns below.
  base::ScopeExit release(cancel);
  auto st = stores_->Get(sctx);
  if (!st) return base::Fail(explain(st.error(), "record_start"));
  opts_.Project.Ensure(sctx, **st);

  recorder::SessionConfig cfg;
  cfg.RepoRoot = opts_.Project.Repo;
  cfg.Store = *st;
  cfg.Platform = platform;
  cfg.BaseURL = in.base_url;
  cfg.Commit = in.commit;
  cfg.Source = "agent";
  cfg.DataSource = source;
  cfg.ProofLevel = proof;
  cfg.Device = in.device;
  cfg.Width = in.width;
  cfg.Height = in.height;
  cfg.Scale = in.scale;
  cfg.ColorScheme = in.color_scheme;
  cfg.Locale = in.locale;
  cfg.Timezone = in.timezone;
  cfg.Seed = in.seed;
  cfg.Role = in.role;
  cfg.AllowedHosts = std::move(hosts);
  cfg.BrowserPath = opts_.BrowserPath;
  cfg.CEFHost = opts_.CEFHost;
  cfg.IOSWorkDir = in.ios_work_dir;
  cfg.IOSDevice = in.ios_device;
  cfg.IOSUDID = in.ios_udid;
  cfg.IOSDeviceSet = in.ios_device_set;
  cfg.IOSNoBuild = in.ios_no_build;
  cfg.IOSAttach = in.ios_attach;
  cfg.IOSFullScreenshot = in.ios_full_screenshot;
  cfg.Driver = opts_.RecordDriver;
  // Runs without recMu_, as a start can take minutes and would otherwise block every other lookup
  // in the table.
  auto started = recorder::StartSession(sctx, std::move(cfg));
  if (!started) return base::Fail(base::Errorf("start recording session: %v", started.error()));
  std::shared_ptr<recorder::Session> s = *started;
  {
    std::unique_lock lock(recMu_);
    // Tested under the same lock as the insert below, so there is no gap between them: either the
    // session is in the table before closeRecordSessions empties it, or this test sees recClosed_
    // and ends the session here.
    if (recClosed_) {
      // Finish can take up to kLateStartTimeout, so the lock is given up first.
      lock.unlock();
      // The close took the table before this session was in it: end it here.
      auto [fctx, fcancel] = base::WithTimeout(base::Background(), kLateStartTimeout);
      base::ScopeExit frelease(fcancel);
      (void)s->Finish(fctx, "cancelled", "MCP session closed while starting");
      return closing();
    }
    recSessions_[s->RunID()] = s;
  }
  out.sessionId = s->RunID();
  out.runId = s->RunID();
  out.runDir = s->RunDir();
  return base::Ok();
}

base::Status Server::recordJourney(const base::Context&, const RecordJourneyIn& in,
                                   RecordJourneyOut& out) {
  // TRY returns the lookup's error to the client at once, so an unknown or finished session_id
  // never reaches the recorder.
  auto s = TRY(getRecordSession(in.session_id));
  recorder::JourneyInput j;
  j.ID = in.id;
  j.Name = in.name;
  j.Section = in.section;
  j.Intent = in.intent;
  j.Role = in.role;
  j.Seed = in.seed;
  out.journeyId = TRY(s->StartJourney(j));
  return base::Ok();
}

base::Status Server::recordStep(const base::Context& ctx, const RecordStepIn& in,
                                RecordStepOut& out) {
  auto s = TRY(getRecordSession(in.session_id));
  std::string surface = trimmed(in.surface);
  // Compared by exact case after trimming: " tab " passes as "tab", "Tab" is refused. An empty
  // surface passes too and is left to the recorder.
  static constexpr std::string_view kSurfaces[] = {"tab",  "screen", "cover",   "sheet",
                                                   "pane", "gate",   "external"};
  if (!surface.empty() && std::find(std::begin(kSurfaces), std::end(kSurfaces), surface) ==
                              std::end(kSurfaces)) {
    return base::Fail(
        plainError("surface must be one of tab, screen, cover, sheet, pane, gate or external"));
  }
  // Read here just to choose the time-out, 120 s for reload and 60 s for the rest. An unknown kind
  // is not refused at this point: in.kind goes to Step as it was sent.
  const bool reload = recorder::LowerASCII(text::TrimSpace(in.kind)) == "reload";
  auto [sctx, cancel] = base::WithTimeout(ctx, reload ? kReloadTimeout : kStepTimeout);
  base::ScopeExit release(cancel);
  auto r = s->Step(sctx, stepInput(in, std::move(surface)));
  if (!r) return base::Fail(base::Errorf("record step: %v", r.error()));
  out.runId = r->RunID;
  out.stepId = r->StepID;
  out.journeyId = r->JourneyID;
  out.seq = r->Seq;
  out.status = r->Status;
  out.httpStatus = r->HTTPStatus;
  out.screenshotPath = r->ScreenshotPath;
  out.treePath = r->TreePath;
  out.attributionsCount = r->AttributionsCount;
  out.fromPage = pageOf(*r);
  // Set after pageOf, whose result replaces the whole of fromPage; the other way round, both
  // values would be lost.
  out.fromPage.screen = clip(r->Screen);
  out.fromPage.error = clip(r->Error);
  return base::Ok();
}

base::Status Server::recordInspect(const base::Context& ctx, const RecordInspectIn& in,
                                   RecordInspectOut& out) {
  auto s = TRY(getRecordSession(in.session_id));
  auto [sctx, cancel] = base::WithTimeout(ctx, kInspectTimeout);
  base::ScopeExit release(cancel);
  auto r = s->Inspect(sctx, in.screenshot);
  if (!r) return base::Fail(base::Errorf("inspect page: %v", r.error()));
  out.screenshotPath = r->ScreenshotPath;
  out.fromPage = pageOf(*r);
  return base::Ok();
}

base::Status Server::recordUnreached(const base::Context& ctx, const RecordUnreachedIn& in,
                                     RecordUnreachedOut& out) {
  auto s = TRY(getRecordSession(in.session_id));
  auto [sctx, cancel] = base::WithTimeout(ctx, kUnreachedTimeout);
  base::ScopeExit release(cancel);
  std::vector<recorder::UnreachedInput> routes;
  for (const RecordUnreachedRoute& r : in.routes) {
    // Filled by position: route, reason, note, openedFrom. The first three are strings, so a wrong
    // order would compile.
    routes.push_back({r.route, r.reason, r.note, r.openedFrom});
  }
  if (auto st = s->MarkUnreached(sctx, routes); !st) {
    return base::Fail(explain(st.error(), "record_unreached"));
  }
  out.recorded = static_cast<int64_t>(in.routes.size());
  return base::Ok();
}

base::Status Server::recordFinish(const base::Context& ctx, const RecordFinishIn& in,
                                  RecordFinishOut& out) {
  const std::string id = trimmed(in.session_id);
  if (id.empty()) return base::Fail(plainError("session_id is required"));
  std::shared_ptr<recorder::Session> s;
  {
    std::lock_guard lock(recMu_);
    auto it = recSessions_.find(id);
    if (it == recSessions_.end()) {
      return base::Fail(plainErrorf("no active recording session with id %q", id));
    }
    // Taken out of the table before Finish runs, so of two calls with the same id just one ends
    // the session and the other gets the "no active" error. The id is gone even if Finish then
    // fails, and no new step can find the session while it is finishing.
    s = std::move(it->second);
    recSessions_.erase(it);
  }
  auto [sctx, cancel] = base::WithTimeout(ctx, kFinishTimeout);
  base::ScopeExit release(cancel);
  recorder::FinishOutcome f = s->Finish(sctx, trimmed(in.status), in.error);
  // Err is a status that tests true on success, so !f.Err is the failed case. Result is read only
  // after this test.
  if (!f.Err) return base::Fail(base::Errorf("finish recording session: %v", f.Err.error()));
  const recorder::FinishResult& r = f.Result;
  out.runId = r.RunID;
  out.runDir = r.RunDir;
  out.status = r.Status;
  out.journeys = r.Journeys;
  out.steps = r.Steps;
  out.failedSteps = r.FailedSteps;
  out.frames = r.Frames;
  out.attributions = r.Attributions;
  out.fromPage.firstFailure = clip(r.FirstFailure);
  return base::Ok();
}

// Sets the flag and empties the table in one locked step, so no session can be added behind it.
// Finishing then works on the local map without the lock. A second call finds the table empty and
// returns Ok.
base::Status Server::closeRecordSessions() {
  std::map<std::string, std::shared_ptr<recorder::Session>> taken;
  {
    std::lock_guard lock(recMu_);
    recClosed_ = true;
    taken.swap(recSessions_);
  }
  if (taken.empty()) return base::Ok();
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kCloseTimeout);
  base::ScopeExit release(cancel);
  std::vector<base::Error> failed;
  for (auto& [id, s] : taken) {
    recorder::FinishOutcome f = s->Finish(ctx, "cancelled", "MCP session closed");
    // A failure is noted and the loop goes on, so one session that will not finish does not keep
    // the others from being ended. The errors are returned joined into one.
    if (!f.Err) failed.push_back(f.Err.error());
  }
  if (failed.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(failed)));
}

// The two template arguments must be the structs the handler takes, as they give the tool its
// input and output. A new tool needs its structs declared and defined with the macros above, a
// Server method and a function like these.
Tool recordStartTool(Server& server, const ToolRow& row) {
  return bindTool<RecordStartIn, RecordStartOut>(server, row, &Server::recordStart);
}
Tool recordJourneyTool(Server& server, const ToolRow& row) {
  return bindTool<RecordJourneyIn, RecordJourneyOut>(server, row, &Server::recordJourney);
}
Tool recordStepTool(Server& server, const ToolRow& row) {
  return bindTool<RecordStepIn, RecordStepOut>(server, row, &Server::recordStep);
}
Tool recordInspectTool(Server& server, const ToolRow& row) {
  return bindTool<RecordInspectIn, RecordInspectOut>(server, row, &Server::recordInspect);
}
Tool recordUnreachedTool(Server& server, const ToolRow& row) {
  return bindTool<RecordUnreachedIn, RecordUnreachedOut>(server, row, &Server::recordUnreached);
}
Tool recordFinishTool(Server& server, const ToolRow& row) {
  return bindTool<RecordFinishIn, RecordFinishOut>(server, row, &Server::recordFinish);
}

}  // namespace tandrel::mcpserver
