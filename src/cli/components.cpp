// The components command.
#include "cli/components.h"

#include <optional>

#include "base/json_codec.h"
#include "base/scope_exit.h"
#include "behavior/activity.h"
#include "cli/components_compare.h"
#include "cli/components_view.h"
#include "cli/inspect_project.h"
#include "components/kept/kept.h"
#include "components/kept/read.h"
#include "coreproc/display.h"
#include "store/capture/frame_parts.h"
#include "store/capture/runs.h"
#include "store/store.h"
#include "text/unicode.h"

namespace tandrel::cli {

// Lists the components of one look by name, compares two captures, or stores a word on a find.
// runComponents checks the flags, opens the store and takes one of three paths: --intend or
// --unintend writes and returns, --since hands over to compareCaptures, and otherwise the loaded
// index passes through buildComponentRows and findRows into one componentsOutput. That struct then
// serves both the text and the JSON form. Pictures asked for with --read are read before the
// comparison or the load.
TANDREL_JSON_DEFINE(componentKindRow, (kind, "kind"), (told, "told"), (noComponent, "noComponent", kOmitEmpty),
                    (places, "places"), (screens, "screens"), (states, "states"))
TANDREL_JSON_DEFINE(componentListRow, (name, "name"), (own, "own"), (places, "places"), (screens, "screens"),
                    (states, "states"), (level, "level"), (kinds, "kinds"))

// What --json prints, keys in this order.
struct componentsOutput {
  std::string approximate;
  std::vector<componentListRow> components;  // null when no name matches
  // How many names matched before the limit cut the list, so it equals the size of components plus
  // more.
  int64_t count = 0;
  std::optional<std::vector<findOut>> finds;  // only with --finds
  std::optional<behavior::CaptureFreshness> freshness;
  components::kept::Look look;
  // The rows the limit cut off: 130 matches with a limit of 100 give 30, and an uncut list gives
  // 0.
  int64_t more = 0;
  int64_t noKind = 0;
  bool picturesRead = false;
  // Stays 0 unless --read was given.
  int64_t readNow = 0;
  int64_t unread = 0;
};
// finds carries two marks because it has two empty cases: unset, when --finds was not given, and
// set to an empty list, when it was given and nothing was found.
TANDREL_JSON_DEFINE(componentsOutput, (approximate, "approximate"), (components, "components"), (count, "count"),
                    (finds, "finds", kOmitEmpty | kEmptyAsArray), (freshness, "freshness"), (look, "look"),
                    (more, "more"), (noKind, "noKind"), (picturesRead, "picturesRead"), (readNow, "readNow"),
                    (unread, "unread"))

namespace {

constexpr std::string_view kComponentsUsage =
    "usage: tandrel components [--project DIR] [--read] [--at REV] [--since REV] [--platform P] [--device D] "
    "[--kind K] [--finds] [--limit N] [--json]\n"
    "       tandrel components [--project DIR] --intend KEY --reason WHY | --unintend KEY\n"
    "\n"
    "Lists the UI components captured for a project's screens, each once with every kind of thing it\n"
    "draws, and the finds.\n"
    "\n"
    "  --project DIR    repository path (default \".\")\n"
    "  --read           first read the screenshots no reader read yet and keep what they show, as\n"
    "                   Tandrel's Components pane does; takes seconds to minutes on a large map\n"
    "  --at REV         only the captures at this commit (default: every capture)\n"
    "  --since REV      compare the captures at REV with those at --at, else the newest captured\n"
    "                   commit: the components and states gone, new and changed between them\n"
    "  --platform P     platform look (default: commonest look)\n"
    "  --device D       device id within platform (default: commonest on platform)\n"
    "  --kind K         button, row, field, checkbox, tab, chip, text, picture, card, bar or sheet\n"
    "  --finds          include findings (alike, wrapper, no component, one place), each with its key\n"
    "  --intend KEY     say the find of that key is meant, so it is listed apart from what needs a look;\n"
    "                   --reason says why, as the Components pane's Intended does\n"
    "  --unintend KEY   let a word on a find go\n"
    "  --limit N        maximum components (default 100, 0 for all)\n"
    "  --json           print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n";

// finds is passed beside o because o.finds is set only with --finds, while the summary line gives
// their number in either case.
void printComponentList(stickyWriter& out, const componentsOutput& o, const std::vector<findOut>& finds,
                        bool read, bool with_finds) {
  if (read) out.Printf("read: %d pictures\n", o.readNow);
  out.Printf("look: %s  picturesRead=%v  unread=%d  components=%d  noKind=%d  finds=%d\n",
             coreproc::DisplayLine(formatLook(o.look)), o.picturesRead, o.unread, o.count, o.noKind,
             static_cast<int64_t>(finds.size()));
  if (!o.approximate.empty()) out.Printf("approximate: %s\n", coreproc::DisplayLine(o.approximate));
  printFreshness(out, o.freshness);
  for (const componentListRow& r : o.components) {
    std::string kinds;
    bool bare = false;
    for (const componentKindRow& k : r.kinds) {
      if (!kinds.empty()) kinds += ", ";
      kinds += k.kind;
      // One kind without a component is enough to mark the whole row as bare.
      bare = bare || k.noComponent;
    }
    // Each noun padded to its plural, so the columns hold.
    out.Printf("  %-28s %-24s %3d %-6s  %3d %-7s  %2d %s%s%s\n", coreproc::DisplayLine(r.name), kinds, r.places,
               r.places == 1 ? "place" : "places", r.screens, r.screens == 1 ? "screen" : "screens", r.states,
               r.states == 1 ? "state" : "states", r.own ? " own" : "", bare ? " bare" : "");
  }
  if (!with_finds || finds.empty()) return;
  out.Print("\nfinds:\n");
  // Two passes over the same list: first the finds nobody has put a word on, then those that are
  // meant. Each find is printed in exactly one of them.
  for (const findOut& f : finds) {
    if (f.intended.empty()) printFind(out, f);
  }
  for (const findOut& f : finds) {
    if (f.intended.empty()) continue;
    out.Printf("  meant: %s\n", coreproc::DisplayLine(f.intended));
    printFind(out, f);
  }
}

}  // namespace

// The kind picks names and does not trim their rows. A name with a button of 3 states and a row of
// 2 states, asked for with kind "row", still lists both kinds and gives 5 states.
std::pair<std::vector<componentListRow>, int64_t> buildComponentRows(const components::Index& index,
                                                                      std::string_view kind, int64_t limit) {
  std::vector<componentListRow> rows;
  for (const components::Named& n : index.Names) {
    componentListRow row;
    row.name = n.Name;
    // Places and screens are the name's own totals from the index; only the states are summed from
    // the kinds.
    row.places = n.Places;
    row.screens = n.Screens;
    // With no kind asked for, the row matches from the start, so even a name without components
    // would be listed.
    bool matches = kind.empty();
    for (int64_t i : n.Components) {
      const components::Component& c = index.Components[static_cast<size_t>(i)];
      const auto states = static_cast<int64_t>(c.States.size());
      row.kinds.push_back({c.Kind, c.Told, c.Bare, static_cast<int64_t>(c.Places.size()), c.Screens, states});
      row.states += states;
      // The level of a name is the greatest height among its components.
      row.level = std::max(row.level, c.Height);
      row.own = c.Own;
      matches = matches || c.Kind == kind;
    }
    if (matches) rows.push_back(std::move(row));
  }
  // Taken before the cut, because the caller needs the full number to work out how many rows are
  // left over. A limit of 0 skips the cut.
  const auto count = static_cast<int64_t>(rows.size());
  if (limit > 0 && limit < count) rows.resize(static_cast<size_t>(limit));
  return {std::move(rows), count};
}

// Argument checks come first and return 2 without opening the store; failures after that return 1.
int runComponents(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& err) -> int {
    FlagSet flags("components");
    std::string project, platform, device, kind, at, since, intend, reason, unintend;
    int64_t limit = 100;
    bool as_json = false, read = false, with_finds = false;
    flags.StringVar(&project, "project", ".", "repository path");
    flags.BoolVar(&read, "read", false, "first read the screenshots no reader read yet");
    flags.StringVar(&at, "at", "", "only the captures at this commit");
    flags.StringVar(&since, "since", "", "compare the captures at REV with those at --at");
    flags.StringVar(&platform, "platform", "", "platform look");
    flags.StringVar(&device, "device", "", "device id within platform");
    flags.StringVar(&kind, "kind", "", "only names with a component of this kind");
    flags.BoolVar(&with_finds, "finds", false, "include findings");
    flags.StringVar(&intend, "intend", "", "say the find of that key is meant");
    flags.StringVar(&reason, "reason", "", "why the find is meant");
    flags.StringVar(&unintend, "unintend", "", "let a word on a find go");
    flags.IntVar(&limit, "limit", 100, "maximum components");
    flags.BoolVar(&as_json, "json", false, "print the result as JSON");
    // A result of 0 or more is a final exit status, and a negative one means carry on. The command
    // takes no positional arguments.
    if (int s = checkPositionals(flags, args, 0, "unexpected argument", kComponentsUsage, out, err); s >= 0) {
      return s;
    }
    if (!checkLookAndKind("components", platform, device, kind, err)) return 2;
    // Refused here because buildComponentRows cuts only for a limit above 0 and would take a
    // negative one as no limit.
    if (limit < 0) {
      err.Print("tandrel components: limit must be 0 or greater\n");
      return 2;
    }
    // Trimmed first, so a reason made of blanks counts as no reason.
    const std::string why(text::TrimSpace(reason));
    // The first test wants --intend and --reason both present or both absent, which also refuses
    // --reason beside --unintend. The second refuses the two keys together. --unintend alone
    // passes, since intend and why are then both empty.
    if (intend.empty() != why.empty() || (!intend.empty() && !unintend.empty())) {
      err.Print("tandrel components: --intend takes a --reason, and --unintend neither\n");
      return 2;
    }

    pictureDeadline deadline;
    auto opened = openInspectProject(deadline.ctx(), project);
    if (!opened) return inspectFailed(err, "components", opened.error());
    base::ScopeExit close_at_end([&] { (void)opened->Store->Close(); });
    store::Store& st = *opened->Store;
    const std::string& repo = opened->Project.Repo;

    if (!intend.empty() || !unintend.empty()) {
      // The check above leaves exactly one of the two keys filled, so joining them yields that
      // key. An --unintend call is told apart by its empty reason.
      if (auto s = store::PutIntendedFind(deadline.ctx(), st, intend + unintend, why); !s) {
        return inspectFailed(err, "components", s.error());
      }
      // Success prints nothing, and --read, --since and --json have no effect on this path.
      return 0;
    }

    componentsOutput o;
    // Runs ahead of the load and the count of unread pictures, so both come after the new
    // readings.
    if (read) {
      auto n = deadline.read(st, "components", err);
      if (!n) return 1;
      o.readNow = *n;
    }
    const base::Context& ctx = deadline.ctx();
    // If the runs cannot be listed, freshness stays unset and the list is still made.
    if (auto runs = store::ListRuns(ctx, st, store::RunFilter{}); runs) {
      o.freshness = behavior::InspectFreshnessRuns(ctx, repo, *runs);
    }
    if (!since.empty()) {
      std::string after = at;
      // Without --at, the comparison ends at the newest captured commit; if none is known, after
      // stays empty.
      if (after.empty() && o.freshness && !o.freshness->Commits.empty()) after = o.freshness->Commits.front();
      // The result is the exit status of the command. --kind, --limit and --finds play no part in
      // a comparison.
      return compareCaptures(ctx, st, repo, platform, device, commitOf(ctx, repo, since), commitOf(ctx, repo, after),
                             as_json, out, err);
    }

    auto loaded = components::kept::LoadAt(ctx, st, platform, device, components::kept::Stored(st),
                                           commitOf(ctx, repo, at));
    if (!loaded) return inspectFailed(err, "components", loaded.error());
    auto unread = components::kept::Left(ctx, st);
    if (!unread) return inspectFailed(err, "components", unread.error());

    auto [rows, count] = buildComponentRows(loaded->Index, kind, limit);
    // Built even without --finds, because the text summary counts them.
    const std::vector<findOut> finds = findRows(loaded->Index);
    o.approximate = loaded->Approximate;
    o.components = std::move(rows);
    o.count = count;
    if (with_finds) o.finds = finds;
    o.look = loaded->Look;
    // Must follow the move into o.components: before it that list is empty, and more would equal
    // count.
    o.more = count - static_cast<int64_t>(o.components.size());
    o.noKind = loaded->Index.Unkind;
    o.picturesRead = !loaded->Shown.empty();
    o.unread = *unread;
    if (as_json) return writeInspectJSON(out, err, "components", o);
    printComponentList(out, o, finds, read, with_finds);
    return 0;
  });
}

}  // namespace tandrel::cli
