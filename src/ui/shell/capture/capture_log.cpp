// The capture log pane: what the open project's current or last capture did,
// why it failed, its failed runs, the timeline of its phases with every line
// it reported, and the tail of its own log file; and the pane header's Heal
// with Agent and Copy for Agent. It keeps no state and changes nothing.
#include "ui/shell/capture/capture_log.h"

#include "app/capture/capturing.h"
#include "app/map/journey_index.h"
#include "app/root/project.h"
#include "ui/fw/controls/scroll.h"
#include "ui/fw/controls/selectable.h"
#include "ui/fw/icons.h"
#include "ui/fw/overlay/menu.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_words.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/menus.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/surfaces.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {
namespace {

// Only an ASCII lowercase first letter changes, so "walking" becomes "Walking"; an empty string,
// or one starting with a digit or a non-ASCII letter, comes back as it was.
std::string capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
  return s;
}

// Keeps what follows the last forward slash: "out/logs/run.log" gives "run.log". A path with no
// slash comes back whole, and one ending in a slash gives an empty string.
std::string baseName(std::string_view path) {
  size_t at = path.find_last_of('/');
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

}  // namespace

// The cases go in order, first match wins: a step marked Ended takes the tone of the whole
// capture's end, a step with a recorded length shows it in tone 0, and a step without one counts
// up while the capture runs. Once the capture has stopped, a step with no length shows no time at
// all.
stepLook stepLookOf(const app::CaptureState& c, const app::CaptureStep& step, app::WallTime now) {
  if (step.Ended) return {captureEnd(c).tone, tookWords(step.Took)};
  if (step.Took != app::Duration{0}) return {0, tookWords(step.Took)};
  // A zero Took in a running capture is read as a step still going on: begun at 10:00:00 and drawn
  // at 10:00:07, it shows the words for seven seconds. The rebuild captureLogView asks for keeps
  // this moving.
  if (c.Running) return {1, tookWords(now - step.At)};
  return {0, ""};
}

void captureEndLine(fw::Ui& ui, const theme::Tokens& tk, int64_t journeys,
                    const app::CaptureState& c) {
  captureEndWords end = captureEnd(c);
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.Gap(8);
  row.align_items = fw::Align::Start;
  ui.Row("capture-end", row, [&] {
    fw::Style at;
    at.margin.top = 1;
    at.shrink = 0;
    ui.Box("capture-end-symbol", at,
           [&] { fw::Icon(ui, "symbol", end.symbol, 15, fw::IconStyle{tk.Tone(end.tone).Mark}); });
    fw::Style col;
    col.Gap(2);
    col.grow = 1;
    col.shrink = 1;
    // With a minimum of zero the column can become narrower than its longest line, so long words
    // stay inside the pane instead of widening the row.
    col.min_width = 0;
    ui.Column("capture-end-text", col, [&] {
      fw::TextStyle strong = theme::TextOf(13, 0, tk.Text);
      strong.weight = 500;
      ui.Text("capture-end-words", end.words, strong);
      ui.Text("capture-end-what", captureDid(journeys, c), theme::TextOf(12, 0, tk.TextMuted));
    });
  });
}

// Runs body inside the section's own column, straight after the head, so whatever it draws is
// stacked under the title with the column's gap. An empty caption leaves the title alone in the
// head.
void logSection(fw::Ui& ui, fw::Key key, std::string_view title, std::string_view caption,
                const std::function<void()>& body) {
  fw::Style col;
  col.Gap(8);
  ui.Column(std::move(key), col, [&] {
    fw::Style head;
    head.axis = fw::Axis::Row;
    head.Gap(8);
    head.align_items = fw::Align::Center;
    ui.Row("section-head", head, [&] {
      theme::Label(ui, title);
      if (!caption.empty()) {
        fw::Node& c = theme::Caption(ui, caption);
        c.text_style.wrap = false;
      }
    });
    body();
  });
}

void logBlock(fw::Ui& ui, const theme::Tokens& tk, fw::Key key, std::string_view text) {
  fw::Style well;
  well.background = tk.Well;
  well.radius = 5;
  well.padding = fw::Edges(8, 10);
  ui.Box(std::move(key), well, [&] {
    fw::TextStyle ts = theme::TextOf(11, 0, tk.TextBody);
    ts.family = fw::Family::Mono;
    fw::Selectable(ui, ui.Text("text", text, ts));
  });
}

// The fixed width and zero shrink line up the times of step heads and reported lines, whatever the
// width of the words beside them.
void logTime(fw::Ui& ui, const theme::Tokens& tk, app::WallTime at) {
  fw::TextStyle ts = theme::TextOf(11, 0, tk.TextFaint, true);
  ts.family = fw::Family::Mono;
  fw::Style st;
  st.width = 56;
  st.shrink = 0;
  ui.Text("at", clockWords(at), ts, st);
}

// Draws one reported line under its step. Levels are matched exactly, and one that is neither
// "warn" nor "error" gets the body colour. Within a CaptureChrome method the bare name captureLine
// means that class's method, not this function.
void captureLine(fw::Ui& ui, const theme::Tokens& tk, fw::Key key, app::WallTime at,
                 std::string_view level, std::string_view text) {
  fw::Color ink = level == "warn"    ? tk.Tone(4).Text
                  : level == "error" ? tk.Tone(5).Text
                                     : tk.TextBody;
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.Gap(8);
  row.align_items = fw::Align::Start;
  ui.Row(std::move(key), row, [&] {
    logTime(ui, tk, at);
    // An empty box stands where the step's head has its dot. The words therefore start at 56 + 8 +
    // 6 + 8 = 78 from the left, counting the time, the box and the two gaps.
    fw::Style gap;
    gap.width = 6;
    gap.shrink = 0;
    ui.Box("gap", gap);
    fw::Style grow;
    grow.grow = 1;
    grow.shrink = 1;
    grow.min_width = 0;
    fw::Selectable(ui, ui.Text("text", logLineText(text), theme::TextOf(12, 0, ink), grow));
  });
}

void captureStep(fw::Ui& ui, const theme::Tokens& tk, const app::CaptureState& c,
                 const app::CaptureStep& step, app::WallTime now) {
  stepLook look = stepLookOf(c, step, now);
  fw::Style col;
  col.Gap(3);
  ui.Column("step-body", col, [&] {
    fw::Style head;
    head.axis = fw::Axis::Row;
    head.Gap(8);
    head.align_items = fw::Align::Center;
    ui.Row("head", head, [&] {
      logTime(ui, tk, step.At);
      theme::Dot(ui, look.tone);
      fw::TextStyle ps = theme::TextOf(12, 0, tk.Text, true);
      ps.weight = 500;
      fw::Style keep;
      keep.shrink = 0;
      ui.Text("phase", capitalised(phaseWords(step.Phase)), ps, keep);
      fw::Style said;
      said.grow = 1;
      said.shrink = 1;
      said.min_width = 0;
      std::string text = logLineText(step.Text);
      // Not wrapped, and each line a step's words hold kept.
      fw::TextStyle saidStyle = theme::TextOf(12, 0, tk.TextMuted);
      saidStyle.wrap = false;
      // The text may be cut at the row's edge, since it neither wraps nor holds its width; the
      // tooltip gives it in full.
      ui.Text("said", text, saidStyle, said).Tooltip(text);
      if (!look.took.empty()) ui.Text("took", look.took, theme::TextOf(11, 0, tk.TextMuted, true), keep);
    });
    for (size_t i = 0; i < step.Lines.size(); ++i) {
      const app::CaptureEvent& e = step.Lines[i];
      // Keys come from the position, not the text, so two identical lines in one step still have
      // different keys.
      captureLine(ui, tk, base::Sprintf("line-%d", int(i)), e.At, e.Level, e.Text);
    }
  });
}

void captureFile(fw::Ui& ui, const theme::Tokens& tk, const app::CaptureLog& log,
                 const std::function<void(const std::string&)>& reveal) {
  fw::Style col;
  col.Gap(8);
  ui.Column("capture-file", col, [&] {
    fw::Style head;
    head.axis = fw::Axis::Row;
    head.Gap(8);
    head.align_items = fw::Align::Center;
    ui.Row("capture-file-head", head, [&] {
      theme::Label(ui, baseName(log.Path)).Tooltip(log.Path);
      fw::Style grow;
      grow.grow = 1;
      grow.min_width = 0;
      ui.Text("capture-file-caption", logFileCaption(log), theme::TextOf(11, 0, tk.TextMuted, true), grow);
      fw::Style at;
      at.shrink = 0;
      // The click comes after this call has returned, so the handler holds its own copies of the
      // path and of reveal rather than references into log, which captureLogView takes from a
      // local copy of the state.
      std::string path = log.Path;
      ui.Box("capture-file-show", at, [&] {
        theme::GhostButton(ui, "Show in Folder", false).OnClick([reveal, path] {
          if (reveal) reveal(path);
        });
      });
    });
    logBlock(ui, tk, "capture-file-text", logFileText(log));
  });
}

// The workspace's side.

void CaptureChrome::openCaptureLog() {
  if (!ws.project()) return;
  // The kind named here has to match the one addPaneKinds registers, or the pane would have no
  // body to draw.
  ws.openSingleton({"capture", "capture", "last", false}, true, ws.leadOrFocus());
}

// Draws the pane from top to bottom: how the capture ended, then the reason, the failed runs, the
// timeline and the log file, each of these four only when there is something to show.
void CaptureChrome::captureLogView(fw::Ui& ui, app::Project& p) {
  const theme::Tokens& tk = theme::For(ui);
  // A copy: the body reads one consistent state.
  const app::CaptureState c = p.capturing().Capture;
  // A pane kept from an earlier session, or from before the project was
  // opened again, has no capture to tell of: it says so rather than "Failed".
  if (!c.Logged()) {
    theme::Empty(ui, "No capture to show", "No capture has run since the project opened.");
    return;
  }
  // Without this, a running step's time would stand still between two reported events, as nothing
  // else here asks for a redraw.
  if (c.Running) ui.RebuildAfter(1000);
  // The count the capture's own landing gave, once loaded; a later walk's
  // journeys are not this capture's.
  int64_t journeys = c.MapJourneys.value_or(0);
  // If the capture gave 12 and the map now holds 15, 12 is shown; if it gave none, the map's 15
  // is; with no map or index the count stays 0.
  if (!c.MapJourneys)
    if (auto snap = p.Snapshot(); snap.Map && snap.Map->Index) journeys = int64_t(snap.Map->Index->Journeys.size());
  // Read once, so all steps of this draw are measured against the same moment.
  app::WallTime now = ws.a.clock().Now();
  fw::Style view;
  view.grow = 1;
  view.basis = 0;
  // Together with the zero basis, this sizes the view by the room the pane has and not by its
  // content, which is what leaves something to scroll.
  view.min_height = 0;
  view.padding = fw::Edges(12, 16, 16, 16);
  fw::ScrollView(ui, "capture-log", nullptr, view, [&] {
    fw::Style col;
    col.Gap(16);
    ui.Column("capture-log-body", col, [&] {
      captureEndLine(ui, tk, journeys, c);
      if (!c.Err.empty()) {
        logSection(ui, "capture-reason", "What went wrong", "",
                   [&] { logBlock(ui, tk, "capture-reason-text", whatWentWrong(c)); });
      }
      if (std::string failed = c.FailedRunsText(); !failed.empty()) {
        logSection(ui, "capture-failed-runs", "Failed runs", failedRunsCaption(c),
                   [&] { logBlock(ui, tk, "capture-failed-runs-text", logLineText(failed)); });
      }
      std::vector<app::CaptureStep> steps = c.Timeline();
      if (!steps.empty()) {
        logSection(ui, "capture-timeline", "Timeline", droppedWords(c.Dropped), [&] {
          for (size_t i = 0; i < steps.size(); ++i) {
            fw::Style one;
            ui.Column(base::Sprintf("step-%d", int(i)), one,
                      [&] { captureStep(ui, tk, c, steps[i], now); });
          }
        });
      }
      if (c.FailLog)
        captureFile(ui, tk, *c.FailLog, [this](const std::string& path) { ws.planPanes().reveal(path); });
    });
  }).Label("Capture log");
}

void CaptureChrome::healCaptureButton(fw::Ui& ui, app::Project& p) {
  const app::CaptureState& c = p.capturing().Capture;
  // The same condition as in captureLogKind::toolsVersion; change both together, or a kept header
  // could go on showing the button after the state has changed. An outcome other than "passed"
  // counts as one to heal.
  if (c.Running || c.Outcome.empty() || c.Outcome == "passed" || p.Demo || readinessOf(p).guest)
    return;
  theme::PaneButton(ui, "capture-heal", "wand.and.stars", "Heal with Agent", false, false, [this] {
    ws.a.HealCapture();
  }).Tooltip("Heal Capture with Agent");
}

void CaptureChrome::copyCaptureLog(fw::Ui& ui, app::Project& p) {
  // With no capture to tell of there is no report to copy: the button is
  // off with the reason, as the Capture menu's Capture Log is.
  if (!p.capturing().Capture.Logged()) {
    theme::PaneButton(ui, "capture-copy", "doc.on.doc", "Copy for Agent", false, true)
        .Disable(std::string(kNoCaptureLogged))
        .Tooltip("Copy for Agent\n" + std::string(kNoCaptureLogged));
    return;
  }
  theme::PaneButton(ui, "capture-copy", "doc.on.doc", "Copy for Agent", false, false, copyReport(p))
      .Tooltip("Copy for Agent");
}

// The report is built on the click, so it holds what the capture has logged by then. The weak
// pointer keeps the button from prolonging the project's life, and Logged is asked again because
// the state may have changed since the button was drawn.
std::function<void()> CaptureChrome::copyReport(app::Project& p) {
  return [this, weak = p.weak_from_this()] {
    auto pp = weak.lock();
    if (!pp || !pp->capturing().Capture.Logged()) return;
    ws.a.writeClipboard(pp->capturing().Capture.Report(pp->Root));
    ws.say("Capture log copied");
  };
}

// The names looked up in cut are the keys the header buttons are drawn with, so renaming a button
// means renaming it here too.
void CaptureChrome::captureToolItems(fw::Menu& m, app::Project& p, const std::vector<std::string>& cut) {
  m.Separator();
  if (toolCut(cut, "capture-heal"))
    theme::MenuItemHelp(m, "Heal with Agent", "wand.and.stars", "Heal Capture with Agent", false)
        .OnChoose([this] { ws.a.HealCapture(); });
  if (toolCut(cut, "capture-copy")) {
    const bool logged = p.capturing().Capture.Logged();
    // The item follows the button's rule: with nothing logged it is off and its help gives the
    // reason.
    theme::MenuItemHelp(m, "Copy for Agent", "doc.on.doc", logged ? "" : kNoCaptureLogged, !logged)
        .OnChoose(copyReport(p));
  }
}

}  // namespace tandrel::ui::shell
