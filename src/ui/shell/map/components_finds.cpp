// The Components pane's finds and one component's facts: the words that name
// a find, the Review button and panel, choosing a find and its components,
// New Epic, Mark Intentional… and Unmark; the facts column of a chosen card,
// the spotlight and the kind set by hand.
#include <algorithm>
#include <cctype>

#include "app/code/code_views.h"
#include "app/review/comments_ops.h"
#include "app/root/app.h"
#include "components/scale.h"
#include "paths/files.h"
#include "ui/fw/controls/scroll.h"
#include "ui/shell/map/components_pane.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/filter.h"
#include "ui/theme/kit.h"
#include "ui/theme/looks.h"
#include "ui/theme/menus.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/thumbs.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

namespace {

// Wraps the words in curly double quotes, written as escapes so the result is the same whatever
// encoding the source is read in.
std::string quoted(std::string_view w) { return "\u201c" + std::string(w) + "\u201d"; }

// Raises only the first byte, so "row" becomes "Row" and an empty string comes back as it is. The
// cast to unsigned char is needed because toupper is undefined for negative values, which a plain
// char can hold.
std::string capital(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// "#FF8000": the colour without its alpha.
std::string hexColour(const components::Rgba& c) {
  return base::Sprintf("#%02X%02X%02X", int{c.R}, int{c.G}, int{c.B});
}

// A component drawn by a call without a name is "a component" wherever its
// name would show.
std::string shownName(std::string_view name) {
  return name.empty() ? "a component" : std::string(name);
}

// Whatever is neither "hand" nor "name", an empty string included, reads as coming from the role.
std::string_view toldWords(std::string_view told) {
  if (told == "hand") return "set manually";
  if (told == "name") return "from name";
  return "from role";
}

}  // namespace

// Builds the reason from two facts: the shared labels in Words and the number of looks in Looks.
// With three words and Looks at 2 it quotes the first two words, counts 1 more and ends with the 2
// states. Without words only the look is named, and with Looks at 0 only the label is.
std::string alikeWhy(const components::Find& f) {
  std::string states = f.Looks > 1 ? " in " + wording::Number(f.Looks) + " states" : "";
  if (f.Words.empty()) return "Same look" + states;
  std::string list;
  for (size_t i = 0; i < f.Words.size() && i < 2; ++i) list += (i ? ", " : "") + quoted(f.Words[i]);
  if (f.Words.size() > 2) list += " +" + wording::Number(static_cast<int64_t>(f.Words.size() - 2)) + " more";
  if (f.Looks <= 0) return "Same label: " + list;
  return "Same label and look: " + list + states;
}

// A kind that isn't listed here falls through and shows its own stored word, so a new kind needs
// its line here to read well.
std::string findWhy(const components::Find& f) {
  if (f.What == components::kFindAlike) return alikeWhy(f);
  if (f.What == components::kFindWrapper) return "Thin wrapper";
  if (f.What == components::kFindOnePlace) return "Used in one place";
  if (f.What == components::kFindNoComponent) return "Inline layout (no component)";
  return f.What;
}

// Names at most three components and counts the rest: five components give three names and a
// remainder of 2. A position outside the index gives an empty name but still takes one of the
// three places, which keeps the remainder at the size less three.
std::string findNames(const components::Index& index, const components::Find& f) {
  std::string out;
  size_t named = 0;
  for (int64_t c : f.Components) {
    if (named == 3) break;
    std::string_view name = c >= 0 && c < static_cast<int64_t>(index.Components.size())
                                ? std::string_view(index.Components[c].Name)
                                : std::string_view();
    out += (named++ ? ", " : "") + std::string(name);
  }
  if (f.Components.size() > 3) out += " and " + wording::Number(static_cast<int64_t>(f.Components.size() - 3)) + " more";
  return out;
}

// Joins the reason and the names on one line; the find's card uses this as its accessible label.
std::string findWords(const components::Index& index, const components::Find& f) {
  return findWhy(f) + ": " + findNames(index, f);
}

// The position must lie within both Work and the index's Finds, as the two lists are read side by
// side and may differ in length. An empty result means that no comments were made for the find.
std::string findWorkState(const app::Components& page, int64_t find) {
  if (!page.Index || find < 0 || find >= static_cast<int64_t>(page.Work.size()) ||
      find >= static_cast<int64_t>(page.Index->Finds.size()))
    return "";
  const auto& w = page.Work[find];
  if (w.Comments.empty()) return "";
  // Settled needs both no open comment and a comment for each component. With four components,
  // three covered and none open, the find still reads "In Tasks". The exact word "Settled" is
  // compared in findsTip and findNoteChip, so it has to change in all three places together.
  bool settled = w.Open == 0 && w.Covered == static_cast<int64_t>(page.Index->Finds[find].Components.size());
  return settled ? "Settled" : "In Tasks";
}

// A find without comments counts as open just like one in Tasks, because only "Settled" is left
// out of the count. Without an index the total stays 0 and the tip says that there are no
// suggestions.
std::string findsTip(const app::Components& page, bool asked) {
  if (asked) return "Hide Review";
  int64_t all = page.Index ? static_cast<int64_t>(page.Index->Finds.size()) : 0, open = 0;
  for (int64_t i = 0; i < all; ++i)
    if (findWorkState(page, i) != "Settled") ++open;
  if (open > 0) return "Review\n" + wording::Count(open, "suggestion") + " to review";
  if (all == 0) return "Review\nNo suggestions found";
  return "Review\nAll " + wording::Count(all, "suggestion") + " settled";
}

void ComponentsPane::findsButton(fw::Ui& ui, app::Project& p) {
  (void)p;
  // findsTip is handed the page by reference below, so the button isn't drawn before there is a
  // page with an index.
  if (!comp.data || !comp.data->Index) return;
  // The flag built from this is set only when there are no finds and the panel is closed. While
  // the panel is open it stays off, even with an empty list.
  bool none = comp.data->Index->Finds.empty();
  theme::TogglePaneButton(ui, "components-finds", "eye", "Review", comp.finds, none && !comp.finds,
                          [this] { toggleFinds(); })
      .Tooltip(findsTip(*comp.data, comp.finds));
}

// Opening the panel drops the chosen card. The choice lives both in comp.chosen and in the
// canvas's own selection, so the two are cleared together. Closing leaves comp.find alone, so the
// chosen find is still chosen when the panel opens again.
void ComponentsPane::toggleFinds() {
  comp.finds = !comp.finds;
  if (comp.finds) {
    comp.chosen.clear();
    if (comp.cv) comp.cv->Select({});
  }
}

// comp.find holds the position plus one, so that 0 can mean no find: choosing find 0 stores 1.
// Choosing the same find a second time clears it and leaves the canvas's camera and selection as
// they are.
void ComponentsPane::chooseFind(int64_t find) {
  if (comp.find == find + 1) {
    comp.find = 0;
    return;
  }
  comp.find = find + 1;
  comp.off.clear();
  comp.chosen.clear();
  if (!comp.cv) return;
  comp.cv->Select({});
  // componentsFound works from comp, so it has to come after the new find is stored and the older
  // choices are cleared. With no answer or an empty one the camera stays where it is.
  if (auto found = componentsFound(comp); found && !found->empty()) comp.cv->FitFrames(*found);
}

// Looks for a card in two passes: first the card that shows this very picture, then the first card
// of the component in page order. An empty picture key matches nothing in the first pass and goes
// straight to the second.
void ComponentsPane::showFindComponent(int64_t component, const std::string& picture) {
  if (!comp.data) return;
  const app::PageCard* card = nullptr;
  for (const auto& c : comp.data->Page.Cards)
    if (c.Component == component && !picture.empty() && c.Picture.Key == picture) {
      card = &c;
      break;
    }
  if (!card)
    for (const auto& c : comp.data->Page.Cards)
      if (c.Component == component) {
        card = &c;
        break;
      }
  // A component can be in the index without having a card on the page; the person is then told so,
  // and the current choice is kept.
  if (!card) {
    std::string_view name;
    if (comp.data->Index && component >= 0 && component < static_cast<int64_t>(comp.data->Index->Components.size()))
      name = comp.data->Index->Components[component].Name;
    ws.say("%s isn't shown whole on any screen.", name);
    return;
  }
  // The choice is stored even when no canvas has been made yet; selecting the card and flying to
  // it need the canvas.
  comp.chosen = card->ID;
  if (comp.cv) {
    comp.cv->Select({card->ID});
    comp.cv->FlyToFrame(card->ID);
  }
}

// Makes the answer handler shared by the writes of a find's mark and of a component's kind. It
// holds the project weakly, so a write under way doesn't keep a closed project alive.
std::function<void(base::Status)> ComponentsPane::componentsWritten(const std::shared_ptr<app::Project>& p) {
  std::weak_ptr<app::Project> asked = p;
  return [this, asked](base::Status st) {
    // An answer for a project that is no longer open is dropped.
    auto now = ws.project();
    // The test of now matters by itself: with no project open and the asked one gone, both
    // pointers would be null and compare equal, and the answer would be taken as current.
    if (!now || now != asked.lock()) return;
    if (!st) {
      ws.say("%s", st.error().Message());
      return;
    }
    // The page isn't changed here, only marked as out of date; after a failed write it keeps its
    // state and the error is shown.
    comp.stale = true;
  };
}

// An empty reason takes the mark away, which is how Unmark uses this. The result arrives later
// through componentsWritten.
void ComponentsPane::setFindIntended(const std::string& key, const std::string& reason) {
  auto p = ws.project();
  if (!p) return;
  p->code().SetFindIntended(key, reason, componentsWritten(p));
}

// Ends the reason field whether or not the text is kept. comp.meaning is cleared first, so key
// must not refer to that string; the field's key handler passes a copy of its own.
void ComponentsPane::endReason(const std::string& key, bool commit) {
  comp.meaning.clear();
  if (!commit) return;
  // A view into comp.reason that the two loops narrow from both ends: "  brand look " becomes
  // "brand look". The text is copied only when it is handed on.
  std::string_view why = comp.reason;
  while (!why.empty() && std::isspace(static_cast<unsigned char>(why.front()))) why.remove_prefix(1);
  while (!why.empty() && std::isspace(static_cast<unsigned char>(why.back()))) why.remove_suffix(1);
  // A blank reason writes nothing. Passed on, it would be the empty reason that removes a mark.
  if (!why.empty()) setFindIntended(key, std::string(why));
}

// comp.making blocks a second request while the first is being answered, and it also turns the New
// Epic button's tip to "Creating tasks…".
void ComponentsPane::epicFromFind(int64_t find) {
  auto p = ws.project();
  if (!p || !comp.data || comp.making) return;
  comp.making = true;
  std::weak_ptr<app::Project> asked = p;
  // The page goes along with the position, because a find's position means something only within
  // the page it was taken from.
  p->comments().EpicFromFind(comp.data, find, [this, asked](std::string epic, int64_t made, base::Status st) {
    (void)epic;
    auto now = ws.project();
    if (!now || now != asked.lock()) return;
    comp.making = false;
    if (!st) {
      ws.say("%s", st.error().Message());
      return;
    }
    ws.sayWith("Show Tasks", [this] { ws.plan().openTasks(); }, "Created an epic with %s in Tasks.",
            wording::Count(made, "comment"));
  });
}

// The component is addressed by name, not by position. An empty kind is what the menu's Auto item
// sends to drop a kind set by hand.
void ComponentsPane::setComponentKind(const std::string& name, const std::string& kind) {
  auto p = ws.project();
  if (!p) return;
  p->code().SetComponentKind(name, kind, componentsWritten(p));
}

// comp.onMap holds the position plus one, with 0 for no spotlight. Going from component 2 to
// component 5 replaces 3 with 6 directly, with no clearing in between.
void ComponentsPane::toggleComponentOnMap(int64_t component) {
  if (comp.onMap == component + 1) {
    comp.onMap = 0;
  } else {
    comp.onMap = component + 1;
    comp.focusOnMap = true;
    // A zoomed Components pane would cover the map that the spotlight is shown on, so the zoom is
    // ended first.
    if (ws.tiles.Zoomed == "components") ws.zoomPane("components", false);
  }
  // Moves on when the spotlight is cleared as well as when it is set, so both can be noticed by
  // comparing the counter.
  ++comp.onMapAt;
}

// Decides whether a find can be marked or unmarked: it takes an open project that isn't a demo and
// that accepts kinds set by hand. New Epic doesn't ask for this.
bool ComponentsPane::findsLocal() const {
  auto p = ws.project();
  return p && !p->Demo && p->code().CanSetComponentKinds();
}

// Draws either the reason field or the buttons for the chosen find. The caller must have a page
// with an index and a position within its finds, as nothing is checked here.
void ComponentsPane::findActions(fw::Ui& ui, int64_t find) {
  const auto& ix = *comp.data->Index;
  const auto& f = ix.Finds[find];
  std::string key = ix.FindKey(f);
  // The field is tied to the find by its key, not by its position in the list, so it shows only
  // under the find that was being marked.
  if (comp.meaning == key) {
    fw::Style row;
    row.align_items = fw::Align::Center;
    ui.Row(base::Sprintf("component-find-reason-%d", find), row, [&] {
      fw::Node& field = theme::FieldInput(ui, &comp.reason, false, 12);
      field.Label("Why this is intentional");
      field.style.grow = 1;
      // Focus is taken once, on the field's first draw. Taking it on each draw would pull the
      // focus back whenever the person moved elsewhere.
      if (!comp.reasonShown) {
        comp.reasonShown = true;
        ui.Focus(ui.Handle(field));
      }
      field.OnKey([this, key](const fw::KeyEvent& e) {
        // Key releases and keys held with a modifier are passed on, so only a plain Escape or a
        // plain Enter ends the field.
        if (!e.down || e.mods) return false;
        if (e.key == "Escape") endReason(key, false);
        else if (e.key == "Enter") endReason(key, true);
        else return false;
        return true;
      });
    });
    return;
  }
  fw::Style row;
  row.Gap(6);
  row.align_items = fw::Align::Center;
  ui.Row(base::Sprintf("component-find-actions-%d", find), row, [&] {
    // Work may be shorter than the list of finds, so the position is checked first. Even settled
    // comments count here: once a find has been turned into tasks, New Epic is no longer offered
    // for it.
    bool worked = find < static_cast<int64_t>(comp.data->Work.size()) && !comp.data->Work[find].Comments.empty();
    if (!worked && f.Intended.empty())
      theme::PillButton(ui, "New Epic", 0, comp.making)
          .Tooltip(comp.making ? "Creating tasks\u2026" : "Create an epic in Tasks with comments for these components")
          .OnClick([this, find] { epicFromFind(find); });
    if (!findsLocal()) return;
    if (!f.Intended.empty())
      theme::PillButton(ui, "Unmark", 0, false).Tooltip("Move back to Review").OnClick([this, key] {
        setFindIntended(key, "");
      });
    else
      theme::PillButton(ui, "Mark Intentional\u2026", 0, false).OnClick([this, key] {
        // Setting the key makes the next draw show the field in place of the buttons. The text is
        // emptied so that words typed for another find don't reappear, and reasonShown is reset so
        // that the field takes the focus again.
        comp.meaning = key;
        comp.reason.clear();
        comp.reasonShown = false;
      });
  });
}

// Expects one of findWorkState's words; the caller leaves the chip out when that is empty.
void findNoteChip(fw::Ui& ui, std::string_view work) {
  bool settled = work == "Settled";
  theme::Pill(ui, work, theme::Chip(ui, settled ? 3 : 1))
      .Tooltip(settled ? "All tasks for these components are closed" : "Open tasks exist for these components");
}

// Draws a picture scaled to fit within mostW by mostH, or nothing and a null result when there is
// no path or no usable size. The !(w > 0) form also turns away a size that is not a number.
fw::Node* ComponentsPane::findPicture(fw::Ui& ui, const std::string& key, const std::string& path, double w, double h,
                                 double mostW, double mostH) {
  if (path.empty() || !(w > 0) || !(h > 0)) return nullptr;
  // The 1.0 keeps small pictures from being enlarged. A 486 by 100 picture within 243 by 72 gives
  // the smallest of 1, 0.5 and 0.72, so it is drawn at 243 by 50.
  double scale = std::min({1.0, mostW / w, mostH / h});
  float bw = static_cast<float>(w * scale), bh = static_cast<float>(h * scale);
  // The loader is made with the first picture and then shared by the pictures of all finds.
  if (!comp.pics) {
    comp.pics = std::make_unique<theme::Thumbs>();
    comp.pics->Keep = 400;
    comp.pics->Read = [](std::string_view name, int64_t most) { return paths::ReadRegularFile(name, most); };
    comp.pics->Redraw = [this] { ws.a.redraw(); };
  }
  auto bitmap = comp.pics->Thumb(ui, path);
  fw::Style box;
  box.width = bw;
  box.height = bh;
  box.radius = 5;
  box.clip = true;
  box.shrink = 0;
  box.background = theme::For(ui).Well;
  fw::Node& n = ui.Box(key, box, [&] {
    // Until there is a bitmap the box shows only its background. It already has its final size, so
    // the rows around it don't move when the picture appears.
    if (!bitmap || bitmap->width() <= 0 || bitmap->height() <= 0) return;
    fw::Style img;
    img.width = bw;
    img.height = bh;
    ui.Image("picture", bitmap, img);
  });
  // The tile or card around the picture is labelled, so the picture itself is kept from assistive
  // technology.
  n.a11y_hidden = true;
  return &n;
}

// Draws one tile for each component of the find. Picture k belongs to component k, so the two
// lists must keep the same order; a missing picture leaves the tile with its words only.
void ComponentsPane::findComponents(fw::Ui& ui, int64_t find) {
  const theme::Tokens& tk = theme::For(ui);
  const auto& ix = *comp.data->Index;
  const auto& f = ix.Finds[find];
  const std::vector<app::Picture>* pics =
      find < static_cast<int64_t>(comp.data->Pictures.size()) ? &comp.data->Pictures[find] : nullptr;
  fw::Style col;
  col.Gap(2);
  // The margin of -6 makes up for the tiles' own padding of 6, so their contents line up with the
  // card's text while the hover tint reaches further out.
  col.margin = fw::Edges(0, -6);
  ui.Column(base::Sprintf("component-find-of-%d", find), col, [&] {
    for (size_t k = 0; k < f.Components.size(); ++k) {
      int64_t cpos = f.Components[k];
      const components::Component* c =
          cpos >= 0 && cpos < static_cast<int64_t>(ix.Components.size()) ? &ix.Components[cpos] : nullptr;
      const app::Picture* pic = pics && k < pics->size() ? &(*pics)[k] : nullptr;
      std::string name = c ? c->Name : "";
      std::string key = pic ? pic->Key : "";
      const std::string tile = base::Sprintf("component-find-%d-shows-%d", find, static_cast<int64_t>(k));
      fw::Style t;
      t.padding = fw::Edges(6);
      t.radius = 5;
      t.Gap(5);
      fw::Node& n = ui.Column(tile, t, [&] {
        if (pic) findPicture(ui, tile + "-picture", pic->Path, pic->W, pic->H, 243, 72);
        fw::Style row;
        row.Gap(6);
        row.align_items = fw::Align::Center;
        ui.Row("facts", row, [&] {
          fw::Style nm;
          nm.shrink = 1;
          nm.min_width = 0;
          ui.Text("name", name, {.size = 12, .weight = 500, .color = tk.Text, .wrap = false}, nm);
          fw::Style spacer;
          spacer.grow = 1;
          ui.Box("spacer", spacer);
          std::string used = c ? wording::Count(static_cast<int64_t>(c->Places.size()), "place") + " \u00b7 " +
                                     wording::Count(c->Screens, "screen")
                               : "";
          fw::Style u;
          u.shrink = 0;
          ui.Text("used", used, {.size = 11, .color = tk.TextMutedOnFill, .wrap = false}, u);
        });
      });
      // The click comes after this draw has ended, so the handler keeps its own copies of the
      // position and the picture key instead of references into the page.
      n.As(fw::Role::Button).Label(name).OnClick([this, cpos, key] { showFindComponent(cpos, key); });
      theme::HoverTint(ui, n, true);
    }
  });
}

// Goes over the finds twice, first those without a reason and then the intentional ones. Both
// passes hand on the find's position in the full list, since comp.find, Work and Pictures are all
// read by that position.
void ComponentsPane::componentFinds(fw::Ui& ui, app::Project& p) {
  (void)p;
  const theme::Tokens& tk = theme::For(ui);
  const auto& ix = *comp.data->Index;
  fw::Style col;
  // The pictures' width limit of 243 goes with this width: 280 less 8 on each side of the column
  // and 10 on each side of a card leaves 244.
  col.width = 280;
  col.shrink = 0;
  col.padding = fw::Edges(10, 8, 14, 8);
  col.Gap(8);
  ui.Column("component-finds", col, [&] {
    int64_t open = 0;
    for (const auto& f : ix.Finds) open += f.Intended.empty();
    fw::Style head;
    head.align_items = fw::Align::Center;
    head.Gap(6);
    ui.Row("component-finds-head", head, [&] {
      theme::Strong(ui, "Review");
      ui.Text("component-finds-open-n", wording::Number(open), {.size = 12, .color = tk.TextMuted});
      fw::Style spacer;
      spacer.grow = 1;
      ui.Box("component-finds-spacer", spacer);
      theme::PaneButton(ui, "component-finds-close", "xmark", "Close", false, false, [this] { comp.finds = false; })
          .Tooltip("Hide Review");
    });
    auto card = [&](int64_t i) {
      const auto& f = ix.Finds[i];
      bool chosen = comp.find == i + 1;
      fw::Style c;
      c.padding = fw::Edges(8, 10, 10, 10);
      c.Gap(6);
      c.radius = 8;
      fw::Node& n = ui.Column(base::Sprintf("component-find-%d", i), c, [&] {
        ui.Text("names", findNames(ix, f), {.size = 13, .weight = 500, .color = tk.Text, .max_lines = 2});
        fw::Style whyRow;
        whyRow.Gap(6);
        whyRow.align_items = fw::Align::Center;
        ui.Row("why-row", whyRow, [&] {
          fw::Style w;
          w.shrink = 1;
          w.min_width = 0;
          ui.Text("why", findWhy(f), {.size = 12, .color = chosen ? tk.TextMutedOnFill : tk.TextMuted, .max_lines = 2},
                  w);
          if (std::string work = findWorkState(*comp.data, i); !work.empty()) findNoteChip(ui, work);
        });
        if (!f.Intended.empty())
          ui.Text("meant", "Intentional: " + f.Intended, {.size = 12, .color = tk.TextMuted, .max_lines = 3});
        const std::vector<app::Picture>* pics =
            i < static_cast<int64_t>(comp.data->Pictures.size()) ? &comp.data->Pictures[i] : nullptr;
        // The chosen card shows a tile for each component and the actions, and returns before the
        // small strip of pictures, which would show the same pictures twice.
        if (chosen) {
          findComponents(ui, i);
          findActions(ui, i);
          return;
        }
        if (!pics || pics->empty()) return;
        fw::Style row;
        row.Gap(6);
        row.wrap = true;
        ui.Row(base::Sprintf("component-find-pictures-%d", i), row, [&] {
          for (size_t k = 0; k < pics->size(); ++k) {
            const app::Picture& pic = (*pics)[k];
            findPicture(ui, base::Sprintf("component-find-%d-picture-%d", i, static_cast<int64_t>(k)), pic.Path,
                        pic.W, pic.H, 243, 36);
          }
        });
      });
      n.As(fw::Role::Button).Label(findWords(ix, f));
      n.checked = chosen;
      if (chosen) theme::CardFace(ui, n, true);
      else theme::HoverTint(ui, n, true);
      // Keeps the position only: f refers into the page, which may have been replaced by the time
      // of the click.
      n.OnClick([this, i] { chooseFind(i); });
    };
    for (int64_t i = 0; i < static_cast<int64_t>(ix.Finds.size()); ++i)
      if (ix.Finds[i].Intended.empty()) card(i);
    // The second heading appears only when at least one find has a reason. Its count is the
    // remainder: 7 finds with 5 open show 2.
    if (open < static_cast<int64_t>(ix.Finds.size())) {
      ui.Row("component-finds-meant", head, [&] {
        theme::Strong(ui, "Intentional");
        ui.Text("component-finds-meant-n", wording::Number(static_cast<int64_t>(ix.Finds.size()) - open),
                {.size = 12, .color = tk.TextMuted});
      });
      for (int64_t i = 0; i < static_cast<int64_t>(ix.Finds.size()); ++i)
        if (!ix.Finds[i].Intended.empty()) card(i);
    }
  });
}

// Builds the label and value rows in the order they are shown. componentFacts recognises "Used",
// "Fill" and the ink label by their words to add more to them, so a label changed here must be
// changed there too.
std::vector<std::pair<std::string, std::string>> componentFactRows(const app::Components& page,
                                                                   const app::PageCard& card) {
  std::vector<std::pair<std::string, std::string>> rows;
  if (!page.Index || card.Component < 0 || card.Component >= static_cast<int64_t>(page.Index->Components.size()))
    return rows;
  const auto& ix = *page.Index;
  const auto& c = ix.Components[card.Component];
  // A state outside the component's list leaves this null, and the rows for text, state, size and
  // colours are then left out.
  const components::State* s =
      card.State >= 0 && card.State < static_cast<int64_t>(c.States.size()) ? &c.States[card.State] : nullptr;
  // A kind "button" told by "name" reads "Button (from name)".
  rows.push_back({"Kind", capital(c.Kind) + " (" + std::string(toldWords(c.Told)) + ")"});
  if (s && !s->Words.empty()) rows.push_back({"Text", quoted(s->Words[0])});
  if (c.Bare) rows.push_back({"Source", "Inline (no shared component)"});
  if (!c.Wrappers.empty()) {
    std::string w;
    for (size_t i = 0; i < c.Wrappers.size(); ++i) w += (i ? ", " : "") + c.Wrappers[i];
    rows.push_back({"Inside", w});
  }
  rows.push_back({"Used", wording::Count(static_cast<int64_t>(c.Places.size()), "place") + " \u00b7 " +
                              wording::Count(c.Screens, "screen")});
  if (s) {
    // States are numbered from 0 but shown from 1, so state 0 of three reads "1 of 3".
    rows.push_back({"State", base::Sprintf("%d of %d \u00b7 %s", card.State + 1,
                                           static_cast<int64_t>(c.States.size()),
                                           wording::Count(s->Screens, "screen"))});
    // The casts drop any fraction instead of rounding it.
    std::string size = base::Sprintf("%d \u00d7 %d", static_cast<int64_t>(s->Look.W), static_cast<int64_t>(s->Look.H));
    if (s->Look.Radius > 0) size += base::Sprintf(" \u00b7 corners %d", static_cast<int64_t>(s->Look.Radius));
    rows.push_back({"Size", size});
    if (s->Look.Filled)
      rows.push_back({"Fill", hexColour(s->Look.Fill)});
    if (!s->Look.Picture)
      rows.push_back({measureWords("ink"), hexColour(s->Look.Ink)});
  }
  // Each value that is off gets a row of its own, so several rows can carry the label "Scale".
  for (const auto& v : card.Off) rows.push_back({"Scale", offNote(ix, v.Measure, v.Value)});
  return rows;
}

// Text that can't be read as a colour gives an empty result, so a caller can tell it from black.
std::optional<components::Rgba> valueColour(std::string_view value) {
  auto c = components::Colour(value);
  if (!c) return std::nullopt;
  return *c;
}

// The swatch is given the alpha but the hex words leave it out, so two colours that differ only in
// alpha have the same words beside different swatches.
void colourFact(fw::Ui& ui, const std::string& key, const components::Rgba& c) {
  const theme::Tokens& tk = theme::For(ui);
  fw::Style row;
  row.Gap(6);
  row.align_items = fw::Align::Center;
  ui.Row(key, row, [&] {
    theme::Swatch(ui, c.R, c.G, c.B, c.A).key = key + "-swatch";
    ui.Text("hex", hexColour(c), {.size = 12, .family = fw::Family::Mono, .color = tk.TextBody});
  });
}

// The row and its link get separate keys, so each can be found by itself. The link takes over the
// open callback.
void callRow(fw::Ui& ui, const theme::Tokens& tk, const std::string& row, const std::string& link,
             const std::string& file, int64_t line, const std::string& words, std::function<void()> open) {
  fw::Style st;
  st.Gap(8);
  st.align_items = fw::Align::Center;
  ui.Row(row, st, [&] {
    theme::CodeLink(ui, "", file, static_cast<int>(line), "", std::move(open)).key = link;
    fw::Style spacer;
    spacer.grow = 1;
    ui.Box("spacer", spacer);
    fw::Style w;
    w.shrink = 0;
    ui.Text("words", words, {.size = 11, .color = tk.TextMuted, .max_lines = 1}, w);
  });
}

// Draws the column for one chosen card. A card whose component isn't in the index draws nothing at
// all, so the lines below can read the component without further checks.
void ComponentsPane::componentFacts(fw::Ui& ui, app::Project& p, const app::PageCard& card) {
  if (!comp.data || !comp.data->Index) return;
  const auto& ix = *comp.data->Index;
  if (card.Component < 0 || card.Component >= static_cast<int64_t>(ix.Components.size())) return;
  const theme::Tokens& tk = theme::For(ui);
  int64_t c = card.Component;
  // The column scrolls, so a short pane keeps its rows apart rather than
  // squeezing them over one another.
  fw::Style col;
  col.width = 280;
  col.shrink = 0;
  col.min_height = 0;
  fw::Style rowsCol;
  rowsCol.padding = fw::Edges(10, 12, 14, 12);
  rowsCol.Gap(7);
  rowsCol.shrink = 0;
  fw::Node& facts = fw::ScrollView(ui, "component-facts", nullptr, col, [&] {
   ui.Column("component-facts-rows", rowsCol, [&] {
    // With the Review panel open this column offers a way back to it. The button clears only the
    // chosen card and leaves comp.finds set.
    if (comp.finds)
      ui.Row("component-back", {}, [&] {
        fw::Node& back = theme::PillButton(ui, "Review", 0, false).OnClick([this] {
          comp.chosen.clear();
          if (comp.cv) comp.cv->Select({});
        });
        back.key = "component-back-to-finds";
      });
    fw::Style name;
    name.Gap(6);
    name.align_items = fw::Align::Center;
    ui.Row("component-name", name, [&] {
      // One line, cut with "…", giving way to the buttons beside it.
      fw::Style nameBox;
      nameBox.shrink = 1;
      nameBox.min_width = 0;
      ui.Text("component-name-text", capital(shownName(ix.Components[c].Name)),
              {.size = 13, .weight = 500, .color = tk.Text, .max_lines = 1, .wrap = false},
              nameBox);
      fw::Style spacer;
      spacer.grow = 1;
      ui.Box("component-name-spacer", spacer);
      fw::Style actions;
      actions.Gap(4);
      actions.align_items = fw::Align::Center;
      actions.shrink = 0;
      ui.Row("component-header-actions", actions, [&] {
      bool on = comp.onMap == c + 1;
      theme::TogglePaneButton(ui, "component-on-map", "map", on ? "Clear Spotlight" : "Spotlight on Map", on, false,
                              [this, c] { toggleComponentOnMap(c); })
          .Tooltip(on ? "Clear Spotlight" : "Spotlight on Map");
      // The menu is filled in after this draw, so it holds the project weakly and the card by
      // value; if the project has gone, it adds no items.
      std::weak_ptr<app::Project> weak = p.weak_from_this();
      auto cardMenu = [this, weak, card](fw::Menu& m) {
        if (auto pp = weak.lock()) componentMenuItems(*pp, m, card);
      };
      fw::Node& more = theme::PaneButton(ui, "component-more", "ellipsis", "More Actions", false, false);
      more.Tooltip("More Actions");
      theme::MenuButton(ui, more, &comp.moreOpen, cardMenu);
      theme::PaneButton(ui, "component-close", "xmark", "Close", false, false, [this] {
        comp.chosen.clear();
        if (comp.cv) comp.cv->Select({});
      }).Tooltip("Close");
      });
    });
    int i = 0;
    const auto& k = ix.Components[c];
    // Found the same way as in componentFactRows, so it is non-null exactly when that function has
    // added the colour rows.
    const components::State* state =
        card.State >= 0 && card.State < static_cast<int64_t>(k.States.size()) ? &k.States[card.State] : nullptr;
    for (const auto& [label, value] : componentFactRows(*comp.data, card)) {
      // The look's colours show as a swatch beside their hex words.
      const components::Rgba* colour = nullptr;
      std::string colourKey;
      if (state && label == "Fill") {
        colour = &state->Look.Fill;
        colourKey = "component-fill";
      } else if (state && label == measureWords("ink")) {
        colour = &state->Look.Ink;
        colourKey = "component-ink";
      }
      fw::Style row;
      row.Gap(8);
      ui.Row(base::Sprintf("component-fact-%d", i++), row, [&] {
        fw::Style l;
        l.width = 80;
        l.shrink = 0;
        ui.Text("label", label, {.size = 12, .color = tk.TextMuted}, l);
        if (colour) colourFact(ui, colourKey, *colour);
        else ui.Text("value", value, {.size = 12, .color = tk.Text});
      });
      // The rest of the loop body belongs under the "Used" row only; the other rows end here.
      if (label != "Used") continue;
      // Where it is used in code, and the operations it triggers.
      if (!k.Places.empty()) {
        fw::Style places;
        places.Gap(4);
        ui.Column("component-places", places, [&] {
          // At most six places are listed: with eight, six rows are followed by a line for the
          // other 2.
          for (size_t n = 0; n < k.Places.size() && n < 6; ++n) {
            const auto& pl = k.Places[n];
            callRow(ui, tk, base::Sprintf("component-place-%d", static_cast<int64_t>(n)),
                    base::Sprintf("component-place-open-%d", static_cast<int64_t>(n)), pl.File, pl.Line,
                    wording::Count(pl.Screens, "screen"),
                    [this, pl] { ws.mapPanes().inspector.openCode({codePlace{"", pl.File, pl.Line}}); });
          }
          if (k.Places.size() > 6)
            ui.Text("component-places-more",
                    "+" + wording::Number(static_cast<int64_t>(k.Places.size()) - 6) + " more",
                    {.size = 11, .color = tk.TextMuted});
        });
      }
      const auto& ops = app::OperationsOf(comp.data.get(), c);
      if (ops.empty()) continue;
      fw::Style acts;
      acts.Gap(2);
      ui.Column("component-actions-list", acts, [&] {
        for (size_t n = 0; n < ops.size() && n < 5; ++n) {
          const auto& o = ops[n];
          // The tip has the operation's key on its first line and the step count on its second,
          // followed by an arrow and the outcomes when there are some.
          std::string tip = o.Key + "\n" + wording::Count(o.Steps, "step");
          if (!o.Outcomes.empty()) {
            std::string outs;
            for (size_t m = 0; m < o.Outcomes.size(); ++m) outs += (m ? ", " : "") + o.Outcomes[m];
            tip += " \u00b7 \u2192 " + outs;
          }
          fw::Style a;
          a.padding = fw::Edges(3, 6);
          a.radius = 5;
          fw::Node& n_ = ui.Row(base::Sprintf("component-action-%d", static_cast<int64_t>(n)), a, [&] {
            ui.Text("key", o.Key, {.size = 12, .color = tk.Text, .max_lines = 1});
            fw::Style spacer;
            spacer.grow = 1;
            ui.Box("spacer", spacer);
            ui.Text("steps", wording::Number(o.Steps) + "\u00d7", {.size = 11, .color = tk.TextMuted});
          });
          n_.Tooltip(tip);
          // Without an example frame there is no place on the map to go to, so the row keeps its
          // tip but takes no click.
          if (!o.ExampleFrameID.empty()) n_.OnClick([this, o] { showComponentOpOnMap(o); });
        }
        if (ops.size() > 5)
          ui.Text("component-actions-more", "+" + wording::Number(static_cast<int64_t>(ops.size()) - 5) + " more",
                  {.size = 11, .color = tk.TextMuted});
      });
    }
   });
  });
  std::weak_ptr<app::Project> held = p.weak_from_this();
  app::PageCard shown = card;
  // A secondary press on the column offers the same items as the More Actions button, both built
  // by componentMenuItems.
  theme::ContextMenu(ui, facts, [this, held, shown](fw::Menu& m) {
    if (auto pp = held.lock()) componentMenuItems(*pp, m, shown);
  });
}

}  // namespace tandrel::ui::shell

namespace tandrel::ui::shell {

namespace {

// The kinds in menu order. They are compared with a component's stored Kind for the check mark and
// are sent as they stand when chosen, so they must be spelled as the stored kinds are.
const std::string_view kKindList[] = {"button", "row",     "field", "checkbox", "tab", "chip",
                                   "text",   "picture", "card",  "bar",      "sheet"};

// Cuts at the last slash, so "src/ui/box.cpp" gives "box.cpp"; a name without a slash is returned
// whole.
std::string baseName(const std::string& file) {
  auto slash = file.find_last_of('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

}  // namespace

// After a secondary press in this pane the menu follows what lies under the pointer, even if
// another card is chosen, and a press on empty canvas gets the pane's own items. After a menu key
// there is no point, so the chosen card decides.
void ComponentsPane::componentsMenu(app::Project& p, fw::Menu& m) {
  const auto& at = ws.mapPanes().canvases.menuAt;
  if (at && at->pane == "components" && comp.cv) {
    std::string id = comp.cv->FrameAt(at->x, at->y);
    if (auto [card, ok] = componentCard(comp.data.get(), id); ok) componentMenuItems(p, m, card);
    else componentsEmptyMenu(m);
    return;
  }
  if (auto [card, ok] = componentCard(comp.data.get(), comp.chosen); ok) componentMenuItems(p, m, card);
  else componentsEmptyMenu(m);
}

void ComponentsPane::componentsEmptyMenu(fw::Menu& m) {
  // If the pane has no known place yet, the default rectangle is what canSplit gets to judge by.
  paneRect r;
  if (auto it = ws.geo.panes.find("components"); it != ws.geo.panes.end()) r = it->second;
  auto& across = m.Item("Split Across").OnChoose([this] { ws.splitPane("components", false); });
  // An item that can't be used stays in the menu, disabled and with its reason, instead of
  // disappearing.
  if (!ws.canSplit("components", false, r)) across.Disable("Too narrow to split across");
  auto& down = m.Item("Split Down").OnChoose([this] { ws.splitPane("components", true); });
  if (!ws.canSplit("components", true, r)) down.Disable("Too short to split down");
}

// Adds the items for one card, shared by the canvas menu, the More Actions button and the facts
// column. A card without a component in the index adds none.
void ComponentsPane::componentMenuItems(app::Project& p, fw::Menu& m, const app::PageCard& card) {
  if (!comp.data || !comp.data->Index) return;
  const auto& ix = *comp.data->Index;
  int64_t c = card.Component;
  if (c < 0 || c >= static_cast<int64_t>(ix.Components.size())) return;
  const auto& k = ix.Components[c];
  m.Item(comp.onMap == c + 1 ? "Clear Spotlight" : "Spotlight on Map").OnChoose([this, c] {
    toggleComponentOnMap(c);
  });
  if (p.Demo || !p.code().CanSetComponentKinds()) {
    m.Item("Change Kind").Disable("Requires a local project");
  } else {
    // The submenu's callbacks run after this function has returned, so they get copies of the name
    // and kind and no reference to k.
    std::string name = k.Name, now = k.Kind;
    bool hand = k.Told == "hand";
    m.Submenu("Change Kind", [this, name, now, hand](fw::Menu& sub) {
      for (std::string_view kind : kKindList) {
        std::string kd(kind);
        sub.Item(capital(kd)).Check(kd == now).OnChoose([this, name, now, kd] {
          // Choosing the kind already shown writes nothing, so a kind worked out from the name or
          // role isn't turned into one set by hand.
          if (kd != now) setComponentKind(name, kd);
        });
      }
      // Auto is offered only for a kind set by hand, as there is nothing to undo otherwise.
      if (hand) {
        sub.Separator();
        sub.Item("Auto").OnChoose([this, name] { setComponentKind(name, ""); });
      }
    });
  }
  if (k.Places.empty()) return;
  m.Separator();
  // A single place is opened straight from the menu, with the file and line in the item's words;
  // several go into a submenu.
  if (k.Places.size() == 1) {
    const auto& pl = k.Places[0];
    m.Item(base::Sprintf("Open %s:%d", baseName(pl.File), pl.Line)).OnChoose([this, pl] {
      ws.mapPanes().inspector.openCode({codePlace{"", pl.File, pl.Line}});
    });
    return;
  }
  // Copied because the submenu is filled in later, when the page that k refers into may have been
  // replaced.
  auto places = k.Places;
  m.Submenu("Open Call Site", [this, places](fw::Menu& sub) {
    for (size_t i = 0; i < places.size() && i < 6; ++i) {
      const auto& pl = places[i];
      sub.Item(base::Sprintf("%s:%d", baseName(pl.File), pl.Line))
          .Note(wording::Count(pl.Screens, "screen"))
          .OnChoose([this, pl] { ws.mapPanes().inspector.openCode({codePlace{"", pl.File, pl.Line}}); });
    }
  });
}

}  // namespace tandrel::ui::shell

namespace tandrel::ui::shell {

// Finds the map's frames that show the spotlit component, the boxes to mark in them and the words
// that tell how many there are. With no spotlight, page or map the result is empty, words
// included.
componentSpot ComponentsPane::componentOnMap(app::Project& p, const app::Map* map) const {
  componentSpot out;
  // comp.onMap is a position plus one, so a value equal to the size is still valid. The upper
  // limit matters when the page has been replaced by one with fewer components.
  if (comp.onMap <= 0 || !comp.data || !comp.data->Index || !map ||
      comp.onMap > static_cast<int64_t>(comp.data->Index->Components.size()))
    return out;
  int64_t c = comp.onMap - 1;
  auto boxes = app::BoxesOf(comp.data.get(), c);
  auto framesOf = app::FramesOf(comp.data.get(), c);
  std::set<std::string> frames(framesOf.begin(), framesOf.end()), screens;
  auto snap = p.Snapshot();
  // Gives the screen a frame belongs to, or an empty string when the view or the frame is missing.
  // Empty answers are kept out of screens, so frames without a known screen never match one
  // another.
  auto screenOf = [&](const std::string& frame) -> std::string {
    if (!snap.View) return "";
    auto it = snap.View->Frames.find(frame);
    return it != snap.View->Frames.end() && it->second ? it->second->ScreenID : "";
  };
  for (const auto& f : frames)
    if (std::string s = screenOf(f); !s.empty()) screens.insert(s);
  for (const auto& f : map->Frames) {
    if (f.Card) continue;
    // The matches go from exact to loose: known boxes, then a frame that uses the component, then
    // another frame of the same screen. If the component was seen in one frame of a screen and the
    // map shows a different one, that one is found but gets no spots. Boxes are looked up by
    // FrameID while results are kept by ID, the map's own name for the frame.
    if (auto b = boxes.find(f.FrameID); b != boxes.end() && !b->second.empty()) {
      out.found.insert(f.ID);
      auto& spots = out.spots[f.ID];
      for (const auto& r : b->second) spots.push_back({r.X, r.Y, r.W, r.H});
    } else if (frames.contains(f.FrameID)) {
      out.found.insert(f.ID);
    } else if (std::string s = screenOf(f.FrameID); !s.empty() && screens.contains(s)) {
      out.found.insert(f.ID);
    }
  }
  std::string name = shownName(comp.data->Index->Components[c].Name);
  if (out.found.empty()) out.words = "No screen on this map uses " + name;
  else if (out.found.size() == 1) out.words = "1 screen uses " + name;
  else out.words = wording::Number(static_cast<int64_t>(out.found.size())) + " screens use " + name;
  return out;
}

// Goes to the operation's example frame if the map has it, otherwise to the first frame of the
// same screen. If neither is on the map, a notice says so and the view stays put.
void ComponentsPane::showComponentOpOnMap(const behavior::ComponentOp& o) {
  auto p = ws.project();
  if (!p) return;
  auto snap = p->Snapshot();
  std::string screen;
  if (snap.View)
    if (auto it = snap.View->Frames.find(o.ExampleFrameID); it != snap.View->Frames.end() && it->second)
      screen = it->second->ScreenID;
  std::string winner, same;
  if (snap.Map)
    for (const auto& f : snap.Map->Frames) {
      if (f.Card) continue;
      if (f.FrameID == o.ExampleFrameID) {
        winner = f.ID;
        break;
      }
      // Only the first frame of the same screen is remembered, and the loop goes on, since the
      // exact frame may still come later and takes precedence.
      if (same.empty() && !screen.empty() && snap.View) {
        auto it = snap.View->Frames.find(f.FrameID);
        if (it != snap.View->Frames.end() && it->second && it->second->ScreenID == screen) same = f.ID;
      }
    }
  if (winner.empty()) winner = same;
  if (winner.empty()) {
    ws.say("No screen on this map runs %s.", o.Key);
    return;
  }
  ws.mapPanes().inspector.goToFrame(winner);
}

}  // namespace tandrel::ui::shell
