// Comparing two captures: the components command with --since.
#include "cli/components_compare.h"

#include <limits>
#include <optional>
#include <set>

#include "base/json_codec.h"
#include "cli/components_view.h"
#include "cli/inspect_project.h"
#include "components/compare.h"
#include "components/kept/kept.h"
#include "coreproc/display.h"
#include "gitx/diff.h"

namespace tandrel::cli {

// One row of the comparison. The four lists are left out of the JSON when empty, while the text
// form still prints a count of 0 for each.
struct changeOut {
  std::string change;
  std::string kind;
  std::string name;
  std::vector<stateOut> goneStates;
  std::vector<stateOut> newStates;
  std::vector<placeOut> gonePlaces;
  std::vector<placeOut> newPlaces;
};
TANDREL_JSON_DEFINE(changeOut, (change, "change"), (kind, "kind"), (name, "name"),
                    (goneStates, "goneStates", kOmitEmpty), (newStates, "newStates", kOmitEmpty),
                    (gonePlaces, "gonePlaces", kOmitEmpty), (newPlaces, "newPlaces", kOmitEmpty))

// What --json prints, keys in this order.
struct compareOutput {
  std::string after;
  std::string before;
  std::vector<changeOut> changes;  // null when none
  components::kept::Look look;
  int64_t screens = 0;
  int64_t screensAfterOnly = 0;
  int64_t screensBeforeOnly = 0;
};
TANDREL_JSON_DEFINE(compareOutput, (after, "after"), (before, "before"), (changes, "changes"), (look, "look"),
                    (screens, "screens"), (screensAfterOnly, "screensAfterOnly"),
                    (screensBeforeOnly, "screensBeforeOnly"))

namespace {

// A revision shorter than seven characters comes back whole, since substr stops at the end of the
// text.
std::string short7(std::string_view commit) { return std::string(commit.substr(0, 7)); }

std::vector<stateOut> stateRows(const std::vector<components::State>& states) {
  std::vector<stateOut> out;
  out.reserve(states.size());
  for (const components::State& s : states) out.push_back(stateRow(s));
  return out;
}

// Gathered into a set because several components can share a screen, and each screen must count
// once in the totals.
std::set<std::string> screensOf(const components::kept::Loaded& l) {
  std::set<std::string> out;
  for (const components::Shown& s : l.Shown) out.insert(s.Screen());
  return out;
}

// Paths, names and commits pass through DisplayLine here; lookWords does the same for the frame id
// it appends, so states are printed as they come.
void printCompare(stickyWriter& out, const compareOutput& o) {
  out.Printf("compared: %s with %s in %s on the %d screens both show (%d only before, %d only after), %d changes\n",
             coreproc::DisplayLine(short7(o.before)), coreproc::DisplayLine(short7(o.after)),
             coreproc::DisplayLine(formatLook(o.look)), o.screens, o.screensBeforeOnly, o.screensAfterOnly,
             static_cast<int64_t>(o.changes.size()));
  for (const changeOut& c : o.changes) {
    out.Printf("  %-8s %-9s %-28s %s gone, %d new; %s gone, %d new\n", c.change, c.kind,
               coreproc::DisplayLine(c.name), countOf(static_cast<int64_t>(c.goneStates.size()), "state", "states"),
               static_cast<int64_t>(c.newStates.size()),
               countOf(static_cast<int64_t>(c.gonePlaces.size()), "place", "places"),
               static_cast<int64_t>(c.newPlaces.size()));
    for (const stateOut& s : c.goneStates) out.Printf("      - %s\n", lookWords(s));
    for (const stateOut& s : c.newStates) out.Printf("      + %s\n", lookWords(s));
    for (const placeOut& p : c.gonePlaces) out.Printf("      - %s:%d\n", coreproc::DisplayLine(p.file), p.line);
    for (const placeOut& p : c.newPlaces) out.Printf("      + %s:%d\n", coreproc::DisplayLine(p.file), p.line);
  }
}

}  // namespace

int compareCaptures(const base::Context& ctx, store::Store& st, std::string_view repo, std::string_view platform,
                    std::string_view device, std::string_view before, std::string_view after, bool as_json,
                    stickyWriter& out, stickyWriter& err) {
  if (after.empty()) {
    err.Print("tandrel components: no capture to compare with; name one with --at\n");
    return 1;
  }
  const components::kept::Provider own = components::kept::Stored(st);
  // Either way of failing prints its own message and gives nullopt, so the callers below only have
  // to return 1.
  auto load = [&](std::string_view commit, std::string_view p,
                  std::string_view d) -> std::optional<components::kept::Loaded> {
    auto loaded = components::kept::LoadAt(ctx, st, p, d, own, commit);
    if (!loaded) {
      inspectFailed(err, "components", loaded.error());
      return std::nullopt;
    }
    // An index with nothing shown has no screens, so going on would leave none in common and could
    // pass for a comparison that found no changes.
    if (loaded->Shown.empty()) {
      err.Printf("tandrel components: no capture at %s has its pictures read in %s; capture it, or run with --read\n",
                 coreproc::DisplayLine(commit), coreproc::DisplayLine(formatLook(loaded->Look)));
      return std::nullopt;
    }
    return std::move(*loaded);
  };
  auto was = load(before, platform, device);
  if (!was) return 1;
  // Uses the look the earlier capture resolved to, not the caller's platform and device, which may
  // be empty. This keeps both sides on one look and is why the earlier capture must load first.
  auto now = load(after, was->Look.Platform, was->Look.Device);
  if (!now) return 1;

  const std::set<std::string> a = screensOf(*was), b = screensOf(*now);
  std::set<std::string> both;
  compareOutput o;
  o.after = after;
  o.before = before;
  o.look = was->Look;
  for (const std::string& s : a) {
    if (b.contains(s)) both.insert(s);
  }
  // Since both is a subset of a and of b, the unsigned subtractions cannot wrap. With three
  // screens before and two of them after, this gives 2 shared, 1 only before and 0 only after.
  o.screens = static_cast<int64_t>(both.size());
  o.screensBeforeOnly = static_cast<int64_t>(a.size() - both.size());
  o.screensAfterOnly = static_cast<int64_t>(b.size() - both.size());

  // A failed diff is not an error: diff stays empty and move then hands every place back as it
  // was.
  std::optional<gitx::LineMap> diff;
  if (auto d = gitx::Diff(ctx, repo, before, after); d) diff = std::move(*d);
  const components::PlaceMover move = [&](const std::string& file, int64_t line) -> std::pair<std::string, int64_t> {
    if (!diff || line < 0 || line > std::numeric_limits<int>::max()) return {file, line};
    gitx::MappedLine m = diff->MapLine(file, static_cast<int>(line));
    if (!m.Carried) return {file, line};
    return {m.Path, m.Line};
  };
  // Both sides are cut down to the shared screens, so a state seen only on a screen the other
  // capture lacks is not reported as a change.
  for (const components::Change& c : components::Compare(was->On(both), now->On(both), move)) {
    changeOut row;
    // A negative index means the component is missing on that side; one present on both sides is
    // "changed".
    row.change = c.After < 0 ? "gone" : c.Before < 0 ? "new" : "changed";
    row.kind = c.Kind;
    row.name = c.Name;
    row.goneStates = stateRows(c.Gone);
    row.newStates = stateRows(c.New);
    row.gonePlaces = placeRows(c.GonePlaces);
    row.newPlaces = placeRows(c.NewPlaces);
    o.changes.push_back(std::move(row));
  }
  if (as_json) return writeInspectJSON(out, err, "components", o);
  printCompare(out, o);
  return 0;
}

}  // namespace tandrel::cli
