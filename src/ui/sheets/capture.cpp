// The capture sheet: its commit check, CanCapture, and the body and footer.
#include "ui/sheets/capture.h"

#include <algorithm>

#include "ui/fw/controls/selectable.h"
#include "ui/fw/overlay/popover.h"
#include "ui/sheets/plan.h"
#include "ui/sheets/tools.h"
#include "ui/sheets/trust.h"
#include "ui/sheets/walk.h"
#include "ui/sheets/words.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::sheets {
namespace {

// Lines of the facts card: the problem lines of the report that matters.
std::vector<ToolLine> problemLines(const CaptureQuestion& q) {
  // Keeps blocking and non-blocking problems alike, in report order. facts shows only the first
  // three, so that order decides which ones are seen.
  std::vector<ToolLine> out;
  for (const ToolLine& l : q.WalkTools().Lines)
    if (l.Problem) out.push_back(l);
  return out;
}

// A null walk, a walk without a plan and a plan without commands all count as no plan. facts
// dereferences walk->Plan only after this has returned true.
bool planHasCommand(const CaptureWalk* w) { return w && w->Plan && !w->Plan->Commands.empty(); }

// The plan line is measured at 12 pt and fits within 576 px a line.
bool planFits(std::string_view text) {
  std::size_t start = 0;
  // The <= makes an empty text or an empty last line count as a line, and still ends the loop. For
  // "ab\ncd", size 5, the lines start at 0 and 3, then start becomes 6 and the loop stops.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (theme::TextWidth(text.substr(start, end - start), 12) > 576) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// What was found wins over what is required. With Found empty and Required "18+" the words are
// "not found; needs 18+".
std::string ToolFound(const DoctorRow& row) {
  if (!row.Found.empty()) return row.Found;
  if (!row.Required.empty()) return "not found; needs " + row.Required;
  return "not found";
}

std::string captureTitle(std::string_view project) {
  return "Capture " + (project.empty() ? std::string("this project") : std::string(project));
}

// The order of the tests is the precedence: a look, then the chosen walk, then the chosen target.
// Look is dereferenced on the word of WalksWay() alone, so a true result there must mean that Look
// is set.
std::string captureHeadline(const CaptureQuestion* q) {
  if (!q) return "Commit";
  if (q->WalksWay())
    return q->Look->Title + " in " +
           dotted({platformMark(q->Look->Platform), q->Look->Device});
  if (const CaptureWalk* w = q->ChosenWalk()) return walkWords(*q, *w);
  if (const CaptureTarget* t = q->ChosenTarget()) return t->Words;
  return "Commit";
}

// Both sides are trimmed, so typing a blank after a checked commit doesn't make the question
// outdated. Without a question nothing can be stale.
bool CaptureSheet::Stale() const { return Question && trimmed(Commit) != trimmed(Checked); }

// Zeroing checkDue drops a scheduled check, so it can't fire after the project has changed.
// Question and Checked are kept, so if Checked holds a commit the sheet counts as stale until the
// two agree again.
void CaptureSheet::Reset(std::string_view project) {
  Open = false;
  Project = std::string(project);
  Err.clear();
  ErrFix.clear();
  Lacking.clear();
  Other = false;
  entered = false;
  Commit.clear();
  checkDue = 0;
}

// Needs a Question; CanCapture tests for one first. A look is never unready. Otherwise a chosen
// target or walk that is not ready holds the capture back, and so do walks on offer with none
// chosen.
bool CaptureSheet::unready() const {
  const CaptureQuestion& q = *Question;
  if (q.WalksWay()) return false;
  if (const CaptureTarget* t = q.ChosenTarget(); t && !t->Ready) return true;
  if (const CaptureWalk* w = q.ChosenWalk(); w && !w->Ready) return true;
  return !q.ChosenWalk() && !q.Walks.empty();
}

// A pending or running check, an outdated commit or an error blocks first, since the question may
// then not describe the commit typed.
bool CaptureSheet::CanCapture() const {
  if (!Question || Busy || checkDue != 0 || Stale() || !Err.empty()) return false;
  const CaptureQuestion& q = *Question;
  // With a target or walk chosen, its own readiness decides and the tool lines below are not
  // consulted. Without one, a problem stops the capture only if it is also blocking.
  if (q.ChosenTarget() || q.ChosenWalk()) return !unready();
  if (unready()) return false;
  for (const ToolLine& l : q.Tools.Lines)
    if (l.Problem && l.Blocking) return false;
  return true;
}

void CaptureSheet::scheduleCheck(fw::Ui& ui) {
  // Zero means that no check is scheduled, so the due time is kept above it. The time is absolute
  // and each call overwrites it: a change at 1200 sets 1700, and another at 1400 moves it to 1900.
  // The rebuild is requested because the check only runs from dueCheck, during a build.
  checkDue = std::max(ui.FrameTime() + kCheckDelayMs, 1e-9);
  ui.RebuildAfter(kCheckDelayMs);
}

void CaptureSheet::checkNow(const CaptureFuncs& f) {
  // Cleared before the call, so one schedule leads to one check, and a new due time set by the
  // callback would not be wiped.
  checkDue = 0;
  // The typed commit counts only while Other is on; otherwise the check gets an empty string, even
  // if Commit still holds text.
  if (f.check) f.check(Other ? Commit : std::string());
}

void CaptureSheet::dueCheck(fw::Ui& ui, const CaptureFuncs& f) {
  if (checkDue == 0) return;
  const double now = ui.FrameTime();
  // A build can come before the check is due, for instance on a mouse move. It asks for a frame
  // after the time left: due at 1700 and now 1500 gives 200 ms.
  if (checkDue > now) {
    ui.RebuildAfter(checkDue - now);
    return;
  }
  checkNow(f);
}

// Keeps at most one fix recorded as open, through fixFor. Callers prefix the id with "command:" or
// "tool:", so a command and a tool of the same name don't share a flag.
void CaptureSheet::fixPopover(fw::Ui& ui, const std::string& id, fw::Node& anchor, const Body& body, float gap) {
  // The framework clears the flag in the build after it dismisses the
  // pop-over, so the flag lives in the record; fixFor says which one is open.
  bool& open = fixOpen[id];
  // This must come before the toggle: on the opening click fixFor doesn't name this id yet, so
  // clearing afterwards would undo the click. It also closes the previous pop-over when that one
  // is next built after another has opened.
  if (fixFor != id) open = false;
  if (ui.Events(anchor).clicked) open = !open;
  fw::PopoverOptions po;
  po.open = &open;
  po.anchor = ui.Handle(anchor);
  po.offset = {0, 6};
  fw::Popover(ui, "fix-" + id, po, [&] {
    fw::Style s;
    s.width = 380;
    s.padding = fw::Edges(10, 12);
    s.Gap(gap);
    fw::Node& n = ui.Column({}, s, [&] {
      if (body) body();
    });
    theme::MenuSurface(ui, n);
  });
  // Read after Popover has had its chance to clear the flag. A closed pop-over releases fixFor
  // only if it holds its own id; otherwise each closed one built later would shut the one that is
  // open.
  if (open) fixFor = id;
  else if (fixFor == id) fixFor.clear();
}

void CaptureSheet::commandFix(fw::Ui& ui, std::string_view name, std::string_view command, const CaptureFuncs& f) {
  const std::string n(name);
  fw::Node& pill = linePill(ui, "capture-fix-" + n, "Show Fix");
  fixPopover(ui, "command:" + n, pill, [&] {
    fw::Style rs;
    rs.axis = fw::Axis::Row;
    rs.Gap(8);
    rs.align_items = fw::Align::Center;
    ui.Row({}, rs, [&] {
      fw::TextStyle ts = theme::TextOf(12, 400, theme::For(ui).Text);
      ts.family = fw::Family::Mono;
      fw::Selectable(ui, ui.Text("capture-fix-command-" + n, command, ts, shrinks(1)));
      if (f.copy) {
        // copied holds the text of the last command copied, not a button's key, so the label goes
        // back to "Copy" once another command is copied.
        fw::Node& copy = rowPill(ui, "capture-fix-copy-" + n, copied == command ? "Copied" : "Copy");
        // The click comes after this build, when the view in command and the reference f may no
        // longer be valid, so the handler owns copies of both.
        copy.on_click = [this, copy_fn = f.copy, cmd = std::string(command)] {
          copy_fn(cmd);
          copied = cmd;
        };
      }
    });
  }, 4);
}

void CaptureSheet::toolFix(fw::Ui& ui, const DoctorRow& row) {
  fw::Node& pill = rowPill(ui, "capture-tool-fix-" + row.ID, "Show Fix");
  fixPopover(ui, "tool:" + row.ID, pill, [&] {
    fw::Selectable(ui, ui.Text("capture-tool-fix-words-" + row.ID, row.Fix,
                               theme::TextOf(12, 400, theme::For(ui).Text), shrinks()));
    fw::Selectable(ui, theme::Caption(ui, "Found: " + ToolFound(row)));
  }, 4);
}

void CaptureSheet::commitProblem(fw::Ui& ui, const CaptureFuncs& f) {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(8);
  s.align_items = fw::Align::Center;
  s.min_width = 0;
  ui.Row("capture-error-line", s, [&] {
    // Room for a set-up's words and the folder they name; cut longer words
    // can still be read whole.
    fw::TextStyle es = theme::TextOf(12, 500, theme::For(ui).Tone(5).Text);
    es.max_lines = 4;
    fw::Node& words = ui.Text("capture-error", Err, es, shrinks());
    words.tooltip = Err;
    fw::Selectable(ui, words);
    if (!ErrFix.empty()) commandFix(ui, "commit", ErrFix, f);
  });
}

// The folder rows come first because the returns below leave the whole method.
void CaptureSheet::walkNeeds(fw::Ui& ui, card& c, const CaptureQuestion& q, const CaptureWalk& walk,
                             const CaptureFuncs& f) {
  walkFolders(ui, c, walk, f);
  if (Lacking.empty()) return;
  // One walk that isn't a mirror and draws the lacking mark is enough to drop the note; mirrors
  // don't count as support.
  for (const CaptureWalk& w : q.Walks)
    if (!w.Mirror && drawsMark(w, Lacking)) return;
  noteRow(ui, c, "capture-lacking-row", [&] {
    statusLine(ui, "capture-lacking", 2, "None of these captures support " + Lacking + ".", "");
  });
}

// Also draws before a question exists: q is then null, the headline is "Commit" and the line below
// it shows the check as under way.
void CaptureSheet::summary(fw::Ui& ui, const CaptureFuncs& f) {
  const CaptureQuestion* q = Question.get();
  const bool look = q && q->WalksWay();
  // Left null for a look, which keeps the walk's status, its time and its folder rows out of the
  // card.
  const CaptureWalk* walk = q && !look ? q->ChosenWalk() : nullptr;
  group(ui, "capture-summary", "", [&](card& c) {
    const theme::Tokens& t = theme::For(ui);
    row(
        ui, c, "capture-summary-row", "", 0,
        [&] {
          fw::TextStyle hs = theme::OneLineText(13, 500, t.Text);
          ui.Text("capture-summary-what", captureHeadline(q), hs, shrinks());
          // The error is tested before checking(), so it stays visible while a new check is due or
          // running. The commit line needs a question that is in step with the typed commit.
          if (!Err.empty()) {
            commitProblem(ui, f);
          } else if (checking() || !q) {
            theme::Busy(ui, "capture-checking-words", "Checking the commit", "Checking…").key = "capture-checking";
          } else {
            const auto [commit, subject] = q->Builds();
            fw::Node& n = ui.Text("capture-commit-line", commitWords(commit, subject), theme::OneLineText(12, 400, t.TextMuted),
                                  shrinks());
            n.tooltip = commit;
          }
          if (walk) walkStands(ui, *this, q, *walk);
        },
        walk ? Body([&] {
          fw::TextStyle ts = theme::OneLineText(12, 400, t.TextMuted);
          ts.tabular = true;
          ui.Text("capture-walk-takes", walk->Takes, ts);
        })
             : Body());
    // The note on targets is for a trusted project with no targets and no chosen walk; while trust
    // is still open it is held back.
    if (walk) {
      walkNeeds(ui, c, *q, *walk, f);
    } else if (q && q->Targets.empty() && !q->TargetsNote.empty() && q->Trusted()) {
      noteRow(ui, c, "capture-targets-note-row",
              [&] { statusLine(ui, "capture-targets-note", 1, q->TargetsNote, ""); });
    }
  });
}

void CaptureSheet::facts(fw::Ui& ui, const CaptureFuncs& /*f*/) {
  if (!Question) return;
  const CaptureQuestion& q = *Question;
  const bool trusted = q.Trusted();
  const CaptureWalk* walk = q.ChosenWalk();
  const bool plan = planHasCommand(walk);
  const std::vector<ToolLine> problems = problemLines(q);
  // Leaves before the group is opened, so a trusted capture with no plan and no problems doesn't
  // get an empty card.
  if (trusted && !plan && problems.empty()) return;
  group(ui, "capture-facts", "", [&](card& c) {
    if (!trusted) trustRow(ui, c, Project, q, grantsOf(q));
    if (plan) {
      const planLine line = planLineOf(*walk->Plan, CacheDir, declaredWrites(q.Declared));
      // planFits is handed over as the measure, so the wording is chosen against the real text
      // width. The result may hold a line break, and the style below then allows two lines instead
      // of one.
      const std::string text = line.text(planFits);
      const std::string help = line.help(*walk->Plan, text);
      row(ui, c, "capture-plan-row", "list.bullet", 0, [&] {
        const bool oneLine = text.find('\n') == std::string::npos;
        fw::TextStyle ts = theme::TextOf(12, 400, theme::For(ui).TextBody, oneLine);
        if (!oneLine) ts.max_lines = 2;
        fw::Node& n = ui.Text("capture-plan-words", text, ts, shrinks());
        if (!help.empty()) n.tooltip = help;
      });
    }
    // At most three problems get a row of their own. Five problems give three rows and "+2 more in
    // What runs".
    for (std::size_t i = 0; i < problems.size() && i < 3; ++i) {
      const ToolLine& l = problems[i];
      stateRow(ui, c, "capture-tools-missing-" + l.Row.ID, l.Blocking ? 3 : 2, l.Words, "",
               l.Row.Fix.empty() ? Body() : Body([&] { toolFix(ui, l.Row); }));
    }
    if (problems.size() > 3)
      noteRow(ui, c, "capture-tools-more-row", [&] {
        theme::Muted(ui, "+" + std::to_string(problems.size() - 3) + " more in What runs").key = "capture-tools-more";
      });
  });
}

void CaptureSheet::whatRuns(fw::Ui& ui, const CaptureFuncs& f) {
  const CaptureQuestion* q = Question.get();
  if (!q) return;
  const CaptureWalk* walk = q->ChosenWalk();
  // Wrapped only when f.copy is set: a CopyFn around an empty function would itself test as set,
  // and would throw when called.
  const CopyFn copy = f.copy ? CopyFn([c = f.copy](const std::string& v) { c(v); }) : CopyFn();
  group(ui, "capture-core-command", "Capture command", [&](card& c) {
    noteRow(ui, c, "", [&] { pathValue(ui, "capture-argv", theme::ShellWords(q->Argv), copy); });
  });
  grantSections(ui, *q, walk, grantsOf(*q));
  if (const auto pairs = declaredRows(q->Declared); !pairs.empty()) {
    // A project's own capture takes precedence over the core's name, and an empty Core gets the
    // general heading so that no gap is left in the sentence.
    const std::string heading = q->ProjectCapture ? "What capture.json declares"
                                : q->Core.empty() ? "What the capture declares"
                                                  : "What the " + q->Core + " core declares";
    const std::string note = q->ProjectCapture ? "Proxy allowlist enforced." : "Tandrel doesn't enforce this";
    groupNoted(ui, "capture-declared", heading, "capture-declared-notice", note, q->Notice, [&](card& c) {
      // The final argument is true only for exec and secrets, and only when they declare something
      // other than "none".
      for (const auto& [k, v] : pairs)
        sheets::field(ui, c, declaredLabel(k), declaredValue(k, v), (k == "exec" || k == "secrets") && v != "none");
    });
  }
  planSections(ui, walk);
  const ProjectDoctor& tools = q->WalkTools();
  // A report that did not run, or ran without rows, gets no Tools section at all.
  if (tools.Ran && !tools.Rows.empty()) {
    group(ui, "capture-tools-section", "Tools", [&](card& c) {
      const theme::Tokens& t = theme::For(ui);
      for (const DoctorRow& r : tools.Rows) {
        c.next(ui, c.padX);
        fw::Style s;
        s.axis = fw::Axis::Row;
        s.padding = fw::Edges(6, c.padX);
        s.Gap(10);
        s.align_items = fw::Align::Start;
        ui.Row("capture-tool-" + r.ID, s, [&] {
          ToolMark(ui, r.Status);
          fw::Style ns;
          // The fixed width that may not shrink lines up the found-at words of all rows, however
          // long a tool's name is.
          ns.width = 72;
          ns.shrink = 0;
          ui.Text({}, ToolName(r.ID), theme::TextOf(12, 500, t.Text), ns);
          fw::Style cs = shrinks(1);
          cs.Gap(1);
          ui.Column({}, cs, [&] {
            fw::Selectable(ui, ui.Text({}, ToolFound(r), theme::TextOf(12, 400, t.TextBody), shrinks()));
            // What the missing tool disables takes the place of the fix; the fix shows only when
            // Disables is empty and the status isn't "ok".
            if (!r.Disables.empty()) theme::Caption(ui, r.Disables);
            else if (r.Status != "ok" && !r.Fix.empty())
              fw::Selectable(ui, theme::Caption(ui, r.Fix));
          });
        });
      }
    });
  }
  group(ui, "capture-folders", "Folders", [&](card& c) {
    pathField(ui, c, "capture-cwd", "Runs in", q->Cwd, copy);
    pathField(ui, c, "capture-copy-dir", "Temp copy", q->Copy, copy);
    pathField(ui, c, "capture-run-dir", "Output", q->RunDir, copy);
  });
}

void CaptureSheet::View(fw::Ui& ui, const CaptureFuncs& f) {
  if (!Open) {
    shown = false;
    return;
  }
  // True only in the first build after opening, because the branch above resets shown while
  // closed. It keeps an old fix pop-over or a "Copied" label from carrying over to the next
  // opening.
  if (!shown) {
    shown = true;
    fixFor.clear();
    fixOpen.clear();
    copied.clear();
  }
  // Runs before anything is drawn, so whatever the check changes in the sheet shows in this same
  // build. It sits below the Open test, so a check that falls due while the sheet is closed waits
  // for the next opening.
  dueCheck(ui, f);
  panel(
      ui, "capture-sheet", &Open,
      [&] {
        head(ui, captureTitle(Project), "");
        summary(ui, f);
        facts(ui, f);
        // Before a question is prepared there is nothing to show of what runs.
        if (Question) disclosed(ui, "capture-what-runs", "What runs", WhatRuns, [&] { whatRuns(ui, f); });
      },
      [&] {
        fw::Node& cancel = theme::FooterPill(ui, "Cancel", 0, false);
        cancel.key = "capture-cancel";
        cancel.on_click = [this] { Open = false; };
        // Without a question there is nothing to approve, so the footer has only Cancel, and the
        // code below may dereference Question.
        if (!Question) return;
        const CaptureTarget* target = Question->ChosenTarget();
        const bool trusted = Question->Trusted();
        const bool can = CanCapture();
        fw::Node& approve =
            theme::FooterPill(ui, theme::TrustLabel(target && target->Mirror ? "start" : "capture", trusted), 1, !can);
        approve.key = "capture-approve";
        // The sheet's default, as in the other sheets: Return approves.
        approve.auto_focus = true;
        if (!trusted) approve.tooltip = trustHelpOf(grantsOf(*Question));
        // The handler is attached only when CanCapture() holds, in step with the disabled look of
        // the pill.
        if (can)
          approve.on_click = [this, fn = f.approve] {
            // With no approve function the click leaves the sheet open. Otherwise approve runs
            // first and the sheet closes after it, so the function still sees Open as true.
            if (!fn) return;
            fn();
            Open = false;
          };
      },
      640);
}

}  // namespace tandrel::ui::sheets
