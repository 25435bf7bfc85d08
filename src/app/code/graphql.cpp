/*
 * Finds the code that answered a server call, using the GraphQL documents stored in the project's
 * repository. The text of a document is cut into tokens, and ParseGQLOperations reads from them
 * each named operation with its root fields, those of spread fragments included. graphqlOperations
 * does this for the documents of one commit and keeps the result by commit, under a mutex, in the
 * project's code state. codeFor takes that result, looks up the call's operation and matches its
 * root fields with the resolvers among the attributions, then turns to the controller and action.
 */
#include "app/code/graphql.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/code/code_views.h"
#include "app/root/project.h"
#include "app/root/words.h"
#include "gitx/command.h"
#include "gitx/reader.h"
#include "gitx/repo.h"

namespace tandrel::app {

namespace {

// In bytes, compared with the size in the tree listing, so a larger blob is passed over without
// being read.
constexpr int64_t kMaxDocument = 1048576;

// Wider than a GraphQL name: with digits, "-" and "." a number such as -1.5 stays one token.
// startsName then tells names from numbers.
bool nameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

bool startsName(std::string_view t) {
  if (t.empty()) return false;
  unsigned char c = static_cast<unsigned char>(t[0]);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

using Tokens = std::vector<std::string_view>;

// Past the end this gives an empty view, which equals no token since gqlTokens never makes an
// empty one. Lookahead can therefore skip the bounds check.
std::string_view at(const Tokens& t, size_t i) { return i < t.size() ? t[i] : std::string_view{}; }

// The index after the bracket matching the one at i (the end when unclosed).
size_t pastMatching(const Tokens& t, size_t i, std::string_view open, std::string_view close) {
  // For "( a ( b ) ) c" from 0 the depth goes 1, 2, 1, 0 and the result is 6, the index of c.
  size_t depth = 0;
  for (; i < t.size(); ++i) {
    if (t[i] == open) {
      ++depth;
    } else if (t[i] == close && depth > 0 && --depth == 0) {
      return i + 1;
    }
  }
  return t.size();
}

// The first "{" at or after i that is not inside parentheses.
size_t braceAfter(const Tokens& t, size_t i) {
  // Parentheses are passed over because a variable's default may hold braces: in "query Q($f: F =
  // {a: 1}) { x }" the selection starts at the second "{".
  size_t depth = 0;
  for (; i < t.size(); ++i) {
    if (t[i] == "(") {
      ++depth;
    } else if (t[i] == ")") {
      // depth is unsigned, so a stray ")" must not take it below zero.
      if (depth > 0) --depth;
    } else if (t[i] == "{" && depth == 0) {
      return i;
    }
  }
  return t.size();
}

size_t pastDirectives(const Tokens& t, size_t i) {
  while (at(t, i) == "@") {
    // Steps over the "@" and the directive's name. After a trailing "@" this lands one past the
    // end, hence the clamp on return.
    i += 2;
    if (at(t, i) == "(") i = pastMatching(t, i, "(", ")");
  }
  return std::min(i, t.size());
}

// A list that keeps each text once, in order of first appearance.
struct onceList {
  std::vector<std::string> list;
  std::unordered_set<std::string> seen;
  void add(std::string_view s) {
    if (seen.emplace(s).second) list.emplace_back(s);
  }
};

// The attribution's own line if it has one, else the smallest positive line among its hits, else
// 0. Hits at 0, 12 and 7 give 7.
int64_t firstLine(const model::Attribution& a) {
  if (a.Line > 0) return a.Line;
  int64_t best = 0;
  for (const model::LineHit& h : a.Lines) {
    if (h.Line > 0 && (best == 0 || h.Line < best)) best = h.Line;
  }
  return best;
}

}  // namespace

// The tokens are views into s, which must outlive them. A string literal becomes a mere quote
// token, so that braces or words inside it can't be taken for structure.
std::vector<std::string_view> gqlTokens(std::string_view s) {
  static constexpr std::string_view kString = "\"";
  static constexpr std::string_view kBlock = "\"\"\"";
  static constexpr std::string_view kSingles = "{}()[]:!=@$|&";
  std::vector<std::string_view> out;
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Commas mean nothing in GraphQL and count as blanks, as do the three bytes of a UTF-8 byte
    // order mark.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == 0xEF || c == 0xBB || c == 0xBF) {
      ++i;
    } else if (c == '#') {
      size_t nl = s.find('\n', i);
      i = nl == std::string_view::npos ? n : nl;
    } else if (s.substr(i, 3) == kBlock) {
      // Block strings are tested before plain ones, since three quotes would otherwise read as an
      // empty string and the start of another.
      size_t j = i + 3;
      for (;;) {
        size_t q = s.find(kBlock, j);
        if (q == std::string_view::npos) {
          j = n;
          break;
        }
        // A backslash before the three quotes makes them part of the text, so the search goes on
        // behind the first of them.
        if (q > 0 && s[q - 1] == '\\') {
          j = q + 1;
          continue;
        }
        j = q + 3;
        break;
      }
      out.push_back(kBlock);
      i = j;
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < n && s[j] != '"' && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
      if (j < n && s[j] == '"') ++j;
      out.push_back(kString);
      // An escape as the last byte moves j by two, beyond the end. A plain string left open stops
      // at the line break, so the following lines are still read.
      i = std::min(j, n);
    } else if (s.substr(i, 3) == "...") {
      out.push_back(s.substr(i, 3));
      i += 3;
    } else if (kSingles.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(s.substr(i, 1));
      ++i;
    } else if (nameByte(c)) {
      size_t j = i + 1;
      while (j < n && nameByte(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back(s.substr(i, j - i));
      i = j;
    } else {
      out.push_back(s.substr(i, 1));
      ++i;
    }
  }
  return out;
}

// Expects i at a "{"; otherwise next stays at i and nothing is selected. "{ me: user(id: 1) { name
// } ...F ... on Query { cart } }" gives the fields user and cart and the spread F.
gqlSelected gqlSelection(const Tokens& t, size_t i) {
  gqlSelected out;
  out.next = i;
  if (at(t, i) != "{") return out;
  onceList fields;
  std::vector<std::string> spreads;
  // Inline fragments open levels whose fields join the root's; a count of
  // the open ones stands in for recursion, so deep nesting costs no stack.
  size_t open = 0;
  ++i;
  while (i < t.size()) {
    std::string_view tok = t[i];
    if (tok == "}") {
      ++i;
      // With no inline fragment open, this brace closes the selection itself.
      if (open == 0) {
        out.fields = std::move(fields.list);
        out.spreads = std::move(spreads);
        out.next = i;
        return out;
      }
      --open;
    } else if (tok == "...") {
      std::string_view next = at(t, i + 1);
      if (next == "on" || next == "{" || next == "@") {
        // Passes the type condition and any directives up to the fragment's brace. If there is
        // none, i becomes the end and the loop stops.
        i = braceAfter(t, i + 1);
        if (i < t.size()) {
          ++open;
          ++i;
        }
      } else {
        if (i + 1 < t.size()) spreads.emplace_back(next);
        i = pastDirectives(t, std::min(i + 2, t.size()));
      }
    } else if (startsName(tok)) {
      std::string_view name = tok;
      ++i;
      // An alias: the name after the colon is the field the server resolves, so it replaces the
      // one before it.
      if (at(t, i) == ":" && i + 1 < t.size()) {
        name = t[i + 1];
        i += 2;
      }
      // Names with two leading underscores, such as __typename, belong to GraphQL itself and have
      // no resolver in the project.
      if (!name.starts_with("__")) fields.add(name);
      if (at(t, i) == "(") i = pastMatching(t, i, "(", ")");
      i = pastDirectives(t, i);
      // Only root fields are wanted, so a nested selection is skipped whole, along with the
      // spreads in it.
      if (at(t, i) == "{") i = pastMatching(t, i, "{", "}");
    } else {
      ++i;
    }
  }
  // The text ended before the closing brace; what was gathered so far is still returned.
  out.fields = std::move(fields.list);
  out.spreads = std::move(spreads);
  out.next = t.size();
  return out;
}

std::vector<GQLOperation> ParseGQLOperations(std::string_view text) {
  Tokens t = gqlTokens(text);
  struct pending {
    GQLOperation op;
    std::vector<std::string> spreads;
  };
  std::vector<pending> ops;
  // Fragments are joined in only after the loop, because a document may define one after the
  // operation that spreads it.
  std::unordered_map<std::string_view, std::vector<std::string>> fragments;
  size_t i = 0;
  while (i < t.size()) {
    std::string_view tok = t[i];
    if (tok == "{") {
      // An operation without a keyword has no name to be looked up by, so it is just stepped over.
      i = gqlSelection(t, i).next;
    } else if (tok == "query" || tok == "mutation" || tok == "subscription") {
      std::string_view name;
      size_t j = i + 1;
      if (startsName(at(t, j))) name = t[j++];
      gqlSelected sel = gqlSelection(t, braceAfter(t, j));
      i = std::max(sel.next, j);
      if (!name.empty()) {
        // The file is left empty here; graphqlOperations fills it in.
        ops.push_back({{std::string(name), std::string(tok), std::move(sel.fields), ""}, std::move(sel.spreads)});
      }
    } else if (tok == "fragment") {
      std::string_view name = at(t, i + 1);
      size_t j = std::min(i + 2, t.size());
      gqlSelected sel = gqlSelection(t, braceAfter(t, j));
      i = std::max(sel.next, j);
      fragments[name] = std::move(sel.fields);
    } else {
      ++i;
    }
  }
  std::vector<GQLOperation> out;
  out.reserve(ops.size());
  for (pending& p : ops) {
    // The operation's own fields come first, then those of its fragments. "query Q { ...F cart }"
    // with F holding cart and user gives cart, user. A spread with no matching fragment adds
    // nothing.
    onceList fields;
    for (const std::string& f : p.op.Fields) fields.add(f);
    for (const std::string& s : p.spreads) {
      if (auto it = fragments.find(s); it != fragments.end()) {
        for (const std::string& f : it->second) fields.add(f);
      }
    }
    p.op.Fields = std::move(fields.list);
    out.push_back(std::move(p.op));
  }
  return out;
}

// "StoreQuery.cart" with the kind "query" gives "cart", since only the end of the type's name has
// to match. With an empty kind any of the three root types will do, and a symbol without a dot or
// with nothing after it gives "".
std::string rootField(std::string_view symbol, std::string_view kind) {
  size_t dot = symbol.find('.');
  if (dot == std::string_view::npos || dot + 1 == symbol.size()) return "";
  std::string_view type = symbol.substr(0, dot);
  bool ends = false;
  if (!kind.empty()) {
    ends = type.ends_with(Capitalized(kind));
  } else {
    for (std::string_view name : {"Query", "Mutation", "Subscription"}) ends = ends || type.ends_with(name);
  }
  return ends ? std::string(symbol.substr(dot + 1)) : "";
}

std::vector<CodeSpot> codeFor(const std::vector<model::Attribution>& attributions, const gqlDocuments* docs,
                              const ServerCall& call) {
  std::vector<CodeSpot> out;
  // A file and symbol are listed once, with the reason found first, so the order of the steps
  // below decides which reason is shown.
  std::set<std::pair<std::string, std::string>> added;
  auto add = [&](const model::Attribution& a, std::string why, std::string by) {
    if (!added.emplace(a.File, a.Symbol).second) return;
    out.push_back({a.File, a.Symbol, firstLine(a), std::move(why), std::move(by)});
  };

  if (!call.Operation.empty()) {
    const GQLOperation* op = nullptr;
    if (docs) {
      if (auto it = docs->ops.find(call.Operation); it != docs->ops.end()) op = &it->second;
    }
    std::vector<std::string> fields;
    std::string tie, kind;
    if (op) {
      fields = op->Fields;
      tie = "the client's document " + op->File;
      kind = op->Kind;
    } else {
      // Without a document the operation's name, its first letter lowered, is tried as the field.
      // kind stays empty, so a resolver on any root type can match.
      fields = {LowerFirst(call.Operation)};
      tie = "its name: no client document defines " + call.Operation;
    }
    for (const std::string& field : fields) {
      for (const model::Attribution& a : attributions) {
        if (a.Source == "graphql" && rootField(a.Symbol, kind) == field) add(a, "resolves " + field, tie);
      }
    }
  }

  const std::string action = call.Controller + "#" + call.Action;
  bool matched = false;
  for (const model::Attribution& a : attributions) {
    if (a.Symbol != action) continue;
    // Set even when add drops a repeat, because what counts is that the action's own code ran.
    matched = true;
    add(a,
        call.Operation.empty() ? "the controller action" : "the controller action every GraphQL request goes through",
        "the request's controller action");
  }

  if (!matched && call.Operation.empty()) {
    const std::string prefix = call.Controller + "#";
    std::vector<const model::Attribution*> own;
    for (const model::Attribution& a : attributions) {
      if (a.Symbol == call.Controller || a.Symbol.starts_with(prefix)) own.push_back(&a);
    }
    // Sorted by first line, with ties left in the order of the attributions, and only the front
    // one is reported.
    std::stable_sort(own.begin(), own.end(),
                     [](const auto* a, const auto* b) { return firstLine(*a) < firstLine(*b); });
    if (!own.empty()) {
      add(*own.front(), "the controller's own code that ran: its " + call.Action + " action is inherited",
          "the request's controller");
    }
  }
  return out;
}

std::shared_ptr<const gqlDocuments> graphqlOperations(const base::Context& ctx, Project& p,
                                                      std::string_view commit) {
  {
    // The lock covers the lookup only, not the git reads below. Two threads may thus build the
    // same commit at once; each returns its own result, and the later store replaces the earlier.
    std::lock_guard lock(p.code().gql.mu);
    if (auto it = p.code().gql.docs.find(commit); it != p.code().gql.docs.end()) return it->second;
  }
  auto made = std::make_shared<gqlDocuments>();
  gqlDocuments& out = *made;
  // This return and the next give an empty result without storing it, so a later call tries again.
  if (commit.empty() || !p.Files()) return made;
  auto tree = gitx::LsTree(ctx, p.Root, commit);
  if (!tree) return made;
  bool keep = true;
  for (const gitx::TreeEntry& e : *tree) {
    if (e.Type != "blob" || e.Size > kMaxDocument) continue;
    size_t slash = e.Path.rfind('/');
    size_t dot = e.Path.rfind('.');
    // A dot before the last slash belongs to a folder, as in "v1.2/README", and is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) continue;
    std::string ext = e.Path.substr(dot);
    for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (ext != ".graphql" && ext != ".gql") continue;
    // By the tree entry's id: the same blob, without git walking the path again.
    auto obj = p.Files()->Read(ctx, e.ID);
    if (!obj || !obj->Data) {
      // A blob that is missing or too large is left out and the result may still be kept. After
      // any other error the result is returned but not stored, so that a passing failure doesn't
      // stick to the commit.
      if (!obj && !base::Is(obj.error(), gitx::ErrNotFound) && !base::Is(obj.error(), gitx::ErrTooLarge)) {
        keep = false;
      }
      continue;
    }
    out.files.push_back(e.Path);
    for (GQLOperation& op : ParseGQLOperations(*obj->Data)) {
      // When several documents define the same name, the first in the order of the tree listing
      // wins.
      if (out.ops.contains(op.Name)) continue;
      op.File = e.Path;
      std::string name = op.Name;
      out.ops.emplace(std::move(name), std::move(op));
    }
  }
  // If the context has ended, reads may have been cut short, so the result is not stored.
  if (keep && !ctx.Ended()) {
    std::lock_guard lock(p.code().gql.mu);
    p.code().gql.docs.insert_or_assign(std::string(commit), made);
  }
  return made;
}

}  // namespace tandrel::app
