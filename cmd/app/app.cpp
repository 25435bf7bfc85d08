// The application record's windows, hooks and quit.
#include "cmd/app/app.h"

#include <cerrno>
#include <filesystem>
#include <map>

#include "base/error.h"
#include "base/format.h"
#include "base/log.h"
#include "cmd/app/logs.h"
#include "cmd/app/resources.h"
#include "cmd/app/selfcheck.h"
#include "coreproc/version.h"
#include "paths/paths.h"
#include "platform/desktop/open.h"
#include "platform/trash/trash.h"
#include "ui/fw/sdl/menu_roles.h"
#include "ui/shell/window/app_menu.h"
#include "ui/shell/window/settings_face.h"
#include "ui/webembed/webembed.h"
#include "ui/theme/tokens.h"

namespace tandrel::cmd_app {
namespace {

namespace fs = std::filesystem;
namespace desktop = platform::desktop;

// A packaged build carries its package identity (CMake's TANDREL_PACKAGE_ID).
#ifdef TANDREL_PACKAGE_ID
constexpr bool kPackaged = true;
#else
constexpr bool kPackaged = false;
#endif

Place placeOf(ui::fw::Window& w) {
  Place p;
  const ui::fw::Rect b = w.Bounds();
  p.X = static_cast<int>(b.x), p.Y = static_cast<int>(b.y);
  p.Width = static_cast<int>(b.w), p.Height = static_cast<int>(b.h);
  p.Maximized = w.Maximized();
  p.FullScreen = w.FullScreen();
  return p;
}

// Puts a window at a remembered place, kept on its display.
void restore(ui::fw::Window& w, const Place& p) {
  if (p.Width <= 0 || p.Height <= 0) return;
  HostPlaceWindow place(w);
  placeWindow(place, {p.X, p.Y, p.Width, p.Height}, p.Maximized);
}

}  // namespace

void MainApp::spawn(std::function<void()> fn) {
  std::lock_guard lock(tasksMu);
  tasks.emplace_back(std::move(fn));
}

void MainApp::joinTasks() {
  std::vector<std::jthread> done;
  {
    std::lock_guard lock(tasksMu);
    done.swap(tasks);
  }
  done.clear();
}

void MainApp::redraw() {
  if (host) host->Invalidate();
}

void MainApp::remakeMenu() {
  // The shell's command table, rebuilt whenever its facts or the recent
  // projects change; a click redraws the windows after its row ran.
  if (!a) return;
  menubar.Set(ui::shell::AppMenu(*a, [this] { redraw(); }));
}

void MainApp::openMain() {
  logBundleProblems(kPackaged, resources.empty() ? base::Result<std::string>(base::Fail(base::Error("no resources folder")))
                                             : base::Result<std::string>(resources));
  const bool checking = !selfcheck.empty();
  Places places;
  if (!checking) {
    states = std::make_unique<WindowStates>((fs::path(paths::DataDir()) / "window-state.json").string(),
                                            [this](std::function<void()> f) { host->Post(std::move(f)); });
    auto loaded = states->Load();
    if (!loaded) base::Log("", "%v", loaded.error());
    else places = std::move(*loaded);
  }
  auto made = host->Open(mainWindowOptions(checking), [this](ui::fw::Ui& ui) {
    ui::fw::Style col;
    col.grow = 1;
    // The person's appearance is the window's before anything is built, so
    // the menu bar and its menus take it as the shell below does.
    a->themed(ui);
    ui.Column("app", col, [&] {
      if (selfcheck.empty()) {
        // Menus take the menu theme of the chosen look, the strip too.
        ui::theme::PushUiTheme(ui, ui::theme::MenuTheme(ui::theme::For(ui)));
        menubar.Strip(ui);
        ui::theme::PopUiTheme(ui);
      }
      ui::fw::Style body;
      body.grow = 1;
      body.shrink = 1;
      body.basis = 0;
      ui.Column("shell", body, [&] { a->View(ui); });
      chooserSheet->View(ui);
    });
  });
  if (!made) {
    base::Log("", "%v", made.error());
    code = 1;
    host->Stop();
    return;
  }
  win = *made;
  win->driver_lists = [this] { return std::map<std::string, std::vector<std::string>>{{"paneKinds", a->PaneKinds()}}; };
  // The map canvas's decode workers wake the window through the loop.
  win->tree().SetServices(&host->loop());
  place = std::make_unique<HostPlaceWindow>(*win);
  if (auto it = places.find("main"); it != places.end()) restore(*win, it->second);
  const ui::fw::WindowOptions o = mainWindowOptions(checking);
  keepMinimumSize(*place, static_cast<int>(o.min_size.w), static_cast<int>(o.min_size.h));
  if (states) {
    win->on_move = [this](ui::fw::Point) { states->Moved(*place); };
    win->on_resize = [this](ui::fw::Size) { states->Moved(*place); };
  }
  a->SetRedraw([this] { redraw(); });
  a->SetPost([this](app::Closure f) {
    auto shared = std::make_shared<app::Closure>(std::move(f));
    host->Post([this, shared] {
      (*shared)();
      redraw();
    });
  });
  // Closing the main window quits, as Ctrl+Q does.
  win->on_closed = [this] {
    mainClosed = true;
    quit();
  };
  win->on_focus = [this](bool focused) {
    if (focused) a->Refocused();
  };
  start();
}

void MainApp::showSettings() {
  if (settingsWin) {
    settingsWin->Show();
    settingsWin->Raise();
    return;
  }
  // The shell's settings pages (General, Agents, After Each Task,
  // Blueprints, Updates), each saving as it changes, on the ground of the
  // person's appearance.
  auto made = host->Open(settingsWindowOptions(), [this, view = a->settings().SettingsView()](ui::fw::Ui& ui) {
    if (a) a->themed(ui);
    ui::theme::PaintGround(ui);
    view(ui);
    ui.FilterKeys([this](const ui::fw::KeyEvent& e) { return settingsKey(e); });
  });
  if (!made) {
    base::Log("", "settings: %v", made.error());
    return;
  }
  settingsWin = *made;
  if (states) {
    if (auto it = states->Kept().find(std::string(kSettingsStateKey)); it != states->Kept().end())
      restore(*settingsWin, it->second);
  }
  settingsWin->on_closed = [this] {
    if (states && settingsWin) (void)states->Save({{std::string(kSettingsStateKey), placeOf(*settingsWin)}});
    settingsWin = nullptr;
  };
  HostPlaceWindow sp(*settingsWin);
  keepMinimumSize(sp, 440, 240);
}

bool MainApp::settingsKey(const ui::fw::KeyEvent& e) {
  switch (windowKeyOf(e)) {
    case WindowKey::None: return false;
    // After the frame: the window is not closed under its own key's dispatch.
    case WindowKey::Close:
      host->Post([this] {
        if (settingsWin) settingsWin->Close();
      });
      return true;
    case WindowKey::Quit:
      host->Post([this] { ui::fw::HostMenuRoles(*host).quit(); });
      return true;
  }
  return false;
}

void MainApp::start() {
  if (!selfcheck.empty()) {
    SelfCheckFacts facts;
    facts.packaged = kPackaged;
    facts.exe = exePath();
    facts.resources = resources.empty() ? base::Result<std::string>(base::Fail(base::Error("no resources folder")))
                                        : base::Result<std::string>(resources);
    facts.data_dir = paths::DataDir();
    facts.cache_dir = paths::CacheDir();
    spawn([this, facts] {
      base::Status wrote = writeSelfCheck(selfcheck, facts);
      host->Post([this, failed = !wrote] {
        // A report that could not be written must not look like success.
        if (failed) code = 1;
        quit();
      });
    });
    return;
  }
  a->Start("");
  updater->Start();
}

void MainApp::quit() {
  if (quitting) return;
  quitting = true;
  Places places;
  if (win) places[std::string(kMainStateKey)] = placeOf(*win);
  if (settingsWin) places[std::string(kSettingsStateKey)] = placeOf(*settingsWin);
  // A chooser the person never answered lets its waiting dialog go.
  if (chooserSheet) chooserSheet->CancelAll();
  // The main window's close runs the shell's.
  if (a) a->Close();
  if (settingsWin) {
    settingsWin->on_closed = nullptr;
    settingsWin->Close();
    settingsWin = nullptr;
  }
  if (win) {
    win->on_closed = nullptr;
    if (!mainClosed) win->Close();
    win = nullptr;
  }
  if (states) {
    if (base::Status saved = states->Save(places); !saved) base::Log("", "%v", saved.error());
  }
  // The final quit: the updater first, waiting for its work, then the
  // model's bounded shutdown.
  if (updater) updater->Stop();
  if (a) a->Shutdown();
  host->Stop();
}

ui::shell::Options MainApp::options() {
  ui::shell::Options o;
  o.Resources = resources;
  auto folder = [this](std::string title, std::string message, std::string button) {
    auto got = chooser->ChooseFolder(title, message, button);
    if (!got) {
      base::Log("", "open dialog: %v", got.error());
      return std::string();
    }
    return got->empty() ? std::string() : got->front();
  };
  o.ChooseFolder = [folder] { return folder("Open Project", "Select a project folder.", "Open"); };
  o.ChooseRepoFolder = [folder](std::string_view name) {
    return folder("Locate " + std::string(name), "Select the git repository for " + std::string(name) + ".",
                  "Select");
  };
  o.ChoosePhotos = [this] {
    auto got = chooser->ChooseFiles(
        "Attach photos", "Choose PNG, JPEG, GIF, or WebP images.", "Attach",
        {"Pictures",
         {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.webp"},
         {"image/png", "image/jpeg", "image/gif", "image/webp"}});
    if (!got) {
      base::Log("", "open dialog: %v", got.error());
      return std::vector<std::string>{};
    }
    return *got;
  };
  o.Version = std::string(coreproc::kAppVersion);
  o.Spelling = &spelling;
  // The file manager is asked over the bus, which may take its 2 s: never on
  // the UI thread.
  o.RevealFolder = [this](std::string_view path) {
    spawn([this, p = std::string(path)] {
      if (auto st = desktop::Reveal(session.get(), p); !st) base::Log("", "reveal %s: %v", p, st.error());
    });
  };
  o.Trash = [](std::string_view path) { return platform::trash::MoveToTrash(std::string(path)); };
  o.ShowSettings = [this] { showSettings(); };
  o.ChooseCaptureFolder = [folder] {
    return folder("Choose Capture Folder", "Select where the agent should save the capture setup.", "Select");
  };
  o.ChooseBlueprint = [folder] {
    return folder("Import Blueprint", "Select a blueprint folder containing blueprint.json.", "Import");
  };
  o.OpenPath = [](std::string_view path) {
    if (auto st = desktop::OpenPath(std::string(path)); !st) base::Log("", "open %s: %v", path, st.error());
  };
  o.OpenURL = [](std::string_view url) {
    // Web links can carry tokens in their query: the log keeps it out.
    if (auto st = desktop::OpenURL(std::string(url)); !st)
      base::Log("", "open url %s: %v", linkForLog(url), st.error());
  };
  o.Blur = [this] {
    if (win) win->tree().Blur();
  };
  o.FocusMain = [this] {
    if (!win) return;
    win->Show();
    win->Raise();
  };
  o.Updater = updater;
  o.Notify = [this](std::string_view title, std::string_view body) {
    if (!notifier) return;
    if (win && win->Focused()) return;  // the person is looking at the window
    // Whether the desktop can show it is a bus question too: asked off the
    // UI thread with the showing.
    spawn([this, t = std::string(title), b = std::string(body)] {
      if (!notifier->CanShow()) return;
      if (auto st = notifier->Show("tandrel-setup", t, b); !st) base::Log("", "notice: %v", st.error());
    });
  };
  o.OnRecents = [this] { remakeMenu(); };
  o.OnMenu = [this] { remakeMenu(); };
  o.OnTitle = [this](std::string_view title) {
    if (win) win->SetTitle(std::string(title));
  };
  o.OnProject = [this](bool project) {
    if (win && states && place) states->Show(*place, project);
  };
  o.ToggleFullScreen = [this] {
    if (win) win->SetFullScreen(!win->FullScreen());
  };
  o.FullScreen = [this] { return win && win->FullScreen(); };
  // Web Live's embedded runtime, where the resources carry one; the shell
  // offers no direct web rendering without it.
  o.WebRuntime = [](std::string_view folder) -> base::Result<std::pair<std::string, std::string>> {
    auto found = ui::webembed::Paths(folder);
    if (!found) {
      // A build that carries no runtime at all says so by its folder, not by
      // the first file of the bundle's layout, which is another system's.
      const std::string dir = ui::webembed::Folder(folder);
      std::error_code ec;
      if (!std::filesystem::exists(dir, ec)) {
        return base::Fail(base::Errorf("direct web rendering needs the bundled CEF runtime: %w",
                                       base::PathErrno("stat", dir, ENOENT)));
      }
      return base::Fail(found.error());
    }
    return std::pair{found->Host, found->Bundle};
  };
  return o;
}

}  // namespace tandrel::cmd_app
