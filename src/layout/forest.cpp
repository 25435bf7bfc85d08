// The journey forest: journeys merged where they begin alike, one node per
// drawn thumbnail, with unique ids and the drawing order of each section's rows.
#include "layout/internal/forest.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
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
  if (!s.Frame.empty()) return texts.keep(std::string(1, '\0').append(s.Frame));
  return texts.keep(std::string(1, '\1') + std::to_string(i) + "/" + std::to_string(j));
}

// oneLine of an action, without a copy when it is one line already.
std::string_view actionOf(std::string_view a, Texts& texts) {
  return isOneLine(a) ? a : texts.keep(oneLine(a));
}

// A node's key: its parent (a section's roots: -(section + 1)), orientation,
// and the numbers of its screen and action texts. Integers only: hashing and
// comparing one reads no text.
struct NodeKey {
  int32_t parent;
  int32_t screen;
  int32_t action;
  uint8_t orientation;
  bool operator==(const NodeKey& o) const {
    return parent == o.parent && screen == o.screen && action == o.action &&
           orientation == o.orientation;
  }
};

size_t keyHash(const NodeKey& k) {
  uint64_t h = (uint64_t(uint32_t(k.parent)) << 32 | uint32_t(k.screen)) * 0x9e3779b97f4a7c15ULL;
  h ^= (uint64_t(uint32_t(k.action)) << 8 | k.orientation) + (h >> 29);
  h *= 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 32);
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

  void prefetch(size_t hash) const { fetch(&slots_[uint32_t(hash) & (slots_.size() - 1)]); }

  // Room for n keys without growing; on an empty index.
  void reserve(size_t n) {
    size_t want = 64;
    while (want < 2 * n + 2) want *= 2;
    if (want > slots_.size()) {
      count_ = 0;
      reserveBig(slots_, want);
      slots_.assign(want, Slot{});
    }
  }
  // No keys, the room kept.
  void clear() {
    slots_.assign(64, Slot{});
    count_ = 0;
  }
  size_t bytes() const { return (slots_.capacity() + spare_.capacity()) * sizeof(Slot); }

 private:
  // The hash's low half places a slot and filters keys before same() reads
  // them: eight bytes a slot keep the table half the size.
  struct Slot {
    uint32_t check = 0;
    int32_t node = -1;
  };

  // The table before is kept as the spare for the next growth.
  void grow() {
    std::vector<Slot>& old = spare_;
    old.assign(std::max<size_t>(64, slots_.size() * 2), Slot{});
    old.swap(slots_);
    size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.node == -1) continue;
      size_t i = slot.check & mask;
      while (slots_[i].node != -1) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_ = std::vector<Slot>(64);  // never empty
  std::vector<Slot> spare_;
  size_t count_ = 0;
};

}  // namespace

void adviseHuge(const void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  // Under two such pages the TLB holds the block anyway.
  if (bytes < 2 * kHuge) return;
  uintptr_t begin = (uintptr_t(p) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (uintptr_t(p) + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

double roomBelow(double b) {
  return b > 0 && std::isfinite(b) ? std::ceil(std::min(b, 20000.0)) : 0;
}

double titleRoom(double w) { return std::ceil(std::min(18 * w / 46, 40 * w / 200)); }

namespace {

// How many steps ahead the build fetches what a step will look up.
constexpr size_t kLookAhead = 32;

// A node with more children than this finds them through the shared index;
// one with fewer walks its list of them, which is at hand, and stays out of
// the index: most nodes never have a child looked up but the one just made.
constexpr uint8_t kListedChildren = 8;

// Steps in input order, journey after journey, skipping empty journeys.
struct StepCursor {
  const std::vector<Journey>& journeys;
  size_t i = 0, j = 0;

  explicit StepCursor(const std::vector<Journey>& js) : journeys(js) { skipEmpty(); }
  void skipEmpty() {
    while (i < journeys.size() && j >= journeys[i].Steps.size()) {
      ++i;
      j = 0;
    }
  }
  const Step& step() const { return journeys[i].Steps[j]; }
  void next() {
    ++j;
    skipEmpty();
  }
};

// Texts numbered in the order first seen.
struct TextNumbers {
  NodeIndex index;
  std::vector<std::string_view> texts;

  void reserve(size_t n) {
    index.reserve(n);
    reserveBig(texts, n);
  }
  void clear() {
    index.clear();
    texts.clear();
  }
  size_t bytes() const { return index.bytes() + texts.capacity() * sizeof(std::string_view); }
  int32_t number(std::string_view t, size_t hash) {
    int32_t fresh = int32_t(texts.size());
    int32_t seen = index.findOrAdd(hash, fresh, [&](int32_t k) { return texts[k] == t; });
    if (seen != -1) return seen;
    texts.push_back(t);
    return fresh;
  }
};

}  // namespace

// The build's own arrays, by node or step, emptied before each build.
struct BuildScratch {
  // A step's screen and action by number.
  struct Numbered {
    int32_t screen, action;
  };
  std::vector<Numbered> numbered;
  TextNumbers screenNumbers, actionNumbers;
  std::vector<uint8_t> screenOrientation, childCount;
  std::vector<int32_t> screenFirst;
  NodeIndex children;
  std::vector<NodeKey> keys;

  void clear() {
    numbered.clear();
    screenNumbers.clear();
    actionNumbers.clear();
    screenOrientation.clear();
    childCount.clear();
    screenFirst.clear();
    children.clear();
    keys.clear();
  }
  size_t bytes() const {
    return numbered.capacity() * sizeof(Numbered) + screenNumbers.bytes() +
           actionNumbers.bytes() + screenOrientation.capacity() + childCount.capacity() +
           screenFirst.capacity() * sizeof(int32_t) + children.bytes() +
           keys.capacity() * sizeof(NodeKey);
  }
};

namespace {

// Swaps in what kept holds, emptied; or back.
template <class T>
void trade(T& mine, T& kept) {
  std::swap(mine, kept);
  mine.clear();
  kept.clear();
}

template <class T>
size_t capacityBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

}  // namespace

Forest::Forest() = default;

Forest::Forest(Workspace& kept) : arena(&kept.blocks), kept_(&kept) { tradeArrays(kept); }

Forest::~Forest() {
  if (kept_) tradeArrays(*kept_);
}

// Both ways alike: what either held goes to the other, and both are emptied.
void Forest::tradeArrays(Workspace& kept) {
  trade(nodes, kept.nodes);
  trade(renamed, kept.renamed);
  trade(reach, kept.reach);
  trade(lanes, kept.lanes);
  trade(groups, kept.groups);
  trade(leaf, kept.leaf);
  trade(drawnAt, kept.drawnAt);
  trade(stepNodes, kept.stepNodes);
  trade(used, kept.used);
  trade(merged, kept.merged);
}

BuildScratch& Forest::scratch() {
  std::unique_ptr<BuildScratch>& s = kept_ ? kept_->scratch : ownScratch_;
  if (!s) s = std::make_unique<BuildScratch>();
  s->clear();
  return *s;
}

Workspace::Workspace() = default;
Workspace::~Workspace() = default;

size_t Workspace::bytes() const {
  return capacityBytes(nodes) + capacityBytes(renamed) + capacityBytes(reach) +
         capacityBytes(lanes) + capacityBytes(groups) + capacityBytes(leaf) +
         capacityBytes(drawnAt) + capacityBytes(stepNodes) + used.bytes() + merged.bytes() +
         (scratch ? scratch->bytes() : 0) + blocks.bytes();
}

KeptBlocks::~KeptBlocks() {
  for (const std::vector<Block>* list : {&free_, &lent_})
    for (const Block& b : *list) ::operator delete(b.p, b.size, std::align_val_t(b.align));
}

size_t KeptBlocks::bytes() const {
  size_t n = 0;
  for (const std::vector<Block>* list : {&free_, &lent_})
    for (const Block& b : *list) n += b.size;
  return n;
}

void* KeptBlocks::do_allocate(size_t bytes, size_t align) {
  // The smallest kept block that fits.
  size_t best = free_.size();
  for (size_t i = 0; i < free_.size(); ++i)
    if (free_[i].size >= bytes && free_[i].align >= align &&
        (best == free_.size() || free_[i].size < free_[best].size))
      best = i;
  Block b;
  if (best != free_.size()) {
    b = free_[best];
    free_[best] = free_.back();
    free_.pop_back();
  } else {
    b = {::operator new(bytes, std::align_val_t(align)), bytes, align};
  }
  lent_.push_back(b);
  return b.p;
}

void KeptBlocks::do_deallocate(void* p, size_t, size_t) {
  for (Block& b : lent_)
    if (b.p == p) {
      free_.push_back(b);
      b = lent_.back();
      lent_.pop_back();
      return;
    }
}

void Forest::build(const std::vector<Journey>& journeys, double aspect) {
  size_t steps = 0;
  for (const Journey& j : journeys) steps += j.Steps.size();
  reserveBig(nodes, steps);
  leaf.assign(journeys.size(), -1);
  stepNodes.clear();
  reserveBig(stepNodes, steps);
  input = &journeys;
  inputsRead = suffixedRead = false;
  packer.aspect = aspect;
  packer.gap = 250;

  Texts texts;
  BuildScratch& scratch = this->scratch();
  // Every step's screen and action by number, found in a pass of their own:
  // no lookup there waits on another, so their misses overlap, and the merge
  // below hashes and compares integers.
  std::vector<BuildScratch::Numbered>& numbered = scratch.numbered;
  reserveBig(numbered, steps);
  numbered.resize(steps);
  TextNumbers& screenNumbers = scratch.screenNumbers;
  TextNumbers& actionNumbers = scratch.actionNumbers;
  screenNumbers.reserve(steps);
  // The orientation of each screen where a step shows it with a known size,
  // the first such step's: a step without a size takes its screen's.
  std::vector<uint8_t>& screenOrientation = scratch.screenOrientation;
  {
    struct Pending {
      std::string_view screen, action;
      size_t screenHash, actionHash;
      uint8_t orientation;
      bool first;
    };
    std::array<Pending, kLookAhead> ahead;
    StepCursor lead(journeys);
    for (size_t t = 0; t < steps + kLookAhead; ++t) {
      Pending& slot = ahead[t % kLookAhead];
      if (t >= kLookAhead) {
        int32_t s = screenNumbers.number(slot.screen, slot.screenHash);
        if (size_t(s) == screenOrientation.size()) screenOrientation.push_back(0);
        if (screenOrientation[s] == 0) screenOrientation[s] = slot.orientation;
        numbered[t - kLookAhead] = {
            s, slot.first ? -1 : actionNumbers.number(slot.action, slot.actionHash)};
      }
      if (t >= steps) continue;
      const Step& st = lead.step();
      slot.screen = screenOf(st, lead.i, lead.j, texts);
      slot.screenHash = std::hash<std::string_view>()(slot.screen);
      screenNumbers.index.prefetch(slot.screenHash);
      // First steps merge by screen alone: they need no action.
      slot.first = lead.j == 0;
      if (!slot.first) {
        slot.action = actionOf(st.Action, texts);
        slot.actionHash = std::hash<std::string_view>()(slot.action);
      }
      slot.orientation = orientationOf(st.Width, st.Height);
      lead.next();
    }
  }
  // The first node of each screen in each orientation.
  std::vector<int32_t>& screenFirst = scratch.screenFirst;
  screenFirst.assign(screenOrientation.size() * 3, -1);

  // A section's roots by their keys, and the children of nodes with many;
  // the key of node k is keys[k].
  NodeIndex& children = scratch.children;
  std::vector<NodeKey>& keys = scratch.keys;
  reserveBig(keys, steps);
  // Each node's children, counted up to kListedChildren + 1: past that, all
  // of them are in the index.
  std::vector<uint8_t>& childCount = scratch.childCount;
  reserveBig(childCount, steps);
  auto indexed = [&](int32_t k) { return childCount[k] > kListedChildren; };
  std::pmr::unordered_map<std::string_view, int32_t> sections(&arena);
  // One id per node at least: sized once, the table never moves its strings.
  used.reserve(steps);
  merged.reserve(steps);

  StepCursor lead(journeys);
  for (size_t t = 0; t < kLookAhead && t < steps; ++t) lead.next();
  size_t t = 0;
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
    int32_t prev_screen = -1;
    uint8_t prev_o = 0;
    for (size_t j = 0; j < journey.Steps.size(); ++j, ++t) {
      const Step& step = journey.Steps[j];
      // A new node claims its frame's name, a merge may list it as merged:
      // the slot and the bits are fetched some steps before.
      if (t + kLookAhead < steps) {
        uint32_t hash = nameHash(lead.step().Frame);
        used.prefetch(hash);
        merged.prefetch(hash);
        lead.next();
      }
      BuildScratch::Numbered num = numbered[t];
      uint8_t o = orientationOf(step.Width, step.Height);
      if (o == 0) o = screenOrientation[num.screen];
      // The input's frame names with a "#" are gathered while each step is at
      // hand, unless an id needed them all earlier.
      if (!suffixedRead && step.Frame.find('#') != std::string::npos)
        suffixedInputs.insert(step.Frame);
      // First steps merge by screen alone, and only within their section.
      NodeKey key = parent == -1 ? NodeKey{-(g + 1), num.screen, -1, o}
                                 : NodeKey{parent, num.screen, num.action, o};
      int32_t fresh = int32_t(nodes.size());
      int32_t child = -1;
      if (parent == -1 || indexed(parent)) {
        child = children.findOrAdd(keyHash(key), fresh, [&](int32_t k) { return keys[k] == key; });
      } else {
        for (int32_t c = nodes[parent].firstChild; c != -1; c = nodes[c].nextSibling)
          if (keys[c] == key) {
            child = c;
            break;
          }
      }
      if (child != -1) {
        parent = child;
        merge(parent, step);
      } else {
        keys.push_back(key);
        childCount.push_back(0);
        bool same_screen = parent != -1 && num.screen == prev_screen && o == prev_o;
        int32_t original = -1;
        int32_t& first = screenFirst[size_t(num.screen) * 3 + o];
        if (first == -1)
          first = fresh;
        else if (!same_screen)
          original = first;
        if (parent != -1 && !indexed(parent) && ++childCount[parent] > kListedChildren) {
          // Its list grew long: every child of it goes into the index.
          for (int32_t c = nodes[parent].firstChild; c != -1; c = nodes[c].nextSibling)
            children.findOrAdd(keyHash(keys[c]), c, [](int32_t) { return false; });
          children.findOrAdd(keyHash(key), fresh, [](int32_t) { return false; });
        }
        parent = add(parent, g, i, j, step, original);
      }
      stepNodes.push_back({parent, nodes[parent].lane});
      prev_screen = num.screen;
      prev_o = o;
    }
    leaf[i] = parent;
    if (packing) settle();
  }

  suffixedRead = true;
  // A frame drawn itself needs no other frame to stand for it.
  merged.done([&](auto&& drawn) {
    for (size_t k = 0; k < nodes.size(); ++k)
      drawn(nodes[k].sourceHash, [&] { return nodeSource(int32_t(k)); });
  });
}

int32_t Forest::add(int32_t parent, int32_t g, size_t i, size_t j, const Step& step,
                    int32_t original) {
  int32_t k = int32_t(nodes.size());
  Node n;
  auto [w, h] = FrameSize(step.Width, step.Height);
  n.parent = parent;
  n.w = w;
  n.h = h;
  n.below = roomBelow(step.Below);
  n.step = &step;
  n.sourceHash = nameHash(step.Frame);
  n.shot = shotOf(step);
  n.original = original;
  std::string_view frame = step.Frame;
  std::string_view id =
      frame.empty()
          ? uniqueID("journey" + std::to_string(i) + "/step" + std::to_string(j), false)
          : uniqueID(frame, true);
  if (id.data() != frame.data() || id.size() != frame.size()) {
    n.names = int32_t(renamed.size());
    renamed.push_back({id, frame});
  }
  if (parent == -1) {
    n.lane = startLane(k, g, -1);
    groups[g].trees.push_back({k, -1});
  } else {
    Node& p = nodes[parent];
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
  // The node's own frame name is read only when the hashes agree.
  uint32_t hash = nameHash(step.Frame);
  bool other = hash != n.sourceHash || step.Frame != nodeSource(k);
  uint8_t s = shotOf(step);
  if (n.shot < s) {
    // The better picture wins: a sized frame over an unsized one, any over none.
    if (other) {
      if (std::string_view source = nodeSource(k); !source.empty())
        merged.claim(source, k, n.sourceHash);
      used.drop(nodeID(k));
      NodeNames now{uniqueID(step.Frame, true), step.Frame};
      if (n.names == -1) {
        n.names = int32_t(renamed.size());
        renamed.push_back(now);
      } else {
        renamed[n.names] = now;
      }
      n.sourceHash = hash;
    }
    n.shot = s;
    auto [w, h] = FrameSize(step.Width, step.Height);
    n.w = w;
    n.h = h;
    packer.stale++;
  } else if (other) {
    merged.claim(step.Frame, k, hash);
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
  return redrawnID(t);
}

std::string_view Forest::redrawnID(std::string_view t) {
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
