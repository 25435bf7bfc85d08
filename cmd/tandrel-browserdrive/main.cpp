// tandrel-browserdrive: a test program that drives the browser package the way
// its tests need from outside (real curl through the proxy). Not installed.
//   proxy --allow ORIGIN... [--loopback] [--alias HOST:PORT=RELAY]...
//   install --cache DIR --source URL --sha256 HEX
//   act [--browser PATH] URL ACTIONS.json
//   record [--project REPO] [--store] --base-url URL STEPS.json (record.cpp)
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/format.h"
#include "base/json.h"
#include <nlohmann/json.hpp>

#include "base/testing/temp_dir.h"
#include "browser/actions.h"
#include "browser/elements.h"
#include "browser/install.h"
#include "browser/launch.h"
#include "browser/proxy.h"

namespace tandrel::browserdrive {
int runRecord(const std::vector<std::string>& args);
}

namespace {

using namespace tandrel;

std::mutex out_mu;

void printLine(const std::string& line) {
  std::lock_guard lock(out_mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int fail(std::string_view message) {
  std::fprintf(stderr, "tandrel-browserdrive: %.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}

// Serves until SIGINT or SIGTERM, printing {"url":...,"pid":...} first and then one
// {"method":...,"target":...} line per refused request; at the end
// {"err":...} with what Close returned.
int runProxy(const std::vector<std::string>& args) {
  std::vector<std::string> origins;
  std::map<std::string, std::string> aliases;
  bool loopback = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--loopback") {
      loopback = true;
    } else if (a == "--allow" && i + 1 < args.size()) {
      origins.push_back(args[++i]);
    } else if (a == "--alias" && i + 1 < args.size()) {
      const std::string& pair = args[++i];
      size_t eq = pair.find('=');
      if (eq == std::string::npos) return fail("--alias wants HOST:PORT=RELAY");
      aliases[pair.substr(0, eq)] = pair.substr(eq + 1);
    } else {
      return fail(base::Sprintf("proxy: unknown argument %q", a));
    }
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  auto proxy = browser::NewProxy(base::Background(), origins, aliases);
  if (!proxy) return fail(proxy.error().Message());
  (*proxy)->SetAllowLoopback(loopback);
  (*proxy)->SetOnRefused([](std::string_view method, std::string_view target) {
    std::string line;
    base::JsonWriter w(line);
    w.BeginObject();
    w.Key("method");
    w.String(method);
    w.Key("target");
    w.String(target);
    w.EndObject();
    printLine(line);
  });
  {
    std::string line;
    base::JsonWriter w(line);
    w.BeginObject();
    w.Key("url");
    w.String((*proxy)->URL());
    w.Key("pid");  // for tests that run it under a tracer
    w.Int(::getpid());
    w.EndObject();
    printLine(line);
  }
  int sig = 0;
  sigwait(&set, &sig);
  auto st = (*proxy)->Close();
  std::string line;
  base::JsonWriter w(line);
  w.BeginObject();
  w.Key("err");
  w.String(st ? "" : st.error().Message());
  w.EndObject();
  printLine(line);
  return 0;
}

// Runs Ensure with the given source and prints {"path":...} or {"error":...}.
int runInstall(const std::vector<std::string>& args) {
  std::string cache;
  browser::InstallSource source;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--cache") {
      cache = args[i + 1];
    } else if (args[i] == "--source") {
      source.URL = args[i + 1];
    } else if (args[i] == "--sha256") {
      source.SHA256 = args[i + 1];
    } else {
      return fail(base::Sprintf("install: unknown argument %q", args[i]));
    }
  }
  if (cache.empty() || source.URL.empty()) return fail("install wants --cache DIR --source URL --sha256 HEX");
  auto path = browser::Ensure(base::Background(), cache, "", nullptr, source);
  std::string line;
  base::JsonWriter w(line);
  w.BeginObject();
  w.Key(path ? "path" : "error");
  w.String(path ? *path : path.error().Message());
  w.EndObject();
  printLine(line);
  return path ? 0 : 1;
}

base::Context within(std::chrono::seconds d) {
  auto [ctx, cancel] = base::WithTimeout(base::Background(), d);
  (void)cancel;
  return ctx;
}

// One action of an ACTIONS.json list; what it gives besides success goes in out["value"].
base::Status runAction(const browser::Page& page, const nlohmann::json& a, nlohmann::json& out) {
  using namespace std::chrono_literals;
  std::string kind = a.value("action", "");
  browser::Selector sel;
  if (a.contains("selector")) TRY_STATUS(base::FromJson(a["selector"].dump(), sel));
  if (kind == "click") return browser::Click(within(8s), page, sel);
  if (kind == "hover") return browser::Hover(within(8s), page, sel);
  if (kind == "fill") return browser::Fill(within(8s), page, sel, a.value("value", ""));
  if (kind == "select") return browser::Select(within(8s), page, sel, a.value("value", ""));
  if (kind == "upload") {
    return browser::Upload(within(8s), page, sel, a.value("files", std::vector<std::string>{}));
  }
  if (kind == "key") return browser::Key(within(30s), page, a.value("key", ""));
  if (kind == "wheel") return browser::Wheel(within(30s), page, a.value("dx", 0.0), a.value("dy", 0.0));
  if (kind == "back") return browser::Back(within(30s), page);
  if (kind == "url") {
    out["value"] = TRY(browser::URL(within(30s), page));
    return base::Ok();
  }
  if (kind == "elements") {
    auto list = TRY(browser::Elements(within(30s), page));
    nlohmann::json items = nlohmann::json::array();
    for (const auto& e : list) {
      items.push_back({{"role", e.Role}, {"name", e.Name}, {"index", e.Index}, {"disabled", e.Disabled},
                       {"href", e.Href}, {"target", e.Target}});
    }
    out["value"] = items;
    return base::Ok();
  }
  if (kind == "eval") {
    nlohmann::json params = {{"expression", a.value("expression", "")}, {"returnByValue", true}, {"awaitPromise", true}};
    nlohmann::json r = TRY(page.Conn().CallJson(within(30s), page.session, "Runtime.evaluate", params.dump()));
    if (r.contains("exceptionDetails")) {
      return base::Fail(base::Errorf("evaluate: %s", r["exceptionDetails"].value("text", "")));
    }
    out["value"] = r["result"].value("value", nlohmann::json());
    return base::Ok();
  }
  if (kind == "screenshot") {
    std::vector<uint8_t> png = TRY(browser::Screenshot(within(30s), page));
    std::string path = a.value("path", "");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return base::Fail(base::PathErrno("open", path, errno));
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    out["value"] = png.size();
    return base::Ok();
  }
  return base::Fail(base::Errorf("unknown action %q", kind));
}

// Launches a browser, opens URL and runs each action of the list, printing
// {"action":...,"ok":true[,"value":...]} or {"action":...,"error":...} per action.
int runAct(std::vector<std::string> args) {
  using namespace std::chrono_literals;
  std::string exec;
  if (args.size() >= 2 && args[0] == "--browser") {
    exec = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 2) return fail("act wants [--browser PATH] URL ACTIONS.json");
  FILE* f = std::fopen(args[1].c_str(), "rb");
  if (f == nullptr) return fail(base::Sprintf("open %s: %s", args[1], std::strerror(errno)));
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  nlohmann::json actions = nlohmann::json::parse(text, nullptr, false);
  if (!actions.is_array()) return fail("ACTIONS.json must hold a list");

  base::testing::TempDir dir;
  auto path = browser::Installed(dir / "browser", exec);
  if (!path) return fail(path.error().Message());
  browser::LaunchOptions o;
  o.ExecPath = *path;
  o.ProfileRoot = dir / "browser-profiles";
  auto opened = browser::Open(within(60s), o);
  if (!opened) return fail(opened.error().Message());
  const browser::Page& page = opened->page;
  int status = 0;
  auto loaded = page.Conn().Subscribe(page.session, "Page.loadEventFired");
  if (auto st = page.Conn().CallRaw(within(30s), page.session, "Network.enable", ""); !st) {
    status = fail(st.error().Message());
  } else if (auto nav = browser::Navigate(within(30s), page, args[0]); !nav) {
    status = fail(nav.error().Message());
  } else {
    (void)loaded->Next(within(30s));
    for (const nlohmann::json& a : actions) {
      nlohmann::json out = {{"action", a.value("action", "")}};
      if (auto st = runAction(page, a, out); st) {
        out["ok"] = true;
      } else {
        out["error"] = st.error().Message();
      }
      printLine(out.dump());
    }
  }
  opened->close();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return fail("usage: tandrel-browserdrive proxy|install|act|record ...");
  std::string cmd = args[0];
  args.erase(args.begin());
  if (cmd == "proxy") return runProxy(args);
  if (cmd == "install") return runInstall(args);
  if (cmd == "act") return runAct(args);
  if (cmd == "record") return browserdrive::runRecord(args);
  return fail(base::Sprintf("unknown command %q", cmd));
}
