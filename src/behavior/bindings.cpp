/*
 * Finds which element of a UI document a recorded action landed on, then groups operation steps by
 * the components and elements found that way. Both groupings go through MatchActionElement, which
 * scales picture pixels to document units and tries bounds, then a point, then a label.
 * JoinComponentBindings works from documents already in memory and returns counts for many
 * operations at once, while the trigger resolvers take one operation, load frames and tree blobs
 * from the store, and can return an error. Steps that match nothing usable are passed over, so the
 * counts cover matched steps and not an operation's whole history.
 */
#include "behavior/bindings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "behavior/keys.h"
#include "behavior/profile.h"
#include "components/kinds.h"
#include "model/uitree.h"
#include "store/blobs.h"
#include "store/capture/behaviour.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::behavior {

namespace {

constexpr int64_t kTriggerSteps = 30;
constexpr int64_t kTopLabels = 4;

// Entries must be lower case, because isActionableRole lowers the role before comparing. The array
// size must equal the number of entries: a spare slot would hold an empty view, and elements
// without a role would then count as actionable.
constexpr std::array<std::string_view, 19> kActionableRoles = {
    "row",    "tab",      "link",     "field",     "input",     "radio",     "button",
    "switch", "toggle",   "select",   "slider",    "checkbox",  "combobox",  "menuitem",
    "clickable", "menu_item", "textfield", "text_field", "radiobutton"};

// Names that matchFrameElement skips when it looks for a container. The comparison is exact, so
// letter case matters here, unlike for roles.
constexpr std::array<std::string_view, 10> kLayoutContainers = {
    "Box", "Row", "div", "span", "Column", "LazyRow", "Surface", "section", "Scaffold", "LazyColumn"};

bool isActionableRole(std::string_view role) {
  const std::string r = components::Lower(text::TrimSpace(role));
  return std::find(kActionableRoles.begin(), kActionableRoles.end(), r) != kActionableRoles.end();
}

// The words of s, split at runs of white space, joined by single spaces.
std::string normWords(std::string_view s) {
  std::string out;
  // A space is owed only once something has been written, and it is paid only before the next
  // visible character. That drops white space at both ends: " Hello \t world " becomes "Hello
  // world".
  bool gap = false;
  while (!s.empty()) {
    const text::Decoded d = text::DecodeRune(s);
    if (text::IsSpace(d.rune)) {
      gap = !out.empty();
    } else {
      if (gap) out += ' ';
      gap = false;
      out.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return out;
}

// Each of x, y, width and height may differ by up to 2 document units, inclusive. {21, 38, 41, 22}
// is near {20, 40, 40, 20}, with differences of 1, 2, 1 and 2.
bool nearRect(const model::Rect& a, const model::Rect& b) {
  return std::abs(a.X - b.X) <= 2 && std::abs(a.Y - b.Y) <= 2 && std::abs(a.W - b.W) <= 2 &&
         std::abs(a.H - b.H) <= 2;
}

// Picks the smallest actionable element holding the point, and only without one the smallest
// element of any role. A small icon inside a button therefore yields the button.
std::pair<int64_t, bool> hitElement(const components::Seen& doc, double x, double y) {
  int64_t best = -1, best_actionable = -1;
  double area = 0, area_actionable = 0;
  // Walking backwards with a strict area comparison lets the later element win when two areas are
  // equal.
  for (size_t i = doc.Elements.size(); i-- > 0;) {
    const components::Element& e = doc.Elements[i];
    const model::Rect& b = e.Bounds;
    // Left and top edges are inside, right and bottom edges outside, so neighbouring boxes never
    // both claim a shared edge and a box of zero width or height holds no point.
    if (!(b.X <= x && x < b.X + b.W && b.Y <= y && y < b.Y + b.H)) continue;
    const double a = b.W * b.H;
    if (best < 0 || a < area) best = static_cast<int64_t>(i), area = a;
    if (isActionableRole(e.Role) && (best_actionable < 0 || a < area_actionable)) {
      best_actionable = static_cast<int64_t>(i), area_actionable = a;
    }
  }
  if (best_actionable >= 0) return {best_actionable, true};
  if (best >= 0) return {best, true};
  return {-1, false};
}

// Goes from the last element to the first and returns at the first near box with an actionable
// role. Failing that, it gives the near element with the highest index, and with no near box at
// all, whatever hitElement finds at the target's centre.
std::pair<int64_t, bool> matchByBounds(const components::Seen& doc, const model::Rect& target) {
  int64_t first = -1;
  for (size_t i = doc.Elements.size(); i-- > 0;) {
    const components::Element& e = doc.Elements[i];
    if (!nearRect(e.Bounds, target)) continue;
    if (isActionableRole(e.Role)) return {static_cast<int64_t>(i), true};
    if (first < 0) first = static_cast<int64_t>(i);
  }
  if (first >= 0) return {first, true};
  return hitElement(doc, target.X + target.W / 2, target.Y + target.H / 2);
}

// Expects t to have been through normWords already, as element labels are normalised here before
// comparing. Searches in document order, and a plain element that matches is held back in case an
// actionable one follows.
std::pair<int64_t, bool> matchByLabel(const components::Seen& doc, const std::string& t) {
  if (t.empty()) return {-1, false};
  int64_t first = -1;
  for (size_t i = 0; i < doc.Elements.size(); ++i) {
    const components::Element& e = doc.Elements[i];
    const std::string label = normWords(e.Label);
    if (label.empty()) continue;
    const bool actionable = isActionableRole(e.Role);
    // An actionable element may carry more text after its first part: "Buy now" matches "Buy now,
    // 3 items", but "Buy" does not, since the comma and space must follow directly.
    if (label != t && !(actionable && label.starts_with(t + ", "))) continue;
    if (actionable) return {static_cast<int64_t>(i), true};
    if (first < 0) first = static_cast<int64_t>(i);
  }
  return {first, first >= 0};
}

// Prefers the kind of the indexed component and falls back to the element's own kind when there is
// no index or the element is not in it.
components::Kind elementKind(const components::Index* comps, const components::Element& e) {
  if (comps) {
    if (int64_t c = comps->Of(e); c >= 0) return comps->Components[static_cast<size_t>(c)].Kind;
  }
  return components::KindOf(e).first;
}

// Running state for one component and operation pair. The sets of distinct start screens and the
// counts of end screen names become Screens and Outcomes only after the last step is in.
struct compOpAcc {
  ComponentOp op;
  std::set<std::string> starts;
  std::map<std::string, int64_t> ends;
};

// Seen documents of tree blobs, read once per call; a failed read is kept
// as no document.
class treeSeenCache {
 public:
  treeSeenCache(store::Store& s, components::OwnTest own) : store_(s), own_(std::move(own)) {}

  const components::Seen* read(const base::Context& ctx, const std::string& hash) {
    if (hash.empty()) return nullptr;
    // The empty entry goes in before the read, so a blob that fails to load or parse is remembered
    // and not tried again. Returned pointers stay valid for the cache's lifetime, because an
    // unordered_map does not move its elements when it grows.
    auto [at, fresh] = docs_.try_emplace(hash);
    if (!fresh) return at->second ? &*at->second : nullptr;
    auto blob = store::ReadBlob(ctx, store_, hash);
    if (!blob) return nullptr;
    auto tree = model::ParseUITree(std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size()));
    if (!tree) return nullptr;
    components::Seen seen = components::Read(&*tree, nullptr, nullptr, 1);
    for (components::Element& e : seen.Elements) e.NameBy(own_);
    at->second = std::move(seen);
    return &*at->second;
  }

 private:
  store::Store& store_;
  components::OwnTest own_;
  std::unordered_map<std::string, std::optional<components::Seen>> docs_;
};

struct frameMatch {
  std::string name, container, file, kind;
  int64_t line = 0;
};

frameMatch matchFrameElement(const base::Context& ctx, treeSeenCache& cache, const model::Frame& f,
                             const model::Action* action) {
  if (!f.Tree) return {};
  const components::Seen* doc = cache.read(ctx, f.Tree->Blob);
  if (!doc) return {};
  const int64_t w = f.Image ? f.Image->W : 0, h = f.Image ? f.Image->H : 0;
  auto [i, found] = MatchActionElement(doc, w, h, action);
  if (!found) return {};
  const components::Element& e = doc->Elements[static_cast<size_t>(i)];
  frameMatch m{e.Name, "", e.File, components::KindOf(e).first, e.Line};
  const auto n = static_cast<int64_t>(doc->Elements.size());
  // Climbs from the element through its parents to the nearest one with a name of its own that is
  // not a layout container. An index outside the document ends the climb, leaving the container
  // empty.
  for (int64_t up = e.Up; up >= 0 && up < n; up = doc->Elements[static_cast<size_t>(up)].Up) {
    const std::string& name = doc->Elements[static_cast<size_t>(up)].Name;
    if (!name.empty() && name != e.Name &&
        std::find(kLayoutContainers.begin(), kLayoutContainers.end(), name) == kLayoutContainers.end()) {
      m.container = name;
      break;
    }
  }
  return m;
}

}  // namespace

std::pair<int64_t, bool> MatchActionElement(const components::Seen* doc, int64_t picture_w, int64_t picture_h,
                                            const model::Action* action) {
  if (!doc || doc->Elements.empty() || !action) return {-1, false};
  // Factors stay at 1 unless both sizes are known, so zero sizes mean the action is already in
  // document units. A 200 × 400 picture of a 100 × 200 document gives 0.5 each way, turning {40,
  // 80, 80, 40} into {20, 40, 40, 20}.
  double sx = 1, sy = 1;
  if (picture_w >= 1 && picture_h >= 1 && doc->W >= 1 && doc->H >= 1) {
    sx = static_cast<double>(doc->W) / static_cast<double>(picture_w);
    sy = static_cast<double>(doc->H) / static_cast<double>(picture_h);
  }
  const auto& target = action->Target;
  // The first kind of evidence present decides alone: a target with bounds that hit nothing does
  // not go on to the point or the label.
  if (target && target->Bounds) {
    const model::Rect& b = *target->Bounds;
    return matchByBounds(*doc, model::Rect{b.X * sx, b.Y * sy, b.W * sx, b.H * sy});
  }
  if (action->Input && action->Input->Point) {
    return hitElement(*doc, action->Input->Point->X * sx, action->Input->Point->Y * sy);
  }
  if (target) return matchByLabel(*doc, normWords(target->Label));
  return {-1, false};
}

ComponentBindings JoinComponentBindings(const Index* index, const components::Index* comps,
                                        const std::vector<components::Shown>& shown,
                                        const std::map<std::string, store::PartFrame>& parts) {
  ComponentBindings out;
  if (!index || shown.empty()) return out;
  std::map<std::string, const components::Seen*> docs;
  for (const components::Shown& s : shown) {
    // Only borrowed pointers are kept, so shown must keep its documents alive during the join.
    // When a frame ID occurs twice, the later document replaces the earlier.
    if (s.Seen) docs[s.FrameID] = s.Seen.get();
  }
  std::map<std::tuple<ComponentKey, std::string>, compOpAcc> by_comp;
  std::map<std::tuple<std::string, int64_t, std::string>, ElementOp> by_elem;
  for (const Operation& op : index->Operations) {
    if (op.Category == "system") continue;
    for (const StepRef& step : op.StepRefs) {
      auto doc = docs.find(step.BeforeFrameID);
      if (doc == docs.end() || !step.Action) continue;
      auto part = parts.find(step.BeforeFrameID);
      const int64_t w = part == parts.end() ? 0 : part->second.W, h = part == parts.end() ? 0 : part->second.H;
      auto [i, found] = MatchActionElement(doc->second, w, h, step.Action.get());
      if (!found) continue;
      const components::Element& e = doc->second->Elements[static_cast<size_t>(i)];
      if (e.Name.empty()) continue;

      const ComponentKey key{elementKind(comps, e), e.Name};
      // The operation ID is part of the key, so a component gets one entry per operation. The
      // example, source position and slot come from the first matching step; later steps only add
      // to the counts.
      auto [acc, fresh] = by_comp.try_emplace({key, op.ID});
      if (fresh) {
        ComponentOp& c = acc->second.op;
        c.OperationID = op.ID;
        c.Key = op.Key;
        c.Category = op.Category;
        c.ExampleFrameID = step.AfterFrameID.empty() ? step.BeforeFrameID : step.AfterFrameID;
        c.ExampleStepID = step.StepID;
        c.File = e.File;
        c.Line = e.Line;
        if (step.Action->Target) c.Slot = NormalizeSlot(step.Action->Target->Ref);
      }
      acc->second.op.Steps++;
      if (!step.BeforeScreenID.empty()) acc->second.starts.insert(step.BeforeScreenID);
      if (!step.AfterScreenID.empty()) {
        if (int64_t s = index->screenIndex(step.AfterScreenID); s >= 0) {
          const std::string& name = index->Screens[static_cast<size_t>(s)].Screen.Name;
          if (!name.empty()) acc->second.ends[name]++;
        }
      }

      auto [elem, new_elem] = by_elem.try_emplace({step.BeforeFrameID, i, op.ID});
      if (new_elem) elem->second = ElementOp{op.ID, op.Key, op.Category, 0};
      elem->second.Steps++;
    }
  }
  // Most steps first, then by key. The maps already deliver operations in ID order and the sorts
  // are stable, so entries equal in both keep that order.
  auto order = [](const auto& a, const auto& b) { return a.Steps != b.Steps ? a.Steps > b.Steps : a.Key < b.Key; };
  for (auto& [key, acc] : by_comp) {
    acc.op.Screens = static_cast<int64_t>(acc.starts.size());
    acc.op.Outcomes = topKeys(acc.ends, 4);
    out.ByComponent[std::get<0>(key)].push_back(std::move(acc.op));
  }
  for (auto& [key, ops] : out.ByComponent) std::stable_sort(ops.begin(), ops.end(), order);
  for (auto& [key, e] : by_elem) out.ByFrameElement[std::get<0>(key)][std::get<1>(key)].push_back(e);
  for (auto& [frame, elems] : out.ByFrameElement) {
    for (auto& [i, ops] : elems) std::stable_sort(ops.begin(), ops.end(), order);
  }
  return out;
}

namespace {

// The triggers over the steps picked.
base::Result<std::vector<TriggerBinding>> resolveTriggers(const base::Context& ctx, store::Store& s,
                                                          const Operation& op, std::span<const StepRef> steps) {
  std::vector<std::string> ids;
  for (const StepRef& step : steps) {
    if (!step.BeforeFrameID.empty()) ids.push_back(step.BeforeFrameID);
  }
  const auto frames = TRY(store::FramesByID(ctx, s, ids));
  std::map<std::string, std::string> screen_names;
  for (const Outcome& o : op.Outcomes) {
    if (!o.FromScreenID.empty()) screen_names[o.FromScreenID] = o.FromScreenName;
  }
  components::OwnTest own;
  // Failing to read the names does not fail the call; the own test is then left as constructed. A
  // failed frame lookup above, by contrast, is returned to the caller.
  if (auto names = store::OwnNames(ctx, s); names && *names) {
    own = [set = std::set<std::string, std::less<>>((*names)->begin(), (*names)->end())](std::string_view n) {
      return set.contains(n);
    };
  }
  treeSeenCache cache(s, own);

  using bindKey = std::tuple<std::string, std::string, std::string, int64_t, std::string, std::string>;
  std::map<bindKey, std::pair<TriggerBinding, std::map<std::string, int64_t>>> bound;
  std::vector<bindKey> met;
  static const model::Frame kNoFrame;
  for (const StepRef& step : steps) {
    if (!step.Action) continue;
    std::string slot, label;
    if (step.Action->Target) {
      slot = NormalizeSlot(step.Action->Target->Ref);
      label = compactLabel(step.Action->Target->Label);
    }
    auto f = frames.find(step.BeforeFrameID);
    const frameMatch m = matchFrameElement(ctx, cache, f == frames.end() ? kNoFrame : f->second, step.Action.get());
    // A step without a matched name still counts when its target has a slot, which gives a binding
    // with an empty Component.
    if (m.name.empty() && slot.empty()) continue;
    // The same component in another container, slot or start screen is a separate binding. Kind is
    // not part of the key and is taken from the first step.
    const bindKey key{m.name, m.container, m.file, m.line, slot, step.BeforeScreenID};
    auto [at, fresh] = bound.try_emplace(key);
    TriggerBinding& b = at->second.first;
    if (fresh) {
      met.push_back(key);
      b.Component = m.name;
      b.Kind = m.kind;
      b.Container = m.container;
      b.File = m.file;
      b.Line = m.line;
      b.Slot = slot;
      b.ScreenID = step.BeforeScreenID;
      if (auto n = screen_names.find(step.BeforeScreenID); n != screen_names.end()) b.ScreenName = n->second;
    }
    b.Steps++;
    if (!label.empty()) at->second.second[label]++;
  }
  std::vector<TriggerBinding> out;
  for (const bindKey& key : met) {
    auto& [b, labels] = bound[key];
    b.Labels = topKeys(labels, kTopLabels);
    out.push_back(std::move(b));
  }
  std::stable_sort(out.begin(), out.end(), [](const TriggerBinding& a, const TriggerBinding& b) {
    // Steps are swapped between the two sides to sort them downwards while component, file and
    // line sort upwards. Remaining ties keep the order in which bindings were first met.
    return std::tie(b.Steps, a.Component, a.File, a.Line) < std::tie(a.Steps, b.Component, b.File, b.Line);
  });
  return out;
}

}  // namespace

base::Result<std::vector<TriggerBinding>> ResolveOperationTriggers(const base::Context& ctx, store::Store& s,
                                                                   const Operation& op) {
  return resolveTriggers(ctx, s, op, selectRepresentativeSteps(op.StepRefs, kTriggerSteps));
}

base::Result<std::vector<TriggerBinding>> resolveOperationTriggers(const base::Context& ctx, store::Store& s,
                                                                   const Operation& op,
                                                                   std::span<const StepRef> pick, int64_t pick_n) {
  // Passes take each bucket's next step in the order buckets were met, so
  // the first 30 of a larger pick are the pick of 30, except where the
  // larger pick took every step and the smaller one did not.
  if (pick_n < kTriggerSteps || static_cast<int64_t>(op.StepRefs.size()) <= pick_n) {
    // With a pick of 50, an operation of 40 steps is selected afresh here, while one of 80 uses
    // the first 30 of the pick below.
    return ResolveOperationTriggers(ctx, s, op);
  }
  // The minimum matters because taking more elements than a span holds is undefined.
  return resolveTriggers(ctx, s, op, pick.first(std::min<std::size_t>(pick.size(), kTriggerSteps)));
}

}  // namespace tandrel::behavior
