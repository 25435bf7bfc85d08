// Records of TypeScript, TSX and JavaScript sources: declarations with their
// export marks, imports and exports as the resolver reads them, calls, "new",
// heritage, decorators and written types.
#include "rules.h"
#include "rules_common.h"

namespace tandrel::ts {
namespace {

// The module specifier of an import or export, without its quotes.
Span source(const Walker& w, TSNode stmt) {
  // A statement without a source, such as a plain local export, gives an empty span. An empty
  // specifier gives one too, so exports also looks at the field itself to tell them apart.
  const TSNode s = w.Field(stmt, field::kSource);
  if (IsNull(s)) return {};
  const TSNode frag = w.Child(s, tag::kStringFragment);
  if (!IsNull(frag)) return Walker::SpanOf(frag);
  const Span whole = Walker::SpanOf(s);
  // With no fragment child the quotes are cut off by position. For '' at bytes 10 to 12 the result
  // is 11 to 11, which is empty. Text shorter than two bytes cannot hold both quotes and is
  // returned whole.
  return whole.end - whole.start >= 2 ? Span{whole.start + 1, whole.end - 1} : whole;
}

// f, a.b.f, this.f: the name and what it is reached through. The result of
// a call (f()()) has no name.
NameAt reached(const Walker& w, TSNode n) {
  // The loop exists to look through one generic wrapper. For Foo<Bar> the first pass moves from
  // the generic type to its name, and the second returns Foo. A third pass gives up, which also
  // bounds the loop.
  for (int hops = 0;; ++hops) {
    if (IsNull(n) || hops > 1) return {};
    const Tag t = w.TagOf(n);
    if (t == tag::kGenericType) {
      n = w.Field(n, field::kName);
      continue;
    }
    if (t == tag::kIdentifier || t == tag::kTypeIdentifier || t == tag::kPropertyIdentifier) return Whole(n);
    if (t == tag::kMemberExpression) {
      const TSNode prop = w.Field(n, field::kProperty);
      if (IsNull(prop)) return {};
      // Only the last property is the name, and the object is kept as written whatever its shape:
      // a.b.f gives f with qualifier a.b, and g().f gives f with qualifier g().
      NameAt out = Whole(prop);
      const TSNode object = w.Field(n, field::kObject);
      if (!IsNull(object)) out.qualifier = Walker::SpanOf(object);
      return out;
    }
    if (t == tag::kNestedTypeIdentifier || t == tag::kMemberExpressionName) {
      const TSNode name = w.Field(n, field::kName);
      if (IsNull(name)) return {};
      NameAt out = Whole(name);
      const TSNode module = w.Field(n, field::kModule);
      if (!IsNull(module)) out.qualifier = Walker::SpanOf(module);
      return out;
    }
    return {};
  }
}

// Accepts a null node, so callers can pass a value field that may be absent. The generator form is
// compared by its type string because the tag table has no entry for it.
bool isFunctionValue(const Walker& w, TSNode v) {
  if (IsNull(v)) return false;
  const Tag t = w.TagOf(v);
  return t == tag::kArrowFunction || t == tag::kFunctionExpression ||
         std::strcmp(ts_node_type(v), "generator_function") == 0;
}

// Stateless like the other rules. What a parent node learns, such as being exported or being a
// call that takes a function, reaches the nodes below through the Frame.
class TypeScriptRules final : public Rules {
 public:
  void Enter(Walker& w, TSNode node, Tag t, Frame& f) const override {
    if (f.scope & kQuiet) return;
    const bool is_function = t == tag::kArrowFunction || t == tag::kFunctionExpression;
    // A call that was given a function leaves its name pending. Here the function is a direct
    // child of the arguments node, so that is the only node the name has to pass through.
    ApplyPending(f, t == tag::kArguments, is_function);
    switch (t) {
      case tag::kImportStatement:
        imports(w, node, f);
        f.scope |= kQuiet;
        return;
      case tag::kExportStatement:
        // No quiet bit is set here, because exports decides that itself: an exported declaration
        // must still be visited, while a list of specifiers is finished.
        exports(w, node, f);
        return;
      case tag::kClassDeclaration:
      case tag::kAbstractClassDeclaration:
      case tag::kClass:
        declare(w, node, f, kClass, t, w.Field(node, field::kName), kInType);
        return;
      case tag::kInterfaceDeclaration:
        declare(w, node, f, kInterface, t, w.Field(node, field::kName), kInType);
        return;
      case tag::kEnumDeclaration:
        declare(w, node, f, kEnum, t, w.Field(node, field::kName), kInType);
        return;
      case tag::kInternalModule:
        // The child scope is 0, neither type nor code, so what is declared in a namespace is
        // treated as at the top level of a file.
        declare(w, node, f, kModule, t, w.Field(node, field::kName), 0);
        return;
      case tag::kTypeAliasDeclaration:
        declare(w, node, f, kTypeAlias, t, w.Field(node, field::kName), f.scope);
        return;
      case tag::kFunctionDeclaration:
      case tag::kGeneratorFunctionDeclaration:
      case tag::kFunctionSignature:
        callable(w, node, f, kFunction, t, w.Field(node, field::kName));
        return;
      case tag::kMethodDefinition:
      case tag::kMethodSignature:
      case tag::kAbstractMethodSignature: {
        const TSNode name = w.Field(node, field::kName);
        // The grammar gives a constructor the same node type as other methods, so only the text of
        // its name tells it apart. The null test comes first because a name is needed before its
        // text can be read.
        callable(w, node, f, !IsNull(name) && w.Text(name) == "constructor" ? kConstructor : kMethod, t, name);
        return;
      }
      case tag::kPublicFieldDefinition:
      case tag::kPropertySignature: {
        const TSNode value = w.Field(node, field::kValue);
        // A field that holds a function, as in "onClick = () => {}", is recorded as a method. Its
        // children count as code, since what follows the name is an expression.
        const int32_t d = declare(w, node, f, isFunctionValue(w, value) ? kMethod : kProperty, t,
                                  w.Field(node, field::kName), kInCode);
        if (!IsNull(Token(node, "static"))) w.out().decls[d].flags |= decl_flag::kStatic;
        return;
      }
      case tag::kVariableDeclarator: {
        const TSNode name = w.Field(node, field::kName);
        // A destructuring pattern has no single name to declare, so "const { a, b } = x" adds no
        // declaration here. The nodes below it are still visited.
        if (IsNull(name) || w.TagOf(name) != tag::kIdentifier) return;
        const TSNode value = w.Field(node, field::kValue);
        declare(w, node, f, isFunctionValue(w, value) ? kFunction : kVariable, t, name,
                                  kInCode);
        if (f.scope & kInCode) w.AddRef(f, kLocal, name).flags |= ref_flag::kLocal;
        return;
      }
      case tag::kRequiredParameter:
      case tag::kOptionalParameter: {
        const TSNode p = w.Field(node, field::kPattern);
        // Only a parameter that is a plain identifier becomes a local name; a destructured one is
        // passed over. The scope is left alone, so a type annotation on the parameter is still
        // recorded.
        if (!IsNull(p) && w.TagOf(p) == tag::kIdentifier) w.AddRef(f, kLocal, p).flags |= ref_flag::kLocal;
        return;
      }
      case tag::kArrowFunction:
      case tag::kFunctionExpression:
        f.scope = (f.scope & ~kInType) | kInCode;
        return;
      case tag::kClassHeritage:
        heritage(w, node, f);
        // The base types are already recorded, so the nodes below must not add them again as calls
        // or types.
        f.scope |= kQuiet;
        return;
      case tag::kExtendsTypeClause:
        Walker::ForEachChild(node, [&](TSNode c) {
          const NameAt n = reached(w, c);
          // The children include the keyword and the commas. These have no name that reached
          // accepts, so ok is false and they drop out.
          if (n.ok) AddNamed(w, f, kInherit, n);
          return true;
        });
        f.scope |= kQuiet;
        return;
      case tag::kDecorator: {
        // @Name or @Name(...): the decorator is named by what it calls.
        TSNode target = ts_node_named_child(node, 0);
        if (!IsNull(target) && w.TagOf(target) == tag::kCallExpression) target = w.Field(target, field::kFunction);
        const NameAt n = reached(w, target);
        if (n.ok) AddNamed(w, f, kAnnotation, n);
        // The attribute is the whole decorator as written, arguments included, unlike the
        // reference above, which holds the name alone. With no enclosing declaration there is
        // nothing to attach it to.
        if (f.decl >= 0) w.AddAttr(f.decl, Walker::SpanOf(node));
        return;
      }
      case tag::kCallExpression: {
        const NameAt name = reached(w, w.Field(node, field::kFunction));
        if (!name.ok) return;
        Ref& r = AddNamed(w, f, kCall, name);
        const TSNode args = w.Field(node, field::kArguments);
        // A tagged template also parses as a call, but its field holds a template string and not
        // an argument list. Its reference is kept without a count.
        if (IsNull(args) || w.TagOf(args) != tag::kArguments) return;
        // One more than the count is stored, as in the Swift rules: f() gives 1 and f(a, b) gives
        // 3.
        r.args = ts_node_named_child_count(args) + 1;
        bool lambda = false;
        Walker::ForEachChild(args, [&](TSNode a) {
          // One function among the arguments is enough, so the walk ends at the first. In f(1, ()
          // => {}) the second argument makes f the pending name for the arrow function.
          lambda = lambda || isFunctionValue(w, a);
          return !lambda;
        });
        if (lambda) SetPending(f, name);
        return;
      }
      case tag::kNewExpression: {
        const NameAt name = reached(w, w.Field(node, field::kConstructor));
        if (!name.ok) return;
        Ref& r = AddNamed(w, f, kNew, name);
        const TSNode args = w.Field(node, field::kArguments);
        // "new Foo" without parentheses is valid and leaves the field untouched, while "new Foo()"
        // stores 1.
        if (!IsNull(args)) r.args = ts_node_named_child_count(args) + 1;
        return;
      }
      case tag::kTypeAnnotation:
      case tag::kTypeArguments:
        f.scope |= kInTypeRef;
        return;
      case tag::kTypeIdentifier:
      case tag::kNestedTypeIdentifier:
        // Type identifiers also name the classes and interfaces being declared. Only those under
        // an annotation or in type arguments are uses of a type, which is what the bit set above
        // records.
        if (f.scope & kInTypeRef) {
          const NameAt n = reached(w, node);
          if (n.ok) AddNamed(w, f, kType, n);
          // For a nested name such as A.B one reference covers the whole, and the parts below must
          // not be recorded again.
          f.scope |= kQuiet;
        }
        return;
      case tag::kJsxOpeningElement:
      case tag::kJsxSelfClosingElement: {
        // Only opening and self-closing elements are handled, so <Foo>...</Foo> gives one
        // reference and not two.
        const NameAt n = reached(w, w.Field(node, field::kName));
        if (n.ok) AddNamed(w, f, kReference, n);
        return;
      }
      default:
        return;
    }
  }

 private:
  static int32_t declare(Walker& w, TSNode node, Frame& f, DeclKind kind, Tag type, TSNode name,
                         uint32_t child_scope) {
    uint32_t flags = 0;
    // The export bits come down from the export statement through any nodes between, such as the
    // one around the declarators of "export const a = 1". The test on decl keeps them to the
    // outermost declaration, so a method of an exported class is not itself marked as exported.
    if (f.decl < 0 && f.scope & kExportedBit) flags |= decl_flag::kExported;
    if (f.decl < 0 && f.scope & kDefaultBit) flags |= decl_flag::kDefaultExport;
    if (!IsNull(Token(node, "static"))) flags |= decl_flag::kStatic;
    const int32_t d = w.Declare(f, node, kind, type, name, flags, child_scope);
    // Modifiers as written: accessibility, static, abstract, async, readonly, override.
    Walker::ForEachChild(node, [&](TSNode c) {
      // Most of these modifiers are bare keyword tokens without an entry in the tag table, so they
      // are compared by type string.
      const char* ct = ts_node_type(c);
      if (w.TagOf(c) == tag::kAccessibilityModifier || std::strcmp(ct, "static") == 0 ||
          std::strcmp(ct, "abstract") == 0 || std::strcmp(ct, "async") == 0 ||
          std::strcmp(ct, "readonly") == 0 || std::strcmp(ct, "override_modifier") == 0 ||
          std::strcmp(ct, "declare") == 0) {
        w.AddAttr(d, Walker::SpanOf(c));
      }
      return true;
    });
    if (flags & decl_flag::kDefaultExport) {
      // The "default" keyword of the export statement is the modifier.
      w.AddAttr(d, f.pending_qualifier);
    }
    return d;
  }

  // Used for declarations that have a parameter list of their own. Without a parameters field, the
  // span and the count stay as declare left them.
  static void callable(Walker& w, TSNode node, Frame& f, DeclKind kind, Tag type, TSNode name) {
    const int32_t d = declare(w, node, f, kind, type, name, kInCode);
    const TSNode params = w.Field(node, field::kParameters);
    if (!IsNull(params)) {
      Decl& decl = w.out().decls[d];
      decl.params = Walker::SpanOf(params);
      decl.param_count = ts_node_named_child_count(params);
      uint32_t comments = 0;
      Walker::ForEachChild(params, [&](TSNode c) {
        if (std::strcmp(ts_node_type(c), "comment") == 0) ++comments;
        return true;
      });
      decl.param_count -= comments;
    }
  }

  // Each imported name becomes its own reference with the module as qualifier. From import D, { a
  // as b } from "m" come D, marked as default, and a with alias b, both qualified by m.
  static void imports(Walker& w, TSNode node, const Frame& f) {
    const Span module = source(w, node);
    const TSNode clause = w.Child(node, tag::kImportClause);
    // An import outside any declaration but inside a function value is marked local, so it can be
    // told from one that holds for the whole file.
    const uint32_t local = (f.decl < 0 && !f.lambda.empty()) ? ref_flag::kLocal : 0;
    if (IsNull(clause)) {
      // import "./side": the module alone, its qualifier its name.
      Ref& r = w.AddRef(f, kImport, module, ts_node_start_point(w.Field(node, field::kSource)));
      r.qualifier = module;
      r.flags |= ref_flag::kModuleOnly | local;
      return;
    }
    Walker::ForEachChild(clause, [&](TSNode c) {
      const Tag t = w.TagOf(c);
      if (t == tag::kIdentifier) {
        Ref& r = w.AddRef(f, kImport, c);
        r.qualifier = module;
        r.flags |= ref_flag::kDefault | local;
      } else if (t == tag::kNamespaceImport) {
        const TSNode id = w.Child(c, tag::kIdentifier);
        if (IsNull(id)) return true;
        Ref& r = w.AddRef(f, kImport, id);
        r.qualifier = module;
        r.flags |= ref_flag::kWildcard | local;
      } else if (t == tag::kNamedImports) {
        Walker::ForEachChild(c, [&](TSNode s) {
          if (w.TagOf(s) != tag::kImportSpecifier) return true;
          const TSNode name = w.Field(s, field::kName);
          if (IsNull(name)) return true;
          // The name is the one the module exports; the name used in this source, if different,
          // goes in the alias. Returning true in this walk means going on to the next specifier.
          Ref& r = w.AddRef(f, kImport, name);
          r.qualifier = module;
          r.flags |= local;
          const TSNode alias = w.Field(s, field::kAlias);
          if (!IsNull(alias)) r.alias = Walker::SpanOf(alias);
          return true;
        });
      }
      return true;
    });
  }

  // The forms are tried in a fixed order: a declaration, then anything with a source module, then
  // a list of local names, then a default value. The list has to come after the source test, since
  // both forms can have an export clause and only the source tells a re-export from a local
  // export.
  static void exports(Walker& w, TSNode node, Frame& f) {
    const Span module = source(w, node);
    const TSNode def = Token(node, "default");
    const TSNode decl = w.Field(node, field::kDeclaration);
    if (!IsNull(decl)) {
      f.scope |= kExportedBit;
      if (!IsNull(def)) {
        f.scope |= kDefaultBit;
        // The "default" keyword is a child of this statement, not of the declaration, so its span
        // travels in the frame until declare can add it as an attribute.
        f.pending_qualifier = Walker::SpanOf(def);
      }
      return;
    }
    // The second test matters when the specifier is an empty string: the span is empty, yet the
    // statement still names a source.
    if (!module.empty() || !IsNull(w.Field(node, field::kSource))) {
      const TSNode ns = w.Child(node, tag::kNamespaceExport);
      const TSNode clause = w.Child(node, tag::kExportClause);
      if (!IsNull(clause)) {
        specifiers(w, clause, f, kImport, module, ref_flag::kReexport);
      } else {
        // In export * from "m" the star belongs to the statement; in export * as ns from "m" it
        // sits inside the namespace node, and ns becomes the alias. The star itself is recorded as
        // the name.
        const TSNode star = IsNull(ns) ? Token(node, "*") : Token(ns, "*");
        if (IsNull(star)) return;
        Ref& r = w.AddRef(f, kImport, star);
        r.qualifier = module;
        r.flags |= ref_flag::kWildcard | ref_flag::kReexport;
        if (!IsNull(ns)) {
          const TSNode id = ts_node_named_child(ns, ts_node_named_child_count(ns) - 1);
          if (!IsNull(id)) r.alias = Walker::SpanOf(id);
        }
      }
      f.scope |= kQuiet;
      return;
    }
    const TSNode clause = w.Child(node, tag::kExportClause);
    if (!IsNull(clause)) {
      specifiers(w, clause, f, kExport, Span{}, 0);
      f.scope |= kQuiet;
      return;
    }
    const TSNode value = w.Field(node, field::kValue);
    if (!IsNull(def) && !IsNull(value)) {
      // Only a bare identifier, as in "export default foo", is an export of an existing name. For
      // any other value the scope stays open, so the calls and functions inside it are still
      // visited.
      const NameAt n = w.TagOf(value) == tag::kIdentifier ? Whole(value) : NameAt{};
      if (n.ok) {
        AddNamed(w, f, kExport, n).flags |= ref_flag::kDefault;
        f.scope |= kQuiet;
      }
    }
  }

  // Serves both re-exports and local lists. The caller chooses the kind, and passes an empty
  // module and no flags for a local list.
  static void specifiers(Walker& w, TSNode clause, const Frame& f, RefKind kind, Span module, uint32_t flags) {
    Walker::ForEachChild(clause, [&](TSNode s) {
      if (w.TagOf(s) != tag::kExportSpecifier) return true;
      const TSNode name = w.Field(s, field::kName);
      if (IsNull(name)) return true;
      Ref& r = w.AddRef(f, kind, name);
      r.qualifier = module;
      r.flags |= flags;
      const TSNode alias = w.Field(s, field::kAlias);
      if (!IsNull(alias)) {
        r.alias = Walker::SpanOf(alias);
        // "export { a as default }" is another way to write a default export, so it gets the same
        // flag. In a re-export the alias is kept without that flag.
        if (kind == kExport && w.Text(alias) == "default") r.flags |= ref_flag::kDefault;
      }
      return true;
    });
  }

  static void heritage(Walker& w, TSNode node, const Frame& f) {
    // Two levels are walked because the heritage node holds the extends and implements clauses,
    // and these hold the types. Both kinds of clause give the same kind of reference.
    Walker::ForEachChild(node, [&](TSNode clause) {
      Walker::ForEachChild(clause, [&](TSNode c) {
        if (!ts_node_is_named(c)) return true;
        const NameAt n = reached(w, c);
        if (n.ok) AddNamed(w, f, kInherit, n);
        return true;
      });
      return true;
    });
  }

  // These two bits share the scope word with kQuiet, kInType, kInCode and kInTypeRef, so they must
  // not overlap any bit defined there.
  static constexpr uint32_t kExportedBit = 1u << 8;
  static constexpr uint32_t kDefaultBit = 1u << 9;
};

}  // namespace

const Rules* TypeScriptRules() {
  // As in the Swift rules, the word "class" is needed because the function hides the class name,
  // and the object is shared and must not be deleted.
  static const class TypeScriptRules rules;
  return &rules;
}

}  // namespace tandrel::ts
