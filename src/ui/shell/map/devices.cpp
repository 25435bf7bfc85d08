/*
 * Puts one screen's captures from several devices in place of a pane's canvas, and draws the map
 * header's device chip and the offers to capture what a screen pair lacks. showStack fills the
 * shared stackSide from the project's model and records the pane it takes over; stackPane draws it
 * there and refreshes the entries when the project's version changes. The view's back and open
 * handlers only leave a mark in stackSide and ask for a redraw. settleStack acts on the mark while
 * the view is not running, because both answers end in closeStack, which destroys the view's
 * state.
 */
#include "ui/shell/map/devices.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <unordered_map>
#include <utility>

#include "app/map/devices.h"
#include "app/map/map.h"
#include "app/map/map_ops.h"
#include "app/map/pair.h"
#include "app/root/project.h"
#include "app/root/project_settings.h"
#include "app/root/words.h"
#include "base/result.h"
#include "devices/devices.h"
#include "store/capture/project_view.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/store.h"
#include "ui/devicestack/devicestack.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/shell/map/looks.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

// The braces fill both view structs by position, so the order here has to match the order of their
// fields. Entries start empty and are appended in the model's order.
devicestack::DeviceStack stackOf(const app::DeviceStack& s) {
  devicestack::DeviceStack out{s.ID, s.Key, s.Name, s.Route, s.Platform, s.Platforms, {}};
  out.Entries.reserve(s.Entries.size());
  for (const auto& e : s.Entries)
    out.Entries.push_back({e.Device, e.Frame, e.StepID, e.Image, e.Path, e.W, e.H, e.Frames, e.Commit, e.Unsized});
  return out;
}

// The leading count is of all the names, not of those left out: five names give "5 journeys: ",
// the first three and "and 2 more", while three names are listed in full with no tail.
std::string offDeviceWords(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::string out = wording::Count(int64_t(names.size()), "journey") + ": ";
  size_t shown = std::min<size_t>(3, names.size());
  for (size_t i = 0; i < shown; ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  if (names.size() > shown) out += " and " + wording::Number(int64_t(names.size() - shown)) + " more";
  return out;
}

// Only the two iOS marks take an article: "ios" reads "the iOS app", while "web" stays "Web".
// Other values use the mark as PlatformMark gives it.
std::string notCapturedWords(const std::string& platform) {
  std::string words = app::PlatformMark(platform);
  if (platform == "ios" || platform == "ios-presentation") words = "the " + words;
  return "Not captured on " + words;
}

std::string deviceChipTip(const std::string& name, const std::string& fallback, const std::vector<std::string>& off) {
  if (off.empty()) return "Map shown as " + name + ". Click to switch back to " + fallback + ".";
  return "Map shown as " + name + ". Not captured on " + name + " for " + offDeviceWords(off) +
         ". Click to switch back to " + fallback + ".";
}

// Keeps one answer, for the last frame asked about, so repeated calls for the same frame cost one
// StackHas. Another frame, another project or a new version asks again. Captureless frames and
// cards are refused first and leave the kept answer alone.
bool DevicesPane::hasDevices(app::Project& p, const app::MapFrame& f) {
  if (f.FrameID.empty() || f.Card) return false;
  if (stack.hasProject != &p || stack.hasFrame != f.FrameID || stack.hasVersion != p.Version) {
    stack.hasProject = &p;
    stack.hasFrame = f.FrameID;
    stack.hasVersion = p.Version;
    stack.has = p.map().StackHas(f.FrameID);
    ++stack.asked;
  }
  return stack.has;
}

// Closes the stack whichever pane it stands in; otherwise cv must have exactly one selected frame.
// A card, or an id the snapshot's map does not have, ends it without a notice.
void DevicesPane::toggleStack(app::Project& p, canvas::Canvas& cv) {
  if (stack.state) {
    closeStack();
    return;
  }
  auto ids = cv.Selected();
  if (ids.size() != 1) {
    ws.say("Select one screen to compare across devices");
    return;
  }
  auto snap = p.Snapshot();
  if (!snap.Map) return;
  auto [f, ok] = snap.Map->Frame(ids.front());
  if (!ok || f.Card) return;
  showStack(p, &cv, f);
}

// cv tells which pane the stack takes over; null, or a canvas that no pane holds, falls back to
// the lead map pane. Each early return comes before closeStack, so a refused call leaves a stack
// that is already shown as it was.
void DevicesPane::showStack(app::Project& p, canvas::Canvas* cv, const app::MapFrame& f) {
  auto snap = p.Snapshot();
  if (!snap.View || !snap.View->Frames.contains(f.FrameID)) return;
  const auto& stored = snap.View->Frames.at(f.FrameID);
  if (!stored) return;
  auto built = p.map().DevicesOf(stored->ScreenID, f.FrameID);
  if (!built || built->Entries.size() < 2) {
    ws.say("This screen was captured on one device");
    return;
  }
  std::string pane;
  for (const auto& [id, st] : ws.panes)
    if (cv && st.canvas && st.canvas->cv.get() == cv) pane = id;
  if (pane.empty() && cv && ws.mapCanvas && ws.mapCanvas->cv.get() == cv) pane = "map";
  if (pane.empty()) {
    ws.ensureMap();
    pane = ws.leadID();
  }
  closeStack();
  p.map().AskStackThumbs(*built);
  auto view = stackOf(*built);
  // Needed even after closeStack, which returns early when nothing is shown and then leaves the
  // kept hasDevices answer and the marks in place.
  stack = {};
  stack.state.emplace(devicestack::New(
      &view, f.FrameID, [](const std::string& path) { return canvas::DecodeFile(path); }));
  stack.in = pane;
  stack.project = p.weak_from_this();
  stack.screen = built->ID;
  stack.name = built->Name.empty() ? built->Route : built->Name;
  stack.platform = built->Platform;
  stack.platforms = built->Platforms;
  stack.version = p.Version;
  ws.choosePane(pane);
}

// Adds no row for a frame without a stack. The handler holds a copy of the frame and a weak
// project, so choosing the row after the project is gone does nothing; if the pane has no canvas
// by then, showStack gets null and uses the lead pane.
void DevicesPane::devicesItem(app::Project& p, fw::Menu& m, const std::string& pane, const app::MapFrame& f) {
  if (!hasDevices(p, f)) return;
  // The pane is looked up again when chosen: it may have closed since the menu opened.
  m.Item("Show Devices").OnChoose([this, pane, f, weak = p.weak_from_this()] {
    auto pp = weak.lock();
    if (!pp) return;
    auto pc = ws.canvasOf(pane);
    showStack(*pp, pc ? pc->cv.get() : nullptr, f);
  });
}

// stack.in is read before the reset wipes it, so the keys go back to the pane the stack stood in.
// The reset also drops the kept hasDevices answer and both marks.
void DevicesPane::closeStack() {
  if (!stack.state) return;
  ws.keysTo = stack.in;
  stack.state->Close();
  stack = {};
}

// The platform is copied into the look before closeStack empties the stack. e must not refer into
// the shown stack's own entries: closeStack destroys those, and e.Frame is read afterwards. An
// unsized entry gives a look with a platform and an empty device id.
void DevicesPane::openStacked(app::Project& p, const devicestack::DeviceEntry& e) {
  app::Look look{stack.platform, e.Unsized ? std::string() : e.Device.ID};
  auto snap = p.Snapshot();
  closeStack();
  if (!snap.View) return;
  auto it = snap.View->Frames.find(e.Frame);
  if (it == snap.View->Frames.end() || !it->second) return;
  std::string screen = it->second->ScreenID;
  // The look is set for the whole screen, found through the stored frame, and not for the one
  // capture that was opened.
  ws.mapPanes().looks.changeLooks(p, "Screen shown as " + look.Name(),
                                  [&](app::Project& q) { q.map().SetScreenLook(screen, look); });
}

bool DevicesPane::stackShown() const { return stack.state.has_value(); }

// Settles first, so a waiting back or open already counts as closed in this answer. A pane that
// does not hold the stack leaves its marks alone.
bool DevicesPane::stackedIn(app::Project& p, const std::string& id) {
  if (stack.in == id) settleStack(p);
  return stack.state && stack.in == id;
}

// Each mark is cleared as it is taken, so it acts once. The entry is moved into a local, which
// keeps it alive while closeStack resets the stack. An open wins over a back, since opening closes
// the stack as well.
void DevicesPane::settleStack(app::Project& p) {
  if (auto e = std::exchange(stack.opening, std::nullopt)) {
    openStacked(p, *e);
    return;
  }
  if (std::exchange(stack.closing, false)) closeStack();
}

void DevicesPane::stackPane(fw::Ui& ui, app::Project& p, const std::string& id) {
  settleStack(p);
  if (!stack.state) return;
  if (stack.project.lock().get() != &p) {
    closeStack();
    return;
  }
  // The stack is asked for again with the frame at cur, and Set gets that frame along with the new
  // entries. One entry is enough to stay open here, though opening needs two; none closes it. With
  // cur out of range the old entries stay and only the version moves on.
  if (stack.version != p.Version) {
    devicestack::State& st = *stack.state;
    if (st.cur >= 0 && size_t(st.cur) < st.entries.size()) {
      std::string frame = st.entries[size_t(st.cur)].Frame;
      auto built = p.map().DevicesOf(stack.screen, frame);
      if (!built || built->Entries.empty()) {
        closeStack();
        return;
      }
      p.map().AskStackThumbs(*built);
      auto view = stackOf(*built);
      st.Set(&view, frame);
      stack.platform = built->Platform;
      stack.platforms = built->Platforms;
    }
    stack.version = p.Version;
  }
  stackHeader(ui, p, id);
  devicestack::Actions act;
  act.OnBack = [this] {
    stack.closing = true;
    ws.a.redraw();
  };
  act.OnOpen = [this](const devicestack::DeviceEntry& e) {
    stack.opening = e;
    ws.a.redraw();
  };
  fw::Style rest;
  rest.grow = 1;
  rest.basis = 0;
  rest.min_height = 0;
  ui.Column("stack-body", rest, [&] {
    if (stack.state) devicestack::View(ui, *stack.state, act, [this] { ws.a.redraw(); });
  });
  // Acts on a mark left while the view ran just above, without waiting for another frame. View has
  // returned by now, so its state can be dropped.
  settleStack(p);
}

void DevicesPane::stackHeader(fw::Ui& ui, app::Project&, const std::string& id) {
  const theme::Tokens& tk = theme::For(ui);
  theme::PaneHeader(ui, id == "map" ? std::string("canvas-header") : "canvas-header-" + id, [&] {
    ws.headerStart(ui, id);
    fw::Style keep;
    keep.shrink = 0;
    // This button belongs to the header and not to the view's state, so its click can close the
    // stack directly instead of leaving a mark.
    ui.Box("stack-to-map", keep, [&] { theme::BackButton(ui, "Map", false).OnClick([this] { closeStack(); }); });
    std::string sub = stack.platforms >= 2 ? app::PlatformMark(stack.platform) : std::string();
    auto parts = theme::PaneTitle(ui, "stack-title", "", stack.name, sub, tk.TextMutedOnFill, tk.TextMutedOnFill);
    if (parts.row) parts.row->Label(stack.name);
    if (parts.name) ws.grip(ui, *parts.name, id);
    fw::Style spacer;
    spacer.grow = 1;
    ui.Box("pane-spacer", spacer);
    ws.paneControls(ui, id, true);
  });
}

// Draws nothing while the map's look is the zero Look, its default. A click sets that zero Look
// again, which makes the chip disappear.
void DevicesPane::deviceChip(fw::Ui& ui, app::Project& p) {
  const app::Look& look = p.map().MapLook();
  if (look.IsZero()) return;
  const theme::Tokens& tk = theme::For(ui);
  std::string name = look.Name();
  std::string main = app::MainDevice(p);
  std::string fallback = main.empty() ? "the default device" : app::DeviceName(main);
  std::vector<std::string> off = app::OffDevice(p.Snapshot());
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.padding = fw::Edges(2, 7);
  s.Gap(4);
  s.radius = 5;
  s.shrink = 0;
  s.align_items = fw::Align::Center;
  auto weak = p.weak_from_this();
  fw::Node& chip = ui.Row("map-device", s, [&] {
    fw::TextStyle ts;
    ts.size = 12;
    ts.weight = 500;
    ts.wrap = false;
    ts.color = tk.TextMutedOnFill;
    ui.Text("map-device-name", name, ts);
    theme::Icon(ui, "xmark", 9, tk.TextMutedOnFill);
  });
  theme::HoverTint(ui, chip, true);
  chip.role = fw::Role::Button;
  chip.Label("Map as " + name + ", go back to " + fallback);
  chip.Tooltip(deviceChipTip(name, fallback, off));
  chip.OnClick([this, weak] {
    if (auto pp = weak.lock()) ws.mapPanes().looks.showMapAs(*pp, app::Look{});
  });
}

// The pointer belongs to the map it came from and should not be stored: pairHeld keeps the lead
// pane's map only until the next call for that pane. Other kinds of pane, and a map pane that is
// not the lead one, give null.
const app::ScreenPair* DevicesPane::pairOf(app::Project& p, const std::string& id) {
  auto [shown, ok] = ws.tiles.spec(id);
  if (!ok) return nullptr;
  if (shown.Kind == "pair") {
    auto pc = ws.canvasOf(id);
    return pc && pc->m && pc->m->Pair ? pc->m->Pair.get() : nullptr;
  }
  if (shown.Kind == "map" && id == ws.leadID()) {
    auto snap = p.Snapshot();
    // The snapshot's map outlives this frame's use of its pair.
    pairHeld = snap.Map;
    return snap.Map && snap.Map->Pair ? snap.Map->Pair.get() : nullptr;
  }
  return nullptr;
}

// A platform is offered only if it was not walked and the core can draw it. A pair lacking the iOS
// app shows no offer without such a core, and then no column is added either.
void DevicesPane::pairOffers(fw::Ui& ui, app::Project& p, const std::string& id) {
  const app::ScreenPair* pair = pairOf(p, id);
  if (!pair) return;
  std::vector<std::string> offered;
  for (const auto& l : pair->Lacks)
    if (!l.Walked && p.map().CoreDraws(l.Platform)) offered.push_back(l.Platform);
  if (offered.empty()) return;
  std::string why = captureBlocked(p);
  bool blocked = !why.empty();
  const theme::Tokens& tk = theme::For(ui);
  fw::Style col;
  col.absolute = true;
  col.bottom = 52;
  col.left = 16;
  col.Gap(6);
  ui.Column("pair-offers", col, [&] {
    for (const auto& platform : offered) pairOffer(ui, tk, platform, why, blocked);
  });
}

// A blocked offer stays visible with faint text; the reason becomes its tooltip and no click
// handler is attached.
void DevicesPane::pairOffer(fw::Ui& ui, const theme::Tokens& tk, const std::string& platform, const std::string& why,
                          bool blocked) {
  fw::Style card;
  card.axis = fw::Axis::Row;
  card.padding = fw::Edges(4, 6, 4, 12);
  card.Gap(8);
  card.align_items = fw::Align::Center;
  fw::Node& n = ui.Row("pair-offer-" + platform, card, [&] {
    fw::TextStyle muted;
    muted.wrap = false;
    muted.color = tk.TextMuted;
    ui.Text("pair-offer-text", notCapturedWords(platform), muted);
    fw::Style bs;
    bs.height = 24;
    bs.padding = fw::Edges(0, 8);
    bs.radius = 6;
    bs.shrink = 0;
    bs.align_items = fw::Align::Center;
    bs.justify = fw::Justify::Center;
    fw::Node& b = ui.Box("pair-capture-" + platform, bs, [&] {
      fw::TextStyle ts;
      ts.size = 12;
      ts.weight = 500;
      ts.wrap = false;
      ts.color = blocked ? tk.TextFaint : tk.Accent;
      ui.Text("pair-capture-text", "Capture Now", ts);
    });
    theme::HoverTint(ui, b, !blocked);
    b.role = fw::Role::Button;
    b.Label("Capture Now on " + app::PlatformMark(platform));
    if (blocked) {
      b.Disable(why);
      b.Tooltip(why);
    } else {
      // The platform is copied because the caller's list is gone by the time of the click.
      // wantPlatform is read at the click, so it may be set after this row is drawn; while unset,
      // the click does nothing.
      b.OnClick([this, platform] {
        if (wantPlatform) wantPlatform(platform);
      });
    }
  });
  theme::GlassSurface(ui, n, 15);
}

}  // namespace tandrel::ui::shell
