// The floating panel: following the walk, placement, header, the body's
// choice of content, the start phases, the log, and the status and error lines.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string>

#include "text/unicode.h"
#include "ui/fw/controls/buttons.h"
#include "ui/fw/controls/selectable.h"
#include "ui/mirror/mirror.h"
#include "ui/mirror/parts.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::mirror {

namespace {

// The first string is compared with the state's Phase, the second is the word shown. The order
// matters: starting() marks the entries before the current one as done, so a new phase belongs at
// its place in the sequence.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kPhases = {
    {{"copy", "Copy"},
     {"build", "Build"},
     {"device", "Boot"},
     {"install", "Install"},
     {"launch", "Launch"}}};

std::string stepsWords(int64_t n) { return n == 1 ? "1 step" : wording::Number(n) + " steps"; }

// Not running is not enough, because a walk that has yet to start is not running either; the
// outcome tells the two apart.
bool ended(const MirrorState& s) { return !s.Running && !s.Outcome.empty(); }

// Compares the state with the walk seen at the last build and drops what belonged to an older one.
// Pictures go when the record or its start time changes or the panel is closed. The press and
// typed text also go when Running flips, so the last picture outlives the end of its walk.
void follow(Panel& p, const MirrorState& s) {
  const walkKey key{&s, s.Started, s.Open && s.Running};
  // Keeps a closed panel from calling forgetFrames() again at each build when there is nothing
  // left to drop.
  const bool holds = !p.bitmaps.empty() || !p.loading.empty() || !p.shown.empty() ||
                     !p.failed.empty() || !p.retried.empty() || !p.wanted.empty();
  // This must run before p.walk is overwritten below, since it compares against the old key.
  if ((key.state != p.walk.state || key.started != p.walk.started || !s.Open) && holds)
    p.forgetFrames();
  if (key != p.walk) {
    p.walk = key;
    p.forget();
  }
}

void header(fw::Ui& ui, Panel& p, const MirrorState& s, const Ops& ops) {
  const theme::Tokens& k = theme::For(ui);
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.height = 44;
  st.shrink = 0;
  st.padding = fw::Edges(0, 12);
  st.Gap(8);
  st.align_items = fw::Align::Center;
  st.shadows.push_back({0, 0.5f, 0, 0, k.Hairline});
  ui.Row("mirror-header", st, [&] {
    theme::SheetTitle(ui, "Record by Hand").style.grow = 1;
    if (s.Running) {
      fw::Node& b = theme::PillButton(ui, "Stop", 0, false);
      b.key = "mirror-stop";
      b.label = "Stop recording by hand";
      // The operation is copied into the handler, but the panel is captured by reference and so
      // must outlive the node. Input in progress is dropped before the stop is asked for.
      b.on_click = [&p, stop = ops.StopMirror] {
        p.forget();
        if (stop) stop();
      };
    } else if (!s.Outcome.empty()) {
      fw::Node& b = theme::PillButton(ui, "Record Again", 0, false);
      b.key = "mirror-again";
      b.label = "Record by hand again";
      b.on_click = [open = ops.OpenMirror] {
        if (open) open();
      };
    }
    // No Close while a walk runs, nor while the question is what shows, as that has its own
    // Cancel. View() repeats this condition for Escape; change both together.
    if (!s.Running && (s.Frame || s.Asking || !s.Question)) {
      fw::Node& b = theme::GhostButton(ui, "Close", false);
      b.key = "mirror-close";
      b.on_click = [close = ops.CloseMirror] {
        if (close) close();
      };
    }
  });
}

void logDisclosure(fw::Ui& ui, Panel& p, const MirrorState& s) {
  if (s.Message.empty() && s.Log.empty()) return;
  const theme::Tokens& k = theme::For(ui);
  theme::Disclosure(ui, "mirror-log", "Show log", p.showLog);
  if (!p.showLog) return;
  fw::Style col;
  col.Gap(2);
  col.padding.top = 8;
  ui.Column("mirror-log-body", col, [&] {
    fw::TextStyle msg;
    msg.size = 11;
    msg.color = k.TextBody;
    if (!s.Message.empty())
      fw::Selectable(ui, ui.Text("message", s.Message, msg)).role =
          fw::Role::Text;
    fw::TextStyle line;
    line.size = 11;
    line.family = fw::Family::Mono;
    line.color = k.TextMuted;
    line.max_lines = 3;
    // Shows the last six entries: with 10 in the log, from is 4 and entries 4 to 9 appear. The
    // size test keeps the unsigned subtraction from wrapping on a shorter log.
    const size_t from = s.Log.size() > 6 ? s.Log.size() - 6 : 0;
    // Rows are keyed by their index in the whole log, so a line keeps its key as appended lines
    // move the window on.
    for (size_t i = from; i < s.Log.size(); ++i)
      fw::Selectable(ui,
                     ui.Text(fw::Key(static_cast<int64_t>(i)), s.Log[i], line))
          .role = fw::Role::Text;
  });
}

void starting(fw::Ui& ui, Panel& p, const MirrorState& s) {
  const theme::Tokens& k = theme::For(ui);
  // Stays -1 for a phase that is not in the table; then no row is marked done or current.
  int current = -1;
  for (size_t i = 0; i < kPhases.size(); ++i)
    if (kPhases[i].first == s.Phase) current = static_cast<int>(i);
  fw::Style col;
  col.Gap(6);
  ui.Column("mirror-phases", col, [&] {
      for (int i = 0; i < static_cast<int>(kPhases.size()); ++i) {
        fw::Style row;
        row.axis = fw::Axis::Row;
        row.height = 20;
        row.Gap(8);
        row.align_items = fw::Align::Center;
        // With phase "device" current is 2: Copy and Build are done, Boot is current, Install and
        // Launch stay muted.
        const bool done = current >= 0 && i < current, now = i == current;
        fw::Node& r = ui.Row("mirror-phase-" + std::string(kPhases[i].first), row, [&] {
          fw::Style mark;
          mark.width = mark.height = 16;
          mark.shrink = 0;
          mark.align_items = fw::Align::Center;
          mark.justify = fw::Justify::Center;
          ui.Box("mark", mark, [&] {
            if (done)
              theme::Icon(ui, "checkmark", 12, k.Tone(3).Mark);
            else if (now)
              fw::Spinner(ui, "spinner", 14);
            else
              theme::Dot(ui, 0);
          });
          fw::TextStyle ts;
          ts.size = 13;
          ts.color = done ? k.TextBody : now ? k.Text : k.TextMuted;
          if (now) ts.weight = 600;
          ui.Text("word", kPhases[i].second, ts);
        });
        r.label = std::string(kPhases[i].second);
        if (done) r.description = "Done";
        if (now) r.description = "Now";
      }
    }).label = "Starting";
  if (s.Started != Time{}) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(p.now() - s.Started);
    // The system clock can be set back during a walk, which would make the difference negative.
    if (elapsed.count() < 0) elapsed = {};
    fw::Node& m = theme::Muted(ui, clock(elapsed));
    m.key = "mirror-elapsed";
    // Asks for the next build at the next whole second of elapsed time: at 2300 ms it waits 700
    // ms.
    ui.RebuildAfter(static_cast<double>(1000 - elapsed.count() % 1000));
  }
  logDisclosure(ui, p, s);
}

void errorLine(fw::Ui& ui, const MirrorState& s) {
  fw::Node& n = theme::ToneText(ui, 5, sentence(s.Err));
  n.key = "mirror-error";
  n.text_style.size = 12;
  n.role = fw::Role::Text;
  fw::Selectable(ui, n);
}

void statusLine(fw::Ui& ui, const MirrorState& s) {
  theme::StatusLine(ui, statusWords(s), timingWords(s), 0).key = "mirror-status";
}

}  // namespace

// The order of the tests is the priority. An ended walk wins over all else; after that, an input
// being sent hides the tapped label and the step count and gives the waiting words.
std::string statusWords(const MirrorState& s) {
  if (ended(s)) return "Ended · " + stepsWords(s.Steps);
  if (!s.Sending && s.Pressed.Found && !s.Pressed.Label.empty())
    return "Tapped “" + theme::Quoted(s.Pressed.Label, 60) + "”";
  if (!s.Sending && s.Ready) return "Recording · " + stepsWords(s.Steps);
  if (!s.Sending && !s.Running) return stepsWords(s.Steps);
  return "Waiting for the screen…";
}

// Describes just the newest timing. A kind without a case below reads as "the tap"; a settled
// "back" of 1340 ms gives "Ready 1.3 s after Back".
std::string timingWords(const MirrorState& s) {
  if (s.Timings.empty()) return "";
  const MirrorTiming& t = s.Timings.back();
  std::string name = "the tap";
  if (t.Kind == "back")
    name = "Back";
  else if (t.Kind == "type")
    name = "the typing";
  else if (t.Kind == "swipe")
    name = "the swipe";
  else if (t.Kind == "longPress")
    name = "the long press";
  const double secs = static_cast<double>(t.Ms) / 1000;
  return t.Settled ? fmt::format("Ready {:.1f} s after {}", secs, name)
                   : fmt::format("The screen kept moving; shown {:.1f} s after {}", secs, name);
}

// Blank input stays empty, so no lone full stop is shown.
std::string sentence(std::string_view err) {
  std::string s = theme::Capitalized(text::TrimSpace(err));
  if (s.empty()) return s;
  // Compares whole strings because the ellipsis takes several bytes in UTF-8 and a test of the
  // last char would miss it.
  for (std::string_view end : {"!", ".", "?", "…"})
    if (s.ends_with(end)) return s;
  return s + ".";
}

// Rounds to the nearest second, so a rebuild that comes a few milliseconds early already shows the
// new one. 75400 ms gives "1:15"; minutes are not folded into hours, so an hour reads "60:00".
std::string clock(std::chrono::milliseconds d) {
  const int64_t secs = static_cast<int64_t>(std::llround(static_cast<double>(d.count()) / 1000));
  return fmt::format("{}:{:02d}", secs / 60, secs % 60);
}

void status(fw::Ui& ui, const MirrorState& s) {
  statusLine(ui, s);
  if (!s.Err.empty()) errorLine(ui, s);
}

void View(fw::Ui& ui, Panel& p, const MirrorState* state, const Ops& ops) {
  if (!state) return;
  const MirrorState& s = *state;
  // Comes before the Open test because closing the panel is one of the things that drops its
  // pictures.
  follow(p, s);
  if (!s.Open) return;
  ui.Overlay([&] {
    fw::Style m;
    // An empty box of no width, pinned to top and bottom, whose measured height stands for the
    // window's; runsRoom() reads it.
    m.absolute = true;
    m.top = 0;
    m.bottom = 0;
    m.left = 0;
    m.width = 0;
    fw::Node& measure = ui.Box("mirror-window", m);
    measure.a11y_hidden = true;
    p.window.FollowSize(ui, measure);

    fw::Style col;
    col.absolute = true;
    col.top = 60;
    col.right = 14;
    col.width = 360;
    col.clip = true;
    // With a frame the panel is pinned at both ends and fills the height; otherwise its content
    // sets the height.
    if (s.Frame) col.bottom = 14;
    fw::Node& panel = ui.Column("mirror-panel", col, [&] {
      header(ui, p, s, ops);
      fw::Style body;
      body.padding = fw::Edges(12);
      body.Gap(8);
      if (s.Frame) {
        body.grow = 1;
        body.shrink = 1;
        // Lets the body become smaller than its content, so it stays within the pinned panel.
        body.min_height = 0;
      }
      ui.Column("mirror-body", body, [&] {
        // The frame is tested first, so the last picture stays up after the walk has ended. Later
        // branches apply only while there is no frame.
        if (s.Frame)
          device(ui, p, s, ops);
        else if (s.Running)
          starting(ui, p, s);
        else if (s.Asking)
          theme::Muted(ui, "Preparing capture…").key = "mirror-preparing";
        else if (s.Question)
          question(ui, p, s, ops);
        else if (!s.Outcome.empty())
          statusLine(ui, s);
        if (!s.Err.empty() && !s.Frame) errorLine(ui, s);
      });
    });
    theme::FloatingSurface(ui, panel);
    panel.label = "Record by Hand";
    panel.role = fw::Role::Group;
    // It takes the keys as it opens (a field inside that asks for them wins),
    // and Escape does what its Close does.
    panel.focusable = true;
    // The panel has no bounds until it has been laid out, so later rebuilds do not take the focus
    // back from a field inside.
    if (!ui.Bounds(panel)) ui.Focus(ui.Handle(panel));
    const bool closable = !s.Running && (s.Frame || s.Asking || !s.Question);
    panel.on_key = [closable, close = ops.CloseMirror](const fw::KeyEvent& e) {
      // Returning false leaves the key unhandled, as for Escape during a running walk or with a
      // modifier held.
      if (!closable || !close || !e.down || e.key != "Escape" || e.mods != 0) return false;
      close();
      return true;
    };
    // runsRoom() needs this height to work out how much the rest of the panel takes up.
    p.panel.FollowSize(ui, panel);
  });
}

}  // namespace tandrel::ui::mirror
