// UI tree documents: parsing with the nesting and size limits, null children
// dropped while reading, and the point queries the code views ask.
#include "model/uitree.h"

#include <tuple>

#include "base/format.h"
#include "base/json_codec.h"
#include "model/nested_json.h"

namespace tandrel::model {
namespace {

using base::JsonValue;
using base::Status;
namespace jd = base::json_detail;
using model::nested_json::kChildrenKey;

// Every field but Children, which is read by hand: its null entries are
// dropped and each level is counted against kMaxTreeDepth.
constexpr auto kNodeFields = std::tuple{
    jd::MakeField(&TreeNode::Name, "name", base::kOmitEmpty),
    jd::MakeField(&TreeNode::Role, "role", base::kOmitEmpty),
    jd::MakeField(&TreeNode::Label, "label", base::kOmitEmpty),
    jd::MakeField(&TreeNode::ID, "id", base::kOmitEmpty),
    jd::MakeField(&TreeNode::File, "file", base::kOmitEmpty),
    jd::MakeField(&TreeNode::Line, "line", base::kOmitEmpty),
    jd::MakeField(&TreeNode::Bounds, "bounds", base::kOmitEmpty),
};

Status readNode(const JsonValue& j, TreeNode& node, int depth) {
  return model::nested_json::ReadNode(j, node, kNodeFields, depth);
}

bool hit(const TreeNode& node, double x, double y, std::vector<const TreeNode*>& chain) {
  if (node.Bounds && !node.Bounds->Contains(x, y)) return false;
  for (auto it = node.Children.rbegin(); it != node.Children.rend(); ++it) {
    if (hit(*it, x, y, chain)) {
      if (node.Bounds) chain.push_back(&node);
      return true;
    }
  }
  if (!node.Bounds) return false;
  chain.push_back(&node);
  return true;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const TreeNode& v) {
  static constexpr auto fields = std::tuple_cat(
      kNodeFields, std::tuple{jd::MakeField(&TreeNode::Children, kChildrenKey, base::kOmitEmpty)});
  jd::WriteRecord(w, v, fields);
}

Status ReadJson(const JsonValue& j, TreeNode& v) { return readNode(j, v, 1); }
// The nesting limit is checked by the general decoder only.
bool ReadJsonDirect(base::JsonCursor&, TreeNode&) { return false; }

TANDREL_JSON_DEFINE(UITree, (Schema, "schema"), (Width, "w"), (Height, "h"), (Root, "root"))

int64_t TreeNode::Count() const {
  // Iterative, so a tree built in code deeper than the reader's limit still counts.
  int64_t n = 0;
  std::vector<const TreeNode*> pending{this};
  while (!pending.empty()) {
    const TreeNode* node = pending.back();
    pending.pop_back();
    ++n;
    for (const TreeNode& c : node->Children) pending.push_back(&c);
  }
  return n;
}

int64_t Count(const TreeNode* node) { return node ? node->Count() : 0; }

std::vector<const TreeNode*> UITree::HitTest(double x, double y) const {
  std::vector<const TreeNode*> chain;
  if (Root) hit(*Root, x, y, chain);
  return chain;
}

const TreeNode* UITree::SourceAt(double x, double y) const {
  for (const TreeNode* node : HitTest(x, y)) {
    if (!node->File.empty() && node->Line > 0) return node;
  }
  return nullptr;
}

base::Result<UITree> ParseUITree(std::string_view doc) {
  if (doc.size() > kMaxTreeBytes) return base::Fail(base::Errorf("tree: %w", ErrTreeTooLarge));
  UITree tree;
  if (Status s = base::FromJson(doc, tree); !s) {
    return base::Fail(base::Errorf("tree: %w", s.error()));
  }
  if (tree.Schema != kTreeSchema && tree.Schema != kTreeSchemaOstmere) {
    return base::Fail(
        base::Errorf("tree: unsupported schema %q, want %q", tree.Schema, kTreeSchema));
  }
  return tree;
}

}  // namespace tandrel::model
