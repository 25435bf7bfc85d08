// One pre-order walk over a syntax tree: counts its nodes and errors, and
// hands every node to a language's rules, which add records.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "records.h"
#include "tree_sitter/api.h"
#include "vocabulary.h"

namespace tandrel::ts {

// What holds for the children of a node: the declaration they stand in and
// the call whose lambda or block they are inside.
struct Frame {
  int32_t decl = -1;    // index of the innermost declaration, -1 at file level
  bool in_error = false;
  Span lambda, lambda_qualifier;  // the enclosing lambda's call, empty when none
  // A call whose lambda argument may follow among the children (its name and
  // qualifier), handed to the lambda when the rules meet it.
  Span pending_call, pending_qualifier;
  bool has_pending = false;
  uint32_t scope = 0;   // ScopeBits: what the children are inside
};

enum ScopeBits : uint32_t {
  kInType = 1,    // a type's body: functions there are methods, values properties
  kInCode = 2,    // a function's or initialiser's body: bindings are local
  kQuiet = 4,     // a subtree a rule has already turned into records
  kInTypeRef = 8, // a type written in an annotation or argument list
};

// Counts of one tree walk.
struct TreeCounts {
  uint32_t nodes = 0, error_nodes = 0, missing_nodes = 0, error_bytes = 0, max_depth = 0;
};

class Walker;

class Rules {
 public:
  virtual ~Rules() = default;
  // Called once per node before its children. `frame` is the parent's frame
  // on entry and becomes the children's; `frame.in_error` already holds for
  // this node.
  virtual void Enter(Walker& w, TSNode node, Tag tag, Frame& frame) const = 0;
};

class Walker {
 public:
  Walker(const Grammar& grammar, std::string_view source, Records& out)
      : grammar_(grammar), src_(source), out_(out) {}

  // Walks the tree below root; frames of the walk start from `top`.
  TreeCounts Walk(TSNode root, const Rules* rules, Frame top = {});

  const Grammar& grammar() const { return grammar_; }
  Tag TagOf(TSNode n) const { return grammar_.Of(n); }
  std::string_view Text(TSNode n) const;
  std::string_view Text(Span s) const { return src_.substr(s.start, s.end - s.start); }
  static Span SpanOf(TSNode n) { return {ts_node_start_byte(n), ts_node_end_byte(n)}; }
  Records& out() { return out_; }

  // Adds a declaration over `node` inside `frame` and returns its index.
  int32_t AddDecl(const Frame& frame, TSNode node, DeclKind kind, Tag node_type, Span name,
                  uint32_t flags = 0);
  // Adds a declaration named by `name` (empty when null) with `flags`, marked
  // block-local inside code; the children of `node` then stand in it, in
  // `child_scope`.
  int32_t Declare(Frame& frame, TSNode node, DeclKind kind, Tag node_type, TSNode name,
                  uint32_t flags, uint32_t child_scope);
  // Adds a reference named by `name` inside `frame`.
  Ref& AddRef(const Frame& frame, RefKind kind, TSNode name_node);
  Ref& AddRef(const Frame& frame, RefKind kind, Span name, TSPoint at);
  void AddAttr(int32_t decl, Span text) {
    out_.attrs.push_back(Attr{static_cast<uint32_t>(decl), text});
  }

  // Calls f(child) for each child of `n` in order while it returns true,
  // linear in the number of children.
  template <class F>
  static void ForEachChild(TSNode n, F&& f) {
    const uint32_t count = ts_node_child_count(n);
    if (count <= kDirectChildren) {
      // Few children: reaching each by index costs less than a cursor's
      // allocation.
      for (uint32_t i = 0; i < count; ++i) {
        if (!f(ts_node_child(n, i))) return;
      }
      return;
    }
    TSTreeCursor c = ts_tree_cursor_new(n);
    if (ts_tree_cursor_goto_first_child(&c)) {
      do {
        if (!f(ts_tree_cursor_current_node(&c))) break;
      } while (ts_tree_cursor_goto_next_sibling(&c));
    }
    ts_tree_cursor_delete(&c);
  }
  static constexpr uint32_t kDirectChildren = 8;
  // The first named child of `n` with tag `t`, or a null node.
  TSNode Child(TSNode n, Tag t) const;
  // The child in field `f`, or a null node (also when the grammar has no such field).
  TSNode Field(TSNode n, field::Name f) const {
    const TSFieldId id = grammar_.field_ids[f];
    return id == 0 ? TSNode{} : ts_node_child_by_field_id(n, id);
  }

 private:
  const Grammar& grammar_;
  std::string_view src_;
  Records& out_;
};

}  // namespace tandrel::ts
