/*
 * Words what a map with no frames to draw says, and builds its prompt. A map with a query goes
 * through emptyText, which hands code queries on to ranEmpty; a blank query is left to the capture
 * prompt that mapEmpty builds. That prompt's sentence needs a capture question, which
 * askWhatCaptureWillDo requests once and keeps in captureQuestion when the callback brings it.
 * Until then mapEmpty can still give the title and buttons, with empty text.
 */
#include "ui/shell/map/map_empty.h"

#include <cctype>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/capture/capture_question.h"
#include "app/capture/capture_state.h"
#include "app/capture/capture_walks.h"
#include "app/capture/capturing.h"
#include "app/code/code_query.h"
#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/root/project.h"
#include "app/root/project_settings.h"
#include "app/root/words.h"
#include "base/result.h"
#include "store/capture/impact.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/map_status.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

namespace {

// Lets captureWillWords tell a hash from a name such as "release-2", which must not be cut. An
// empty string is not hex.
bool allHex(std::string_view s) {
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return !s.empty();
}

}  // namespace

// The order matters: an error outranks the counts, and "No capture ran" is left for a query with
// no screens at all. A query text of "ran:login.ts" loses its prefix and, if its file has no
// slash, also gets the hint about paths.
std::string ranEmpty(const app::Ran& r, size_t found) {
  if (!r.Err.empty()) return r.Err;
  if (r.Screens() > 0) return found > 0 ? "" : "The journeys that ran it have no screens to draw";
  std::string q = app::CodeQueryText(r.Query);
  if (q.starts_with("ran:")) q.erase(0, 4);
  std::string out = "No capture ran " + q;
  if (!r.Query.File.empty() && r.Query.File.find('/') == std::string::npos)
    out += ". Use a path relative to the repository root.";
  return out;
}

std::string emptyText(const app::Map& m) {
  const std::string& text = m.View.Query;
  if (blank(text)) return "";
  std::vector<size_t> found;
  if (m.Index) {
    const auto* ran = m.View.Ran ? &m.View.Ran->journeys : nullptr;
    found = m.Index->Found(text, ran);
  }
  if (m.View.Ran) return ranEmpty(*m.View.Ran, found.size());
  if (found.empty()) return "No journey matches “" + text + "”";
  bool tests = true;
  // Something was found, so m.Index is set here. One journey of another kind is enough to turn the
  // flow test wording off.
  for (size_t i : found) tests = tests && m.Index->Journeys[i].Kind == "test";
  if (tests) return "Only flow tests match “" + text + "”. Flow tests have no screens.";
  return "No captured journey matches “" + text + "”";
}

std::string captureWillWords(const app::CaptureQuestion* q) {
  if (!q || q->Commit.empty()) return "";
  std::string subject = "the app";
  if (const app::CaptureWalk* w = q->ChosenWalk()) {
    std::string said = w->Covers.empty() ? w->Name : w->Covers;
    if (!said.empty()) subject = app::LowerFirst(said);
  }
  std::string commit = q->Commit;
  // A 40-digit hash is cut to its first 7 digits; a shorter one or a branch name stays whole.
  if (commit.size() > 7 && allHex(commit)) commit.resize(7);
  return "Captures " + subject + " at " + commit + ".";
}

bool canvasAsksToCapture(const app::Map& m) {
  // Journeys asked for and left off for the budget are not an empty project.
  if (!m.Frames.empty() || m.Capped()) return false;
  return blank(m.View.Query);
}

bool EmptyMap::mapAsksToCapture(const app::Map& m) const { return canvasAsksToCapture(m); }

namespace {

// Whether the project can capture: its capture settings, its core, or the
// repository's capture configuration as last read (a set-up branch merged
// outside the program brings one), as the Capture menu reads it.
bool captureConfigured(const app::Project& p) {
  return !app::IsEmptyJson(p.settings.Capture) || p.Core != nullptr || p.capturing().ProjectCapture() != nullptr;
}

}  // namespace

emptyPrompt mapEmpty(const app::Project& p, const app::CaptureQuestion* q, const emptyCommands& run) {
  emptyPrompt e;
  e.title = "No journeys yet";
  // While a capture runs the prompt is its title alone, with no button to start another.
  if (p.capturing().Capture.Running) return e;
  bool configured = captureConfigured(p);
  if (configured || p.Detecting) {
    e.text = captureWillWords(q);
    e.action = "Capture…";
    // A stack still being detected can't be set up yet: capture asks then.
    e.onAction = p.Detecting || p.guest ? run.capture : run.captureOptions;
  } else {
    e.action = "Set Up Capture…";
    e.onAction = run.setUpCapture;
  }
  if (!p.Demo) {
    e.secondary = "Open Plan";
    e.onSecondary = run.showPlan;
  }
  return e;
}

void EmptyMap::askWhatCaptureWillDo(app::Project& p) {
  if (willAsked) return;
  auto snap = p.Snapshot();
  if (snap.Map && !snap.Map->Frames.empty()) return;
  bool configured = captureConfigured(p);
  if (!configured || p.Detecting || p.capturing().Capture.Running || p.Demo || ws.a.SheetShowing() || captureQuestion) return;
  // Set before the request, so later frames do not ask again while it is pending or after it
  // fails. The returns above leave it false, so a call made too early is tried again.
  willAsked = true;
  auto weak = p.weak_from_this();
  p.capturing().PrepareCapture("", [this, weak](std::shared_ptr<app::CaptureQuestion> q, base::Status) {
    // An answer for a project no longer shown is dropped; a failure says nothing.
    auto pp = weak.lock();
    if (!pp || !ws.files || ws.files->project() != pp || !q) return;
    captureQuestion = std::move(q);
    ws.a.redraw();
  });
}

}  // namespace tandrel::ui::shell
