// The desktop program `tandrel-app`: the application record that ties the
// window shell, the windows and the update manager together, and the
// start-up, run and quit of the program. Open this header first.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "cmd/app/chooser_sheet.h"
#include "cmd/app/window_state.h"
#include "cmd/app/windows.h"
#include "platform/desktop/bus/bus.h"
#include "platform/desktop/chooser.h"
#include "platform/desktop/instance.h"
#include "platform/desktop/notify.h"
#include "platform/desktop/power.h"
#include "platform/desktop/signals.h"
#include "ui/fw/overlay/menubar.h"
#include "ui/fw/sdl/host.h"
#include "ui/fw/spelling.h"
#include "ui/prose/assistant.h"
#include "ui/shell/window/app.h"
#include "updater/manager.h"

namespace tandrel::cmd_app {

// At most this many links are taken from one command line.
inline constexpr size_t kMaxLinks = 64;

// One per process, made at start and kept until exit.
struct MainApp {
  // The platform's spelling service and the worker its checks run on, for
  // every prose area of the windows; the worker goes before the service,
  // and both after the shell.
  std::unique_ptr<ui::fw::SpellingService> speller;
  std::unique_ptr<ui::prose::SpellWorker> spellWorker;
  ui::prose::SpellingEnv spelling;
  std::unique_ptr<ui::shell::App> a;
  ui::fw::Window* win = nullptr;
  std::shared_ptr<updater::Manager> updater;
  ui::fw::Window* settingsWin = nullptr;
  std::unique_ptr<WindowStates> states;
  int code = 0;

  // What the hooks reach; each may be missing on a given desktop.
  ui::fw::Host* host = nullptr;
  std::string selfcheck;  // the report's path in self-check mode
  std::string resources;  // empty when the host cannot tell
  std::unique_ptr<platform::bus::Connection> session, system;
  std::unique_ptr<ChooserSheet> chooserSheet;  // when the desktop has no chooser
  std::unique_ptr<platform::desktop::Chooser> chooser;
  std::unique_ptr<platform::desktop::Notifier> notifier;
  std::unique_ptr<HostPlaceWindow> place;
  ui::fw::MenuBar menubar;
  bool quitting = false;
  bool mainClosed = false;  // the person closed it: it is gone already
  // Background work of the program's own (the self-check writer, shown
  // notifications); joined before the program returns.
  std::mutex tasksMu;
  std::vector<std::jthread> tasks;
  void spawn(std::function<void()> fn);
  void joinTasks();

  // The main window and the settings window.
  void openMain();
  void showSettings();
  bool settingsKey(const ui::fw::KeyEvent& e);
  void redraw();
  void remakeMenu();
  // The last step of opening the main window.
  void start();
  // Closes the windows, saves the places, stops the updater and the shell,
  // then ends the loop; once, whatever asked first.
  void quit();
  // The shell's options with the host's hooks (each reads this record when
  // it is called).
  ui::shell::Options options();
};

// The links among the arguments (tandrel:// ones, the scheme in any case and
// given back in lower case, at most kMaxLinks); the others are logged by
// their length.
std::vector<std::string> linksIn(const std::vector<std::string>& args);

// The program's update manager, at the application's version; background
// checks off in self-check mode or with TANDREL_NO_UPDATES set.
std::shared_ptr<updater::Manager> newAppUpdater(bool selfcheck, const std::string& data, const std::string& cache,
                                                std::function<void(const updater::Snapshot&)> on_change);

// The whole program; the exit status.
int runApp(const std::vector<std::string>& args);

}  // namespace tandrel::cmd_app
