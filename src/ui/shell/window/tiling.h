// The tree of tiles that divides the main window's centre into panes, the
// list of panes it holds, the memory of where closed one-of-a-kind panes sat,
// and its stored form (the "panes" value of a project's app.json). UI thread
// only; every operation changes the tiling in place and never saves it.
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

namespace tandrel::ui::shell {

// What a pane shows: "map", or a kind a mount registered (pane_types.h).
using paneKind = std::string;
// A side of a pane or of the whole centre: "left", "right", "top", "bottom".
using side = std::string;

// Whether a kind is one the tiling keeps when it reads a stored text.
using knownKinds = std::function<bool(std::string_view kind)>;

// An id the program names itself ("map", "inspector", a one-of-a-kind
// pane's kind), not a generated "p" id: only these are remembered when they close.
bool fixedID(std::string_view id);
// 360 for a pane that draws a map canvas, 320 for any other.
float leastWidth(bool canvas);
inline constexpr float kLeastHeight = 180;
inline constexpr float kDivider = 8;
// The deepest tile tree the reader takes; deeper reads as unusable.
inline constexpr int kMaxTileDepth = 64;

struct tile {
  std::string Pane;    // a leaf's pane id; empty in a split
  bool Across = false; // a split: A left of B; otherwise A above B
  double Ratio = 0;    // A's share along the axis; 0: even
  std::unique_ptr<tile> A, B;

  bool leaf() const { return !A && !B; }
};

struct paneSpec {
  std::string ID;
  paneKind Kind;
  std::string Subject;
  bool Placed = false;
  bool operator==(const paneSpec&) const = default;
};

// The inspector, a pane the window keeps by id, stored as a screen pane
// with no subject: the map mount draws that kind, and the inspector's body.
inline paneSpec inspectorSpec() { return {"inspector", "screen", "", false}; }

struct paneSpot {
  std::string Anchor;
  std::vector<std::string> Peers;
  side Side;
  double Share = 0;
  bool Edge = false;
  bool Zoomed = false;
  bool operator==(const paneSpot&) const = default;
};

// The tree drawn in one frame; rebuilt every frame, never stored. `t` is
// valid only while the tiling it was built from is unchanged (the frame that
// built it); `pane` and `across` are copies that later readers may use.
struct shownTile {
  const tile* t = nullptr;
  std::string pane;     // a leaf's pane id
  bool across = false;  // a split's direction
  std::string path;     // "r", "ra", "rab" ... or "zoomed"
  std::unique_ptr<shownTile> a, b;
  bool leaf() const { return !a && !b; }
};

// The panes of a subtree, in tree order.
std::vector<std::string> panes(const tile* t);
std::vector<std::string> panes(const shownTile* s);
// "(map|inspector)", "((map/p1)|inspector)"; empty for null.
std::string shape(const shownTile* s);

struct tiling {
  std::unique_ptr<tile> Root;
  std::vector<paneSpec> Panes;
  std::string Focus;
  std::string Zoomed;
  int64_t Next = 0;
  std::map<std::string, paneSpot> Memory;  // empty: absent

  // Lookups.
  std::pair<paneSpec, bool> spec(std::string_view id) const;
  bool has(std::string_view id) const;
  tile* leafOf(std::string_view id) const;
  tile* parentOf(const tile* t) const;
  std::string firstMap() const;
  std::unique_ptr<shownTile> shown(const std::function<bool(const std::string&)>& visible) const;

  // Entries and ids.
  void enroll(paneSpec s);
  std::string newID();
  void renumber();

  // Tree edits.
  std::string split(std::string_view id, bool down, paneSpec s);
  void add(paneSpec s, bool before, std::string_view beside);
  void addDocked(paneSpec s, double share, std::string_view anchor, const side& at);
  void dockAtEdge(std::string_view id, const side& at, double share);
  tile* detach(std::string_view id);
  bool remove(std::string_view id);
  bool move(std::string_view id, std::string_view target, const side& at);
  bool moveToEdge(std::string_view id, const side& at, double share);
  bool swap(std::string_view a, std::string_view b);
  bool land(std::string_view id, std::string_view target, const side& at, bool centre);
  tiling clone() const;
  std::vector<std::string> drop(const std::function<bool(const paneSpec&)>& test);

  // Memory of closed panes.
  std::pair<paneSpot, bool> spotOf(std::string_view id) const;
  void remember(std::string_view id);
  bool restore(const paneSpec& s);
  tile* lca(const std::vector<std::string>& ids) const;

  // The compact stored form; empty when it cannot be written. With `zoomed`,
  // that zoom is written instead of Zoomed.
  std::string marshal(std::optional<std::string_view> zoomed = std::nullopt) const;
};

// A pane id's kind; the empty kind for an id without an entry.
std::function<paneKind(std::string_view)> kindsOf(const tiling& t);

// The map on the left, the inspector on the right, the map focused.
tiling defaultTiling();

// Reads a stored text and repairs what it can; false (and the empty tiling)
// when it cannot be used.
std::pair<tiling, bool> parseTiling(std::string_view text, const knownKinds& known);
// The same through the general decoder alone (the direct reader's check).
std::pair<tiling, bool> parseTilingGeneral(std::string_view text, const knownKinds& known);
// Repairs one subtree: unknown and repeated leaves go, splits collapse.
std::unique_ptr<tile> mendTile(const tile* t, const std::map<std::string, paneSpec>& known,
                               std::set<std::string>& seen);
std::map<std::string, paneSpot> cleanMemory(const std::map<std::string, paneSpot>& m);

}  // namespace tandrel::ui::shell
