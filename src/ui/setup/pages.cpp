// The working, failed and ready pages and the pieces they share.
#include <string>
#include <utility>

#include "ui/fw/controls/buttons.h"
#include "ui/fw/controls/selectable.h"
#include "ui/setup/parts.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"
#include "paths/paths.h"

namespace tandrel::ui::setup {
namespace {

// Draws the working, failed and ready pages, choosing titles, cards and buttons by which fields of
// Data are filled. These functions keep no state of their own: a click fires its action or goes
// through backToBrief, and the Data of a later frame decides what shows next. On the working and
// failed pages Agent, Session and Checking choose between the buttons for a test and those for an
// agent. Rows in the lists are keyed by index, so they follow position and not content.
fw::Style rowOf(float gap, fw::Align align = fw::Align::Center) {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(gap);
  s.align_items = align;
  return s;
}

// Lets the buttons wrap onto further lines when the pane is too narrow for them in one row.
fw::Style actionsRow() {
  fw::Style s = rowOf(10);
  s.wrap = true;
  return s;
}

// Draws a mark, a name and, unless it is empty, a detail. The name never shrinks; the detail takes
// the remaining width on one line and may shrink to nothing, so its full text is also the tooltip.
void markRow(fw::Ui& ui, frame& f, const std::string& key, std::string_view icon, std::string_view text,
             fw::Color color, std::string_view detail) {
  fw::Style s = rowOf(8);
  s.padding = fw::Edges(6, 12);
  ui.Row(key, s, [&] {
    theme::Icon(ui, icon, 10, color);
    fw::Style ts;
    ts.shrink = 0;
    ui.Text(key + "-name", text, theme::TextOf(12, 400, f.k.TextBody, true), ts);
    if (!detail.empty()) {
      const std::string d(detail);
      fw::Node& n = theme::Muted(ui, d);
      n.key = key + "-detail";
      n.text_style.max_lines = 1;
      n.text_style.wrap = false;
      n.style.grow = 1;
      n.style.shrink = 1;
      n.style.min_width = 0;
      n.tooltip = d;
    }
  });
}

// Every status but these three (such as a running test's "running") is a plain mark.
std::pair<std::string_view, fw::Color> checkMark(const frame& f, std::string_view status) {
  if (status == "fail") return {"xmark", f.k.Tone(5).Mark};
  if (status == "skip") return {"minus", f.k.TextFaint};
  if (status == "warn") return {"exclamationmark", f.k.Tone(4).Mark};
  return {"checkmark", f.k.TextMuted};
}

void stopCheck(fw::Ui& ui, frame& f) {
  if (clicked(ui, pill(ui, "setup-stop-check", "Stop Test", 0))) fire(f.act.OnStopCheck);
}

// Results already in are listed above a busy row while the test still runs. Rules go only between
// rows: two checks and a running test give two rules, while a test without results yet gives none.
void checks(fw::Ui& ui, frame& f) {
  card(ui, f, "setup-checks", [&] {
    for (size_t i = 0; i < f.d.Checks.size(); ++i) {
      const RunCheck& c = f.d.Checks[i];
      if (i > 0) theme::Rule(ui);
      const auto [icon, color] = checkMark(f, c.Status);
      markRow(ui, f, "setup-check-" + std::to_string(i), icon, c.Name, color, c.Detail);
    }
    if (f.d.Checking) {
      if (!f.d.Checks.empty()) theme::Rule(ui);
      fw::Node& b = theme::Busy(ui, "", "Testing", "Testing…");
      b.key = "setup-checking";
      b.style.padding = fw::Edges(6, 12);
    }
  });
}

void liveProgress(fw::Ui& ui, frame& f) {
  card(ui, f, "setup-live-progress", [&] {
    fw::Style s = rowOf(10);
    s.padding = fw::Edges(8, 12);
    ui.Row("setup-live-row", s, [&] {
      theme::Icon(ui, "checkmark.circle.fill", 12, f.k.Tone(3).Mark);
      fw::Style ss;
      ss.grow = 1;
      ss.shrink = 1;
      ss.min_width = 0;
      ui.Text("setup-live-summary", liveSummary(f.d.Screens, f.d.JourneysCount), theme::TextOf(12, 500, f.k.Text), ss);
      if (clicked(ui, pill(ui, "setup-view-map-live", "View Map", 0))) fire(f.act.OnViewMap);
    });
  });
}

void capturePlace(fw::Ui& ui, frame& f) {
  card(ui, f, "setup-capture-place", [&] {
    // Only reports what Data says; the folder isn't looked at here. Both branches use one row key,
    // so the row stays the same element when the capture file turns up.
    const std::string where = paths::TildePath(f.d.CaptureDir);
    if (f.d.CaptureThere)
      markRow(ui, f, "setup-capture-there", "checkmark.circle.fill", "capture.json found", f.k.Tone(3).Mark, where);
    else
      markRow(ui, f, "setup-capture-there", "circle.dashed", "No capture.json found yet", f.k.TextMuted, where);
  });
}

void plan(fw::Ui& ui, frame& f) {
  card(ui, f, "setup-plan", [&] {
    for (size_t i = 0; i < f.d.Plan.size(); ++i) {
      const RunStep& p = f.d.Plan[i];
      if (i > 0) theme::Rule(ui);
      fw::Style s = rowOf(8);
      s.padding = fw::Edges(6, 12);
      ui.Row("setup-plan-" + std::to_string(i), s, [&] {
        fw::Color ink = f.k.TextBody;
        // A finished step is dimmed along with its mark, and a status other than these two counts
        // as not begun and gets the empty circle.
        if (p.Status == "completed") {
          theme::Icon(ui, "checkmark", 10, f.k.TextMuted);
          ink = f.k.TextMuted;
        } else if (p.Status == "in_progress") {
          fw::Node& spin = fw::Spinner(ui, "spinner", 10);
          // The spinner is the only sign that this step is running, so it is given a label and
          // shown to assistive tools.
          spin.label = "In progress";
          spin.a11y_hidden = false;
        } else {
          theme::Icon(ui, "circle", 10, f.k.TextFaint);
        }
        fw::TextStyle ts = theme::TextOf(12, 400, ink);
        ts.max_lines = 2;
        fw::Style ss;
        ss.grow = 1;
        ss.shrink = 1;
        ss.min_width = 0;
        ui.Text({}, p.Text, ts, ss);
      });
    }
  });
}

void demo(fw::Ui& ui, frame& f) {
  fw::Style s;
  s.Gap(6);
  s.padding = fw::Edges(12, 14);
  s.radius = 8;
  s.border_width = 0.5f;
  s.border_color = f.k.Hairline;
  s.align_items = fw::Align::Start;
  ui.Column("setup-demo", s, [&] {
    theme::Strong(ui, "Explore Tandrel's own map");
    fw::Node& b = pill(ui, "setup-open-demo", "Explore Demo", 0);
    b.style.margin.top = 4;
    if (clicked(ui, b)) fire(f.act.OnDemo);
  });
}

// Lists every failure in full with selectable text, unlike the brief page's notice, which stops
// after three.
void failures(fw::Ui& ui, frame& f) {
  card(ui, f, "setup-failures", [&] {
    for (size_t i = 0; i < f.d.Failures.size(); ++i) {
      if (i > 0) theme::Rule(ui);
      fw::Style s = rowOf(8, fw::Align::Start);
      s.padding = fw::Edges(7, 12);
      ui.Row("setup-failure-" + std::to_string(i), s, [&] {
        fw::Style box;
        // The row aligns to the top for failures that run over several lines; this padding moves
        // the small mark down towards the middle of the first one.
        box.padding.top = 3;
        ui.Box({}, box, [&] { theme::Icon(ui, "xmark", 9, f.k.Tone(5).Mark); });
        fw::Style ts;
        ts.grow = 1;
        ts.shrink = 1;
        ts.min_width = 0;
        fw::Selectable(ui, ui.Text({}, f.d.Failures[i], theme::TextOf(12, 400, f.k.TextBody), ts));
      });
    }
  });
}

void workingActions(fw::Ui& ui, frame& f) {
  // Without an agent the person runs the test: a running one can only be stopped, and otherwise it
  // can be started or the brief reopened.
  if (f.d.Agent.empty()) {
    if (f.d.Checking) {
      stopCheck(ui, f);
      return;
    }
    if (clicked(ui, pill(ui, "setup-check", "Test Capture", 1))) fire(f.act.OnCheck);
    if (clicked(ui, pill(ui, "setup-to-brief", "Back to Brief", 0))) backToBrief(f);
    return;
  }
  // The session is tested first, so without one the pill isn't even built.
  if (f.d.Session && clicked(ui, pill(ui, "setup-session", "View Run", 1))) fire(f.act.OnSession);
  fw::Node& stop = pill(ui, "setup-stop", "Stop", 0);
  stop.tooltip = "Stops the agent. Your brief and any files written so far are kept.";
  if (clicked(ui, stop)) fire(f.act.OnStop);
}

// A running test without a session leaves only Stop Test. With a session, Test Again stays in
// place but disabled while the test runs, next to View Run and Stop. Back to Brief is offered only
// when there is no session, where it takes the place of those two.
void failedActions(fw::Ui& ui, frame& f) {
  if (f.d.Checking && !f.d.Session) {
    stopCheck(ui, f);
    return;
  }
  if (clicked(ui, pill(ui, "setup-check", "Test Again", 1, f.d.Checking))) fire(f.act.OnCheck);
  if (f.d.Session) {
    if (clicked(ui, pill(ui, "setup-session", "View Run", 0))) fire(f.act.OnSession);
    fw::Node& stop = pill(ui, "setup-stop", "Stop", 0);
    stop.tooltip = "Stops the agent. Your brief is kept.";
    if (clicked(ui, stop)) fire(f.act.OnStop);
  } else if (clicked(ui, pill(ui, "setup-to-brief", "Back to Brief", 0))) {
    backToBrief(f);
  }
}

}  // namespace

void working(fw::Ui& ui, frame& f) {
  const std::string agent = f.d.Agent;
  std::string t;
  // The order is the priority: a running test names the page even if an agent is set or is asking
  // something, and a question wins over the plain progress title.
  if (f.d.Checking) t = "Testing capture script…";
  else if (f.d.Agent.empty()) t = "Waiting for capture setup";
  else if (!f.d.Asks.empty()) t = agent + " needs your input";
  else t = agent + " is setting up capture";
  title(ui, f, t, "");
  if (f.d.Screens > 0) liveProgress(ui, f);
  // At most one of these cards is drawn. Check results stay up after the test ends and keep the
  // plan hidden; the capture folder shows only without an agent, and an agent with no plan yet
  // gets no card.
  if (f.d.Checking || !f.d.Checks.empty()) checks(ui, f);
  else if (f.d.Agent.empty()) capturePlace(ui, f);
  else if (!f.d.Plan.empty()) plan(ui, f);
  ui.Row("setup-working-actions", actionsRow(), [&] { workingActions(ui, f); });
  // The demo is offered only while an agent is set, when the person has time to look around.
  if (f.d.Demo && !f.d.Agent.empty()) demo(ui, f);
}

void failed(fw::Ui& ui, frame& f) {
  title(ui, f, "Capture test failed", f.d.Session ? f.d.Agent + " is waiting for your reply." : "");
  if (f.d.Checking || !f.d.Checks.empty()) checks(ui, f);
  // Hidden while a new test runs, so old failures don't stand beside its results.
  if (!f.d.Checking && !f.d.Failures.empty()) failures(ui, f);
  ui.Row("setup-failed-actions", actionsRow(), [&] { failedActions(ui, f); });
}

void elsewhere(fw::Ui& ui, frame& f) {
  if (f.d.Elsewhere.empty()) return;
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(10);
  s.align_items = fw::Align::Center;
  s.wrap = true;
  s.shrink = 0;
  ui.Row("setup-elsewhere-row", s, [&] {
    fw::Node& line = theme::Muted(ui, f.d.Elsewhere);
    line.key = "setup-elsewhere";
    line.style.shrink = 1;
    line.style.min_width = 0;
    // The folder may be empty while the text is not; then the line stands alone.
    if (!f.d.ElsewhereFolder.empty() && clicked(ui, pill(ui, "setup-elsewhere-folder", "Show in Folder", 0))) {
      fire(f.act.OnShowElsewhere);
    }
  });
}

// The check line, the place line and the folder button each depend on their own field, so any of
// them may be missing. The folder button sits with the other actions here, which is why the place
// line is drawn directly and not through elsewhere().
void ready(fw::Ui& ui, frame& f) {
  title(ui, f, "Capture is ready", "");
  if (!f.d.Check.empty()) {
    card(ui, f, "setup-passed", [&] {
      markRow(ui, f, "setup-check-passed", "checkmark.circle.fill", f.d.Check, f.k.Tone(3).Mark, "");
    });
  }
  if (!f.d.Elsewhere.empty()) {
    fw::Node& line = theme::Muted(ui, f.d.Elsewhere);
    line.key = "setup-elsewhere";
  }
  ui.Row("setup-ready-actions", actionsRow(), [&] {
    if (clicked(ui, pill(ui, "setup-view-map", "View Map", 1))) fire(f.act.OnViewMap);
    if (f.d.Session && clicked(ui, pill(ui, "setup-session", "View Run", 0))) fire(f.act.OnSession);
    if (!f.d.ElsewhereFolder.empty() && clicked(ui, pill(ui, "setup-elsewhere-folder", "Show in Folder", 0))) {
      fire(f.act.OnShowElsewhere);
    }
    fw::Node& back = pill(ui, "setup-to-brief", "Back to Brief", 0);
    back.tooltip = "Re-open the setup brief. Existing capture files stay untouched.";
    if (clicked(ui, back)) backToBrief(f);
  });
}

}  // namespace tandrel::ui::setup
