// Records of Kotlin sources. Kinds and node types are the words of
// treesitter/kotlin_words.h, which the program's own Kotlin scanner uses too.
#include "rules.h"
#include "rules_common.h"
#include "treesitter/kotlin_words.h"

namespace tandrel::ts {
namespace {

namespace kw = treesitter::kotlin;

constexpr DeclKind kdFunction = KindOf(kw::kFunction), kdMethod = KindOf(kw::kMethod),
                   kdProperty = KindOf(kw::kProperty), kdClass = KindOf(kw::kClass),
                   kdInterface = KindOf(kw::kInterface), kdEnum = KindOf(kw::kEnum),
                   kdObject = KindOf(kw::kObject), kdTypeAlias = KindOf(kw::kTypeAlias),
                   kdInitializer = KindOf(kw::kInitializer), kdConstructor = KindOf(kw::kConstructor);
constexpr Tag ktFunction = TagOf(kw::kFunctionDeclaration), ktProperty = TagOf(kw::kPropertyDeclaration),
              ktClass = TagOf(kw::kClassDeclaration), ktObject = TagOf(kw::kObjectDeclaration),
              ktCompanion = TagOf(kw::kCompanionObject), ktTypeAlias = TagOf(kw::kTypeAliasNode),
              ktInitializer = TagOf(kw::kAnonymousInitializer),
              ktConstructor = TagOf(kw::kSecondaryConstructor);
// The build stops if a word maps to kDeclKindCount, so that value cannot end up in a record as
// though it were a kind.
static_assert(kdFunction != kDeclKindCount && kdMethod != kDeclKindCount && kdProperty != kDeclKindCount &&
              kdClass != kDeclKindCount && kdInterface != kDeclKindCount && kdEnum != kDeclKindCount &&
              kdObject != kDeclKindCount && kdTypeAlias != kDeclKindCount &&
              kdInitializer != kDeclKindCount && kdConstructor != kDeclKindCount);
static_assert(ktFunction != kOther && ktProperty != kOther && ktClass != kOther && ktObject != kOther &&
              ktCompanion != kOther && ktTypeAlias != kOther && ktInitializer != kOther &&
              ktConstructor != kOther);

// Modifiers and annotations as written, each an attribute of the declaration.
void addModifiers(Walker& w, TSNode decl_node, int32_t decl) {
  const TSNode mods = w.Child(decl_node, tag::kModifiers);
  if (IsNull(mods)) return;
  Walker::ForEachChild(mods, [&](TSNode m) {
    if (ts_node_is_named(m)) w.AddAttr(decl, Walker::SpanOf(m));
    return true;
  });
}

bool hasModifier(const Walker& w, TSNode decl_node, std::string_view word) {
  const TSNode mods = w.Child(decl_node, tag::kModifiers);
  bool found = false;
  if (IsNull(mods)) return false;
  Walker::ForEachChild(mods, [&](TSNode m) {
    if (w.Text(m) == word) found = true;
    return !found;
  });
  return found;
}

// The type written before "." in an extension: fun String.ext().
Span receiverOf(const Walker& w, TSNode decl_node) {
  Span receiver;
  TSNode last_type{};
  // A type counts only once a "." follows it. In fun String.ext(): Int the walk keeps String,
  // meets the dot and returns its span; in fun f(): Int it stops at the name f, so the return type
  // is not considered and the span stays empty.
  Walker::ForEachChild(decl_node, [&](TSNode c) {
    const Tag t = w.TagOf(c);
    if (t == tag::kUserType || std::strcmp(ts_node_type(c), "nullable_type") == 0 ||
        std::strcmp(ts_node_type(c), "parenthesized_type") == 0) {
      last_type = c;
    } else if (!ts_node_is_named(c) && std::strcmp(ts_node_type(c), ".") == 0 && !IsNull(last_type)) {
      receiver = Walker::SpanOf(last_type);
      return false;
    } else if (t == tag::kSimpleIdentifier || t == tag::kVariableDeclaration) {
      return false;
    }
    return true;
  });
  return receiver;
}

// The name and qualifier a call is made through: f(), a.b.f().
NameAt callee(const Walker& w, TSNode c) {
  const Tag t = w.TagOf(c);
  if (t == tag::kSimpleIdentifier) return Whole(c);
  if (t == tag::kNavigationExpression) {
    // For a.b.f() the last named child is the suffix holding f and the first is a.b, so the name
    // is f and the qualifier the whole text a.b. A callee of another shape, such as a call's
    // result, gives ok = false.
    const uint32_t n = ts_node_named_child_count(c);
    if (n < 2) return {};
    const TSNode suffix = ts_node_named_child(c, n - 1);
    const TSNode name = w.Child(suffix, tag::kSimpleIdentifier);
    if (IsNull(name)) return {};
    NameAt out = Whole(name);
    out.qualifier = Walker::SpanOf(ts_node_named_child(c, 0));
    return out;
  }
  return {};
}

void addLocal(Walker& w, const Frame& f, TSNode name) {
  if (!IsNull(name)) w.AddRef(f, kLocal, name).flags |= ref_flag::kLocal;
}

// Turns Kotlin nodes into records. It has no fields, so one instance can serve several walks; what
// must last between nodes goes into the Walker's output or the Frame, whose scope, declaration and
// pending call tell Enter how to read the nodes further down.
class KotlinRules final : public Rules {
 public:
  void Enter(Walker& w, TSNode node, Tag t, Frame& f) const override {
    // An ancestor has already read this subtree, and going on would record its names a second
    // time.
    if (f.scope & kQuiet) return;
    // This must run before the switch: a call expression is not among the nodes that keep a
    // pending call, so an outer call's name is dropped here before the call case sets its own. For
    // items.map { it.x } the name map and qualifier items pass through the suffix to the lambda,
    // where they become the frame's lambda.
    ApplyPending(f,
                 t == tag::kCallSuffix || t == tag::kValueArguments || t == tag::kValueArgument ||
                     t == tag::kAnnotatedLambda,
                 t == tag::kLambdaLiteral);
    switch (t) {
      case tag::kPackageHeader: {
        const TSNode id = w.Child(node, tag::kIdentifier);
        if (!IsNull(id)) w.AddRef(f, kPackage, id);
        f.scope |= kQuiet;
        return;
      }
      case tag::kImportHeader: {
        const TSNode id = w.Child(node, tag::kIdentifier);
        if (!IsNull(id)) {
          Ref& r = w.AddRef(f, kImport, id);
          const TSNode alias = w.Child(node, tag::kImportAlias);
          if (!IsNull(alias)) {
            TSNode a = w.Child(alias, tag::kTypeIdentifier);
            if (IsNull(a)) a = w.Child(alias, tag::kSimpleIdentifier);
            if (!IsNull(a)) r.alias = Walker::SpanOf(a);
          }
          if (!IsNull(w.Child(node, tag::kWildcardImport))) r.flags |= ref_flag::kWildcard;
        }
        f.scope |= kQuiet;
        return;
      }
      case tag::kClassDeclaration: {
        DeclKind kind = kdClass;
        // "enum class" has its "enum" as a keyword of the declaration, not a modifier.
        const TSNode enum_word = Token(node, "enum");
        if (!IsNull(Token(node, "interface"))) {
          kind = kdInterface;
        } else if (!IsNull(enum_word) || hasModifier(w, node, "enum")) {
          kind = kdEnum;
        }
        const int32_t d = declare(w, node, f, kind, ktClass, w.Child(node, tag::kTypeIdentifier), kInType);
        // declare reads only the modifiers node, so the keyword form is added by hand; an enum
        // found among the modifiers is already an attribute by now.
        if (!IsNull(enum_word)) w.AddAttr(d, Walker::SpanOf(enum_word));
        return;
      }
      case tag::kObjectDeclaration:
        declare(w, node, f, kdObject, ktObject, w.Child(node, tag::kTypeIdentifier), kInType);
        return;
      case tag::kCompanionObject:
        declare(w, node, f, kdObject, ktCompanion, w.Child(node, tag::kTypeIdentifier), kInType);
        return;
      case tag::kFunctionDeclaration: {
        // The scope is read before declare replaces it with kInCode, so a function inside a type
        // is a method while one nested in that method is a plain function.
        const int32_t d = declare(w, node, f, (f.scope & kInType) ? kdMethod : kdFunction, ktFunction,
                                  w.Child(node, tag::kSimpleIdentifier), kInCode);
        // Taken after declare, since adding to the vector of declarations can move its elements;
        // nothing is added while this reference is in use.
        Decl& decl = w.out().decls[d];
        decl.receiver = receiverOf(w, node);
        const TSNode params = w.Child(node, tag::kFunctionValueParameters);
        // Without a parameter node param_count stays kUnknownCount, which differs from the 0 given
        // for an empty list.
        if (!IsNull(params)) {
          decl.params = Walker::SpanOf(params);
          decl.param_count = CountTagged(w, params, tag::kParameter);
        }
        return;
      }
      case tag::kPropertyDeclaration: {
        // Inside code a property is a local variable: its names become local references and no
        // declaration is made, so its initializer still belongs to the enclosing declaration.
        if (f.scope & kInCode) {
          forEachVariable(w, node, [&](TSNode name) { addLocal(w, f, name); });
          return;
        }
        // A destructuring such as val (a, b) = p makes one declaration, named by a.
        TSNode first{};
        forEachVariable(w, node, [&](TSNode name) {
          if (IsNull(first)) first = name;
        });
        const int32_t d = declare(w, node, f, kdProperty, ktProperty, first, kInCode);
        w.out().decls[d].receiver = receiverOf(w, node);
        return;
      }
      case tag::kClassParameter:
        // Only a parameter written with val or var is a property: class P(val x: Int, y: Int)
        // declares x and not y.
        if ((f.scope & kInType) && !IsNull(w.Child(node, tag::kBindingPatternKind))) {
          declare(w, node, f, kdProperty, ktProperty, w.Child(node, tag::kSimpleIdentifier), kInCode);
        }
        return;
      case tag::kSecondaryConstructor: {
        const int32_t d = declare(w, node, f, kdConstructor, ktConstructor, TSNode{}, kInCode);
        const TSNode params = w.Child(node, tag::kFunctionValueParameters);
        if (!IsNull(params)) {
          w.out().decls[d].params = Walker::SpanOf(params);
          w.out().decls[d].param_count = CountTagged(w, params, tag::kParameter);
        }
        return;
      }
      case tag::kAnonymousInitializer:
        declare(w, node, f, kdInitializer, ktInitializer, TSNode{}, kInCode);
        return;
      case tag::kTypeAlias:
        declare(w, node, f, kdTypeAlias, ktTypeAlias, w.Child(node, tag::kTypeIdentifier), f.scope);
        return;
      case tag::kEnumEntry:
        declare(w, node, f, kEnumCase, tag::kEnumEntry, w.Child(node, tag::kSimpleIdentifier), kInCode);
        return;
      case tag::kParameter:
        addLocal(w, f, w.Child(node, tag::kSimpleIdentifier));
        return;
      case tag::kLambdaLiteral: {
        // Without clearing kInType, a function declared in a lambda directly under a type would be
        // taken for a method.
        f.scope = (f.scope & ~kInType) | kInCode;
        const TSNode params = w.Child(node, tag::kLambdaParameters);
        if (!IsNull(params)) {
          Walker::ForEachChild(params, [&](TSNode p) {
            if (w.TagOf(p) == tag::kVariableDeclaration) addLocal(w, f, w.Child(p, tag::kSimpleIdentifier));
            return true;
          });
        }
        return;
      }
      case tag::kCallExpression: {
        const NameAt name = callee(w, ts_node_named_child(node, 0));
        if (!name.ok) return;
        Ref& r = AddNamed(w, f, kCall, name);
        const TSNode suffix = w.Child(node, tag::kCallSuffix);
        if (IsNull(suffix)) return;
        uint32_t args = 0;
        bool lambda = false;
        const TSNode values = w.Child(suffix, tag::kValueArguments);
        if (!IsNull(values)) {
          Walker::ForEachChild(values, [&](TSNode a) {
            if (w.TagOf(a) == tag::kValueArgument) {
              ++args;
              // A named argument has its name before its value, as in onClick = { }, so the last
              // named child is the one to test. With no named child the index wraps around and
              // ts_node_named_child returns a null node, hence the check.
              const TSNode inner = ts_node_named_child(a, ts_node_named_child_count(a) - 1);
              if (!IsNull(inner) && w.TagOf(inner) == tag::kLambdaLiteral) lambda = true;
            }
            return true;
          });
        }
        if (!IsNull(w.Child(suffix, tag::kAnnotatedLambda))) {
          ++args;
          lambda = true;
        }
        // Stored one higher than the count, as 0 means unknown: f() gives 1, and f(1, { x }) { y }
        // has two values and a trailing lambda, so 4.
        r.args = args + 1;
        if (lambda) SetPending(f, name);
        return;
      }
      case tag::kAnnotation: {
        TSNode inv{};
        AddUserType(w, f, kAnnotation, userType(w, node, inv));
        return;
      }
      case tag::kDelegationSpecifier: {
        TSNode inv{};
        // Here args tells two forms apart and does not count: a supertype written Base(x) gives 1,
        // a bare name 0.
        if (Ref* r = AddUserType(w, f, kInherit, userType(w, node, inv))) r->args = IsNull(inv) ? 0 : 1;
        return;
      }
      case tag::kUserType:
        AddUserType(w, f, kType, node);
        return;
      default:
        return;
    }
  }

 private:
  // The user type of an annotation or a supertype, written bare or as a
  // constructor call (`inv`, null when there is none).
  static TSNode userType(const Walker& w, TSNode node, TSNode& inv) {
    // The type of Base(x) sits inside the constructor invocation, while a bare type is a direct
    // child and wins when present. If neither is found the result is null, and AddUserType adds no
    // reference.
    inv = w.Child(node, tag::kConstructorInvocation);
    const TSNode type = w.Child(node, tag::kUserType);
    return IsNull(type) && !IsNull(inv) ? w.Child(inv, tag::kUserType) : type;
  }

  // Adds a declaration named by `name` (empty when null) with its modifiers;
  // its children then stand in it with `child_scope`.
  static int32_t declare(Walker& w, TSNode node, Frame& f, DeclKind kind, Tag type, TSNode name,
                         uint32_t child_scope) {
    const int32_t d = w.Declare(f, node, kind, type, name, 0, child_scope);
    // Needs the index from Declare. Annotations stored here as attributes are still walked later
    // as children, so @Foo gives both an attribute and an annotation reference.
    addModifiers(w, node, d);
    return d;
  }

  template <class F>
  static void forEachVariable(const Walker& w, TSNode node, F&& fn) {
    Walker::ForEachChild(node, [&](TSNode c) {
      const Tag t = w.TagOf(c);
      if (t == tag::kVariableDeclaration) {
        fn(w.Child(c, tag::kSimpleIdentifier));
      } else if (t == tag::kMultiVariableDeclaration) {
        Walker::ForEachChild(c, [&](TSNode v) {
          if (w.TagOf(v) == tag::kVariableDeclaration) fn(w.Child(v, tag::kSimpleIdentifier));
          return true;
        });
      }
      return true;
    });
  }
};

}  // namespace

const Rules* KotlinRules() {
  // The keyword class is needed, since this function bears the same name as the type.
  static const class KotlinRules rules;
  return &rules;
}

}  // namespace tandrel::ts
