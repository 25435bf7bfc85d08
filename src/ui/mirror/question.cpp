// The capture question before a walk by hand: the build line, what the
// machine lacks, the "What runs" disclosure and the Cancel and Start footer.
#include <algorithm>
#include <string>

#include "text/unicode.h"
#include "ui/fw/controls/scroll.h"
#include "ui/fw/controls/selectable.h"
#include "ui/mirror/mirror.h"
#include "ui/mirror/parts.h"
#include "ui/sheets/tools.h"
#include "ui/sheets/trust.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::mirror {

namespace {

// Linux wording of the missing-tool sentence.
constexpr std::string_view kToolMissing =
    "A required tool for recording by hand is missing on this computer.";

using Checks = std::vector<sheets::DoctorRow>;

// Prefers the target's own tool check if it ran and falls back to the question's general one. The
// result refers into q, which must outlive it.
const sheets::ProjectDoctor& targetTools(const sheets::CaptureQuestion& q, const std::string& id) {
  for (const sheets::CaptureTarget& t : q.Targets)
    if (t.ID == id && t.Tools.Ran) return t.Tools;
  return q.Tools;
}

// Empty words mean nothing is lacking. A target that is not ready must therefore yield some words,
// hence the general sentence when it gives none: question() decides by them whether to show the
// notice and whether Start works.
std::pair<std::string, Checks> lackOf(const sheets::CaptureQuestion& q,
                                      const sheets::CaptureTarget& t) {
  if (t.Ready) return {};
  return {t.Missing.empty() ? std::string(kToolMissing) : t.Missing, targetTools(q, t.ID).Rows};
}

void missingNotice(fw::Ui& ui, const std::string& words, const Checks& checks) {
  const theme::Tokens& k = theme::For(ui);
  theme::Notice(ui, 5, [&] {
    fw::Selectable(ui, theme::ToneText(ui, 5, words)).role = fw::Role::Text;
    for (const sheets::DoctorRow& c : checks) {
      // Only the checks that did not pass are listed, so the notice may hold the sentence alone.
      if (c.Status == "ok") continue;
      fw::Style row;
      row.axis = fw::Axis::Row;
      row.Gap(8);
      row.align_items = fw::Align::Start;
      ui.Row("mirror-tool-" + c.ID, row, [&] {
        sheets::ToolMark(ui, c.Status);
        // What the check found wins. Without it, a Required of "3.2" gives "not found; needs 3.2",
        // and an empty one just "not found".
        std::string found = c.Found;
        if (found.empty())
          found = c.Required.empty() ? "not found" : "not found; needs " + c.Required;
        fw::TextStyle ts;
        ts.size = 12;
        ts.color = k.TextBody;
        fw::Style grow;
        grow.grow = 1;
        grow.shrink = 1;
        fw::Selectable(ui, ui.Text("text", sheets::ToolName(c.ID) + ": " + found, ts, grow)).role =
            fw::Role::Text;
      });
    }
  }).key = "mirror-missing";
}

fw::TextStyle mono(const theme::Tokens& k) {
  fw::TextStyle ts;
  ts.size = 12;
  ts.family = fw::Family::Mono;
  ts.color = k.Text;
  return ts;
}

void valueRow(fw::Ui& ui, std::string_view label, const std::string& value) {
  const theme::Tokens& k = theme::For(ui);
  theme::LabelledRow(
      ui, label, fw::Align::Start,
      [&] {
        fw::Style v;
        v.grow = 1;
        v.shrink = 1;
        // Lets a long path shrink to the row's width instead of forcing the row wider.
        v.min_width = 0;
        fw::Selectable(ui, ui.Text("value", value, mono(k), v)).role =
            fw::Role::Text;
      },
      84, 8);
}

void grantRows(fw::Ui& ui, const std::vector<sheets::Grant>& grants) {
  for (const sheets::Grant& g : grants) {
    fw::Style col;
    col.Gap(8);
    ui.Column("mirror-" + g.Key, col, [&] {
      theme::Label(ui, g.Title);
      // The index goes into the code block's key, because one grant can have several block fields
      // under the same grant key.
      for (size_t i = 0; i < g.Fields.size(); ++i) {
        const sheets::GrantField& f = g.Fields[i];
        if (f.Block) {
          theme::Muted(ui, f.Label);
          theme::CodeBlock(ui, "mirror-" + g.Key + "-" + std::to_string(i), f.Value);
        } else {
          valueRow(ui, f.Label, f.Value);
        }
      }
      if (!g.Note.empty()) fw::Selectable(ui, theme::Caption(ui, g.Note)).role = fw::Role::Text;
    });
  }
}

void runsBody(fw::Ui& ui, Panel& p, const sheets::CaptureQuestion& q) {
  fw::Style s;
  s.padding.top = 8;
  s.Gap(8);
  // The limit comes from sizes measured earlier; the FollowSize call at the end records this
  // view's own size for the next time.
  s.max_height = runsRoom(p);
  s.shrink = 0;
  fw::Node& n = fw::ScrollView(ui, "mirror-what-runs-scroll", nullptr, s, [&] {
    theme::Label(ui, "Runs");
    theme::CodeBlock(ui, "mirror-argv", theme::ShellWords(q.Argv));
    valueRow(ui, "Runs in", q.Cwd);
    valueRow(ui, "Temp copy", q.Copy);
    valueRow(ui, "Output", q.RunDir);
    grantRows(ui, sheets::GrantRows(q, q.Needed));
    const std::string declared = declaredText(q);
    if (!declared.empty()) {
      theme::Label(ui, "Declared permissions");
      theme::CodeBlock(ui, "mirror-declared", declared);
    }
    // The notice is drawn here on its own, which is why declaredText() leaves out a last line that
    // repeats it.
    fw::Node& c =
        theme::Caption(ui, q.Notice.empty() ? "Declared by capture.json. Not enforced." : q.Notice);
    c.key = "mirror-notice";
    c.role = fw::Role::Text;
    fw::Selectable(ui, c);
  });
  p.runs.FollowSize(ui, n);
}

// The held pointer is the owner of q. The Start handler keeps a copy, so the question it passes on
// stays alive even if the state has since replaced it.
void footer(fw::Ui& ui, const sheets::CaptureQuestion& q,
            std::shared_ptr<const sheets::CaptureQuestion> held, bool lacking, const Ops& ops) {
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.Gap(8);
  row.justify = fw::Justify::End;
  row.margin.top = 8;
  ui.Row("mirror-footer", row, [&] {
    fw::Node& cancel = theme::FooterPill(ui, "Cancel", 0, false);
    cancel.key = "mirror-cancel";
    cancel.on_click = [close = ops.CloseMirror] {
      if (close) close();
    };
    // Nothing left to grant means the start needs no trust step; otherwise the label, tooltip and
    // button text say that starting also trusts.
    const bool trusted = q.Needed.empty();
    fw::Node& start = theme::FooterPill(ui, theme::TrustLabel("start", trusted), 1, lacking);
    start.key = "mirror-start";
    start.label = trusted ? "Start recording by hand" : "Trust and start recording by hand";
    if (!trusted) start.tooltip = sheets::TrustHelp(q, q.Needed);
    // While something is lacking, the button gets no handler at all, so pressing it cannot start a
    // walk.
    if (!lacking)
      start.on_click = [held, go = ops.StartMirror] {
        if (go) go(*held);
      };
  });
}

}  // namespace

// Finds what stands in the way of a start; empty words mean nothing does. The chosen target
// decides if it can mirror. Failing that, one ready mirror target is enough, then the best unready
// one is described, and the general tool rows count only when no target can mirror.
std::pair<std::string, Checks> lacks(const sheets::CaptureQuestion& q) {
  for (const sheets::CaptureTarget& t : q.Targets)
    if (t.ID == q.Target && !q.Target.empty() && t.Mirror) return lackOf(q, t);
  const sheets::CaptureTarget* candidate = nullptr;
  for (const sheets::CaptureTarget& t : q.Targets) {
    if (!t.Mirror) continue;
    if (t.Ready) return {};
    // Keeps the first unready target, but gives it up for a later one that has its own words if it
    // has none. With Missing values "", "A", "B" the second is kept.
    if (!candidate || (candidate->Missing.empty() && !t.Missing.empty())) candidate = &t;
  }
  if (candidate) return lackOf(q, *candidate);
  if (q.Tools.Ran && std::any_of(q.Tools.Rows.begin(), q.Tools.Rows.end(),
                                 [](const sheets::DoctorRow& r) { return r.Status != "ok"; }))
    return {std::string(kToolMissing), q.Tools.Rows};
  return {};
}

std::string declaredText(const sheets::CaptureQuestion& q) {
  std::vector<std::string> lines = q.Declared;
  // The emptiness test must come first, since back() on an empty vector is undefined. Lines "a",
  // "b" and the notice give "a" and "b" on two lines.
  if (!lines.empty() && lines.back() == q.Notice) lines.pop_back();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return std::string(text::TrimSpace(out));
}

// Height the "What runs" view may take. Until the window and panel have been measured it is the
// full 360.
float runsRoom(const Panel& p) {
  if (p.window.Height() <= 0 || p.panel.Height() <= 0) return 360;
  // 60 is the panel's top offset in View() and 14 the gap kept below. The bracket is the panel
  // without this view: window 700, panel 500 and view 200 leave 700 - 74 - 300 = 326. A window of
  // 400 would leave 26, which is raised to 96.
  const float room = p.window.Height() - 60 - 14 - (p.panel.Height() - p.runs.Height());
  return std::clamp(room, 96.0f, 360.0f);
}

// Requires s.Question to be set; View() calls it only then.
void question(fw::Ui& ui, Panel& p, const MirrorState& s, const Ops& ops) {
  const sheets::CaptureQuestion& q = *s.Question;
  const theme::Tokens& k = theme::For(ui);
  // A different question object closes the disclosure, so its commands are not shown already open
  // because an earlier question's were.
  if (p.runsFor != &q) {
    p.runsFor = &q;
    p.whatRuns = false;
  }
  fw::TextStyle ts;
  ts.size = 13;
  ts.color = k.TextBody;
  ui.Text("mirror-line", theme::LineWalkByHand(q.Commit), ts);
  // Clears the measured height while the view is closed. A stale one would be subtracted from a
  // panel that no longer contains it, and runsRoom() would allow too much on reopening.
  if (!p.whatRuns) p.runs = {};
  // The same words drive the notice and the footer, so Start is off exactly when a reason is
  // shown.
  const auto [words, checks] = lacks(q);
  if (!words.empty()) missingNotice(ui, words, checks);
  fw::Node& d = theme::Disclosure(ui, "mirror-what-runs", "What runs", p.whatRuns);
  d.tooltip = "Commands and folders used by this capture.";
  if (p.whatRuns) runsBody(ui, p, q);
  footer(ui, q, s.Question, !words.empty(), ops);
}

}  // namespace tandrel::ui::mirror
