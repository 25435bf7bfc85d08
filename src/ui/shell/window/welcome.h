// The start page, shown while no project is open: the ways in, the recent
// projects as cards with the glance that the background looks found, the
// notices that matter before a project is open, and the tools at its foot.
// The page is a `startPage`, which App::View draws while no project is
// open; this header also holds its state and the pure rules behind its
// words, so tests can hold them to their cases.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/capture/doctor.h"
#include "app/root/recents.h"
#include "base/context.h"
#include "ui/fw/controls/scroll.h"
#include "ui/fw/ui.h"

#include "app/root/doctor_report.h"
#include "ui/shell/window/links.h"
namespace tandrel::ui::shell {

using wallTime = std::chrono::system_clock::time_point;

// What the background looks found about the recent projects, keyed by the
// recent entry's path as the model stores it. UI thread only.
struct recentLooks {
  bool made = false;  // the collections exist once the first look started
  std::set<std::string> gone, looking;
  std::map<std::string, app::Glance> glances;
  wallTime at{};  // when the start page last asked for a look
};

// The answer of one look, made in the background.
struct lookResult {
  bool gone = false;
  std::optional<app::Glance> glance;
};
// Looks at the folder (a failing status is gone), then at its store's glance.
lookResult lookAtRecent(const app::Recent& r);
bool sameGlance(const app::Glance& a, const app::Glance& b);

// The threads of the looks. Each look runs on a thread of its own, at most
// one per folder; a look that hangs (an unreachable mount) keeps its thread
// until wait gives up on it.
class lookPool {
 public:
  lookPool();
  ~lookPool();
  void run(std::string path, std::function<void()> look);
  size_t running();
  // Waits for the running looks until ctx ends; the ones still running are
  // left to the exiting process and their paths returned.
  std::vector<std::string> wait(const base::Context& ctx);

 private:
  struct shared;
  struct worker {
    std::string path;
    std::thread thread;
    std::shared_ptr<bool> done;  // under the shared mutex
  };
  void reap();  // joins the finished workers; the shared mutex held
  std::shared_ptr<shared> s_;
  std::vector<worker> workers_;
};

// Where a look hands its result: closed when the App goes, so a late look
// drops its result instead of reaching a gone App.
struct lookSink {
  std::mutex mu;
  bool open = true;
};


// What the start page keeps across frames. UI thread only.
struct startState {
  recentLooks looks;
  std::string installNotice;
  bool installFailed = false;
  pendingLink link;
  bool toolsOpen = false;
  std::string fixOpen, copiedFix;
  fw::ScrollState recentScroll;
  fw::ScrollState pageScroll;  // the page, when the window is too low for it
  std::string errShown;        // the open error last brought into view
};

inline constexpr auto kLookEvery = std::chrono::seconds(5);

struct toolProblem;
class App;

// The start page of one App: its state, the looks at the recent folders
// with their threads, and the page's parts. UI thread only, except the
// looks' threads, which hand their results to the sink.
class startPage {
 public:
  explicit startPage(App& owner);
  ~startPage();
  startPage(const startPage&) = delete;
  startPage& operator=(const startPage&) = delete;

  App& a;
  startState& state() { return state_; }
  void view(fw::Ui& ui);
  // Looks at each recent folder not being looked at, on threads of its own.
  void lookAtRecents();
  // From now on a look that ends drops its result; then its threads go.
  void stopLooks();
  // Waits for the running looks until ctx ends; the paths left running.
  std::vector<std::string> waitLooks(const base::Context& ctx);

 private:
  void takeLook(const std::string& path, const lookResult& got);
  void ways(fw::Ui& ui);
  void way(fw::Ui& ui, std::string_view key, std::string_view icon, std::string_view label, std::string_view hint,
           bool accent, bool disabled, std::function<void()> click);
  void recentCards(fw::Ui& ui, wallTime now);
  void recentCard(fw::Ui& ui, const app::Recent& r, bool duplicate, wallTime now);
  void startNotices(fw::Ui& ui, const std::vector<toolProblem>& problems, bool recents);
  void linkNotice(fw::Ui& ui);
  void problemBox(fw::Ui& ui, const std::vector<toolProblem>& problems);
  void showFix(fw::Ui& ui, const toolProblem& p);
  void toolStatus(fw::Ui& ui, const app::Doctor& doctor, const std::optional<app::ProjectTools>& project,
                  const std::vector<toolProblem>& problems);
  void toolTable(fw::Ui& ui, const app::Doctor& doctor, const std::optional<app::ProjectTools>& project);

  startState state_;
  std::unique_ptr<lookPool> looks_;
  std::shared_ptr<lookSink> lookSink_;
};

// The status words of a recent card (may be empty).
std::string recentWords(std::string_view path, std::string_view name, std::string_view root_commit,
                        std::string_view opened_at, const app::Glance* glance, bool gone, wallTime now);
// The folder above a path, in the home-folder short form.
std::string parentFolder(std::string_view path);
// The text trimmed and cut at its first line break: (first line, rest).
std::pair<std::string, std::string> errorLine(std::string_view text);

// One tool that is missing or needs a fix.
struct toolProblem {
  app::DoctorRow row;
  std::string name;
  std::string project;  // empty for the machine's row
  bool missing() const;
  std::string words() const;
  std::string command() const;
};
using problemLine = std::vector<toolProblem>;

bool hiddenTool(std::string_view id);
std::vector<toolProblem> toolProblems(const app::Doctor& doctor, const std::optional<app::ProjectTools>& project);
std::vector<problemLine> problemLines(const std::vector<toolProblem>& problems);
std::string lineWords(const problemLine& line);
std::string linesHelp(const problemLine& line);
std::string problemHelp(const toolProblem& p);
std::string problemTitle(const std::vector<toolProblem>& problems);
std::string offWords(std::string_view disables);

// A row of the tool table.
struct toolEntry {
  std::string key, name;
  app::DoctorRow row;
};
std::vector<toolEntry> toolEntries(const app::Doctor& doctor, const std::optional<app::ProjectTools>& project);
// The version read from a row's found words, or empty.
std::string versionOf(const app::DoctorRow& row);

}  // namespace tandrel::ui::shell
