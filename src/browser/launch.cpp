// Open, Configure and the close operation of the recording's browser.
#include "browser/launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/format.h"
#include "base/log.h"
#include "base/random.h"
#include "paths/files.h"

namespace tandrel::browser {
namespace {

using Json = nlohmann::json;

// The automation switches every launch carries, in order.
void standardSwitches(cdp::Switches& s) {
  for (const char* name : {"no-first-run", "no-default-browser-check", "headless", "hide-scrollbars", "mute-audio",
                           "disable-background-networking", "disable-background-timer-throttling",
                           "disable-backgrounding-occluded-windows"}) {
    s.Set(name);
  }
  s.Set("enable-features", "NetworkService,NetworkServiceInProcess");
  for (const char* name : {"disable-breakpad", "disable-client-side-phishing-detection", "disable-default-apps",
                           "disable-dev-shm-usage", "disable-extensions"}) {
    s.Set(name);
  }
  // Beside the switches above, the features through which Chromium 156 still
  // calls Google on its own (seen with Debian's build): autofill's form
  // lookups, optimization hints and the network time query.
  s.Set("disable-features",
        "Translate,BlinkGenPropertyTrees,AutofillServerCommunication,OptimizationHints,NetworkTimeServiceQuerying");
  for (const char* name : {"disable-hang-monitor", "disable-ipc-flooding-protection", "disable-popup-blocking",
                           "disable-prompt-on-repost", "disable-renderer-backgrounding", "disable-sync"}) {
    s.Set(name);
  }
  s.Set("force-color-profile", "srgb");
  for (const char* name :
       {"metrics-recording-only", "safebrowsing-disable-auto-update", "enable-automation", "use-mock-keychain"}) {
    s.Set(name);
  }
  s.Set("password-store", "basic");
  // On Linux the browser's own background fetches would otherwise reach the
  // proxy as refusals; as root it will not start without --no-sandbox.
  s.Set("disable-component-update");
  s.Set("disable-gpu");
  if (::geteuid() == 0) s.Set("no-sandbox");
}

// "--name=value" or "--name" as a switch setting.
void argFlag(cdp::Switches& s, std::string_view arg) {
  // Set takes names without dashes, so they are stripped first. The split is at the first '=':
  // "--a=b=c" sets a to "b=c", "--a=" sets an empty value, and "--a" sets the bare name.
  if (arg.starts_with("--")) arg.remove_prefix(2);
  size_t eq = arg.find('=');
  if (eq == std::string_view::npos) {
    s.Set(arg);
  } else {
    s.Set(arg.substr(0, eq), std::string(arg.substr(eq + 1)));
  }
}

// Matches the whole name, not a prefix: for PATH, "PATH=/bin" counts because '=' sits at index 4,
// while "PATHS=x" has 'S' there. The size test comes first so that the index stays inside the
// string. A variable with an empty value, "PATH=", counts as present.
bool hasVar(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& e : env) {
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') return true;
  }
  return false;
}

// A folder that already exists is no error. The chmod is applied to the last folder of the path,
// also when it was there before; parents created on the way keep their default mode.
base::Status mkdirAll(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::Fail(base::PathErrno("mkdir", dir, ec.value()));
  ::chmod(dir.c_str(), 0700);
  return base::Ok();
}

// What execOptions prepares for Open: start is moved into Browser::Start, while profile goes to
// the Session, which outlives the launch. An empty profile means no folder was made and none will
// be removed.
struct Launch {
  cdp::StartOptions start;
  std::string profile;  // created here, removed at close
};

// Both ways to fail come before a profile folder exists, so Open can return such an error
// directly. A step that can fail, added after MakeTempDir, would have to remove the folder itself.
base::Result<Launch> execOptions(const LaunchOptions& opts) {
  Launch l;
  standardSwitches(l.start.switches);
  l.start.exec_path = opts.ExecPath;
  l.start.env = opts.Env;
  l.start.switches.Set("headless");
  if (!opts.ProfileRoot.empty()) {
    if (auto st = mkdirAll(opts.ProfileRoot); !st) {
      return base::Fail(base::Errorf("create browser profile folder: %w", st.error()));
    }
    auto dir = paths::MakeTempDir(opts.ProfileRoot, "capture-");
    if (!dir) return base::Fail(base::Errorf("create browser profile: %w", dir.error()));
    l.profile = *dir;
    l.start.profile_dir = *dir;
    l.start.switches.Set("user-data-dir", *dir);
  }
  if (!hasVar(l.start.env, "PATH")) l.start.env.push_back("PATH=/usr/bin:/bin");
  if (!hasVar(l.start.env, "LANG")) l.start.env.push_back("LANG=C.UTF-8");
  // This has to follow the profile's creation, because the new folder doubles as HOME when the
  // caller gave none. Without a ProfileRoot there is no folder to point at and HOME is left out.
  if (!l.profile.empty() && !hasVar(l.start.env, "HOME")) l.start.env.push_back("HOME=" + l.profile);
  l.start.modify_cmd = opts.ModifyCmd;
  // The caller's switches come last, after the standard ones and user-data-dir.
  for (const std::string& a : opts.Args) argFlag(l.start.switches, a);
  return l;
}

// Removal can fail while exiting browser processes still write into the folder, so it is tried
// again every 25 ms. The time is checked after a failed attempt, so there is at least one try, and
// the last error is returned once 2 seconds have passed. A folder that is already gone counts as
// removed.
base::Status removeCaptureProfile(const std::string& dir) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ec) return base::Ok();
    if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(2)) {
      return base::Fail(base::PathErrno("remove", dir, ec.value()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

// Taking a Json parameter lets callers pass a braced list such as {{"targetId", id}} and get the
// text of an object.
std::string jsonText(const Json& j) { return j.dump(); }

// Sends one command and returns its parsed reply. An empty session addresses the browser itself,
// as the Target and Browser commands here do; page commands pass the page's session.
base::Result<Json> call(const base::Context& ctx, cdp::Conn& conn, std::string_view session, std::string_view method,
                        const Json& params) {
  return conn.CallJson(ctx, session, method, jsonText(params));
}

// The page and the state the close operation ends.
struct Session {
  // Open fills these fields as it advances, and close skips what is still empty. If Start fails,
  // for instance, just the profile folder is removed.
  std::shared_ptr<cdp::Browser> browser;
  std::string profile;
  std::string target_id;
  std::string context_id;
  base::Once once;

  void close() {
    once.Do([&] {
      if (browser) {
        // The browser is ending anyway; the page and its context get a moment to go first.
        auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(2));
        // Both commands share the one 2-second limit, and their results are dropped because Stop
        // follows either way.
        if (!target_id.empty()) {
          (void)browser->Connection().CallRaw(ctx, "", "Target.closeTarget", jsonText({{"targetId", target_id}}));
        }
        if (!context_id.empty()) {
          (void)browser->Connection().CallRaw(ctx, "", "Target.disposeBrowserContext",
                                              jsonText({{"browserContextId", context_id}}));
        }
        cancel();
        browser->Stop();
      }
      // The folder goes after Stop, since a running browser would keep writing to it. A failure is
      // logged, as close has no result to carry it.
      if (!profile.empty()) {
        if (auto st = removeCaptureProfile(profile); !st) {
          base::Log("browser", "remove browser profile: %v", st.error());
        }
      }
    });
  }
};

}  // namespace

base::Result<Opened> Open(const base::Context& ctx, LaunchOptions opts) {
  if (opts.ExecPath.empty()) return base::Fail(base::Error("start browser: no Chromium executable"));
  Launch launch = TRY(execOptions(opts));

  // The session is shared with the returned CloseFunc and so lives as long as any copy of it.
  // Session has no destructor that cleans up: dropping the function without calling it leaves the
  // profile folder on disk.
  auto session = std::make_shared<Session>();
  session->profile = launch.profile;
  CloseFunc close = [session] { session->close(); };
  // From here on every error return must go through fail, which runs close first. A bare TRY in
  // the body of Open would return past it and leave the profile behind.
  auto fail = [&](base::Error err) -> base::Result<Opened> {
    close();
    return base::Fail(std::move(err));
  };

  auto browser = cdp::Browser::Start(ctx, std::move(launch.start));
  if (!browser) return fail(base::Errorf("start Chromium: %w", browser.error()));
  session->browser = std::shared_ptr<cdp::Browser>(std::move(*browser));
  cdp::Conn& conn = session->browser->Connection();

  Page page;
  page.browser = session->browser;
  {
    // The ids are stored in the session right after each reply, so that a later failure can still
    // close the target and dispose of the context.
    auto created = call(ctx, conn, "", "Target.createBrowserContext", {{"disposeOnDetach", true}});
    if (!created) return fail(base::Errorf("create capture context: %w", created.error()));
    session->context_id = created->value("browserContextId", "");
    auto target = call(ctx, conn, "", "Target.createTarget",
                       {{"url", "about:blank"}, {"browserContextId", session->context_id}});
    if (!target) return fail(base::Errorf("create capture context: %w", target.error()));
    session->target_id = target->value("targetId", "");
    // With flatten, the page's commands and events travel on the same connection, marked with the
    // session id.
    auto attached =
        call(ctx, conn, "", "Target.attachToTarget", {{"targetId", session->target_id}, {"flatten", true}});
    if (!attached) return fail(base::Errorf("create capture context: %w", attached.error()));
    page.session = attached->value("sessionId", "");
    page.target_id = session->target_id;
    page.browser_context_id = session->context_id;
  }
  {
    // The subscription comes before the navigation, so a load event that fires quickly is not
    // missed.
    auto loaded = conn.Subscribe(page.session, "Page.loadEventFired");
    // TRY inside this lambda returns from the lambda alone, which lets Open pass the error to
    // fail. Page.enable must come first, as page events are not sent until it is on.
    auto init = [&]() -> base::Status {
      TRY(call(ctx, conn, page.session, "Page.enable", Json::object()));
      TRY(call(ctx, conn, page.session, "Page.navigate", {{"url", "about:blank"}}));
      // An empty event means the connection closed before the page loaded; it is reported as
      // ErrClosed.
      auto ev = TRY(loaded->Next(ctx));
      if (!ev) return base::Fail(cdp::ErrClosed);
      return base::Ok();
    };
    if (auto st = init(); !st) return fail(base::Errorf("initialize capture document: %w", st.error()));
  }
  if (auto st = Configure(ctx, page, opts); !st) return fail(st.error());
  return Opened{std::move(page), std::move(close)};
}

base::Status Configure(const base::Context& ctx, const Page& page, LaunchOptions opts) {
  // opts is a copy, so these defaults do not reach the caller's options.
  if (opts.Width <= 0) opts.Width = 1280;
  if (opts.Height <= 0) opts.Height = 720;
  if (opts.Scale <= 0) opts.Scale = 1.0;
  cdp::Conn& conn = page.Conn();
  // The failure text is a format whose %w takes the underlying error, so each message names the
  // setting that failed. Open passes it on without more wording.
  auto step = [&](std::string_view session, std::string_view method, const Json& params,
                  std::string_view failure) -> base::Result<Json> {
    auto r = call(ctx, conn, session, method, params);
    if (!r) return base::Fail(base::Errorf(failure, r.error()));
    return r;
  };
  TRY(step(page.session, "Emulation.setDeviceMetricsOverride",
           {{"width", opts.Width}, {"height", opts.Height}, {"deviceScaleFactor", opts.Scale}, {"mobile", opts.Mobile}},
           "set browser viewport: %w"));
  if (!opts.Fold.empty()) {
    TRY(step(page.session, "Emulation.setDevicePostureOverride", {{"posture", {{"type", "continuous"}}}},
             "set browser device posture: %w"));
  }
  // Without a locale the command is still sent, with {} as parameters, which puts the default back
  // when an open page is configured again.
  Json locale = Json::object();
  if (!opts.Locale.empty()) locale["locale"] = opts.Locale;
  TRY(step(page.session, "Emulation.setLocaleOverride", locale, "set browser locale: %w"));
  // setUserAgentOverride requires an agent even if just the language is to change, so the
  // browser's own is read and sent back unless Mobile replaces it.
  Json version = TRY(step("", "Browser.getVersion", Json::object(), "read browser user agent: %w"));
  std::string agent = version.value("userAgent", "");
  if (opts.Mobile) {
    std::string product = version.value("product", "");
    std::string major = product.substr(product.find('/') == std::string::npos ? product.size() : product.find('/') + 1);
    major = major.substr(0, major.find('.'));
    agent = base::Sprintf(
        "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/%s.0.0.0 Mobile "
        "Safari/537.36",
        major);
  }
  Json ua = {{"userAgent", agent}};
  // navigator.language follows this value, so the locale is given here as well as in
  // setLocaleOverride.
  if (!opts.Locale.empty()) ua["acceptLanguage"] = opts.Locale;
  TRY(step(page.session, "Emulation.setUserAgentOverride", ua, "set browser navigator language: %w"));
  TRY(step(page.session, "Emulation.setTimezoneOverride", {{"timezoneId", opts.Timezone}},
           "set browser timezone: %w"));
  std::string scheme = opts.ColorScheme.empty() ? "light" : opts.ColorScheme;
  // Features must be a list even for one entry, hence Json::array:
  // [{"name":"prefers-color-scheme","value":"light"}] by default.
  TRY(step(page.session, "Emulation.setEmulatedMedia",
           {{"features", Json::array({{{"name", "prefers-color-scheme"}, {"value", scheme}}})}},
           "set browser color scheme: %w"));
  TRY(step(page.session, "Emulation.setTouchEmulationEnabled", {{"enabled", opts.Touch}}, "set browser touch: %w"));
  return base::Ok();
}

}  // namespace tandrel::browser
