// Qualified paths: what a reference's receiver text is, and where a plain
// path of names leads in the project.
#include "symbols/indexer/internal/lookup.h"
#include "text/unicode.h"

namespace tandrel::symbols::indexer::resolver {
namespace {

std::string joinDotted(std::span<const std::string_view> segments) {
  std::string out;
  for (std::string_view s : segments) {
    if (!out.empty()) out += '.';
    out += s;
  }
  return out;
}

}  // namespace

// Keywords are settled before the text is read as a path. The path is collected in a separate
// variable, so breaking off halfway returns q with no segments: "a.1b" reads "a", stops at the
// digit, and leaves nothing behind.
Qualifier classifyQualifier(std::string_view text) {
  Qualifier q;
  text = text::TrimSpace(text);
  if (text == "nil" || text == "null" || text == "true" || text == "false" || text == "undefined") {
    q.cls = QualifierClass::Literal;
    return q;
  }
  if (text == "self" || text == "this" || text == "Self") {
    q.cls = QualifierClass::Self;
    return q;
  }
  if (text == "super") {
    q.cls = QualifierClass::Super;
    return q;
  }
  if (!text.empty()) {
    char c = text.front();
    // The first byte alone decides, so "1a" is a literal although it is no number. A single colon
    // marks ":sym", while "::Admin" has to pass through to the rooted path below.
    bool literal = (c >= '0' && c <= '9') || std::string_view("\"'`[{%-/").find(c) != std::string_view::npos ||
                   (c == ':' && !text.starts_with("::"));
    if (literal) {
      q.cls = QualifierClass::Literal;
      return q;
    }
  }
  Qualifier path;
  path.cls = QualifierClass::Path;
  std::string_view rest = text;
  if (rest.starts_with("::")) {
    path.rooted = true;
    rest.remove_prefix(2);
  }
  do {
    size_t n = 0;
    while (n < rest.size() && isNameByte(static_cast<unsigned char>(rest[n]))) ++n;
    // Bare "::" ends here, because nothing is left to name after the prefix is removed.
    if (n == 0 || (rest[0] >= '0' && rest[0] <= '9')) return q;  // other
    std::string_view segment = rest.substr(0, n);
    if (segment[0] >= 'A' && segment[0] <= 'Z') path.capitalised = true;
    path.segments.push_back(segment);
    rest.remove_prefix(n);
    while (!rest.empty() && (rest[0] == '?' || rest[0] == '!')) rest.remove_prefix(1);
    // Marks after a name are already dropped, so "user?.profile!!.name" gives user, profile, name.
    // A trailing separator, as in "app.Greeter.", ends the loop through its condition instead.
    if (rest.empty()) break;
    if (rest.starts_with("::"))
      rest.remove_prefix(2);
    else if (rest[0] == '.')
      rest.remove_prefix(1);
    else
      return q;
  } while (!rest.empty());
  std::string_view first = path.segments.front();
  // "Self.Nested" remains a path because only the lower-case words are compared.
  if (first == "this" || first == "self" || first == "it") return q;
  return path;
}

PathOutcome Lookup::resolvePath(std::span<const std::string_view> segments, bool rooted) {
  if (family == "ruby") return rubyPath(segments, rooted);
  if (file) {
    // A bound first name is final even when its outcome is missing or external; falling back to
    // the scope would let an unrelated declaration of the same name answer for an import.
    auto [outcome, bound] = pathFromImport(segments);
    if (bound) return outcome;
  }
  return pathFromScope(segments);
}

std::pair<PathOutcome, bool> Lookup::pathFromImport(std::span<const std::string_view> segments) {
  std::string_view first = segments.front();
  ImportScope& scope = r.importsFor(*file, from, first);
  auto it = scope.imported.find(first);
  std::vector<ImportTarget> targets;
  if (it != scope.imported.end()) targets = it->second;
  if (!targets.empty()) {
    // When requiredWhole holds, the name is left to localNamespace, which can follow it as a
    // module.
    Syms found = r.importedSymbols(ref, targets);
    if (!found.empty() && !requiredWhole(found))
      return {memberPath(std::move(found), segments.subspan(1)), true};
  }
  if (auto [module, bound] = r.localNamespace(*file, scope, first); bound)
    return {namespacePath(module, segments.subspan(1)), true};
  if (targets.empty()) return {{}, false};
  PathOutcome out;
  if (r.importsLeaveTheProject(ref, targets))
    out.external = true;
  else
    out.missing = true;
  return {out, true};
}

// The whole dotted name is tried first, "Store::Base" as "Store.Base". Missing is reported only if
// the first segment is known; with an unknown first segment the outcome has neither owners nor a
// flag set.
PathOutcome Lookup::rubyPath(std::span<const std::string_view> segments, bool rooted) {
  PathOutcome out;
  std::string whole = joinDotted(segments);
  Syms found = r.rubyConstant(from, whole, rooted, "");
  if (!found.empty()) {
    out.owners = std::move(found);
  } else if (segments.size() > 1 && !r.rubyConstant(from, segments.front(), rooted, "").empty()) {
    out.missing = true;
  }
  return out;
}

bool Lookup::requiredWhole(const Syms& found) {
  for (const Sym* s : found) {
    if (s->parent || s->family != "typescript") continue;
    FileScope* own = r.scopeOf(s->row->Path);
    if (own && own->imports.namespaces.contains(s->row->Name)) return true;
  }
  return false;
}

PathOutcome Lookup::namespacePath(FileScope* module, std::span<const std::string_view> rest) {
  PathOutcome out;
  // A bound namespace without a module is one whose target lies outside the project.
  if (!module) {
    out.external = true;
  } else if (!rest.empty()) {
    Syms found = r.exported(*module, rest.front(), 0);
    if (found.empty())
      out.missing = true;
    else
      return memberPath(std::move(found), rest.subspan(1));
  } else {
    out.module = module;
  }
  return out;
}

PathOutcome Lookup::pathFromScope(std::span<const std::string_view> segments) {
  Syms start = firstSegment(segments.front());
  auto rest = segments.subspan(1);
  if (start.empty() && family == "kotlin") {
    std::string whole = joinDotted(segments);
    // Packages come before declarations. Then the longest declared prefix wins: for
    // app.Greeter.create, the three-part name is tried before "app.Greeter", whose remainder
    // "create" is then looked up as a member.
    if (r.hasPackage(whole)) {
      PathOutcome out;
      out.pkg = std::move(whole);
      return out;
    }
    for (size_t n = segments.size(); n >= 2; --n) {
      const Syms& named = r.byFQNName({joinDotted(segments.first(n))});
      if (!named.empty()) {
        start = named;
        rest = segments.subspan(n);
        break;
      }
    }
  }
  if (start.empty()) return {};
  return memberPath(std::move(start), rest);
}

// Each segment narrows the owners to their members of that name, and one empty step makes the
// whole path missing. The cap is applied only at the end, so no owner is dropped before its
// members were searched.
PathOutcome Lookup::memberPath(Syms owners, std::span<const std::string_view> rest) const {
  PathOutcome out;
  for (std::string_view segment : rest) {
    owners = r.membersOfAll(owners, segment);
    if (owners.empty()) {
      out.missing = true;
      return out;
    }
  }
  out.owners = Resolver::capped(owners);
  return out;
}

Syms Lookup::firstSegment(std::string_view name) {
  if (from) {
    RefRow anyKind = ref;
    anyKind.Kind.clear();  // no kind fit for the first name of a path
    Syms found = r.inScope(anyKind, from, name);
    if (!found.empty()) return found;
  }
  if (!file) return {};
  if (auto it = file->top.find(name); it != file->top.end() && !it->second.empty())
    return it->second;
  if (family == "swift") return r.topLevel("swift", name);
  if (family == "kotlin") {
    // The file's own package hides star imports, and among those the first package that has the
    // name wins, with no merging.
    const Syms& own = r.inPackage(file->row->Package, name);
    if (!own.empty()) return own;
    for (std::string_view package : file->wildcardPackages) {
      const Syms& star = r.inPackage(package, name);
      if (!star.empty()) return star;
    }
  }
  return {};
}

}  // namespace tandrel::symbols::indexer::resolver
