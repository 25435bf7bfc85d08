// app.json's field lists, in the order the file writes them.
#include "app/root/project_settings.h"

#include "app/root/saves.h"
#include "base/json_codec.h"
#include "paths/paths.h"

namespace tandrel::app {

// The quoted names are the file's format: renaming one makes the value in saved files go unread,
// while a member may be renamed freely, as LooksOf under "looks" shows. Fields without kOmitEmpty
// are written even at zero, so a partial map with no runs still says "runs": 0.
TANDREL_JSON_DEFINE(MapPartial, (Walk, "walk", kOmitEmpty), (Commit, "commit"),
                    (Outcome, "outcome", kOmitEmpty), (Err, "err", kOmitEmpty), (Runs, "runs"),
                    (Steps, "steps"), (Ended, "ended"))
TANDREL_JSON_DEFINE(CrawlBudget, (Depth, "depth", kOmitEmpty), (Steps, "steps", kOmitEmpty))
TANDREL_JSON_DEFINE(BrowserSettings, (Width, "width", kOmitEmpty), (Height, "height", kOmitEmpty),
                    (Scale, "scale", kOmitEmpty), (Scheme, "scheme", kOmitEmpty),
                    (Touch, "touch", kOmitEmpty))
TANDREL_JSON_DEFINE(CaptureSettings, (Latest, "latest", kOmitEmpty), (Crawl, "crawl", kOmitEmpty),
                    (Browser, "browser", kOmitEmpty), (Devices, "devices", kOmitEmpty),
                    (Shards, "shards", kOmitEmpty))
TANDREL_JSON_DEFINE(Look, (Platform, "platform", kOmitEmpty), (Device, "device", kOmitEmpty))
TANDREL_JSON_DEFINE(Looks, (Map, "map", kOmitEmpty), (Screens, "screens", kOmitEmpty),
                    (Boards, "boards", kOmitEmpty))
TANDREL_JSON_DEFINE(SetupForm, (Services, "services", kOmitEmpty), (SignIn, "signIn", kOmitEmpty),
                    (Hard, "hard", kOmitEmpty), (Journeys, "journeys", kOmitEmpty),
                    (Never, "never", kOmitEmpty), (WrittenTo, "writtenTo", kOmitEmpty))
TANDREL_JSON_DEFINE(SetupCheck, (Passed, "passed"), (Journeys, "journeys"),
                    (Walked, "walked", kOmitEmpty), (States, "states"),
                    (Failures, "failures", kOmitEmpty), (At, "at", kOmitEmpty))
TANDREL_JSON_DEFINE(Setup, (Step, "step", kOmitEmpty), (Form, "form", kOmitEmpty),
                    (Brief, "brief", kOmitEmpty), (Agent, "agent", kOmitEmpty),
                    (Folder, "folder", kOmitEmpty), (Branch, "branch", kOmitEmpty),
                    (Started, "started", kOmitEmpty), (Stopped, "stopped", kOmitEmpty),
                    (Check, "check", kOmitEmpty), (Words, "words", kOmitEmpty),
                    (Skipped, "skipped", kOmitEmpty))
TANDREL_JSON_DEFINE(Settings, (MapCommit, "mapCommit", kOmitEmpty),
                    (CaptureCommit, "captureCommit", kOmitEmpty),
                    (MapPartialOf, "mapPartial", kOmitEmpty), (TasksAgreed, "tasksAgreed", kOmitEmpty),
                    (TasksActed, "tasksActed", kOmitEmpty), (Panes, "panes", kOmitEmpty),
                    (CaptureWalk, "captureWalk", kOmitEmpty), (Capture, "capture", kOmitEmpty),
                    (LooksOf, "looks", kOmitEmpty), (SetupOf, "setup", kOmitEmpty),
                    (AllowedHosts, "allowedHosts", kOmitEmpty), (TasksNotKept, "tasksNotKept", kOmitEmpty),
                    (WalkedByHand, "walkedByHand", kOmitEmpty))

bool IsEmptyJson(const CrawlBudget& v) { return v == CrawlBudget{}; }
// Empty means equal to a default-made record. The defaulted comparison covers every member, so a
// field added to the struct counts here without a change.
bool IsEmptyJson(const BrowserSettings& v) { return v == BrowserSettings{}; }
// Nested records count too: a crawl depth of 3 with all else at its default makes this non-empty,
// and it is written as {"crawl": {"depth": 3}}.
bool IsEmptyJson(const CaptureSettings& v) { return v == CaptureSettings{}; }
bool IsEmptyJson(const Look& v) { return v == Look{}; }
bool IsEmptyJson(const Looks& v) { return v == Looks{}; }
bool IsEmptyJson(const SetupForm& v) { return v == SetupForm{}; }
bool IsEmptyJson(const Setup& v) { return v == Setup{}; }

// Only the whole names "." and ".." are refused, so "..a" passes. A NUL is refused as well,
// because it would cut the path short in a C file call.
bool validProjectKey(std::string_view key) {
  if (key.empty() || key == "." || key == "..") return false;
  return key.find_first_of("/\\") == std::string_view::npos && key.find('\0') == std::string_view::npos;
}

// Does not check the key itself; the load and save below do so before calling it.
std::string settingsFile(std::string_view key) { return paths::Join(paths::ProjectDir(key), "app.json"); }

// Starts from defaults, so a field absent from the file keeps its default value.
Settings loadSettings(std::string_view key) {
  Settings s;
  if (!validProjectKey(key)) return s;
  auto content = savedFile(settingsFile(key), "settings");
  if (!content) return s;
  (void)base::FromJson(*content, s);  // whatever decoded stays
  // The pane layout as the shell hands it over: compact, not as indented in the file.
  if (!s.Panes.text.empty()) {
    // SetPanes compares bytes, so the indented form would look like a change when the shell hands
    // over the same layout. If compacting fails, the text stays as read.
    if (auto compact = base::ToJson(s.Panes)) s.Panes.text = *compact;
  }
  return s;
}

// An invalid key is dropped silently, and with no return value the caller cannot tell whether
// anything was saved.
void saveSettingsOf(std::string_view key, const Settings& s) {
  if (!validProjectKey(key)) return;
  saveJSON(settingsFile(key), "settings", s);
}

}  // namespace tandrel::app
