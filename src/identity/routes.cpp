// Place texts, route patterns and action signatures.
#include "identity/routes.h"

#include <vector>

#include "identity/text.h"
#include "text/unicode.h"

namespace tandrel::identity {
namespace {

// Slashes at both ends are dropped, but an empty segment inside stays: "/a//b" gives "a", "", "b",
// and "/" gives one empty segment. The views point into the caller's text, which must outlive
// them.
std::vector<std::string_view> segments(std::string_view s) {
  while (s.starts_with('/')) s.remove_prefix(1);
  while (s.ends_with('/')) s.remove_suffix(1);
  std::vector<std::string_view> out;
  for (;;) {
    const size_t slash = s.find('/');
    out.push_back(s.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    s.remove_prefix(slash + 1);
  }
}

}  // namespace

// For " crawl:home/3/4(x)" the trimmed text loses its prefix and its note, then "home/3/4" splits
// at the first slash into "home" and "3/4".
std::tuple<std::string, std::string, bool> CrawlPlace(std::string_view place) {
  std::string_view t = text::TrimSpace(place);
  constexpr std::string_view kPrefix = "crawl:";
  if (!t.starts_with(kPrefix)) return {"", "", false};
  t.remove_prefix(kPrefix.size());
  // Cut before looking for the slash, so one inside a note does not count: "crawl:#home/3" leaves
  // nothing and is refused.
  t = t.substr(0, t.find_first_of("(#"));
  const size_t slash = t.find('/');
  if (slash == std::string_view::npos || slash == 0) return {"", "", false};
  return {std::string(t.substr(0, slash)), std::string(t.substr(slash + 1)), true};
}

std::string RouteOf(std::string_view place) {
  std::string_view t = text::TrimSpace(place);
  // A mark in first place is no cut, since that would leave an empty route; "(#x) /a" stays whole.
  if (size_t i = t.find_first_of("(#"); i != std::string_view::npos && i > 0) {
    t = text::TrimSpace(t.substr(0, i));
  }
  if (auto [route, rest, found] = CrawlPlace(t); found) return route;
  return std::string(t);
}

bool pathMatches(std::string_view pattern, std::string_view path) {
  // Only the path loses its query and fragment; the pattern is read as written.
  path = path.substr(0, path.find_first_of("?#"));
  const std::vector<std::string_view> pat = segments(pattern), got = segments(path);
  for (size_t i = 0; i < pat.size(); ++i) {
    const std::string_view p = pat[i];
    // The optional catch-all takes whatever is left, even nothing, so "/docs" matches
    // "/docs/[[...slug]]".
    if (p.starts_with("[[...")) return true;
    // These need one non-empty segment here and then end the match, whatever follows in either
    // text.
    if (p.starts_with("[...") || p == "*") return i < got.size() && !got[i].empty();
    if (i >= got.size()) return false;
    if (p.starts_with('[') || p.starts_with(':')) {
      if (got[i].empty()) return false;
    } else if (p != got[i]) {
      return false;
    }
  }
  // Leftover path segments fail: "/orders/[id]" has two and "/orders/17/items" has three.
  return pat.size() == got.size();
}

bool RouteReached(std::string_view route, std::string_view place) {
  route = text::TrimSpace(route);
  place = text::TrimSpace(place);
  if (route.empty() || place.empty()) return false;
  if (route == place || route == RouteOf(place)) return true;
  // The slash test keeps plain names out of pattern matching; without it "home" would match
  // "/home", as segments drops the leading slash.
  return route.find('/') != std::string_view::npos && pathMatches(route, place);
}

// The first source with something to say wins: semantic texts, target id, selector, label, then
// the bare kind. Digits are masked so that steps on different rows or orders read alike.
std::string ActionSignature(const model::Action& action) {
  const std::string kind = action.Kind.empty() ? "action" : action.Kind;
  const model::ActionSemantic& s = action.Semantic;
  for (const std::string* text : {&s.TypedAction, &s.Operation, &s.TypedRoute}) {
    if (!text->empty()) return kind + ":" + maskDigits(*text);
  }
  if (!action.Target) return kind;
  const model::ActionTarget& t = *action.Target;
  if (!t.ID.empty()) return kind + ":#" + maskDigits(t.ID);
  for (const model::Selector& sel : t.Selectors) {
    // Selectors bound to a locale or to visible text are passed over in favour of ones that do not
    // hang on the wording.
    if (sel.Locale.empty() && sel.Strategy != "text" && !sel.Value.empty()) {
      return kind + ":" + sel.Strategy + "=" + maskDigits(sel.Value);
    }
  }
  // NormalizeLabel empties a label over 200 characters, and the signature then ends at the colon.
  if (!t.Label.empty()) return kind + ":" + NormalizeLabel(t.Label);
  return kind;
}

}  // namespace tandrel::identity
