// Canonical operation keys: the roads a step's action takes to its key, and
// the masks that fold instance ids out of routes, slots and form keys.
#include "behavior/keys.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include <array>
#include <vector>

#include "base/join.h"
#include "base/sha256.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::behavior {
namespace {

// The four expressions, compiled once and only read afterwards. Latin-1 mode
// matches byte by byte, so invalid UTF-8 in a route never stops a match.
re2::RE2::Options byteOptions() {
  re2::RE2::Options o;
  o.set_encoding(re2::RE2::Options::EncodingLatin1);
  return o;
}
// Captures the resource and the action, each up to the next slash, question mark or hash:
// /avo/resources/orders/actions/refund?x=1 gives "orders" and "refund". It is built on the first
// call, and later calls share it.
const re2::RE2& adminActionRE() {
  static const re2::RE2 re("/resources/([^/?#]+)/actions/([^/?#]+)", byteOptions());
  return re;
}
// Matches only digits that fill the whole bracket, so [12] is a position and [a12] is not. The
// round form below works the same way.
const re2::RE2& squarePositionRE() {
  static const re2::RE2 re(R"(\[\d+\])", byteOptions());
  return re;
}
const re2::RE2& roundPositionRE() {
  static const re2::RE2 re(R"(\(\d+\))", byteOptions());
  return re;
}
// Takes a run of digits as one match, so a number becomes a single mark whatever its length.
const re2::RE2& digitsRE() {
  static const re2::RE2 re(R"(\d+)", byteOptions());
  return re;
}

// The text found where a value was removed. It counts as no value, both as a single argument and
// as the whole argument list.
constexpr std::string_view kRedacted = "[redacted]";

std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }
bool asciiDigit(char c) { return c >= '0' && c <= '9'; }
bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool hexDigit(char c) { return asciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Stops at the first character that fails. Empty text gives true, so callers for which empty is
// not acceptable test for it first.
template <class Fn>
bool allRunes(std::string_view s, Fn fn) {
  while (!s.empty()) {
    auto d = text::DecodeRune(s);
    if (!fn(d.rune)) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

bool anyDigitRune(std::string_view s) {
  // The test is turned round: not all characters are non-digits means that at least one is a
  // digit. Empty text gives false.
  return !allRunes(s, [](char32_t r) { return !text::IsDigit(r); });
}

std::vector<std::string_view> splitOn(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one past the end so that the last piece is pushed as well. Empty pieces are kept, so /a/
  // gives "", "a" and "", and joining with the same separator restores the text. The pieces are
  // views and live only as long as s does.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Arguments cut at the commas outside () and [].
std::vector<std::string_view> splitArgs(std::string_view args) {
  std::vector<std::string_view> parts;
  // One counter serves both kinds of bracket. "f(a, b), c" gives "f(a, b)" and " c", with the
  // spaces left for the caller to trim.
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    char c = args[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      // A closing bracket without a partner leaves the depth at 0. Below zero, the commas after it
      // would no longer cut.
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      parts.push_back(args.substr(start, i - start));
      start = i + 1;
    }
  }
  // The rest is pushed even when empty, so the result has at least one part, and empty arguments
  // give one empty part.
  parts.push_back(args.substr(start));
  return parts;
}

bool usableValue(std::string_view v) { return !v.empty() && v != kRedacted && v != "null"; }

struct NameValue {
  std::string name;
  std::string value;
};
// Cuts at the first equals sign, so "a=b=c" is the name a with the value "b=c". A part without one
// is positional and gives nothing.
std::optional<NameValue> cutAssignment(std::string_view part) {
  auto eq = part.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return NameValue{trimmed(part.substr(0, eq)), trimmed(part.substr(eq + 1))};
}

// Returns the first usable value under that name. An empty, null or redacted one is passed over,
// so "to=null, to=Cart" gives Cart. An empty result means that none was found.
std::string namedArg(std::string_view args, std::string_view name) {
  for (auto part : splitArgs(args)) {
    auto nv = cutAssignment(part);
    if (nv && nv->name == name && usableValue(nv->value)) return nv->value;
  }
  return "";
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Decides whether an argument names one particular thing, which must stay out of the key or each
// instance would become its own operation. The name is tried first, so orderId counts through its
// ending whatever its value. Otherwise a digit in the value is enough, as in page=2.
bool isInstanceParam(std::string_view name, std::string_view value) {
  std::string lower = lowerText(name);
  for (std::string_view whole : {"id", "key", "uuid", "token", "slug"}) {
    if (lower == whole) return true;
  }
  for (std::string_view end : {"id", "key", "url", "path", "index"}) {
    if (endsWith(lower, end)) return true;
  }
  return anyDigitRune(value);
}

bool isSimpleEnumValue(std::string_view v) {
  // The limit of 32 is in bytes, so text outside ASCII reaches it with fewer characters. Digits
  // and spaces fail the character test below.
  if (v.empty() || v.size() > 32 || v == "null" || v == "true" || v == "false") return false;
  return allRunes(v, [](char32_t r) { return text::IsLetter(r) || r == '_' || r == '-'; });
}

// Turns navigation arguments into the part of the key between the brackets. "to=OrderDetail(id=4,
// tab=items)" drops the id and gives "OrderDetail, tab=items". An empty result tells
// typedCanonical to try its other sources for the route.
std::string routeFromArgs(std::string_view args) {
  std::string route = namedArg(args, "route");
  if (route.empty()) route = namedArg(args, "to");
  if (route.empty()) {
    auto parts = splitArgs(args);
    // A single positional argument is taken as the route only if it holds no equals sign, so an
    // unrelated named argument is not mistaken for one.
    if (parts.size() == 1 && parts[0].find('=') == std::string_view::npos)
      route = trimmed(parts[0]);
  }
  if (!usableValue(route)) return "";
  auto call = cutTypedCall(route);
  // A path such as /orders/4 is not a typed call and is given up here.
  if (!call) return "";
  if (!call->HasArgs) return call->Name;
  std::vector<std::string> qualifiers;
  for (auto part : splitArgs(call->Args)) {
    // At most two qualifiers, in the order of the arguments, which bounds how finely one route is
    // split.
    if (qualifiers.size() == 2) break;
    auto nv = cutAssignment(part);
    if (!nv || isInstanceParam(nv->name, nv->value) || !usableValue(nv->value)) continue;
    std::string value = nv->value;
    // A value that is itself a call shrinks to its name, so filter=ByStatus(open) becomes
    // filter=ByStatus. Without this the brackets would fail the enum test below.
    if (auto inner = cutTypedCall(value); inner && inner->HasArgs) value = inner->Name;
    if (!isSimpleEnumValue(value)) continue;
    qualifiers.push_back(nv->name + "=" + value);
  }
  if (qualifiers.empty()) return call->Name;
  return call->Name + ", " + base::Join(qualifiers, ", ");
}

// Returns the bare value of the first argument that looks like a fixed choice, named or
// positional: "id=4, tab=orders" gives orders. A named argument that fails is skipped whole and
// not tried again as positional text.
std::string firstNonIDArg(std::string_view args) {
  for (auto part : splitArgs(args)) {
    if (auto nv = cutAssignment(part)) {
      if (!isInstanceParam(nv->name, nv->value) && isSimpleEnumValue(nv->value)) return nv->value;
      continue;
    }
    std::string value = trimmed(part);
    if (isSimpleEnumValue(value)) return value;
  }
  return "";
}

std::string withArg(std::string_view name, std::string_view arg) {
  return std::string(name) + "(" + std::string(arg) + ")";
}

// Tells whether one dotted part of a form key names an instance. The parts in before are those to
// its left, already masked.
bool isFormInstancePart(std::string_view part, const std::vector<std::string>& before) {
  if (part.empty()) return false;
  if (isInstanceToken(part)) return true;
  for (char c : part) {
    if (asciiDigit(c) || c == '/') return true;
  }
  // One letter, a dash and at least one more character, as in "a-xyz".
  if (part.size() >= 3 && part[1] == '-' && asciiLetter(part[0])) return true;
  auto dash = part.find('-');
  // With two or more parts to the left, a part that repeats an earlier one before its dash is an
  // instance of it: in form.item.item-abc the head "item" was seen before, so the last part is
  // masked.
  if (before.size() >= 2 && dash != std::string_view::npos && dash > 0) {
    auto head = part.substr(0, dash);
    for (const auto& earlier : before) {
      if (earlier == head) return true;
    }
  }
  return false;
}

struct HTTPAction {
  std::string method;
  std::string path;
};
// Splits "POST /orders" at the first space. The method must be one of the six in capitals and the
// path must not be empty. Other text goes on to the typed-call rules.
std::optional<HTTPAction> splitHTTPAction(std::string_view typed) {
  auto space = typed.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto method = typed.substr(0, space);
  static constexpr std::array<std::string_view, 6> kMethods = {"GET",  "PUT",   "HEAD",
                                                               "POST", "PATCH", "DELETE"};
  bool known = false;
  for (auto m : kMethods) known = known || m == method;
  std::string path = trimmed(typed.substr(space + 1));
  if (!known || path.empty()) return std::nullopt;
  return HTTPAction{std::string(method), path};
}

std::string adminSubkey(std::string_view resource, std::string_view action) {
  return maskIDSegments(resource) + "/" + maskIDSegments(action);
}

// Tries the sources in order: the resource and action of the hint, then its path, then the route
// after the step. A hint with the path /admin/resources/users/actions/ban and no resource fails
// the first test, and the path gives users/ban.
std::string avoActionSubkey(const ServerHint* hint, std::string_view route_after) {
  std::string resource, action;
  if (hint) {
    if (!hint->Resource.empty() && !hint->ActionID.empty()) {
      return adminSubkey(hint->Resource, hint->ActionID);
    }
    if (matchAdminAction(hint->Path, &resource, &action)) return adminSubkey(resource, action);
  }
  if (matchAdminAction(route_after, &resource, &action)) return adminSubkey(resource, action);
  return "";
}

struct KeyCategory {
  std::string key;
  Category category;
};

KeyCategory httpCanonical(const HTTPAction& http, std::string_view op_name,
                          std::string_view route_after, const ServerHint* hint) {
  // Only GET and HEAD count as reads. The method decides this also when the key below is an
  // operation name.
  Category category = (http.method == "GET" || http.method == "HEAD") ? "read" : "action";
  // GraphQL requests usually share one path, so the operation name tells them apart: POST /graphql
  // with the name GetCart gives the key GetCart. A name with a comma is not used, and the method
  // and path stay the key.
  if (!op_name.empty() && op_name.find(',') == std::string_view::npos &&
      lowerText(http.path).find("graphql") != std::string::npos) {
    return {std::string(op_name), category};
  }
  std::string key = http.method + " " + http.path;
  // These steps share one typed action whatever they run, so the resource and action are added to
  // tell them apart. Without a subkey the plain key stays.
  if (http.path.starts_with("avo/actions#")) {
    std::string sub = avoActionSubkey(hint, route_after);
    if (!sub.empty()) key += "(" + sub + ")";
  }
  return {key, category};
}

bool nameIn(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    if (n == name) return true;
  }
  return false;
}

KeyCategory typedCanonical(const model::Action& action, std::string_view typed,
                           std::string_view typed_route, std::string_view route_after) {
  auto call = cutTypedCall(typed);
  if (!call) {
    // Free text is kept as it is except for its numbers, so "Add 3 items" and "Add 12 items" both
    // become "Add # items".
    std::string key(typed);
    re2::RE2::GlobalReplace(&key, digitsRE(), "#");
    return {key, "action"};
  }
  const std::string& name = call->Name;
  if (nameIn(name, {"Go", "Push", "Show", "Open", "Route", "Present", "Navigate"})) {
    // The sources go from the action's own arguments to the typed route and then to the route
    // after it. "Push" without arguments that ends on /orders/42 gives Push(/orders/:id).
    std::string route = call->HasArgs ? routeFromArgs(call->Args) : "";
    if (route.empty()) route = cleanRoute(typed_route);
    if (route.empty()) route = routeHead(route_after);
    return {route.empty() ? name : withArg(name, route), "navigation"};
  }
  if (nameIn(name, {"Back", "Close", "Dismiss"})) return {name, "navigation"};
  if (nameIn(name, {"SetForm", "SetField", "SetInput"})) {
    if (call->HasArgs) {
      // An explicit key is preferred to the target's ref, and its instance parts are masked:
      // key=items.3.qty gives items.#.qty. With neither, the bare name remains.
      if (auto key = namedArg(call->Args, "key"); !key.empty()) {
        return {withArg(name, maskFormKey(key)), "form"};
      }
    }
    if (action.Target && !action.Target->Ref.empty()) {
      return {withArg(name, NormalizeSlot(action.Target->Ref)), "form"};
    }
    return {name, "form"};
  }
  if (nameIn(name, {"SelectTab", "SwitchTab", "SelectFilter", "SelectSegment"})) {
    if (call->HasArgs) {
      if (auto value = firstNonIDArg(call->Args); !value.empty()) {
        return {withArg(name, value), "navigation"};
      }
    }
    return {name, "navigation"};
  }
  // The arguments of other calls are dropped, so submitOrder() and submitOrder(id=4) share one
  // key.
  return {name, "action"};
}

// Builds a key from the kind of step and its target when no typed action or usable operation name
// is there.
KeyCategory fallbackCanonical(const model::Action& action, std::string_view typed_route,
                              std::string_view route_after) {
  struct Verb {
    std::string_view kind, verb, category;
  };
  static constexpr std::array<Verb, 8> kVerbs = {{
      {"tap", "Tap", "action"},
      {"key", "Key", "action"},
      {"type", "Type", "form"},
      {"swipe", "Swipe", "action"},
      {"longPress", "LongPress", "action"},
      {"dispatch", "Dispatch", "action"},
      {"assert", "Assert", "system"},
      {"system", "System", "system"},
  }};
  // A kind that is not in the table keeps its own text as the verb and stays an action.
  std::string verb = action.Kind.empty() ? "Action" : action.Kind;
  Category category = "action";
  for (const auto& v : kVerbs) {
    if (v.kind == action.Kind) {
      verb = v.verb;
      category = v.category;
    }
  }
  // A ref wins over label and route, with its positions masked so that rows of one list share a
  // key.
  if (action.Target && !action.Target->Ref.empty()) {
    return {withArg(verb, NormalizeSlot(action.Target->Ref)), category};
  }
  std::string route = cleanRoute(!typed_route.empty() ? typed_route : route_after);
  std::string label = action.Target ? compactLabel(action.Target->Label) : "";
  // With both at hand the route comes first, as in Tap(/cart: Save), so equal labels on different
  // routes stay apart.
  if (!route.empty() && !label.empty()) return {withArg(verb, route + ": " + label), category};
  if (!label.empty()) return {withArg(verb, label), category};
  if (!route.empty()) return {withArg(verb, route), category};
  return {verb, category};
}

// Picks the rule for an action. The order of the tests matters: an earlier rule hides those after
// it.
KeyCategory canonicalKey(const model::Action* action, std::string_view route_after,
                         const ServerHint* hint) {
  if (!action) return {"Unknown", "system"};
  const std::string& kind = action->Kind;
  std::string typed = trimmed(action->Semantic.TypedAction);
  // A back step with some other typed action is not caught here and goes on to the typed rules.
  if (kind == "back" && (typed.empty() || typed == "Back")) return {"Back", "navigation"};
  if (kind == "idle") return {"Wait", "system"};
  // A launch counts as navigation only when it has a typed route. Without one it is a system step,
  // like a wait.
  if (kind == "launch") {
    std::string route = cleanRoute(action->Semantic.TypedRoute);
    if (route.empty()) return {"Launch", "system"};
    return {withArg("Launch", route), "navigation"};
  }
  std::string op_name = trimmed(action->Semantic.Operation);
  std::string typed_route = trimmed(action->Semantic.TypedRoute);
  // Must come before the typed rules. There "GET /items/42" would be free text, with its number
  // masked and the category action.
  if (auto http = splitHTTPAction(typed)) return httpCanonical(*http, op_name, route_after, hint);
  if (!typed.empty()) return typedCanonical(*action, typed, typed_route, route_after);
  if (kind == "deeplink") {
    std::string route =
        cleanRoute(!typed_route.empty() ? std::string_view(typed_route) : route_after);
    return {route.empty() ? "Open" : withArg("Open", route), "navigation"};
  }
  if (!op_name.empty() && op_name.find(',') == std::string::npos) return {op_name, "action"};
  return fallbackCanonical(*action, typed_route, route_after);
}

}  // namespace

// Depends on the key alone, so equal keys share an id across runs. Any change to the masking that
// alters a key alters its id as well. Twelve hex digits keep 48 bits of the hash.
std::string OperationID(std::string_view key) {
  base::Sha256 sum;
  sum.Update(key);
  return "op_" + sum.HexSum().substr(0, 12);
}

CanonicalOp Canonicalize(const model::Action* action, std::string_view route_after,
                         const ServerHint* hint) {
  CanonicalOp op = canonicalWithoutID(action, route_after, hint);
  op.ID = OperationID(op.Key);
  return op;
}

// Does the same work as Canonicalize but leaves ID empty and computes no hash, so whoever needs
// the id must fill it from the key.
CanonicalOp canonicalWithoutID(const model::Action* action, std::string_view route_after,
                               const ServerHint* hint) {
  auto [key, category] = canonicalKey(action, route_after, hint);
  return CanonicalOp{"", std::move(key), std::move(category)};
}

// Masks list positions only: row[3](12) becomes row[*](*), while the digit in row3 stays.
std::string NormalizeSlot(std::string_view slot) {
  std::string out = trimmed(slot);
  if (out.empty()) return out;
  re2::RE2::GlobalReplace(&out, squarePositionRE(), "[*]");
  re2::RE2::GlobalReplace(&out, roundPositionRE(), "(*)");
  return out;
}

// Digits and dots are allowed from the second character on, so Order.detail2 passes and 2x does
// not. Spaces and slashes fail, which keeps free text and paths from being read as calls.
bool isIdentifier(std::string_view text) {
  if (text.empty()) return false;
  bool first = true;
  return allRunes(text, [&first](char32_t r) {
    bool ok = text::IsLetter(r) || r == '_' || (!first && (text::IsDigit(r) || r == '.'));
    first = false;
    return ok;
  });
}

std::optional<TypedCall> cutTypedCall(std::string_view text) {
  auto open = text.find('(');
  if (open == std::string_view::npos) {
    if (!isIdentifier(text)) return std::nullopt;
    return TypedCall{std::string(text), "", false};
  }
  if (!text.ends_with(')') || !isIdentifier(text.substr(0, open))) return std::nullopt;
  // The bracket at open and the closing one are two different characters, so the length cannot go
  // below zero. For OrderDetail(id=4), open is 11 and the size 17, which leaves 4 characters:
  // "id=4".
  std::string args = trimmed(text.substr(open + 1, text.size() - open - 2));
  // Empty and redacted arguments are treated alike, so callers need to test only HasArgs.
  bool has_args = !args.empty() && args != kRedacted;
  return TypedCall{std::string(text.substr(0, open)), has_args ? args : "", has_args};
}

// Three shapes count as an instance: digits only, as in 42; at least eight hex digits or dashes
// with a digit among them, as in 3f9a1c2e; and a slug with both a dash and a digit, as in
// order-42. Plain words and short names such as v2 pass unmasked, and so does deadbeef, which has
// no digit.
bool isInstanceToken(std::string_view s) {
  if (s.empty()) return false;
  bool digits_only = true, hex_or_dash = true, slug = true;
  bool any_digit = false, any_dash = false;
  for (char c : s) {
    bool digit = asciiDigit(c);
    any_digit = any_digit || digit;
    any_dash = any_dash || c == '-';
    digits_only = digits_only && digit;
    hex_or_dash = hex_or_dash && (hexDigit(c) || c == '-');
    slug = slug && (asciiLetter(c) || digit || c == '_' || c == '-');
  }
  if (digits_only) return true;
  if (s.size() >= 8 && hex_or_dash && any_digit) return true;
  return any_dash && any_digit && slug;
}

// Turns /orders/42/edit into /orders/:id/edit. Parameters such as :id or [slug] stay, so masking a
// path twice changes nothing more.
std::string maskPathIDs(std::string_view path) {
  std::vector<std::string> parts;
  for (auto seg : splitOn(path, '/')) {
    bool keep = seg.empty() || seg.front() == '[' || seg.front() == ':' || !isInstanceToken(seg);
    parts.push_back(keep ? std::string(seg) : ":id");
  }
  return base::Join(parts, "/");
}

// The counterpart for dotted names: users.42.edit becomes users.#.edit.
std::string maskIDSegments(std::string_view text) {
  std::vector<std::string> parts;
  for (auto seg : splitOn(text, '.'))
    parts.push_back(isInstanceToken(seg) ? "#" : std::string(seg));
  return base::Join(parts, ".");
}

std::string cleanRoute(std::string_view route) {
  std::string_view r = text::TrimSpace(route);
  if (r.empty()) return "";
  // The query is cut first, so /orders/42?tab=x gives /orders/:id. Without a question mark find
  // returns npos and the whole text stays.
  r = r.substr(0, r.find('?'));
  if (auto call = cutTypedCall(r); call && call->HasArgs) return call->Name;
  return r.starts_with('/') ? maskPathIDs(r) : maskIDSegments(r);
}

// Stricter than cleanRoute: text that is neither a call with arguments, a path nor an identifier
// gives an empty result, and the caller then uses the bare name.
std::string routeHead(std::string_view route) {
  std::string_view r = text::TrimSpace(route);
  if (r.empty()) return "";
  auto call = cutTypedCall(r);
  if (call && call->HasArgs) return call->Name;
  if (r.starts_with('/')) return maskPathIDs(r);
  if (isIdentifier(r)) return std::string(r);
  return "";
}

// Folds runs of white space into one space and shortens the label to 40 characters. A label of 41
// letters keeps 39 and gets an ellipsis, while one of 40 stays whole.
std::string compactLabel(std::string_view label) {
  std::string out;
  std::size_t runes = 0, cut = 0;  // cut: the byte length after 39 characters
  bool pending_space = false;
  while (!label.empty()) {
    auto d = text::DecodeRune(label);
    if (text::IsSpace(d.rune)) {
      // A space is only noted here and written before the next visible character, so leading and
      // trailing space never reach the result.
      pending_space = !out.empty();
    } else {
      if (pending_space) {
        out += ' ';
        // The space counts as a character too, so the cut can fall on it as well as on a visible
        // one. It is kept in bytes, at the end of a whole character, so the shortened text does
        // not split one.
        if (++runes == 39) cut = out.size();
        pending_space = false;
      }
      out.append(label.substr(0, d.size));
      if (++runes == 39) cut = out.size();
    }
    label.remove_prefix(d.size);
  }
  if (runes <= 40) return out;
  return out.substr(0, cut) + "\u2026";
}

std::string lowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto d = text::DecodeRune(text);
    // A real replacement character takes three bytes in UTF-8. A size of 1 therefore means a byte
    // that could not be decoded.
    if (d.rune == text::kReplacement && d.size == 1 &&
        static_cast<unsigned char>(text[0]) >= 0x80) {
      out += text[0];  // an invalid byte stays as it was
    } else {
      text::AppendRune(
          out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.rune))));
    }
    text.remove_prefix(d.size);
  }
  return out;
}

// Searches anywhere in the text, so the prefix before /resources/ does not matter.
bool matchAdminAction(std::string_view text, std::string* resource, std::string* action) {
  return re2::RE2::PartialMatch(text, adminActionRE(), resource, action);
}

std::string maskFormKey(std::string_view key) {
  std::vector<std::string> parts;
  for (auto part : splitOn(key, '.')) {
    // The parts already masked are passed in, so a part is compared only with those to its left.
    parts.push_back(isFormInstancePart(part, parts) ? "#" : std::string(part));
  }
  // A second pass, since a part can only now see what follows it. In form.rows.foo-bar.7.qty the 7
  // is masked first, and foo-bar directly before it then counts as an instance too, giving
  // form.rows.#.#.qty. The first two parts are left alone.
  for (std::size_t i = 2; i + 1 < parts.size(); ++i) {
    if (parts[i] != "#" && parts[i].find('-') != std::string::npos && parts[i + 1] == "#") {
      parts[i] = "#";
    }
  }
  return base::Join(parts, ".");
}

}  // namespace tandrel::behavior
