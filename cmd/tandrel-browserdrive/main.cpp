// tandrel-browserdrive: a test program that drives the browser package the way
// its tests need from outside (real curl through the proxy). Not installed.
//   proxy --allow ORIGIN... [--loopback] [--alias HOST:PORT=RELAY]...
//   install --cache DIR --source URL --sha256 HEX
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/format.h"
#include "base/json.h"
#include "browser/install.h"
#include "browser/proxy.h"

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
      const std::string& spec = args[++i];
      size_t eq = spec.find('=');
      if (eq == std::string::npos) return fail("--alias wants HOST:PORT=RELAY");
      aliases[spec.substr(0, eq)] = spec.substr(eq + 1);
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return fail("usage: tandrel-browserdrive proxy|install|act ...");
  std::string cmd = args[0];
  args.erase(args.begin());
  if (cmd == "proxy") return runProxy(args);
  if (cmd == "install") return runInstall(args);
  return fail(base::Sprintf("unknown command %q", cmd));
}
