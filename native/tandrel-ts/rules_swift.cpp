// Records of Swift sources. An extension is named after the type it extends,
// so a class and its extensions share one qualified name.
#include "rules.h"
#include "rules_common.h"

namespace tandrel::ts {
namespace {

// Attributes are spans of source text, one for each named child of the modifiers node, so "public
// static func f()" gives decl one for "public" and one for "static". A node with no modifiers adds
// none here. decl must already be in the output, so declare and the enum entry case call this
// after adding it.
void addModifiers(Walker& w, TSNode node, int32_t decl, bool type_decl = false) {
  const TSNode mods = w.Child(node, tag::kModifiers);
  if (!IsNull(mods)) {
    Walker::ForEachChild(mods, [&](TSNode m) {
      if (ts_node_is_named(m)) w.AddAttr(decl, Walker::SpanOf(m));
      return true;
    });
  }
  // "class func" is written with a keyword, not a modifier.
  if (type_decl) return;
  const TSNode cls = Token(node, "class");
  if (!IsNull(cls)) w.AddAttr(decl, Walker::SpanOf(cls));
}

// Meant for members, not types: the "class" keyword of a type declaration would also answer true.
bool isStatic(const Walker& w, TSNode node) {
  if (!IsNull(Token(node, "class"))) return true;
  const TSNode mods = w.Child(node, tag::kModifiers);
  bool found = false;
  if (!IsNull(mods)) {
    Walker::ForEachChild(mods, [&](TSNode m) {
      const std::string_view text = w.Text(m);
      // The walk stops at the first match. In "public static var x", "public" leaves found false
      // and "static" sets it; going on would let a later modifier overwrite the result.
      found = text == "static" || text == "class";
      return !found;
    });
  }
  return found;
}

// Only the last step of a navigation is the name, and all before it is the qualifier: a.b.c()
// gives c reached through a.b. A callee of another shape returns a NameAt whose ok is false, and
// the call then gets no record.
NameAt callee(const Walker& w, TSNode c) {
  const Tag t = w.TagOf(c);
  if (t == tag::kSimpleIdentifier) return Whole(c);
  if (t == tag::kNavigationExpression) {
    const TSNode suffix = w.Field(c, field::kSuffix);
    const TSNode target = w.Field(c, field::kTarget);
    if (IsNull(suffix)) return {};
    // The suffix field is read twice, first for the suffix node of the navigation and then, inside
    // it, for the identifier.
    const TSNode name = w.Field(suffix, field::kSuffix);
    if (IsNull(name) || w.TagOf(name) != tag::kSimpleIdentifier) return {};
    NameAt out = Whole(name);
    if (!IsNull(target)) out.qualifier = Walker::SpanOf(target);
    return out;
  }
  return {};
}

// One node type, class_declaration, serves for several kinds of type, so the keyword has to tell
// them apart. A keyword not listed here counts as a class.
DeclKind typeKind(std::string_view keyword) {
  if (keyword == "struct") return kStruct;
  if (keyword == "actor") return kActor;
  if (keyword == "enum") return kEnum;
  if (keyword == "extension") return kExtension;
  if (keyword == "protocol") return kProtocol;
  return kClass;
}

// Holds no state of its own: what is known about the place in the tree is in the Frame, and
// records go to the Walker. One const instance can therefore serve all callers.
class SwiftRules final : public Rules {
 public:
  void Enter(Walker& w, TSNode node, Tag t, Frame& f) const override {
    if (f.scope & kQuiet) return;
    // A call with a trailing closure leaves its name pending. The first flag marks the nodes that
    // lie between a call and its closure, the second the closure itself.
    ApplyPending(f, t == tag::kCallSuffix || t == tag::kValueArguments || t == tag::kValueArgument,
                 t == tag::kLambdaLiteral);
    switch (t) {
      case tag::kImportDeclaration: {
        const TSNode id = w.Child(node, tag::kIdentifier);
        if (!IsNull(id)) w.AddRef(f, kImport, id);
        // The path is recorded as one reference, so the identifiers below it must not produce
        // more.
        f.scope |= kQuiet;
        return;
      }
      case tag::kClassDeclaration:
      case tag::kProtocolDeclaration: {
        const TSNode kw = w.Field(node, field::kDeclarationKind);
        const TSNode name = w.Field(node, field::kName);
        declare(w, node, f, typeKind(IsNull(kw) ? "class" : w.Text(kw)), t, name, kInType);
        return;
      }
      case tag::kFunctionDeclaration:
      case tag::kProtocolFunctionDeclaration:
        // The same declaration is a method directly in a type and a function elsewhere, so this
        // test depends on the scope that the enclosing declaration passed on.
        callable(w, node, f, t, (f.scope & kInType) ? kMethod : kFunction, w.Field(node, field::kName));
        return;
      case tag::kInitDeclaration:
        // Initialisers, deinitialisers and subscripts have no name to point at, so a null node is
        // passed, with the tag beside it to tell Declare what the node is.
        callable(w, node, f, t, kConstructor, TSNode{});
        return;
      case tag::kDeinitDeclaration:
        callable(w, node, f, t, kMethod, TSNode{});
        return;
      case tag::kSubscriptDeclaration:
        callable(w, node, f, t, kSubscript, TSNode{});
        return;
      case tag::kMacroDeclaration:
        callable(w, node, f, t, kMacro, w.Field(node, field::kName));
        return;
      case tag::kPropertyDeclaration:
      case tag::kProtocolPropertyDeclaration: {
        TSNode name{};
        Walker::ForEachChild(node, [&](TSNode c) {
          if (w.TagOf(c) == tag::kPattern) {
            name = w.Field(c, field::kBoundIdentifier);
            if (IsNull(name)) name = w.Child(c, tag::kSimpleIdentifier);
            return false;
          }
          return true;
        });
        // Inside code a variable is only a local name, not a declaration. A pattern that binds no
        // single name gives no record there.
        if (f.scope & kInCode) {
          if (!IsNull(name)) w.AddRef(f, kLocal, name).flags |= ref_flag::kLocal;
          return;
        }
        const int32_t d = declare(w, node, f, kProperty, t, name, kInCode);
        if (isStatic(w, node)) w.out().decls[d].flags |= decl_flag::kStatic;
        return;
      }
      case tag::kTypealiasDeclaration:
        declare(w, node, f, kTypeAlias, t, w.Field(node, field::kName), f.scope);
        return;
      case tag::kEnumEntry: {
        // One entry can hold several cases: "case a, b" becomes two declarations, each spanning
        // its own identifier and each given the modifiers of the whole entry.
        Walker::ForEachChild(node, [&](TSNode c) {
          if (w.TagOf(c) == tag::kSimpleIdentifier) {
            const int32_t d = w.AddDecl(f, c, kEnumCase, tag::kEnumEntry, Walker::SpanOf(c));
            addModifiers(w, node, d);
          }
          return true;
        });
        f.scope |= kQuiet;
        return;
      }
      case tag::kParameter: {
        const TSNode name = w.Field(node, field::kName);
        if (!IsNull(name) && w.TagOf(name) == tag::kSimpleIdentifier) {
          w.AddRef(f, kLocal, name).flags |= ref_flag::kLocal;
        }
        return;
      }
      case tag::kLambdaLiteral:
        // A closure in a property's initial value is code, not type body, so a func written in it
        // must count as a function and not as a method.
        f.scope = (f.scope & ~kInType) | kInCode;
        return;
      case tag::kCallExpression: {
        const NameAt name = callee(w, ts_node_named_child(node, 0));
        if (!name.ok) return;
        Ref& r = AddNamed(w, f, kCall, name);
        const TSNode suffix = w.Child(node, tag::kCallSuffix);
        if (IsNull(suffix)) return;
        uint32_t args = 0;
        bool lambda = false;
        Walker::ForEachChild(suffix, [&](TSNode c) {
          const Tag ct = w.TagOf(c);
          if (ct == tag::kValueArguments) {
            args += CountTagged(w, c, tag::kValueArgument);
          } else if (ct == tag::kLambdaLiteral) {
            ++args;
            lambda = true;
          }
          return true;
        });
        // The stored number is one more than the count: f() gives 1, and f(1, 2) { } has two
        // values and a closure, so it gives 4. A call without a suffix returned earlier and leaves
        // the field as AddNamed set it.
        r.args = args + 1;
        if (lambda) SetPending(f, name);
        return;
      }
      case tag::kAttribute:
        AddUserType(w, f, kAnnotation, w.Child(node, tag::kUserType));
        return;
      case tag::kInheritanceSpecifier:
        AddUserType(w, f, kInherit, w.Child(node, tag::kUserType));
        return;
      case tag::kUserType:
        AddUserType(w, f, kType, node);
        return;
      default:
        return;
    }
  }

 private:
  static int32_t declare(Walker& w, TSNode node, Frame& f, DeclKind kind, Tag type, TSNode name,
                         uint32_t child_scope) {
    const int32_t d = w.Declare(f, node, kind, type, name, 0, child_scope);
    addModifiers(w, node, d, type == tag::kClassDeclaration || type == tag::kProtocolDeclaration);
    return d;
  }

  static void callable(Walker& w, TSNode node, Frame& f, Tag t, DeclKind kind, TSNode name) {
    const int32_t d = declare(w, node, f, kind, t, name, kInCode);
    // The reference is taken only after declare has added the record, because adding to decls
    // could move its elements.
    Decl& decl = w.out().decls[d];
    decl.params = Parenthesised(node);
    decl.param_count = CountTagged(w, node, tag::kParameter);
    if (isStatic(w, node)) decl.flags |= decl_flag::kStatic;
  }
};

}  // namespace

const Rules* SwiftRules() {
  // The function has the same name as the class, so the word "class" is needed to name the type
  // here. The object is built on the first call and lives until the program ends; callers must not
  // delete it.
  static const class SwiftRules rules;
  return &rules;
}

}  // namespace tandrel::ts
