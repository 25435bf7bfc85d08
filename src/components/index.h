// The component index of one look (platform and device): the elements of
// the seen documents of its frames grouped into components by kind and
// drawing name, each with its states (looks), code places and screens, and
// the names and finds derived from them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "components/kinds.h"
#include "components/seen.h"
#include "model/geometry.h"

namespace tandrel::components {

// A function name to true when the project itself declares that function.
using OwnTest = std::function<bool(std::string_view)>;

// A seen document as one frame shows it; frames with the same tree and
// picture share one document.
struct Shown {
  std::string FrameID;
  std::string ScreenID;
  std::string ScreenName;
  std::shared_ptr<components::Seen> Seen;

  const std::string& Screen() const { return ScreenID.empty() ? FrameID : ScreenID; }
};

// The coarse signature by which looks are told apart.
struct Trait {
  bool box = false, picture = false, filled = false, outlined = false;
  int64_t h = 0, w = 0, line = 0;
  Rgba fill, edge, ink;
  bool hasInk = false;
  int64_t radius = 0;
  auto operator<=>(const Trait&) const = default;
};

struct State {
  components::Look Look;  // of the first element met in this state
  int64_t Screens = 0;
  std::vector<std::string> Words;
  std::string FrameID;
  model::Rect Bounds;
  std::string ScreenName;
  std::vector<std::string> Frames;  // ascending
  int64_t look = -1;
  Trait trait;
};

struct Place {
  std::string File;
  int64_t Line = 0;
  int64_t Screens = 0;
};

struct Component {
  std::string Name;
  components::Kind Kind;
  std::string Told;
  bool Own = true;
  bool Bare = false;
  std::vector<std::string> Wrappers;
  std::vector<Place> Places;
  int64_t Screens = 0;
  int64_t Height = 0;
  std::vector<State> States;
};

struct Group {
  components::Kind Kind;
  std::vector<int64_t> Components;
};

struct Named {
  std::string Name;
  std::vector<int64_t> Components;
  int64_t Places = 0;
  int64_t Screens = 0;
};

// Where an example can be seen; an empty frame id when none is known.
struct Shot {
  std::string FrameID;
  model::Rect Bounds;
  bool operator==(const Shot&) const = default;
};

inline constexpr std::string_view kFindAlike = "alike";
inline constexpr std::string_view kFindWrapper = "wrapper";
inline constexpr std::string_view kFindNoComponent = "no component";
inline constexpr std::string_view kFindOnePlace = "one place";

struct Find {
  std::string What;
  std::vector<std::string> Words;
  int64_t Looks = 0;
  std::vector<int64_t> Components;
  std::vector<Shot> Shots;
  std::string Intended;
};

struct KeptValue {
  std::string Value;
  double Share = 0;
};

struct OddPlace {
  std::string File;
  int64_t Line = 0;
  std::string Value;
  int64_t Screens = 0;
  std::string FrameID;
  model::Rect Bounds;
};

struct Measure {
  std::string Name;
  std::string Unit;
  std::vector<KeptValue> Kept;
  std::vector<OddPlace> Odd;
};

TANDREL_JSON_DECLARE(KeptValue);
TANDREL_JSON_DECLARE(OddPlace);
TANDREL_JSON_DECLARE(Measure);

struct Departure {
  size_t Element = 0;
  std::string Measure;
  std::string Value;
  bool operator==(const Departure&) const = default;
};

struct Value;

class Index {
 public:
  std::vector<Group> Kinds;
  std::vector<Component> Components;
  std::vector<components::Named> Names;
  std::vector<Find> Finds;
  std::vector<components::Measure> Scale;
  int64_t Unkind = 0;

  // The component an element belongs to, or -1; the element is not changed.
  int64_t Of(const Element& e) const;
  // The first component drawn at file and line, else the first named name, else -1.
  int64_t Called(std::string_view name, std::string_view file, int64_t line) const;
  // The key a find's note is kept under, such as "alike: button/Save, button/Submit".
  std::string FindKey(const Find& f) const;
  // Puts each find's note back from the notes by key; none clears it.
  void Intend(const std::map<std::string, std::string>& notes);
  // The kinds of the components of exactly that name, in its Named order.
  std::vector<components::Kind> KindsOf(std::string_view name) const;

  // Of for each element of a document, in its order.
  std::vector<int64_t> OfEach(const Seen& doc) const;
  // The measured values of a document that depart from the scale; the
  // document is not changed.
  std::vector<components::Departure> Departures(const Seen& doc) const;
  // The same, given OfEach of the document.
  std::vector<components::Departure> Departures(const Seen& doc, const std::vector<int64_t>& of) const;
  // The values of a look that depart from the scale.
  std::vector<components::Value> Off(std::string_view kind, const Look& look) const;
  // One measure of the scale by name; false for one not measured.
  std::pair<components::Measure, bool> Measure(std::string_view name) const;
  // The number of the component of that kind and name, or -1.
  int64_t Number(std::string_view kind, std::string_view name) const;
  // The value departs from the scale's kept values of that measure.
  bool Leaves(std::string_view measure, std::string_view value) const;

 private:
  friend class builder;
  friend Index Build(const std::vector<Shown>&, OwnTest, std::map<std::string, components::Kind>);

  std::map<std::pair<components::Kind, std::string>, int64_t> by_;
  OwnTest own_;
  std::map<std::string, components::Kind> byHand_;
  std::map<std::string, components::Kind> quiet_;
  std::map<std::string, std::map<std::string, bool>> kept_;
};

// Builds the index of the given frames; renames the elements of their seen
// documents in place, so two builds over the same documents must not overlap.
Index Build(const std::vector<Shown>& frames, OwnTest own, std::map<std::string, Kind> byHand);

Trait TraitOf(std::string_view kind, const Element& e);
Trait TextTrait(const Look& look);
// The two traits are one look.
bool Same(const Trait& a, const Trait& b);
// At most n keys by count descending, ties by key ascending.
std::vector<std::string> Commonest(const std::map<std::string, int64_t>& tally, size_t n);

}  // namespace tandrel::components
