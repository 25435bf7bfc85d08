// The working state of one layout: the forest of merged journeys, its rows,
// and the packing of its sections into columns or shelves. Everything here
// lives for one Compute call; its big arrays are borrowed from a Workspace
// that keeps them, emptied, for the next.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "layout/layout.h"

namespace tandrel::layout {

inline constexpr double kHead = 56;       // every piece's head
inline constexpr double kColumnPad = 80;  // a column is this much wider than its rows
inline constexpr double kColumnGap = 120;
inline constexpr double kThumbGap = 64;  // between thumbnails on a row
inline constexpr int32_t kFirstRowSteps = 32;
inline constexpr int32_t kFoldSteps = 31;

// Asks for the cache line at p ahead of its use. GCC 12 drops a
// __builtin_prefetch that is all a branch holds, so x86 gets the instruction
// itself; it never faults, whatever p is.
inline void fetch(const void* p) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

// Asks the kernel to back the whole 2 MB pages inside [p, p + bytes) with huge
// pages when they are first touched. A big layout's arrays are read at random
// (nodes by number, hash slots, frames by place): on 4 KB pages nearly every
// such read at 400,000 steps also misses the TLB, which at 60,000 steps it
// mostly does not. Advice only: nothing changes where it is not taken.
void adviseHuge(const void* p, size_t bytes);

// Room for n elements in v; a block taken for it is advised as above before
// anything but the elements it already held is written there.
template <class T>
void reserveBig(std::vector<T>& v, size_t n) {
  if (n <= v.capacity()) return;
  v.reserve(n);
  adviseHuge(v.data(), v.capacity() * sizeof(T));
}

// How far apart two ratios are, alike for too wide and too tall.
inline double distance(double a, double b) { return std::fabs(std::log(a / b)); }

// A node at this depth starts a continuation row that redraws its parent.
inline bool startsRow(int32_t d) {
  return d >= kFirstRowSteps && (d - kFirstRowSteps) % kFoldSteps == 0;
}
inline int32_t rowPos(int32_t d) {
  return d < kFirstRowSteps ? d : (d - kFirstRowSteps) % kFoldSteps + 1;
}
double roomBelow(double b);

// The low half of a name's hash: what the name tables below place and filter by.
inline uint32_t nameHash(std::string_view name) {
  return uint32_t(std::hash<std::string_view>()(name));
}
double titleRoom(double w);

// What most passes over the forest read of a node, kept small: a big layout
// has one per step, and a call's fresh pages cost as much as its work.
struct Node {
  int32_t parent = 0, firstChild = -1, lastChild = -1, nextSibling = -1;
  int32_t depth = 0, lane = 0, original = -1;
  uint32_t sourceHash = 0;  // nameHash of its source: most frames compared differ by it alone
  double w = 0, h = 0, below = 0, x = 0;
  // Its first step. An arrow's label is made from the step's action as it
  // is drawn.
  const Step* step = nullptr;
  // Where its names are in Forest::renamed, or -1: both are then the step's
  // frame name, as they are for most nodes.
  int32_t names = -1;
  uint8_t shot = 0;
};
static_assert(sizeof(Node) <= 80);

// The names of a node whose id or source is not its step's frame name. The
// id views the input's texts or the forest's own (names).
struct NodeNames {
  std::string_view id, source;
};

// The most a node and those before it on its row reach, by node number:
// read only while the rows are measured.
struct Reach {
  double tallest = 0, widest = 0, belowMost = 0;
};

struct Lane {
  int32_t first = 0;
  double right = 0, own = 0, full = 0, below = 0, belowFull = 0, above = 120, aboveFull = 110;
  int32_t piece = -1;
  int32_t row = 0;

  struct Parts {
    double above, middle, below;
  };
  Parts parts(bool full_form) const {
    return full_form ? Parts{aboveFull, full, belowFull} : Parts{above, own, below};
  }
  double height(bool full_form) const {
    Parts p = parts(full_form);
    return p.above + p.middle + p.below;
  }
};

struct Tree {
  int32_t root = 0;
  int32_t cut = -1;
};

struct Group {
  std::string title;
  std::vector<Tree> trees;
  std::vector<int32_t> rows;  // lane indices in drawing order
  double wholeH = 0;
  int64_t journeys = 0;
  int32_t lastPiece = -1;
};

struct Piece {
  int32_t group = 0, first = 0, column = 0;
  int32_t start = 0, end = 0;
  double top = 0, h = 0, right = 0;
  std::vector<size_t> redrawn;  // the frames drawn again at its head, in the Placement's Frames
  double x = 0;
  int32_t band = 0;
};

struct Column {
  double x = 0, w = 0, h = 0, least = 0;
  int32_t count = 0;
};

struct Band {
  int32_t group = 0;
  double x = 0, y = 0, w = 0, h = 0, room = 0;
};

struct Plan {
  std::vector<Piece> pieces;
  std::vector<Column> columns;
  double w = 0, h = 0;
  int64_t reshapes = 0;
  std::vector<Band> bands;

  double shape() const { return h > 0 ? w / h : 0; }
};

struct Packer {
  Plan plan;
  double aspect = 1.6;
  double gap = 250;
  std::vector<int32_t> waiting;
  int64_t stale = 0;
  double triedAt = 0;
  double canvasW = 720;
  double opened = 0;
};

struct Span {
  double h = 0, right = 0;
};

struct Cut {
  int32_t piece = 0;
  int32_t row = -1;
};

// Names the caller keeps alive, in open addressing over one array of
// eight-byte slots (half the name's hash, where the name is in a list of
// them): a look reads one short run of slots and the list only on a hash
// match, and nothing is allocated per name. The list grows in claim order,
// so a fresh name's one random read is its slot, in a table half the size.
class NameSet {
 public:
  // Holds name unless it is held already; true when it was not.
  bool claim(std::string_view name) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    uint32_t check = checkOf(name);
    size_t mask = slots_.size() - 1;
    for (size_t i = check & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.ref == kEmpty) {
        slot = {check, uint32_t(names_.size())};
        names_.push_back(name);
        ++used_;
        ++live_;
        return true;
      }
      if (slot.check == check && nameOf(slot) == name) {
        if (!(slot.ref & kDropped)) return false;
        slot.ref &= ~kDropped;
        ++live_;
        return true;
      }
    }
  }
  void drop(std::string_view name) {
    if (Slot* slot = find(name); slot && !(slot->ref & kDropped)) {
      slot->ref |= kDropped;
      --live_;
    }
  }
  bool contains(std::string_view name) const {
    const Slot* slot = const_cast<NameSet*>(this)->find(name);
    return slot && !(slot->ref & kDropped);
  }
  // The slot a name of this nameHash looks at first.
  void prefetch(uint32_t hash) const {
    if (!slots_.empty()) fetch(&slots_[hash & (slots_.size() - 1)]);
  }
  // Room for n names without growing.
  void reserve(size_t n) {
    size_t want = 64;
    while (want < 2 * n + 2) want *= 2;
    if (slots_.empty()) {
      reserveBig(slots_, want);
      slots_.assign(want, Slot{});  // in the room a cleared set kept
    }
    else if (want > slots_.size())
      rehash(want);
    reserveBig(names_, n);
  }
  // No names, the room kept.
  void clear() {
    slots_.clear();
    names_.clear();
    used_ = live_ = 0;
  }
  bool empty() const { return live_ == 0; }
  size_t size() const { return live_; }
  size_t bytes() const {
    return slots_.capacity() * sizeof(Slot) + names_.capacity() * sizeof(std::string_view);
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr uint32_t kDropped = uint32_t{1} << 31;  // a dropped slot keeps its name
  struct Slot {
    uint32_t check = 0;     // the hash's low half: places the slot and filters names
    uint32_t ref = kEmpty;  // the name's place in names_, and kDropped
  };

  std::string_view nameOf(const Slot& slot) const { return names_[slot.ref & ~kDropped]; }
  static uint32_t checkOf(std::string_view name) { return nameHash(name); }
  Slot* find(std::string_view name) {
    if (live_ == 0) return nullptr;
    uint32_t check = checkOf(name);
    size_t mask = slots_.size() - 1;
    for (size_t i = check & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.ref == kEmpty) return nullptr;
      if (slot.check == check && nameOf(slot) == name) return &slot;
    }
  }

  // Dropped names go: a later claim of one starts afresh either way.
  void grow() {
    size_t n = slots_.size();
    rehash(live_ * 4 >= n ? std::max<size_t>(64, n * 2) : n);
  }
  // The list keeps only the names held, in their old order.
  void rehash(size_t size) {
    std::vector<Slot> old(size);
    old.swap(slots_);
    std::vector<uint32_t> moved(names_.size(), kEmpty);
    std::vector<std::string_view> kept;
    kept.reserve(std::max(live_, names_.capacity()));
    for (const Slot& slot : old)
      if (slot.ref != kEmpty && !(slot.ref & kDropped)) moved[slot.ref] = 0;
    for (size_t k = 0; k < names_.size(); ++k)
      if (moved[k] == 0) {
        moved[k] = uint32_t(kept.size());
        kept.push_back(names_[k]);
      }
    names_.swap(kept);
    size_t mask = slots_.size() - 1;
    used_ = live_;
    for (const Slot& slot : old) {
      if (slot.ref == kEmpty || (slot.ref & kDropped)) continue;
      size_t i = slot.check & mask;
      while (slots_[i].ref != kEmpty) i = (i + 1) & mask;
      slots_[i] = {slot.check, moved[slot.ref]};
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string_view> names_;
  size_t used_ = 0, live_ = 0;
};

// Frames drawn by another node, each name's first claim kept. A claim only
// appends; done() sorts them once, by name as the Placement's map keeps them,
// and drops the names some node draws itself. A bit per name's hash lets
// that last look pass most nodes by without a search.
class MergedFrames {
 public:
  struct Entry {
    uint64_t head;  // the name's first eight bytes, big-endian: most pairs order by it alone
    std::string_view name;
    int32_t node;
  };

  // At most n claims to come: the bits are about eight per claim, so that the
  // last look searches for few nodes in vain.
  void reserve(size_t n) {
    while (bitCount_ < 8 * n && bitCount_ < kMostBits) bitCount_ *= 2;
  }
  // hash is nameHash(name).
  void claim(std::string_view name, int32_t node, uint32_t hash) {
    if (bits_.empty()) bits_.assign(bitCount_ / 64, 0);
    size_t bit = hash & (bitCount_ - 1);
    bits_[bit / 64] |= uint64_t{1} << (bit % 64);
    entries_.push_back({headOf(name), name, node});
  }
  // The bits a claim of a name of this nameHash sets.
  void prefetch(uint32_t hash) const {
    if (!bits_.empty()) fetch(&bits_[(hash & (bitCount_ - 1)) / 64]);
  }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  size_t bytes() const {
    return entries_.capacity() * sizeof(Entry) + bits_.capacity() * sizeof(uint64_t);
  }
  // No claims, the room kept.
  void clear() {
    entries_.clear();
    bits_.clear();
    bitCount_ = kFewestBits;
  }

  // Sorted, one entry a name, without those drawn: sources gives every
  // node's own frame's nameHash and a call that views the name. Names are
  // read only where their first eight bytes or their hashes agree.
  template <class Sources>
  void done(Sources&& sources) {
    if (entries_.empty()) return;
    std::stable_sort(entries_.begin(), entries_.end(), less);
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const Entry& a, const Entry& b) {
                                 return a.head == b.head && a.name == b.name;
                               }),
                   entries_.end());
    bool dropped = false;
    sources([&](uint32_t hash, auto&& name) {
      size_t bit = hash & (bitCount_ - 1);
      if (!(bits_[bit / 64] >> (bit % 64) & 1)) return;
      if (Entry* e = find(name())) {
        e->node = -1;
        dropped = true;
      }
    });
    if (dropped) std::erase_if(entries_, [](const Entry& e) { return e.node == -1; });
  }
  // After done: the node name is drawn by, or fallback.
  int32_t at(std::string_view name, int32_t fallback) const {
    const Entry* e = const_cast<MergedFrames*>(this)->find(name);
    return e ? e->node : fallback;
  }
  const std::vector<Entry>& sorted() const { return entries_; }

 private:
  static constexpr size_t kMostBits = size_t{1} << 26;  // within a nameHash
  static constexpr size_t kFewestBits = size_t{1} << 20;
  size_t bitCount_ = kFewestBits;

  static uint64_t headOf(std::string_view name) {
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i) head = head << 8 | (i < name.size() ? uint8_t(name[i]) : 0);
    return head;
  }
  static bool less(const Entry& a, const Entry& b) {
    return a.head != b.head ? a.head < b.head : a.name < b.name;
  }
  Entry* find(std::string_view name) {
    Entry key{headOf(name), name, 0};
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key, less);
    return it != entries_.end() && it->name == name && it->node != -1 ? &*it : nullptr;
  }

  std::vector<Entry> entries_;
  std::vector<uint64_t> bits_;
};

struct Workspace;
struct BuildScratch;  // the build's own arrays (forest.cpp)

struct Forest {
  // Alone, with arrays of its own; or borrowing those of kept, which get
  // them back emptied when the forest goes.
  Forest();
  explicit Forest(Workspace& kept);
  ~Forest();
  Forest(const Forest&) = delete;
  Forest& operator=(const Forest&) = delete;

  std::vector<Node> nodes;
  std::vector<NodeNames> renamed;
  std::vector<Reach> reach;
  std::string_view nodeID(int32_t k) const {
    const Node& n = nodes[k];
    return n.names == -1 ? std::string_view(n.step->Frame) : renamed[n.names].id;
  }
  // The frame name of the node's picture, the better one of its steps'.
  std::string_view nodeSource(int32_t k) const {
    const Node& n = nodes[k];
    return n.names == -1 ? std::string_view(n.step->Frame) : renamed[n.names].source;
  }
  std::vector<Lane> lanes;
  std::vector<Group> groups;
  std::vector<int32_t> leaf;
  // Each step's node and that node's row, journey after journey: a walk
  // reads its own in step order instead of climbing parent links from its leaf.
  struct StepNode {
    int32_t node, lane;
  };
  std::vector<StepNode> stepNodes;
  // The nodes of the sets and maps below, and of the build's own, come from
  // here and go all at once: one per step otherwise, allocated and freed.
  std::pmr::monotonic_buffer_resource arena;
  // Where each node's own frame is in the Placement's Frames, as it is emitted.
  std::vector<int32_t> drawnAt;
  // The ids the input does not hold as they are; a deque never
  // moves what it holds, so nodes and tables view them.
  std::deque<std::string> names;
  std::string_view keep(std::string s) { return names.emplace_back(std::move(s)); }
  // Every id taken, viewing the input's frame names or names.
  NameSet used;
  // The input's frame names, read only when an id could take one (see
  // inputFrames): most layouts never need them all.
  std::pmr::unordered_set<std::string_view> inputs{&arena}, suffixedInputs{&arena};
  const std::vector<Journey>* input = nullptr;
  bool inputsRead = false, suffixedRead = false;
  std::pmr::unordered_map<std::string, int64_t> nextSuffix{&arena};
  // Frames drawn by another node: frame name -> that node, the first claim kept.
  MergedFrames merged;
  Packer packer;
  // Off in the shelf mode, which builds its own plan from the measured rows.
  bool packing = true;
  // Off only to price the incremental packing: every settle then measures
  // all rows and lays the plan out afresh.
  bool incremental = true;

  // The forest (forest.cpp).
  void build(const std::vector<Journey>& journeys, double aspect);
  std::string_view uniqueID(std::string_view t, bool isFrame);
  // The id of a copy of what t names, t being taken (a node's id is): the
  // next free suffix, as uniqueID gives it, without looking t up.
  std::string_view redrawnID(std::string_view t);
  const std::pmr::unordered_set<std::string_view>& inputFrames(bool suffixed);
  void orderRows(int32_t g);

  // Rows (rows.cpp).
  int32_t startLane(int32_t k, int32_t g, int32_t prev);
  void measure(int32_t k);
  void setRight(int32_t lane, double r);
  void grow(int32_t k);
  void remeasure();
  Span span(int32_t g, int32_t start, int32_t end) const;
  double rowHeight(int32_t g, int32_t row, bool full_form) const {
    return lanes[groups[g].rows[row]].height(full_form);
  }

  // Column packing (pack.cpp).
  void settle();
  bool outOfShape(double x) const;
  void placeSection(int32_t g);
  void roomForTitles();
  void layoutPlan();
  Plan& finish();
  bool reshape(size_t a, double x);

  // Relief (relief.cpp).
  bool relieveSome(double c);
  bool relieve(int32_t t, double c);
  void applyCuts(int32_t t, std::vector<Cut> cuts);

  // Pouring (pour.cpp).
  void measureWhole();
  Span flow(bool whole, Plan* p, double limit) const;
  struct Searched {
    double limit, shape;
  };
  Searched search(bool whole) const;
  struct Poured {
    bool whole;
    double limit, shape;
  };
  Poured bestPour() const;
  bool pourAgain(size_t a, double x, double c);

  // Shelves (shelves.cpp).
  Plan wholeSections();

  // Emission (compute.cpp), into out in place of what it held.
  void emit(const std::vector<Journey>& journeys, Plan& plan, bool whole, Placement& out);

 private:
  Workspace* kept_ = nullptr;
  std::unique_ptr<BuildScratch> ownScratch_;  // alone only
  BuildScratch& scratch();
  void tradeArrays(Workspace& kept);

  int32_t add(int32_t parent, int32_t g, size_t i, size_t j, const Step& step, int32_t original);
  void merge(int32_t k, const Step& step);
  void addRow(int32_t g, int32_t a);
  void addForks(int32_t g, int32_t a);
};

// Blocks given back to it, lent again to an ask they fit: a forest's arena
// asks for about the same blocks call after call.
class KeptBlocks : public std::pmr::memory_resource {
 public:
  KeptBlocks() = default;
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;
  ~KeptBlocks() override;
  size_t bytes() const;

 private:
  struct Block {
    void* p;
    size_t size, align;
  };
  void* do_allocate(size_t bytes, size_t align) override;
  void do_deallocate(void* p, size_t bytes, size_t align) override;
  bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override {
    return this == &o;
  }
  std::vector<Block> free_, lent_;
};

// What a forest borrows, kept between layouts with its capacity: a call
// that reuses it neither asks the allocator for its big arrays nor gives
// them back, so the heap is not trimmed and refaulted call after call.
struct Workspace {
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  // The bytes it holds.
  size_t bytes() const;

  std::vector<Node> nodes;
  std::vector<NodeNames> renamed;
  std::vector<Reach> reach;
  std::vector<Lane> lanes;
  std::vector<Group> groups;
  std::vector<int32_t> leaf, drawnAt;
  std::vector<Forest::StepNode> stepNodes;
  NameSet used;
  MergedFrames merged;
  std::unique_ptr<BuildScratch> scratch;
  KeptBlocks blocks;  // the arena's
};

}  // namespace tandrel::layout
