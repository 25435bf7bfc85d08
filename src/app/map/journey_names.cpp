// Typed journeys' names rewritten from the steps of their walks. Lengths are
// counted in code points (the 40-character limits), everything else is byte
// by byte.
#include "app/map/journey_names.h"

#include <charconv>
#include <optional>
#include <cstdint>

#include "app/map/journey_index.h"
#include "app/root/runes.h"
#include "coreproto/reports.h"

namespace tandrel::app {
namespace {

constexpr std::string_view kStepArrow = " \u2192 ";
constexpr size_t kLabelMax = 40;

// Splits at each " → " and returns views into name, so the caller's string must outlive them. The
// list has at least one entry: "" gives one empty part, and " → " alone gives two.
std::vector<std::string_view> splitParts(std::string_view name) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = name.find(kStepArrow);
    if (at == std::string_view::npos) break;
    parts.push_back(name.substr(0, at));
    name.remove_prefix(at + kStepArrow.size());
  }
  parts.push_back(name);
  return parts;
}

// Decimal digits only, as a 64-bit value; none on overflow or any other byte.
std::optional<int64_t> digitsValue(std::string_view s) {
  // An empty view must leave here, because s[0] is read further down.
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // std::from_chars accepts a leading '-', so the first byte is checked as well. The end check
  // refuses trailing bytes such as "3x".
  if (ec != std::errc() || end != s.data() + s.size() || s[0] < '0' || s[0] > '9') return std::nullopt;
  return v;
}

// Takes one optional sign off, then needs plain digits: "-2" passes, "+-2" and "-" do not.
bool isInteger(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return digitsValue(s).has_value();
}

// The comparison is case-sensitive: "userId" is skipped, "ID" is kept.
bool skippedKey(std::string_view key) {
  return key == "id" || key == "key" || key.ends_with("Id") || key.ends_with("Key");
}

// The arguments split at commas outside brackets.
std::vector<std::string_view> splitArgs(std::string_view args) {
  std::vector<std::string_view> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    char c = args[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      // Depth returns to 0 after the closing bracket, so "tags=[a, b], x=1" yields "tags=[a, b]"
      // and " x=1". Blanks stay on; typedDetails trims them.
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(args.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(args.substr(start));
  return out;
}

}  // namespace

void nameTypedJourneys(store::ProjectView& view) {
  for (store::JourneyView& j : view.Journeys) {
    // The new name is built as a separate string before the assignment replaces the bytes that the
    // passed view points to.
    if (JourneyKind(j.ID) == "typed") j.Name = typedJourneyName(j.Name, j.Walks);
  }
}

std::string typedJourneyName(std::string_view stored, const std::vector<store::Walk>& walks) {
  for (const store::Walk& w : walks) {
    auto [name, ok] = nameFromSteps(stored, w.Steps);
    if (ok) return name;
  }
  return std::string(stored);
}

std::pair<std::string, bool> nameFromSteps(std::string_view stored, const std::vector<store::StepView>& steps) {
  std::vector<const model::Action*> actions;
  for (const store::StepView& s : steps) {
    // A step without an action stays in the list as nullptr, so it still counts against the name's
    // parts and makes stepLabels refuse the walk. The pointers refer into steps and are used only
    // during this call.
    if (s.Group != "stay") actions.push_back(s.Action ? &*s.Action : nullptr);
  }
  if (actions.size() < 2 || actions[0] == nullptr || actions[0]->Kind != "launch") return {"", false};
  std::vector<std::string_view> parts = splitParts(stored);
  // Also keeps the unsigned subtraction for first from wrapping around.
  if (parts.size() < actions.size()) return {"", false};
  // The steps after the launch explain the last parts; the leading ones stay.
  const size_t first = parts.size() - actions.size() + 1;
  // Copies every part, so the leading ones pass through unchanged. For "A → B → Pay" with a launch
  // and one tap, first is 3 - 2 + 1 = 2 and only "Pay" is matched.
  std::vector<std::string> named(parts.begin(), parts.end());
  for (size_t k = 1; k < actions.size(); ++k) {
    size_t at = first + k - 1;
    auto [part, ok] = journeyPart(parts[at], actions[k], at + 1 == parts.size());
    // One unexplained part rejects the whole walk; a half-rewritten name is not returned.
    if (!ok) return {"", false};
    named[at] = std::move(part);
  }
  std::string name;
  for (size_t i = 0; i < named.size(); ++i) {
    if (i > 0) name += kStepArrow;
    name += named[i];
  }
  return {std::move(name), true};
}

std::pair<std::string, bool> journeyPart(std::string_view part, const model::Action* action, bool last) {
  // A null action ends here with ok false, which is why action can be dereferenced further down.
  auto [short_label, full, ok] = stepLabels(action);
  if (!ok) return {"", false};
  if (part == short_label || part == full) return {full, true};
  // Must come before the bracket case. "Select plan (plan=Gold) (2)" loses " (2)", the rest
  // becomes "Select plan (Gold)", and the number is put back. The bracket case alone would compare
  // "plan=Gold) (2" with the details and leave the part unchanged. Passing false limits the cut to
  // one row number.
  if (last) {
    if (auto [cut, row, has] = cutRowNumber(part); has) {
      if (auto [inner, fine] = journeyPart(cut, action, false); fine) {
        return {inner + " (" + row + ")", true};
      }
    }
  }
  std::string opening = short_label + " (";
  // Testing the rest after the opening, not the whole part, proves there is at least one byte left
  // for ")", so the length computed for inner cannot wrap.
  if (part.starts_with(opening) && part.substr(opening.size()).ends_with(")")) {
    std::string_view inner = part.substr(opening.size(), part.size() - opening.size() - 1);
    auto [details, values] = typedDetails(action->Semantic.TypedAction);
    if (!details.empty() && details == inner) {
      // Values are added only when no option was picked and the label does not hold them yet. With
      // the label "Open cart /cart" and the value "/cart", the label is returned alone.
      if (short_label == full && !runes::Contains(full, values)) return {full + " (" + values + ")", true};
      return {full, true};
    }
    // Details that differ from the action's own are kept word for word, and the part still counts
    // as explained.
    return {std::string(part), true};
  }
  return {"", false};
}

std::tuple<std::string, std::string, bool> stepLabels(const model::Action* action) {
  if (action == nullptr || !action->Target) return {"", "", false};
  const model::ActionTarget& target = *action->Target;
  std::string_view label = runes::Trim(target.Label);
  // The element's own label wins if it has 1 to 40 code points after trimming. An empty or longer
  // one falls back to the typed action.
  if (!label.empty() && runes::Count(label) <= kLabelMax) return {std::string(label), std::string(label), true};
  const model::Selector* typed = nullptr;
  for (const model::Selector& s : target.Selectors) {
    if (s.Strategy == "typed-action") {
      typed = &s;
      break;
    }
  }
  if (typed == nullptr || typed->Value.empty()) return {"", "", false};
  std::string short_label = coreproto::Sentence(typed->Value);
  if (!action->Semantic.TypedRoute.empty()) short_label += " " + action->Semantic.TypedRoute;
  // A label too long to show whole can still supply its option, so the text refused above is used
  // again here.
  std::string option = pickedOption(target.Ref, target.Label);
  // The 2 stands for ": ". "Choose size" has 11 characters, so an option of 27 fits exactly (40)
  // and one of 28 is left out.
  if (!option.empty() && runes::Count(short_label) + runes::Count(option) + 2 <= kLabelMax) {
    return {short_label, short_label + ": " + option, true};
  }
  return {short_label, short_label, true};
}

std::tuple<std::string, std::string, bool> cutRowNumber(std::string_view part) {
  size_t open = part.rfind(" (");
  if (open == std::string_view::npos || !part.ends_with(")") || part.size() < open + 3) return {"", "", false};
  // For "Pay (12)", open is 3 and the size 8, so this takes 8 - 3 - 3 = 2 characters from position
  // 5.
  std::string_view row = part.substr(open + 2, part.size() - open - 3);
  // Exactly the plain decimal form: no sign, no leading zero.
  auto n = digitsValue(row);
  // The test of n comes first because row may be empty, as in "Pay ()", and row[0] must not be
  // read then.
  if (!n || row[0] == '0' || *n <= 1) return {"", "", false};
  return {std::string(part.substr(0, open)), std::string(row), true};
}

std::string pickedOption(std::string_view ref, std::string_view label) {
  if (!ref.ends_with(")")) return "";
  size_t open = ref.rfind('(');
  // Unlike a row number, this integer may carry a sign or be 0 or 1: "list(-3)" counts.
  if (open == std::string_view::npos || !isInteger(ref.substr(open + 1, ref.size() - open - 2))) return "";
  size_t colon = label.rfind(": ");
  if (colon == std::string_view::npos) return "";
  return std::string(runes::Trim(label.substr(colon + 2)));
}

std::pair<std::string, std::string> typedDetails(std::string_view typed_action) {
  // The first bracket opens the argument list; later ones belong to nested values and stay inside
  // args.
  size_t open = typed_action.find('(');
  if (open == std::string_view::npos || !typed_action.ends_with(")") || open + 1 > typed_action.size() - 1) {
    return {"", ""};
  }
  std::string_view args = typed_action.substr(open + 1, typed_action.size() - open - 2);
  std::string details, values;
  for (std::string_view arg : splitArgs(args)) {
    size_t eq = arg.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = runes::Trim(arg.substr(0, eq));
    std::string_view value = runes::Trim(arg.substr(eq + 1));
    if (skippedKey(key) || value.empty() || value == "null") continue;
    std::string word;
    if (size_t nested = value.find('('); nested != std::string_view::npos) {
      // A nested value names its type: the type is what a person reads.
      value = value.substr(0, nested);
      word = coreproto::Sentence(value);
    } else {
      word = std::string(value);
    }
    // One test serves both strings: after the first kept argument details holds at least "=", so
    // the two lists get their separators together.
    if (!details.empty()) {
      details += ", ";
      values += ", ";
    }
    details += std::string(key) + "=" + std::string(value);
    values += word;
  }
  return {details, values};
}

}  // namespace tandrel::app
