// Scopes and members: what a bare name may mean from inside a declaration,
// what a declaration offers under a name, and the static side of code.
#include <unordered_set>

#include "symbols/indexer/internal/resolver.h"
#include "symbols/kinds.h"

namespace tandrel::symbols::indexer::resolver {
namespace {

bool isType(const Sym& s) { return IsTypeLike(s.row->Kind); }

// Types of these two languages can be spread over several declarations, so their members are
// looked up by qualified name and not in one declaration's own table.
bool swiftOrRubyType(const Sym& s) {
  return (s.family == "swift" || s.family == "ruby") && isType(s);
}

}  // namespace

// Swift marks type-level members with `class` as well as `static`; in other families a `class`
// modifier says nothing about this.
bool isStatic(const Sym& s) {
  return s.row->Static || hasModifier(s, "static") ||
         (s.family == "swift" && hasModifier(s, "class"));
}

// Code directly in a Ruby type body, or in a property declared by a call, runs with the type as
// self, so it is static unless it sits in a block run on a record. Elsewhere the climb stops at
// the first type or static declaration: a lambda in a static method gives true, one in an instance
// method false.
bool staticCode(const RefRow& ref, Sym* from) {
  if (from && from->family == "ruby" &&
      (isType(*from) || (from->row->Kind == "property" && from->row->NodeType == "call")))
    return !rubyBlockOnTheRecord(ref);
  bool answer = false;
  Resolver::enclosing(from, [&](Sym* s) {
    if (isType(*s)) return true;
    if (isStatic(*s)) return answer = true;
    return false;
  });
  return answer;
}

// A preference, not a filter: when no candidate is on the wanted side, all of them come back.
Syms sameSide(const Syms& candidates, bool wanted) {
  Syms same;
  for (Sym* s : candidates)
    if (isStatic(*s) == wanted) same.push_back(s);
  return same.empty() ? candidates : same;
}

// A type can't be its own base. Comparing qualified names also drops the same type's declarations
// in other files.
Syms withoutSelf(Syms candidates, std::string_view refKind, const Sym* from) {
  if (refKind != "inherit" || !from) return candidates;
  std::erase_if(candidates, [&](const Sym* s) {
    return s->row->Qualified == from->row->Qualified && s->family == from->family &&
           s->row->Kind != "module";
  });
  return candidates;
}

Syms Resolver::topLevel(std::string_view fam, std::string_view name) const {
  const Syms& all = byName(fam, name);
  // The cap applies to the whole name before nested symbols are dropped, and going over it gives
  // nothing instead of a cut list.
  if (all.size() > kCandidateCap) return {};
  Syms out;
  for (Sym* s : all)
    if (!s->parent) out.push_back(s);
  return out;
}

Syms Resolver::members(const Sym& d, std::string_view name) const {
  if (swiftOrRubyType(d)) return byQualifiedName(d.family, {d.row->Qualified, ".", name});
  if (d.family != "kotlin") {
    if (!d.members) return {};
    auto it = d.members->find(name);
    return it == d.members->end() ? Syms{} : it->second;
  }
  Syms out = byFQNName({d.fqn, ".", name});
  if (isType(d) && d.members) {
    for (const auto& [_, children] : *d.members)
      for (Sym* c : children)
        if (c->row->NodeType == "companion_object") {
          // Kotlin lets a companion object's members be named through its class, so they are added
          // to the direct ones.
          const Syms& more = byFQNName({c->fqn, ".", name});
          out.insert(out.end(), more.begin(), more.end());
        }
  }
  return out;
}

Syms Resolver::membersOfAll(const Syms& decls, std::string_view name) const {
  // A Swift or Ruby type is one scope however many files declare it; a Kotlin
  // declaration is one scope per fully qualified name.
  std::unordered_set<std::string> seenKeys;
  std::unordered_set<const Sym*> seenDecls;
  Syms out;
  for (Sym* d : capped(decls)) {
    bool fresh;
    if (swiftOrRubyType(*d))
      fresh = seenKeys.insert(std::string(d->family) + '\0' + d->row->Qualified).second;
    else if (d->family == "kotlin")
      fresh = seenKeys.insert(std::string("kotlin") + '\0' + std::string(d->fqn)).second;
    else
      fresh = seenDecls.insert(d).second;
    if (!fresh) continue;
    Syms found = members(*d, name);
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

// The innermost declaration with a fitting member wins. One whose members don't fit the reference
// is passed over, so it doesn't hide an outer match.
Syms Resolver::inScope(const RefRow& ref, Sym* from, std::string_view name) const {
  Syms answer;
  enclosing(from, [&](Sym* d) {
    Syms found = withoutSelf(argumentsFit(ref, fitting(ref.Kind, members(*d, name))), ref.Kind, from);
    if (found.empty()) return false;
    answer = isType(*d) ? sameSide(found, staticCode(ref, from)) : std::move(found);
    return true;
  });
  return answer;
}

// Unlike inScope, this looks at types alone and checks neither arguments nor static side.
Syms Resolver::inEnclosingTypes(Sym* from, std::string_view name) const {
  Syms answer;
  enclosing(from, [&](Sym* d) {
    if (!isType(*d)) return false;
    answer = members(*d, name);
    return !answer.empty();
  });
  return answer;
}

}  // namespace tandrel::symbols::indexer::resolver
