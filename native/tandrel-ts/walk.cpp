// The iterative tree walk (trees may nest a hundred thousand deep) and the
// record helpers the rules share.
#include "walk.h"

#include <cstring>

#include "node_walk.h"

namespace tandrel::ts {
namespace {
// The runtime's symbol of an error node (ts_builtin_sym_error).
constexpr TSSymbol kErrorSymbol = static_cast<TSSymbol>(-1);
}  // namespace

// With null rules the walk only counts. Nesting costs heap space in frames rather than call stack.
TreeCounts Walker::Walk(TSNode root, const Rules* rules, Frame top) {
  TreeCounts c;
  std::vector<Frame> frames;
  frames.push_back(top);
  // Frames by depth: frames[d - 1] is what holds for the nodes at depth d.
  TandrelNodeWalk* walk = tandrel_node_walk_new(root);
  // Frees the walk on every way out, including an exception thrown by a rule.
  struct Release {
    TandrelNodeWalk* walk;
    ~Release() { tandrel_node_walk_delete(walk); }
  } release{walk};
  TSNode node;
  uint32_t depth = 0;
  TandrelNodeInfo info{};
  while (tandrel_node_walk_next(walk, &node, &depth, &info)) {
    ++c.nodes;
    if (depth > c.max_depth) c.max_depth = depth;
    // The parent's frame copied once, to become this node's children's.
    frames.resize(depth);
    // Depth is at least 1 here, since frames[0] is the caller's top. For a node at depth 3 the
    // resize keeps frames[0] to frames[2], dropping what an earlier sibling left, and the copy of
    // frames[2] becomes frames[3].
    frames.push_back(frames.back());
    Frame& f = frames.back();
    if (info.missing) ++c.missing_nodes;
    if (info.symbol == kErrorSymbol) {
      ++c.error_nodes;
      // Only the outermost error adds its bytes, because in_error is inherited by everything
      // below. An error over bytes 10 to 50 with another over 20 to 30 inside adds 40, yet both
      // count as error nodes.
      if (!f.in_error) c.error_bytes += ts_node_end_byte(node) - ts_node_start_byte(node);
      f.in_error = true;
    }
    // Runs after in_error is set, so records made for the error node itself carry the flag too.
    if (rules != nullptr) rules->Enter(*this, node, grammar_.OfSymbol(info.symbol), f);
  }
  return c;
}

// The view points into the source, which must outlive it. A node whose range does not fit the
// source gives an empty view.
std::string_view Walker::Text(TSNode n) const {
  const uint32_t s = ts_node_start_byte(n), e = ts_node_end_byte(n);
  if (s > e || e > src_.size()) return {};
  return src_.substr(s, e - s);
}

int32_t Walker::Declare(Frame& frame, TSNode node, DeclKind kind, Tag node_type, TSNode name,
                        uint32_t flags, uint32_t child_scope) {
  if (frame.scope & kInCode) flags |= decl_flag::kBlockLocal;
  const int32_t d =
      AddDecl(frame, node, kind, node_type, ts_node_is_null(name) ? Span{} : SpanOf(name), flags);
  // Changed only after AddDecl has read the frame, so the new declaration gets the enclosing one
  // as parent and not itself.
  frame.decl = d;
  frame.scope = child_scope;
  return d;
}

int32_t Walker::AddDecl(const Frame& frame, TSNode node, DeclKind kind, Tag node_type, Span name,
                        uint32_t flags) {
  Decl d;
  d.kind = kind;
  d.node_type = node_type;
  // Shifted by one so that 0 means file level: decl -1 becomes 0 and the declaration at index 0
  // becomes 1.
  d.parent = static_cast<uint32_t>(frame.decl + 1);
  d.whole = SpanOf(node);
  const TSPoint s = ts_node_start_point(node), e = ts_node_end_point(node);
  d.start_row = s.row;
  d.start_col = s.column;
  d.end_row = e.row;
  d.end_col = e.column;
  d.name = name;
  d.flags = flags | (frame.in_error ? decl_flag::kInError : 0);
  if (frame.in_error) ++out_.stats.decls_in_error;
  out_.decls.push_back(d);
  return static_cast<int32_t>(out_.decls.size() - 1);
}

Ref& Walker::AddRef(const Frame& frame, RefKind kind, TSNode name_node) {
  return AddRef(frame, kind, SpanOf(name_node), ts_node_start_point(name_node));
}

// The returned reference lets a rule adjust the record, but it points into a growing vector and
// must not be used after the next reference is added.
Ref& Walker::AddRef(const Frame& frame, RefKind kind, Span name, TSPoint at) {
  Ref r;
  r.kind = kind;
  r.from = static_cast<uint32_t>(frame.decl + 1);
  r.name = name;
  r.row = at.row;
  r.col = at.column;
  r.flags = frame.in_error ? ref_flag::kInError : 0;
  r.lambda = frame.lambda;
  r.lambda_qualifier = frame.lambda_qualifier;
  out_.refs.push_back(r);
  return out_.refs.back();
}

TSNode Walker::Child(TSNode n, Tag t) const {
  TSNode found{};
  ForEachChild(n, [&](TSNode c) {
    if (ts_node_is_named(c) && grammar_.Of(c) == t) {
      found = c;
      // Returning false ends ForEachChild at the first match; without one, found stays a null
      // node.
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace tandrel::ts
