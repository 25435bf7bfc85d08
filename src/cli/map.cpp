// The map command: the behavioural overview of a captured project.
#include "cli/map.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "base/join.h"
#include "base/json_codec.h"
#include "behavior/activity.h"
#include "behavior/index.h"
#include "behavior/keys.h"
#include "cli/inspect_project.h"
#include "coreproc/display.h"
#include "text/unicode.h"

namespace tandrel::cli {

// What --json prints; keys in sorted order.
struct mapOutput {
  std::vector<behavior::Area> areas;  // null when none was kept
  std::map<std::string, int64_t> dataSources;
  std::optional<behavior::CaptureFreshness> freshness;
  int64_t journeys = 0;
  int64_t operations = 0;
  std::vector<std::string> platforms;  // null when none
  std::map<std::string, int64_t> proofLevels;
  int64_t runs = 0;
  int64_t screens = 0;
  int64_t steps = 0;
  std::vector<std::string> unreached;
  int64_t unreachedRoutes = 0;
};
// The keys stand in alphabetical order here, so a new member goes in its sorted place. The areas
// and platforms entries carry no kEmptyAsArray, which is why an empty list of either prints as
// null.
TANDREL_JSON_DEFINE(mapOutput, (areas, "areas"), (dataSources, "dataSources", kEmptyAsArray),
                    (freshness, "freshness"), (journeys, "journeys"), (operations, "operations"),
                    (platforms, "platforms"), (proofLevels, "proofLevels", kEmptyAsArray),
                    (runs, "runs"), (screens, "screens"), (steps, "steps"),
                    (unreached, "unreached", kEmptyAsArray),
                    (unreachedRoutes, "unreachedRoutes"))

namespace {

constexpr std::string_view kMapUsage =
    "usage: tandrel map [--project DIR] [--section NAME] [--json]\n"
    "\n"
    "Shows a project's behavioral overview: totals, platforms, capture freshness, domain areas\n"
    "(constellations) and unreached routes. Reads the store only.\n"
    "\n"
    "  --project DIR    repository path (default \".\")\n"
    "  --section NAME   only areas whose name contains NAME\n"
    "  --json           print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

// Cuts the printed text alone; --json carries the whole list of unreached routes.
constexpr size_t kRoutesShown = 20;

// Matches by substring after trimming the wanted text and lowering both sides, so " Bill " keeps
// an area named "Billing". A blank section keeps every area, and the index's order is preserved.
std::vector<behavior::Area> keptAreas(const behavior::Index& index, std::string_view section) {
  const std::string want = behavior::lowerText(text::TrimSpace(section));
  std::vector<behavior::Area> kept;
  for (const behavior::Area& a : index.Areas) {
    if (want.empty() || behavior::lowerText(a.Name).find(want) != std::string::npos) {
      kept.push_back(a);
    }
  }
  return kept;
}

// Captured names and routes go through DisplayLine before they are printed, while the JSON path
// writes the same mapOutput without it. A part whose list is empty is left out together with its
// heading.
void printMap(stickyWriter& out, const mapOutput& m) {
  // These totals describe the whole project even under --section, which narrows nothing but the
  // areas list.
  out.Printf("runs: %d  journeys: %d  screens: %d  steps: %d  operations: %d  unreached: %d\n",
             m.runs, m.journeys, m.screens, m.steps, m.operations, m.unreachedRoutes);
  if (!m.platforms.empty()) {
    out.Printf("platforms: %s\n", coreproc::DisplayLine(base::Join(m.platforms, ", ")));
  }
  printFreshness(out, m.freshness);
  if (!m.areas.empty()) {
    out.Print("\nareas:\n");
    for (const behavior::Area& a : m.areas) {
      out.Printf("  %-32s  %5d steps  %3d journeys  %3d screens  %3d ops\n",
                 coreproc::DisplayLine(a.Name), a.Steps, a.Journeys, a.Screens, a.Operations);
    }
  }
  if (!m.unreached.empty()) {
    // The heading gives the full count, not the number of rows below it. With 25 routes it says
    // 25, the loop prints 20 and the last line says "+5 more".
    out.Printf("\nunreached routes (%d):\n", m.unreached.size());
    for (size_t i = 0; i < m.unreached.size() && i < kRoutesShown; ++i) {
      out.Printf("  %s\n", coreproc::DisplayLine(m.unreached[i]));
    }
    if (m.unreached.size() > kRoutesShown) {
      out.Printf("  … +%d more\n", m.unreached.size() - kRoutesShown);
    }
  }
}

}  // namespace

int runMap(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& err) -> int {
    FlagSet flags("map");
    std::string project, section;
    bool as_json = false;
    inspectFlags(flags, &project, &as_json);
    flags.StringVar(&section, "section", "", "only areas whose name contains NAME");
    // A result of 0 or more is a finished exit status, with help giving 0. A negative one means
    // the flags are parsed, so project, section and as_json must not be read before this point.
    if (int s = checkPositionals(flags, args, 0, "unexpected argument", kMapUsage, out, err);
        s >= 0) {
      return s;
    }
    return runInspection("map", project, err, [&](const inspection& in) -> int {
      const behavior::Index& index = in.index;
      mapOutput m;
      m.areas = keptAreas(index, section);
      // Building a std::map from the index's pairs puts the keys in sorted order whatever order
      // the source has, so the JSON is the same from run to run. The proof counts below are
      // handled alike.
      m.dataSources = {index.DataSourceCounts.begin(), index.DataSourceCounts.end()};
      m.freshness = in.freshness();
      m.journeys = static_cast<int64_t>(index.Journeys.size());
      m.operations = static_cast<int64_t>(index.Operations.size());
      m.platforms = index.Platforms;
      m.proofLevels = {index.ProofCounts.begin(), index.ProofCounts.end()};
      m.runs = static_cast<int64_t>(index.Runs.size());
      m.screens = static_cast<int64_t>(index.Screens.size());
      m.steps = index.TotalSteps;
      m.unreached = index.UnreachedRoutes;
      // Taken from the same list as unreached, so the two agree. The text output prints this
      // number in its first line and the list's own size in the routes heading.
      m.unreachedRoutes = static_cast<int64_t>(index.UnreachedRoutes.size());
      if (as_json) return writeInspectJSON(out, err, "map", m);
      printMap(out, m);
      return 0;
    });
  });
}

}  // namespace tandrel::cli
