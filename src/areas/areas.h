// Drawn areas and code sites: which source lines the rectangles a person drew
// on a frame point at, the code-naming elements of a frame for pointing at it,
// and every boxed element in paint order with whether it shows whole. Pure
// functions of a frame's UI tree.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/geometry.h"
#include "model/uitree.h"

namespace tandrel::areas {

// A code-naming node found in drawn area number Area. Height counts the
// levels of code-naming nodes marked below it: 0 for the innermost.
struct Hit {
  const model::TreeNode* Node = nullptr;
  int64_t Area = 0;
  int64_t Height = 0;
  bool operator==(const Hit&) const = default;
};

// One distinct source site, with the first node and area that showed it and
// the lowest height among its hits.
struct Site {
  std::string File;
  int64_t Line = 0;
  const model::TreeNode* Node = nullptr;
  int64_t Area = 0;
  int64_t Height = 0;
  bool operator==(const Site&) const = default;
};

// One boxed node: Up is the list position of its nearest boxed ancestor (-1
// at the top); Whole when nothing of it is clipped or painted over.
struct Placed {
  const model::TreeNode* Node = nullptr;
  int64_t Up = -1;
  bool Whole = false;
  bool operator==(const Placed&) const = default;
};

// Areas drawn as fractions of the frame, held inside it; empty, inverted and
// not-a-number ones dropped, ones already inside kept exactly.
std::vector<model::Rect> Clean(std::span<const model::Rect> areas);

// The code-naming nodes that show inside each area (tree coordinates), each
// node once, for the first area it shows in. The tree may be null.
std::vector<Hit> Nodes(const model::UITree* tree, std::span<const model::Rect> areas);

// The distinct (file, line) sites of Nodes, in the order of their first hits.
std::vector<Site> Sites(const model::UITree* tree, std::span<const model::Rect> areas);

// At most limit sites, the innermost first and the areas taking turns; kept
// in their input order, with how many were left out.
std::pair<std::vector<Site>, int64_t> Linked(std::vector<Site> sites, int64_t limit);

// The code-naming elements that show anywhere on a frame, as a forest in
// paint order. It points into the tree, which must outlive it.
class Elements {
 public:
  int64_t Len() const { return static_cast<int64_t>(nodes_.size()); }
  const model::TreeNode* Node(int64_t k) const { return nodes_[k]; }
  int64_t Parent(int64_t k) const { return parent_[k]; }
  // The child elements of k; the top elements for any negative k.
  const std::vector<int64_t>& Children(int64_t k) const { return k < 0 ? top_ : children_[k]; }
  // The elements under a point, outermost first.
  std::vector<int64_t> At(double x, double y) const;

 private:
  friend struct ElementsBuilder;

  std::vector<const model::TreeNode*> nodes_;
  std::vector<int64_t> parent_;
  std::vector<std::vector<int64_t>> children_;
  std::vector<int64_t> top_;
  std::unordered_map<const model::TreeNode*, int64_t> index_;
  const model::UITree* tree_ = nullptr;
};

Elements ElementsOf(const model::UITree* tree);

// Every boxed node in paint order.
std::vector<Placed> Place(const model::UITree* tree);

}  // namespace tandrel::areas
