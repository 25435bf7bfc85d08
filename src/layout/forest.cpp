// The journey forest: journeys merged where they begin alike, one node per
// drawn thumbnail, with unique ids and the drawing order of each section's rows.
#include "layout/internal/forest.h"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>

#include "layout/measure.h"

namespace tandrel::layout {

namespace {

uint8_t orientationOf(int64_t w, int64_t h) {
  if (w < 1 || h < 1) return 0;
  return h < w ? 2 : 1;
}

uint8_t shotOf(const Step& s) {
  if (s.Frame.empty()) return 0;
  return s.Width < 1 || s.Height < 1 ? 1 : 2;
}

// The texts the build's keys view: the input's own where they serve as they
// are, else made once here. A deque never moves what it holds.
struct Texts {
  std::deque<std::string> made;
  std::string_view keep(std::string s) { return made.emplace_back(std::move(s)); }
};

// Where a screen was seen; frames and steps without a screen get keys no
// real screen id can take.
std::string_view screenOf(const Step& s, size_t i, size_t j, Texts& texts) {
  if (!s.Screen.empty()) return s.Screen;
  if (!s.Frame.empty()) return texts.keep(std::string(1, '\0') + s.Frame);
  return texts.keep(std::string(1, '\1') + std::to_string(i) + "/" + std::to_string(j));
}

// oneLine of an action, without a copy when it is one line already.
std::string_view actionOf(const std::string& a, Texts& texts) {
  return isOneLine(a) ? std::string_view(a) : texts.keep(oneLine(a));
}

struct NodeKey {
  int32_t parent;
  uint8_t orientation;
  std::string_view screen;
  std::string_view action;
  bool operator==(const NodeKey&) const = default;
};

size_t mix(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

// Both keys' hashes start from the screen's, taken once per step.
size_t nodeKeyHash(const NodeKey& k, size_t screen_hash) {
  size_t h = mix(screen_hash, std::hash<std::string_view>()(k.action));
  return mix(h, (size_t(uint32_t(k.parent)) << 8) | k.orientation);
}

size_t screenKeyHash(uint8_t orientation, size_t screen_hash) {
  return mix(screen_hash, orientation);
}

// Node indices by a key of theirs, in open addressing: a slot holds only
// part of the key's hash and the node, so a search reads one short array, not a chain
// of nodes spread over the heap. The keys themselves stay with the caller.
class NodeIndex {
 public:
  // The node whose key is alike (same(node) says so), or -1 after taking
  // `fresh` under this hash.
  template <class Same>
  int32_t findOrAdd(size_t hash, int32_t fresh, Same&& same) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    uint32_t check = uint32_t(hash);
    for (size_t i = check & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.node == -1) {
        slot = {check, fresh};
        ++count_;
        return -1;
      }
      if (slot.check == check && same(slot.node)) return slot.node;
    }
  }

  void prefetch(size_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[uint32_t(hash) & (slots_.size() - 1)]);
  }

  // Room for n keys without growing; on an empty index.
  void reserve(size_t n) {
    size_t want = 64;
    while (want < 2 * n + 2) want *= 2;
    if (want > slots_.size()) {
      count_ = 0;
      slots_.assign(want, Slot{});
    }
  }

 private:
  // The hash's low half places a slot and filters keys before same() reads
  // them: eight bytes a slot keep the table half the size.
  struct Slot {
    uint32_t check = 0;
    int32_t node = -1;
  };

  void grow() {
    std::vector<Slot> old(std::max<size_t>(64, slots_.size() * 2));
    old.swap(slots_);
    size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.node == -1) continue;
      size_t i = slot.check & mask;
      while (slots_[i].node != -1) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace

double roomBelow(double b) {
  return b > 0 && std::isfinite(b) ? std::ceil(std::min(b, 20000.0)) : 0;
}

double titleRoom(double w) { return std::ceil(std::min(18 * w / 46, 40 * w / 200)); }

void Forest::build(const std::vector<Journey>& journeys, double aspect) {
  size_t steps = 0;
  for (const Journey& j : journeys) steps += j.Steps.size();
  nodes.reserve(steps);
  leaf.assign(journeys.size(), -1);
  stepNodes.clear();
  stepNodes.reserve(steps);
  input = &journeys;
  inputsRead = suffixedRead = false;
  packer.aspect = aspect;
  packer.gap = 250;

  Texts texts;
  // A node's children by their keys, and the first node of each screen; the
  // key of node k is keys[k].
  NodeIndex children, screens;
  children.reserve(steps);
  screens.reserve(steps);
  std::vector<NodeKey> keys;
  keys.reserve(steps);
  std::pmr::unordered_map<std::string_view, int32_t> sections(&arena);
  // One id per node at least: sized once, the table never moves its strings.
  used.reserve(steps);
  // The orientation of a screen where a step shows it without a known size,
  // read from the whole input when the first such step needs it.
  std::pmr::unordered_map<std::string_view, uint8_t> orientations(&arena);
  bool orientationsRead = false;
  auto orientationOfScreen = [&](std::string_view screen) -> uint8_t {
    for (size_t i = 0; !orientationsRead && i < journeys.size(); ++i)
      for (size_t j = 0; j < journeys[i].Steps.size(); ++j) {
        const Step& s = journeys[i].Steps[j];
        if (uint8_t o = orientationOf(s.Width, s.Height); o != 0)
          orientations.try_emplace(screenOf(s, i, j, texts), o);
      }
    orientationsRead = true;
    auto found = orientations.find(screen);
    return found != orientations.end() ? found->second : 0;
  };

  for (size_t i = 0; i < journeys.size(); ++i) {
    const Journey& journey = journeys[i];
    auto [it, fresh] = sections.try_emplace(journey.Section, int32_t(groups.size()));
    if (fresh) {
      groups.emplace_back();
      groups.back().title = journey.Section;
    }
    int32_t g = it->second;
    if (!journey.Steps.empty()) groups[g].journeys++;

    int32_t parent = -1;
    std::string_view prev_screen;
    uint8_t prev_o = 0;
    for (size_t j = 0; j < journey.Steps.size(); ++j) {
      const Step& step = journey.Steps[j];
      std::string_view screen = screenOf(step, i, j, texts);
      uint8_t o = orientationOf(step.Width, step.Height);
      if (o == 0) o = orientationOfScreen(screen);
      // The input's frame names with a "#" are gathered while each step is at
      // hand, unless an id needed them all earlier.
      if (!suffixedRead && step.Frame.find('#') != std::string::npos)
        suffixedInputs.insert(step.Frame);
      // First steps merge by screen alone, and only within their section.
      NodeKey key = parent == -1 ? NodeKey{-(g + 1), o, screen, ""}
                                 : NodeKey{parent, o, screen, actionOf(step.Action, texts)};
      int32_t fresh = int32_t(nodes.size());
      size_t screen_hash = std::hash<std::string_view>()(screen);
      // A new node looks up its screen and claims its frame's name: those
      // slots are fetched while the search for the step's node waits on its own.
      screens.prefetch(screenKeyHash(o, screen_hash));
      if (!step.Frame.empty()) used.prefetch(step.Frame);
      // A candidate's node is fetched while its key is compared: a match
      // merges into it next.
      int32_t child = children.findOrAdd(nodeKeyHash(key, screen_hash), fresh, [&](int32_t k) {
        __builtin_prefetch(&nodes[k]);
        return keys[k] == key;
      });
      if (child != -1) {
        parent = child;
        merge(parent, step);
      } else {
        keys.push_back(key);
        bool same_screen = parent != -1 && screen == prev_screen && o == prev_o;
        int32_t original = -1;
        int32_t seen = screens.findOrAdd(screenKeyHash(o, screen_hash), fresh, [&](int32_t k) {
          return keys[k].screen == screen && keys[k].orientation == o;
        });
        if (seen != -1 && !same_screen) original = seen;
        parent = add(parent, g, i, j, step, original);
      }
      stepNodes.push_back({parent, nodes[parent].lane});
      prev_screen = screen;
      prev_o = o;
    }
    leaf[i] = parent;
    if (packing) settle();
  }

  suffixedRead = true;
  // A frame drawn itself needs no other frame to stand for it.
  merged.done([&](auto&& drawn) {
    for (const Node& n : nodes) drawn(n.source);
  });
}

int32_t Forest::add(int32_t parent, int32_t g, size_t i, size_t j, const Step& step,
                    int32_t original) {
  int32_t k = int32_t(nodes.size());
  Node n;
  auto [w, h] = FrameSize(step.Width, step.Height);
  n.parent = parent;
  n.section = g;
  n.w = w;
  n.h = h;
  n.below = roomBelow(step.Below);
  n.step = &step;
  n.source = step.Frame;
  n.shot = shotOf(step);
  n.original = original;
  n.id = step.Frame.empty()
             ? uniqueID("journey" + std::to_string(i) + "/step" + std::to_string(j), false)
             : uniqueID(step.Frame, true);
  if (parent == -1) {
    n.lane = startLane(k, g, -1);
    groups[g].trees.push_back({k, -1});
  } else {
    Node& p = nodes[parent];
    // Short one-line actions are their own labels.
    n.label = step.Action.size() <= 18 && isOneLine(step.Action) ? std::string_view(step.Action)
                                                                 : keep(fitLabel(step.Action));
    n.depth = p.depth + 1;
    int32_t prev = p.lastChild;
    if (prev != -1)
      nodes[prev].nextSibling = k;
    else
      p.firstChild = k;
    p.lastChild = k;
    if (prev != -1) {
      n.lane = startLane(k, g, prev);
    } else if (!startsRow(n.depth)) {
      n.lane = p.lane;
    } else {
      n.lane = startLane(k, g, -1);
      groups[g].trees.push_back({k, parent});
    }
  }
  nodes.push_back(std::move(n));
  // The shelf mode measures every row once its forest is whole.
  if (packing) grow(k);
  return k;
}

void Forest::merge(int32_t k, const Step& step) {
  Node& n = nodes[k];
  if (double b = roomBelow(step.Below); b > n.below) {
    n.below = b;
    packer.stale++;
  }
  if (step.Frame.empty()) return;
  uint8_t s = shotOf(step);
  if (n.shot < s) {
    // The better picture wins: a sized frame over an unsized one, any over none.
    if (step.Frame != n.source) {
      if (!n.source.empty()) merged.claim(n.source, k);
      used.drop(n.id);
      n.id = uniqueID(step.Frame, true);
      n.source = step.Frame;
    }
    n.shot = s;
    auto [w, h] = FrameSize(step.Width, step.Height);
    n.w = w;
    n.h = h;
    packer.stale++;
  } else if (step.Frame != n.source) {
    merged.claim(step.Frame, k);
  }
}

// All the input's frame names for a generated step id; for a suffixed id
// only those with a "#", which are few or none.
const std::pmr::unordered_set<std::string_view>& Forest::inputFrames(bool suffixed) {
  auto& set = suffixed ? suffixedInputs : inputs;
  bool& read = suffixed ? suffixedRead : inputsRead;
  if (!read && input) {
    for (const Journey& j : *input)
      for (const Step& s : j.Steps)
        if (!s.Frame.empty() && (!suffixed || s.Frame.find('#') != std::string::npos))
          set.insert(s.Frame);
  }
  read = true;
  return set;
}

std::string_view Forest::uniqueID(std::string_view t, bool isFrame) {
  // A frame's own name needs no look at the input's other frames; a name
  // taken already (a redrawn frame's) needs none either. A frame's name is
  // the input's, which outlives the forest; any other is kept here first.
  if (isFrame) {
    if (used.claim(t)) return t;
  } else if (!used.contains(t) && !inputFrames(false).contains(t)) {
    std::string_view kept = keep(std::string(t));
    used.claim(kept);
    return kept;
  }
  std::string base(t);
  const auto& frames = inputFrames(true);
  int64_t& next = nextSuffix[base];
  int64_t n = std::max<int64_t>(next, 2);
  std::string candidate;
  for (;; ++n) {
    candidate = base + "#" + std::to_string(n);
    if (!used.contains(candidate) && !frames.contains(candidate)) break;
  }
  next = n + 1;
  std::string_view kept = keep(std::move(candidate));
  used.claim(kept);
  return kept;
}

void Forest::orderRows(int32_t g) {
  Group& group = groups[g];
  group.rows.clear();
  for (const Tree& t : group.trees) {
    if (t.cut == -1) {
      addRow(g, t.root);
      continue;
    }
    for (int32_t a = t.root; a != -1; a = nodes[a].nextSibling) addRow(g, a);
  }
}

void Forest::addRow(int32_t g, int32_t a) {
  Group& group = groups[g];
  lanes[nodes[a].lane].row = int32_t(group.rows.size());
  group.rows.push_back(nodes[a].lane);
  addForks(g, a);
}

// Later children open rows after the first child's, depth first, so a node's
// subtree occupies consecutive rows.
void Forest::addForks(int32_t g, int32_t a) {
  Group& group = groups[g];
  for (int32_t b = nodes[a].firstChild; b != -1; b = nodes[b].nextSibling) {
    if (startsRow(nodes[b].depth)) break;
    if (b != nodes[a].firstChild) {
      lanes[nodes[b].lane].row = int32_t(group.rows.size());
      group.rows.push_back(nodes[b].lane);
    }
    addForks(g, b);
  }
}

}  // namespace tandrel::layout
