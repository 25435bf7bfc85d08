// UI tree documents: parsing with the nesting and size limits, null children
// dropped while reading, and the point queries the code views ask.
#include "model/uitree.h"

#include <tuple>

#include "base/format.h"
#include "base/json_codec.h"

namespace tandrel::model {
namespace {

using base::JsonValue;
using base::Status;
namespace jd = base::json_detail;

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
constexpr std::string_view kChildrenKey = "children";

Status readNode(const JsonValue& j, TreeNode& node, int depth);

Status readChildren(const JsonValue& j, std::vector<TreeNode>& out, int depth) {
  out.clear();
  if (j.is_null()) return base::Ok();
  if (!j.is_array()) {
    return base::Fail(jd::TypeError(jd::ValueKind(j), base::JsonTypeName<std::vector<TreeNode>>()));
  }
  out.reserve(j.size());
  Status first;
  for (const JsonValue& e : j) {
    if (e.is_null()) continue;
    if (depth >= kMaxTreeDepth) return base::Fail(ErrTreeTooDeep);
    out.emplace_back();
    Status s = readNode(e, out.back(), depth + 1);
    if (!s && base::Is(s.error(), ErrTreeTooDeep)) return s;
    jd::Keep(first, std::move(s));
  }
  return first;
}

Status readNode(const JsonValue& j, TreeNode& node, int depth) {
  Status first = jd::ReadRecord(j, node, kNodeFields);
  if (!j.is_object()) return first;
  // As for any field, a later key that folds to the same name wins.
  const JsonValue* children = nullptr;
  for (const auto& [key, value] : j.get_ref<const JsonValue::object_t&>()) {
    if (jd::FoldEqual(key, kChildrenKey)) children = &value;
  }
  if (children) {
    Status s = readChildren(*children, node.Children, depth);
    if (!s) {
      if (base::Is(s.error(), ErrTreeTooDeep)) return s;
      jd::Keep(first, base::Fail(jd::InField(s.error(), "TreeNode", kChildrenKey)));
    }
  }
  return first;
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
