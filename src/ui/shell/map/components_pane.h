// The Components pane: one picture card per captured look of each UI
// component of the map's look, in rows by component and sections by kind,
// on a canvas of its own. The page comes from the model's LoadComponents on a
// worker; the pane keeps what it read, the chosen card, find and spotlight
// across reloads, veils the cards its filters leave out, and reviews the
// index's finds and its visual scale. The words are free functions so they
// can be checked without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/code/components_page.h"
#include "behavior/bindings.h"
#include "components/index.h"
#include "ui/canvas/canvas.h"
#include "base/result.h"
#include "ui/canvas/types.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/links.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/theme/thumbs.h"
#include "ui/theme/tokens.h"

namespace tandrel::app {
class Project;
struct Map;
}  // namespace tandrel::app

namespace tandrel::ui::shell {

class workspace;

// What the spotlight marks on the map: the map frames found, the
// component's boxes on them (fractions of each frame) and the words.
struct componentSpot {
  std::set<std::string> found;
  std::map<std::string, std::vector<canvas::Rect>> spots;
  std::string words;
};

// The find and spotlighted component of a page, by what survives a rebuild.
struct componentsChosen {
  std::string key, kind, name;
};

// The pane's state, kept by the workspace while the pane exists; emptied
// (with a new read generation) when the pane is forgotten.
struct componentsSide {
  std::unique_ptr<canvas::Canvas> cv;           // made on the pane's first draw
  std::shared_ptr<const app::Components> data;  // the page last read
  int64_t version = 0;                          // the project version asked for
  bool loading = false;
  int64_t read = 0, total = 0;  // progress of the running read
  std::string err;              // the last read's error
  std::shared_ptr<const app::Components> built;  // the page whose scene is on the canvas
  int64_t refit = 0;            // draws left that fit the canvas to all
  std::string chosen;           // the chosen card
  int64_t find = 0;             // the chosen find's position + 1
  std::string query;
  bool finds = false;  // the review panel is asked for
  int64_t onMap = 0;   // the spotlighted component's position + 1
  int64_t onMapAt = 0;  // raised whenever the spotlight may have changed
  bool focusOnMap = false;
  bool making = false;  // an epic is being made from a find
  std::string meaning, reason;  // the find whose reason is typed, and the reason
  bool reasonShown = false;     // the reason field took focus on its first frame
  std::string off;              // the measure whose outliers the canvas shows
  bool scaleOpen = false;
  bool moreOpen = false;  // the facts' "More Actions" menu is open
  std::string reveal;  // a component waiting to be revealed, by name
  calledPlace revealAt;
  std::string revealCard;  // a card waiting to be flown to
  int64_t reads = 0;       // generation of reads
  bool stale = false;      // read again although the version did not move
  std::unique_ptr<theme::Thumbs> pics;  // the finds' pictures, made on first use

  componentsChosen chosenIn(const app::Components* page) const;
  // The review panel shows: asked for, no card of the page chosen, an index held.
  bool listing() const;
};

// The position of the component of that kind and name, else of that name, else -1.
int64_t componentAgain(const std::vector<components::Component>& list, std::string_view kind,
                       std::string_view name);
// The first card of that id.
std::pair<app::PageCard, bool> componentCard(const app::Components* page, std::string_view id);
canvas::CanvasScene componentsScene(const app::Components* page);
bool componentMatchesAction(const std::vector<behavior::ComponentOp>& ops, std::string_view text);
// The cards the pane's filters leave unveiled; none when nothing filters.
std::optional<std::set<std::string>> componentsFound(const componentsSide& s);
// The title's subtitle.
std::string componentsSubtitle(const componentsSide& s);

// The facts of a chosen card, label and value, in the column's order.
std::vector<std::pair<std::string, std::string>> componentFactRows(const app::Components& page,
                                                                   const app::PageCard& card);

// Finds.
std::string alikeWhy(const components::Find& f);
std::string findWhy(const components::Find& f);
std::string findNames(const components::Index& index, const components::Find& f);
std::string findWords(const components::Index& index, const components::Find& f);
// "Settled", "In Tasks", or "" for a find without task comments.
std::string findWorkState(const app::Components& page, int64_t find);
// The review button's tooltip.
std::string findsTip(const app::Components& page, bool asked);
// The pill of a find's work state ("Settled" or "In Tasks").
void findNoteChip(fw::Ui& ui, std::string_view work);

// The visual scale.
std::string measureWords(std::string_view measure);
std::string scaleValueWords(std::string_view unit, std::string_view value);
bool hasMeasure(const components::Index* index, std::string_view measure);
int64_t offCards(const app::Components& page, std::string_view measure);
std::string offScaleWords(const app::Components& page, std::string_view measure);
std::string offNote(const components::Index& index, std::string_view measure, std::string_view value);
// The label of a measure's outlier button; "" when no card departs on it.
std::string outlierLabel(const app::Components& page, std::string_view measure, std::string_view off);
// "16 pt 50%" style share words of a kept value: "%.0f%%".
std::string shareWords(double share);
// The colour a value reads as: six hex digits, with or without "#".
std::optional<components::Rgba> valueColour(std::string_view value);

// A colour fact: a swatch of the colour, then "#RRGGBB" in monospace.
void colourFact(fw::Ui& ui, const std::string& key, const components::Rgba& c);
// A place of code: its link (the file's base name and line, the full place
// as its tooltip), a spacer and muted words.
void callRow(fw::Ui& ui, const theme::Tokens& tk, const std::string& row, const std::string& link,
             const std::string& file, int64_t line, const std::string& words, std::function<void()> open);

// The pane itself: opening and closing it, its canvas, header tools and
// menus, the reads of the page, the finds review and the visual scale. What
// it read and chose stays in the map mount's componentsSide.
class ComponentsPane {
 public:
  ComponentsPane(workspace& ws, componentsSide& comp) : ws(ws), comp(comp) {}
  workspace& ws;
  componentsSide& comp;  // the map mount's

  void openComponents();
  void toggleComponents();
  void componentsButton(fw::Ui& ui);
  paneTitleWords componentsTitle() const;
  void componentsTools(fw::Ui& ui, app::Project& p);
  // The header's tools it had no room for (their keys), in the pane's menu.
  void componentsToolItems(fw::Menu& m, const std::vector<std::string>& cut);
  void clearComponentsFilter();
  void toggleFinds();
  void componentsView(fw::Ui& ui, app::Project& p);
  void componentsStep(fw::Ui& ui);
  void forgetComponents();
  // The pane's canvas, none before its first draw or once forgotten; whether
  // its tools show (an index was read); what they are kept under.
  canvas::Canvas* componentsCanvas() const;
  bool componentsTooled() const;
  uint64_t componentsToolsVersion(const theme::Tokens& tk) const;
  void wantComponents(app::Project& p);
  void componentsRead(app::Project& p, int64_t reads, int64_t version, std::shared_ptr<const app::Components> page,
                      base::Status st);
  void revealComponentNow();
  void showInComponents(const std::string& name, const std::string& file, int64_t line);
  // Following a person whose view is on a card of the pane.
  void followOntoCard(const std::string& target);
  // The component words of an element of a screen's tree, and the action that shows it.
  std::pair<std::string, std::function<void()>> elementUse(const std::string& name, const std::string& file,
                                                           int64_t line);
  void findsButton(fw::Ui& ui, app::Project& p);
  void componentFinds(fw::Ui& ui, app::Project& p);
  void chooseFind(int64_t find);
  void showFindComponent(int64_t component, const std::string& picture);
  void findActions(fw::Ui& ui, int64_t find);
  // A find's picture, scaled down (never up) into most width by most height;
  // none without a file or a size.
  fw::Node* findPicture(fw::Ui& ui, const std::string& key, const std::string& path, double w, double h,
                        double mostW, double mostH);
  void findComponents(fw::Ui& ui, int64_t find);
  void endReason(const std::string& key, bool commit);
  // The answer of a kind or mark write: the store's words said, else a
  // fresh read asked; dropped once another project is open.
  std::function<void(base::Status)> componentsWritten(const std::shared_ptr<app::Project>& p);
  void setFindIntended(const std::string& key, const std::string& reason);
  bool findsLocal() const;
  void epicFromFind(int64_t find);
  void setComponentKind(const std::string& name, const std::string& kind);
  void toggleComponentOnMap(int64_t component);
  void componentsMenu(app::Project& p, fw::Menu& m);
  componentSpot componentOnMap(app::Project& p, const app::Map* map) const;
  void showComponentOpOnMap(const behavior::ComponentOp& o);
  void componentsEmptyMenu(fw::Menu& m);
  void componentMenuItems(app::Project& p, fw::Menu& m, const app::PageCard& card);
  void componentFacts(fw::Ui& ui, app::Project& p, const app::PageCard& card);
  void scaleButton(fw::Ui& ui);
  void showOutliers(const std::string& measure);
  void scaleKeptRow(fw::Ui& ui, const std::string& measure, const std::string& unit,
                    const std::vector<components::KeptValue>& kept);
  void scaleOddRows(fw::Ui& ui, const std::string& measure, const std::string& unit,
                    const std::vector<components::OddPlace>& odd);
  bool spotlit_ = false;  // the lead map shows the component's spotlights
};

}  // namespace tandrel::ui::shell
