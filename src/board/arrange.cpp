// Board arrangement as a row, a grid or a flow. The flow lays items joined by
// arrows out in columns by their longest distance along the arrows, stacks a
// note that comments on one screen under it, and gives each titled section a
// block of its own.
#include "board/arrange.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "base/format.h"
#include "board/sizes.h"

namespace tandrel::board {
namespace {

using store::BoardItem;
using store::BoardMove;

constexpr double kItemGap = 56;    // in a row, between grid columns and stray columns
constexpr double kRoomGap = 80;    // between grid rows and rooms stacked in a column
constexpr double kColumnGap = 56;  // after a flow column
constexpr double kLabelGapBase = 48;
constexpr double kLabelGapMost = 180;
constexpr double kLabelFontSize = 11;
constexpr double kRemarkGap = 24;
constexpr double kLabelledRemarkGap = 56;
constexpr double kBlockGap = 28 + 200;
constexpr double kTitledBlockTop = 64;
constexpr double kUntitledBlockTop = 44;

using Items = std::vector<const BoardItem*>;
using Moves = std::vector<BoardMove>;

void moveTo(Moves& moves, const BoardItem& it, double x, double y) {
  moves.push_back({it.ID, x, y});
}

// --- row and grid ------------------------------------------------------------

void row(const Items& items, Point origin, Moves& moves) {
  double x = origin.X;
  for (const BoardItem* it : items) {
    moveTo(moves, *it, x, origin.Y);
    x += size(*it).W + kItemGap;
  }
}

// Each item to the top-left corner of its cell; a column as wide as its widest
// item, a row as high as its highest.
void cells(const Items& items, std::size_t columns, Point origin, Moves& moves) {
  std::size_t rows = (items.size() + columns - 1) / columns;
  std::vector<Size> sizes;
  std::vector<double> widths(columns, 0), heights(rows, 0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    sizes.push_back(size(*items[i]));
    widths[i % columns] = std::max(widths[i % columns], sizes[i].W);
    heights[i / columns] = std::max(heights[i / columns], sizes[i].H);
  }
  std::vector<double> xs(columns, origin.X), ys(rows, origin.Y);
  for (std::size_t c = 1; c < columns; ++c) xs[c] = xs[c - 1] + widths[c - 1] + kItemGap;
  for (std::size_t r = 1; r < rows; ++r) ys[r] = ys[r - 1] + heights[r - 1] + kRoomGap;
  for (std::size_t i = 0; i < items.size(); ++i) {
    moveTo(moves, *items[i], xs[i % columns], ys[i / columns]);
  }
}

void grid(const Items& items, Point origin, Moves& moves) {
  std::size_t columns = 1;
  while (columns * columns < items.size()) ++columns;
  cells(items, columns, origin, moves);
}

// --- flow --------------------------------------------------------------------

struct Block {
  Items items;
  bool titled = false;
};

// One block read as a flow chart, its items named by their place in the block.
class BlockFlow {
 public:
  BlockFlow(const Items& items, std::span<const BoardItem> all) : items_(items) { readFlow(all); }

  // Lays the block out from (x, y); the block's height.
  double layOut(double x, double y, Moves& moves) {
    if (nodes_.empty()) return row(x, y, moves);
    auto [after, height] = columns(x, y, moves);
    return strayColumns(after, y, height, moves);
  }

 private:
  struct Arrow {
    int from;
    int to;
    std::string_view label;
  };

  bool is(int i, std::string_view kind) const { return items_[i]->Kind == kind; }

  void readFlow(std::span<const BoardItem> all) {
    const int n = static_cast<int>(items_.size());
    std::unordered_map<std::string_view, int> local;
    for (int i = 0; i < n; ++i) local.emplace(items_[i]->ID, i);
    sizes_.resize(n);
    for (int i = 0; i < n; ++i) sizes_[i] = size(*items_[i]);

    // 1. Arrows between two different items of the block.
    std::vector<int> leaving(n, 0), arriving(n, 0);
    for (const BoardItem& it : all) {
      if (it.Kind != store::kItemArrow) continue;
      auto from = local.find(it.From), to = local.find(it.To);
      if (from == local.end() || to == local.end() || from->second == to->second) continue;
      arrows_.push_back({from->second, to->second, it.Label});
      ++leaving[from->second];
      ++arriving[to->second];
    }

    // 2. A note with one arrow out and none in, onto a screen or draft, remarks on it.
    remarks_.resize(n);
    label_.resize(n);
    std::vector<bool> remark(n, false);
    for (const Arrow& a : arrows_) {
      if (is(a.from, store::kItemNote) && leaving[a.from] == 1 && arriving[a.from] == 0 &&
          (is(a.to, store::kItemScreen) || is(a.to, store::kItemDraft))) {
        remark[a.from] = true;
        remarks_[a.to].push_back(a.from);
        label_[a.from] = a.label;
      }
    }

    // 3. Every other arrow links its ends.
    next_.resize(n);
    reached_.assign(n, false);
    std::vector<bool> linked(n, false);
    for (const Arrow& a : arrows_) {
      if (remark[a.from]) continue;
      next_[a.from].push_back(a.to);
      linked[a.from] = linked[a.to] = true;
      reached_[a.to] = true;
    }

    // 4. Nodes and strays, in block order.
    for (int i = 0; i < n; ++i) {
      if (remark[i]) continue;
      (linked[i] ? nodes_ : strays_).push_back(i);
    }
  }

  double remarkGap(int note) const {
    return label_[note].empty() ? kRemarkGap : kLabelledRemarkGap;
  }

  // The item with its remarks stacked under it.
  Size room(int i) const {
    Size r = sizes_[i];
    for (int note : remarks_[i]) {
      r.W = std::max(r.W, sizes_[note].W);
      r.H += remarkGap(note) + sizes_[note].H;
    }
    return r;
  }

  void stack(int i, double x, double y, Moves& moves) const {
    moveTo(moves, *items_[i], x, y);
    double bottom = y + sizes_[i].H;
    for (int note : remarks_[i]) {
      double top = bottom + remarkGap(note);
      moveTo(moves, *items_[note], x, top);
      bottom = top + sizes_[note].H;
    }
  }

  double row(double x, double y, Moves& moves) const {
    double height = 0;
    for (int i : strays_) {
      stack(i, x, y, moves);
      Size r = room(i);
      x += r.W + kItemGap;
      height = std::max(height, r.H);
    }
    return height;
  }

  // Each node's depth: the longest path to it along arrows that close no
  // cycle, found by a depth-first walk (-1 for items that are no node).
  std::vector<int> depths() const {
    enum : std::uint8_t { kUnvisited, kInProgress, kFinished };
    const std::size_t n = items_.size();
    std::vector<std::uint8_t> state(n, kUnvisited);
    std::vector<std::vector<bool>> back(n);
    for (std::size_t i = 0; i < n; ++i) back[i].assign(next_[i].size(), false);
    std::vector<int> finished;

    // 1. Iterative, so a long chain cannot run out of stack.
    auto visit = [&](int root) {
      std::vector<std::pair<int, std::size_t>> path{{root, 0}};
      state[root] = kInProgress;
      while (!path.empty()) {
        auto& [v, k] = path.back();
        if (k == next_[v].size()) {
          state[v] = kFinished;
          finished.push_back(v);
          path.pop_back();
          continue;
        }
        std::size_t arrow = k++;
        int w = next_[v][arrow];
        if (state[w] == kUnvisited) {
          state[w] = kInProgress;
          path.emplace_back(w, 0);
        } else if (state[w] == kInProgress) {
          back[v][arrow] = true;
        }
      }
    };

    // 2. Entries first, then whatever a cycle left unvisited.
    for (int v : nodes_) {
      if (state[v] == kUnvisited && !reached_[v]) visit(v);
    }
    for (int v : nodes_) {
      if (state[v] == kUnvisited) visit(v);
    }

    // 3. Longest paths, in reverse finishing order.
    std::vector<int> depth(n, -1);
    for (auto v = finished.rbegin(); v != finished.rend(); ++v) {
      if (depth[*v] < 0) depth[*v] = 0;
      for (std::size_t k = 0; k < next_[*v].size(); ++k) {
        if (back[*v][k]) continue;
        int w = next_[*v][k];
        depth[w] = std::max(std::max(depth[w], 0), depth[*v] + 1);
      }
    }
    return depth;
  }

  // The gap after each column, widened for a labelled arrow into the next one.
  std::vector<double> gaps(const std::vector<int>& depth, std::size_t count) const {
    std::vector<double> gap(count, kColumnGap);
    for (const Arrow& a : arrows_) {
      int d = depth[a.from];
      if (d < 0 || a.label.empty() || depth[a.to] != d + 1) continue;
      double wanted =
          std::min(kLabelGapBase + 0.5 * textWidth(a.label, kLabelFontSize), kLabelGapMost);
      gap[d] = std::max(gap[d], wanted);
    }
    return gap;
  }

  struct Columns {
    double after;  // the x after the last column and its gap
    double height;
  };

  Columns columns(double x, double y, Moves& moves) const {
    // 1. Depths, column count and gaps.
    std::vector<int> depth = depths();
    int deepest = 0;
    for (int v : nodes_) deepest = std::max(deepest, depth[v]);
    std::vector<std::vector<int>> column(deepest + 1);
    for (int v : nodes_) column[depth[v]].push_back(v);
    std::vector<double> gap = gaps(depth, column.size());

    // 2. Each column's nodes stacked top to bottom, in node order.
    double height = 0;
    for (std::size_t d = 0; d < column.size(); ++d) {
      double top = y, widest = 0;
      for (int v : column[d]) {
        stack(v, x, top, moves);
        Size r = room(v);
        widest = std::max(widest, r.W);
        height = std::max(height, top + r.H - y);
        top += r.H + kRoomGap;
      }
      x += widest + gap[d];
    }
    return {x, height};
  }

  // Strays in columns to the right of the flow, a new column before one would
  // reach below the flow; the block's height.
  double strayColumns(double x, double y, double height, Moves& moves) const {
    double top = y, widest = 0, block = height;
    bool holds = false;
    for (int i : strays_) {
      Size r = room(i);
      if (holds && top + r.H > y + height) {
        x += widest + kItemGap;
        top = y;
        widest = 0;
        holds = false;
      }
      stack(i, x, top, moves);
      widest = std::max(widest, r.W);
      block = std::max(block, top + r.H - y);
      top += r.H + kRoomGap;
      holds = true;
    }
    return block;
  }

  const Items& items_;
  std::vector<Size> sizes_;
  std::vector<Arrow> arrows_;
  std::vector<std::vector<int>> remarks_;  // by screen or draft, in arrow order
  std::vector<std::string_view> label_;    // by remark note
  std::vector<std::vector<int>> next_;     // remark arrows excluded
  std::vector<bool> reached_;
  std::vector<int> nodes_;
  std::vector<int> strays_;
};

// One block per section that gets chosen items (an item goes to its first
// section), then one untitled block of the rest.
std::vector<Block> blocksOf(const Items& chosen, std::span<const BoardItem> all) {
  std::vector<Block> blocks;
  std::unordered_set<const BoardItem*> taken;
  for (const BoardItem& section : all) {
    if (section.Kind != store::kItemSection) continue;
    std::unordered_set<std::string_view> members(section.Members.begin(), section.Members.end());
    Block block{{}, !section.Title.empty()};
    for (const BoardItem* it : chosen) {
      if (members.contains(it->ID) && !taken.contains(it)) {
        block.items.push_back(it);
        taken.insert(it);
      }
    }
    if (!block.items.empty()) blocks.push_back(std::move(block));
  }
  Block rest;
  for (const BoardItem* it : chosen) {
    if (!taken.contains(it)) rest.items.push_back(it);
  }
  if (!rest.items.empty()) blocks.push_back(std::move(rest));
  return blocks;
}

void flow(const Items& chosen, std::span<const BoardItem> all, Point origin, Moves& moves) {
  double top = origin.Y, height = 0;
  bool first = true;
  for (const Block& block : blocksOf(chosen, all)) {
    if (!first) {
      top += height + kBlockGap + (block.titled ? kTitledBlockTop : kUntitledBlockTop);
    }
    first = false;
    height = BlockFlow(block.items, all).layOut(origin.X, top, moves);
  }
}

}  // namespace

base::Result<std::vector<BoardMove>> Arrange(std::span<const BoardItem> items,
                                             std::span<const std::string> ids,
                                             std::string_view layout) {
  // 1. The chosen items.
  Items chosen;
  if (ids.empty()) {
    for (const BoardItem& it : items) {
      if (placed(it)) chosen.push_back(&it);
    }
  } else {
    std::unordered_map<std::string_view, const BoardItem*> by_id;
    for (const BoardItem& it : items) by_id.emplace(it.ID, &it);
    std::unordered_set<const BoardItem*> seen;
    for (const std::string& id : ids) {
      auto found = by_id.find(id);
      if (found == by_id.end()) {
        return base::Fail(base::Errorf("board: item %s is not on the board", id));
      }
      if (placed(*found->second) && seen.insert(found->second).second) {
        chosen.push_back(found->second);
      }
    }
  }

  // 2-3. Nothing to do, or the origin.
  Moves moves;
  if (chosen.empty()) return moves;
  Point origin{chosen.front()->X, chosen.front()->Y};
  for (const BoardItem* it : chosen) {
    origin.X = std::min(origin.X, it->X);
    origin.Y = std::min(origin.Y, it->Y);
  }

  // 4. The layout.
  if (layout == kLayoutRow) {
    row(chosen, origin, moves);
  } else if (layout == kLayoutGrid) {
    grid(chosen, origin, moves);
  } else if (layout == kLayoutFlow) {
    flow(chosen, items, origin, moves);
  } else {
    return base::Fail(base::Errorf("board: layout must be row, grid or flow"));
  }
  return moves;
}

}  // namespace tandrel::board
