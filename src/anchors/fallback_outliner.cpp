// The fallback outliner: one masking pass, one pass over the masked lines
// with the language's declaration finder, a forward walk per declaration for
// its end, then nesting. Patterns and word sets are built once.
#include "anchors/fallback_outliner.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "anchors/internal/mask.h"
#include "anchors/internal/source_file.h"

namespace tandrel::anchors {
namespace {

using internal::MaskRules;
using Words = std::set<std::string_view, std::less<>>;

// The kind is a view because the finders pass string literals, which outlive the result, while the
// name is owned because it may be cut out of a temporary. An empty name is allowed here and means
// the declaration is dropped by FallbackOutliner.
struct Decl {
  std::string_view kind;
  std::string name;
};
using DeclFinder = std::optional<Decl> (*)(std::string_view line);

// kIndent sends a declaration to endByIndent and kEndWord sends it to endByEndWord. Of the
// languages below only Ruby uses the second.
enum class EndRule { kIndent, kEndWord };

struct Language {
  MaskRules mask;
  DeclFinder decl;
  EndRule end = EndRule::kIndent;
  // The bytes a declaration can start with past the indentation; the finder
  // finds nothing on other lines, so they need not be asked, and the others
  // are handed over without their indentation. Null: every line is handed
  // over whole.
  const std::array<bool, 256>* openers = nullptr;
};

// Every line passes through cutWord, so the byte test is one table load.
constexpr std::array<bool, 256> kWordBytes = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    // Bytes from 0x80 up count as word bytes, so an identifier written in UTF-8 stays in one piece
    // without being decoded.
    t[static_cast<size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '_' || c == '$' || c >= 0x80;
  }
  return t;
}();
// The cast matters where char is signed: a byte such as 0xC3 would otherwise become a negative
// index.
bool isWordByte(char c) { return kWordBytes[static_cast<unsigned char>(c)]; }
// Listed bytes are added to the word bytes when word_bytes is true and stand alone when it is
// false. A finder that learns to accept a new first byte needs that byte here too, or its lines
// are skipped before it sees them.
constexpr std::array<bool, 256> openersOf(std::string_view bytes, bool word_bytes) {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = word_bytes && kWordBytes[static_cast<size_t>(c)];
  for (char c : bytes) t[static_cast<unsigned char>(c)] = true;
  return t;
}
// Fits the finders that begin with cutModifiers, because past the indentation they can only get
// going on an annotation or a word.
constexpr std::array<bool, 256> kWordOrAnnotation = openersOf("@", true);
// Python's finder turns away every line that does not start with def, class
// or async.
constexpr std::array<bool, 256> kPythonOpeners = openersOf("acd", false);
// The carriage return counts as padding so that lines ending in CRLF compare like lines ending in
// a bare line feed.
bool isPad(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimStart(std::string_view s) {
  while (!s.empty() && isPad(s.front())) s.remove_prefix(1);
  return s;
}
std::string_view trimEnd(std::string_view s) {
  while (!s.empty() && isPad(s.back())) s.remove_suffix(1);
  return s;
}
std::string_view trim(std::string_view s) { return trimEnd(trimStart(s)); }

// Both members are views into the string that was cut, so they live only as long as it does.
struct Cut {
  std::string_view word, rest;
};

// Leading blanks are not skipped, so callers trim first: "fun zero()" gives "fun" and "zero()",
// but " fun" gives an empty word. A string that starts with punctuation also gives an empty word,
// with the whole string as the rest.
Cut cutWord(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && isWordByte(s[n])) ++n;
  return {s.substr(0, n), trimStart(s.substr(n))};
}

// Needs a non-empty string whose first byte is the '@', which is stepped over unread. Arguments
// are skipped by counting parentheses, so "@A(b(1)) fun x()" leaves " fun x()".
std::string_view skipAnnotation(std::string_view s) {
  size_t i = 1;
  while (i < s.size() && (isWordByte(s[i]) || s[i] == '.' || s[i] == ':')) ++i;
  if (i < s.size() && s[i] == '(') {
    int depth = 0;
    for (; i < s.size(); ++i) {
      if (s[i] == '(') {
        ++depth;
      } else if (s[i] == ')' && --depth == 0) {
        return s.substr(i + 1);
      }
    }
    // The argument list does not close on this line, so nothing is left for the finder and the
    // line declares nothing.
    return {};
  }
  return s.substr(i);
}

// Annotations and modifiers may come in any order and number. Each round takes at least one byte
// off the front, so the loop ends.
std::string_view cutModifiers(std::string_view s, const Words& words) {
  s = trimStart(s);
  while (!s.empty()) {
    if (s.front() == '@') {
      s = trimStart(skipAnnotation(s));
      continue;
    }
    size_t n = 0;
    while (n < s.size() && isWordByte(s[n])) ++n;
    // A modifier counts only when a blank follows it. In TypeScript "get size() {" loses its
    // "get", while "get() {" keeps it and is found as a method of that name.
    if (n == 0 || !words.contains(s.substr(0, n)) || n == s.size() || !isPad(s[n])) break;
    s = trimStart(s.substr(n));
  }
  return s;
}

// Dots stay in the name, so an extension of "Outer.Inner" keeps both parts, and "Point(val x:
// Int)" stops at the parenthesis. A backquoted name is returned without its quotes. A backquote
// that is never closed yields an empty name.
std::string typeName(std::string_view s) {
  s = trim(s);
  if (!s.empty() && s.front() == '`') {
    size_t close = s.find('`', 1);
    if (close != std::string_view::npos) return std::string(s.substr(1, close - 1));
  }
  size_t n = 0;
  while (n < s.size() && (isWordByte(s[n]) || s[n] == '.')) ++n;
  return std::string(s.substr(0, n));
}

std::string wordAt(std::string_view s) { return std::string(cutWord(s).word); }

// Finds the name behind type parameters and a receiver. `a` marks where the current candidate
// starts and moves on at each blank or dot outside angle brackets. For "<T> List<T>.second(): T"
// it goes from 0 to "List", then past the dot to "second", and the parenthesis ends the search.
std::string kotlinFunName(std::string_view s) {
  s = trim(s);
  int depth = 0;
  size_t a = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      // The guard keeps depth from going negative on a '>' without a partner, such as the one in
      // an arrow.
      if (depth > 0) --depth;
    } else if (c == '`') {
      size_t close = s.find('`', i + 1);
      if (depth == 0 && close != std::string_view::npos) {
        return std::string(s.substr(i + 1, close - i - 1));
      }
      // Inside angle brackets a quoted name is jumped over whole, so that brackets, dots or blanks
      // within it are not counted.
      if (close != std::string_view::npos) i = close;
    } else if (depth == 0 && c == ' ') {
      size_t j = i;
      while (j < s.size() && s[j] == ' ') ++j;
      // Blanks between the name and its parenthesis belong to neither, so the candidate ends at
      // the first of them.
      if (j < s.size() && s[j] == '(') return std::string(trim(s.substr(a, i - a)));
      a = j;
      // The loop's own increment then lands on the first byte after the blanks.
      i = j - 1;
    } else if (depth == 0 && c == '(') {
      return std::string(trim(s.substr(a, i - a)));
    } else if (depth == 0 && c == '.') {
      a = i + 1;
    }
  }
  // Reached when no parenthesis follows on this line: the word at the last candidate is used.
  return wordAt(s.substr(std::min(a, s.size())));
}

// Operators need their own path because they have no word bytes: "+ (a: Money, b: Money)" gives
// "+", cut at the first blank or parenthesis. Names that start with a word byte or a backquote go
// through typeName, which also stops before type parameters.
std::string swiftFuncName(std::string_view s) {
  s = trim(s);
  if (s.empty()) return {};
  if (isWordByte(s.front()) || s.front() == '`') return typeName(s);
  size_t i = s.find_first_of(" (");
  if (i == std::string_view::npos || i == 0) return std::string(s);
  return std::string(s.substr(0, i));
}

const Words kKotlinModifiers{"public",   "private",  "protected",  "internal", "override",
                             "open",     "abstract", "final",      "sealed",   "data",
                             "enum",     "inner",    "inline",     "suspend",  "tailrec",
                             "operator", "infix",    "external",   "actual",   "expect",
                             "annotation", "value",  "noinline",   "crossinline"};
// "class" is left out although it can modify a member, because it also opens a type. swiftDecl
// tells the two apart by the next word.
const Words kSwiftModifiers{"public",      "private",    "fileprivate", "internal", "open",
                            "final",       "static",     "override",    "mutating", "nonmutating",
                            "convenience", "required",   "lazy",        "indirect", "distributed",
                            "nonisolated", "dynamic",    "optional",    "prefix",   "postfix",
                            "infix",       "package"};
const Words kTsModifiers{"export",   "default", "declare",  "abstract", "async",
                         "public",   "private", "protected", "static",  "readonly",
                         "override", "accessor", "get",     "set"};
// Statements such as "if (x) {" have the same shape as a method header in tsDecl, so these words
// are refused there by name.
const Words kTsNeverMethods{"if",     "for",   "while", "switch", "catch",  "function", "return",
                            "with",   "else",  "do",    "typeof", "await",  "yield",    "new",
                            "delete", "void",  "throw", "import", "super"};
const Words kRubyModifiers{"private",   "protected",           "public",
                           "private_class_method", "public_class_method", "module_function",
                           "memoize",   "memo_wise"};
// Checked against the name javaDecl's method pattern captures. The pattern lets blanks stand for
// the return type, so an indented "if (x) {" matches with the name "if" and has to be refused
// here.
const Words kJavaNeverMethods{"if",  "for",  "while", "switch",       "catch",
                              "return", "new", "else", "synchronized", "try"};

std::optional<Decl> found(std::string_view kind, std::string name) {
  return Decl{kind, std::move(name)};
}

std::optional<Decl> kotlinDecl(std::string_view line) {
  auto [w, r] = cutWord(cutModifiers(line, kKotlinModifiers));
  if (w == "fun") {
    auto next = cutWord(r);
    // "fun interface X" declares a type, so the word after "fun" is looked at before it is taken
    // for a function name.
    if (next.word == "interface") return found("interface", typeName(next.rest));
    return found("function", kotlinFunName(r));
  }
  if (w == "class") return found("class", typeName(r));
  if (w == "object") return found("object", typeName(r));
  if (w == "interface") return found("interface", typeName(r));
  if (w == "companion") {
    auto next = cutWord(r);
    if (next.word != "object") return std::nullopt;
    std::string name = typeName(next.rest);
    // A companion object may go unnamed: for "companion object {" typeName returns nothing, and
    // the language's default name is used so that the object is kept and its members nest under
    // it.
    return found("object", name.empty() ? "Companion" : name);
  }
  return std::nullopt;
}

std::optional<Decl> swiftDecl(std::string_view line) {
  auto [w, r] = cutWord(cutModifiers(line, kSwiftModifiers));
  // An extension is reported like a type, so the functions inside it get a parent with the
  // extended type's name.
  if (w == "enum" || w == "actor" || w == "struct" || w == "extension") {
    return found("class", typeName(r));
  }
  // The next word decides: "class var zero" is a property and is left out, "class func make()" is
  // a function, and anything else is taken as a type name.
  if (w == "class") {
    auto next = cutWord(r);
    if (next.word == "let" || next.word == "var" || next.word == "subscript") return std::nullopt;
    if (next.word == "func") return found("function", swiftFuncName(next.rest));
    return found("class", typeName(r));
  }
  if (w == "func") return found("function", swiftFuncName(r));
  if (w == "init") {
    // The initialiser needs a parenthesis, a failable mark or type parameters right after the
    // word. "init?(text: String)" passes because '?' is not a word byte and so starts the rest.
    if (!r.empty() && (r.front() == '(' || r.front() == '?' || r.front() == '!' || r.front() == '<')) {
      return found("function", "init");
    }
    return std::nullopt;
  }
  if (w == "protocol") return found("protocol", typeName(r));
  return std::nullopt;
}

const RE2& tsInitialiser() {
  // Matched against what follows the variable's name: an optional type, the equals sign, then the
  // start of a function, an arrow, a call or a tagged template. "= (a: number) => a + 1" matches
  // on its parenthesis and "= 5;" does not, so plain constants stay out of the outline. The
  // pattern is built on the first call and kept.
  static const RE2 re(R"(^(?::[^=]*)?=\s*(?:async\s*)?(?:\(|function\b|<|[\w$]+\s*=>|[\w$.]+\s*[(<]|[\w$.]+\s*`))");
  return re;
}

// Returns false as soon as a parenthesis closes before one opens, so ")(" fails although its
// counts agree.
bool balancedParens(std::string_view s) {
  int depth = 0;
  for (char c : s) {
    if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth < 0) {
      return false;
    }
  }
  return depth == 0;
}

std::optional<Decl> tsDecl(std::string_view line) {
  auto [w, r] = cutWord(cutModifiers(line, kTsModifiers));
  if (w == "let" || w == "var" || w == "const") {
    auto [v, after] = cutWord(r);
    // "const enum" is an enum, not a variable named "enum", so this test comes before the
    // initialiser is looked at.
    if (v == "enum") return found("enum", wordAt(after));
    if (!v.empty() && RE2::PartialMatch(re2::StringPiece(after.data(), after.size()), tsInitialiser())) {
      return found("variable", std::string(v));
    }
    return std::nullopt;
  }
  if (w == "enum") return found("enum", wordAt(r));
  if (w == "type") {
    auto [n, rest] = cutWord(r);
    // "type" can also be an ordinary name, so a name and then '=' or '<' are required: "type Id =
    // string" passes, "type = 5" has no name before the equals sign and fails.
    if (!n.empty() && !rest.empty() && (rest.front() == '=' || rest.front() == '<')) {
      return found("type", std::string(n));
    }
    return std::nullopt;
  }
  if (w == "class") {
    std::string_view n = cutWord(r).word;
    // After "export default" a class may have no name. The next word is then missing or is one of
    // these two keywords, and the symbol is called "default" instead of being dropped as nameless.
    if (n.empty() || n == "extends" || n == "implements") return found("class", "default");
    return found("class", std::string(n));
  }
  if (w == "function") {
    while (!r.empty() && (r.front() == '*' || r.front() == ' ' || r.front() == '\t')) r.remove_prefix(1);
    std::string n = wordAt(r);
    return found("function", n.empty() ? "default" : n);
  }
  if (w == "interface") return found("interface", wordAt(r));
  if (w == "namespace") return found("module", wordAt(r));
  // No keyword marks a method, so its shape must: a word, then '(' or '<', balanced parentheses
  // and a '{' at the end. "render() {" passes. A call taking a callback, such as "each(x => {",
  // fails on both the open parenthesis and the arrow.
  if (!w.empty() && !kTsNeverMethods.contains(w) && !r.empty() && (r.front() == '(' || r.front() == '<') &&
      trimEnd(r).ends_with('{') && balancedParens(r) && r.find("=>") == std::string_view::npos) {
    return found("function", std::string(w));
  }
  return std::nullopt;
}

std::optional<Decl> rubyDecl(std::string_view line) {
  auto [w, r] = cutWord(cutModifiers(line, kRubyModifiers));
  if (w == "def") {
    // The name is cut at fixed stop bytes rather than by cutWord, so "empty?" and "==" come out
    // whole. With no stop byte the search returns npos, and the minimum turns that into the full
    // length.
    std::string_view name = r.substr(0, std::min(r.size(), r.find_first_of(" (;\t\r")));
    size_t dot = name.rfind('.');
    // Drops the receiver: "self.build" becomes "build". A dot at the very end is left alone, since
    // nothing would remain after it.
    if (dot != std::string_view::npos && dot + 1 < name.size()) name = name.substr(dot + 1);
    return found("function", std::string(name));
  }
  // The capital letter is what keeps "class << self" out. Methods inside such a block therefore
  // take the enclosing class as their parent.
  if ((w == "class" || w == "module") && !r.empty() && r.front() >= 'A' && r.front() <= 'Z') {
    return found(w == "class" ? "class" : "module",
                 std::string(r.substr(0, std::min(r.size(), r.find_first_of(" <;\t\r")))));
  }
  return std::nullopt;
}

std::optional<Decl> pythonDecl(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  // Only "async", "class" and "def" open a declaration.
  if (!line.starts_with("def") && !line.starts_with("class") && !line.starts_with("async")) return std::nullopt;
  // The prefix test above also admits words such as "default", so whole words are compared from
  // here on.
  auto cut = cutWord(line);
  // "async with" and "async for" fall through to the end, because only "def" or "class" after it
  // is accepted.
  if (cut.word == "async") cut = cutWord(cut.rest);
  if (cut.word == "def") return found("function", wordAt(cut.rest));
  if (cut.word == "class") return found("class", wordAt(cut.rest));
  return std::nullopt;
}

std::optional<Decl> goDecl(std::string_view line) {
  // The optional group passes over a receiver, so "func (s *Server) Start(" gives "Start". A
  // function literal has no name before its parameters and does not match. The letter classes are
  // spelled out because \w in RE2 covers ASCII only.
  static const RE2 fn(R"(^func\s+(?:\([^)]*\)\s*)?([\pL_][\pL\pN_]*)\s*[(\[])");
  // Only structs and interfaces are matched; a type defined from another type is not outlined.
  static const RE2 type(R"(^type\s+([\pL_][\pL\pN_]*)\s+(?:\[[^\]]*\]\s*)?(struct|interface)\b)");
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  re2::StringPiece in(line.data(), line.size());
  std::string name, what;
  if (RE2::PartialMatch(in, fn, &name)) return found("function", name);
  if (RE2::PartialMatch(in, type, &name, &what)) {
    return found(what == "interface" ? "interface" : "class", name);
  }
  return std::nullopt;
}

std::optional<Decl> javaDecl(std::string_view line) {
  // Tried before the method pattern. Records and enums are reported as "class".
  static const RE2 type(
      R"(^\s*(?:(?:public|protected|private|static|final|abstract|sealed|non-sealed|strictfp)\s+)*(class|interface|enum|record)\s+(\w+))");
  // The body's '{' must end the line, so abstract methods and calls ending in ';' do not match.
  // Modifiers are optional and can also be read as the return type, which is how the constructor
  // "public A(int x) {" is found.
  static const RE2 method(
      R"(^\s*(?:(?:public|protected|private|static|final|abstract|synchronized|native|default)\s+)*(?:<[^>]*>\s*)?[\w<>\[\],.? ]+\s+(\w+)\s*\([^;{]*\)\s*(?:throws\s+[\w,. ]+)?\{\s*$)");
  re2::StringPiece in(line.data(), line.size());
  std::string what, name;
  if (RE2::PartialMatch(in, type, &what, &name)) {
    return found(what == "interface" ? "interface" : "class", name);
  }
  if (RE2::PartialMatch(in, method, &name) && !kJavaNeverMethods.contains(name)) {
    return found("function", name);
  }
  return std::nullopt;
}

std::optional<Decl> rustDecl(std::string_view line) {
  static const RE2 fn(
      R"re(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:default\s+)?(?:const\s+)?(?:async\s+)?(?:unsafe\s+)?(?:extern\s+"[^"]*"\s+)?fn\s+(\w+))re");
  // Type parameters after the keyword are passed over, so "impl<T> Stack<T>" is named "Stack" and
  // its functions nest under that name.
  static const RE2 type(
      R"(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:unsafe\s+)?(struct|enum|trait|union|mod|impl)\b(?:<[^>]*>)?\s*(\w+))");
  re2::StringPiece in(line.data(), line.size());
  std::string what, name;
  if (RE2::PartialMatch(in, fn, &name)) return found("function", name);
  if (RE2::PartialMatch(in, type, &what, &name)) return found(what == "mod" ? "module" : "class", name);
  return std::nullopt;
}

const Language kKotlin{{"//", true, true, "\"", false, true, false}, kotlinDecl, EndRule::kIndent, &kWordOrAnnotation};
const Language kSwift{{"//", true, true, "\"", false, true, false}, swiftDecl, EndRule::kIndent, &kWordOrAnnotation};
const Language kTypeScript{{"//", true, false, "", true, false, false}, tsDecl, EndRule::kIndent, &kWordOrAnnotation};
const Language kRuby{{"#", false, false, "", false, false, true}, rubyDecl, EndRule::kEndWord, &kWordOrAnnotation};
const Language kPython{{"#", false, false, "\"'", false, false, false}, pythonDecl, EndRule::kIndent, &kPythonOpeners};
// Go, Java and Rust leave the end rule at indentation and set no openers, so their finders see
// each non-blank line whole and deal with the indentation themselves.
const Language kGo{{"//", true, false, "", true, true, false}, goDecl};
const Language kJava{{"//", true, false, "\"", false, true, false}, javaDecl};
const Language kRust{{"//", true, true, "", false, true, false}, rustDecl};

// Returns null for a path without a known name or extension. The Ruby file names are compared
// exactly, extensions without regard to case.
const Language* languageFor(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string_view base = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  if (base == "Capfile" || base == "Gemfile" || base == "Rakefile" || base == "Guardfile") return &kRuby;
  // The last dot counts, so "a.d.ts" is looked up as ".ts".
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  std::string ext(base.substr(dot));
  // Taking the byte as unsigned char keeps it in the range std::tolower accepts.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::array<std::pair<std::string_view, const Language*>, 20> kByExt{{
      {".kt", &kKotlin},     {".kts", &kKotlin},    {".swift", &kSwift},   {".ts", &kTypeScript},
      {".tsx", &kTypeScript}, {".mts", &kTypeScript}, {".cts", &kTypeScript}, {".js", &kTypeScript},
      {".jsx", &kTypeScript}, {".mjs", &kTypeScript}, {".cjs", &kTypeScript}, {".rb", &kRuby},
      {".ru", &kRuby},       {".rake", &kRuby},     {".thor", &kRuby},     {".gemspec", &kRuby},
      {".py", &kPython},     {".go", &kGo},         {".java", &kJava},     {".rs", &kRust},
  }};
  for (const auto& [e, lang] : kByExt) {
    if (e == ext) return lang;
  }
  return nullptr;
}

// A masked line, its indentation (tabs count four, carriage returns
// nothing; -1 for a blank line) and where its first other byte is.
struct Line {
  // A view into the masked text, which must outlive the line.
  std::string_view text;
  int indent;
  // Counted from the start of this line. On a blank line it equals the line's length, so it must
  // not be used as an index there.
  size_t first;
};

// The first line feed at or after k, or n.
size_t lineEnd(const char* base, size_t k, size_t n) {
#ifdef __SSE2__
  const __m128i feeds = _mm_set1_epi8('\n');
  // A block is loaded only when all sixteen bytes lie before n, so nothing past the text is read.
  // The remainder, or the whole search without SSE2, is left to memchr.
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k));
    const int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, feeds));
    // Bit i of the mask stands for byte i, so the lowest set bit is the first line feed: a mask of
    // 101000 in binary gives k + 3.
    if (bits != 0) return k + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
  }
#endif
  const void* nl = std::memchr(base + k, '\n', n - k);
  return nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - base) : n;
}

// Splits at line feeds and measures each line's indentation in the same
// pass: the leading blanks are read once, and the search for the line feed
// starts past them (masked comments and strings leave long runs of spaces).
// Lines are short, so both scans run inline sixteen bytes at a time rather
// than through a library call per line.
std::vector<Line> measuredLines(std::string_view s) {
  std::vector<Line> out;
  // A guess of one line per 32 bytes, which only saves reallocations.
  out.reserve(s.size() / 32 + 1);
  const char* const base = s.data();
  const size_t n = s.size();
  size_t start = 0;
  while (true) {
    size_t k = start;
    int indent = 0;
#ifdef __SSE2__
    const __m128i spaces = _mm_set1_epi8(' ');
    for (; k + 16 <= n;) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k));
      // The inversion makes set bits mean "not a space". It also sets the upper sixteen bits,
      // which stand for no byte, and without the final mask a block of sixteen spaces would never
      // read as zero.
      const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, spaces))) & 0xffffu;
      if (other == 0) {
        k += 16;
        indent += 16;
        continue;
      }
      const unsigned run = static_cast<unsigned>(__builtin_ctz(other));
      k += run;
      indent += static_cast<int>(run);
      break;
    }
#else
    for (uint64_t w; k + 8 <= n; k += 8, indent += 8) {
      std::memcpy(&w, base + k, 8);
      // The loaded bytes are compared with eight spaces. All eight are equal, so byte order does
      // not matter; a mixed block is left for the loop below.
      if (w != 0x2020202020202020ull) break;
    }
#endif
    // Takes over wherever the block scan stopped, for tabs, carriage returns and the last few
    // bytes. A tab and two spaces measure 4 + 1 + 1 = 6.
    for (; k < n; ++k) {
      const char c = base[k];
      if (c == ' ') {
        indent += 1;
      } else if (c == '\t') {
        indent += 4;
      } else if (c != '\r') {
        break;
      }
    }
    size_t end = n;
    if (k < n && base[k] != '\n') {
      end = lineEnd(base, k, n);
    } else {
      end = k;
      indent = -1;
    }
    out.push_back({s.substr(start, end - start), indent, k - start});
    // This comes before the step past the line feed, so start never exceeds n. A text that ends in
    // a line feed yields one more blank line, and an empty text yields a single blank line.
    if (end == n) return out;
    start = end + 1;
  }
}

bool endsWithOpener(std::string_view t) {
  for (std::string_view e : {"{", "(", "[", "=", "=>", "->", ":", ","}) {
    if (t.ends_with(e)) return true;
  }
  return false;
}

// What a line at the declaration's own indentation does to its block.
enum class AtSameIndent { kExtends, kEndsOnIt, kEndsBefore };

// The block's last line from declaration line i: blank lines are passed
// over, deeper lines extend it, a shallower line ends it, and a line at the
// same indentation is judged by the language's rule.
template <class Rule>
int endOfBlock(const std::vector<Line>& lines, int i, Rule same) {
  const int d = lines[static_cast<size_t>(i)].indent;
  // Moves only on non-blank lines, so blank lines behind a block stay out of it, and a declaration
  // with nothing under it ends on its own line.
  int last = i;
  for (size_t j = static_cast<size_t>(i) + 1; j < lines.size(); ++j) {
    const int indent = lines[j].indent;
    if (indent < 0) continue;
    if (indent > d) {
      last = static_cast<int>(j);
      continue;
    }
    if (indent < d) break;
    const AtSameIndent v = same(trimEnd(lines[j].text.substr(lines[j].first)));
    if (v == AtSameIndent::kEndsBefore) break;
    last = static_cast<int>(j);
    if (v == AtSameIndent::kEndsOnIt) break;
  }
  return last;
}

// A closing bracket ends the block unless its line opens something again. In Python's "def long(",
// "    a,", "):", "    return a" the third line closes and reopens, so the block runs to the
// fourth. "} else {" works the same way. A '{' on a line of its own belongs to the declaration
// above it.
int endByIndent(const std::vector<Line>& lines, int i) {
  return endOfBlock(lines, i, [](std::string_view t) {
    if (!t.empty() && (t.front() == ')' || t.front() == ']' || t.front() == '}' || t.front() == '>')) {
      return endsWithOpener(t) ? AtSameIndent::kExtends : AtSameIndent::kEndsOnIt;
    }
    return !t.empty() && t.front() == '{' ? AtSameIndent::kExtends : AtSameIndent::kEndsBefore;
  });
}

// "rescue", "ensure" and "else" stand at the indentation of their "def" but are still inside it,
// as is the ')' of a parameter list spread over lines. Whole words are compared, so "end.freeze"
// closes the block and "ending" does not.
int endByEndWord(const std::vector<Line>& lines, int i) {
  return endOfBlock(lines, i, [](std::string_view t) {
    std::string_view w = cutWord(t).word;
    if (w == "end") return AtSameIndent::kEndsOnIt;
    if (w == "rescue" || w == "ensure" || w == "else" || t.starts_with(')')) return AtSameIndent::kExtends;
    return AtSameIndent::kEndsBefore;
  });
}

}  // namespace

base::Result<std::vector<Symbol>> FallbackOutliner(std::string_view path, std::string_view text) {
  std::vector<Symbol> out;
  const Language* lang = languageFor(path);
  if (lang == nullptr || internal::IsBinary(text)) return out;
  // The whole text is masked before it is split, since a comment or string can span lines. Symbol
  // ranges are counted on the masked copy, so they fit the source only as long as masking keeps
  // the line feeds.
  const std::string masked = internal::Mask(lang->mask, text);
  const std::vector<Line> lines = measuredLines(masked);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.indent < 0) continue;
    std::string_view text = line.text;
    if (lang->openers != nullptr) {
      // Blank lines were skipped above, so this index is within the line.
      if (!(*lang->openers)[static_cast<unsigned char>(line.text[line.first])]) continue;
      // These finders pass over the indentation first anyway.
      text.remove_prefix(line.first);
    }
    std::optional<Decl> d = lang->decl(text);
    if (!d || d->name.empty()) continue;
    const int ii = static_cast<int>(i);
    const int e = lang->end == EndRule::kIndent ? endByIndent(lines, ii) : endByEndWord(lines, ii);
    // Line indices turn into one-based numbers with both ends included. The parent stays -1 until
    // the nesting pass.
    out.push_back({std::move(d->name), std::string(d->kind), {ii + 1, e + 1}, -1});
  }
  std::vector<int> open;
  for (size_t k = 0; k < out.size(); ++k) {
    Symbol& s = out[k];
    while (!open.empty() && out[static_cast<size_t>(open.back())].Range.End < s.Range.Start) {
      open.pop_back();
    }
    if (!open.empty()) {
      const Symbol& parent = out[static_cast<size_t>(open.back())];
      s.Parent = open.back();
      // Keeps a child within its parent. The parent was clipped in its own turn, so the rule holds
      // through all levels.
      if (parent.Range.End < s.Range.End) s.Range.End = parent.Range.End;
    }
    open.push_back(static_cast<int>(k));
  }
  return out;
}

}  // namespace tandrel::anchors
