// The palette dialog: stepping through nested entries, the highlight, the
// search row's keys and the pending action the caller takes next frame.
#include "ui/palette/palette.h"

#include <algorithm>
#include <memory>

#include "ui/fw/controls/text_input.h"
#include "ui/fw/overlay/popover.h"
#include "ui/theme/painted.h"
#include "ui/palette/clicks.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::palette {

// Two closures share one heap integer: the pointer watcher stores the modifiers and the click
// handler, which gets no arguments, reads them. It starts at 0, so a click with no release seen
// before it reports no modifiers.
fw::Node& OnClickMods(fw::Node& n, std::function<void(int mods)> f) {
  auto mods = std::make_shared<int>(0);
  auto before = std::move(n.watch_pointer);
  // The watchers of the hit chain run before the release is routed, so the
  // modifiers are known when the click handler runs.
  n.watch_pointer = [mods, before = std::move(before)](const fw::PointerEvent& e) {
    if (e.kind == fw::PointerEvent::Up) *mods = e.mods;
    // Calling an empty std::function throws, hence the test.
    if (before) before(e);
  };
  n.on_click = [mods, f = std::move(f)] { f(*mods); };
  return n;
}

KindWords wordsFor(Kind kind) {
  if (kind == kGoTo)
    return {"Go to", "Go to a journey, screen, or comment…",
            "No matching journeys, screens, or comments"};
  return {"Command Palette", "Search commands…", "No matching commands"};
}

// An entry "Dark" found under "Theme" without an ID gives "Theme/Dark"; a top-level "About" gives
// just "About". Entries without IDs that share both path and title get the same key.
std::string rowKey(const row& r) {
  if (!r.item->ID.empty()) return r.item->ID;
  std::string out;
  for (const std::string& p : r.path) out += p + "/";
  return out + r.item->Title;
}

void Palette::Open(Kind k) {
  if (open && kind == k) {
    open = false;
    return;
  }
  // The reset below would also drop an action that was chosen but not yet taken, so it is carried
  // across. Everything else starts fresh, including the memo and any waiting click or key pick.
  auto keep = std::move(pending);
  *this = Palette{};
  pending = std::move(keep);
  open = true;
  kind = k;
  // Only a starting point: View settles it on an enabled row, or on -1 when there is none.
  chosen = 0;
  reveal = true;
}

std::function<void()> Palette::Take() {
  auto out = std::move(pending);
  // A moved-from std::function is in an unspecified state; clearing it makes a second Take return
  // null.
  pending = nullptr;
  return out;
}

namespace {

// The level the steps lead to; steps that no longer lead anywhere are cut.
const std::vector<Item>* stepOn(const std::vector<Item>& top, std::vector<std::string>& steps) {
  // Follows the titles down from the top list, matching only entries that have nested ones. With
  // steps {"Theme", "Gone"} it enters Theme, fails on "Gone", cuts steps to {"Theme"} and returns
  // Theme's entries. The result points into top, so it is valid only while that list lives.
  const std::vector<Item>* level = &top;
  for (size_t i = 0; i < steps.size(); ++i) {
    auto it = std::find_if(level->begin(), level->end(),
                           [&](const Item& e) { return e.Title == steps[i] && !e.Steps.empty(); });
    if (it == level->end()) {
      steps.resize(i);
      break;
    }
    level = &it->Steps;
  }
  return level;
}

int firstEnabledFrom(const std::vector<row>& rows, int s) {
  for (int i = std::max(s, 0); i < static_cast<int>(rows.size()); ++i)
    if (!rows[i].item->Disabled) return i;
  return -1;
}

// Keeps the highlight if its row is enabled, else takes the next enabled row below, else the
// nearest above, else -1. If chosen is 3 and the list shrinks to one enabled and one disabled row,
// the forward search finds nothing, the backward one starts at index 1 and the result is 0.
int settle(const std::vector<row>& rows, int chosen) {
  int s = std::max(chosen, 0);
  int i = firstEnabledFrom(rows, s);
  if (i >= 0) return i;
  for (int j = std::min<int>(s, rows.size()) - 1; j >= 0; --j)
    if (!rows[j].item->Disabled) return j;
  return -1;
}

// Steps over disabled rows and does not wrap: with no enabled row that way, chosen comes back
// unchanged.
int moveFrom(const std::vector<row>& rows, int chosen, int step) {
  for (int i = chosen + step; i >= 0 && i < static_cast<int>(rows.size()); i += step)
    if (!rows[i].item->Disabled) return i;
  return chosen;
}

}  // namespace

// Everything one frame of the open dialog needs, rebuilt per frame.
struct Frame {
  Palette& p;
  const Entries& entries;
  // Holds the list for the frame, because level points into it.
  std::shared_ptr<const std::vector<Item>> items;
  const std::vector<Item>* level = nullptr;

  // Ranks at most once per change of list, level or query, so it is cheap to call again within a
  // frame. The returned reference is to the memo's own vector, which a later re-rank overwrites in
  // place.
  const std::vector<row>& rank() {
    rowsMemo& m = p.memo;
    if (!(m.ok && m.items == items && m.level == level && m.query == p.query)) {
      // A changed query alone keeps the Ranker, which can then narrow its previous hits; a new
      // list or level needs a new one, since it holds pointers into the old.
      if (!(m.ranker && m.items == items && m.level == level))
        m.ranker = std::make_shared<Ranker>(*level);
      m.rows = m.ranker->rows(p.query);
      // The old list is released only after the rows pointing into it have been replaced.
      m.items = items;
      m.level = level;
      m.query = p.query;
      m.ok = true;
    }
    return m.rows;
  }
};

namespace {

// Leaves one level. The index 0 may be a disabled row until the next View settles it.
void back(Palette& p) {
  if (p.steps.empty()) return;
  p.steps.pop_back();
  p.query.clear();
  p.chosen = 0;
  p.reveal = true;
}

// Either steps into an entry that has nested ones, keeping the dialog open, or closes the dialog
// and leaves the action in pending.
void choose(fw::Ui& ui, Palette& p, const row& r, bool beside) {
  const Item& e = *r.item;
  if (e.Disabled) return;
  if (!e.Steps.empty()) {
    // A search hit can lie several levels down, so the titles between the current level and the
    // row go first. Choosing "Fonts" with path {"Settings", "Theme"} adds all three titles.
    for (const std::string& s : r.path) p.steps.push_back(s);
    p.steps.push_back(e.Title);
    p.query.clear();
    p.chosen = -1;
    // With the query cleared the rows are the level's entries in their own order, so an index into
    // Steps is also a row index.
    for (size_t i = 0; i < e.Steps.size(); ++i)
      if (!e.Steps[i].Disabled) {
        p.chosen = static_cast<int>(i);
        break;
      }
    p.reveal = true;
  } else {
    p.open = false;
    // Without a NewPane action, choosing beside falls back to Run.
    p.pending = beside && e.NewPane ? e.NewPane : e.Run;
  }
  ui.RebuildAfter(0);
}

void rowView(fw::Ui& ui, const theme::Tokens& t, const row& r, bool lit,
             std::optional<std::pair<int, bool>>& clicked, int index) {
  const Item& e = *r.item;
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.height = 42;
  s.shrink = 0;
  s.padding = {0, 14, 0, 14};
  s.Gap(8);
  s.align_items = fw::Align::Center;
  s.radius = 8;
  if (lit) s.background = t.MenuRow;
  const fw::Color muted = lit ? t.TextMutedOnFill : t.TextMuted;
  std::string detail;
  if (!r.path.empty()) {
    // Path {"Settings", "Theme"} with detail "Colours" reads "Settings › Theme · Colours".
    for (size_t i = 0; i < r.path.size(); ++i) detail += (i ? " › " : "") + r.path[i];
    if (!e.Detail.empty()) detail += " · " + e.Detail;
  } else {
    detail = e.Detail;
  }
  fw::Node& n = ui.Row("palette-row-" + rowKey(r), s, [&] {
    if (!e.Icon.empty())
      theme::Icon(ui, e.Icon, 13, e.IconColor == fw::Color{} ? muted : e.IconColor);
    fw::TextStyle ts;
    ts.size = 13;
    ts.color = t.Text;
    ts.wrap = false;
    ts.max_lines = 1;  // a row is one line, whatever a name in it holds
    fw::Style title;
    title.min_width = 40;
    // Beside a detail the title keeps its width up to 430 and the detail gives way; alone, the
    // title may shrink to 40.
    if (!detail.empty()) {
      title.shrink = 0;
      title.max_width = 430;
    }
    ui.Text("title", e.Title, ts, title);
    if (!detail.empty()) {
      fw::TextStyle ds = ts;
      ds.size = 12;
      ds.color = muted;
      fw::Style d;
      d.shrink = 3;
      d.min_width = 0;
      ui.Text("detail", detail, ds, d);
    }
    fw::Style spacer;
    spacer.grow = 1;
    ui.Box("spacer", spacer);
    if (e.Checked) theme::Icon(ui, "checkmark", 11, t.Text);
    fw::TextStyle ks = ts;
    ks.size = 12;
    ks.color = muted;
    // A disabled row gives its reason in the place of its shortcut.
    if (e.Disabled && !e.Why.empty()) {
      fw::Style w;
      w.shrink = 2;
      w.min_width = 0;
      ui.Text("why", e.Why, ks, w);
    } else if (!e.Key.empty()) {
      fw::Style k;
      k.min_width = 44;
      k.shrink = 0;
      theme::Lift(ui.Text("keycaps", e.Key, ks, k), 12);
    }
    if (!e.Steps.empty()) theme::Icon(ui, "chevron.right", 10, muted);
  });
  n.role = fw::Role::ListItem;
  n.label = e.Title;
  n.selected = lit;
  n.disabled = e.Disabled;
  if (!lit && !e.Disabled) theme::HoverTint(ui, n, ui.Events(n).hovered);
  // The click is only recorded. clicked refers to the palette's own member, which outlives this
  // build, while index is copied.
  OnClickMods(n, [&clicked, index](int mods) { clicked = {index, (mods & fw::kAlt) != 0}; });
}

}  // namespace

void Palette::View(fw::Ui& ui, const Entries& entries) {
  // What input picked since the last build is chosen first, from the rows
  // the person saw; a click in the list wins over a key.
  std::optional<std::pair<int, bool>> picked = click_ ? click_ : pick_;
  // Cleared even when the dialog is closed, so a pick is handled at most once.
  click_.reset();
  pick_.reset();
  // The index belongs to the rows of the last build, so it is checked against the memo before
  // anything is re-ranked. After a reset the memo is not ok and the pick is dropped.
  if (open && picked && memo.ok && picked->first >= 0 &&
      picked->first < static_cast<int>(memo.rows.size()))
    choose(ui, *this, memo.rows[picked->first], picked->second);
  // Tested after the pick, since choosing an action closes the dialog.
  if (!open) return;
  Frame f{*this, entries, entries ? entries(kind) : nullptr};
  static const std::vector<Item> kNone;
  // Keeps an empty list alive under the same identity while a kind is absent.
  if (!f.items) f.items = std::shared_ptr<const std::vector<Item>>(std::shared_ptr<void>{}, &kNone);
  f.level = stepOn(*f.items, steps);
  // Typed text lands between frames: a changed query re-ranks and moves the
  // highlight to the first enabled row.
  const bool typed = memo.ok && memo.query != query;
  const std::vector<row>* rows = &f.rank();
  if (typed) {
    chosen = firstEnabledFrom(*rows, 0);
    reveal = true;
  }
  // Needed even without typing: the caller may have passed a shorter list or disabled the
  // highlighted row.
  chosen = settle(*rows, chosen);
  const KindWords words = wordsFor(kind);
  const theme::Tokens& t = theme::For(ui);

  fw::ModalOptions mo;
  mo.open = &open;
  mo.label = std::string(words.title);
  fw::Style scrim;
  scrim.background = fw::Color{};
  scrim.align_items = fw::Align::Center;
  scrim.justify = fw::Justify::Start;
  scrim.padding = {92, 16, 16, 16};
  mo.scrim = scrim;
  fw::Style panel;
  panel.width = 720;
  panel.max_width = ui.WindowSize().w;
  panel.clip = true;
  mo.panel = panel;
  fw::Modal(ui, "palette", mo, [&] {
    theme::GlassSurface(ui, ui.Parent(), 12);
    fw::Style glass;
    theme::OnGlass(ui, "palette-glass", glass, [&] {
      fw::Style col;
      ui.Column("palette-panel", col, [&] {
        // Search row.
        fw::Style sr;
        sr.axis = fw::Axis::Row;
        sr.shrink = 0;
        sr.padding = {8, 8, 2, 8};
        ui.Row("palette-search", sr, [&] {
          fw::Style fb;
          fb.axis = fw::Axis::Row;
          fb.grow = 1;
          fb.height = 36;
          fb.padding = {0, 12, 0, 12};
          fb.Gap(8);
          fb.align_items = fw::Align::Center;
          fb.radius = 8;
          fb.background = t.Hover;
          ui.Row("palette-field", fb, [&] {
            theme::Icon(ui, "magnifyingglass", 14, t.TextMuted);
            if (!steps.empty()) {
              const std::string& crumb = steps.back();
              ui.Row("palette-step", {}, [&] {
                fw::Node& c = theme::PillButton(ui, crumb, 0, false);
                c.label = "Back from " + crumb;
                // Captures no reference to crumb, which names the string that back removes.
                c.on_click = [this] { back(*this); };
              });
            }
            fw::TextInputOptions o;
            o.framed = false;
            o.placeholder = steps.empty() ? std::string(words.placeholder) : "Search…";
            o.label = std::string(words.placeholder);
            o.auto_focus = true;
            o.text_style.size = 14;
            o.text_style.color = t.Text;
            o.style.grow = 1;
            o.style.min_width = 0;
            // Takes a copy of entries, because the handler can run after View has returned. It
            // returns true for the keys it takes, even when they change nothing, and false for the
            // rest.
            o.on_key = [this, entries](const fw::KeyEvent& e, fw::TextEdit&) {
              if (!e.down) return false;
              // The comparisons are exact, so Shift+Down is left alone while bits outside these
              // four are ignored.
              const int m = e.mods & (fw::kCtrl | fw::kAlt | fw::kShift | fw::kSuper);
              const std::vector<row>& rs = memo.rows;
              if (e.key == "Backspace" && m == 0 && query.empty() && !steps.empty()) {
                // A repeat is swallowed, so holding Backspace to erase the query does not go on to
                // leave the level.
                if (!e.repeat) back(*this);
                return true;
              }
              if (e.key == "Down" && m == 0) {
                int to = moveFrom(rs, chosen, 1);
                if (to != chosen) chosen = to, reveal = true;
                return true;
              }
              if (e.key == "Up" && m == 0) {
                int to = moveFrom(rs, chosen, -1);
                if (to != chosen) chosen = to, reveal = true;
                return true;
              }
              auto toggle = [&](Kind k) {
                // A kind without a list is not opened; for the kind already showing, Open closes
                // the dialog.
                if (entries && entries(k)) Open(k);
                return true;
              };
              if ((e.key == "p" || e.key == "P") && m == (fw::kCtrl | fw::kShift))
                return toggle(kCommands);
              if ((e.key == "k" || e.key == "K") && m == fw::kCtrl) return toggle(kGoTo);
              if (e.key == "Enter" && (m == fw::kAlt || m == 0)) {
                // Only notes the row for the next View. With no highlight, chosen is -1 and Enter
                // does nothing.
                if (chosen >= 0 && chosen < static_cast<int>(rs.size()))
                  pick_ = {chosen, m == fw::kAlt};
                return true;
              }
              return false;
            };
            std::string before = query;
            fw::TextInput(ui, "palette-query", &query, o);
            // The field edits query during this build, so the rows are ranked again here;
            // otherwise the count and list below would belong to the previous text.
            if (query != before) {
              rows = &f.rank();
              chosen = firstEnabledFrom(*rows, 0);
              reveal = true;
            }
            if (!query.empty() && !rows->empty()) {
              // The query gives way to the count, never the count's digits to the query.
              fw::Style cs;
              cs.shrink = 0;
              fw::Node& cnt = ui.Box("palette-count", cs, [&] {
                theme::RollingNumber(ui, static_cast<int64_t>(rows->size()), 400, 11, t.TextMuted);
              });
              cnt.a11y_hidden = true;
            }
          });
        });
        // Result list.
        if (!rows->empty()) {
          // Scrolls once per request, so later builds leave the person's own scrolling alone.
          if (reveal && chosen >= 0) list.ScrollToRow(chosen);
          reveal = false;
          fw::ListSpec listing;
          listing.count = static_cast<int>(rows->size());
          const std::vector<row>& rs = *rows;
          // Keys follow the entry, not its index, so a row keeps its identity when the ranking
          // reorders the list.
          listing.key = [&rs](int i) { return fw::Key(rowKey(rs[i])); };
          listing.estimated_row_height = 46;
          listing.row = [&](fw::Ui& u, int i) {
            fw::Style slot;
            slot.height = 46;
            u.Column("palette-slot-" + rowKey(rs[i]), slot,
                     [&] { rowView(u, t, rs[i], i == chosen, click_, i); });
          };
          fw::Style ls;
          // Shows at most 8 slots of 46, less the 4 left under the last 42-high row, plus 4 of
          // padding above and below: 3 rows give 142, 8 or more give 372.
          ls.height = std::min<float>(rs.size(), 8) * 46 - 4 + 8;
          ls.shrink = 0;
          ls.padding = {4, 6, 4, 6};
          fw::Node& l = fw::VirtualList(ui, "palette-list", list, listing, ls);
          l.label = std::string(words.title);
        } else {
          fw::Style none;
          ui.Column("palette-none", none, [&] {
            // An empty level and a search without hits get different words.
            theme::Empty(ui, query.empty() ? "Nothing to show yet" : words.none, "");
          });
        }
        // Footer.
        if (chosen >= 0 && chosen < static_cast<int>(rows->size()) &&
            (*rows)[chosen].item->NewPane) {
          // The hint appears only while the highlighted entry has a NewPane action, the case where
          // Alt+Enter differs from Enter.
          const Item& e = *(*rows)[chosen].item;
          fw::Style fs;
          fs.axis = fw::Axis::Row;
          fs.shrink = 0;
          fs.padding = {6, 14, 8, 14};
          fs.Gap(14);
          fs.justify = fw::Justify::End;
          fs.align_items = fw::Align::Center;
          ui.Row("palette-footer", fs, [&] {
            std::string hint = e.OptionWords.empty() ? "Open in New Pane" : e.OptionWords;
            fw::Style hs;
            hs.axis = fw::Axis::Row;
            hs.Gap(6);
            hs.align_items = fw::Align::Center;
            ui.Row("hint-" + hint, hs, [&] {
              theme::Caption(ui, hint);
              theme::Keycap(ui, "Alt+Enter");
            });
          });
        }
      });
    });
  });
}

}  // namespace tandrel::ui::palette
