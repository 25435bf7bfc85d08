// The controls around a live screen, drawn afresh every frame from the live
// view, the mirror state and the recorded failure: the four session actions,
// the live pill and its menu, the action bar, the state chip, the
// inspector's Live page and the shortcut that brings the keyboard back.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/live/live_origin.h"
#include "app/live/mirror.h"
#include "app/map/map.h"
#include "app/root/window.h"
#include "app/root/words.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/fw/controls/buttons.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/capture/live.h"
#include "ui/shell/map/frame_actions.h"
#include "ui/shell/map/inspector.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/play.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/menus.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// Cuts the lead only at the very start: "Live · restored from this step" becomes "restored from
// this step", while "Restored · Live · here" comes back unchanged. The result is a copy, so it may
// outlive the message it was cut from.
std::string originWords(std::string_view message) {
  constexpr std::string_view kLead = "Live · ";
  if (message.starts_with(kLead)) message.remove_prefix(kLead.size());
  return std::string(message);
}

// The order of the four slots is relied on: liveFrameActions takes the first one or two by
// position, so the actions with keys and icons must stay in front. The callbacks copy the pane and
// frame they need, since they can run after the view passed in is gone, but they do hold this
// chrome.
std::vector<sessionAction> CaptureChrome::sessionActions(const liveView& v) {
  const livePhase ph = phaseOf(v);
  const bool starting = ph == livePhase::Starting, stopping = ph == livePhase::Stopping;
  const std::string offWhy = starting ? std::string(kOnceRunning) : stopping ? std::string(kLiveStopping) : "";
  std::vector<sessionAction> out(4);
  // One slot serves two phases. Cancel and Stop Live both call stopLive(false) and differ only in
  // key, icon and name; the slot goes off once stopping has begun.
  out[0] = {starting ? "frame-cancel-live" : "frame-stop-live", starting ? "xmark" : "stop.fill",
            starting ? "Cancel" : "Stop Live", "", stopping, [this] { stopLive(false); }};
  out[1] = {"frame-stop-comment", "text.bubble", "Stop and Comment", "", ph != livePhase::Live,
            [this] { stopLive(true); }};
  out[2] = {
      "", "", "Focus Live", "", ph != livePhase::Live, [this, pane = v.pane, frame = v.frame] {
        // A pane without a canvas only skips the canvas selection; the inspector is still told and
        // the pane still revealed.
        if (canvas::Canvas* cv = ws.canvasNamed(pane)) cv->Select({frame});
        ws.mapPanes().inspector.onSelect({frame});
        ws.revealPane(pane);
      }};
  out[3] = {"", "", "Live Details", "", stopping,
            [this, pane = v.pane, frame = v.frame] { openLiveDetails(pane, frame); }};
  // Help is filled in only for actions that are off. While starting those are slots 1 and 2, while
  // stopping all four, and when live none, so the empty offWhy is never used then.
  for (sessionAction& s : out)
    if (s.Off) s.Help = offWhy;
  return out;
}

// Besides selecting the frame this records it in detailsFor. liveInspectorShown needs that mark to
// show a failed start, because by then there may be no live view to match the selection against.
void CaptureChrome::openLiveDetails(const std::string& pane, const std::string& frame) {
  if (canvas::Canvas* cv = ws.canvasNamed(pane)) cv->Select({frame});
  ws.mapPanes().inspector.selectFrame(frame);
  ws.mapPanes().inspect.detailsFor = frame;
  ws.revealPane("inspector");
}

std::vector<canvas::FrameAction> CaptureChrome::liveFrameActions() {
  std::vector<canvas::FrameAction> out;
  if (!live) return out;
  std::vector<sessionAction> all = sessionActions(*live);
  // While starting there is nothing to comment on yet, so only Cancel is offered. While stopping
  // both buttons stay, turned off, so the bar keeps its shape.
  const size_t n = phaseOf(*live) == livePhase::Starting ? 1 : 2;
  for (size_t i = 0; i < n; ++i) {
    sessionAction& s = all[i];
    canvas::FrameAction b;
    b.Key = s.Key;
    b.Symbol = s.Symbol;
    b.Name = s.Name;
    b.Off = s.Off;
    // An action that is on has no Help of its own, so its name serves instead. An off button still
    // gets a Do, which says the reason when pressed.
    b.Help = s.Help.empty() ? s.Name : s.Help;
    if (s.Off)
      b.Do = [this, help = s.Help] { ws.say("%s", help); };
    else b.Do = std::move(s.Do);
    out.push_back(std::move(b));
  }
  return out;
}

// A project that has been destroyed locks to null, which never equals the address of p, so a
// leftover view counts as being elsewhere.
bool CaptureChrome::liveHere(app::Project& p) const {
  return live && live->project.lock().get() == &p;
}

void CaptureChrome::liveShortcuts(fw::Ui& ui, app::Project& p) {
  if (!liveHere(p)) return;
  ui.FilterKeys([this](const fw::KeyEvent& e) {
    // live is tested again here because the filter runs on a later key event, when the view that
    // was present at drawing may have ended.
    if (!e.down || e.key != "Escape" || !live) return false;
    // Other modifier bits are masked out and the rest must match exactly, so Ctrl+Shift+Alt+Escape
    // is not taken. A web screen also accepts Ctrl+Escape.
    const int mods = e.mods & (fw::kCtrl | fw::kAlt | fw::kShift | fw::kSuper);
    const bool web = live->platform == "web";
    if (mods != (fw::kCtrl | fw::kShift) && !(web && mods == fw::kCtrl)) return false;
    // The pill takes the keyboard when it is next drawn.
    pillWanted = true;
    return true;
  });
}

std::string CaptureChrome::pillTip(app::Project& p, const liveView& v) {
  const livePhase ph = phaseOf(v);
  const app::MirrorState& m = app::Mirror(p);
  std::vector<std::string> lines{std::string(phaseWord(ph))};
  std::string screen = app::PlatformMark(v.platform);
  // When the pane has no such frame, the line is the platform mark alone.
  if (auto [f, found] = ws.mapPanes().player.frameOfOn(v.pane, v.frame); found)
    screen = f.Title + " · " + screen;
  lines.push_back(screen);
  lines.emplace_back(kReturnsHere);
  // At most one extra line is added. A question waiting for an answer wins over the starting
  // message, even if both are set.
  if (m.Question && !m.Running) lines.emplace_back(kReviewPermissions);
  else if (ph == livePhase::Starting && !m.Message.empty()) lines.push_back(m.Message);
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

void CaptureChrome::livePill(fw::Ui& ui, app::Project& p) {
  if (!liveHere(p)) return;
  // A shared copy, which the menu callback below also captures, so an open menu keeps its view
  // alive even if live is reset meanwhile.
  std::shared_ptr<liveView> v = live;
  const livePhase ph = phaseOf(*v);
  const theme::Tokens& tk = theme::For(ui);
  fw::Style s;
  s.width = s.height = 28;
  s.radius = 999;
  s.align_items = fw::Align::Center;
  s.justify = fw::Justify::Center;
  s.shrink = 0;
  fw::ButtonOptions o;
  o.label = "Live controls";
  o.tooltip = pillTip(p, *v);
  auto b = fw::BareButton(ui, "live-pill", s, o, [&] {
    if (ph == livePhase::Live) {
      fw::Style dot;
      dot.width = dot.height = 7;
      dot.radius = 3.5f;
      dot.background = tk.Tone(3).Mark;
      // The dot is decoration and hidden from accessibility, whereas the spinner carries the phase
      // word as its label.
      ui.Box("live-pill-dot", dot).a11y_hidden = true;
    } else {
      fw::Spinner(ui, "live-pill-spinner", 10).Label(std::string(phaseWord(ph)));
    }
  });
  // At rest the hover colour is used at 60% of its alpha, rounded to a whole step of 255: an alpha
  // of 1 gives 153/255. Hovering uses the full colour and pressing the active one.
  fw::Color fill = tk.Hover;
  if (b.pressed) fill = tk.Active;
  else if (!b.hovered) fill.a = std::clamp(std::round(255 * fill.a * 0.6f), 0.0f, 255.0f) / 255;
  b.node.style.background = fill;
  if (b.focused) {
    b.node.style.border_width = 2;
    b.node.style.border_color = tk.Focus;
    b.node.style.radius = 14;
  }
  v->pill = ui.Handle(b.node);
  // The request is cleared as it is read, so focus moves once. If it stayed set, each redraw would
  // pull the keyboard back to the pill. The handle must be stored first.
  if (std::exchange(pillWanted, false)) ui.Focus(v->pill);
  theme::MenuButton(ui, b.node, &pillOpen, [this, v](fw::Menu& m) {
    for (sessionAction& act : sessionActions(*v)) {
      auto& item = theme::MenuItemHelp(m, act.Name, act.Symbol, act.Help, act.Off);
      // An off item gets no callback and shows its reason as help, unlike an off button in the
      // action bar, which says the reason when pressed.
      if (!act.Off) item.OnChoose(std::move(act.Do));
    }
  });
}

canvas::FrameState CaptureChrome::sessionChip(const liveView& v, app::Project& p) {
  const livePhase ph = phaseOf(v);
  canvas::FrameState st;
  st.Text = std::string(phaseWord(ph));
  st.Look = ph == livePhase::Live ? 1 : 0;
  st.Busy = ph != livePhase::Live;
  if (ph == livePhase::Starting) st.Help = app::Mirror(p).Message;
  st.Do = [this, pane = v.pane, frame = v.frame] { openLiveDetails(pane, frame); };
  return st;
}

// Returns the frame to mark and its chip; an empty frame id means no chip. The numbered cases are
// in order of precedence: a session in this pane, then a failed start, then nothing while Live
// runs elsewhere, outside the main map or with previews off, and last the preview's chip.
std::pair<std::string, canvas::FrameState> CaptureChrome::frameState(app::Project& p,
                                                                     const std::string& pane) {
  // 1.
  if (liveHere(p) && live->pane == pane) return {live->frame, sessionChip(*live, p)};
  // 2.
  if (const liveSeams& failed = ws.mapPanes().live; !failed.liveFailedFrame.empty() && !failed.liveFailure.empty()) {
    canvas::FrameState st;
    st.Text = std::string(kCouldntStart);
    st.Help = failed.liveFailure;
    st.Look = 2;
    st.Do = [this, pane, frame = failed.liveFailedFrame] { openLiveDetails(pane, frame); };
    return {failed.liveFailedFrame, std::move(st)};
  }
  // 3.
  if (live || pane != "map" || ws.a.window.NoPreview) return {};
  // 4.
  return previewChip(p);
}

// A running session shows its page whenever its frame is selected. A failed start needs more: its
// details must have been opened for the selected frame, so merely selecting that frame keeps the
// usual page.
bool CaptureChrome::liveInspectorShown(app::Project& p) const {
  if (ws.selected.empty()) return false;
  if (liveHere(p) && live->frame == ws.selected) return true;
  const MapPanes& mp = ws.mapPanes();
  return mp.inspect.detailsFor == ws.selected && mp.live.liveFailedFrame == ws.selected &&
         !mp.live.liveFailure.empty();
}

void CaptureChrome::liveInspector(fw::Ui& ui, app::Project& p) {
  // A null v means the failure page, so this is to be called only when liveInspectorShown is true;
  // otherwise it would say a start failed with no reason.
  std::shared_ptr<liveView> v = liveHere(p) && live->frame == ws.selected ? live : nullptr;
  const app::MirrorState& m = app::Mirror(p);
  std::string title, detail;
  bool error = false;
  if (!v) {
    title = std::string(kCouldntStart);
    detail = ws.mapPanes().live.liveFailure;
    error = true;
  } else {
    const livePhase ph = phaseOf(*v);
    title = std::string(phaseWord(ph));
    // An error outranks the starting message, which outranks the words of the session's origin.
    // With none of them the title stands alone.
    if (!m.Err.empty()) {
      detail = m.Err;
      error = true;
    } else if (ph == livePhase::Starting && !m.Message.empty()) {
      detail = m.Message;
    } else if (m.Live) {
      detail = originWords(m.Live->Message);
    }
  }
  const theme::Tokens& tk = theme::For(ui);
  fw::Style col;
  col.grow = 1;
  col.padding = fw::Edges(16);
  col.Gap(12);
  ui.Column("live-inspector", col, [&] {
    fw::Style row;
    row.axis = fw::Axis::Row;
    row.Gap(6);
    row.align_items = fw::Align::Center;
    fw::Node& status = ui.Row("live-status", row, [&] {
      if (v && phaseOf(*v) != livePhase::Live) fw::Spinner(ui, "live-status-spinner", 10).Label(title);
      fw::TextStyle ts;
      ts.size = 13;
      ts.weight = 600;
      ts.wrap = false;
      ts.color = tk.Text;
      fw::Style keep;
      keep.shrink = 0;
      ui.Text("live-title", title, ts, keep);
      // Ordinary detail shares the title's row and gives way when space is short, with the full
      // text in its tooltip. An error goes in a box below the row instead.
      if (!error && !detail.empty()) {
        fw::TextStyle ds;
        ds.size = 13;
        ds.wrap = false;
        ds.color = tk.Tone(0).Text;
        fw::Style cut;
        cut.shrink = 1;
        cut.min_width = 0;
        ui.Text("live-detail", detail, ds, cut).Tooltip(detail);
      }
    });
    status.Label("Live status");
    if (error && !detail.empty()) {
      fw::Style line;
      ui.Box("live-reason", line, [&] { theme::ToneText(ui, 5, detail); });
    }
    // The switch works directly on the view's keepText, so the choice lasts only as long as the
    // view, and the failure page has no switch.
    if (v) {
      fw::Style keepRow;
      keepRow.axis = fw::Axis::Row;
      keepRow.Gap(6);
      keepRow.align_items = fw::Align::Center;
      ui.Row("live-keep-text-row", keepRow, [&] {
        fw::SwitchOptions so;
        so.label = "Keep typed text in captures";
        fw::Switch(ui, "live-keep-text", v->keepText, so);
        fw::TextStyle ks;
        ks.size = 12;
        ks.color = tk.Text;
        ui.Text("live-keep-text-label", so.label, ks);
      });
    }
  });
}

}  // namespace tandrel::ui::shell
