// The update sheet's host side and the update words: when the sheet opens
// and what it starts, its per-frame refresh, the manager operation behind
// each of its buttons, what blocks a restart, and the words of the menus,
// the help button and the settings for each state of the manager.
#include "ui/shell/settings/update.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/capture/capture_state.h"
#include "app/capture/capturing.h"
#include "app/live/mirror.h"
#include "app/root/agent_install.h"
#include "app/root/app.h"
#include "app/root/clock.h"
#include "app/root/project.h"
#include "base/result.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/options.h"
#include "ui/theme/words.h"
#include "updater/manager.h"

namespace tandrel::ui::shell {

namespace {

using updater::Snapshot;

// StatusManual counts as an offer too, so the menu and the settings word both states alike.
bool offered(const Snapshot& s) { return s.Status == updater::StatusAvailable || s.Status == updater::StatusManual; }
// Downloading and verifying count as one phase for titles and buttons; only the status line tells
// them apart.
bool working(const Snapshot& s) {
  return s.Status == updater::StatusDownloading || s.Status == updater::StatusVerifying;
}

}  // namespace

// A version "1.2.0" on offer gives "Update to 1.2.0…", while an empty one gives "Update
// Available…" so that no gap shows in the title. States without words of their own, a failed check
// among them, share the last title.
std::string updateMenuTitleOf(const Snapshot* s) {
  if (!s) return "Check for Updates…";
  if (offered(*s)) return s->Version.empty() ? "Update Available…" : "Update to " + s->Version + "…";
  if (working(*s)) return "Updating Tandrel…";
  if (s->Status == updater::StatusReady) return "Restart to Update…";
  return "Check for Updates…";
}

std::string updateStatusLine(std::chrono::system_clock::time_point now, const Snapshot& s) {
  // The switch has no default, so compilers that warn about unhandled enum values can point out a
  // new status here. Until it gets a case, it would show the last-check text.
  switch (s.Status) {
    case updater::StatusChecking: return "Checking for updates…";
    case updater::StatusAvailable:
    case updater::StatusManual: return "Version " + s.Version + " is available.";
    case updater::StatusDownloading: return "Downloading version " + s.Version + "…";
    case updater::StatusVerifying: return "Preparing version " + s.Version + "…";
    case updater::StatusReady: return "Version " + s.Version + " is ready to install.";
    case updater::StatusFailed: return "Last check failed.";
    case updater::StatusUnavailable: return "Development build — updates are disabled.";
    case updater::StatusIdle:
    case updater::StatusUpToDate: break;
  }
  // With no check recorded, the line stays empty.
  if (!s.Prefs.LastCheck) return "";
  // Brings the stored time to system_clock's own tick, so that it has the same type as now.
  auto at = std::chrono::time_point_cast<std::chrono::system_clock::duration>(*s.Prefs.LastCheck);
  std::string ago = theme::AgoWords(now, at);
  // Empty words give an empty line instead of a bare "Last checked .".
  return ago.empty() ? "" : "Last checked " + ago + ".";
}

sheets::UpdatesSection updatesSectionOf(std::chrono::system_clock::time_point now, const Snapshot& s,
                                        std::string_view version) {
  sheets::UpdatesSection u;
  u.Version = s.CurrentVersion.empty() ? std::string(version) : s.CurrentVersion;
  u.StatusLine = updateStatusLine(now, s);
  u.AutomaticChecks = s.Prefs.ChecksAutomatically();
  u.CanAutoDownload = s.CanAutoDownload;
  u.AutomaticDownloads = s.Prefs.AutomaticDownloads;
  // This label and an enabled, plain button are the starting point. Idle, up to date and failed
  // match no branch below and keep them.
  u.ActionLabel = "Check for Updates…";
  if (s.Status == updater::StatusChecking) {
    u.ActionLabel = "Checking…";
    u.ActionDisabled = true;
  } else if (offered(s)) {
    u.ActionLabel = s.Version.empty() ? "View Update…" : "Update to " + s.Version + "…";
    u.ActionAccent = true;
  } else if (working(s)) {
    // The button stays enabled during the work, because pressing it opens the sheet that shows the
    // progress.
    u.ActionLabel = "View Progress…";
  } else if (s.Status == updater::StatusReady) {
    u.ActionLabel = "Restart to Update…";
    u.ActionAccent = true;
  } else if (s.Status == updater::StatusUnavailable) {
    // The label stays as set above; only the button is switched off.
    u.ActionDisabled = true;
  }
  return u;
}

// Copied field by field, so a field added to the manager's snapshot reaches the sheet only when it
// is added here as well.
sheets::UpdateSnap sheetSnapOf(const Snapshot& s) {
  sheets::UpdateSnap u;
  u.Status = s.Status;
  u.Mode = s.Mode;
  u.CurrentVersion = s.CurrentVersion;
  u.Version = s.Version;
  u.Notes = s.Notes;
  u.Downloaded = s.Downloaded;
  u.Total = s.Total;
  u.ManualReason = s.ManualReason;
  u.DownloadURL = s.DownloadURL;
  u.Err = s.Err;
  return u;
}

void SettingsSheets::OpenUpdateSheet() {
  const auto& m = a.opts().Updater;
  if (!m) return;
  // Sheets never stack; asking again while this one shows refreshes it.
  if (a.SheetShowing() && !updateSheet.Open) return;
  // The request can come from the settings window's button, so the main window is brought forward
  // where the host offers a way to do so.
  if (a.opts().FocusMain) a.opts().FocusMain();
  // The test at the end uses this snapshot and depends on the order of the statuses:
  // StatusAvailable through StatusManual start no check. Adding a status inside that range, or
  // moving one across its ends, changes when opening the sheet checks.
  Snapshot s = m->Snapshot();
  // Starting from a new sheet drops whatever state the previous opening left in it.
  updateSheet = sheets::UpdateSheet{};
  updateSheet.Open = true;
  updateSheet.Snap = sheetSnapOf(s);
  updateSheet.BusyReason = busyForRestart();
  // A known update or work in progress is shown as it is; anything else asks
  // the feed again, as the person asked.
  if (s.Status < updater::StatusAvailable || s.Status > updater::StatusManual) m->CheckNow();
}

void SettingsSheets::updateSheetView(fw::Ui& ui) {
  const auto& m = a.opts().Updater;
  if (!m || !updateSheet.Open) return;
  // Taken again each frame, so progress, errors and the reason against restarting follow the
  // manager while the sheet is open.
  updateSheet.Snap = sheetSnapOf(m->Snapshot());
  updateSheet.BusyReason = busyForRestart();
  sheets::UpdateFuncs f;
  // The callbacks capture their own copy of the updater handle, not a reference into the options.
  f.check = [m] { m->CheckNow(); };
  f.install = [m] { m->Install(); };
  f.cancel = [m] { m->Cancel(); };
  f.skip = [m] { m->SkipVersion(); };
  f.relaunch = [m] { return m->Relaunch(); };
  f.openLink = [this](const std::string& url) { openExternalURL(url); };
  updateSheet.View(ui, f);
}

void SettingsSheets::openExternalURL(std::string_view url) {
  if (url.empty()) return;
  // Links come from the update feed: only a web page over https is opened.
  if (!sheets::opensLink(url)) {
    a.logf("not opening %q: only https links open", std::string(url));
    return;
  }
  // The host's opener is optional. It is reached only by links that passed the check above;
  // without an opener, the link is just logged.
  if (a.opts().OpenURL) a.opts().OpenURL(url);
  else a.logf("no way to open %q in this window", std::string(url));
}

bool SettingsSheets::hasUpdateAttention() const {
  return a.opts().Updater && a.opts().Updater->Snapshot().HasAttention();
}

std::string SettingsSheets::updateMenuTitle() const {
  // Passing null keeps the title for a host without an updater in the same function as all the
  // others.
  if (!a.opts().Updater) return updateMenuTitleOf(nullptr);
  Snapshot s = a.opts().Updater->Snapshot();
  return updateMenuTitleOf(&s);
}

std::string SettingsSheets::updateTitle() const { return updateMenuTitle(); }

// The first reason found wins, so a running capture hides an agent run that is also active. An
// empty string means that nothing here would be stopped.
std::string SettingsSheets::busyForRestart() const {
  const std::shared_ptr<app::Project>& p = a.ctl().Project();
  if (p) {
    if (p->capturing().Capture.Running) return std::string(kRestartStopsCapture);
    const app::MirrorState& walk = app::Mirror(*p);
    // A walk that is only a preview does not count as something a restart would stop.
    if (walk.Running && !walk.Preview) return std::string(kRestartStopsWalk);
    // Empty entries are skipped, and one run that is still alive is enough.
    for (const auto& run : p->agents().Runs())
      if (run && app::Alive(run->RunView.State)) return std::string(kRestartStopsAgentRun);
  }
  // Asked outside the project block, because an agent installation belongs to the model and counts
  // with no project open.
  if (a.ctl().AgentInstall().Running) return std::string(kRestartStopsAgentInstall);
  return "";
}

std::optional<sheets::UpdatesSection> SettingsSheets::updatesSettings() {
  const auto& m = a.opts().Updater;
  if (!m) return std::nullopt;
  sheets::UpdatesSection u = updatesSectionOf(a.clock().Now(), m->Snapshot(), a.opts().Version);
  // These callbacks are stored in the settings record and run after this function has returned, so
  // they hold a copy of the handle.
  u.SetAutomaticChecks = [m](bool on) { m->SetAutomaticChecks(on); };
  u.SetAutomaticDownloads = [m](bool on) { m->SetAutomaticDownloads(on); };
  // One action serves every label, "Restart to Update…" included: it opens the update sheet, and
  // the restart itself is started from there.
  u.Action = [this] { OpenUpdateSheet(); };
  return u;
}

}  // namespace tandrel::ui::shell
