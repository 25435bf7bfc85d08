// Playing captured screens on the map: which stored frame each card shows on
// each canvas, the hotspots of a frame, and the saved scenes and scrolled
// element trees of selected cards. The workspace owns one playState; a newly
// opened project starts with an empty one. UI thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/code/frame_elements.h"
#include "app/live/play.h"
#include "app/map/map.h"
#include "app/map/once.h"
#include "app/root/clock.h"
#include "app/root/project.h"
#include "store/capture/frame_scenes.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::shell {

class workspace;

// A card on one canvas: the pane whose canvas it is, and the card's key (its
// map frame's Key, else its ID), so a play survives a reload that renames it.
struct playKey {
  std::string cv;
  std::string card;
  auto operator<=>(const playKey&) const = default;
};

struct cardPlay {
  app::Play play;
  std::string id;  // the card's map frame id when the play was set
};

// A stored frame's saved scene: loading, or loaded with or without a scene.
struct sceneLoad {
  bool loading = false;
  std::shared_ptr<const store::FrameScene> fs;
};

// The elements of a scrolled card, made for one stored frame.
struct projection {
  std::string stored;
  std::shared_ptr<const app::FrameElements> fe;
};

// The open "Next Screens" menu of one card: a hotspot's outcomes, or the
// ways on from the card's screen (exactly one of the two is filled).
struct outcomeMenu {
  std::string cv;
  std::string card;
  std::vector<app::Outcome> items;
  std::vector<app::Way> ways;
  // The canvas's selection and the map's filter when it opened: the menu
  // lists one screen's next screens, so it closes once either moves on.
  std::vector<std::string> chosen;
  std::string filter;
};

struct outcomeRow {
  app::Outcome o;
  std::string name, detail;
};

// (canvas, card id).
using cardOnCanvas = std::pair<std::string, std::string>;

struct playState {
  std::map<playKey, cardPlay> plays;
  int64_t seen = 0;  // bumped on every change of a play
  std::set<playKey> resets;  // scroll positions to put back on the next frame
  std::map<std::string, sceneLoad> scenes;  // by stored frame id
  std::set<std::string> failed;             // scenes whose failure was said
  std::map<std::string, std::vector<app::Transition>> placed;  // by stored frame id
  std::set<std::string> placing;
  app::WallTime placedAt{};  // the snapshot placed belongs to
  std::map<cardOnCanvas, projection> projected;
  std::map<cardOnCanvas, std::string> fed;  // the stored frame whose elements the canvas has
  std::optional<outcomeMenu> outcomes;
};

// A card's history keeps this many screens.
inline constexpr size_t kPlayHistory = 200;
// Saved scenes are read within this long.
inline constexpr std::chrono::seconds kSceneLoadLimit{30};

// The menu's rows: outcome rows first, then way rows.
std::vector<outcomeRow> rows(const outcomeMenu& m);
// The Says texts that occur among the ways with different platform lists.
std::set<std::string> platformsDiffer(const std::vector<app::Way>& ways);
// The platforms named, sorted and joined by ", ".
std::string platformWords(const std::vector<std::string>& platforms);
// A stored frame shown in a card's place: the card's name, place and look,
// and its badge while the proof and data agree.
app::MapFrame playedAs(app::MapFrame shown, const app::MapFrame& card);
// The count words of the Next Screens help: "1 interaction", "1,200 interactions".
std::string interactionWords(size_t n);

// Playing as the window drives it: the canvases' cards and plays, taps on
// hotspots and the outcomes they lead to, the saved scenes of selected
// cards and the action bar of a canvas's single selected frame. A canvas is
// named by its pane id ("map" for the lead map).
class ScreenPlayer {
 public:
  ScreenPlayer(workspace& ws, playState& play) : ws(ws), play(play) {}
  workspace& ws;
  playState& play;  // the map mount's

  std::shared_ptr<const app::Map> mapOn(app::Project& p, const std::string& cv) const;
  std::pair<app::MapFrame, bool> cardOn(const std::string& cv, const std::string& id);
  // The map of that canvas when it holds the frame, else of another pane that does; none when none does.
  std::shared_ptr<const app::Map> mapHolding(app::Project& p, const std::string& cv, const std::string& id) const;
  std::pair<app::Play, bool> playOf(const std::string& cv, const app::MapFrame& f);
  std::pair<app::MapFrame, bool> frameOfOn(const std::string& cv, const std::string& id);
  std::pair<app::MapFrame, bool> frameOf(const std::string& id);
  std::string selectionCanvas(const std::string& id = "") const;  // the canvas holding the selection
  std::vector<app::Transition> hotsOf(app::Project& p, const std::string& frame_id);
  void placedFor(app::Project& p);
  void placeControls(app::Project& p, const std::string& frame_id);
  void onHot(const std::string& cv, const std::string& id, int hotspot);
  void followOutcome(const std::string& cv, const std::string& id, const app::Outcome& o);
  void goToCard(const std::string& cv, const std::string& id);
  void playBack(const std::string& cv, const std::string& id);
  void playReset(const std::string& cv, const std::string& id);
  void setPlay(const std::string& cv, const std::string& key, const app::MapFrame& f, const app::Play& pl);
  std::pair<bool, bool> playMenuFacts(const std::string& cv, const std::string& id);
  std::vector<canvas::FrameAction> playActions(const std::string& cv, const app::MapFrame& f);
  std::pair<canvas::FrameAction, bool> waysOnAction(const std::string& cv, const app::MapFrame& f);
  void outcomeView(fw::Ui& ui, const std::string& pane, float width);
  // The "Next Screens" or "Leads to" menu for this canvas and card, as the
  // canvas's selection and the map's filter stand now.
  void openOutcomes(const std::string& cv, const std::string& card, std::vector<app::Outcome> items,
                    std::vector<app::Way> ways);
  std::string outcomesFilter() const;
  void unbuild();  // every scene is rebuilt on the next frame
  int64_t playsSeen() const;  // bumped on every change of a play
  // Saved scenes of selected cards.
  void feedLayers(app::Project& p, const std::string& cv);
  void loadScene(app::Project& p, const std::string& frame_id);
  void onScrolled(const std::string& cv, const std::string& id);
  std::shared_ptr<const app::FrameElements> elementsOf(const std::string& cv, const std::string& id,
                                                       const std::string& frame_id);
  void putResetsBack(const std::string& cv);
  // The frame action bar of a canvas's single selected frame.
  std::pair<std::string, std::vector<canvas::FrameAction>> frameActions(app::Project& p, const std::string& pane);
  canvas::FrameAction liveAction(app::Project& p, const std::string& pane, const app::MapFrame& f);
  canvas::FrameAction commentAction(const std::string& pane);
};

}  // namespace tandrel::ui::shell
