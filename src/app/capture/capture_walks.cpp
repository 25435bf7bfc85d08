// The walk record's needs and option layers, walks by hand, and the words of
// a walk: what it runs on, its badge, its time.
#include "app/capture/capture_walks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "app/capture/discovery.h"
#include "app/root/proof_words.h"

namespace tandrel::app {

// Builds the option maps a core is given for a walk, and the words shown for that walk. own fits
// the question's settings to a walk, options lays the needs' values over the walk's settings, and
// captureOptions adds a trust entry for plan projects; each edits a copy, so the walk is left as
// it was. An absent map is kept apart from an empty one, and options never returns an empty one.
// budgeted reads such a map to put the person's crawl limits into a time estimate.
std::vector<WalkNeed> CaptureWalk::Folders() const {
  std::vector<WalkNeed> out;
  for (const WalkNeed& n : Needs) {
    if (n.Kind == "folder") out.push_back(n);
  }
  return out;
}

bool CaptureWalk::AsksFolder(std::string_view option) const {
  return std::ranges::any_of(Folders(), [&](const WalkNeed& n) { return n.Option == option; });
}

bool CaptureWalk::missingFolder() const {
  // An empty folder alone is not enough: the walk may be held up by something else, and then
  // Missing starts with other words.
  if (!Missing.starts_with("Needs ")) return false;
  return std::ranges::any_of(Folders(), [](const WalkNeed& n) { return n.Value.empty(); });
}

std::optional<OptionMap> CaptureWalk::own(const std::optional<OptionMap>& settings_map) const {
  if (!settings_map) return std::nullopt;
  OptionMap m = *settings_map;
  if (OwnDevice) {
    for (const char* k : {"viewportWidth", "viewportHeight", "deviceScaleFactor", "touch", "foldState"}) m.erase(k);
  }
  // Absent settings stay absent, but a map that loses its last key here comes back present and
  // empty.
  if (!WholeMap()) m.erase("shards");
  return m;
}

std::optional<OptionMap> CaptureWalk::options() const {
  OptionMap m = settings.value_or(OptionMap{});
  for (const WalkNeed& n : Needs) {
    // A need without a value leaves the setting of that name standing; one with a value overrides
    // it. When two needs share an option, the later one wins.
    if (!n.Value.empty()) m[n.Option] = n.Value;
  }
  if (m.empty()) return std::nullopt;
  return m;
}

std::optional<OptionMap> CaptureWalk::captureOptions() const {
  std::optional<OptionMap> m = options();
  if (!Plan) return m;
  for (const coreproto::PlanProject& pp : Plan->Projects) {
    if (pp.Option.empty()) continue;
    // options() gives no map when nothing is set, so one has to be made before the write below. A
    // project whose Option is "lib" adds "libTrusted" = "true".
    if (!m) m.emplace();
    (*m)[pp.Option + "Trusted"] = "true";
  }
  return m;
}

CaptureWalk walkByHand(const CaptureTarget& t) {
  CaptureWalk w;
  w.ID = t.ID;
  // Both ids are the target's, and Journey and Needs stay empty, so Folders finds nothing to ask
  // for.
  w.Target = t.ID;
  w.Name = "Record by hand";
  w.On = t.Platform == "ios" ? "iOS simulator" : "Android emulator";
  w.Intent = "Interact with the app on an emulator to record a journey.";
  if (!t.Platform.empty()) w.Draws.push_back(t.Platform);
  w.Data = "fixture";
  w.Takes = "\u2013";
  w.TakesHelp = "Manual session.";
  w.Proof = t.Proof;
  w.Badge = t.Badge;
  w.ProofWords = t.ProofWords;
  w.Taps = TapsShort(t.Input);
  w.Mirror = true;
  w.Ready = t.Ready;
  w.Missing = t.Missing;
  return w;
}

namespace {

std::string platformWords(std::string_view p) {
  if (p.empty()) return "Platform unknown";
  if (p == "ios") return "iOS app";
  if (p == "web") return "Web";
  if (p == "android") return "Android";
  if (p == "ios-presentation") return "iOS presentation";
  return std::string(p);
}

}  // namespace

std::string walkOn(std::string_view target_words, const std::vector<std::string>& platforms) {
  std::vector<std::string> list{std::string(target_words)};
  for (const std::string& p : platforms) {
    std::string w = platformWords(p);
    // Compares words, not platform ids, and keeps the first place of each: "Android" with
    // {"android", "web"} gives "Android · Web".
    if (std::ranges::find(list, w) == list.end()) list.push_back(std::move(w));
  }
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) out += (i ? " \u00b7 " : "") + list[i];
  return out;
}

std::string walkBadge(const coreproto::Walk& w, const CaptureTarget& t) {
  // The order of the tests matters: these two proofs share the native-tap words and typed-only has
  // its own, even where the target has the same proof. Any other proof is worded only if it
  // differs from the target's; the rest fall back to the target's badge.
  if (w.Proof == "server-asserted" || w.Proof == "native-tap") return StepProofWords("native-tap", w.DataSource, "", "");
  if (w.Proof == "typed-only") return StepProofWords("typed-only", w.DataSource, "", "");
  if (!w.Proof.empty() && w.Proof != t.Proof) return StepProofWords(w.Proof, w.DataSource, "", "");
  return t.Badge;
}

std::string TakesHelp(int64_t typical, int64_t first) {
  if (typical <= 0 || first <= typical) return "";
  std::string f = aboutDuration(first);
  // Compares the rounded words, since a help text repeating the usual time says nothing: 100 s and
  // 110 s are both "2 min", so no text is returned.
  if (f == aboutDuration(typical)) return "";
  return "First capture of a commit builds the app: ~" + f + ".";
}

namespace {

// A whole number, or none: "12", "-3"; not "1.5", "", "12x" or one beyond 64 bits.
std::optional<int64_t> wholeOption(const std::optional<OptionMap>& m, const char* key) {
  if (!m) return std::nullopt;
  auto it = m->find(key);
  if (it == m->end() || it->second.empty()) return std::nullopt;
  const std::string& s = it->second;
  size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
  // A sign with no digits ends here too, as i then equals the size.
  if (i == s.size() || !std::all_of(s.begin() + static_cast<ptrdiff_t>(i), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // strtoll reports overflow through errno and does not clear it on success, so a stale ERANGE
  // would reject a good number.
  errno = 0;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<int64_t>(v);
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  // A sum overflows only when both operands have the same sign, so b's sign alone picks the limit.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

}  // namespace

// Takes the walk's own budget out of n and puts the effective crawl time in. With n 600,
// BudgetSeconds 300 and crawlSeconds 120 the result is 300 + 120 = 420; if 20 steps at 2.5 s also
// apply, the crawl is bounded at 50 and the result is 350.
int64_t budgeted(int64_t n, const std::optional<OptionMap>& options, const coreproto::Walk& w) {
  // 1.
  if (w.BudgetSeconds < 1 || n < 1) return n;
  // 2.
  int64_t e = wholeOption(options, "crawlSeconds").value_or(w.BudgetSeconds);
  // 3. The product is bounded in floating point, so 1e308 seconds a step cannot wrap.
  if (w.StepSeconds > 0 && std::isfinite(w.StepSeconds)) {
    int64_t steps = wholeOption(options, "crawlSteps").value_or(w.BudgetSteps);
    double bound = std::ceil(static_cast<double>(steps) * w.StepSeconds);
    // The comparison comes before the conversion, so a product too large for 64 bits is never
    // cast.
    if (bound < static_cast<double>(e)) e = static_cast<int64_t>(bound);
  }
  // 4.
  return saturatingAdd(std::max<int64_t>(0, n - w.BudgetSeconds), e);
}

}  // namespace tandrel::app
