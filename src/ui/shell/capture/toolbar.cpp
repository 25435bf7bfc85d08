// The capture chrome of the main window: the Capture button with its options
// popover, the Stop button with its progress ring while a capture runs, the
// capture control in the leftmost pane's header and the version it is kept
// under, the Capture Log button, and the one notice after a capture that
// passed. Drawn from the open project's capture state.
#include "ui/shell/capture/toolbar.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/capture/capture_state.h"
#include "app/capture/capturing.h"
#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/root/app.h"
#include "app/root/clock.h"
#include "app/root/project.h"
#include "app/root/project_settings.h"
#include "base/format.h"
#include "coreproc/discovery.h"
#include "coreproc/manifest.h"
#include "store/capture/project_view.h"
#include "ui/fw/icons.h"
#include "ui/fw/overlay/popover.h"
#include "ui/fw/painter.h"
#include "ui/fw/text.h"
#include "ui/sheets/capture.h"
#include "ui/sheets/flows.h"
#include "ui/sheets/records.h"
#include "ui/shell/capture/capture.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/map/map_empty.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_words.h"
#include "ui/shell/window/map_face.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/painted.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// Builds the capture controls anew from the project's capture state. captureInHeader chooses
// between a lone Capture button and one capsule shared by the button, the progress or problem, and
// the log button; captureButton gives way to stopButton while a capture runs. The open flags of
// the two popovers live in cap, and several methods clear them as soon as what they belong to is
// gone. captureStartVersion condenses the idle state into one number, and followCapture turns the
// end of a capture into at most one notice.
fw::Node& capsuleButton(fw::Ui& ui, fw::Key key, std::string_view label, float height,
                        const std::function<void(fw::Node&)>& face) {
  const theme::Tokens& tk = theme::For(ui);
  fw::Style st;
  st.axis = fw::Axis::Row;
  st.min_width = height != 0 ? height : 28;
  st.align_items = fw::Align::Center;
  st.justify = fw::Justify::Center;
  st.Gap(5);
  st.shrink = 0;
  if (height > 0) {
    st.height = height;
    st.radius = 999;
    st.border_width = 0.5f;
    st.border_color = tk.Hairline;
  }
  fw::Node& b = ui.Row(std::move(key), st, [&] {
    if (face) face(ui.Parent());
  });
  b.As(fw::Role::Button).Label(std::string(label));
  // Tab reaches it; a click leaves the keys with the pane that had them.
  b.focusable = b.keep_focus_on_press = true;
  return b;
}

// Must run inside the button's own builder: it takes ui.Parent() as the button and sets its side
// padding, so called elsewhere it would pad some other node.
void wordedFace(fw::Ui& ui, std::string_view words, const std::function<void()>& icon,
                fw::Color colour) {
  fw::Node& b = ui.Parent();
  b.style.padding.left = 9;
  b.style.padding.right = 11;
  if (icon) icon();
  fw::TextStyle ts;
  ts.size = 12;
  ts.weight = 500;
  ts.color = colour;
  ts.wrap = false;
  // The button already carries a label for accessibility, so the drawn words are hidden there and
  // are not announced twice.
  ui.Text("words", words, ts).a11y_hidden = true;
}

// Returns the control inside the box, not the box, so a caller's click handler lands on the button
// itself. The pointer is filled in by the builder.
fw::Node& barButton(fw::Ui& ui, fw::Key key, std::string_view label, bool disabled) {
  fw::Node* out = nullptr;
  fw::Style at;
  at.shrink = 0;
  ui.Box(std::move(key), at, [&] {
    out = &theme::ControlButton(ui, label, label, disabled, 12);
    out->style.height = 28;
    // kBarButtonRoom in the header counts these two paddings, 2 * 10 plus two half-point borders,
    // which makes 21. Change both together, or widths worked out from it no longer fit.
    out->style.padding.left = out->style.padding.right = 10;
    out->style.radius = 5;
  });
  return *out;
}

void barPopover(fw::Ui& ui, float width, fw::Key key, std::string_view title,
                const std::function<void()>& body) {
  fw::Style frame;
  frame.margin.top = 6;
  frame.width = width;
  fw::Node& n = ui.Column(std::move(key), frame, [&] {
    fw::Style inner;
    inner.padding = fw::Edges(12, 14);
    inner.Gap(10);
    theme::OnGlass(ui, "bar-popover-body", inner, body);
  });
  // With an empty title the frame stays without an accessible name.
  if (!title.empty()) n.Label(std::string(title));
  theme::GlassSurface(ui, n, 10);
}

double captureProgressValue(const app::CaptureState& c) { return c.Fraction(); }

fw::Node& stopRing(fw::Ui& ui, double progress, fw::Color colour) {
  const theme::Tokens& tk = theme::For(ui);
  fw::Style s;
  s.width = s.height = 16;
  s.shrink = 0;
  // Copied into locals so that the paint closure, which captures by value, carries two colours
  // instead of the whole token table.
  fw::Color track = tk.Border, accent = tk.Accent;
  fw::Node& n = ui.Custom("capture-ring", s, [=](fw::Painter& p, const fw::Rect& box) {
    fw::Point c = box.Center();
    // The radius runs to the middle of the stroke: a 16 wide box gives (16 - 1.5) / 2 = 7.25, and
    // the outer edge of the line then ends at 8, just inside the box.
    float r = (box.w - 1.5f) / 2;
    fw::Path circle;
    theme::CircleFromTop(circle, c.x, c.y, r);
    fw::StrokeStyle st;
    st.width = 1.5f;
    p.StrokePath(circle, track, st);
    // At zero only the track is drawn. Progress above 1 is cut to a full circle before trimming.
    if (progress > 0)
      p.StrokePath(circle.Trimmed(static_cast<float>(std::min(progress, 1.0))), accent, st);
    // The stop mark, a 5 x 5 square about the centre: from 5.5 to 10.5 in a 16 wide box.
    p.FillRect({c.x - 2.5f, c.y - 2.5f, 5, 5}, colour, 1);
  });
  n.a11y_hidden = true;
  n.value = base::Sprintf("%.2f", std::clamp(progress, 0.0, 1.0));
  return n;
}

// The workspace's side.

void CaptureChrome::captureProgress(fw::Ui& ui, float size, const app::CaptureState& c) {
  const theme::Tokens& tk = theme::For(ui);
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.align_items = fw::Align::Center;
  // The huge factor makes this row give up its width long before its neighbours do, and the zero
  // minimum lets it shrink right down; the single line of text inside follows it.
  row.shrink = 1000000;
  row.min_width = 0;
  fw::Node& n = ui.Row("capture-progress", row, [&] {
    fw::TextStyle ts;
    ts.size = size;
    ts.color = tk.TextBody;
    ts.wrap = false;
    ts.max_lines = 1;
    fw::Style text;
    text.shrink = 1;
    text.min_width = 0;
    ui.Text("capture-line", capturingWords(c), ts, text);
  });
  n.Label("Capturing").Tooltip(captureHelp(c));
  // With something to count, the row is named Capture and carries a value such as "0.40";
  // otherwise it is named Capturing and has none.
  if (captureCounts(c)) {
    n.Label("Capture");
    n.value = base::Sprintf("%.2f", captureProgressValue(c));
  }
}

void CaptureChrome::stopButton(fw::Ui& ui, app::Project& p, float height) {
  const theme::Tokens& tk = theme::For(ui);
  const app::CaptureState& c = p.capturing().Capture;
  bool stopping = c.Stopping;
  double progress = captureProgressValue(c);
  fw::Style wrap;
  wrap.axis = fw::Axis::Row;
  wrap.shrink = 0;
  wrap.align_items = fw::Align::Stretch;
  // The row around the button exists to hold a tooltip of its own: while stopping, the button is
  // disabled and the explanation is set on the row.
  fw::Node& w = ui.Row("capture-stop-wrap", wrap, [&] {
    fw::Node& b = capsuleButton(ui, "capture-cancel-run", "Stop", height, [&](fw::Node& b) {
      fw::Interaction ev = ui.Events(b);
      fw::Color ink = stopping ? tk.TextFaint : tk.TextBody;
      if (!stopping) theme::HoverTint(ui, b, ev.hovered || ev.pressed);
      wordedFace(
          ui, "Stop", [&] { stopRing(ui, progress, ink); }, ink);
    });
    if (stopping) {
      b.Disable("Stopping and cleaning up");
      b.description = "Stopping and cleaning up";
      // Leaves before OnClick, so a capture that is already stopping gets no click handler.
      return;
    }
    // The handler holds the project weakly, so a button still on screen does not keep a closed
    // project alive. It also reads the state again at the click, since the capture may have ended
    // or begun to stop after the button was drawn.
    std::weak_ptr<app::Project> weak = p.weak_from_this();
    b.OnClick([weak] {
      if (auto pp = weak.lock(); pp && pp->capturing().Capture.Running && !pp->capturing().Capture.Stopping)
        pp->capturing().CancelCapture();
    });
  });
  if (stopping) w.Tooltip("Stopping and cleaning up");
}

void CaptureChrome::captureButton(fw::Ui& ui, app::Project& p, float height) {
  const app::CaptureState& c = p.capturing().Capture;
  if (c.Running) {
    // A run closes the options popover, so it does not reappear by itself when the capture ends
    // and this button comes back.
    cap.captureOpen = false;
    stopButton(ui, p, height);
    return;
  }
  const theme::Tokens& tk = theme::For(ui);
  captureReadiness ready = readinessOf(p);
  std::string blocked = captureBlocked(ready);
  if (!blocked.empty()) cap.captureOpen = false;
  std::string tip = captureHelpFor(ready, p.Name, c, ws.a.clock().Now());
  auto snap = p.Snapshot();
  bool noFrames = !snap.View || snap.View->Frames.empty();
  bool prompting = snap.Map && canvasAsksToCapture(*snap.Map);
  // The button is filled as a call to action only when a capture can start, there are no frames
  // yet, and the canvas is not already asking for a capture.
  bool calling = blocked.empty() && noFrames && !prompting;
  fw::Node* button = nullptr;
  fw::Style wrap;
  wrap.axis = fw::Axis::Row;
  wrap.shrink = 0;
  wrap.align_items = fw::Align::Stretch;
  fw::Node& w = ui.Row("capture-wrap", wrap, [&] {
    button = &capsuleButton(ui, "capture", "Capture", height, [&](fw::Node& b) {
      fw::Interaction ev = ui.Events(b);
      fw::Color ink = tk.TextBody;
      if (!blocked.empty()) {
        ink = tk.TextFaint;
      } else if (calling) {
        theme::PillColors pill = theme::PillOf(tk, 1, ui.Active());
        b.style.background = pill.Face(false, ev.pressed, ev.hovered);
        // At height 0 the button has no border of its own to colour, and a pill with a transparent
        // border keeps the hairline.
        if (height > 0 && pill.Border.a > 0) b.style.border_color = pill.Border;
        ink = pill.Text;
      } else {
        // The open popover holds the hover tint, so the button looks pressed in for as long as its
        // panel shows.
        theme::HoverTint(ui, b, cap.captureOpen || ev.hovered || ev.pressed);
      }
      wordedFace(
          ui, "Capture",
          [&] { fw::Icon(ui, "capture-icon", "camera.viewfinder", 14, fw::IconStyle{ink}); }, ink);
    });
  });
  if (!blocked.empty()) {
    button->Disable(blocked);
    button->description = tip;
    w.Tooltip(tip);
  } else {
    button->Tooltip(tip);
    button->OnClick([this] {
      if (cap.captureOpen) {
        cap.captureOpen = false;
        return;
      }
      openCapturePanel();
    });
  }
  // The popover is built in the same pass as the button because it is anchored to the button's
  // handle. It receives the address of the open flag, which therefore has to be a member and not a
  // local.
  if (!cap.captureOpen) return;
  fw::PopoverOptions po;
  po.open = &cap.captureOpen;
  po.anchor = ui.Handle(*button);
  po.offset = {0, 0};
  fw::Popover(ui, "capture-popover-layer", po, [&] {
    barPopover(ui, 440, "capture-popover", "Capture", [&] { capturePopover(ui, p); });
  });
}

// The sheet object outlives each build, so its settings, picked commit and kinds are filled in
// again before Panel draws; otherwise it would show those of an earlier project or choice.
void CaptureChrome::capturePopover(fw::Ui& ui, app::Project& p) {
  sheets::CaptureSheet& sh = cap.captureSheet;
  sh.Settings = sheetSettings(ws.a.ctl().CaptureSettings(p.RootCommit));
  sh.Pick = ws.a.ctl().settingsOf(p.RootCommit).CaptureCommit;
  // Cleared first, so a project whose core has no manifest offers no kinds instead of the last
  // project's.
  sh.Kinds.clear();
  if (p.Core && p.Core->Manifest) sh.Kinds = p.Core->Manifest->Capabilities.Settings;
  sh.Panel(ui, captureActions(p));
  // Popover and full sheet share this one object. Once the panel has opened the sheet, the popover
  // closes so that the two do not show together.
  if (sh.Open) cap.captureOpen = false;
}

void CaptureChrome::captureLogButton(fw::Ui& ui, app::Project& p, float height) {
  const app::CaptureState& c = p.capturing().Capture;
  if (!captureLogOffered(c)) return;
  const theme::Tokens& tk = theme::For(ui);
  fw::Node& b = capsuleButton(ui, "capture-log-open", "Capture Log", height, [&](fw::Node& b) {
    fw::Interaction ev = ui.Events(b);
    theme::HoverTint(ui, b, ev.hovered || ev.pressed);
    fw::Color ink = ev.hovered || ev.pressed ? tk.TextBody : tk.TextMuted;
    fw::Icon(ui, "capture-log-icon", "list.bullet.rectangle", 14, fw::IconStyle{ink});
  });
  b.Tooltip(c.Running ? "View live capture log" : "Open Capture Log");
  b.OnClick([this] { openCaptureLog(); });
}

// Returns false, leaving version untouched, when the control has to be rebuilt anyway. Otherwise
// version changes with the theme, the words and the flags mixed in below. An idle control that
// starts to depend on something more needs that mixed in too, or it can stay on screen out of
// date.
bool CaptureChrome::captureStartVersion(fw::Ui& ui, app::Project& p, uint64_t& version) {
  const app::CaptureState& c = p.capturing().Capture;
  // A running capture's progress moves, and an open popover is built anew.
  if (c.Running || capturePopoverOpen()) return false;
  const captureProblemWords problem = captureProblem(c);
  const captureReadiness ready = readinessOf(p);
  const std::string blocked = captureBlocked(ready);
  const app::Snapshot& snap = ws.snapOf(p);
  const bool noFrames = !snap.View || snap.View->Frames.empty();
  const bool prompting = snap.Map && ws.mapFace().mapAsksToCapture(*snap.Map);
  // The seed spells "capt" in ASCII: each kept part starts from its own name.
  uint64_t v = mixVersion(uint64_t(0x63617074), static_cast<const void*>(&theme::For(ui)));
  v = mixVersion(mixVersion(mixVersion(v, problem.title), problem.detail), blocked);
  // Mixes in the finished help text and not the time it depends on, so the version moves only when
  // the wording does.
  v = mixVersion(v, captureHelpFor(ready, p.Name, c, ws.a.clock().Now()));
  // Three flags packed in one number: no frames is 1, prompting 2, log offered 4. No frames with a
  // log on offer gives 5.
  v = mixVersion(v, uint64_t(noFrames) | uint64_t(prompting) << 1 | uint64_t(captureLogOffered(c)) << 2);
  version = v;
  return true;
}

void CaptureChrome::captureInHeader(fw::Ui& ui, app::Project& p) {
  if (p.Demo) return;
  const theme::Tokens& tk = theme::For(ui);
  const app::CaptureState& c = p.capturing().Capture;
  captureProblemWords problem;
  if (!c.Running) {
    // Looked up only when idle, so during a run the previous problem stays empty and the capsule
    // shows progress in its place.
    problem = captureProblem(c);
    if (problem.title.empty()) cap.problemOpen = false;
  }
  fw::Style gap;
  gap.width = 4;
  gap.shrink = 0;
  ui.Box("capture-gap", gap);
  // Nothing to add beside the button, so it is drawn alone with its own height and border. In the
  // capsule below it is passed height 0 and the capsule supplies both.
  if (!c.Running && problem.title.empty()) {
    captureButton(ui, p, 28);
    return;
  }
  fw::Style capsule;
  capsule.axis = fw::Axis::Row;
  capsule.height = 28;
  capsule.radius = 999;
  capsule.border_width = 0.5f;
  capsule.border_color = tk.Hairline;
  // Cuts the square hover tints of the outer segments to the capsule's round ends.
  capsule.clip = true;
  capsule.align_items = fw::Align::Stretch;
  capsule.shrink = 0;
  auto divider = [&](fw::Key key) {
    fw::Style d;
    d.width = 0.5f;
    d.background = tk.Hairline;
    d.shrink = 0;
    ui.Box(std::move(key), d);
  };
  ui.Row("capture-element", capsule, [&] {
    captureButton(ui, p, 0);
    divider("capture-divider");
    if (c.Running) {
      fw::Style row;
      row.axis = fw::Axis::Row;
      row.padding = fw::Edges(0, 10);
      row.align_items = fw::Align::Center;
      row.shrink = 0;
      ui.Row("capture-progress-wrap", row, [&] { captureProgress(ui, 12, c); });
    } else {
      fw::Style bs;
      bs.padding = fw::Edges(0, 10);
      captureProblemButton(ui, p, bs, problem.title, 12, problem.detail);
    }
    // The same test captureLogButton makes itself, repeated here so that no divider is left
    // without a button after it.
    if (captureLogOffered(c)) {
      divider("capture-log-divider");
      captureLogButton(ui, p, 0);
    }
  });
}

// True for a running capture, a problem to show, or a map with a known commit and at least one
// journey. It is not a pure question: once there is no problem, it also closes the problem's
// popover.
bool CaptureChrome::hasCaptureLine(app::Project& p) {
  const app::CaptureState& c = p.capturing().Capture;
  if (c.Running) return true;
  if (!captureProblem(c).title.empty()) return true;
  cap.problemOpen = false;
  auto snap = p.Snapshot();
  if (!snap.Map) return false;
  // The snapshot's own commit comes first; the project's is the fallback when the map names none.
  std::string commit = snap.Map->Commit.empty() ? p.MapCommit() : snap.Map->Commit;
  return !commit.empty() && snap.Map->Index && !snap.Map->Index->Journeys.empty();
}

void CaptureChrome::followCapture(app::Project& p) {
  const app::CaptureState& c = p.capturing().Capture;
  // The problem's popover goes with its problem, whichever header shows it.
  if (cap.problemOpen && !c.Running && captureProblem(c).title.empty()) cap.problemOpen = false;
  // A default end time means that no capture has ended yet.
  if (c.Running || c.Ended == app::WallTime{}) return;
  if (c.Ended == cap.captureSaid) return;
  // Remembered before the outcome is looked at, so a failed, partial or old capture is also dealt
  // with once and not weighed again on the next call.
  cap.captureSaid = c.Ended;
  if (c.Outcome != "passed" || c.Partial || !c.Err.empty()) return;
  // A capture that ended 20 seconds ago, perhaps before its project was opened, is marked as said
  // without a notice; one that ended 14 seconds ago is announced.
  if (ws.a.clock().Now() - c.Ended >= std::chrono::seconds(15)) return;
  std::string words = "Captured " + c.StatusWords().first;
  if (std::string replaced = c.ReplacedWords(); !replaced.empty()) words += ". " + replaced;
  // Passed as an argument to "%s", so a percent sign in the words is printed and not read as a
  // format.
  ws.say("%s", words);
}

// Covers the flows sheet as well as the capture sheet, but not the popovers, which
// capturePopoverOpen answers for.
bool CaptureChrome::captureSheetOpen() const {
  return cap.captureSheet.Open || cap.flowsSheet.Open;
}

bool CaptureChrome::capturePopoverOpen() const { return cap.captureOpen || cap.problemOpen; }

}  // namespace tandrel::ui::shell
