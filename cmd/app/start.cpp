// The program's start-up, run and quit, in the order the desktop needs them:
// folders and logs first, a second start handing its links to the first,
// the update manager and the shell, the host's events, then the loop.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/format.h"
#include "base/log.h"
#include "cmd/app/app.h"
#include "cmd/app/logs.h"
#include "cmd/app/resources.h"
#include "cmd/app/selfcheck.h"
#include "coreproc/version.h"
#include "paths/paths.h"
#include "text/casefold.h"
#include "ui/fw/sdl/driver.h"
#include "ui/fw/sdl/menu_roles.h"
#include "ui/shell/mounts/mounts.h"
#include "updater/engine_linux.h"

namespace tandrel::cmd_app {
namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Makes the data and cache folders; a failure leaves that folder unset.
void usePaths(std::string& data, std::string& cache) {
  for (auto [folder, out] : {std::pair{paths::DataDir(), &data}, std::pair{paths::CacheDir(), &cache}}) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      base::Log("", "paths: %v", base::Sprintf("mkdir %s: %s", folder, ec.message()));
      continue;
    }
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec, ec);
    *out = folder;
  }
}

// Hunspell with the dictionary of the person's locale: the one the
// messages follow, as the desktop sets it.
void startSpelling(MainApp& app) {
  std::string locale = env("LC_ALL");
  if (locale.empty()) locale = env("LC_MESSAGES");
  if (locale.empty()) locale = env("LANG");
  ui::fw::HunspellOptions o = ui::fw::HunspellFor(locale, "/usr/share/hunspell", env("HOME"));
  ui::fw::Host* host = app.host;
  o.post = [host](std::function<void()> f) { host->Post(std::move(f)); };
  // The set-up brief and other texts the program writes name it.
  o.known = {"Tandrel"};
  app.speller = ui::fw::NewHunspellService(std::move(o));
  app.spellWorker = std::make_unique<ui::prose::SpellWorker>();
  app.spelling = {app.speller.get(), app.spellWorker.get(), [host] { host->Invalidate(); }};
}

}  // namespace

std::shared_ptr<updater::Manager> newAppUpdater(bool selfcheck, const std::string& data, const std::string& cache,
                                                std::function<void(const updater::Snapshot&)> on_change) {
  updater::EngineOptions eo;
  eo.CacheDir = cache;
  updater::ManagerOptions mo;
  mo.Engine = updater::NewPlatformEngine(eo);
  mo.CurrentVersion = std::string(coreproc::kAppVersion);
  mo.DataDir = data;
  mo.DisableBackground = selfcheck || !env("TANDREL_NO_UPDATES").empty();
  mo.OnChange = std::move(on_change);
  return std::make_shared<updater::Manager>(std::move(mo));
}

std::vector<std::string> linksIn(const std::vector<std::string>& args) {
  constexpr std::string_view kScheme = "tandrel://";
  std::vector<std::string> links;
  for (const std::string& a : args) {
    // A scheme is compared without case; the link goes on in the one
    // spelling everything after reads.
    if (text::EqualFold(std::string_view(a).substr(0, kScheme.size()), kScheme)) {
      if (links.size() < kMaxLinks) links.push_back(std::string(kScheme) + a.substr(kScheme.size()));
      continue;
    }
    base::Log("", "args: ignored an argument of %d bytes", a.size());
  }
  return links;
}

int runApp(const std::vector<std::string>& args) {
  // The framework has no build-time generation step: nothing to make.
  if (!env("TANDREL_UI_GENERATE").empty()) return 0;

  platform::desktop::CatchBrokenPipes();
  std::string data, cache;
  usePaths(data, cache);
  auto closeLog = openLog((fs::path(cache.empty() ? paths::CacheDir() : cache) / "logs").string());
  struct CloseAtEnd {
    std::function<void()> fn;
    ~CloseAtEnd() { fn(); }
  } logs{closeLog};

  const std::vector<std::string> links = linksIn(args);
  static MainApp app;  // kept until exit: late posts and hooks may still reach it
  app.selfcheck = env("TANDREL_SELFCHECK");
  const bool selfcheck = !app.selfcheck.empty();

  // One program per data folder: a later start hands its links over and ends.
  std::string socket;
  if (!selfcheck) {
    auto where = platform::desktop::InstanceSocket(data.empty() ? paths::DataDir() : data,
                                                   cache.empty() ? paths::CacheDir() : cache);
    if (!where) {
      base::Log("", "instance: %v", where.error());
    } else {
      socket = *where;
      auto handed = platform::desktop::HandOver(socket, links);
      if (!handed) {
        // A program runs on this data folder: a second one beside it would
        // open the same stores in a second window.
        base::Log("", "instance: couldn't hand the links to the running program: %v", handed.error());
        return 1;
      }
      if (*handed) {
        base::Log("", "instance: handed %d links to the running program", links.size());
        return 0;
      }
    }
  }

  app.updater = newAppUpdater(selfcheck, data, cache, [](const updater::Snapshot&) {
    // From the manager's threads: only a post, and only once a window shows.
    if (!app.win || !app.host) return;
    app.host->Post([] {
      app.redraw();
      app.remakeMenu();
    });
  });

  auto exe = exePath();
  auto resources = exe ? resourcesFor(*exe) : base::Result<std::string>(base::Fail(exe.error()));
  if (resources) app.resources = *resources;

  // Self-check runs without a display when there is none.
  if (selfcheck && env("DISPLAY").empty() && env("WAYLAND_DISPLAY").empty())
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  auto host = ui::fw::Host::Start({});
  if (!host) {
    base::Log("", "%s", host.error().Message());
    return 1;
  }
  app.host = host->get();
  // Tests read the window's tree through the framework's driver socket.
  auto driver = ui::fw::StartDriverFromEnvironment(*app.host);
  if (!driver) base::Log("", "driver: %v", driver.error());
  if (auto session = platform::bus::Connection::Open(); session) app.session = std::move(*session);
  if (auto system = platform::bus::Connection::Open("unix:path=/run/dbus/system_bus_socket"); system)
    app.system = std::move(*system);
  app.chooserSheet = std::make_unique<ChooserSheet>([](std::function<void()> f) { app.host->Post(std::move(f)); },
                                                    env("HOME"));
  app.chooser = std::make_unique<platform::desktop::Chooser>(
      app.session.get(), [](const platform::desktop::ChooserRequest& r) { return app.chooserSheet->Ask(r); });
  app.notifier = std::make_unique<platform::desktop::Notifier>(app.session.get(), [](const std::string&) {
    app.host->Post([] {
      if (app.win) {
        app.win->Show();
        app.win->Raise();
      }
    });
  });

  startSpelling(app);
  auto shell = ui::shell::App::New(app.options(), ui::shell::makeMounts);
  if (!shell) {
    base::Log("", "%s", shell.error().Message());
    return 1;
  }
  app.a = std::move(*shell);

  // Links: from the command line now, from later starts as they come.
  auto openOne = [](const std::string& link) {
    // The shell keeps a link it cannot follow yet (no project, no map) and
    // follows it once it can.
    openLink([](const std::string& url) { app.a->OpenURL(url); }, link);
    if (app.win) app.host->Invalidate();
  };
  for (const std::string& link : links) openOne(link);
  std::unique_ptr<platform::desktop::Instance> instance;
  if (!socket.empty()) {
    platform::desktop::Instance::Options io;
    io.socket = socket;
    io.on_link = [openOne](std::string link) { app.host->Post([openOne, link] { openOne(link); }); };
    io.log = [](std::string line) { base::Log("", "%s", line); };
    auto listening = platform::desktop::Instance::Listen(std::move(io));
    if (listening) instance = std::move(*listening);
    else base::Log("", "instance: %v", listening.error());
  }

  app.menubar = ui::fw::HostMenuBar(*app.host);
  app.remakeMenu();

  platform::desktop::ResumeWatcher::Options ro;
  ro.system = app.system.get();
  ro.on_resume = [] { app.host->Post([] { app.updater->Wake(); }); };
  platform::desktop::ResumeWatcher resume(ro);

  app.host->on_quit_request = [] { app.quit(); };
  platform::desktop::HangupWatcher hangup([] { app.host->Post([] { app.quit(); }); });
  app.host->on_ready = [] { app.openMain(); };
  app.host->Run();

  instance.reset();
  app.joinTasks();
  // The shell and the windows' helpers go before the host they point into.
  app.place.reset();
  app.states.reset();
  app.a.reset();
  app.spellWorker.reset();
  app.speller.reset();
  app.win = app.settingsWin = nullptr;
  if (driver) driver->reset();
  return app.code;
}

}  // namespace tandrel::cmd_app
