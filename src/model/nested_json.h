// Reading a node whose "children" nest as a UI tree's do, for the UI tree and
// the UI scene alike: null children are dropped, each level is counted against
// kMaxTreeDepth, and a tree too deep is refused whole. Include it only from
// .cpp files: it brings the JSON codec.
#pragma once

#include <string_view>
#include <vector>

#include "base/json_codec.h"
#include "model/uitree.h"

namespace tandrel::model::nested_json {

inline constexpr std::string_view kChildrenKey = "children";

// Node has a Children vector of Node; fields lists every field but Children.
template <class Node, class Fields>
base::Status ReadNode(const base::JsonValue& j, Node& node, const Fields& fields,
                      int depth) {
  namespace jd = base::json_detail;
  base::Status first = jd::ReadRecord(j, node, fields);
  if (!j.is_object()) return first;
  // As for any field, a later key that folds to the same name wins.
  const base::JsonValue* children = nullptr;
  for (const auto& [key, value] : j.template get_ref<const base::JsonValue::object_t&>()) {
    if (jd::FoldEqual(key, kChildrenKey)) children = &value;
  }
  if (!children) return first;

  auto read_children = [&]() -> base::Status {
    std::vector<Node>& out = node.Children;
    out.clear();
    if (children->is_null()) return base::Ok();
    if (!children->is_array()) {
      return base::Fail(base::JsonWrongKind<std::vector<Node>>(*children));
    }
    out.reserve(children->size());
    base::Status kept;
    for (size_t i = 0; i < children->size(); ++i) {
      const base::JsonValue& e = (*children)[i];
      if (e.is_null()) continue;
      if (depth >= kMaxTreeDepth) return base::Fail(ErrTreeTooDeep);
      out.emplace_back();
      base::Status s = ReadNode(e, out.back(), fields, depth + 1);
      if (!s && base::Is(s.error(), ErrTreeTooDeep)) return s;
      if (!s) jd::Keep(kept, base::Fail(jd::InElement(s.error(), i)));
    }
    return kept;
  };
  base::Status s = read_children();
  if (!s) {
    if (base::Is(s.error(), ErrTreeTooDeep)) return s;
    jd::Keep(first, base::Fail(jd::InField(s.error(), kChildrenKey)));
  }
  return first;
}

}  // namespace tandrel::model::nested_json
