// Parameter names read out of a declaration's parameter text without a
// parser, for every language alike: lists split at top-level commas with
// brackets, generic angles and quotes respected, and destructuring patterns.
#include "symbols/indexer/internal/resolver.h"
#include "text/unicode.h"

namespace tandrel::symbols::indexer::resolver {
namespace {

constexpr std::string_view kCut = "\xE2\x80\xA6";  // the outline's mark of a cut text
// Bounds the mutual recursion of patternNames and bindParam: patterns at depth 0 to 7 are read,
// and deeper ones bind no names.
constexpr int kPatternDepth = 8;

bool isQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

// Keeps the first occurrence only, in order. The views point into the parameter text, which must
// outlive the set.
void addName(std::vector<std::string_view>& set, std::string_view name) {
  if (std::find(set.begin(), set.end(), name) == set.end()) set.push_back(name);
}

void bindParam(std::string_view param, std::vector<std::string_view>& set, int depth);

// The pattern must start with its opening bracket, as bindParam makes sure. Whatever follows the
// last matching closer is ignored, and a pattern that doesn't split cleanly adds nothing.
void patternNames(std::string_view pattern, std::vector<std::string_view>& set, int depth) {
  char open = pattern.front();
  char close = open == '[' ? ']' : open == '{' ? '}' : ')';
  size_t end = pattern.rfind(close);
  if (depth >= kPatternDepth || end == std::string_view::npos || end == 0) return;
  auto [parts, ok] = splitList(pattern.substr(1, end - 1), false);
  if (!ok) return;
  for (std::string_view element : parts) {
    if (open == '{') {
      // In an object pattern the name bound stands after the colon: { a: b, c } binds b and c, not
      // a. In the other patterns bindParam takes the text before a colon as the name and the rest
      // as its type.
      auto [head, rest, colon] = cutParam(element);
      if (colon) element = rest;
    }
    bindParam(element, set, depth + 1);
  }
}

void bindParam(std::string_view param, std::vector<std::string_view>& set, int depth) {
  // Default value and type go first, then the marks of rest, splat and reference parameters, so
  // the name is the last word left: "...args: string[]" gives args, and "final int x = 3" gives x.
  std::string_view head = text::TrimSpace(paramHead(param));
  while (!head.empty() && (head.front() == '.' || head.front() == '*' || head.front() == '&'))
    head.remove_prefix(1);
  if (head.empty()) return;
  if (head.front() == '{' || head.front() == '[' || head.front() == '(')
    return patternNames(head, set, depth);
  if (std::string_view name = trailingName(head); !name.empty()) addName(set, name);
}

// The text inside the list's parentheses; a Ruby list may have none.
std::pair<std::string_view, bool> paramListInner(std::string_view text, bool kotlin) {
  text = text::TrimSpace(text);
  size_t open = 0;
  if (!text.starts_with("(")) {
    size_t ctor = kotlin ? text.find("constructor(") : std::string_view::npos;
    if (ctor == std::string_view::npos) return {text, true};
    // The offset of the parenthesis itself, so that modifiers ahead of a Kotlin constructor are
    // passed over: "private constructor(val a: Int)" yields "val a: Int".
    open = ctor + std::string_view("constructor").size();
  }
  if (!closesAtEnd(text, open)) return {{}, false};
  return {text.substr(open + 1, text.size() - open - 2), true};
}

}  // namespace

// Bytes from 0x80 up count as part of a name, which keeps UTF-8 names whole without decoding them.
bool isNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

// text[at] must be a quote. Returns the index of the closing quote's last byte, so a caller's own
// ++i moves past it; for a triple quote that is the third mark. An unclosed quote gives false.
std::pair<size_t, bool> quotedEnd(std::string_view text, size_t at) {
  char q = text[at];
  if (q == '"' && text.substr(at, 3) == "\"\"\"") {
    size_t close = text.find("\"\"\"", at + 3);
    if (close == std::string_view::npos) return {0, false};
    return {close + 2, true};
  }
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == q) return {i, true};
  }
  return {0, false};
}

// Unbalanced brackets or an unclosed quote fail the whole list, but an angle left open does not.
// Empty text gives one empty part, as does the end of a trailing comma; bindParam skips both.
std::pair<std::vector<std::string_view>, bool> splitList(std::string_view text, bool angles) {
  std::vector<std::string_view> parts;
  int brackets = 0, angle = 0;
  bool defaultValue = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (isQuote(c)) {
      auto [end, ok] = quotedEnd(text, i);
      if (!ok) return {{}, false};
      i = end;
    } else if (c == '(' || c == '[' || c == '{') {
      ++brackets;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--brackets < 0) return {{}, false};
    } else if (c == ',' && brackets == 0 && angle == 0) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
      defaultValue = false;
    } else if (angles && c == '<' && !defaultValue) {
      // Angles count only before a default value: "a: Map<K, V>, b" splits at the second comma
      // alone, while in "a = x < y, b" the '<' is a comparison and must not hide the comma. A '>'
      // in "->" closes nothing.
      ++angle;
    } else if (angles && c == '>' && !defaultValue && angle > 0 && (i == 0 || text[i - 1] != '-')) {
      --angle;
    } else if (c == '=' && brackets == 0 && angle == 0) {
      defaultValue = true;
    }
  }
  if (brackets != 0) return {{}, false};
  parts.push_back(text.substr(start));
  return {parts, true};
}

std::string_view paramHead(std::string_view param) {
  int depth = 0;
  for (size_t i = 0; i < param.size(); ++i) {
    char c = param[i];
    if (isQuote(c)) {
      // A quote without a partner is passed over like any other character.
      size_t close = param.find(c, i + 1);
      if (close != std::string_view::npos) i = close;
    } else if (c == '(' || c == '<' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == '>' || c == ']' || c == '}') {
      if (depth > 0) --depth;
    } else if (depth == 0 && c == '=') {
      return param.substr(0, i);
    } else if (depth == 0 && c == ':') {
      // Looks back over the word before the colon for an '@'. In "@field:Inject x: Int" the first
      // colon belongs to the annotation, and the second one ends the head.
      size_t run = i;
      while (run > 0 && isNameByte(static_cast<unsigned char>(param[run - 1]))) --run;
      if (run > 0 && param[run - 1] == '@') continue;  // a use-site target such as @field:
      return param.substr(0, i);
    }
  }
  return param;
}

// The flag is true only if a colon ended the head: "a: Int" gives "a", " Int" and true, while "a =
// 1" gives "a ", an empty rest and false.
std::tuple<std::string_view, std::string_view, bool> cutParam(std::string_view param) {
  std::string_view head = paramHead(param);
  if (head.size() < param.size() && param[head.size()] == ':')
    return {head, param.substr(head.size() + 1), true};
  return {head, "", false};
}

std::string_view trailingName(std::string_view text) {
  text = text::TrimSpace(text);
  while (!text.empty() && (text.back() == '?' || text.back() == '!')) text.remove_suffix(1);
  if (text.ends_with('`')) {
    // The size check keeps the subtraction from wrapping around for a lone backtick.
    size_t open = text.size() < 2 ? std::string_view::npos : text.rfind('`', text.size() - 2);
    if (open == std::string_view::npos) return "";
    return text.substr(open + 1, text.size() - open - 2);
  }
  size_t n = text.size();
  while (n > 0 && isNameByte(static_cast<unsigned char>(text[n - 1]))) --n;
  std::string_view name = text.substr(n);
  // A word starting with a digit is a number, not a name.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return "";
  return name;
}

std::pair<std::vector<std::string_view>, bool> readParamNames(std::string_view text,
                                                              std::string_view fam) {
  // The second value is false only for a cut text, whose missing part may hold more names. A text
  // that can't be split is reported as whole, with no names.
  if (text.size() > 2 && text.ends_with(kCut)) return {{}, false};
  auto [inner, found] = paramListInner(text, fam == "kotlin");
  if (!found) return {{}, true};
  // In Ruby '<' and '>' never group, so they don't hold back a comma.
  auto [parts, ok] = splitList(inner, fam != "ruby");
  if (!ok) return {{}, true};
  std::vector<std::string_view> set;
  for (std::string_view part : parts) bindParam(part, set, 0);
  return {set, true};
}

std::pair<std::vector<std::string_view>, bool> parenParts(std::string_view text) {
  text = text::TrimSpace(text);
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return {{}, false};
  return splitList(text.substr(1, text.size() - 2), true);
}

// Checks that the parenthesis at `open` is closed by the last byte and not sooner. For "(a) + (b)"
// the text between is "a) + (b", whose first ')' takes the bracket count below zero.
bool closesAtEnd(std::string_view text, size_t open) {
  if (text.size() < open + 2 || text.back() != ')') return false;
  return splitList(text.substr(open + 1, text.size() - open - 2), true).second;
}

bool hasWord(std::string_view text, std::string_view word) {
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) {
    // Both neighbours must be no name bytes: "in" is not found at the start of "int in x", but is
    // found at index 4.
    bool before = at > 0 && isNameByte(static_cast<unsigned char>(text[at - 1]));
    size_t end = at + word.size();
    bool after = end < text.size() && isNameByte(static_cast<unsigned char>(text[end]));
    if (!before && !after) return true;
  }
  return false;
}

bool Resolver::isLocalParameter(Sym* from, std::string_view name) {
  bool local = false;
  enclosing(from, [&](Sym* s) {
    if (s->row->Params.empty()) return false;
    // The parameters are read on first need and kept on the symbol, so later lookups of other
    // names reuse them.
    if (!s->paramsRead) {
      s->paramsRead = true;
      std::tie(s->params, s->paramsWhole) = readParamNames(s->row->Params, s->family);
    }
    // With a cut list the name could be in the missing part, so it is taken for a parameter.
    if (!s->paramsWhole || std::find(s->params.begin(), s->params.end(), name) != s->params.end())
      return local = true;
    return false;
  });
  return local;
}

}  // namespace tandrel::symbols::indexer::resolver
