/*
 * Keeps the window's panes as a binary tree of splits with a list of pane entries beside it, and
 * edits, shows, stores and restores the two together. An id is meant to stand at one leaf and in
 * one entry. Edits refill tiles in place, and a move is a detach followed by a new split, so tile
 * pointers and shown trees must be taken again after an edit. Restoring tries the direct reader,
 * then the general one, and passes either result through repaired, which rebuilds tree and list
 * from what fits together.
 */
#include "ui/shell/window/tiling.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <nlohmann/detail/iterators/iter_impl.hpp>
#include <nlohmann/detail/json_pointer.hpp>
#include <nlohmann/json.hpp>
#include <nlohmann/ordered_map.hpp>
#include <system_error>

#include "base/json.h"
#include "base/json_codec.h"
#include "base/json_cursor.h"
#include "base/result.h"

namespace tandrel::ui::shell {

float leastWidth(bool canvas) { return canvas ? 360 : 320; }

namespace {

std::unique_ptr<tile> leafFor(std::string_view id) {
  auto t = std::make_unique<tile>();
  t->Pane = std::string(id);
  return t;
}

bool openShare(double x) { return x > 0 && x < 1; }

// Makes `into` a split of the pane p beside the subtree s at a side: p is
// first on the left and on top; a share in (0, 1) is p's.
void sideRule(tile& into, std::unique_ptr<tile> p, std::unique_ptr<tile> s, std::string_view at,
              double share) {
  // Ratio belongs to side A, so a share for p on the right or at the bottom is turned round: a
  // third at the right stores 2/3. A share outside the range stores 0, which lays out as halves.
  bool first = at == "left" || at == "top";
  tile t;
  t.Across = at == "left" || at == "right";
  t.Ratio = openShare(share) ? (first ? share : 1 - share) : 0;
  if (first) {
    t.A = std::move(p);
    t.B = std::move(s);
  } else {
    t.A = std::move(s);
    t.B = std::move(p);
  }
  into = std::move(t);
}

// Depth first with A before B, so ids come out left to right and top to bottom; choosing the first
// pane for the focus depends on that order.
void collect(const tile* t, std::vector<std::string>& out) {
  if (!t) return;
  if (t->leaf()) {
    out.push_back(t->Pane);
    return;
  }
  collect(t->A.get(), out);
  collect(t->B.get(), out);
}

tile* findLeaf(tile* t, std::string_view id) {
  if (!t) return nullptr;
  if (t->leaf()) return t->Pane == id ? t : nullptr;
  if (tile* got = findLeaf(t->A.get(), id)) return got;
  return findLeaf(t->B.get(), id);
}

// Compares addresses, not ids, so t must belong to this tree; the root has no parent and gives
// null.
tile* findParent(tile* at, const tile* t) {
  if (!at || at->leaf()) return nullptr;
  if (at->A.get() == t || at->B.get() == t) return at;
  if (tile* got = findParent(at->A.get(), t)) return got;
  return findParent(at->B.get(), t);
}

std::unique_ptr<tile> copyTile(const tile* t) {
  if (!t) return nullptr;
  auto c = std::make_unique<tile>();
  c->Pane = t->Pane;
  c->Across = t->Across;
  c->Ratio = t->Ratio;
  c->A = copyTile(t->A.get());
  c->B = copyTile(t->B.get());
  return c;
}

// Builds the visible part of the tree, with a split that has one visible side replaced by that
// side. Paths follow the stored tree: in (map|(p1/p2)) with map hidden, the split of p1 and p2
// keeps the path "rb", so its divider has the same key either way. The result points into the
// stored tiles and holds only until the tree is edited.
std::unique_ptr<shownTile> showOf(const tile* t, std::string path,
                                  const std::function<bool(const std::string&)>& visible) {
  if (!t) return nullptr;
  if (t->leaf()) {
    if (!visible(t->Pane)) return nullptr;
    auto s = std::make_unique<shownTile>();
    s->t = t;
    s->pane = t->Pane;
    s->path = std::move(path);
    return s;
  }
  auto a = showOf(t->A.get(), path + "a", visible);
  auto b = showOf(t->B.get(), path + "b", visible);
  if (!a) return b;
  if (!b) return a;
  auto s = std::make_unique<shownTile>();
  s->t = t;
  s->across = t->Across;
  s->path = std::move(path);
  s->a = std::move(a);
  s->b = std::move(b);
  return s;
}

void collectShown(const shownTile* s, std::vector<std::string>& out) {
  if (!s) return;
  if (s->leaf()) {
    out.push_back(s->pane);
    return;
  }
  collectShown(s->a.get(), out);
  collectShown(s->b.get(), out);
}

// A generated id's number: "p" and a decimal integer with an optional sign.
std::optional<int64_t> generatedNumber(std::string_view id) {
  // from_chars takes no plus sign, so one is removed first: "p12" and "p+12" both give 12. A
  // number too large for int64_t, or text after the digits, makes it no generated id.
  if (id.size() < 2 || id[0] != 'p') return std::nullopt;
  std::string_view rest = id.substr(1);
  if (rest[0] == '+') rest.remove_prefix(1);
  if (rest.empty() || rest[0] == '+') return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

}  // namespace

// "map" and "pair" are fixed, "p3" is not, and neither is an empty id.
bool fixedID(std::string_view id) { return !id.empty() && !generatedNumber(id); }

std::vector<std::string> panes(const tile* t) {
  std::vector<std::string> out;
  collect(t, out);
  return out;
}

std::vector<std::string> panes(const shownTile* s) {
  std::vector<std::string> out;
  collectShown(s, out);
  return out;
}

// Writes the tree as text, with | for side by side and / for stacked, as in (map|(p1/p2)).
std::string shape(const shownTile* s) {
  if (!s) return "";
  if (s->leaf()) return s->pane;
  return "(" + shape(s->a.get()) + (s->across ? "|" : "/") + shape(s->b.get()) + ")";
}

std::pair<paneSpec, bool> tiling::spec(std::string_view id) const {
  for (const auto& p : Panes)
    if (p.ID == id) return {p, true};
  return {{}, false};
}

// Both halves are needed: an entry without a leaf, or a leaf without an entry, does not count as
// present.
bool tiling::has(std::string_view id) const { return spec(id).second && leafOf(id); }

tile* tiling::leafOf(std::string_view id) const { return findLeaf(Root.get(), id); }

tile* tiling::parentOf(const tile* t) const { return findParent(Root.get(), t); }

std::string tiling::firstMap() const {
  for (const auto& id : panes(Root.get())) {
    auto [s, ok] = spec(id);
    if (ok && s.Kind == "map") return id;
  }
  return "";
}

std::unique_ptr<shownTile> tiling::shown(
    const std::function<bool(const std::string&)>& visible) const {
  // A zoomed pane that is hidden or no longer in the tree is passed over, and the whole tree is
  // shown. The path "zoomed" cannot meet a tree path, as those begin with "r".
  if (!Zoomed.empty() && visible(Zoomed)) {
    if (const tile* l = leafOf(Zoomed)) {
      auto s = std::make_unique<shownTile>();
      s->t = l;
      s->pane = l->Pane;
      s->path = "zoomed";
      return s;
    }
  }
  return showOf(Root.get(), "r", visible);
}

std::function<paneKind(std::string_view)> kindsOf(const tiling& t) {
  // A snapshot: later edits of t do not reach the returned function. For a repeated id emplace
  // keeps the first entry, and an unknown id gives a default kind.
  std::map<std::string, paneKind, std::less<>> kinds;
  for (const auto& p : t.Panes) kinds.emplace(p.ID, p.Kind);
  return [kinds = std::move(kinds)](std::string_view id) -> paneKind {
    auto it = kinds.find(id);
    return it == kinds.end() ? paneKind() : it->second;
  };
}

void tiling::enroll(paneSpec s) {
  std::erase_if(Panes, [&](const paneSpec& p) { return p.ID == s.ID; });
  Panes.push_back(std::move(s));
}

std::string tiling::newID() {
  for (;;) {
    // Next is the last number used, so it goes up before the id is made: 4 gives "p5", or "p6"
    // when p5 is still listed.
    ++Next;
    std::string id = "p" + std::to_string(Next);
    if (!spec(id).second) return id;
  }
}

// Raises Next to the highest generated number in the tree and never lowers it, so newID starts
// past the ids in use: p7 in the tree with Next at 3 makes the next id p8.
void tiling::renumber() {
  for (const auto& id : panes(Root.get()))
    if (auto n = generatedNumber(id); n && *n > Next) Next = *n;
}

std::string tiling::split(std::string_view id, bool down, paneSpec s) {
  tile* l = leafOf(id);
  if (!l) return "";
  // A wanted id is kept unless the tree already holds it, in which case the pane gets a generated
  // one.
  std::string fresh = s.ID.empty() || has(s.ID) ? newID() : s.ID;
  s.ID = fresh;
  enroll(std::move(s));
  tile t;
  t.Across = !down;
  t.A = leafFor(id);
  t.B = leafFor(fresh);
  *l = std::move(t);
  Focus = fresh;
  Zoomed.clear();
  return fresh;
}

// Does nothing if the pane is present. The new pane shares the room of the leaf beside or, when
// that is not found, stands next to the whole tree. Focus and zoom are left alone.
void tiling::add(paneSpec s, bool before, std::string_view beside) {
  if (has(s.ID)) return;
  std::string id = s.ID;
  enroll(std::move(s));
  auto n = leafFor(id);
  if (!Root) {
    Root = std::move(n);
    return;
  }
  tile* at = leafOf(beside);
  std::unique_ptr<tile> other = at ? leafFor(beside) : std::make_unique<tile>(std::move(*Root));
  if (!at) at = Root.get();
  tile t;
  t.Across = true;
  t.A = before ? std::move(n) : std::move(other);
  t.B = before ? std::move(other) : std::move(n);
  *at = std::move(t);
}

// Unlike add, docks at any of the four sides with a share, and ends a zoom so the pane can be
// seen. A missing anchor sends it to the edge of the whole tree.
void tiling::addDocked(paneSpec s, double share, std::string_view anchor, const side& at) {
  if (has(s.ID)) return;
  std::string id = s.ID;
  enroll(std::move(s));
  if (!Root) {
    // Every caller holds a tree; an empty one simply takes the pane.
    Root = leafFor(id);
  } else if (tile* l = leafOf(anchor)) {
    sideRule(*l, leafFor(id), leafFor(anchor), at, share);
  } else {
    dockAtEdge(id, at, share);
  }
  Zoomed.clear();
}

void tiling::dockAtEdge(std::string_view id, const side& at, double share) {
  if (!Root) {
    Root = leafFor(id);
    return;
  }
  // The whole tree moves into a new tile, and Root's tile is reused as the split that holds it.
  auto inner = std::make_unique<tile>(std::move(*Root));
  sideRule(*Root, leafFor(id), std::move(inner), at, share);
}

// Takes a leaf out by lifting its sibling into the parent's tile, which is returned: taking p1 out
// of (map|(p1/p2)) returns the tile that now holds p2. The only pane cannot be taken out. The
// entry in Panes stays, so move can put the same pane back.
tile* tiling::detach(std::string_view id) {
  tile* l = leafOf(id);
  if (!l || Root->leaf()) return nullptr;
  tile* p = parentOf(l);
  tile* s = p->A.get() == l ? p->B.get() : p->A.get();
  // The sibling is owned by p, so it is moved out first; assigning it to *p directly could free it
  // while it is being read.
  tile keep = std::move(*s);
  *p = std::move(keep);
  return p;
}

bool tiling::remove(std::string_view id) {
  // The place has to be noted while the pane is still in the tree. Generated ids are left out, as
  // cleanMemory drops them, and so is the only pane, which will not be removed.
  if (fixedID(id) && leafOf(id) && !Root->leaf()) remember(id);
  std::string gone(id);  // id may point into an entry erased below
  tile* took = detach(gone);
  if (!took) return false;
  std::erase_if(Panes, [&](const paneSpec& p) { return p.ID == gone; });
  // Focus goes to the first pane of whatever took the freed room, also when it named a pane that
  // is no longer present.
  if (Focus == gone || !has(Focus)) {
    auto first = panes(took);
    Focus = first.empty() ? "" : first.front();
  }
  if (Zoomed == gone) Zoomed.clear();
  return true;
}

// Splits the target's room in halves with the pane: moving p1 to the left of map in (map|(p1/p2))
// gives ((p1|map)|p2).
bool tiling::move(std::string_view id, std::string_view target, const side& at) {
  std::string moved(id), onto(target);
  // The target is checked before the detach, since a failure after it would leave the pane out of
  // the tree.
  if (moved == onto || !leafOf(onto)) return false;
  if (!detach(moved)) return false;
  // Looked up after the detach, which may have moved the target into another tile.
  tile* t = leafOf(onto);
  sideRule(*t, leafFor(moved), leafFor(onto), at, 0);
  Focus = moved;
  Zoomed.clear();
  return true;
}

bool tiling::moveToEdge(std::string_view id, const side& at, double share) {
  std::string moved(id);
  if (!detach(moved)) return false;
  dockAtEdge(moved, at, share);
  Focus = moved;
  Zoomed.clear();
  return true;
}

bool tiling::swap(std::string_view a, std::string_view b) {
  if (a == b) return false;
  tile* la = leafOf(a);
  tile* lb = leafOf(b);
  if (!la || !lb) return false;
  // Only the ids trade places, so the splits and their ratios stay as they are.
  std::swap(la->Pane, lb->Pane);
  Focus = std::string(a);
  Zoomed.clear();
  return true;
}

// Carries out a drop: the centre swaps, a side of a target splits that pane, and no target docks
// at the edge of the tree with a third of the room. On success only the moved pane is marked
// Placed, even in a swap.
bool tiling::land(std::string_view id, std::string_view target, const side& at, bool centre) {
  std::string moved(id);
  bool ok = centre            ? swap(moved, target)
            : !target.empty() ? move(moved, target, at)
                              : moveToEdge(moved, at, 1.0 / 3);
  if (ok)
    for (auto& p : Panes)
      if (p.ID == moved) {
        p.Placed = true;
        break;
      }
  return ok;
}

tiling tiling::clone() const {
  tiling c;
  c.Root = copyTile(Root.get());
  c.Panes = Panes;
  c.Focus = Focus;
  c.Zoomed = Zoomed;
  c.Next = Next;
  c.Memory = Memory;
  return c;
}

std::vector<std::string> tiling::drop(const std::function<bool(const paneSpec&)>& test) {
  std::vector<std::string> out;
  // remove erases from Panes, so the walk goes over a copy.
  const std::vector<paneSpec> walk = Panes;
  for (const auto& p : walk) {
    // Panes without a Subject are never tested. When the last pane has to go, remove refuses and
    // the default tiling takes over, so the tree is not left empty.
    if (p.Subject.empty() || !test(p)) continue;
    if (!remove(p.ID)) *this = defaultTiling();
    out.push_back(p.ID);
  }
  return out;
}

tiling defaultTiling() {
  tiling t;
  t.Root = std::make_unique<tile>();
  t.Root->Across = true;
  t.Root->A = leafFor("map");
  // The inspector has to be side B, the side that tilesRules can give a fixed width.
  t.Root->B = leafFor("inspector");
  t.Panes = {{"map", "map", "", false}, inspectorSpec()};
  t.Focus = "map";
  return t;
}

// The stored form.

namespace {

// Fields at their default are left out; the readers restore them by starting from a fresh tile.
void writeTile(base::JsonWriter& w, const tile& t) {
  w.BeginObject();
  if (!t.Pane.empty()) {
    w.Key("pane");
    w.String(t.Pane);
  }
  if (t.Across) {
    w.Key("across");
    w.Bool(true);
  }
  if (t.Ratio != 0) {
    w.Key("ratio");
    w.Double(t.Ratio);
  }
  if (t.A) {
    w.Key("a");
    writeTile(w, *t.A);
  }
  if (t.B) {
    w.Key("b");
    writeTile(w, *t.B);
  }
  w.EndObject();
}

}  // namespace

// A given zoomed overrides the one kept here, and an empty one writes no zoom at all. Returns an
// empty string if the writer cannot finish, which parseTiling refuses.
std::string tiling::marshal(std::optional<std::string_view> zoomed) const {
  std::string out;
  // About what a tiling of this many panes takes, so the text grows once.
  out.reserve(128 + 96 * Panes.size() + 128 * Memory.size());
  base::JsonWriter w(out);
  w.BeginObject();
  w.Key("root");
  if (Root)
    writeTile(w, *Root);
  else
    w.Null();
  w.Key("panes");
  if (Panes.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const auto& p : Panes) {
      w.BeginObject();
      w.Key("id");
      w.String(p.ID);
      w.Key("kind");
      w.String(p.Kind);
      if (!p.Subject.empty()) {
        w.Key("subject");
        w.String(p.Subject);
      }
      if (p.Placed) {
        w.Key("placed");
        w.Bool(true);
      }
      w.EndObject();
    }
    w.EndArray();
  }
  if (!Focus.empty()) {
    w.Key("focus");
    w.String(Focus);
  }
  std::string_view z = zoomed ? *zoomed : std::string_view(Zoomed);
  if (!z.empty()) {
    w.Key("zoomed");
    w.String(z);
  }
  if (Next != 0) {
    w.Key("next");
    w.Int(Next);
  }
  if (!Memory.empty()) {
    w.Key("memory");
    w.BeginObject();
    for (const auto& [id, s] : Memory) {
      w.Key(id);
      w.BeginObject();
      if (!s.Anchor.empty()) {
        w.Key("anchor");
        w.String(s.Anchor);
      }
      if (!s.Peers.empty()) {
        w.Key("peers");
        w.BeginArray();
        for (const auto& p : s.Peers) w.String(p);
        w.EndArray();
      }
      // Written even when the rest is left out, since cleanMemory drops a spot without a valid
      // side.
      w.Key("side");
      w.String(s.Side);
      if (s.Share != 0) {
        w.Key("share");
        w.Double(s.Share);
      }
      if (s.Edge) {
        w.Key("edge");
        w.Bool(true);
      }
      if (s.Zoomed) {
        w.Key("zoomed");
        w.Bool(true);
      }
      w.EndObject();
    }
    w.EndObject();
  }
  w.EndObject();
  if (!w.Finish()) return "";
  return out;
}

namespace {

using base::JsonValue;

// The reader: keys without regard to case (the last match wins, as a
// repeated key does), other keys ignored, null as absent, and any value of
// the wrong kind makes the whole text unusable.
struct Reader {
  // Once false it stays false, and members stops its walk; the values read so far are then not to
  // be used.
  bool ok = true;

  static bool keyIs(std::string_view key, std::string_view want) {
    if (key.size() != want.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
      char c = key[i];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c != want[i]) return false;
    }
    return true;
  }

  template <class F>
  void members(const JsonValue& j, F&& each) {
    if (!j.is_object()) {
      ok = false;
      return;
    }
    for (auto it = j.begin(); ok && it != j.end(); ++it)
      if (!it.value().is_null()) each(std::string_view(it.key()), it.value());
  }

  void str(const JsonValue& j, std::string& out) {
    if (!j.is_string()) {
      ok = false;
      return;
    }
    out = j.get<std::string>();
  }
  void flag(const JsonValue& j, bool& out) {
    if (!j.is_boolean()) {
      ok = false;
      return;
    }
    out = j.get<bool>();
  }
  void number(const JsonValue& j, double& out) {
    if (!j.is_number()) {
      ok = false;
      return;
    }
    out = j.get<double>();
  }
  void integer(const JsonValue& j, int64_t& out) {
    if (j.is_number_integer()) {
      out = j.get<int64_t>();
    } else if (j.is_number_unsigned()) {
      uint64_t u = j.get<uint64_t>();
      if (u > uint64_t(std::numeric_limits<int64_t>::max())) ok = false;
      else out = int64_t(u);
    } else if (j.is_number_float()) {
      // A whole float is accepted, so 2.0 reads as 2 and 2.5 fails. The bounds lie just inside
      // int64_t, which keeps the cast defined.
      double d = j.get<double>();
      if (d != std::floor(d) || !(d >= -9.2e18 && d <= 9.2e18)) ok = false;
      else out = int64_t(d);
    } else {
      ok = false;
    }
  }

  std::unique_ptr<tile> readTile(const JsonValue& j, int depth) {
    if (depth > kMaxTileDepth) {
      ok = false;
      return nullptr;
    }
    auto t = std::make_unique<tile>();
    members(j, [&](std::string_view k, const JsonValue& v) {
      if (keyIs(k, "pane")) str(v, t->Pane);
      else if (keyIs(k, "across")) flag(v, t->Across);
      else if (keyIs(k, "ratio")) number(v, t->Ratio);
      else if (keyIs(k, "a")) t->A = readTile(v, depth + 1);
      else if (keyIs(k, "b")) t->B = readTile(v, depth + 1);
    });
    return t;
  }

  paneSpec readPane(const JsonValue& j) {
    paneSpec p;
    members(j, [&](std::string_view k, const JsonValue& v) {
      if (keyIs(k, "id")) str(v, p.ID);
      else if (keyIs(k, "kind")) str(v, p.Kind);
      else if (keyIs(k, "subject")) str(v, p.Subject);
      else if (keyIs(k, "placed")) flag(v, p.Placed);
    });
    return p;
  }

  paneSpot readSpot(const JsonValue& j) {
    paneSpot s;
    members(j, [&](std::string_view k, const JsonValue& v) {
      if (keyIs(k, "anchor")) {
        str(v, s.Anchor);
      } else if (keyIs(k, "peers")) {
        if (!v.is_array()) {
          ok = false;
          return;
        }
        s.Peers.clear();
        for (const auto& e : v) {
          std::string p;
          // A null peer becomes an empty name, which cleanMemory removes.
          if (!e.is_null()) str(e, p);
          s.Peers.push_back(std::move(p));
        }
      } else if (keyIs(k, "side")) {
        str(v, s.Side);
      } else if (keyIs(k, "share")) {
        number(v, s.Share);
      } else if (keyIs(k, "edge")) {
        flag(v, s.Edge);
      } else if (keyIs(k, "zoomed")) {
        flag(v, s.Zoomed);
      }
    });
    return s;
  }
};

// Nesting deeper than any usable tiling is refused before the text is
// parsed, so a hostile text costs one pass and no deep structures.
bool shallow(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

}  // namespace

// Copies the usable part of a stored tree. A leaf survives if its id is known and not met before,
// and a split with one side left gives way to that side: with p2 unknown, (map|(p2/p1)) becomes
// (map|p1).
std::unique_ptr<tile> mendTile(const tile* t, const std::map<std::string, paneSpec>& known,
                               std::set<std::string>& seen) {
  if (!t) return nullptr;
  if (t->leaf()) {
    if (!known.contains(t->Pane) || seen.contains(t->Pane)) return nullptr;
    seen.insert(t->Pane);
    return leafFor(t->Pane);
  }
  // Side a goes first and seen is shared, so of two leaves with one id the earlier is kept.
  auto a = mendTile(t->A.get(), known, seen);
  auto b = mendTile(t->B.get(), known, seen);
  if (!a) return b;
  if (!b) return a;
  auto s = std::make_unique<tile>();
  s->Across = t->Across;
  s->Ratio = openShare(t->Ratio) ? t->Ratio : 0;  // NaN fails both tests
  s->A = std::move(a);
  s->B = std::move(b);
  return s;
}

// Drops spots of generated ids and those without one of the four sides, but only resets a bad
// share to 0. Peers lose empty names and repeats and keep their order: map, p1, map becomes map,
// p1.
std::map<std::string, paneSpot> cleanMemory(const std::map<std::string, paneSpot>& m) {
  std::map<std::string, paneSpot> out;
  for (const auto& [id, s] : m) {
    if (!fixedID(id)) continue;
    if (s.Side != "left" && s.Side != "right" && s.Side != "top" && s.Side != "bottom") continue;
    paneSpot c = s;
    if (!openShare(c.Share)) c.Share = 0;
    c.Peers.clear();
    for (const auto& p : s.Peers)
      if (!p.empty() && std::find(c.Peers.begin(), c.Peers.end(), p) == c.Peers.end())
        c.Peers.push_back(p);
    out.emplace(id, std::move(c));
  }
  return out;
}

namespace {

// What a stored text holds before it is repaired.
struct storedTiling {
  std::unique_ptr<tile> root;
  std::vector<paneSpec> listed;
  std::string focus, zoomed;
  int64_t next = 0;
  std::map<std::string, paneSpot> memory;
};

// The general reader, over base's decoder: any text it takes or refuses is
// decided here.
bool readGeneral(std::string_view text, storedTiling& out) {
  // The root object, the root tile and its levels, peers inside the memory.
  if (!shallow(text, kMaxTileDepth + 1)) return false;
  JsonValue j;
  if (!base::FromJson(text, j)) return false;
  Reader r;
  r.members(j, [&](std::string_view k, const JsonValue& v) {
    if (Reader::keyIs(k, "root")) {
      out.root = r.readTile(v, 1);
    } else if (Reader::keyIs(k, "panes")) {
      if (!v.is_array()) {
        r.ok = false;
        return;
      }
      out.listed.clear();
      for (const auto& e : v)
        if (!e.is_null()) out.listed.push_back(r.readPane(e));
        else out.listed.push_back({});
    } else if (Reader::keyIs(k, "focus")) {
      r.str(v, out.focus);
    } else if (Reader::keyIs(k, "zoomed")) {
      r.str(v, out.zoomed);
    } else if (Reader::keyIs(k, "next")) {
      r.integer(v, out.next);
    } else if (Reader::keyIs(k, "memory")) {
      out.memory.clear();
      r.members(v, [&](std::string_view id, const JsonValue& s) {
        out.memory[std::string(id)] = r.readSpot(s);
      });
    }
  });
  return r.ok;
}

// The direct reader: a pull parse of the plain texts the writer makes (and
// any white space or letter case). It gives up, leaving the text to the
// general reader, on anything it does not take: a wrong kind, a number that
// is not plain, invalid UTF-8, a nesting too deep.
class directReader {
 public:
  explicit directReader(std::string_view text) : c_(text) {}

  bool read(storedTiling& out) {
    bool ok = object([&](std::string_view k) {
      if (k == "root") return nullable([&] { return tileAt(out.root, 1); }, [&] { out.root.reset(); });
      if (k == "panes")
        return nullable([&] { return list(out.listed, [&](paneSpec& p) { return pane(p); }); },
                        [&] { out.listed.clear(); });
      if (k == "focus") return str(out.focus);
      if (k == "zoomed") return str(out.zoomed);
      if (k == "next") return integer(out.next);
      if (k == "memory")
        return nullable([&] { return memory(out.memory); }, [&] { out.memory.clear(); });
      return c_.Skip();
    });
    // Text after the root object makes the read fail.
    return ok && c_.AtEnd();
  }

 private:
  using Cursor = base::JsonCursor;

  template <class F>
  bool object(F&& member) {
    if (c_.Peek() != Cursor::kObject || !c_.Enter('{')) return false;
    if (c_.Close('}')) return true;
    for (;;) {
      std::string_view key;
      if (!c_.Key(key)) return false;
      // lower_ is one buffer for objects at every depth, and reading a nested object overwrites
      // it. A member callback therefore has to finish with its key before it reads the value.
      lower_.assign(key);
      for (auto& ch : lower_)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
      if (!member(std::string_view(lower_))) return false;
      if (c_.Close('}')) return true;
      if (!c_.Comma()) return false;
    }
  }

  template <class T, class F>
  bool list(std::vector<T>& out, F&& each) {
    if (c_.Peek() != Cursor::kArray || !c_.Enter('[')) return false;
    out.clear();
    if (c_.Close(']')) return true;
    for (;;) {
      // The entry is added before its value is read, so a null leaves a default one, as in the
      // general reader.
      out.emplace_back();
      if (c_.Peek() == Cursor::kNull) {
        if (!c_.Null()) return false;
      } else if (!each(out.back())) {
        return false;
      }
      if (c_.Close(']')) return true;
      if (!c_.Comma()) return false;
    }
  }

  // null leaves the value absent, as the general reader has it.
  template <class F, class G>
  bool nullable(F&& read, G&& none) {
    if (c_.Peek() == Cursor::kNull) {
      none();
      return c_.Null();
    }
    return read();
  }

  bool str(std::string& out) {
    auto k = c_.Peek();
    // A null is consumed and leaves out as it was; flag, number and integer do the same.
    if (k == Cursor::kNull) return c_.Null();
    return k == Cursor::kString && c_.String(out);
  }
  bool flag(bool& out) {
    auto k = c_.Peek();
    if (k == Cursor::kNull) return c_.Null();
    return (k == Cursor::kTrue || k == Cursor::kFalse) && c_.Bool(out);
  }
  bool number(double& out) {
    auto k = c_.Peek();
    if (k == Cursor::kNull) return c_.Null();
    std::string_view text;
    bool integral = false;
    return k == Cursor::kNumber && c_.Number(text, integral) &&
           Cursor::ToDouble(text, integral, out) && std::isfinite(out);
  }
  bool integer(int64_t& out) {
    auto k = c_.Peek();
    if (k == Cursor::kNull) return c_.Null();
    std::string_view text;
    bool integral = false;
    // A number not marked integral fails here, which leaves a text with 2.0 to the general reader,
    // where whole floats are accepted.
    if (k != Cursor::kNumber || !c_.Number(text, integral) || !integral) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
  }

  bool tileAt(std::unique_ptr<tile>& out, int depth) {
    if (depth > kMaxTileDepth) return false;
    out = std::make_unique<tile>();
    tile& t = *out;
    return object([&](std::string_view k) {
      if (k == "pane") return str(t.Pane);
      if (k == "across") return flag(t.Across);
      if (k == "ratio") return number(t.Ratio);
      if (k == "a") return nullable([&] { return tileAt(t.A, depth + 1); }, [&] { t.A.reset(); });
      if (k == "b") return nullable([&] { return tileAt(t.B, depth + 1); }, [&] { t.B.reset(); });
      return c_.Skip();
    });
  }

  bool pane(paneSpec& p) {
    return object([&](std::string_view k) {
      if (k == "id") return str(p.ID);
      if (k == "kind") return str(p.Kind);
      if (k == "subject") return str(p.Subject);
      if (k == "placed") return flag(p.Placed);
      return c_.Skip();
    });
  }

  // Walks its object itself because object() lowers the keys, and pane ids must keep their case.
  bool memory(std::map<std::string, paneSpot>& out) {
    out.clear();
    if (c_.Peek() != Cursor::kObject || !c_.Enter('{')) return false;
    if (c_.Close('}')) return true;
    for (;;) {
      std::string_view key;
      if (!c_.Key(key)) return false;
      std::string id(key);
      paneSpot s;
      if (c_.Peek() == Cursor::kNull) {
        if (!c_.Null()) return false;
      } else if (!spot(s)) {
        return false;
      }
      out[id] = std::move(s);
      if (c_.Close('}')) return true;
      if (!c_.Comma()) return false;
    }
  }

  bool spot(paneSpot& s) {
    return object([&](std::string_view k) {
      if (k == "anchor") return str(s.Anchor);
      if (k == "peers")
        return nullable([&] { return list(s.Peers, [&](std::string& p) { return str(p); }); },
                        [&] { s.Peers.clear(); });
      if (k == "side") return str(s.Side);
      if (k == "share") return number(s.Share);
      if (k == "edge") return flag(s.Edge);
      if (k == "zoomed") return flag(s.Zoomed);
      return c_.Skip();
    });
  }

  Cursor c_;
  std::string lower_;
};

}  // namespace

namespace {
std::pair<tiling, bool> repaired(storedTiling st, const knownKinds& knownKind);
}  // namespace

// The flag is false, with an empty tiling, for empty text, text neither reader takes, or a tree
// with no usable pane.
std::pair<tiling, bool> parseTiling(std::string_view text, const knownKinds& known) {
  if (text.empty()) return {};
  storedTiling st;
  if (!directReader(text).read(st)) {
    // Clears what the direct reader stored before it gave up; otherwise leftovers would mix with
    // the general reader's values.
    st = {};
    if (!readGeneral(text, st)) return {};
  }
  return repaired(std::move(st), known);
}

// Skips the direct reader but repairs the same way as parseTiling.
std::pair<tiling, bool> parseTilingGeneral(std::string_view text, const knownKinds& known) {
  if (text.empty()) return {};
  storedTiling st;
  if (!readGeneral(text, st)) return {};
  return repaired(std::move(st), known);
}

namespace {
// Makes the tiling from what tree and list agree on: a leaf without a listed entry of a known kind
// goes, and so does an entry without a leaf. A text with root (map|p5), both listed, next 2 and
// focus p9 ends with Next at 5 and the focus on map.
std::pair<tiling, bool> repaired(storedTiling st, const knownKinds& knownKind) {
  if (!st.root) return {};

  tiling t;
  t.Focus = std::move(st.focus);
  t.Zoomed = std::move(st.zoomed);
  t.Next = st.next;
  std::map<std::string, paneSpec> known;
  for (auto& p : st.listed)
    if (!p.ID.empty() && knownKind(p.Kind)) {
      // The id is copied first because p is moved away in the same call.
      std::string id = p.ID;
      known.try_emplace(std::move(id), std::move(p));  // the first of an id wins
    }
  std::set<std::string> seen;
  t.Root = mendTile(st.root.get(), known, seen);
  if (!t.Root) return {};
  // Panes takes the tree's order; mendTile kept only ids found in known, so the lookup below finds
  // each one.
  const auto order = panes(t.Root.get());
  t.Panes.reserve(order.size());
  // Each id holds one leaf of the mended tree, so each entry moves once.
  for (const auto& id : order) t.Panes.push_back(std::move(known.at(id)));
  t.renumber();
  // These checks need Root and Panes in place, as has looks in both. order holds at least one id
  // because Root is set.
  if (!t.has(t.Focus)) t.Focus = order.front();
  if (!t.has(t.Zoomed)) t.Zoomed.clear();
  t.Memory = cleanMemory(st.memory);
  return {std::move(t), true};
}
}  // namespace

}  // namespace tandrel::ui::shell
