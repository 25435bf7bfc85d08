// The Screens tab: routes as a tree of screen groups, the routes no capture
// reached, the filter's found line and near names, and the row views.
#include <re2/re2.h>

#include <algorithm>

#include "app/root/words.h"
#include "ui/theme/thumbs.h"
#include "ui/palette/clicks.h"
#include "ui/sidebar/rows.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::sidebar {
namespace {

// Folds only ASCII A to Z. The bytes of any other character pass through unchanged, so UTF-8 text
// stays whole but "É" and "é" stay different. It serves as the sort key of the route list.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// The text a filter is tried on for one variant. It reads `v.label`, so the tree must have been
// built by `routeOf` before this is called.
std::string matchText(const std::string& route, const variant& v) {
  std::string t = route + " " + v.Name + " " + v.label;
  for (const std::string& w : v.Way) t += " " + w;
  return t + " " + v.Key;
}

// Counts the variants of the whole data and not of the filtered list, so a filter never changes
// the default fold that `routeFolded` takes from it.
int screenVariants(const Data& d) {
  int n = 0;
  for (const ScreenRoute& r : d.Screens) n += static_cast<int>(r.Keys.size());
  return n;
}

// The one platform that every variant is limited to, or "" when there is none. One paired variant,
// one without `Only`, or two different values end the search: Web and Web give "Web", Web and iOS
// give "". Without variants the answer is "" too.
std::string lonePlatform(const Data& d) {
  std::string only;
  bool any = false;
  for (const ScreenRoute& r : d.Screens)
    for (const ScreenKey& k : r.Keys) {
      if (k.Paired || k.Only.empty()) return "";
      if (any && k.Only != only) return "";
      only = k.Only;
      any = true;
    }
  return only;
}

// The result of one filter pass. `unreached` points into the Data that was searched, which must
// outlive it, and `found` counts variants and not routes.
struct Found {
  std::vector<std::shared_ptr<screenRoute>> routes;
  std::vector<const Route*> unreached;
  int found = 0;
};

// Both the list (`screenRows`) and `State::ScreensFilter` go through here, so their counts and
// found words come from the same pass. A null `open` means that no route is left without its tree.
Found screensFound(std::string_view filter, const IsOpen* open, const Data& d) {
  Found f;
  f.routes = screensOf(d.Screens, filter, open);
  for (const Route& r : d.Unreached)
    if (matches(r.Name + " " + r.Reason, filter)) f.unreached.push_back(&r);
  for (const auto& r : f.routes) f.found += r->found;
  return f;
}

// A full count is shown as one number: 8 found of 8 gives "8", while 3 of 8 gives "3 of 8".
std::string foundOf(int found, int all) {
  if (found >= all) return wording::Number(all);
  return wording::Number(found) + " of " + wording::Number(all);
}

}  // namespace

// `routeFolds` holds true for folded, and a stored choice wins over the default. The default looks
// at the total over all routes: at 40 variants the routes start open, at 41 they start folded.
bool routeFolded(const State& s, const Data& d, const std::string& route) {
  auto it = s.routeFolds.find(route);
  if (it != s.routeFolds.end()) return it->second;
  return screenVariants(d) > 40;
}

// Groups share the `routeFolds` map with routes but have the opposite default: without an entry a
// group is folded, whatever the total. Only a stored false opens it.
bool groupFolded(const State& s, const std::string& key) {
  auto it = s.routeFolds.find(key);
  return !(it != s.routeFolds.end() && !it->second);
}

// Turns each route into a tree, pruned to the filter if there is one. A route that the filter
// leaves empty is dropped. `open` matters only without a filter, since a filter has to look inside
// folded routes as well.
std::vector<std::shared_ptr<screenRoute>> screensOf(const std::vector<ScreenRoute>& routes,
                                                    std::string_view filter, const IsOpen* open) {
  std::vector<std::shared_ptr<screenRoute>> out;
  for (const ScreenRoute& r : routes) {
    // A folded route gets its counts but no items, which saves building a tree that no row would
    // show. Routes with a single variant are left out of this shortcut because they have no head:
    // `screenRows` draws them from `items[0]`.
    if (filter.empty() && r.Keys.size() >= 2 && open && *open && !(*open)(r.Route)) {
      auto bare = std::make_shared<screenRoute>();
      bare->route = r.Route;
      bare->kind = r.Kind;
      bare->key = r.Route;
      bare->all = bare->found = static_cast<int>(r.Keys.size());
      out.push_back(bare);
      continue;
    }
    // The tree is made from all keys of the route first and pruned after. The order matters, as
    // `matchText` needs the finished labels, and `all` keeps the full count beside the smaller
    // `found`.
    auto tree = std::make_shared<screenRoute>(routeOf(r.Route, r.Kind, r.Keys));
    const std::string route = r.Route;
    if (!filter.empty() &&
        keep(*tree, [&](const variant& v) { return matches(matchText(route, v), filter); }) == 0)
      continue;
    out.push_back(tree);
  }
  // Routes are listed by name without regard to ASCII case. The sort is stable, so routes such as
  // "/Cart" and "/cart" keep the order they have in the data.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return lower(a->route) < lower(b->route); });
  return out;
}

namespace {

// Emits a group's rows depth first, each head before its contents. The rows hold shared pointers
// to the route, group and variant, so they stay valid after the list of trees they came from is
// gone.
void groupRows(State& s, const Emit& emit, const std::shared_ptr<const screenRoute>& route,
               const std::shared_ptr<const screenGroup>& g, int level, bool held) {
  for (const screenItem& it : g->items) {
    if (it.v) {
      row r;
      r.kind = kScreen;
      r.key = "sk:" + it.v->Key;
      r.variant = it.v;
      r.route = route;
      r.group = g;
      r.level = level;
      emit(r);
      continue;
    }
    row h;
    h.kind = kGroupHead;
    h.key = "sg:" + it.g->key;
    h.group = it.g;
    h.parent = g;
    h.route = route;
    h.level = level;
    h.held = held;
    // A filter opens every group without writing to `routeFolds`, so the user's own folds are back
    // once the filter is cleared.
    h.open = held || !groupFolded(s, it.g->key);
    emit(h);
    // The contents of a quiet group stay at its own level: a group inside a quiet one at level 1
    // is also at level 1, and inside any other group it would be at level 2.
    if (h.open) groupRows(s, emit, route, it.g, it.g->quiet ? level : level + 1, held);
  }
}

}  // namespace

// Emits the tab from top to bottom: found line, near names, routes, then the unreached block. The
// rows of unreached routes keep plain pointers into `d`, so the rows must not be used after that
// Data is gone.
void screenRows(State& s, const Emit& emit, const Data& d) {
  const std::string filter = s.ScreensQuery();
  // Kept in the State because `screenKeyRow` reads it when drawing: with one platform for
  // everything, the "… only" words would repeat on each row.
  s.lone = lonePlatform(d);
  const bool held = !filter.empty();
  IsOpen open = [&](const std::string& route) { return !routeFolded(s, d, route); };
  Found f = screensFound(filter, &open, d);
  if (!d.Screens.empty() && !filter.empty()) {
    auto [words, near] = foundWords(filter, f.found, static_cast<int>(f.routes.size()),
                                    d.Routes > 0 && !f.unreached.empty());
    if (!words.empty()) {
      row st;
      st.kind = kStatus;
      st.key = "status:screens";
      st.text = words;
      emit(st);
      if (near)
        for (const std::string& n : nearRoutes(filter, d)) {
          row r;
          r.kind = kNear;
          r.key = "near:" + n;
          r.text = r.fill = n;
          emit(r);
        }
    }
  }
  for (const auto& route : f.routes) {
    // A route with a single variant becomes a screen row with no head above it. Its `group` stays
    // unset, and `screenKeyRow` takes that as having no siblings to be told apart from.
    if (const variant* v = route->lone()) {
      row r;
      r.kind = kScreen;
      r.key = "sk:" + v->Key;
      r.variant = route->items[0].v;
      r.route = route;
      emit(r);
      continue;
    }
    row h;
    h.kind = kRouteHead;
    h.key = "sr:" + route->route;
    h.route = route;
    h.held = held;
    h.open = held || !routeFolded(s, d, route->route);
    emit(h);
    if (h.open) groupRows(s, emit, route, route, 1, held);
  }
  // Without a known number of routes there is nothing to measure reach against, so the gap is left
  // out along with the block.
  if (d.Routes == 0) return;
  row gap;
  gap.kind = kGap;
  gap.key = "gap:unreached";
  emit(gap);
  if (!d.Unreached.empty()) {
    // The gap has already been emitted here, so a filter that matches no unreached route still
    // ends the list with the gap row, without a head.
    if (held && f.unreached.empty()) return;
    row h;
    h.kind = kUnreachedHead;
    h.key = "unreached";
    // The two counts have different bases. With 2 of 4 routes unreached the head says "2 of 4",
    // and under a filter that matches one of those two it says "1 of 2".
    h.count = held ? wording::Number(static_cast<int64_t>(f.unreached.size())) + " of " +
                         wording::Number(static_cast<int64_t>(d.Unreached.size()))
                   : wording::Number(static_cast<int64_t>(d.Unreached.size())) + " of " +
                         wording::Number(d.Routes);
    h.open = s.unreached || held;
    h.held = held;
    emit(h);
    if (h.open)
      for (const Route* u : f.unreached) {
        row r;
        r.kind = kUnreachedRoute;
        r.key = "r:" + u->Name;
        r.unreached = u;
        emit(r);
      }
  } else {
    row all;
    all.kind = kAllReached;
    all.key = "unreached:none";
    all.text = "All " + wording::Number(d.Routes) + " routes reached";
    emit(all);
  }
}

// No set at all means that there is no filter, while an empty set means a filter that matches no
// variant. Callers must keep the two apart. Folds play no part, so keys inside folded routes are
// included.
std::pair<std::optional<std::set<std::string>>, std::string> State::ScreensFilter(const Data& d) {
  const std::string filter = ScreensQuery();
  if (filter.empty()) return {std::nullopt, ""};
  Found f = screensFound(filter, nullptr, d);
  std::set<std::string> keys;
  for (const auto& r : f.routes) each(*r, [&](const variant& v) { keys.insert(v.Key); });
  auto [words, near] = foundWords(filter, f.found, static_cast<int>(f.routes.size()),
                                  d.Routes > 0 && !f.unreached.empty());
  return {std::move(keys), words};
}

// Uses the smaller of the two scales, so both sides fit: 1000 × 2000 gives min(0.28, 0.19) = 0.19,
// hence 190 × 380. Small pictures are scaled up by the same rule. Taking at least 1 as divisor
// keeps an unknown size of 0 × 0 from dividing by zero; it yields an empty picture in a column of
// 176.
cardSize cardOf(int W, int H) {
  const float s = std::min(280.0f / std::max(W, 1), 380.0f / std::max(H, 1));
  cardSize c;
  c.w = W * s;
  c.h = H * s;
  c.column = std::max(c.w, 176.0f);
  return c;
}

// Shortens a reason to one line in four passes: drop brackets that cite source files, collapse
// white space, close the gaps left before punctuation, cut at the first end. "Needs a login
// (Auth.kt:12), see docs. More" becomes "Needs a login, see docs."
std::string firstSentence(std::string_view text) {
  // Compiled once, on first use. It wants a word character before the dot and a word end after the
  // extension, so "Main.kt:12" counts as code and "a.gold" does not.
  static const re2::RE2 code(R"(\w\.(?:kts?|swift|java|rb|tsx?|jsx?|go)(?::\d+)?\b)");
  std::string kept;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A cited bracket is skipped up to the first ")" after it. A bracket with plain words, or one
    // that is never closed, stays in the text.
    if (c == '(' && depth == 0) {
      size_t close = text.find(')', i + 1);
      if (close != std::string_view::npos &&
          re2::RE2::PartialMatch(text.substr(i + 1, close - i - 1), code)) {
        i = close;
        continue;
      }
    }
    if (c == '(')
      ++depth;
    else if (c == ')' && depth > 0)
      --depth;
    kept += c;
  }
  // Line breaks become spaces here, and the search for ". " below depends on it: a sentence that
  // ends at a line break is then found as well.
  std::string out;
  for (char c : kept) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    if (space) {
      if (!out.empty() && out.back() == ' ') continue;
      out += ' ';
    } else {
      out += c;
    }
  }
  for (std::string_view from : {" ,", " ;"}) {
    for (size_t p; (p = out.find(from)) != std::string::npos;)
      out.replace(p, 2, std::string(1, from[1]));
  }
  // Whichever end comes first wins. A semicolon is cut off and replaced by the full stop added
  // below, while ". " keeps its own. A dot without a space after it, as in "1.2", does not end the
  // sentence.
  size_t stop = out.find(". "), semi = out.find(';');
  if (semi != std::string::npos && (stop == std::string::npos || semi < stop))
    out = out.substr(0, semi);
  else if (stop != std::string::npos)
    out = out.substr(0, stop + 1);
  out = trimmed(out);
  // Empty text stays empty and gets no lone full stop; the unreached row then leaves out its
  // reason line.
  if (!out.empty() && out.back() != '.') out += '.';
  return out;
}

// --- Views.

namespace {

// Cuts at whole words, dropping them from the end until the rest fits with "…". Text comes back
// whole when the room is zero or less, as before the sidebar has a width, and also when not even
// the first word fits.
std::string cutWords(const Width& width, std::string_view text, float size, float room) {
  if (room <= 0 || width(text, 400, size) <= room) return std::string(text);
  std::vector<std::string> words;
  for (size_t b = 0;;) {
    size_t p = text.find(' ', b);
    words.emplace_back(
        text.substr(b, p == std::string_view::npos ? std::string_view::npos : p - b));
    if (p == std::string_view::npos) break;
    b = p + 1;
  }
  // The split above yields at least one word, even for empty text, so the subtraction cannot wrap
  // around. For a single word the loop does not run.
  for (size_t n = words.size() - 1; n >= 1; --n) {
    std::string c;
    for (size_t i = 0; i < n; ++i) c += (i ? " " : "") + words[i];
    // Stops a cut from ending in "login,…". The dashes take several bytes each in UTF-8, so they
    // are removed as strings and not character by character.
    while (!c.empty() && std::string_view(",;:.-").find(c.back()) != std::string_view::npos)
      c.pop_back();
    for (std::string_view dash : {"—", "–"})
      while (c.ends_with(dash)) c.resize(c.size() - dash.size());
    c += "…";
    if (width(c, 400, size) <= room) return c;
  }
  return std::string(text);
}

// The picture box has its final size whether or not a bitmap is there, so the card keeps its
// layout while only the background shows.
void variantCard(fw::Ui& ui, const theme::Tokens& t, theme::Thumbs* thumbs, const variant& v) {
  const cardSize c = cardOf(v.Picture.W, v.Picture.H);
  fw::Style col;
  col.width = c.column;
  col.Gap(2);
  ui.Column("screen-card-" + v.Key, col, [&] {
    fw::Style pic;
    pic.width = c.w;
    pic.height = c.h;
    pic.radius = 5;
    pic.clip = true;
    pic.background = t.Well;
    fw::Node& box = ui.Box("picture", pic, [&] {
      if (!thumbs) return;
      if (auto bitmap = thumbs->Thumb(ui, v.Picture.Hash)) {
        fw::Style fill;
        fill.width = c.w;
        fill.height = c.h;
        ui.Image("thumb", bitmap, fill);
      }
    });
    box.a11y_hidden = true;
    fw::TextStyle ts;
    ts.size = 12;
    ts.weight = 500;
    ts.color = t.Text;
    fw::Style top;
    top.margin.top = 6;
    ui.Text("variant", "Variant " + app::VariantID(v.Key), ts, top);
    fw::TextStyle ms;
    ms.size = 11;
    ms.color = t.TextMuted;
    std::string platforms = v.Platforms;
    if (!v.Overlay.empty())
      platforms += platforms.empty() ? "under " + v.Overlay : " · under " + v.Overlay;
    if (!platforms.empty()) ui.Text("platforms", platforms, ms);
    if (std::string seen = seenWords(v); !seen.empty())
      ui.Text("seen", seen, ms);
    if (v.Frames >= 1)
      ui.Text("frames",
              wording::Count(v.Frames, "frame") + " in " + wording::Count(v.Journeys, "journey"),
              ms);
  });
}

// A key without an entry counts as no comments; the lookup does not add one to the map.
mark markOf(const std::map<std::string, mark>& m, const std::string& k) {
  auto it = m.find(k);
  return it == m.end() ? mark{} : it->second;
}

// Draws one variant. The room is worked out first, then the "… only" words are kept or dropped,
// and the label is cut last to what remains, so the order of these steps matters.
void screenKeyRow(Frame& f, const row& r) {
  const Data& d = *f.data;
  const variant& v = *r.variant;  // read in place, not copied for each shown row every frame
  const std::string scope_name = r.level == 0 ? r.route->route : r.route->route + ": " + v.label;
  const int tone = chosenOf(v.Key == screenChosen(d), d.away());
  const mark m = markOf(f.s.marks.variant, v.Key);
  // Label and room are fixed here, so the tip is put together once per row and reused until the
  // rows are built again.
  const std::string tip = keptCut(f.s, r, kCutTip, "", 0, [&] {
    std::string t = "Variant " + app::VariantID(v.Key);
    if (!v.Platforms.empty()) t += " · " + v.Platforms;
    if (std::string seen = seenWords(v); !seen.empty()) t += "\n" + seen;
    return t;
  });
  // No "… only" words while `lone` is set.
  std::string only = v.Only.empty() || !f.s.lone.empty() ? "" : v.Only + " only";
  // These sums must follow the padding and gaps set on the row below. At level 1, P is 19 + 25 =
  // 44, so a width of 300 leaves 300 − 24 − 2 − 44 − 9 = 221 before marks and tags. A width of 0
  // means not measured yet, and nothing is cut or dropped then.
  const float W = f.s.width.Width();
  const float P = 19.0f * r.level + 7 + 16 + 2;
  float room = W - 24 - 2 - P - 9 - markRoom(m.live, m.waiting);
  Width width = RealWidth();
  if (v.Live) room -= 18 + width("Live", 400, 11) + 8;
  if (!only.empty()) {
    const float lw = width(v.label, 500, 13), ow = width(only, 400, 12);
    // The label comes first: if it does not fit in full beside the words and their gap of 8, the
    // words go and the label gets all the room.
    if (W > 0 && lw + 8 + ow > room)
      only.clear();
    else
      room -= ow + 8;
  }
  std::string shown = v.label;
  // The siblings let the cut keep what tells this label from the others in its group. The row's
  // own key is skipped, or the label would be compared with itself.
  if (r.group && W > 0) {
    auto g = r.group;
    const std::string self = v.Key;
    Siblings sib = [g, self](const std::function<bool(std::string_view)>& visit) {
      for (const screenItem& it : g->items)
        if (it.v && it.v->Key != self && !visit(it.v->label)) return;
    };
    // Cut as drawn: the measure takes each hidden character as its mark.
    shown = keptCut(f.s, r, kCutLabel, shown, room,
                    [&] { return cutApart(width, shown, &sib, true, 500, 13, room); });
  }
  fw::Style rs;
  rs.axis = fw::Axis::Row;
  rs.height = 30;
  rs.align_items = fw::Align::Center;
  rs.border_width = 1;
  rs.border_color = fw::Color{};
  bool mark_clicked = false;
  f.ui.Row("screen-row-" + v.Key, rs, [&] {
    fw::Node& self = f.ui.Parent();
    rowFill(f, self, tone, 19.0f * r.level);
    auto [ink, second] = rowInk(f, self, tone);
    fw::Style bs;
    bs.axis = fw::Axis::Row;
    bs.height = 28;
    bs.padding = {0, 9, 0, P};
    bs.Gap(8);
    bs.grow = 1;
    bs.shrink = 1;
    bs.min_width = 0;
    bs.align_items = fw::Align::Center;
    fw::Node& b = f.ui.Row("screen-" + v.Key, bs, [&] {
      fw::Style ls;
      ls.grow = 1;
      ls.shrink = 1;
      ls.min_width = 0;
      f.ui.Text("label", shown, rowName(ink), ls);
      if (v.Live) theme::Tag(f.ui, "Live", "Captured against a local server");
      if (!only.empty()) {
        fw::Style o;
        o.shrink = 0;
        f.ui.Text("only", only, theme::OneLineText(12, 0, second), o);
      }
    });
    b.role = fw::Role::Button;
    b.label = v.label;
    if (d.Pictures && !v.Picture.Hash.empty()) {
      theme::Thumbs* thumbs = d.Pictures;
      const theme::Tokens* tokens = &f.t;
      // The card's builder holds its own copy of the variant and no reference to the row or the
      // Frame, which lasts for one build only.
      theme::CardTip(f.ui, b, self, tip,
                     [&ui = f.ui, thumbs, tokens, v] { variantCard(ui, *tokens, thumbs, v); });
    } else {
      theme::TipAt(f.ui, b, self, tip, f.inner, false);
    }
    b.cursor = fw::Cursor::Pointer;
    newPaneMenu(f, b, kNewPaneScreen, v.Key);
    auto actions = f.actions;
    const std::string key = v.Key;
    // Runs between frames, so it owns its key and a share of the actions. An Alt-click without an
    // `OnNewPane` handler falls through and opens the screen like a plain click.
    palette::OnClickMods(b, [actions, key](int mods) {
      if ((mods & fw::kAlt) && actions->OnNewPane) {
        actions->OnNewPane(kNewPaneScreen, key);
        return;
      }
      if (actions->OnScreen) actions->OnScreen(key);
    });
    if (m.live > 0) {
      fw::Style ms;
      ms.padding.right = 5;
      ms.shrink = 0;
      f.ui.Column("mark", ms, [&] {
        mark_clicked = commentMark(f.ui, f.t, "screen-mark-" + v.Key, m.live, m.waiting, scope_name,
                                   tone == 1, f.inner);
      });
    }
  });
  if (mark_clicked && f.actions->OnMarked)
    f.actions->OnMarked({kScopeScreen, v.Key, {}, scope_name});
}

}  // namespace

// Draws the row kinds that belong to this tab and ignores the others. Click handlers capture the
// State by pointer, since the Frame is gone when they run, so the State must outlive the nodes.
void screenRowView(Frame& f, const row& r) {
  State* s = &f.s;
  switch (r.kind) {
    case kScreen:
      screenKeyRow(f, r);
      return;
    case kRouteHead: {
      const screenRoute& route = *r.route;
      const mark m = markOf(f.s.marks.route, route.route);
      headSpec h;
      h.key = "screens-" + route.route;
      h.title = route.shown();
      h.count = foundOf(route.found, route.all);
      h.label = route.shown() + ", " + wording::Count(route.all, "variant");
      h.folds = !r.held;
      h.open = r.open;
      h.held = r.held;
      h.first = r.first;
      h.stacked = r.stacked;
      h.live = m.live;
      h.waiting = m.waiting;
      h.markName = route.route;
      headDrawn drawn = groupHead(f, h);
      if (!r.held && drawn.head) {
        const std::string name = route.route;
        const bool open = r.open;
        // The map stores folded, so writing the open state the row was drawn with flips it: an
        // open route stores true and folds. While a filter holds the route open no handler is set,
        // so the stored folds stay untouched.
        drawn.head->on_click = [s, name, open] { s->routeFolds[name] = open; };
      }
      if (drawn.mark && f.actions->OnMarked)
        f.actions->OnMarked({kScopeRoute, route.route, {}, route.route});
      return;
    }
    case kGroupHead: {
      const screenGroup& g = *r.group;
      mark m;
      std::vector<std::string> keys;
      // A group has no comments of its own: its mark sums those of its variants, and a click on it
      // hands over all their keys.
      each(g, [&](const variant& v) {
        mark k = markOf(f.s.marks.variant, v.Key);
        m.live += k.live;
        m.waiting += k.waiting;
        keys.push_back(v.Key);
      });
      const std::string mark_name = r.route->route + ": " + g.name;
      headSpec h;
      h.key = "screens-" + g.key;
      h.title = g.name;
      h.count = foundOf(g.found, g.all);
      h.label = g.label;
      h.help = g.help;
      h.folds = !r.held;
      h.open = r.open;
      h.held = r.held;
      h.level = r.level;
      h.tight = !g.quiet;
      h.quiet = g.quiet;
      h.first = r.first;
      h.stacked = r.stacked;
      h.live = m.live;
      h.waiting = m.waiting;
      h.markName = mark_name;
      if (auto parent = r.parent) {
        const screenGroup* self = r.group.get();
        State* st = &f.s;
        const row* at = &r;
        // `keptCut` knows a row by its address within `s.rows`, so the lambda points at the row
        // itself. With a copy, the cut would be worked out again on each call.
        h.cut = [parent, self, st, at](std::string_view t, int weight, float size, float room) {
          Siblings sib = [parent, self](const std::function<bool(std::string_view)>& visit) {
            for (const screenItem& it : parent->items)
              if (it.g && it.g.get() != self && !visit(it.g->name)) return;
          };
          return keptCut(
              *st, *at, kCutHead, t, room,
              [&] { return cutApart(RealWidth(), t, &sib, true, weight, size, room); }, weight, size);
        };
      }
      headDrawn drawn = groupHead(f, h);
      if (!r.held && drawn.head) {
        const std::string key = g.key;
        const bool open = r.open;
        drawn.head->on_click = [s, key, open] { s->routeFolds[key] = open; };
      }
      if (drawn.mark && f.actions->OnMarked)
        f.actions->OnMarked({kScopeScreens, "", keys, mark_name});
      return;
    }
    case kUnreachedHead: {
      headSpec h;
      h.key = "unreached-group";
      h.title = "Not reached";
      h.count = r.count;
      h.label = "Not reached, " + r.count;
      h.quiet = true;
      h.folds = !r.held;
      h.open = r.open;
      h.held = r.held;
      h.first = r.first;
      h.stacked = r.stacked;
      headDrawn drawn = groupHead(f, h);
      if (!r.held && drawn.head) drawn.head->on_click = [s] { s->unreached = !s->unreached; };
      return;
    }
    case kUnreachedRoute: {
      const Route& u = *r.unreached;
      std::string tip = u.Reason;
      if (!u.Where.empty()) {
        tip += "\nOpened from ";
        for (size_t i = 0; i < u.Where.size(); ++i) {
          size_t p = u.Where[i].rfind('/');
          // Only the last part of each path is shown: "app/nav/Menu.kt" becomes "Menu.kt", and a
          // name without a slash is used whole.
          tip += (i ? ", " : "") + (p == std::string::npos ? u.Where[i] : u.Where[i].substr(p + 1));
        }
      }
      fw::Style cs;
      cs.padding = {5, 10, 5, 45};
      cs.Gap(1);
      fw::Node& n = f.ui.Column("unreached-" + u.Name, cs, [&] {
        f.ui.Text("name", u.Name, rowName(f.t.TextMuted));
        std::string why = firstSentence(u.Reason);
        if (!why.empty()) {
          fw::TextStyle ws = theme::OneLineText(12, 0, f.t.TextFaint);
          // Takes off the same amounts as a screen row at level 1, so a width of 300 leaves 221.
          // With no width yet the room is negative, and `cutWords` returns the sentence whole; the
          // full reason is in the tip either way.
          f.ui.Text("unreached-why-" + u.Name,
                    
                        cutWords(RealWidth(), why, 12, f.s.width.Width() - 24 - 2 - 44 - 9),
                    ws);
        }
      });
      n.label = u.Name;
      theme::TipAt(f.ui, n, n, trimmed(tip), f.inner, false);
      return;
    }
    case kAllReached: {
      fw::Style s2;
      s2.axis = fw::Axis::Row;
      s2.margin.top = 12;
      s2.padding = {4, 10, 4, 10};
      s2.Gap(6);
      s2.align_items = fw::Align::Center;
      f.ui.Row(r.key, s2, [&] {
        theme::Icon(f.ui, "checkmark.circle", 12, f.t.Tone(3).Mark).style.shrink = 0;
        theme::Muted(f.ui, r.text);
      });
      return;
    }
    default:
      return;
  }
}

}  // namespace tandrel::ui::sidebar
