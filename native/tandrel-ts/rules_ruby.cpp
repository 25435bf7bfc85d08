// Records of Ruby sources, and of the Ruby inside ERB templates: classes and
// modules named with their :: paths, methods, constants, properties declared
// by class-level calls, requires, render calls and calls with blocks.
#include "rules.h"
#include "rules_common.h"

namespace tandrel::ts {
namespace {

// Class-level calls that declare a property named by their symbol arguments.
constexpr std::string_view kPropertyCalls[] = {
    "attr_accessor", "attr_reader", "attr_writer", "has_many", "has_one", "belongs_to",
    "has_and_belongs_to_many", "scope", "delegate", "attribute", "enum", "store_accessor",
    "cattr_accessor", "mattr_accessor", "class_attribute", "has_rich_text", "has_one_attached",
    "has_many_attached", "composed_of", "serialize",
};

bool isPropertyCall(std::string_view name) {
  for (std::string_view p : kPropertyCalls) {
    if (p == name) return true;
  }
  return false;
}

// A constant or A::B::C: the last constant, and the path before it.
NameAt constantPath(const Walker& w, TSNode n) {
  // In A::B::C the name is C and the qualifier A::B; a leading ::A has no scope, so its qualifier
  // stays empty. Any other node gives ok = false and empty spans.
  const Tag t = w.TagOf(n);
  if (t == tag::kConstant) return Whole(n);
  if (t != tag::kScopeResolution) return {};
  const TSNode name = w.Field(n, field::kName);
  if (IsNull(name)) return {};
  NameAt out = Whole(name);
  const TSNode scope = w.Field(n, field::kScope);
  if (!IsNull(scope)) out.qualifier = Walker::SpanOf(scope);
  return out;
}

// The text of a plain string argument ("x" or 'x'), without its quotes.
TSNode stringContent(const Walker& w, TSNode s) {
  // Exactly one content child is required, so "" and a string with interpolation such as "a#{x}"
  // give null: neither holds a name that can be read from the source alone.
  if (IsNull(s) || w.TagOf(s) != tag::kString) return TSNode{};
  if (ts_node_named_child_count(s) != 1) return TSNode{};
  const TSNode c = ts_node_named_child(s, 0);
  return w.TagOf(c) == tag::kStringContent ? c : TSNode{};
}

// The symbol's name without its colon: :items gives items.
Span symbolName(const Walker& w, TSNode s) {
  Span sp = Walker::SpanOf(s);
  if (w.TagOf(s) == tag::kSimpleSymbol && sp.end > sp.start) ++sp.start;
  return sp;
}

// The template a render call names: render "x", render partial: "x",
// render :partial => "x", render template: "x".
TSNode renderTarget(const Walker& w, TSNode args) {
  TSNode found{};
  // A positional string ends the search even if it is not plain, leaving null. Among pairs the
  // first with a listed key and a plain string wins, so layout: "l", partial: "p" gives l.
  Walker::ForEachChild(args, [&](TSNode a) {
    const Tag t = w.TagOf(a);
    if (t == tag::kString) {
      found = stringContent(w, a);
      return false;
    }
    if (t == tag::kPair) {
      const TSNode key = w.Field(a, field::kKey);
      const TSNode value = w.Field(a, field::kValue);
      if (IsNull(key)) return true;
      std::string_view k = w.Text(key);
      if (!k.empty() && k.front() == ':') k.remove_prefix(1);
      if (k == "partial" || k == "template" || k == "layout" || k == "action") {
        found = stringContent(w, value);
        if (!IsNull(found)) return false;
      }
    }
    return true;
  });
  return found;
}

class RubyRules final : public Rules {
 public:
  void Enter(Walker& w, TSNode node, Tag t, Frame& f) const override {
    if (f.scope & kQuiet) return;
    // No node carries a pending call onwards: the block is the call's own child, so a block nested
    // in the arguments is not credited to the outer call.
    ApplyPending(f, false, t == tag::kBlock || t == tag::kDoBlock);
    switch (t) {
      case tag::kClass:
      case tag::kModule: {
        const NameAt name = constantPath(w, w.Field(node, field::kName));
        const int32_t d = w.AddDecl(f, node, t == tag::kClass ? kClass : kModule, t, name.name);
        // class A::B stores B as the name and A as the receiver; namesDecl depends on both.
        w.out().decls[d].receiver = name.qualifier;
        const TSNode super = w.Field(node, field::kSuperclass);
        if (!IsNull(super) && ts_node_named_child_count(super) > 0) {
          const NameAt base = constantPath(w, ts_node_named_child(super, 0));
          if (base.ok) AddNamed(w, f, kInherit, base);
        }
        f.decl = d;
        // Replaces the scope rather than adding to it, so a class opened inside a method is a type
        // scope without kInCode.
        f.scope = kInType;
        return;
      }
      case tag::kSuperclass:
        f.scope |= kQuiet;  // its class's "inherit" reference
        return;
      case tag::kSingletonClass:
        f.scope = kInType;
        return;
      case tag::kMethod:
      case tag::kSingletonMethod: {
        const TSNode name = w.Field(node, field::kName);
        const bool single = t == tag::kSingletonMethod;
        const int32_t d = w.AddDecl(f, node, (f.scope & kInType) || single ? kMethod : kFunction, t,
                                    IsNull(name) ? Span{} : Walker::SpanOf(name),
                                    single ? decl_flag::kStatic : 0);
        Decl& decl = w.out().decls[d];
        if (single) {
          const TSNode object = w.Field(node, field::kObject);
          if (!IsNull(object)) decl.receiver = Walker::SpanOf(object);
        }
        const TSNode params = w.Field(node, field::kParameters);
        // A method without a parameter list takes none, so the count is 0 and not kUnknownCount.
        // Each named child counts as one: def f(a, b = 1, *c) gives 3.
        decl.param_count = 0;
        if (!IsNull(params)) {
          decl.params = Walker::SpanOf(params);
          decl.param_count = ts_node_named_child_count(params);
        }
        f.decl = d;
        f.scope = kInCode;
        return;
      }
      case tag::kAssignment: {
        const TSNode left = w.Field(node, field::kLeft);
        if (!IsNull(left) && w.TagOf(left) == tag::kConstant && !(f.scope & kInCode)) {
          // References on the right-hand side then belong to the constant, and namesDecl
          // recognises the left side, so it is not recorded as a reference to itself.
          f.decl = w.AddDecl(f, node, kConstant, t, Walker::SpanOf(left));
        }
        return;
      }
      case tag::kScopeResolution:
      case tag::kConstant: {
        if (namesDecl(w, f, node)) {
          f.scope |= kQuiet;
          return;
        }
        const NameAt name = constantPath(w, node);
        if (name.ok) AddNamed(w, f, kConstantRef, name);
        // One path is one reference; without this the A and B inside A::B::C would be added again.
        f.scope |= kQuiet;
        return;
      }
      case tag::kCall:
        call(w, node, f);
        return;
      default:
        return;
    }
  }

 private:
  // The name (or its path) of the declaration it stands in: not a reference.
  static bool namesDecl(Walker& w, const Frame& f, TSNode node) {
    if (f.decl < 0) return false;
    const Decl& d = w.out().decls[f.decl];
    const uint32_t start = ts_node_start_byte(node);
    // Only start bytes are compared: the node A::B in class A::B starts where the receiver A does,
    // a plain name where the name does. The empty checks matter because an unset span starts at 0
    // and would match a constant at the top of the source.
    return (start == d.name.start && !d.name.empty()) || (start == d.receiver.start && !d.receiver.empty());
  }

  static void call(Walker& w, TSNode node, Frame& f) {
    const TSNode method = w.Field(node, field::kMethod);
    if (IsNull(method)) return;
    const std::string_view name = w.Text(method);
    const TSNode receiver = w.Field(node, field::kReceiver);
    const TSNode args = w.Field(node, field::kArguments);
    const TSNode block = w.Field(node, field::kBlock);
    // A receiver makes it another object's method, so store.load("x") is not an import.
    if (IsNull(receiver) && !IsNull(args)) {
      if (name == "require" || name == "require_relative" || name == "load") {
        const TSNode path = stringContent(w, ts_node_named_child(args, 0));
        if (!IsNull(path)) {
          Ref& r = w.AddRef(f, kImport, path);
          if (name == "require_relative") r.flags |= ref_flag::kRelative;
          f.scope |= kQuiet;
          return;
        }
      }
      if (name == "render") {
        const TSNode target = renderTarget(w, args);
        if (!IsNull(target)) w.AddRef(f, kRender, target);
      }
      // has_many :items, dependent: :destroy declares items only, as the pair is neither a symbol
      // nor a string. The frame keeps its declaration, so attr_reader :a, :b makes two siblings,
      // and the call itself is still recorded below.
      if ((f.scope & kInType) && isPropertyCall(name)) {
        Walker::ForEachChild(args, [&](TSNode a) {
          const Tag at = w.TagOf(a);
          if (at == tag::kSimpleSymbol) {
            w.AddDecl(f, node, kProperty, tag::kCall, symbolName(w, a));
          } else if (at == tag::kString) {
            const TSNode c = stringContent(w, a);
            if (!IsNull(c)) w.AddDecl(f, node, kProperty, tag::kCall, Walker::SpanOf(c));
          }
          return true;
        });
      }
    }
    NameAt callee = Whole(method);
    if (!IsNull(receiver)) callee.qualifier = Walker::SpanOf(receiver);
    Ref& r = AddNamed(w, f, kCall, callee);
    uint32_t count = IsNull(args) ? 0 : ts_node_named_child_count(args);
    if (!IsNull(block)) {
      ++count;
      SetPending(f, callee);
    }
    // A block counts as an argument: list.each { } gives 2, and list.fetch(0) { } gives 3.
    r.args = count + 1;
  }
};

}  // namespace

const Rules* RubyRules() {
  // A local static is initialised once, even if several threads arrive together, and callers share
  // the one object.
  static const class RubyRules rules;
  return &rules;
}

}  // namespace tandrel::ts
