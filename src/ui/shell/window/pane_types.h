// The pane kinds the mounts draw, as the window's cards ask of them: each
// mount registers its kinds when it is made, so the cards name none of them
// and a new pane is added in the floor that draws it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/tiling.h"

namespace tandrel::app {
class Project;
struct Snapshot;
}

namespace tandrel::ui::fw {
class Menu;
}

namespace tandrel::ui::canvas {
class Canvas;
}

namespace tandrel::ui::theme {
struct Tokens;
}

namespace tandrel::ui::shell {

// A version mixed from what a kept part draws: a number, a text by its hash,
// a float by its bits (both zeros as one, without std::hash's byte hash), a
// pointer by its address. Each part starts from a seed of its own, its name
// spelt in ASCII (0x7461736b73 is "tasks"), so two parts drawn from the same
// values keep apart.
inline uint64_t mixVersion(uint64_t v, uint64_t x) { return fw::Key::Mix(v, x); }
inline uint64_t mixVersion(uint64_t v, std::string_view x) { return fw::Key::Mix(v, std::hash<std::string_view>{}(x)); }
inline uint64_t mixVersion(uint64_t v, float x) { return fw::Key::Mix(v, std::bit_cast<uint32_t>(x == 0 ? 0.0f : x)); }
inline uint64_t mixVersion(uint64_t v, const void* x) {
  return fw::Key::Mix(v, uint64_t(reinterpret_cast<uintptr_t>(x)));
}

// What the subject of a kind's panes names: the window and the lower floors
// ask the registry by it rather than name a higher floor's kind.
enum class paneSubject {
  none,
  journey,
  screen,
  comment,
  board,
  // The project's task cards, whose tickets open from the pane.
  cards,
};

// Whether the tool of this key is among those a header had no room for
// (the cut that paneType::toolItems is handed).
inline bool toolCut(const std::vector<std::string>& cut, std::string_view key) {
  return std::find(cut.begin(), cut.end(), key) != cut.end();
}

// One kind of pane. What it does not draw, it leaves as it is.
class paneType {
 public:
  virtual ~paneType() = default;

  // Its accessible label ("Tasks pane").
  virtual std::string label() const = 0;
  // Its header's title.
  virtual paneTitleWords title(app::Project& p, const std::string& id, const paneSpec& s) = 0;

  // Tools drawn from the project's data in its header: a header with them
  // is kept in pieces, the tools under toolsVersion (what they show).
  virtual bool tooled() const { return false; }
  // Whether the tools stand in the header this frame.
  virtual bool toolsShown() const { return true; }
  virtual uint64_t toolsVersion(app::Project& /*p*/, const theme::Tokens& /*tk*/) { return 0; }
  virtual void tools(fw::Ui& /*ui*/, app::Project& /*p*/) {}
  // The tools its header (or its body's own bar) had no room for (their
  // keys, in order), offered in the menu of pane id instead.
  virtual void toolItems(fw::Menu& /*m*/, app::Project& /*p*/, const std::string& /*id*/,
                         const std::vector<std::string>& /*cut*/) {}
  // What its header holds after the title (name is the title's name
  // element, when there is one). A rename field standing there, or switches
  // drawn from the pane's canvas, have the header built every frame.
  virtual void headerParts(fw::Ui& /*ui*/, app::Project& /*p*/, const std::string& /*id*/, fw::Node& /*header*/,
                           fw::Node* /*name*/, const paneSpec& /*s*/) {}
  virtual bool renaming(const paneSpec& /*s*/) const { return false; }
  virtual bool switched(const std::string& /*id*/) const { return false; }

  // The element below the card that its pane's keys hang on, which takes
  // the keyboard focus when the pane does (none: the card takes it).
  virtual fw::FocusHandle keyOwner() const { return {}; }
  // Its body, below the header (over the canvas, for a canvas kind).
  virtual void body(fw::Ui& /*ui*/, app::Project& /*p*/, const std::string& /*id*/, const paneSpec& /*s*/) {}
  // Called in each frame that holds no pane of the kind: the state its
  // panes kept goes.
  virtual void gone() {}

  // Whether its panes draw a map canvas (the window makes one for each).
  virtual bool canvas() const { return false; }
  // Whether it has one pane at most, whose id is the kind's own name.
  virtual bool single() const { return false; }
  // Whether splitting its pane opens a second of the kind; else a map opens beside it.
  virtual bool splitsCopy() const { return !single(); }
  // The subject of the copy split from pane id.
  virtual std::string copySubject(const std::string& /*id*/, const paneSpec& s) const { return s.Subject; }
  // Whether the pane's subject has left the project: the pane is dropped.
  virtual bool subjectGone(app::Project& /*p*/, const paneSpec& /*s*/, const app::Snapshot& /*snap*/) {
    return false;
  }
  // Called as its pane id closes. True when closing only hides the pane,
  // which stays in the tiling.
  virtual bool closing(const std::string& /*id*/) { return false; }
  // Whether its pane is on show while its tile stands.
  virtual bool visible(const std::string& /*id*/) const { return true; }
  // Whether it draws its own header, framed with its body.
  virtual bool ownHeader() const { return false; }
  // Whether its pane, docked at the right of the tiles, stands in the side
  // column at the column's own width (kept as the window's ticket width),
  // as the inspector does.
  virtual bool sideColumn() const { return false; }
  // A canvas of its own that the view commands (zoom, fit) act on while
  // its pane is focused; none for a pane of the map's canvases.
  virtual canvas::Canvas* viewCanvas() const { return nullptr; }
  // Whether Find, while its pane is focused, goes to a filter of its own.
  virtual bool filters() const { return false; }
  virtual void focusFilter() {}

  // What its panes' subject names, and whether a subject of that sort opens
  // in a pane of this kind when a person asks for it in a new pane.
  virtual paneSubject subject() const { return paneSubject::none; }
  virtual bool opensSubject() const { return false; }
  // Whether its pane, once focused, hosts the question then asked (give,
  // write tasks), drawn over its body.
  virtual bool hostsAsks() const { return false; }
};

// A kind drawn by the mount M, which it holds.
template <class M>
class mountKind : public paneType {
 public:
  explicit mountKind(M& m) : m_(m) {}

 protected:
  M& m_;
};

// The registered kinds, in the order registered, each owned here. UI thread.
class paneTypes {
 public:
  // kind must not be registered yet. A type may hold its mount: the
  // workspace destroys its mounts first and then no type is asked again.
  void add(std::string kind, std::unique_ptr<paneType> t) { kinds_.emplace_back(std::move(kind), std::move(t)); }
  paneType* find(std::string_view kind) const {
    for (const auto& [k, t] : kinds_)
      if (k == kind) return t.get();
    return nullptr;
  }
  const std::vector<std::pair<std::string, std::unique_ptr<paneType>>>& all() const { return kinds_; }
  // "map" is the window's own kind, drawn by its map canvases.
  bool known(std::string_view kind) const { return kind == "map" || find(kind); }
  bool canvas(std::string_view kind) const {
    if (kind == "map") return true;
    const paneType* t = find(kind);
    return t && t->canvas();
  }
  bool sideColumn(std::string_view kind) const {
    const paneType* t = find(kind);
    return t && t->sideColumn();
  }
  // What a kind's panes' subject names; none for the map and an unknown kind.
  paneSubject subject(std::string_view kind) const {
    const paneType* t = find(kind);
    return t ? t->subject() : paneSubject::none;
  }
  // The first kind whose subject is of sort s and, when opening, that opens
  // such a subject in a new pane; empty when none is registered.
  std::string kindOf(paneSubject s, bool opening = false) const {
    for (const auto& [k, t] : kinds_)
      if (t->subject() == s && (!opening || t->opensSubject())) return k;
    return {};
  }

 private:
  std::vector<std::pair<std::string, std::unique_ptr<paneType>>> kinds_;
};

}  // namespace tandrel::ui::shell
