// The object behind the desktop application's main window: it owns the
// application model and everything the window shows, keeps its contract with
// the host (a post queue that waits for the poster, a redraw hook, the title,
// menu state and project flag told after the frame) and holds the
// window-level commands. Open this header first.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/root/app.h"
#include "app/root/clock.h"
#include "app/root/post.h"
#include "app/root/window.h"
#include "base/format.h"
#include "base/result.h"
#include "ui/fw/clipboard.h"
#include "ui/fw/ui.h"
#include "ui/palette/palette.h"
#include "ui/sheets/about.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/mount.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/palettes.h"
#include "ui/shell/window/panels.h"
#include "ui/shell/window/tiling.h"
#include "ui/theme/grips.h"

namespace tandrel::ui::canvas {
class Canvas;
}

namespace tandrel::ui::shell {

class workspace;
class SettingsFace;
// The start page and its state (welcome.h).
class startPage;
struct startState;
struct lookResult;
class recordWorker;

// The path with its symbolic links resolved, else the cleaned path.
std::string realPath(const std::string& path);

// 0 system, 1 light, 2 dark.
enum class Appearance { System = 0, Light = 1, Dark = 2 };
Appearance appearanceNamed(std::string_view word);
std::string_view name(Appearance a);
// "on" 1 (always), "off" 2 (never), else 0 (automatic).
int minimapNamed(std::string_view word);

inline constexpr auto kShutdownLimit = std::chrono::seconds(8);
inline constexpr std::string_view kNoWebLive =
    "Web Live needs the embedded Chromium runtime. Install a complete build of Tandrel.";

class App {
 public:
  // mounts fills each new workspace's mount slots (mounts/mounts.h's makeMounts).
  static base::Result<std::unique_ptr<App>> New(Options opts, MountMaker mounts);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The host contract.
  void SetRedraw(std::function<void()> f);
  void SetPost(std::function<void(app::Closure)> poster);
  void Start(std::string_view path);
  void View(fw::Ui& ui);
  void Close();
  void Shutdown();
  void CheckRecents();
  // The window got the input focus back: what the person may have changed
  // elsewhere meanwhile (the recent projects, the repository) is read again.
  void Refocused();
  bool SheetShowing() const;

  // Any thread.
  void post(app::Closure f);
  void redraw() const;

  // Window-level commands, UI thread.
  void OpenProject();
  void OpenDemo();
  void CloseProject();
  void SetAppearance(Appearance a);
  void Capture();
  void CaptureOptions();
  void ShowAddAgent();
  void TogglePanels();
  void ToggleFullScreen();
  void ClearRecents();
  void ShowSettings();
  void ToggleSidebar();
  // Pane commands.
  bool paneCommands() const;
  void ShowMap();
  void splitFocused(bool down);
  void SplitAcross() { splitFocused(false); }
  void SplitDown() { splitFocused(true); }
  void ZoomPane();
  void ClosePane();
  void movePane(const side& at);
  void MovePaneLeft() { movePane("left"); }
  void MovePaneRight() { movePane("right"); }
  void MovePaneTop() { movePane("top"); }
  void MovePaneBottom() { movePane("bottom"); }

  // Every "tandrel://" link the host hands over (links.cpp).
  void OpenURL(std::string_view text);
  void writeClipboard(std::string_view text);
  template <class... Args>
  void logf(std::string_view format, const Args&... args) const {
    logLine(base::Sprintf(format, args...));
  }
  // Asks a host dialog on a thread of its own, one at a time; a non-empty
  // answer reaches `answer` on the UI thread.
  void askDialog(std::function<std::string()> dialog, std::function<void(std::string)> answer);
  void askDialog(std::function<std::vector<std::string>()> dialog,
                 std::function<void(std::vector<std::string>)> answer);
  void tellHost();
  void themed(fw::Ui& ui) const;
  void windowKeys(fw::Ui& ui);
  bool canvasShown() const;
  bool inDemo() const;
  // The kinds of pane the window can show: the map's and each registered one.
  std::vector<std::string> PaneKinds() const;

  const Options& opts() const { return opts_; }
  app::App& ctl() { return *ctl_; }
  workspace& ws() { return *ws_; }
  // The settings mount (window/settings_face.h): its questions, sessions and sheets.
  SettingsFace& settings() const;
  // Cleared when the App goes: work that ends later drops its result.
  const std::shared_ptr<std::atomic<bool>>& alive() const { return alive_; }
  app::Clock& clock() const { return *clock_; }
  bool choosing() const { return choosing_.load(); }

  // State the window keeps; UI thread.
  std::function<void(fw::Ui&)> Content;
  std::string webLiveProblem, cefHost, cefRuntime;
  std::vector<outsideEditor> editors;
  app::WindowSettings window;
  Appearance appearance = Appearance::System;
  std::string previewSeen;
  bool panelsHidden = false;
  bool sidebarHidden = false;
  shell::panels panels;
  theme::Divider sidebarEdge, inspEdge;
  std::string title;
  MenuState menu;
  bool projectOpen = false;

  // The start page (welcome.cpp, recents.cpp, tool_problems.cpp).
  startState& start();
  // How a recent folder is looked at; lookAtRecent unless a test replaces it.
  std::function<lookResult(const app::Recent&)> lookAt;

  // The command table (menus.h, commands.cpp, menu_bar.cpp); a comment's
  // rows are the review mount's (review_face.h).
  MenuState Menus();
  std::vector<Menu> MenuBar();
  // MenuBar as a frame reads it: built again only when something it is
  // built from changed (menu_table.cpp).
  std::shared_ptr<const std::vector<Menu>> MenuTable();
  Command commandWhy(std::string_view title, std::string_view reason, std::function<void()> run,
                     std::vector<std::string> words = {});
  std::function<void()> fromMenu(std::function<void()> run);
  const menuFacts& menuFactsOf(app::Project& p);
  // Fills the facts of one comment that the comment rows are decided from.
  static void commentFacts(app::Project& p, const std::string& id, MenuState& m);
  // What the chosen facts are read from now, and those facts: every other
  // field of the answer stays zero.
  menuChoice choiceNow(app::Project& p, const menuLoad& load) const;
  MenuState chosenFacts(app::Project& p, const menuChoice& c);
  const menuFacts& facts() const { return facts_; }
  // Whether offered looks were asked for and their answer has not run yet.
  bool looksPending() const { return looksDone_ != looksAsked_; }
  void sheetsView(fw::Ui& ui);
  std::vector<Command> movePaneItems(const MenuState& m);
  std::vector<Command> newPaneItems(const MenuState& m);
  std::vector<Command> lookRows(std::string_view project_reason, const MenuState& m);
  // The server's own project (merged.cpp): where Back returns, and the
  // folder whose arrival is to be announced.
  returnTo back;
  std::string reveal;
  bool fullScreen() const;
  std::string backName() const;
  std::string ShareWhy() const;
  bool RecentMissing(const std::string& path);
  // One guarded method per command; each does nothing when its guard fails.
  void ShowAbout();
  void ShowHelp();
  void OpenRecent(const std::string& path);
  void goBack();
  void ImportBlueprint();
  void ShowProjectBlueprint();
  void KeepFlows();
  void ShowCaptureLog();
  void SetUpCapture();
  void HealCapture();
  void ExploreNewScreens();
  void FindCommand();
  void FindRan();
  // The sidebar's search takes the keyboard on the next frame.
  void focusSearch();
  // The canvases commands act on: the view commands on the focused pane's
  // canvas (the Components pane's too), the map commands never on that one;
  // the lead map canvas when the focused pane has none. None before the
  // canvas is made.
  canvas::Canvas* viewTarget() const;
  canvas::Canvas* mapTarget() const;
  // Whether the capture set-up page stands in place of the map and its
  // sidebar, and whether it covers that canvas.
  bool setupShown() const;
  bool setupCovers(const canvas::Canvas* cv) const;
  // Focus Filter goes to the Tasks pane's filter: that pane is focused and shown.
  // The focused pane on show has a filter of its own for Find.
  bool paneFilterLeads() const;
  void viewCommand(const std::function<void(canvas::Canvas&)>& act);
  void stepBy(int delta);
  void CommandPalette();
  void GoTo();
  void closePalette();
  void ToggleInspector();
  void ShowTasks();
  void ShowComponents();
  void ShowPlan();
  void ToggleServerCalls();
  void SetMinimap(int mode);
  void ZoomActual();
  void ZoomIn();
  void ZoomOut();
  void FitAll();
  void FitSelection();
  void FocusFilterCommand();
  void PreviousStep();
  void NextStep();
  void ChooseServerFolder();
  void ToggleDevices();
  void ToggleLive();
  void StopAndComment();
  void FocusLive();
  void TogglePreview();
  void PlayBack();
  void PlayReset();
  void AddComment();
  void WriteOpenCommentsCommand();
  void ShowTasksInFinder();
  void CopyInviteLink();
  void openInEditor(const outsideEditor& e);
  // The help button and its menu (help_menu.cpp); the map sidebar places it.
  fw::Node& helpButton(fw::Ui& ui);
  void helpItems(fw::Menu& m);
  bool helpOpen = false;
  // The palette (palettes.h).
  void runChosen();
  void paletteView(fw::Ui& ui);
  std::vector<palette::Item> commandItems();
  std::shared_ptr<const std::vector<palette::Item>> placesNow(const theme::Tokens* k);
  std::vector<palette::Item> places(const theme::Tokens* k);
  void goToScreen(const std::string& screen, const std::string& journey, const std::string& key);
  void settleGoing();
  placesMemo placesShown;
  goingTo going;
  sheets::AboutSheet about;
  sheets::HelpSheet help;
  palette::Palette palette;

 private:
  explicit App(Options opts);
  void logLine(const std::string& line) const;
  template <class T>
  void ask(std::function<T()> dialog, std::function<void(T)> answer);
  void closeNow();
  Options opts_;
  std::shared_ptr<app::Clock> clock_;
  std::unique_ptr<app::App> ctl_;
  std::unique_ptr<workspace> ws_;
  std::atomic<std::shared_ptr<const std::function<void()>>> redraw_;
  mutable std::mutex postMu_;
  std::function<void(app::Closure)> postFn_;
  std::vector<app::Closure> pending_;
  // Posts that reach the App after it is gone are dropped.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool> choosing_{false};
  std::mutex dialogsMu_;
  std::vector<std::jthread> dialogs_;
  fw::Clipboard* services_ = nullptr;

  // The start page, with the threads of the looks at recent folders.
  std::unique_ptr<startPage> start_;
  // The memo of the menu facts.
  menuFacts facts_;
  // The command table kept while what it is built from stays (menu_table.cpp).
  std::shared_ptr<menuTableMemo> menuTable_;

  // Once-per-version records made off the UI thread (version_records.cpp).
  void askOfferedLooks(app::Project& p);
  int64_t looksAsked_ = 0, looksDone_ = 0;
  std::unique_ptr<recordWorker> records_;
};

}  // namespace tandrel::ui::shell
