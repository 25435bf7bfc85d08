// The scale command.
#include "cli/scale.h"

#include <optional>

#include "base/json_codec.h"
#include "base/scope_exit.h"
#include "behavior/activity.h"
#include "cli/components_view.h"
#include "cli/inspect_project.h"
#include "components/kept/kept.h"
#include "components/scale.h"
#include "coreproc/display.h"
#include "store/capture/runs.h"
#include "store/store.h"

namespace tandrel::cli {

// What --json prints, keys in this order.
struct scaleOutput {
  std::optional<behavior::CaptureFreshness> freshness;
  components::kept::Look look;
  std::vector<components::Measure> measures;  // null when none is chosen
};
TANDREL_JSON_DEFINE(scaleOutput, (freshness, "freshness"), (look, "look"), (measures, "measures"))

namespace {

constexpr std::string_view kScaleUsage =
    "usage: tandrel scale [--project DIR] [--platform P] [--device D] [--measure M] [--limit N] [--json]\n"
    "\n"
    "Shows the visual scale (gap, corner, text, fill, ink) screens keep and places that depart.\n"
    "\n"
    "  --project DIR    repository path (default \".\")\n"
    "  --platform P     platform look (default: commonest look)\n"
    "  --device D       device id within platform (default: commonest on platform)\n"
    "  --measure M      gap, corner, text, fill or ink\n"
    "  --limit N        maximum odd places per measure (default 10)\n"
    "  --json           print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

constexpr size_t kKeptShown = 6;

void printScale(stickyWriter& out, const scaleOutput& s) {
  out.Printf("look: %s\n", coreproc::DisplayLine(formatLook(s.look)));
  printFreshness(out, s.freshness);
  for (const components::Measure& m : s.measures) {
    std::string kept;
    for (size_t i = 0; i < m.Kept.size() && i < kKeptShown; ++i) {
      if (i) kept += ", ";
      kept += base::Sprintf("%s (%.0f%%)", m.Kept[i].Value, m.Kept[i].Share * 100);
    }
    out.Printf("\n%s (%s): %s\n", m.Name, m.Unit, kept);
    for (const components::OddPlace& p : m.Odd) {
      out.Printf("  odd %-10s  %3d screens  %s:%d\n", p.Value, p.Screens, coreproc::DisplayLine(p.File), p.Line);
    }
  }
}

}  // namespace

int runScale(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& err) -> int {
    FlagSet flags("scale");
    std::string project, platform, device, measure;
    int64_t limit = 10;
    bool as_json = false;
    flags.StringVar(&project, "project", ".", "repository path");
    flags.StringVar(&platform, "platform", "", "platform look");
    flags.StringVar(&device, "device", "", "device id within platform");
    flags.StringVar(&measure, "measure", "", "gap, corner, text, fill or ink");
    flags.IntVar(&limit, "limit", 10, "maximum odd places per measure");
    flags.BoolVar(&as_json, "json", false, "print the result as JSON");
    if (int s = checkPositionals(flags, args, 0, "unexpected argument", kScaleUsage, out, err); s >= 0) {
      return s;
    }
    if (!checkLookAndKind("scale", platform, device, "", err)) return 2;
    if (!measure.empty() && components::UnitOf(measure).empty()) {
      err.Print("tandrel scale: measure must be one of gap, corner, text, fill or ink\n");
      return 2;
    }
    if (limit < 0) {
      err.Print("tandrel scale: limit must be 0 or greater\n");
      return 2;
    }
    auto [ctx, cancel] = base::WithTimeout(base::Background(), kInspectLimit);
    base::ScopeExit cancel_at_end(cancel);
    auto opened = openInspectProject(ctx, project);
    if (!opened) return inspectFailed(err, "scale", opened.error());
    base::ScopeExit close_at_end([&] { (void)opened->Store->Close(); });
    store::Store& st = *opened->Store;
    auto loaded = components::kept::LoadAt(ctx, st, platform, device, components::kept::Stored(st), "");
    if (!loaded) return inspectFailed(err, "scale", loaded.error());

    scaleOutput s;
    if (auto runs = store::ListRuns(ctx, st, store::RunFilter{}); runs) {
      s.freshness = behavior::InspectFreshnessRuns(ctx, opened->Project.Repo, *runs);
    }
    s.look = loaded->Look;
    for (const components::Measure& m : loaded->Index.Scale) {
      if (!measure.empty() && m.Name != measure) continue;
      components::Measure kept = m;
      if (limit > 0 && static_cast<size_t>(limit) < kept.Odd.size()) kept.Odd.resize(static_cast<size_t>(limit));
      s.measures.push_back(std::move(kept));
    }
    if (as_json) return writeInspectJSON(out, err, "scale", s);
    printScale(out, s);
    return 0;
  });
}

}  // namespace tandrel::cli
