/*
 * Turns the inspector's records into display text, with no state kept between calls. Visible text
 * and its longer form come from the same helpers: StepWords shows what ShortAction cuts, and
 * ActionHelp brings the full action back only when ShortAction reports a cut. RanOf tallies raw
 * counters and attributions into the Ran that RanWords phrases, and RunFacts filters the list that
 * RunLabel and RunLines expect. Where a value isn't recognised, the Details helpers mostly return
 * it unchanged rather than hide it.
 */
#include "ui/inspector/words.h"

#include <set>
#include <tuple>

#include "text/unicode.h"
#include "text/utf8.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::inspector {
namespace {

std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

// The first n characters of s (whole characters; invalid bytes count one).
std::string_view firstRunes(std::string_view s, size_t n) {
  // The result is a view into s, so s must outlive it. The cut lands between characters because at
  // moves by whole decoded sizes.
  size_t at = 0;
  for (size_t i = 0; i < n && at < s.size(); ++i) {
    const auto d = text::DecodeRune(s.substr(at));
    at += d.size;
  }
  return s.substr(0, at);
}

std::string lower(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    const auto d = text::DecodeRune(s);
    // Bytes that decode to the replacement character are copied as they stand, so lowering never
    // rewrites malformed input.
    if (d.rune == text::kReplacement) out.append(s.substr(0, d.size));
    else text::AppendRune(out, text::ToLower(d.rune));
    s.remove_prefix(d.size);
  }
  return out;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool wholeNumber(std::string_view s) {
  // Signs, dots and the empty string all fail, so DeviceWords leaves "w41.5dp" alone.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

// The target runs from the first quote to the last, so inner quotes belong to it: in Say "a" and
// "b" it is a" and "b. Text around the quotes is kept.
std::pair<std::string, bool> ShortAction(std::string_view action) {
  const size_t a = action.find('"');
  const size_t b = action.rfind('"');
  // Covers both no quote and a single one, where a equals b.
  if (a == std::string_view::npos || a >= b) return {std::string(action), false};
  std::string_view inner = action.substr(a + 1, b - a - 1);
  std::string cut(inner);
  const size_t comma = inner.find(',');
  const bool had_comma = comma != std::string_view::npos;
  // A comma always counts as shortening, however short the target: "Pay now , keep it" becomes
  // "Pay now…".
  if (had_comma) cut = trimmed(inner.substr(0, comma));
  if (text::RuneCount(cut) > 40) {
    // Trimming after the cut can leave fewer than 40 characters. trimmed copies the view before
    // cut, which it points into, is overwritten.
    cut = trimmed(firstRunes(cut, 40));
  } else if (!had_comma) {
    return {std::string(action), false};
  }
  std::string out(action.substr(0, a + 1));
  out += cut;
  out += "…";
  out += action.substr(b);
  return {out, true};
}

std::string RouteName(std::string_view route) {
  const size_t p = route.find('(');
  // A route that starts with "(" has no name before it, so the whole route stands in, as with
  // "(modal)". The same fallback applies below when only blanks precede the bracket.
  if (p == std::string_view::npos || p == 0) return std::string(route);
  std::string name = trimmed(route.substr(0, p));
  return name.empty() ? std::string(route) : name;
}

std::string WholeRoute(const Facts& f) {
  // RouteName returning To unchanged means there is no bracketed part to add.
  if (f.To.empty() || RouteName(f.To) == f.To || contains(f.StoreAction, f.To)) return "";
  if (!f.From.empty() && f.From != f.To) return f.From + " → " + f.To;
  return f.To;
}

std::string StepWords(const Facts& f) {
  std::string out = ShortAction(f.Action).first;
  // Must come before the From comparison, or a step with neither route would read as "same
  // screen".
  if (f.To.empty()) return out;
  if (f.From == f.To) return out + " · same screen";
  const std::string name = RouteName(f.To);
  // The target is left out when the step's screen already carries that name: Screen "Checkout"
  // with To "Checkout (card)" adds nothing.
  if (f.Screen.empty() || f.Screen != name) out += " → " + name;
  return out;
}

std::string ActionHelp(const Facts& f) {
  std::vector<std::string> lines;
  if (ShortAction(f.Action).second) lines.push_back(f.Action);
  if (!f.StoreAction.empty()) lines.push_back(f.StoreAction);
  const std::string route = WholeRoute(f);
  // WholeRoute returns To alone both for an unchanged route and for an empty From; only the first
  // gets "Stays on".
  if (!route.empty()) lines.push_back(f.From == f.To ? "Stays on " + route : route);
  return join(lines, "\n");
}

int ProofTone(std::string_view proof) {
  // No proof at all gets a different tone from a proof that isn't recognised, which falls through
  // to 0.
  if (proof.empty()) return 4;
  if (proof == "native-tap") return 1;
  if (proof == "server-asserted") return 3;
  return 0;
}

// Picks the most detailed local figure available: methods and lines, then symbols, then the first
// other repository. Remaining repositories are appended with bare numbers, as in "1 symbol ran · 2
// on api".
std::string RanWords(const Ran& r) {
  std::string out;
  size_t from = 0;
  // Counters that exist but are both zero fall through, so the symbol count can speak instead.
  if (r.Counted && (r.Methods > 0 || r.Lines > 0)) {
    out = wording::Count(r.Methods, "method") + " · " + wording::Count(r.Lines, "line") + " ran";
  } else if (r.Symbols > 0) {
    out = wording::Count(r.Symbols, "symbol") + " ran";
  } else if (r.Elsewhere.empty()) {
    return "";
  } else {
    out = wording::Count(r.Elsewhere[0].Symbols, "symbol") + " ran on " + r.Elsewhere[0].Name;
    // The first repository is already in the sentence, so the loop starts after it.
    from = 1;
  }
  for (size_t i = from; i < r.Elsewhere.size(); ++i)
    out += " · " + wording::Number(r.Elsewhere[i].Symbols) + " on " + r.Elsewhere[i].Name;
  return out;
}

std::string FirstLine(std::string_view error) {
  // Trimming first keeps leading blank lines from becoming the result. Without a newline, find
  // gives npos and substr keeps everything.
  std::string_view s = text::TrimSpace(error);
  s = s.substr(0, s.find('\n'));
  if (text::RuneCount(s) <= 80) return std::string(s);
  return trimmed(firstRunes(s, 80)) + "…";
}

// Compares each capture with the first on event count and image size only. An empty list gives
// false, since repeats[0] is read only inside the loop.
bool RepeatsDiffer(const std::vector<Repeat>& repeats) {
  for (const Repeat& r : repeats)
    if (r.TraceEvents != repeats[0].TraceEvents || r.PNGBytes != repeats[0].PNGBytes) return true;
  return false;
}

std::vector<Problem> Problems(const Facts& f) {
  std::vector<Problem> out;
  // Error text alone raises nothing; the status decides.
  if (!f.Status.empty() && f.Status != "passed") {
    Problem p;
    if (f.Status == "failed") p = {5, "Step failed"};
    else if (f.Status == "skipped") p = {4, "Step skipped"};
    else if (f.Status == "ineffective") p = {4, "The step changed nothing"};
    else p = {5, "Step " + f.Status};
    const std::string first = FirstLine(f.Error);
    if (!first.empty()) p.words += ": " + first;
    // Set after the assignments above, which replace the whole Problem. It tests the raw error, so
    // a blank error sets details without adding words.
    p.details = !f.Error.empty();
    out.push_back(std::move(p));
  }
  if (f.Repeats.size() >= 2 && RepeatsDiffer(f.Repeats))
    out.push_back({4, "Differs between " + std::to_string(f.Repeats.size()) + " captures", true});
  return out;
}

Ran RanOf(const std::map<std::string, int64_t>& counters, const std::vector<Attribution>& attributions,
          const std::function<std::string(const std::string&)>& name) {
  Ran r;
  auto value = [&](const char* key) -> int64_t {
    auto it = counters.find(key);
    return it == counters.end() ? 0 : it->second;
  };
  // Presence counts, not value: a "lines" counter of 0 still makes this true.
  r.Counted = counters.contains("methods") || counters.contains("lines");
  r.Methods = value("methods");
  r.Lines = value("lines");
  r.Events = value("traceEvents");
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  std::vector<std::string> order;
  std::map<std::string, int> counts;
  for (const Attribution& a : attributions) {
    // The same symbol in the same file and repository counts once, however often it is attributed.
    if (!seen.insert({a.Repo, a.File, a.Symbol}).second) continue;
    if (a.Repo.empty()) {
      ++r.Symbols;
      continue;
    }
    // The first sighting of a repository records its place, because the map alone would list
    // repositories alphabetically.
    if (counts[a.Repo]++ == 0) order.push_back(a.Repo);
  }
  // An empty name function leaves repository identifiers as they are.
  for (const std::string& repo : order) r.Elsewhere.push_back({name ? name(repo) : repo, counts[repo]});
  return r;
}

// --- The Details grid ---------------------------------------------------------

std::string LanguageName(std::string_view value) {
  std::string code(value);
  for (char& c : code)
    if (c == '_') c = '-';
  // Only the part before the first separator matters: "pt_BR" becomes "pt-BR", then "pt". A value
  // without a separator is used whole.
  code = lower(code.substr(0, code.find('-')));
  static const std::map<std::string, std::string, std::less<>> kNames = {
      {"en", "English"}, {"de", "German"},  {"sv", "Swedish"},   {"fr", "French"},
      {"nb", "Norwegian"}, {"es", "Spanish"}, {"da", "Danish"},  {"it", "Italian"},
      {"fi", "Finnish"}, {"nl", "Dutch"},   {"ja", "Japanese"}, {"pt", "Portuguese"},
  };
  auto it = kNames.find(code);
  // An unknown language returns the value as given, not the lowered code, so "xx_YY" stays
  // "xx_YY".
  return it == kNames.end() ? std::string(value) : it->second;
}

std::string DeviceWords(std::string_view value) {
  std::string_view w, h;
  bool has_w = false, has_h = false;
  size_t at = 0;
  // The bound includes size() so that a last, possibly empty, part is visited; at then moves past
  // the end and the loop stops.
  while (at <= value.size()) {
    size_t end = value.find('-', at);
    if (end == std::string_view::npos) end = value.size();
    std::string_view part = value.substr(at, end - at);
    // Three characters are the letter plus "dp", which keeps size() - 3 from wrapping. In "w411dp"
    // it leaves "411".
    if (part.size() >= 3 && part.ends_with("dp")) {
      // A later part replaces an earlier one: "h800dp-w400dp-w360dp" gives 360×800.
      if (part.front() == 'w') w = part.substr(1, part.size() - 3), has_w = true;
      else if (part.front() == 'h') h = part.substr(1, part.size() - 3), has_h = true;
    }
    at = end + 1;
  }
  if (has_w && has_h && wholeNumber(w) && wholeNumber(h)) return std::string(w) + "×" + std::string(h) + " dp";
  return std::string(value);
}

std::string DriverWords(std::string_view value) {
  const std::string v = lower(value);
  // Order decides when several markers occur: "mirror+Espresso" is a UI test because those names
  // are checked before "mirror".
  if (contains(v, "typed-walk")) return "Logic only";
  for (std::string_view ui : {"compose-ui-test", "espresso", "xcuitest", "playwright", "puppeteer"})
    if (contains(v, ui)) return "UI test";
  if (contains(v, "mirror") || contains(v, "by-hand")) return "By hand";
  return std::string(value);
}

std::string FactWords(const Fact& f) {
  const std::string& l = f.Label;
  // Labels are matched exactly, case included; an unlisted label leaves its value untouched.
  if (l == "OS" || l == "Role" || l == "Theme") return theme::Capitalized(f.Value);
  if (l == "Seed") return "seed " + f.Value;
  if (l == "Clock") return lower(f.Value) + " clock";
  if (l == "Network") return lower(f.Value);
  if (l == "Device") return DeviceWords(f.Value);
  if (l == "Driver") return DriverWords(f.Value);
  if (l == "Locale") return LanguageName(f.Value);
  return f.Value;
}

std::vector<Fact> RunFacts(const std::vector<Fact>& run) {
  std::vector<Fact> out;
  for (const Fact& f : run)
    if (!f.Value.empty() && f.Label != "Input") out.push_back(f);
  return out;
}

// Takes the list from RunFacts. One fact other than Locale or Theme makes the whole label
// "Conditions"; otherwise the parts keep the list's order.
std::string RunLabel(const std::vector<Fact>& shown) {
  std::vector<std::string> parts;
  for (const Fact& f : shown) {
    if (f.Label == "Locale") parts.push_back("Language");
    else if (f.Label == "Theme") parts.push_back("theme");
    else return "Conditions";
  }
  // Only the start is capitalized, hence "Language · theme" but "Theme · Language".
  return theme::Capitalized(join(parts, " · "));
}

std::string RunLines(const std::vector<Fact>& shown) {
  std::vector<std::string> lines;
  // Uses stored values, not FactWords, so the original "en" can still be read here.
  for (const Fact& f : shown) lines.push_back(f.Label + ": " + f.Value);
  return join(lines, "\n");
}

std::string RepeatWords(const std::vector<Repeat>& repeats) {
  return (RepeatsDiffer(repeats) ? "Differs between " : "Same in ") + std::to_string(repeats.size()) + " captures";
}

std::string RepeatHelp(const std::vector<Repeat>& repeats) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < repeats.size(); ++i)
    lines.push_back("Capture " + std::to_string(i + 1) + " · " + wording::Number(repeats[i].TraceEvents) +
                    " events · " + wording::Bytes(repeats[i].PNGBytes));
  return join(lines, "\n");
}

std::pair<std::string, std::string> RendererParts(const Facts& f) {
  // Core wins over the renderer and suppresses its identifier.
  if (!f.Core.empty()) return {f.Core, ""};
  if (!f.Renderer.empty()) return {f.Renderer, f.RendererID};
  // With only an identifier, it becomes the name itself, so the second part stays empty:
  // "jetpack_compose-ui" reads "Jetpack compose ui".
  std::string plain = f.RendererID;
  for (char& c : plain)
    if (c == '-' || c == '_') c = ' ';
  return {theme::Capitalized(plain), ""};
}

std::string RequestText(const Request& r) {
  std::string out = r.Where;
  if (!r.Carried.empty()) out += " " + r.Carried;
  // A single request carries no count; "×2" is the first shown.
  if (r.Times >= 2) out += " ×" + std::to_string(r.Times);
  return out;
}

std::string AssetWords(int assets) { return wording::Count(assets, "file") + " loaded"; }

bool PlatformMark(const Facts& f) {
  // Always shows the mark even with one platform, but neither it nor several platforms overrides
  // Paired or an empty name.
  return !f.Platform.Name.empty() && !f.Paired && (f.Platform.Always || f.Platforms > 1);
}

std::string DetailKey(std::string_view label) {
  // Lowering comes first, then spaces: "Store action" ends as "store-action".
  std::string out = "inspector-detail-" + lower(label);
  for (char& c : out)
    if (c == ' ') c = '-';
  return out;
}

}  // namespace tandrel::ui::inspector
