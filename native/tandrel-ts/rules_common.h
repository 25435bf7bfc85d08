// Helpers the languages' rules share: names inside dotted paths, counting and
// finding children, and the call-with-lambda bookkeeping.
#pragma once

#include <cstring>

#include "walk.h"

namespace tandrel::ts {

// A name and what it is reached through.
struct NameAt {
  Span name, qualifier;
  TSPoint at{};
  bool ok = false;
};

inline bool IsNull(TSNode n) { return ts_node_is_null(n); }

// A node's anonymous child of the given type ("(", "static", "interface").
inline TSNode Token(TSNode n, const char* type) {
  TSNode found{};
  Walker::ForEachChild(n, [&](TSNode c) {
    if (!ts_node_is_named(c) && std::strcmp(ts_node_type(c), type) == 0) {
      found = c;
      return false;
    }
    return true;
  });
  return found;
}

inline uint32_t CountTagged(const Walker& w, TSNode n, Tag t) {
  uint32_t count = 0;
  Walker::ForEachChild(n, [&](TSNode c) {
    if (w.TagOf(c) == t) ++count;
    return true;
  });
  return count;
}

// The last child tagged `segment` of a dotted path (a.b.C), and the text
// before it as the qualifier.
inline NameAt LastSegment(const Walker& w, TSNode path, Tag segment) {
  NameAt out;
  TSNode last{}, before{};
  Walker::ForEachChild(path, [&](TSNode c) {
    if (w.TagOf(c) == segment) {
      before = last;
      last = c;
    }
    return true;
  });
  if (IsNull(last)) return out;
  out.ok = true;
  out.name = Walker::SpanOf(last);
  out.at = ts_node_start_point(last);
  if (!IsNull(before)) out.qualifier = Span{ts_node_start_byte(path), ts_node_end_byte(before)};
  return out;
}

inline NameAt Whole(TSNode n) {
  NameAt out;
  out.ok = !IsNull(n);
  if (out.ok) {
    out.name = Walker::SpanOf(n);
    out.at = ts_node_start_point(n);
  }
  return out;
}

inline Ref& AddNamed(Walker& w, const Frame& f, RefKind kind, const NameAt& n) {
  Ref& r = w.AddRef(f, kind, n.name, n.at);
  r.qualifier = n.qualifier;
  return r;
}

// A `kind` reference named by the last type identifier of the user type
// `type` (none when null), and the node's subtree quiet: the rules have read
// its types. The reference, or null.
inline Ref* AddUserType(Walker& w, Frame& f, RefKind kind, TSNode type) {
  Ref* r = nullptr;
  if (!IsNull(type)) {
    const NameAt n = LastSegment(w, type, tag::kTypeIdentifier);
    if (n.ok) r = &AddNamed(w, f, kind, n);
  }
  f.scope |= kQuiet;
  return r;
}

// The span from a node's first "(" child to its last ")" child, for grammars
// without a node around parameter lists.
inline Span Parenthesised(TSNode n) {
  Span out;
  bool open = false;
  Walker::ForEachChild(n, [&](TSNode c) {
    if (ts_node_is_named(c)) return true;
    const char* t = ts_node_type(c);
    if (!open && std::strcmp(t, "(") == 0) {
      out.start = ts_node_start_byte(c);
      out.end = ts_node_end_byte(c);
      open = true;
    } else if (open && std::strcmp(t, ")") == 0) {
      out.end = ts_node_end_byte(c);
    }
    return true;
  });
  return out;
}

// Calls keep their name for a lambda below them only along these nodes.
inline void ApplyPending(Frame& f, bool keeps_pending, bool is_lambda) {
  if (is_lambda && f.has_pending) {
    f.lambda = f.pending_call;
    f.lambda_qualifier = f.pending_qualifier;
  }
  if (!keeps_pending || is_lambda) f.has_pending = false;
}

inline void SetPending(Frame& f, const NameAt& call) {
  f.has_pending = true;
  f.pending_call = call.name;
  f.pending_qualifier = call.qualifier;
}

}  // namespace tandrel::ts
