// Action labels, arrow labels, action sentences and closest names.
#include "app/root/actions.h"

#include <algorithm>
#include <unordered_set>

#include "app/root/runes.h"
#include "app/root/words.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace tandrel::app {
namespace {

// Counted in code points and including the ellipsis, so a cut label keeps at most 21 of its own
// characters.
constexpr size_t kArrowMax = 22;

// An absent target and a blank label both come back empty. The view points into the action's own
// string, so it must not outlive the action.
std::string_view labelOf(const model::Action& a) {
  return a.Target ? runes::Trim(a.Target->Label) : std::string_view();
}

bool isUpper(char32_t r) { return text::CategoryOf(r) == text::Category::Lu; }

// The text split at runs of white space, joined with one space.
std::string collapseSpace(std::string_view s) {
  std::string out;
  bool gap = false;
  while (!s.empty()) {
    text::Decoded d = text::DecodeRune(s);
    bool space = !(d.rune == text::kReplacement && d.size == 1) && text::IsSpace(d.rune);
    if (space) {
      gap = true;
    } else {
      // The space is owed until the next visible character arrives, so white space at either end
      // leaves nothing: "  Tap   Save  " gives "Tap Save".
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return out;
}

// The label cut to the arrow's length, ending in "…".
std::string cutArrow(std::string_view label) {
  std::string_view cut = runes::Prefix(label, kArrowMax - 1);
  std::string_view after = label.substr(cut.size());
  bool space_next = !after.empty() && after[0] == ' ';
  size_t last_space = cut.rfind(' ');
  // Goes back to the last space only when more than 10 characters stay: "abcdefghijklmn abcdef"
  // falls back to its 14 letters, while "abcdefghij abcdefghij" keeps all 21 rather than drop to
  // 10.
  if (!space_next && last_space != std::string_view::npos &&
      runes::Count(cut.substr(0, last_space)) > 10) {
    cut = cut.substr(0, last_space);
  }
  // Trailing punctuation reads badly before the ellipsis.
  for (;;) {
    if (!cut.empty() && std::string_view(" ,.;:-").find(cut.back()) != std::string_view::npos) {
      cut.remove_suffix(1);
    } else if (cut.ends_with("\u00b7")) {
      cut.remove_suffix(2);
    } else {
      break;
    }
  }
  return std::string(cut) + "\u2026";
}

std::string_view tailOf(std::string_view s) {
  size_t slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

}  // namespace

std::string ActionLabel(const model::Action* a) {
  if (a == nullptr) return "";
  return ActionLabel(a->Kind, a->Target ? std::string_view(a->Target->Label) : std::string_view(),
                     a->Semantic.TypedAction);
}

// The order decides: back, idle, launch and deeplink ignore the target, so a back on "Home" is
// just "Back".
std::string ActionLabel(std::string_view kind, std::string_view target, std::string_view typed) {
  const std::string_view label = runes::Trim(target);
  // A view compares sizes before bytes: most kinds differ in size.
  if (kind == "back") return "Back";
  if (kind == "idle") return "Wait";
  if (kind == "launch") return "Launch";
  if (kind == "deeplink") return "Open link";
  if (kind == "type") return label.empty() ? "Type" : "Type in " + std::string(label);
  if (kind == "swipe") return label.empty() ? "Swipe" : "Swipe " + std::string(label);
  // Without a label, a long press falls through to the typed action, then to the bare kind.
  if (kind == "longPress" && !label.empty()) return "Hold " + std::string(label);
  if (!label.empty()) return std::string(label);
  if (!typed.empty()) return std::string(typed);
  return std::string(kind);
}

std::string ActionSentence(const model::Action* a) {
  if (a == nullptr) return "No action";
  if (a->Kind == "back") return "Go back";
  if (a->Kind == "idle") return "Wait, doing nothing";
  if (a->Kind == "launch") return "Launch the app";
  if (a->Kind == "tap") {
    std::string_view label = labelOf(*a);
    return label.empty() ? "Tap" : "Tap " + quoteLabel(label);
  }
  return ActionLabel(a);
}

std::string ArrowLabel(std::string_view text) {
  std::string s = collapseSpace(text);
  std::string label;
  // The first bracket ends a typed call and the last spaced one starts a trailing note, so both
  // are looked up. "A (b) (c)" loses only " (c)".
  size_t open = s.find('(');
  size_t spaced = s.rfind(" (");
  // The name must touch its bracket: "OpenSettings(id: 3)" becomes "Open settings", but in
  // "OpenSettings (id: 3)" the text before the bracket ends in a space, fails typedName and goes
  // to the next branch, giving "OpenSettings".
  if (open != std::string::npos && typedName(std::string_view(s).substr(0, open))) {
    label = camelWords(std::string_view(s).substr(0, open));
  } else if (spaced != std::string::npos && spaced > 0 && s.ends_with(')')) {
    label = std::string(runes::Trim(std::string_view(s).substr(0, spaced)));
  } else {
    label = std::move(s);
  }
  if (runes::Count(label) <= kArrowMax) return label;
  return cutArrow(label);
}

bool typedName(std::string_view text) {
  if (text.empty()) return false;
  std::vector<char32_t> rs = runes::Of(text);
  if (!isUpper(rs[0])) return false;
  return std::all_of(rs.begin(), rs.end(), [](char32_t r) { return text::IsLetter(r) || text::IsDigit(r); });
}

std::string camelWords(std::string_view text) {
  std::string out;
  bool prev_upper = true;  // no break before the first character
  while (!text.empty()) {
    text::Decoded d = text::DecodeRune(text);
    bool bad = d.rune == text::kReplacement && d.size == 1;
    bool upper = !bad && isUpper(d.rune);
    // Only a step from a non-capital to a capital gets a break, so a run of capitals stays whole:
    // "OpenURLPage" gives "Open urlpage".
    if (upper && !prev_upper && !out.empty()) out += ' ';
    if (bad) {
      out += text[0];
    } else {
      text::AppendRune(out, text::ToLower(d.rune));
    }
    prev_upper = upper;
    text.remove_prefix(d.size);
  }
  return Capitalized(out);
}

namespace {

// The edit distance of two code-point strings when it is at most limit, else
// limit + 1: a row whose every entry is past the limit can only grow.
int64_t distanceWithin(const std::vector<char32_t>& a, const std::vector<char32_t>& b, int64_t limit,
                       std::vector<int64_t>& row) {
  // x is the longer one, so the unsigned subtraction below can't wrap and the row is sized by the
  // shorter.
  const std::vector<char32_t>& x = a.size() < b.size() ? b : a;
  const std::vector<char32_t>& y = a.size() < b.size() ? a : b;
  if (static_cast<int64_t>(x.size() - y.size()) > limit) return limit + 1;
  row.resize(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = static_cast<int64_t>(j);
  for (size_t i = 1; i <= x.size(); ++i) {
    // One row serves for the whole table: diag keeps the cell up and to the left, which the loop
    // has already overwritten.
    int64_t diag = row[0];
    row[0] = static_cast<int64_t>(i);
    int64_t least = row[0];
    for (size_t j = 1; j <= y.size(); ++j) {
      int64_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diag = up;
      least = std::min(least, row[j]);
    }
    if (least > limit) return limit + 1;
  }
  // The last cell can pass the limit while another in its row doesn't, so the result is capped
  // here too.
  return std::min(row[y.size()], limit + 1);
}

}  // namespace

std::vector<std::string> ClosestNames(std::string_view name, const std::vector<std::string>& candidates,
                                      int64_t n) {
  std::string query = runes::Lower(runes::Trim(name));
  if (query.empty() || n <= 0) return {};
  // Half the tail's length, but never below 1: "setings" allows 3 edits and "ab" allows 1.
  const int64_t limit = std::max<int64_t>(static_cast<int64_t>(tailOf(query).size()), 3) / 2;
  const std::vector<char32_t> whole = runes::Of(query), tail = runes::Of(tailOf(query));
  struct Kept {
    int64_t score;
    const std::string* name;
  };
  std::vector<Kept> kept;
  // Thousands of candidates come from a store's rows: each is scored once,
  // and only a distance within the limit is worked out in full.
  std::unordered_set<std::string_view> seen;
  std::vector<int64_t> row;
  for (const std::string& c : candidates) {
    // Repeats are matched byte for byte, so "settings" and "Settings" both stay. The set's views
    // point into candidates.
    if (c.empty() || !seen.insert(c).second) continue;
    std::string lower = runes::Lower(c);
    // One name holding the other counts as one edit at most.
    const bool holds = runes::Contains(query, lower) || runes::Contains(lower, query);
    // A holding pair is capped at 1 below, so exact counting past 1 would be wasted.
    const int64_t most = holds ? 1 : limit;
    int64_t score = distanceWithin(whole, runes::Of(lower), most, row);
    // The tail can only improve the score: "profile" against "/me/profile" differs as a whole but
    // scores 0 on the tail.
    if (score > 0) score = std::min(score, distanceWithin(tail, runes::Of(tailOf(lower)), most, row));
    if (holds) score = std::min<int64_t>(score, 1);
    if (score <= limit) kept.push_back({score, &c});
  }
  // Stable, so names equal in score and length keep the caller's order.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.score != b.score) return a.score < b.score;
    return a.name->size() < b.name->size();
  });
  std::vector<std::string> out;
  for (size_t i = 0; i < kept.size() && static_cast<int64_t>(i) < n; ++i) out.push_back(*kept[i].name);
  return out;
}

int64_t editDistance(std::string_view a, std::string_view b) {
  std::vector<char32_t> x = runes::Of(a), y = runes::Of(b);
  std::vector<int64_t> row;
  // The distance never exceeds the longer length, so with this limit no early exit or cap changes
  // the result.
  return distanceWithin(x, y, static_cast<int64_t>(std::max(x.size(), y.size())), row);
}

}  // namespace tandrel::app
