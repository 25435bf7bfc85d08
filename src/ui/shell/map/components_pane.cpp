// The Components pane: opening it, reading its page through the model,
// the title and tools, the card scene and its filter, and the reveals that
// point the pane at one component or card.
#include "ui/shell/map/components_pane.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "app/code/code_views.h"
#include "app/code/components_layout.h"
#include "app/code/components_page.h"
#include "app/root/project.h"
#include "base/error.h"
#include "behavior/bindings.h"
#include "components/index.h"
#include "components/kinds.h"
#include "components/scale.h"
#include "model/geometry.h"
#include "text/ascii.h"
#include "ui/fw/ui.h"
#include "ui/shell/map/canvases.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/filter.h"
#include "ui/theme/kit.h"
#include "ui/theme/menus.h"
#include "ui/theme/surfaces.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

namespace {

// Lower case of ASCII letters; other bytes, UTF-8 included, stay as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

// Whether text, in lower case, holds the lower-case needle; allocates nothing.
bool holdsLower(std::string_view text, std::string_view needle) {
  // An empty needle is held by every text; returning here also keeps needle[0] below from reading
  // an empty view.
  if (needle.empty()) return true;
  if (needle.size() > text.size()) return false;
  auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
  const char first = needle[0];
  // The last start tried still leaves room for the whole needle: "ick" in "onClick" has sizes 3
  // and 7, so i stops at 4, where it matches.
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (low(text[i]) != first) continue;
    size_t k = 1;
    while (k < needle.size() && low(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

canvas::Rect rectOf(const model::Rect& r) { return {r.X, r.Y, r.W, r.H}; }

}  // namespace

// Turns the positions find and onMap, both counted from one with 0 for none, into a key, a kind
// and a name that can be looked up again in another page. A position past the end of its list
// leaves its part of the result empty.
componentsChosen componentsSide::chosenIn(const app::Components* page) const {
  componentsChosen out;
  if (!page || !page->Index) return out;
  const auto& ix = *page->Index;
  if (find > 0 && find <= static_cast<int64_t>(ix.Finds.size())) out.key = ix.FindKey(ix.Finds[find - 1]);
  if (onMap > 0 && onMap <= static_cast<int64_t>(ix.Components.size())) {
    out.kind = ix.Components[onMap - 1].Kind;
    out.name = ix.Components[onMap - 1].Name;
  }
  return out;
}

// A chosen card that is on the page takes the side column from the list, so this is false then
// even with finds on.
bool componentsSide::listing() const {
  return finds && data && data->Index && !componentCard(data.get(), chosen).second;
}

// Returns a position counted from zero, or -1. The exact pass runs over the whole list before the
// name-only pass starts, so a namesake of another kind earlier in the list can't win over the same
// component further down; the second pass still finds a component whose kind has changed.
int64_t componentAgain(const std::vector<components::Component>& list, std::string_view kind,
                       std::string_view name) {
  if (name.empty()) return -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].Kind == kind && list[i].Name == name) return static_cast<int64_t>(i);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].Name == name) return static_cast<int64_t>(i);
  return -1;
}

// The card is returned as a copy, so the caller may keep it after the page is replaced. The second
// value must be read first: when it is false the card is a blank one.
std::pair<app::PageCard, bool> componentCard(const app::Components* page, std::string_view id) {
  if (!page || id.empty()) return {{}, false};
  for (const auto& c : page->Page.Cards)
    if (c.ID == id) return {c, true};
  return {{}, false};
}

// Frames carry the page's card IDs unchanged, which lets the canvas's selection, the set from
// componentsFound and the reveals all speak of the same cards. A null page gives an empty scene.
canvas::CanvasScene componentsScene(const app::Components* page) {
  canvas::CanvasScene sc;
  if (!page) return sc;
  sc.Sections.reserve(page->Page.Sections.size());
  for (const auto& s : page->Page.Sections) sc.Sections.push_back({s.Title, rectOf(s.Rect), s.Room, false});
  sc.Frames.reserve(page->Page.Cards.size());
  for (const auto& c : page->Page.Cards) {
    canvas::Frame& f = sc.Frames.emplace_back();
    f.ID = c.ID;
    f.Rect = rectOf(c.Rect);
    f.Title = c.Title;
    // A card with no picture path keeps the frame's default image, with neither hash nor path set.
    if (!c.Picture.Path.empty()) {
      f.Image.Hash = c.Picture.Key;
      f.Image.Paths[3] = c.Picture.Path;
    }
  }
  sc.Journeys.reserve(page->Page.Rows.size());
  for (const auto& r : page->Page.Rows) {
    canvas::Journey& j = sc.Journeys.emplace_back();
    j.ID = r.ID;
    j.Title = r.Title;
    j.Frames = r.Cards;
    j.Detail = r.Detail;
    j.SideBySide = true;
  }
  return sc;
}

// The text must already be in lower case, since holdsLower folds only the other side. An empty
// text matches as soon as there is one operation, and no operations match nothing.
bool componentMatchesAction(const std::vector<behavior::ComponentOp>& ops, std::string_view text) {
  for (const auto& o : ops)
    if (holdsLower(o.Key, text)) return true;
  return false;
}

// No value means that no filter is on; an empty set means that a filter is on and no card passes
// it. A card must pass the find, the off-scale measure and the query together. A find that names
// no components doesn't narrow the set.
std::optional<std::set<std::string>> componentsFound(const componentsSide& s) {
  if (!s.data || !s.data->Index) return std::nullopt;
  const auto& ix = *s.data->Index;
  std::string q = lower(text::TrimASCIISpace(s.query));
  std::set<int64_t> of;
  if (s.find >= 1 && s.find <= static_cast<int64_t>(ix.Finds.size()))
    of.insert(ix.Finds[s.find - 1].Components.begin(), ix.Finds[s.find - 1].Components.end());
  if (of.empty() && q.empty() && s.off.empty()) return std::nullopt;
  // The page's own operations are read in place, not copied out.
  auto opsMatch = [&](int64_t c) {
    // Operations are listed by component position, and the list may be shorter than the
    // components; a component beyond its end simply has no matching action.
    const auto& ops = s.data->operations;
    return c < static_cast<int64_t>(ops.size()) && componentMatchesAction(ops[c], q);
  };
  // Each component is matched once, not once per card.
  std::vector<int8_t> named(ix.Components.size(), -1);
  auto nameMatches = [&](int64_t c) {
    if (q.empty()) return true;
    if (c < 0 || c >= static_cast<int64_t>(ix.Components.size())) return false;
    // -1 means not tried yet, 0 and 1 are the kept answers. A name match settles it without
    // looking at the operations.
    int8_t& m = named[c];
    if (m < 0)
      m = holdsLower(ix.Components[c].Name, q) || opsMatch(c);
    return m == 1;
  };
  std::set<std::string> out;
  for (const auto& c : s.data->Page.Cards) {
    if (!of.empty() && !of.count(c.Component)) continue;
    // One value off the scale by the chosen measure is enough to keep the card, whatever its other
    // values are.
    if (!s.off.empty() &&
        std::none_of(c.Off.begin(), c.Off.end(), [&](const components::Value& v) { return v.Measure == s.off; }))
      continue;
    if (!nameMatches(c.Component)) continue;
    out.insert(c.ID);
  }
  return out;
}

// The first case that applies wins: loading progress while there is no page, then the chosen find,
// then the off-scale filter, then the totals. While the find list is showing, the chosen find is
// passed over and the later cases speak instead.
std::string componentsSubtitle(const componentsSide& s) {
  if (!s.data) {
    if (s.loading && s.total > 0)
      return "Loading " + wording::Number(s.read) + " of " + wording::Number(s.total) + " screens\u2026";
    return "";
  }
  if (!s.data->Index) return "";
  const auto& ix = *s.data->Index;
  if (s.find > 0 && !s.listing() && s.find <= static_cast<int64_t>(ix.Finds.size())) {
    std::string words = findWords(ix, ix.Finds[s.find - 1]);
    std::string work = findWorkState(*s.data, s.find - 1);
    if (!work.empty()) words += " \u00b7 " + work;
    return words;
  }
  if (!s.off.empty()) return offScaleWords(*s.data, s.off);
  return wording::Count(static_cast<int64_t>(ix.Kinds.size()), "kind") + " \u00b7 " +
         wording::Count(static_cast<int64_t>(ix.Names.size()), "component");
}

// The workspace's side.

void ComponentsPane::openComponents() {
  auto p = ws.project();
  // showInComponents makes this same check before it stores a reveal, so a refused opening leaves
  // no name waiting.
  if (!p || p->Demo) return;
  ws.openSingleton({"components", "components", "all", false}, true, ws.activeTarget());
}

void ComponentsPane::toggleComponents() {
  if (ws.paneOnShow("components")) ws.closePane("components");
  else openComponents();
}

void ComponentsPane::componentsButton(fw::Ui& ui) {
  bool on = ws.paneOnShow("components");
  theme::TogglePaneButton(ui, "toggle-components", "square.grid.2x2", "Components", on, false,
                          [this] { toggleComponents(); })
      .Tooltip(on ? "Hide Components" : "Show Components");
}

paneTitleWords ComponentsPane::componentsTitle() const {
  return {"Components", componentsSubtitle(comp), "square.grid.2x2"};
}

canvas::Canvas* ComponentsPane::componentsCanvas() const { return comp.cv.get(); }

bool ComponentsPane::componentsTooled() const {
  return comp.data && comp.data->Index;
}

// Mixed as the pane headers mix their versions: a pointer by its address, a
// text by its hash.
uint64_t ComponentsPane::componentsToolsVersion(const theme::Tokens& tk) const {
  // The seed spells "comp" in ASCII: each kept part starts from its own name.
  uint64_t v = uint64_t(0x636f6d70);
  // Without an index componentsTools draws nothing, so the bare seed is version enough.
  if (comp.data && comp.data->Index) {
    const app::Components& page = *comp.data;
    v = mixVersion(mixVersion(v, &tk), findsTip(page, comp.finds));
    // Each flag has a bit of its own, so no two combinations give the same number: a chosen find
    // with the scale open, and the rest false, is 2 + 8 = 10.
    v = mixVersion(v, uint64_t(!page.Approximate.empty()) | uint64_t(comp.find > 0) << 1 | uint64_t(!comp.off.empty()) << 2 |
                          uint64_t(comp.scaleOpen) << 3 | uint64_t(comp.finds) << 4 |
                          uint64_t(page.Index->Scale.empty()) << 5 | uint64_t(page.Index->Finds.empty()) << 6);
  }
  return v;
}

// Everything is reset except two counters. Raising reads makes the callbacks of a read still
// running fail their comparison, so they can't fill the fresh state. onMapAt moves on if a
// component was on the map, so the count shows that it was dropped.
void ComponentsPane::forgetComponents() {
  if (comp.cv) comp.cv->Close();
  int64_t reads = comp.reads + 1;
  int64_t at = comp.onMapAt + (comp.onMap > 0 ? 1 : 0);
  comp = componentsSide{};
  comp.reads = reads;
  comp.onMapAt = at;
}

// Called on each view, so it must be cheap when there is nothing to do. One read runs at a time,
// and a failed read counts as an answer for its version: it isn't repeated until the project's
// version moves or stale is set.
void ComponentsPane::wantComponents(app::Project& p) {
  if (comp.loading) return;
  if ((comp.data || !comp.err.empty()) && comp.version == p.Version && !comp.stale) return;
  // Set before the call, so a callback that came at once could still clear it.
  comp.loading = true;
  comp.version = p.Version;
  // Cleared when the read starts, not when it ends: a stale mark made meanwhile survives and
  // causes another read.
  comp.stale = false;
  // Held weakly, so a read under way doesn't keep a closed project alive; the callbacks compare it
  // with the project open when they run.
  std::weak_ptr<app::Project> asked = p.weak_from_this();
  int64_t reads = comp.reads, version = p.Version;
  p.code().LoadComponents(
      [this, asked, reads](int64_t read, int64_t total) {
        auto now = ws.project();
        if (!now || now != asked.lock() || comp.reads != reads) return;
        comp.read = read;
        comp.total = total;
      },
      [this, asked, reads, version](std::shared_ptr<const app::Components> page, base::Status st) {
        auto now = ws.project();
        if (!now || now != asked.lock()) return;
        componentsRead(*now, reads, version, std::move(page), std::move(st));
      });
}

void ComponentsPane::componentsRead(app::Project& p, int64_t reads, int64_t version,
                               std::shared_ptr<const app::Components> page, base::Status st) {
  auto open = ws.project();
  // This comes before any change to comp, loading included: after a reset, that flag may belong to
  // a newer read, which a late answer must not end.
  if (!open || open.get() != &p || reads != comp.reads) return;
  comp.loading = false;
  comp.read = comp.total = 0;
  comp.err.clear();
  // On failure the earlier page stays in comp.data; only the error is recorded.
  if (!st) {
    comp.err = st.error().Message();
    return;
  }
  if (!page) {
    comp.err = "no components page";
    return;
  }
  // Taken before the page is replaced, because find and onMap are positions in the old index and
  // may point at something else in the new one.
  componentsChosen was = comp.chosenIn(comp.data.get());
  bool spotlit = comp.onMap > 0 && !was.name.empty();
  comp.data = std::move(page);
  // The version asked for, not the present one: if the project moved on during the read,
  // wantComponents sees the difference and reads again.
  comp.version = version;
  comp.find = 0;
  comp.onMap = 0;
  if (const auto& ix = comp.data->Index) {
    if (!was.key.empty())
      for (size_t i = 0; i < ix->Finds.size(); ++i)
        if (ix->FindKey(ix->Finds[i]) == was.key) {
          comp.find = static_cast<int64_t>(i) + 1;
          break;
        }
    // Adding one turns -1, not found, into 0, none; a component at position 4 becomes 5.
    comp.onMap = componentAgain(ix->Components, was.kind, was.name) + 1;
  }
  // A filter on a measure the new page lacks is dropped, as it would otherwise hide every card.
  if (!comp.off.empty() && !hasMeasure(comp.data->Index.get(), comp.off)) comp.off.clear();
  // Counts also when the component that was on the map is gone from the new page, since that is a
  // change too.
  if (spotlit || comp.onMap > 0) ++comp.onMapAt;
}

void ComponentsPane::componentsTools(fw::Ui& ui, app::Project& p) {
  if (!comp.data || !comp.data->Index) return;
  if (!comp.data->Approximate.empty())
    theme::Tag(ui, "Approximate", "iOS presentation rendered on Android; fonts and controls may differ.");
  // The typed query doesn't bring up this button, and clearComponentsFilter doesn't touch it.
  if (comp.find > 0 || !comp.off.empty()) {
    fw::Node& clear = theme::PaneButton(ui, "components-find-clear", "xmark.circle", "Clear Filter", false, false,
                                        [this] { clearComponentsFilter(); });
    clear.style.shrink = 0;
  }
  scaleButton(ui);
  findsButton(ui, p);
}

// Adds menu rows for those of the three tools that cut names. The ids must equal the ones the
// buttons use, and the separator waits until at least one row is certain.
void ComponentsPane::componentsToolItems(fw::Menu& m, const std::vector<std::string>& cut) {
  if (!comp.data || !comp.data->Index) return;
  const bool clear = toolCut(cut, "components-find-clear"), scale = toolCut(cut, "components-scale"),
             finds = toolCut(cut, "components-finds");
  if (!clear && !scale && !finds) return;
  const auto& ix = *comp.data->Index;
  m.Separator();
  if (clear) theme::MenuItem(m, "Clear Filter", "xmark.circle").OnChoose([this] { clearComponentsFilter(); });
  if (scale) {
    // An off-scale filter keeps the check mark on even with the scale closed; choosing the row
    // flips scaleOpen alone.
    auto& row = theme::MenuItemCheck(m, "Scale", "ruler", "", comp.scaleOpen || !comp.off.empty())
                    .OnChoose([this] { comp.scaleOpen = !comp.scaleOpen; });
    if (ix.Scale.empty()) row.Disable("No measurements yet");
  }
  if (finds) {
    auto& row = theme::MenuItemCheck(m, "Review", "eye", "", comp.finds).OnChoose([this] { toggleFinds(); });
    // While the review is on the row stays usable, even with nothing found, so that it can be
    // turned off.
    if (ix.Finds.empty() && !comp.finds) row.Disable(findsTip(*comp.data, comp.finds));
  }
}

void ComponentsPane::clearComponentsFilter() {
  comp.find = 0;
  comp.off.clear();
}

void ComponentsPane::componentsView(fw::Ui& ui, app::Project& p) {
  wantComponents(p);
  if (!comp.cv) {
    canvas::Options o;
    o.OnSelect = [this](const std::vector<std::string>& ids) {
      ws.choosePane("components");
      // Only a single selected card counts as chosen; none or several clear it.
      comp.chosen = ids.size() == 1 ? ids[0] : "";
    };
    o.EmptyTitle = "Loading components\u2026";
    o.EmptyText = " ";
    o.AskedFocus = true;
    comp.cv = canvas::New(std::move(o));
    comp.cv->SetNoComments(true);
    comp.cv->SetCommentMode(false);
    comp.cv->SetMinimapMode(static_cast<canvas::MinimapMode>(ws.minimap));
  }
  canvas::Canvas& cv = *comp.cv;
  // Compares the pointers, not the contents: the scene is rebuilt once for each page object read.
  if (comp.data != comp.built) {
    // A page read again (the project moved on: a reload, a new map layout)
    // keeps a camera the person moved or a reveal flew; the canvas keeps the
    // card in view across the new scene. Only a fitted camera is fitted again.
    if (!comp.built || cv.FitsAll()) comp.refit = 3;
    comp.built = comp.data;
    cv.SetScene(componentsScene(comp.data.get()));
    if (!componentCard(comp.data.get(), comp.chosen).second) comp.chosen.clear();
  }
  if (!comp.err.empty()) cv.SetEmpty("Couldn't load components", comp.err, "", {}, "", {});
  else if (comp.data && comp.data->Page.Cards.empty()) cv.SetEmpty("No components yet", "", "", {}, "", {});
  // Worked out anew on each view, after the scene is set, so typing in the filter needs no other
  // signal.
  cv.SetFound(componentsFound(comp));

  fw::Style body;
  body.grow = 1;
  body.basis = 0;
  body.min_width = body.min_height = 0;
  ui.Column("components-body", body, [&] {
    fw::Style main = body;
    main.align_items = fw::Align::Stretch;
    ui.Row("components-main", main, [&] {
      fw::Style box = body;
      box.clip = true;
      fw::Node& holder = ui.Box("components-canvas", box, [&] {
        cv.View(ui);
        componentsStep(ui);
      });
      auto b = ui.Bounds(holder);
      // Subtracting the holder's corner makes the point local to the canvas: a press at x 250 in a
      // holder that starts at 200 is kept as 50.
      holder.watch_pointer = [this, b](const fw::PointerEvent& e) {
        if (e.kind == fw::PointerEvent::Down && e.button == 3 && b)
          ws.mapPanes().canvases.menuAt =
              MapCanvases::canvasPoint{"components", e.at.x - b->x, e.at.y - b->y};
      };
      // The menu holds the project weakly and stays empty if the project has gone.
      std::weak_ptr<app::Project> weak = p.weak_from_this();
      theme::ContextMenu(ui, holder, [this, weak](fw::Menu& m) {
        if (auto pp = weak.lock()) componentsMenu(*pp, m);
      });
      // The menu key and Shift+F10 are about the chosen card.
      auto keyed = std::move(holder.on_context_menu);
      // Wraps the handler taken just above, so it must follow ContextMenu. The point is reset
      // before the handler runs, or the menu would use the place of an earlier press.
      holder.on_context_menu = [this, keyed] {
        ws.mapPanes().canvases.menuAt.reset();
        if (keyed) keyed();
      };
      // The chosen card's facts come before the find list; with neither, the canvas has the row to
      // itself.
      if (auto [card, ok] = componentCard(comp.data.get(), comp.chosen); ok) componentFacts(ui, p, card);
      else if (comp.listing()) componentFinds(ui, p);
    });
    fw::Style foot;
    foot.shrink = 0;
    foot.padding = fw::Edges(6, 10, 10, 10);
    foot.align_items = fw::Align::Center;
    ui.Row("components-foot", foot, [&] {
      fw::Style row;
      row.align_items = fw::Align::Center;
      row.width = 240;
      row.min_width = 0;
      ui.Row("components-filter-row", row, [&] {
        theme::Filter f;
        f.Key = "components-filter";
        f.Label = "Filter components";
        f.Tip = "Filter by name or action";
        theme::FilterCapsule(ui, &comp.query, f);
      });
    });
  });
}

// Fitting comes before revealing, so a fit can't undo a flight to a card. With refit at 3, three
// views fit and the fourth carries out the reveal. A reveal asked for before the page is read
// stays pending.
void ComponentsPane::componentsStep(fw::Ui& ui) {
  if (comp.refit > 0) {
    --comp.refit;
    comp.cv->FitAll(false);
    ui.KeepAnimating();
    return;
  }
  if ((!comp.reveal.empty() || !comp.revealCard.empty()) && comp.data && comp.data->Index) {
    revealComponentNow();
    ui.KeepAnimating();
  }
}

void ComponentsPane::revealComponentNow() {
  std::string name = std::move(comp.reveal), card = std::move(comp.revealCard);
  // A moved-from string may still hold text, and componentsStep tests these for emptiness; without
  // the clearing the reveal could repeat on each view.
  comp.reveal.clear();
  comp.revealCard.clear();
  if (!comp.data || !comp.data->Index || !comp.cv) return;
  // A card id wins over a name. A name is resolved to a component with the help of its file and
  // line, and then to that component's first card in page order.
  if (card.empty()) {
    int64_t c = comp.data->Index->Called(name, comp.revealAt.File, comp.revealAt.Line);
    const app::PageCard* first = nullptr;
    if (c >= 0)
      for (const auto& pc : comp.data->Page.Cards)
        if (pc.Component == c) {
          first = &pc;
          break;
        }
    if (!first) {
      ws.say("%s isn't listed in Components (no recognized role or not visible whole).", name);
      return;
    }
    comp.chosen = first->ID;
    comp.cv->Select({first->ID});
    comp.cv->FlyToFrame(first->ID);
    return;
  }
  if (!comp.cv->FlyToFrame(card)) ws.say("That component isn't shown in this window.");
}

// Only leaves a request; componentsStep carries it out once the page is there. The filters are
// cleared so that they can't hide the card, and revealCard because it would win over the name.
void ComponentsPane::showInComponents(const std::string& name, const std::string& file, int64_t line) {
  auto p = ws.project();
  if (!p || p->Demo) return;
  openComponents();
  comp.find = 0;
  comp.off.clear();
  comp.query.clear();
  comp.reveal = name;
  comp.revealAt = {file, line};
  comp.revealCard.clear();
}

void ComponentsPane::followOntoCard(const std::string& target) {
  if (target.size() <= 3 || !target.starts_with("cmp:")) return;
  openComponents();
  comp.reveal.clear();
  // The whole target, prefix included, serves as the card's id. The filters stay as they are.
  comp.revealCard = target;
}

// The action is empty only when there is no project, a demo or no name. If the page isn't ready,
// or doesn't know the element, the words are blank but the action still works, since
// showInComponents can wait for the page.
std::pair<std::string, std::function<void()>> ComponentsPane::elementUse(const std::string& name,
                                                                     const std::string& file, int64_t line) {
  auto p = ws.project();
  if (!p || p->Demo || name.empty()) return {"", {}};
  // Copies the strings, because the action may run after the caller's references have ended.
  std::function<void()> act = [this, name, file, line] { showInComponents(name, file, line); };
  if (!comp.data || !comp.data->Index || comp.version != p->Version) return {"", act};
  int64_t c = comp.data->Index->Called(name, file, line);
  if (c < 0) return {"", act};
  const auto& k = comp.data->Index->Components[c];
  return {wording::Count(static_cast<int64_t>(k.Places.size()), "place") + " \u00b7 " +
              wording::Count(k.Screens, "screen"),
          act};
}

}  // namespace tandrel::ui::shell
