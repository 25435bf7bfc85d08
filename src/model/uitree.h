// The UI tree of one captured frame ("tandrel.tree/1"): the elements the app
// showed with their roles, labels, ids, source lines and bounds, and the
// questions asked of it (how many nodes, what lies under a point).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "model/geometry.h"

namespace tandrel::model {

inline constexpr std::string_view kTreeSchema = "tandrel.tree/1";
// The earlier name of the same format, still read.
inline constexpr std::string_view kTreeSchemaOstmere = "ostmere.tree/1";

// Reader limits: every pass over a tree descends once per level, so the
// nesting is bounded; the document size bounds the memory a parse takes.
inline constexpr int kMaxTreeDepth = 1000;
inline constexpr size_t kMaxTreeBytes = 64 << 20;

inline const base::Error ErrTreeTooDeep = base::Sentinel("nodes nested deeper than 1000 levels");
inline const base::Error ErrTreeTooLarge = base::Sentinel("document larger than 67108864 bytes");

struct TreeNode {
  std::string Name;
  std::string Role;
  std::string Label;
  std::string ID;
  std::string File;  // source file that drew the element
  int64_t Line = 0;  // from 1
  // Absent for a node that only groups others; such a node never clips.
  std::optional<Rect> Bounds;
  std::vector<TreeNode> Children;  // drawing order: later children lie on top

  // The nodes of the subtree, this one included.
  int64_t Count() const;

  bool operator==(const TreeNode&) const = default;
};

// 0 for an absent node.
int64_t Count(const TreeNode* node);

struct UITree {
  std::string Schema;
  int64_t Width = 0;
  int64_t Height = 0;
  std::optional<TreeNode> Root;  // absent for an empty tree

  // The chain of bounded nodes under the point, deepest first, up to the root;
  // the later of overlapping siblings wins. Pointers into this tree.
  std::vector<const TreeNode*> HitTest(double x, double y) const;
  // The deepest node of HitTest's chain that names a file and a line above 0.
  const TreeNode* SourceAt(double x, double y) const;

  bool operator==(const UITree&) const = default;
};

// Reads a tree document: "tree: %w" around a decoding failure (a nesting or
// size limit included), "tree: unsupported schema %q, want %q" for any schema
// but "tandrel.tree/1" or "ostmere.tree/1". Null children are dropped.
base::Result<UITree> ParseUITree(std::string_view doc);

TANDREL_JSON_DECLARE(TreeNode);
TANDREL_JSON_DECLARE(UITree);

}  // namespace tandrel::model
