// The Screens tab's tree of one route: own screens flat or by first step,
// overlays in one quiet group, and labels that tell neighbours apart.
#include <algorithm>
#include <map>

#include "app/root/words.h"
#include "ui/sidebar/rows.h"
#include "wording/wording.h"

namespace tandrel::ui::sidebar {
namespace {

// Turns the flat list of one route's screens into a tree of labelled variants and groups, and then
// counts, filters and searches that tree. routeOf is the entry: it parts own screens from
// overlays, ownItems and overItems build the items, and size fills the totals last. Labels come
// from named or under, which both ask tails for the shortest telling end of a way and leave the
// remaining ties to apart. Afterwards keep narrows a built tree in place, while each and over read
// it without changing it.
std::string lowerCased(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

std::string joined(const std::vector<std::string>& parts, size_t from, std::string_view sep) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += sep;
    out += parts[i];
  }
  return out;
}

// A screen named like its route has nothing of its own to tell it by, so it counts as unnamed and
// callers fall back to its way.
std::string ownName(std::string_view route, const ScreenKey& s) {
  return s.Name == route ? "" : s.Name;
}

// Copies the screen into the base part of the new variant, so a built tree doesn't refer to the
// caller's list.
std::shared_ptr<variant> variantOf(const ScreenKey& s, std::string label) {
  auto v = std::make_shared<variant>();
  static_cast<ScreenKey&>(*v) = s;
  v->label = std::move(label);
  return v;
}

// The part of the key after its first "+", empty when none.
std::string overlayID(std::string_view key) {
  size_t p = key.find('+');
  return p == std::string_view::npos ? "" : std::string(key.substr(p + 1));
}

// n counts from the end and may exceed the way: for {Home, Cart, Pay}, 2 gives "Cart → Pay", 5
// gives all three steps and 0 gives nothing.
std::string lastStepsWords(const std::vector<std::string>& way, int n) {
  if (n <= 0) return "";
  size_t from = way.size() > static_cast<size_t>(n) ? way.size() - n : 0;
  return joined(way, from, " → ");
}

// Up to 12 screens stay a flat list. From 13 on they are grouped by the first step of their way,
// and those with no way follow ungrouped at the end.
std::vector<screenItem> ownItems(std::string_view route, const std::vector<ScreenKey>& screens) {
  std::vector<screenItem> out;
  if (screens.size() <= 12) {
    for (auto& v : named(route, screens, 0)) out.push_back({v, nullptr});
    return out;
  }
  std::vector<std::string> steps;
  std::map<std::string, std::vector<ScreenKey>> by;
  std::vector<ScreenKey> loose;
  for (const ScreenKey& s : screens) {
    if (s.Way.empty()) {
      loose.push_back(s);
      continue;
    }
    auto& list = by[s.Way[0]];
    if (list.empty()) steps.push_back(s.Way[0]);
    list.push_back(s);
  }
  std::stable_sort(steps.begin(), steps.end(),
                   [](const std::string& a, const std::string& b) { return lowerCased(a) < lowerCased(b); });
  for (const std::string& step : steps) {
    const auto& group = by[step];
    // A step with one screen gets no group: the screen stands alone under its own name, or under
    // the step's when it has none.
    if (group.size() == 1) {
      std::string own = ownName(route, group[0]);
      out.push_back({variantOf(group[0], own.empty() ? step : own), nullptr});
      continue;
    }
    auto g = std::make_shared<screenGroup>();
    // The NUL character parts route and step, so route "ab" with step "c" and route "a" with step
    // "bc" get different keys.
    g->key = std::string(route) + '\0' + step;
    g->name = step;
    g->label = step + ", " + wording::Count(static_cast<int64_t>(group.size()), "variant") +
               " of " + std::string(route);
    // The group's name already shows the first step, so named leaves it out of the item labels.
    for (auto& v : named(route, group, 1)) g->items.push_back({v, nullptr});
    out.push_back({nullptr, g});
  }
  for (auto& v : named(route, loose, 0)) out.push_back({v, nullptr});
  return out;
}

struct sheet {
  std::string id, name;
  std::vector<ScreenKey> keys;
};

// The last step that opens the sheet most often, among ways of two steps or more.
std::string openedBy(const std::vector<ScreenKey>& screens) {
  std::map<std::string, int> counts;
  std::string best;
  int top = 0;
  for (const ScreenKey& s : screens) {
    if (s.Way.size() <= 1) continue;
    int c = ++counts[s.Way.back()];
    // The strict comparison gives a tie to the step that reached the count first. With no way of
    // two steps, the result stays empty.
    if (c > top) top = c, best = s.Way.back();
  }
  return best;
}

// Labels the variants of one sheet by how they were reached. The step that opens the sheet is
// common ground and is dropped: {Cart, Pay} and {Home, Pay} become "Cart" and "Home". A way of one
// step is kept, as dropping it would leave no words.
std::vector<std::shared_ptr<variant>> under(const std::vector<ScreenKey>& screens) {
  std::vector<std::vector<std::string>> ways;
  for (const ScreenKey& s : screens) {
    std::vector<std::string> w = s.Way;
    if (w.size() > 1) w.pop_back();
    ways.push_back(std::move(w));
  }
  std::vector<int> t = tails(ways);
  std::vector<std::string> words;
  for (size_t i = 0; i < ways.size(); ++i) words.push_back(lastStepsWords(ways[i], t[i]));
  std::vector<std::string> labels = apart(screens, words);
  std::vector<std::shared_ptr<variant>> out;
  for (size_t i = 0; i < screens.size(); ++i) out.push_back(variantOf(screens[i], labels[i]));
  return out;
}

std::vector<screenItem> overItems(std::string_view route, const std::vector<ScreenKey>& screens) {
  if (screens.empty()) return {};
  if (screens.size() == 1) return {{variantOf(screens[0], screens[0].Overlay), nullptr}};
  std::vector<sheet> sheets;
  for (const ScreenKey& s : screens) {
    std::string id = overlayID(s.Key);
    auto it =
        std::find_if(sheets.begin(), sheets.end(), [&](const sheet& sh) { return sh.id == id; });
    if (it == sheets.end())
      sheets.push_back({id, s.Overlay, {s}});
    else
      it->keys.push_back(s);
  }
  std::stable_sort(sheets.begin(), sheets.end(),
                   [](const sheet& a, const sheet& b) { return a.keys.size() > b.keys.size(); });
  // Different overlay ids can share a name. Such sheets first gain the step that opens them most
  // often; those still alike after a new count gain their variant id. Neither loop changes the
  // counts, so renaming one sheet doesn't hide the clash from its twin.
  std::map<std::string, int> names;
  for (const sheet& sh : sheets) ++names[sh.name];
  for (sheet& sh : sheets)
    if (names[sh.name] > 1) {
      std::string step = openedBy(sh.keys);
      if (!step.empty()) sh.name += " · " + step;
    }
  names.clear();
  for (const sheet& sh : sheets) ++names[sh.name];
  for (sheet& sh : sheets)
    if (names[sh.name] > 1) {
      std::string id = app::VariantID(sh.id);
      if (!id.empty()) sh.name += " · " + id;
    }
  auto g = std::make_shared<screenGroup>();
  g->key = std::string(route) + '\0' + "+";
  g->name = "Overlays";
  g->label = "Overlays on " + std::string(route) + ", " +
             wording::Count(static_cast<int64_t>(screens.size()), "variant");
  g->quiet = true;
  for (const sheet& sh : sheets) {
    if (sh.keys.size() == 1) {
      g->items.push_back({variantOf(sh.keys[0], sh.name), nullptr});
      continue;
    }
    auto sg = std::make_shared<screenGroup>();
    sg->key = std::string(route) + '\0' + "+" + sh.id;
    sg->name = sh.name;
    sg->label = sh.name + " over " + std::string(route) + ", " +
                wording::Count(static_cast<int64_t>(sh.keys.size()), "variant");
    for (auto& v : under(sh.keys)) sg->items.push_back({v, nullptr});
    g->items.push_back({nullptr, sg});
  }
  return {{nullptr, g}};
}

}  // namespace

std::string screenRoute::shown() const { return kind.empty() ? route : route + " " + kind; }

// Tests all, which keep leaves alone, so a route narrowed to one match by a filter still isn't
// lone.
const variant* screenRoute::lone() const {
  if (all == 1 && items.size() == 1 && items[0].v) return items[0].v.get();
  return nullptr;
}

// For each way, how many last steps tell it from the others: the shortest ending that occurs once.
// {Home, Cart, Pay} and {Menu, Cart, Pay} share "Pay" and "Cart, Pay", so both need 3, while
// {Menu, Help} beside them needs 1. Equal ways get their full length and are left for apart to
// tell.
std::vector<int> tails(const std::vector<std::vector<std::string>>& ways) {
  std::map<std::vector<std::string>, int> counts;
  for (const auto& w : ways)
    for (size_t j = 1; j <= w.size(); ++j) ++counts[std::vector<std::string>(w.end() - j, w.end())];
  std::vector<int> out;
  for (const auto& w : ways) {
    if (w.empty()) {
      out.push_back(0);
      continue;
    }
    int res = static_cast<int>(w.size());
    for (size_t j = 1; j < w.size(); ++j)
      if (counts[std::vector<std::string>(w.end() - j, w.end())] == 1) {
        res = static_cast<int>(j);
        break;
      }
    out.push_back(res);
  }
  return out;
}

// Two passes make the labels differ. "Pay" at steps 2 and 5 becomes "Step 2 of Pay" and "Step 5 of
// Pay"; if both are at step 2, the second pass adds the variant ids. An empty label becomes the
// variant id at once.
std::vector<std::string> apart(const std::vector<ScreenKey>& screens,
                               std::vector<std::string> labels) {
  std::map<std::string, int> counts;
  for (const std::string& l : labels) ++counts[l];
  // The new words go into a copy, because the loop still compares the labels as they came in.
  std::vector<std::string> next = labels;
  for (size_t i = 0; i < screens.size(); ++i) {
    const std::string& l = labels[i];
    if (l.empty())
      next[i] = app::VariantID(screens[i].Key);
    else if (counts[l] > 1 && screens[i].Step > 0)
      next[i] = l == "At the start" ? "Step " + std::to_string(screens[i].Step)
                                    : "Step " + std::to_string(screens[i].Step) + " of " + l;
  }
  counts.clear();
  for (const std::string& l : next) ++counts[l];
  for (size_t i = 0; i < screens.size(); ++i) {
    std::string id = app::VariantID(screens[i].Key);
    if (counts[next[i]] > 1 && next[i] != id) next[i] += " · " + id;
  }
  return next;
}

// drop is the number of leading steps the surroundings already show. A name held by one screen is
// its label as it stands. The result follows the order of screens.
std::vector<std::shared_ptr<variant>> named(std::string_view route,
                                            const std::vector<ScreenKey>& screens, int drop) {
  std::map<std::string, int> counts;
  for (const ScreenKey& s : screens) ++counts[ownName(route, s)];
  std::vector<std::string> labels(screens.size());
  std::vector<bool> done(screens.size(), false);
  for (size_t i = 0; i < screens.size(); ++i) {
    std::string n = ownName(route, screens[i]);
    if (!n.empty() && counts[n] == 1) labels[i] = n, done[i] = true;
  }
  // The others, split by name, are told apart by the ends of their ways.
  std::vector<std::string> splits;
  for (size_t i = 0; i < screens.size(); ++i) {
    std::string n = ownName(route, screens[i]);
    if (!done[i] && std::find(splits.begin(), splits.end(), n) == splits.end()) splits.push_back(n);
  }
  for (const std::string& name : splits) {
    std::vector<size_t> at;
    std::vector<ScreenKey> group;
    std::vector<std::vector<std::string>> ways;
    for (size_t i = 0; i < screens.size(); ++i)
      if (!done[i] && ownName(route, screens[i]) == name) {
        at.push_back(i);
        group.push_back(screens[i]);
        const auto& w = screens[i].Way;
        // A way shorter than drop is emptied rather than overrun, and a negative drop counts as
        // zero.
        size_t d = std::min<size_t>(static_cast<size_t>(std::max(drop, 0)), w.size());
        ways.emplace_back(w.begin() + d, w.end());
      }
    std::vector<int> t = tails(ways);
    std::vector<std::string> words;
    for (size_t k = 0; k < at.size(); ++k) {
      std::string w = lastStepsWords(ways[k], t[k]);
      // Empty words with a way behind them mean that drop took every step. A screen with no way
      // keeps them empty, and apart gives it its variant id.
      if (w.empty() && !group[k].Way.empty()) w = "At the start";
      words.push_back(w);
    }
    std::vector<std::string> told = apart(group, words);
    for (size_t k = 0; k < at.size(); ++k)
      labels[at[k]] = name.empty() ? told[k] : name + " · " + app::LowerFirst(told[k]);
  }
  std::vector<std::shared_ptr<variant>> out;
  for (size_t i = 0; i < screens.size(); ++i) out.push_back(variantOf(screens[i], labels[i]));
  return out;
}

std::string seenWords(const ScreenKey& s) {
  if (s.Way.empty()) return "";
  std::string steps = joined(s.Way, 0, " → ");
  if (s.Step != 0) return "First seen at step " + std::to_string(s.Step) + " of " + steps;
  return "First seen in " + steps;
}

screenRoute routeOf(std::string_view route, std::string_view kind,
                    const std::vector<ScreenKey>& screens) {
  screenRoute r;
  r.route = std::string(route);
  r.kind = std::string(kind);
  r.key = r.route;
  if (screens.size() == 1) {
    std::string l = r.shown();
    if (!screens[0].Overlay.empty()) l += " + " + screens[0].Overlay;
    r.items.push_back({variantOf(screens[0], l), nullptr});
  } else {
    std::vector<ScreenKey> own, overlays;
    for (const ScreenKey& s : screens) (s.Overlay.empty() ? own : overlays).push_back(s);
    r.items = ownItems(route, own);
    for (auto& it : overItems(route, overlays)) r.items.push_back(std::move(it));
  }
  // Must come last, as it counts the finished items and lone relies on the total.
  size(r);
  return r;
}

int size(screenGroup& g) {
  int n = 0;
  for (auto& it : g.items) n += it.v ? 1 : size(*it.g);
  g.all = g.found = n;
  return n;
}

// Changes the tree itself: subgroups are held by pointer, so other holders see them narrowed too,
// and a group left empty is dropped. A group of 5 variants with 2 matches ends with found 2 and
// all still 5.
int keep(screenGroup& g, const std::function<bool(const variant&)>& test) {
  std::vector<screenItem> kept;
  int n = 0;
  for (auto& it : g.items) {
    if (it.v) {
      if (test(*it.v)) kept.push_back(it), ++n;
    } else if (int k = keep(*it.g, test); k > 0) {
      kept.push_back(it);
      n += k;
    }
  }
  g.items = std::move(kept);
  g.found = n;
  return n;
}

void each(const screenGroup& g, const std::function<void(const variant&)>& f) {
  for (const auto& it : g.items) {
    if (it.v)
      f(*it.v);
    else
      each(*it.g, f);
  }
}

// The groups that lead to the key, outermost first and starting with g; empty when the key isn't
// in the tree. The pointers lead into the tree and last no longer than it does.
std::vector<const screenGroup*> over(const screenGroup& g, std::string_view key) {
  for (const auto& it : g.items)
    if (it.v && it.v->Key == key) return {&g};
  for (const auto& it : g.items)
    if (it.g) {
      auto chain = over(*it.g, key);
      if (!chain.empty()) {
        chain.insert(chain.begin(), &g);
        return chain;
      }
    }
  return {};
}

}  // namespace tandrel::ui::sidebar
