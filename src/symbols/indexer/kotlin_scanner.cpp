// Bracket and angle pairing, modifier chains, and the block-by-block scan.
#include "symbols/indexer/kotlin_scanner.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "treesitter/kotlin_words.h"

namespace tandrel::symbols::indexer {
namespace {

namespace kw = treesitter::kotlin;

// Turns Kotlin tokens into declaration records without building a tree. Brackets are paired first,
// then angles, then modifier chains; each pass reads tables the earlier ones filled, so the order
// is fixed. The scan then takes token ranges off a stack, tries words as declaration starts, and
// queues the bodies it meets as further ranges. Heads and statements are measured by jumping over
// bracket groups and by judging whether a new line continues the last one. The longer walks draw
// on one shared step counter, and once it passes the budget the result counts as failed.
constexpr std::array<std::string_view, 27> ktModifiers = {
    "public",   "private", "protected", "internal",    "open",    "final",    "abstract",
    "sealed",   "data",    "enum",      "annotation",  "inner",   "value",    "inline",
    "noinline", "crossinline", "tailrec", "operator",  "infix",   "external", "override",
    "suspend",  "lateinit", "const",    "companion",   "expect",  "actual",
};

constexpr int32_t kMaxDepth = 2000;
// Bounds the pending ranges, not the declarations: with the stack full, a declaration is still
// recorded but its body is not queued.
constexpr std::size_t kMaxBlocks = 2000;

bool oneOf(std::string_view t, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), t) != words.end();
}

}  // namespace

int64_t repairBudget(std::size_t tokens) { return 64 * static_cast<int64_t>(tokens) + 65536; }

ktScanner::ktScanner(std::string_view src_, std::vector<ktToken> toks_, int64_t budget_)
    : src(src_), toks(std::move(toks_)), budget(budget_) {}

// Gives an empty view for an index outside the tokens, so callers can look at i - 1 or i + 1 at
// either edge without a check.
std::string_view ktScanner::text(int32_t i) const {
  if (i < 0 || i >= n()) return {};
  return src.substr(toks[i].start, toks[i].end - toks[i].start);
}

bool ktScanner::is(int32_t i, std::string_view t) const { return i >= 0 && i < n() && text(i) == t; }

// Gives 0 for words, for tokens longer than one character and for indices out of range. Operators
// such as "?." or "::" must therefore be compared through is().
char ktScanner::punct(int32_t i) const {
  if (i < 0 || i >= n() || toks[i].ident || toks[i].end - toks[i].start != 1) return 0;
  return src[toks[i].start];
}

bool ktScanner::wordIs(int32_t i, std::string_view w) const {
  return i >= 0 && i < n() && toks[i].ident && text(i) == w;
}

// Fills match in both directions: for the tokens f ( a ), match[1] is 3 and match[3] is 1, the
// rest -1. A wrong closer or too much depth stops at once and leaves the table half filled.
void ktScanner::pairBrackets() {
  match.assign(toks.size(), -1);
  balanced = true;
  std::vector<int32_t> stack;
  for (int32_t i = 0; i < n(); ++i) {
    const char p = punct(i);
    if (p == '(' || p == '[' || p == '{') {
      if (static_cast<int32_t>(stack.size()) >= kMaxDepth) {
        balanced = false;
        return;
      }
      stack.push_back(i);
    } else if (p == ')' || p == ']' || p == '}') {
      const char want = p == ')' ? '(' : p == ']' ? '[' : '{';
      if (stack.empty() || punct(stack.back()) != want) {
        balanced = false;
        return;
      }
      match[i] = stack.back();
      match[stack.back()] = i;
      stack.pop_back();
    }
  }
  if (!stack.empty()) balanced = false;
}

// Pairs "<" with ">" where they can be type arguments, leaving -1 on comparisons. Each "(" or "["
// sets a floor, so an angle inside a group cannot pair with one outside: in a < (b > c) the floor
// is 1 when ">" arrives, and nothing above it is open.
void ktScanner::pairAngles() {
  angle.assign(toks.size(), -1);
  std::vector<int32_t> open;
  std::vector<std::size_t> floors = {0};
  for (int32_t i = 0; i < n(); ++i) {
    const char p = punct(i);
    if (p == '(' || p == '[') {
      floors.push_back(open.size());
    } else if (p == ')' || p == ']') {
      open.resize(std::min(open.size(), floors.back()));
      if (floors.size() > 1) floors.pop_back();
    } else if (p == ';' || p == '=' || p == '{' || p == '}') {
      // These tokens do not occur inside type arguments, so a "<" still open here was a comparison
      // and must not wait for a later ">".
      open.resize(std::min(open.size(), floors.back()));
    } else if (p == '<') {
      open.push_back(i);
    } else if (p == '>' && open.size() > floors.back()) {
      angle[i] = open.back();
      angle[open.back()] = i;
      open.pop_back();
    }
  }
}

// A modifier needs its next token on the same line. That also keeps the last token from counting,
// which lets chainEnds read chain[i + 1] unchecked.
bool ktScanner::isModifier(int32_t i) const {
  if (i < 0 || i + 1 >= n() || !toks[i].ident || toks[i + 1].newline) return false;
  return std::find(ktModifiers.begin(), ktModifiers.end(), text(i)) != ktModifiers.end();
}

// Gives the index just past the annotation at `at`, covering the forms @[A B], @a.b.C and
// @C<T>(x). The result is at least at + 1, so chainEnds finds that entry already filled.
int32_t ktScanner::annotationEnd(int32_t at) const {
  if (punct(at + 1) == '[' && match[at + 1] >= 0) return match[at + 1] + 1;
  if (at + 1 >= n() || !toks[at + 1].ident || toks[at + 1].newline) return at + 1;
  int32_t j = at + 2;
  while ((punct(j) == '.' || punct(j) == ':') && j + 1 < n() && toks[j + 1].ident) j += 2;
  j = skipAngles(j);
  // A "(" on a new line belongs to what follows, not to the annotation.
  if (punct(j) == '(' && !toks[j].newline && match[j] >= 0) return match[j] + 1;
  return j;
}

// Maps each token to the first one after the modifiers and annotations starting there, or to
// itself. Going right to left lets each entry copy a finished one: for @ Ann private fun g,
// chain[2] is 3 and chain[0] takes chain[2], also 3. The value can be n() when an annotation ends
// the input.
void ktScanner::chainEnds() {
  chain.assign(toks.size(), 0);
  for (int32_t i = n() - 1; i >= 0; --i) {
    chain[i] = i;
    if (punct(i) == '@') {
      const int32_t e = annotationEnd(i);
      chain[i] = e >= n() ? n() : chain[e];
    } else if (isModifier(i)) {
      chain[i] = chain[i + 1];
    }
  }
}

// `before` says that modifiers precede the word. It admits a nameless "companion object {", while
// a bare "object :" expression is refused, and it rules out "init".
bool ktScanner::declKeyword(int32_t i, bool before) const {
  if (i < 0 || i >= n() || !toks[i].ident) return false;
  const std::string_view t = text(i);
  const bool next_word = i + 1 < n() && toks[i + 1].ident;
  if (t == "fun") return next_word || punct(i + 1) == '<';
  if (t == "val" || t == "var") return true;
  if (t == "init") return !before && punct(i + 1) == '{';
  if (t == "class" || t == "interface" || t == "typealias") return next_word;
  if (t == "object") return before || next_word;
  if (t == "constructor") return punct(i + 1) == '(';
  return false;
}

bool ktScanner::isMemberStart(int32_t i) const {
  if (i < 0 || i >= n() || !toks[i].newline) return false;
  const int32_t c = chain[i];
  return declKeyword(c, c > i);
}

// Walks back from an annotation's last token to its "@", giving -1 if there is none at or after
// lo. For @a.b.C(x) it goes from ")" to C, b, a and then "@".
int32_t ktScanner::annotationStart(int32_t i, int32_t lo) const {
  int32_t j = i;
  if (punct(j) == ')') {
    if (match[j] < 0) return -1;
    j = match[j] - 1;
  }
  if (j < lo || j >= n() || !toks[j].ident) return -1;
  for (;;) {
    if (j - 1 >= lo && punct(j - 1) == '@') return j - 1;
    if (j - 2 >= lo && (punct(j - 1) == '.' || punct(j - 1) == ':') && toks[j - 2].ident) {
      j -= 2;
      continue;
    }
    return -1;
  }
}

// Collects the modifiers and annotations ahead of token k and gives the first one's index, or k
// itself. They are met nearest first and the whole vector is reversed at the end, so attrs must
// come in empty.
int32_t ktScanner::modifiersBefore(int32_t k, int32_t lo, std::vector<std::pair<uint32_t, uint32_t>>& attrs) {
  int32_t first = k;
  int32_t i = k - 1;
  while (i >= lo && step()) {
    if (isModifier(i)) {
      attrs.emplace_back(toks[i].start, toks[i].end);
      first = i;
      --i;
    } else if (toks[i].ident || punct(i) == ')') {
      const int32_t a = annotationStart(i, lo);
      if (a < 0) break;
      attrs.emplace_back(toks[a].start, toks[i].end);
      first = a;
      i = a - 1;
    } else {
      break;
    }
  }
  std::reverse(attrs.begin(), attrs.end());
  return first;
}

// Decides whether token i, the first on its line, still belongs to the statement before it. The
// previous token is judged first, then token i; `prop` also admits a type, an initializer, a
// delegate or accessors on the next line.
bool ktScanner::continues(int32_t i, bool prop) const {
  const int32_t b = i - 1;
  // The body of "if (x)" may stand on the next line. If the "(" is token 0, text(-1) is empty and
  // the test ends before toks is indexed.
  if (punct(b) == ')' && match[b] >= 0 && oneOf(text(match[b] - 1), {"if", "when", "while", "for", "catch"}) &&
      toks[match[b] - 1].ident) {
    return true;
  }
  const char pb = punct(b);
  // The test against 0 is needed because strchr also finds the string's terminating null.
  if (pb != 0 && std::strchr("%&*+,-./:<=|", pb) != nullptr) return true;
  // An unpaired ">" is a comparison still waiting for its right side; a paired one closes type
  // arguments.
  if (pb == '>') return angle[b] < 0;
  if (is(b, "?.") || is(b, "->") || is(b, "::")) return true;
  if (b >= 0 && toks[b].ident && oneOf(text(b), {"in", "is", "as", "else", "by"})) return true;
  const char pi = punct(i);
  if (pi == '&' || pi == '.' || pi == '|') return true;
  if (pi == ':' || pi == '=') return prop;
  if (pi == '?') return punct(i + 1) == ':';
  if (is(i, "?.") || (toks[i].ident && oneOf(text(i), {"as", "else", "catch", "finally"}))) return true;
  if (!prop) return false;
  // Looking past modifiers lets "private set" on its own line stay with its property.
  const int32_t c = chain[i];
  return wordIs(c, "get") || wordIs(c, "set") || wordIs(c, "by");
}

// Gives the index of the first token after the statement, or limit when the steps run out. A
// member start ends it even after an operator, and bracket groups are jumped, so line breaks
// inside a lambda do not count.
int32_t ktScanner::statementEnd(int32_t first, int32_t limit, bool prop) {
  for (int32_t i = first; i < limit; ++i) {
    if (!step()) return limit;
    const char p = punct(i);
    if (isMemberStart(i) || p == ';' || p == '}') return i;
    if (i > first && toks[i].newline && !continues(i, prop)) return i;
    if ((p == '(' || p == '[' || p == '{') && match[i] > i) i = match[i];
  }
  return limit;
}

// Walks from behind a declaration's name or parameters to its body brace, or to where it stops
// without one. An "=" makes it an expression body, measured by statementEnd.
ktScanner::Header ktScanner::header(int32_t from, int32_t end, bool allow_ctor) {
  int32_t i = from;
  while (i < end) {
    if (!step()) break;
    const char p = punct(i);
    if (p == '{') return {i, i};
    if (p == ';' || p == '}') return {-1, i};
    if (isMemberStart(i)) {
      // A primary constructor on its own line looks like a new member. It is accepted once, for
      // classes, and the walk resumes at its parameter list.
      if (allow_ctor && wordIs(chain[i], "constructor")) {
        i = chain[i] + 1;
        allow_ctor = false;
        continue;
      }
      return {-1, i};
    }
    if (p == '=') return {-1, statementEnd(i, end, false)};
    if ((p == '(' || p == '[') && match[i] > i) i = match[i];
    ++i;
  }
  return {-1, end};
}

int32_t ktScanner::skipAngles(int32_t i) const {
  if (punct(i) == '<' && angle[i] > i) return angle[i] + 1;
  return i;
}

// Splits a dotted name: the last segment is the name and those before it the receiver. For Map<K,
// V>?.first( the name is first, the receiver range covers Map without its arguments, and stop is
// at "(".
ktScanner::Name ktScanner::name(int32_t i, int32_t end) {
  Name out;
  int32_t first = -1, last = -1, before_last = -1;
  int32_t j = i;
  for (;;) {
    if (j >= end || !toks[j].ident || !step()) break;
    if (first < 0) first = j;
    before_last = last;
    last = j;
    int32_t k = j + 1;
    if (punct(k) == '<' && angle[k] > k && angle[k] < end) k = angle[k] + 1;
    if (punct(k) == '?') ++k;
    if (punct(k) == '.' || is(k, "?.")) {
      j = k + 1;
      continue;
    }
    j = k;
    break;
  }
  out.stop = j;
  if (last < 0) return out;
  out.found = true;
  out.name = last;
  if (before_last >= 0) {
    out.recvStart = toks[first].start;
    out.recvEnd = toks[before_last].end;
  }
  return out;
}

// Needs a paired `open`, which both callers check. Commas outside nested groups are counted from
// 1, a trailing one excepted: (a: Map<K, V>, b: Int,) gives 2.
void ktScanner::params(int32_t open, lexDecl& d) {
  const int32_t close = match[open];
  d.paramsStart = toks[open].start;
  d.paramsEnd = toks[close].end;
  if (close == open + 1) {
    d.paramCount = 0;
    return;
  }
  int64_t count = 1;
  for (int32_t j = open + 1; j < close;) {
    if (!step()) break;
    const char p = punct(j);
    if ((p == '(' || p == '[' || p == '{') && match[j] > j) {
      j = match[j] + 1;
      continue;
    }
    if (p == '<' && angle[j] > j && angle[j] < close) {
      j = angle[j] + 1;
      continue;
    }
    if (p == ',' && j + 1 != close) ++count;
    ++j;
  }
  d.paramCount = count;
}

// Records a property up to the end of its initializer and accessors. It sets no bodyOpen, so
// declarations inside those are not scanned. A destructuring "val (a, b)" has no name here and is
// refused.
ktScanner::Found ktScanner::property(int32_t i, const ktBlock& b) {
  Found f;
  const Name nm = name(skipAngles(i + 1), b.to);
  if (!nm.found) return f;
  lexDecl& d = f.decl;
  d.kind = kw::kProperty;
  d.nodeType = kw::kPropertyDeclaration;
  d.nameStart = toks[nm.name].start;
  d.nameEnd = toks[nm.name].end;
  d.recvStart = nm.recvStart;
  d.recvEnd = nm.recvEnd;
  const int32_t first = modifiersBefore(i, b.from, d.attrs);
  d.start = toks[first].start;
  const int32_t e = statementEnd(nm.stop, b.to, true);
  const int32_t last = std::max(e - 1, nm.name);
  d.end = toks[last].end;
  f.isDecl = true;
  f.next = std::max(e, nm.name + 1);
  return f;
}

// Tries token i as the start of a declaration in block b. A refusal leaves isDecl false, and scan
// then moves on by one token.
ktScanner::Found ktScanner::declAt(int32_t i, const ktBlock& b) {
  Found f;
  lexDecl& d = f.decl;
  const std::string_view t = text(i);
  const bool next_word = i + 1 < b.to && toks[i + 1].ident;
  int32_t first = i;
  int32_t after = i + 1;
  if (t == "fun") {
    // Left to the "interface" word, which takes the "fun" back in as its start.
    if (wordIs(i + 1, "interface")) return f;
    const Name nm = name(skipAngles(i + 1), b.to);
    if (!nm.found || punct(nm.stop) != '(' || match[nm.stop] < 0) return f;
    d.kind = b.typeLike ? kw::kMethod : kw::kFunction;
    d.nodeType = kw::kFunctionDeclaration;
    d.nameStart = toks[nm.name].start;
    d.nameEnd = toks[nm.name].end;
    d.recvStart = nm.recvStart;
    d.recvEnd = nm.recvEnd;
    params(nm.stop, d);
    after = match[nm.stop] + 1;
  } else if (t == "val" || t == "var") {
    // Locals in function bodies are not recorded.
    if (!b.memberLevel) return f;
    return property(i, b);
  } else if (t == "init") {
    if (!b.typeLike || punct(i + 1) != '{') return f;
    d.kind = kw::kInitializer;
    d.nodeType = kw::kAnonymousInitializer;
  } else if (t == "class" || t == "interface" || t == "typealias") {
    if (!next_word) return f;
    d.kind = t == "class" ? kw::kClass : t == "interface" ? kw::kInterface : kw::kTypeAlias;
    d.nodeType = t == "typealias" ? kw::kTypeAliasNode : kw::kClassDeclaration;
    d.typeLike = t != "typealias";
    d.nameStart = toks[i + 1].start;
    d.nameEnd = toks[i + 1].end;
    after = i + 2;
    if (t == "interface" && wordIs(i - 1, "fun") && i - 1 >= b.from) first = i - 1;
  } else if (t == "object") {
    const bool companion = wordIs(i - 1, "companion");
    if (!next_word && !companion) return f;
    d.kind = kw::kObject;
    d.nodeType = companion ? kw::kCompanionObject : kw::kObjectDeclaration;
    d.typeLike = true;
    if (next_word) {
      d.nameStart = toks[i + 1].start;
      d.nameEnd = toks[i + 1].end;
      after = i + 2;
    }
  } else if (t == "constructor") {
    if (!b.typeLike || punct(i + 1) != '(' || match[i + 1] < 0) return f;
    d.kind = kw::kConstructor;
    d.nodeType = kw::kSecondaryConstructor;
    params(i + 1, d);
    after = match[i + 1] + 1;
  } else {
    return f;
  }
  const int32_t earliest = modifiersBefore(first, b.from, d.attrs);
  d.start = toks[earliest].start;
  if (d.kind == kw::kClass) {
    for (const auto& [s, e] : d.attrs) {
      if (src.substr(s, e - s) == "enum") d.kind = kw::kEnum;
    }
  }
  const Header h = header(after, b.to, t == "class");
  f.isDecl = true;
  if (h.bodyOpen >= 0) {
    // Valid without a check because the scan runs after every bracket has been paired.
    const int32_t close = match[h.bodyOpen];
    d.end = toks[close].end;
    f.next = close + 1;
    f.bodyOpen = h.bodyOpen;
  } else {
    const int32_t last = std::max(h.stop - 1, i);
    d.end = toks[last].end;
    f.next = std::max(h.stop, after);
  }
  return f;
}

// Takes the newest range first, so decls holds outer before inner but not source order: class A
// with a method f, followed by a function h, gives A, h, f.
void ktScanner::scan() {
  // The whole input is a member-level range but not a type body, so its functions are kFunction
  // rather than kMethod.
  std::vector<ktBlock> blocks = {ktBlock{0, n(), true, false}};
  while (!blocks.empty() && !spent()) {
    const ktBlock b = blocks.back();
    blocks.pop_back();
    int32_t i = b.from;
    while (i < b.to && step()) {
      if (toks[i].ident) {
        // After an access operator a keyword is a member name or a class literal, as in
        // Foo::class.
        if (punct(i - 1) == '.' || is(i - 1, "::") || is(i - 1, "?.")) {
          ++i;
          continue;
        }
        Found f = declAt(i, b);
        if (!f.isDecl) {
          ++i;
          continue;
        }
        const bool type_like = f.decl.typeLike;
        decls.push_back(std::move(f.decl));
        if (f.bodyOpen >= 0 && blocks.size() < kMaxBlocks) {
          // A type's body holds members; a function's body gets both flags false.
          blocks.push_back(ktBlock{f.bodyOpen + 1, match[f.bodyOpen], type_like, type_like});
        }
        i = std::max(f.next, i + 1);
        continue;
      }
      const char p = punct(i);
      if ((p == '(' || p == '[' || p == '{') && match[i] > i) {
        // Groups outside declarations are searched too, so a named function inside a lambda is
        // found.
        if (blocks.size() < kMaxBlocks) blocks.push_back(ktBlock{i + 1, match[i], false, false});
        i = match[i] + 1;
        continue;
      }
      ++i;
    }
  }
}

// The scanner keeps a view of src, so the caller's text must outlive it.
std::pair<ktScanner, bool> scanKotlin(std::string_view src, int64_t budget) {
  std::vector<ktToken> toks = lexKotlin(src);
  // Must come before the tokens are moved into the scanner, as it needs their count.
  if (budget == 0) budget = repairBudget(toks.size());
  ktScanner s(src, std::move(toks), budget);
  s.pairBrackets();
  if (!s.balanced) return {std::move(s), false};
  s.pairAngles();
  s.chainEnds();
  s.scan();
  const bool ok = !s.spent();
  return {std::move(s), ok};
}

}  // namespace tandrel::symbols::indexer
