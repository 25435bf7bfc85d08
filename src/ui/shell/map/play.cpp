// Playing a captured screen: the play of every card on every canvas, what a
// card shows, a frame's hotspots (placed on its saved scene once loaded), and
// the reactions to a hotspot, Back One Tap and Reset Screen.
#include "ui/shell/map/play.h"

#include <algorithm>
#include <functional>

#include "app/live/live_screens.h"
#include "app/map/once.h"
#include "app/map/shared_text.h"
#include "app/root/project.h"
#include "app/root/project_settings.h"
#include "base/result.h"
#include "ui/canvas/canvas.h"
#include "ui/shell/map/components_pane.h"
#include "ui/shell/map/inspector.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/map_side.h"
#include "ui/shell/map/scene.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/scene_built.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/sidebar/state.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

namespace {

// Plays are stored under canvas name plus this key. The ID stands in when a frame has no Key.
std::string keyOf(const app::MapFrame& f) { return f.Key.empty() ? f.ID : f.Key; }

bool playable(const app::MapFrame& f) { return !f.Card && !f.FrameID.empty(); }

}  // namespace

std::string interactionWords(size_t n) { return wording::Count(static_cast<int64_t>(n), "interaction"); }

// The lead map and panes of kind "map" read the project's snapshot. Another pane uses its own map,
// and falls back to the snapshot while it has none.
std::shared_ptr<const app::Map> ScreenPlayer::mapOn(app::Project& p, const std::string& cv) const {
  if (cv != "map") {
    auto [s, ok] = ws.tiles.spec(cv);
    if (ok && s.Kind != "map")
      if (auto pc = ws.canvasOf(cv); pc && pc->m) return pc->m;
  }
  return p.Snapshot().Map;
}

// Gives null when neither the named canvas nor any pane holds the frame, so callers must test the
// result.
std::shared_ptr<const app::Map> ScreenPlayer::mapHolding(app::Project& p, const std::string& cv,
                                                         const std::string& id) const {
  if (auto m = mapOn(p, cv); m && m->Frame(id).second) return m;
  // Another pane may draw it.
  for (const auto& [pane, st] : ws.panes)
    if (st.canvas && st.canvas->m && st.canvas->m->Frame(id).second) return st.canvas->m;
  return nullptr;
}

std::pair<app::MapFrame, bool> ScreenPlayer::cardOn(const std::string& cv, const std::string& id) {
  auto p = ws.project();
  if (!p || id.empty()) return {{}, false};
  if (auto m = mapHolding(*p, cv, id)) return m->Frame(id);
  return {{}, false};
}

// More than a lookup: a play whose base no longer matches the card's capture is dropped here. The
// bool is false when the card simply shows its own capture.
std::pair<app::Play, bool> ScreenPlayer::playOf(const std::string& cv, const app::MapFrame& f) {
  if (!playable(f)) return {{}, false};
  auto it = play.plays.find({cv, keyOf(f)});
  if (it == play.plays.end()) return {{}, false};
  const app::Play& pl = it->second.play;
  // The map now shows another capture at that place.
  if (pl.base != f.FrameID) {
    // The reference pl dies with this erase, so nothing may read it afterwards.
    play.plays.erase(it);
    ++play.seen;
    return {{}, false};
  }
  // Both conditions count. Going A to B and back to A by taps leaves shown equal to base but
  // history [A, B], and that is still a play with taps to undo.
  if (pl.shown == pl.base && pl.history.empty()) return {{}, false};
  return {pl, true};
}

// Once the card is found the answer is true: if the played screen is not in the store, the card
// itself is returned instead.
std::pair<app::MapFrame, bool> ScreenPlayer::frameOfOn(const std::string& cv, const std::string& id) {
  auto [card, found] = cardOn(cv, id);
  if (!found) return {{}, false};
  auto [pl, played] = playOf(cv, card);
  auto p = ws.project();
  if (!played || !p) return {card, true};
  auto [shown, ok] = p->Snapshot().StoredFrame(pl.shown);
  if (!ok) return {card, true};
  return {playedAs(std::move(shown), card), true};
}

// Content comes from the played screen, identity and place from the card. FrameID is deliberately
// not copied, since onHot uses the result's FrameID to find the hotspots of the screen on show.
app::MapFrame playedAs(app::MapFrame shown, const app::MapFrame& card) {
  shown.ID = card.ID;
  shown.Key = card.Key;
  shown.Screen = card.Screen;
  shown.Rect = card.Rect;
  shown.Reference = card.Reference;
  shown.RefOf = card.RefOf;
  shown.Look = card.Look;
  shown.Match = card.Match;
  // The card's badge carries over only when proof and data agree; otherwise the played screen
  // keeps its own.
  if (shown.Proof == card.Proof && shown.Data == card.Data) {
    shown.Badge = card.Badge;
    shown.BadgeHelp = card.BadgeHelp;
  }
  return shown;
}

// An empty id means the workspace's selected card. When no canvas has the card selected, the
// answer is still "map".
std::string ScreenPlayer::selectionCanvas(const std::string& id) const {
  const std::string& card = id.empty() ? ws.selected : id;
  auto holds = [&](const std::shared_ptr<paneCanvas>& pc) {
    if (!pc || !pc->cv) return false;
    auto sel = pc->cv->Selected();
    return std::find(sel.begin(), sel.end(), card) != sel.end();
  };
  // The focused canvas pane when it holds the card, else the lead map, else
  // any canvas pane that holds it.
  if (auto it = ws.panes.find(ws.tiles.Focus); it != ws.panes.end() && holds(it->second.canvas)) return ws.tiles.Focus;
  if (holds(ws.mapCanvas)) return "map";
  for (const auto& [pane, st] : ws.panes)
    if (holds(st.canvas)) return pane;
  return "map";
}

std::pair<app::MapFrame, bool> ScreenPlayer::frameOf(const std::string& id) {
  return frameOfOn(selectionCanvas(id), id);
}

// Placed hotspots belong to one load of the project, so a changed LoadedAt empties the cache. Call
// this before reading or writing play.placed.
void ScreenPlayer::placedFor(app::Project& p) {
  auto at = p.Snapshot().LoadedAt;
  if (at == play.placedAt) return;
  play.placed.clear();
  play.placedAt = at;
}

// Hotspot indexes passed to onHot count into this list. Until placed hotspots arrive it returns
// the snapshot's transitions without the scrolled ones; the placement started here serves later
// calls.
std::vector<app::Transition> ScreenPlayer::hotsOf(app::Project& p, const std::string& frame_id) {
  placedFor(p);
  if (auto it = play.placed.find(frame_id); it != play.placed.end()) return it->second;
  if (auto s = play.scenes.find(frame_id); s != play.scenes.end() && !s->second.loading && s->second.fs)
    placeControls(p, frame_id);
  auto list = p.Snapshot().Transitions(frame_id);
  std::erase_if(list, [](const app::Transition& t) { return t.Scrolled; });
  return list;
}

// The placing set keeps repeated hotsOf calls from starting a second load for a frame. A failed
// load removes the mark, so a later call can try again.
void ScreenPlayer::placeControls(app::Project& p, const std::string& frame_id) {
  if (play.placing.contains(frame_id)) return;
  play.placing.insert(frame_id);
  auto weak = p.weak_from_this();
  p.live().LoadTransitions(frame_id, [this, weak, frame_id](std::vector<app::Transition> list, base::Status st) {
    auto asked = weak.lock();
    auto open = ws.project();
    // Another project's answer says nothing about this one's frames.
    if (!asked || open != asked) return;
    play.placing.erase(frame_id);
    if (!st) return;
    // Has to run before the store: if the project reloaded meanwhile, the next hotsOf would
    // otherwise clear the list just saved.
    placedFor(*open);
    play.placed[frame_id] = std::move(list);
    unbuild();
  });
}

// Marks the lead map and every pane canvas as not built, since the same card can be drawn on
// several of them.
void ScreenPlayer::unbuild() {
  ws.mapPanes().scenes.mapBuilt.built = false;
  for (auto& [id, st] : ws.panes)
    if (st.canvas) st.canvas->built.built = false;
}

// A hotspot with one outcome is followed at once; two or more open the menu. An index outside the
// current list is ignored.
void ScreenPlayer::onHot(const std::string& cv, const std::string& id, int hotspot) {
  auto p = ws.project();
  if (!p) return;
  auto [f, found] = frameOfOn(cv, id);
  if (!found || !playable(f)) return;
  auto hots = hotsOf(*p, f.FrameID);
  if (hotspot < 0 || static_cast<size_t>(hotspot) >= hots.size()) return;
  const app::Transition& hot = hots[hotspot];
  if (hot.Outcomes.empty()) return;
  if (hot.Outcomes.size() == 1) {
    followOutcome(cv, id, hot.Outcomes.front().Owned());
    return;
  }
  openOutcomes(cv, id, hot.OwnedOutcomes(), {});
}

// Callers fill either items (from onHot) or ways (from waysOnAction) and leave the other empty.
// The canvas selection and the side pane's filter are recorded as they stand at opening.
void ScreenPlayer::openOutcomes(const std::string& cv, const std::string& card, std::vector<app::Outcome> items,
                             std::vector<app::Way> ways) {
  canvas::Canvas* c = ws.canvasNamed(cv);
  play.outcomes = outcomeMenu{cv,
                              card,
                              std::move(items),
                              std::move(ways),
                              c ? c->Selected() : std::vector<std::string>{},
                              outcomesFilter()};
}

std::string ScreenPlayer::outcomesFilter() const {
  // The separator keeps neighbouring fields apart, so "ab" then "c" differs from "a" then "bc". It
  // is a char because appending the literal "\0" would add nothing.
  const char nul = '\0';
  return std::to_string(ws.mapPanes().side.state.Tab) + nul + ws.mapPanes().side.state.Query + nul +
         ws.mapPanes().side.state.screens + nul + std::to_string(ws.mapPanes().comp.onMapAt);
}

void ScreenPlayer::followOutcome(const std::string& cv, const std::string& id, const app::Outcome& o) {
  auto p = ws.project();
  if (!p) return;
  auto [card, found] = cardOn(cv, id);
  if (!found || !playable(card)) return;
  // On the each-screen-once map a screen with its own card is gone to.
  if (auto m = mapOn(*p, cv); m && !o.FrameID.empty())
    if (auto [once, ok] = app::OnceCard(*m, o.FrameID); ok && once.ID != card.ID) {
      goToCard(cv, once.ID);
      return;
    }
  const std::string key = keyOf(card);
  // A new play starts with the card's capture as both base and shown. A stored one is continued
  // only if it has the same base.
  app::Play pl{card.FrameID, card.FrameID, {}};
  if (auto it = play.plays.find({cv, key}); it != play.plays.end() && it->second.play.base == card.FrameID)
    pl = it->second.play;
  // Tapping from A to B to C leaves shown C and history [A, B]. An outcome without a frame, or
  // leading to the same screen, adds no step but still reaches setPlay, which closes the menu.
  if (!o.FrameID.empty() && o.FrameID != pl.shown) {
    pl.history.push_back(pl.shown);
    // The oldest steps go first. Reset still works after trimming because base is kept outside the
    // history.
    if (pl.history.size() > kPlayHistory)
      pl.history.erase(pl.history.begin(), pl.history.end() - kPlayHistory);
    pl.shown = o.FrameID;
  }
  setPlay(cv, key, card, pl);
}

// Selection comes first because FitSelection works on what is selected.
void ScreenPlayer::goToCard(const std::string& cv, const std::string& id) {
  canvas::Canvas* c = ws.canvasNamed(cv);
  if (!c) return;
  c->Select({id});
  ws.mapPanes().inspector.onSelect({id});
  c->FitSelection(true);
}

// Every change of play in followOutcome, playBack and playReset ends here, so the counter, the
// open menu, the picked element, the projected entry and the built scenes stay in step. Pass the
// map's own card as f, not the frame from playedAs.
void ScreenPlayer::setPlay(const std::string& cv, const std::string& key, const app::MapFrame& f,
                        const app::Play& pl) {
  play.plays[{cv, key}] = cardPlay{pl, f.ID};
  ++play.seen;
  play.outcomes.reset();
  canvas::Canvas* c = ws.canvasNamed(cv);
  // A picked element belonged to the screen the card showed before.
  if (c && c->SelectedElement().first == f.ID) c->SelectElement(f.ID, -1);
  // This cache is keyed by card ID, while plays use keyOf, so the two keys can differ.
  play.projected.erase({cv, f.ID});
  unbuild();
  // The inspector is refreshed only if the card is selected both in the workspace and on this
  // canvas; playing an unselected card leaves it alone.
  if (c && ws.selected == f.ID) {
    auto sel = c->Selected();
    // The inspector reads the card through frameOf, so it now shows the new screen.
    if (std::find(sel.begin(), sel.end(), f.ID) != sel.end()) ws.mapPanes().inspector.onSelect({f.ID});
  }
}

// playOf hands back a copy, so the step back counts only once setPlay stores it. With history [A]
// and B shown, this gives A and an empty history, which playOf then reports as not played.
void ScreenPlayer::playBack(const std::string& cv, const std::string& id) {
  auto [card, found] = cardOn(cv, id);
  if (!found) return;
  auto [pl, played] = playOf(cv, card);
  if (!played || pl.history.empty()) return;
  pl.shown = pl.history.back();
  pl.history.pop_back();
  setPlay(cv, keyOf(card), card, pl);
}

void ScreenPlayer::playReset(const std::string& cv, const std::string& id) {
  auto [card, found] = cardOn(cv, id);
  if (!found) return;
  auto [pl, played] = playOf(cv, card);
  if (!played || pl.shown == pl.base) return;
  // The entry is overwritten, not erased: base equals shown and the history is empty, so playOf
  // treats the card as unplayed.
  setPlay(cv, keyOf(card), card, app::Play{pl.base, pl.base, {}});
  play.resets.insert({cv, keyOf(card)});
}

// First says whether Back applies, second whether Reset does. After A to B to A by taps the answer
// is {true, false}.
std::pair<bool, bool> ScreenPlayer::playMenuFacts(const std::string& cv, const std::string& id) {
  auto [card, found] = cardOn(cv, id);
  if (!found) return {false, false};
  auto [pl, played] = playOf(cv, card);
  if (!played) return {false, false};
  return {!pl.history.empty(), pl.shown != pl.base};
}

// The actions capture names, not the play, and playBack and playReset look it up again, so a
// button left over from an earlier state does nothing if its step is gone.
std::vector<canvas::FrameAction> ScreenPlayer::playActions(const std::string& cv, const app::MapFrame& f) {
  std::vector<canvas::FrameAction> out;
  auto [back, reset] = playMenuFacts(cv, f.ID);
  const std::string id = f.ID;
  if (back) {
    canvas::FrameAction a;
    a.Key = "frame-play-back";
    a.Symbol = "arrow.uturn.backward";
    a.Name = a.Help = "Back One Tap";
    a.Do = [this, cv, id] { playBack(cv, id); };
    out.push_back(std::move(a));
  }
  if (reset) {
    canvas::FrameAction a;
    a.Key = "frame-play-reset";
    a.Symbol = "arrow.counterclockwise";
    a.Name = a.Help = "Reset Screen";
    a.Do = [this, cv, id] { playReset(cv, id); };
    out.push_back(std::move(a));
  }
  return out;
}

// Offered only on maps that show each screen once, and only when ways lead on from the card. The
// list is captured by value, so the menu shows the ways counted in the help text.
std::pair<canvas::FrameAction, bool> ScreenPlayer::waysOnAction(const std::string& cv, const app::MapFrame& f) {
  auto p = ws.project();
  if (!p) return {{}, false};
  auto m = mapOn(*p, cv);
  if (!m || !m->View.EachOnce()) return {{}, false};
  auto ways = app::WaysOn(*m, f.ID);
  if (ways.empty()) return {{}, false};
  canvas::FrameAction a;
  a.Key = "frame-ways-on";
  a.Symbol = "arrow.triangle.branch";
  a.Name = "Next Screens";
  a.Help = "Next Screens (" + interactionWords(ways.size()) + ")";
  const std::string id = f.ID;
  a.Do = [this, cv, id, ways] { openOutcomes(cv, id, {}, ways); };
  return {std::move(a), true};
}

// Rises when setPlay stores a play and when playOf drops an outdated one.
int64_t ScreenPlayer::playsSeen() const { return play.seen; }

}  // namespace tandrel::ui::shell
