// The component command.
#include "cli/component.h"

#include <optional>
#include <set>
#include <utility>

#include "base/json_codec.h"
#include "base/scope_exit.h"
#include "behavior/activity.h"
#include "cli/components_view.h"
#include "cli/inspect_project.h"
#include "components/calls/calls.h"
#include "components/kept/kept.h"
#include "components/state_code.h"
#include "coreproc/display.h"
#include "store/blobs.h"
#include "store/capture/runs.h"
#include "store/store.h"

namespace tandrel::cli {

// Shows one named component in one look, as text or as JSON. runComponent checks the flags, opens
// the project's store, loads the kept index and collects the positions of the components that
// match. kindOut turns each position into one entry of kinds, addCode then adds what the code at
// the newest captured commit tells, and the filled componentOut goes to printComponent or
// writeInspectJSON. The list of positions and kinds run in parallel, and addCode relies on their
// having the same order.
struct componentKind {
  std::string kind;
  std::string told;
  bool own = false;
  bool noComponent = false;
  int64_t level = 0;
  int64_t screens = 0;
  std::vector<std::string> wrappedBy;
  std::vector<placeOut> places;
  std::vector<stateOut> states;
};
TANDREL_JSON_DEFINE(componentKind, (kind, "kind"), (told, "told"), (own, "own"),
                    (noComponent, "noComponent", kOmitEmpty), (level, "level"), (screens, "screens"),
                    (wrappedBy, "wrappedBy", kOmitEmpty), (places, "places", kEmptyAsArray),
                    (states, "states", kEmptyAsArray))

struct declaredRow {
  std::string file;
  int64_t line = 0;
  bool drawn = false;
};
TANDREL_JSON_DEFINE(declaredRow, (file, "file"), (line, "line"), (drawn, "drawn"))

// Where the code at the newest captured commit calls the name.
struct declaredOut {
  std::string commit;
  std::vector<declaredRow> calls;
  // The number of entries in calls whose drawn is false, counted by declaredFrom as it adds them.
  int64_t undrawn = 0;
};
TANDREL_JSON_DEFINE(declaredOut, (commit, "commit"), (calls, "calls", kEmptyAsArray), (undrawn, "undrawn"))

// What --json prints, keys in this order.
struct componentOut {
  components::kept::Look look;
  std::string approximate;
  std::string name;
  std::vector<componentKind> kinds;
  // Unset when no captured commit is known or its code could not be inspected, which keeps that
  // case apart from a commit with zero calls.
  std::optional<declaredOut> declared;
  std::vector<findOut> finds;
};
TANDREL_JSON_DEFINE(componentOut, (look, "look"), (approximate, "approximate", kOmitEmpty), (name, "name"),
                    (kinds, "kinds"), (declared, "declared", kOmitEmpty), (finds, "finds", kEmptyAsArray))

namespace {

constexpr std::string_view kComponentUsage =
    "usage: tandrel component NAME [--project DIR] [--kind K] [--platform P] [--device D] [--read] [--json]\n"
    "\n"
    "Shows one component as the captured screens show it: each kind of thing it draws, the places a\n"
    "capture saw draw it, the places the code calls it at the captured commit and which of those no\n"
    "capture drew, each state it was seen in with a screenshot that shows it and the lines of its own\n"
    "code that draw that state and no other, and what needs a look.\n"
    "\n"
    "  --project DIR    repository path (default \".\")\n"
    "  --kind K         only this kind, as tandrel components gave it\n"
    "  --platform P     platform look (default: commonest look)\n"
    "  --device D       device id within platform (default: commonest on platform)\n"
    "  --read           first read the screenshots no reader read yet, as tandrel components --read\n"
    "  --json           print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error or a component no capture saw, 2 on a usage mistake.\n";

// One entry for one component of the index. It fails as a whole when the path of a screenshot
// cannot be worked out, and runComponent then ends without printing a partial result.
base::Result<componentKind> kindOut(const base::Context& ctx, store::Store& st,
                                    const components::kept::Loaded& loaded, const components::Component& c) {
  componentKind k;
  k.kind = c.Kind;
  k.told = c.Told;
  k.own = c.Own;
  k.noComponent = c.Bare;
  k.level = c.Height;
  k.screens = c.Screens;
  k.wrappedBy = c.Wrappers;
  k.places = placeRows(c.Places);
  for (const components::State& s : c.States) {
    stateOut row = stateRow(s);
    // A state whose frame is not among the loaded ones is no error: it keeps the row as stateRow
    // made it. Only a frame that is present and whose blob path fails ends the call.
    if (auto f = loaded.Frames.find(s.FrameID); f != loaded.Frames.end()) {
      auto path = store::BlobPath(ctx, st, f->second.Image);
      if (!path) return base::Fail(base::Errorf("the screenshot of %s: %w", s.FrameID, path.error()));
      row.screenshot = *path;
    }
    // States keep the order of c.States, because addCode later matches code to them by position.
    k.states.push_back(std::move(row));
  }
  return k;
}

// Sets the calls found in the code beside the places captures drew, keyed by file and line
// together. If Against gives back app.tsx:10 as drawn and app.tsx:20 as not, calls gets two rows
// and undrawn is 1.
declaredOut declaredFrom(std::string_view commit, const components::calls::Info& info,
                         const std::vector<componentKind>& kinds) {
  // A set, so a line that two kinds both drew counts as one place.
  std::set<std::pair<std::string, int64_t>> drawn;
  for (const componentKind& k : kinds) {
    for (const placeOut& p : k.places) drawn.insert({p.file, p.line});
  }
  declaredOut out;
  out.commit = commit;
  for (const components::calls::Declared& d : info.Against(drawn)) {
    out.calls.push_back({d.Place.File, d.Place.Line, d.Drawn});
    if (!d.Drawn) ++out.undrawn;
  }
  return out;
}

// Asks the code at the newest captured commit where it calls the name, and
// which lines draw each state; what cannot be worked out is said on err and
// left out.
void addCode(const base::Context& ctx, store::Store& st, std::string_view repo, std::string_view commit,
             const components::Index& index, const std::vector<int64_t>& matching, componentOut& o,
             stickyWriter& err) {
  // A failure here costs only the declared section and the code of the states. The function
  // returns nothing, so the command still prints the rest and exits with 0.
  auto info = components::calls::Inspect(ctx, repo, commit, o.name);
  if (!info) {
    err.Printf("tandrel component: the calls the code declares: %v\n", info.error());
    return;
  }
  // Needs o.kinds filled beforehand, since the places in it are the drawn lines the calls are
  // compared with.
  o.declared = declaredFrom(commit, *info, o.kinds);
  // k indexes matching and o.kinds alike. That holds because runComponent adds exactly one kind
  // for each position, in order, and returns early if one fails.
  for (size_t k = 0; k < matching.size(); ++k) {
    auto code = info->StateCode(ctx, st, index.Components[static_cast<size_t>(matching[k])]);
    if (!code) {
      err.Printf("tandrel component: the code behind its states: %v\n", code.error());
      // Goes on to the next component, so one failure does not take the code away from the others.
      continue;
    }
    std::vector<stateOut>& states = o.kinds[k].states;
    // Spans belong to states by position. The double bound guards against lists of unequal length:
    // with three states and two code entries, the third state just has no code.
    for (size_t i = 0; i < states.size() && i < code->size(); ++i) states[i].code = components::Spans((*code)[i]);
  }
}

// The approximate, wrapped by, code and finds parts appear only when they have content. The
// declared part appears whenever it is set, even with 0 calls.
void printComponent(stickyWriter& out, const componentOut& o) {
  out.Printf("%s in %s\n", coreproc::DisplayLine(o.name), coreproc::DisplayLine(formatLook(o.look)));
  if (!o.approximate.empty()) out.Printf("approximate: %s\n", coreproc::DisplayLine(o.approximate));
  for (const componentKind& k : o.kinds) {
    out.Printf("\n%s (by %s)%s%s  level %d  %s  %s  %s\n", k.kind, k.told, k.own ? " own" : "",
               k.noComponent ? " bare" : "", k.level, countOf(static_cast<int64_t>(k.places.size()), "place", "places"),
               countOf(k.screens, "screen", "screens"), countOf(static_cast<int64_t>(k.states.size()), "state", "states"));
    if (!k.wrappedBy.empty()) {
      std::string wrappers;
      for (const std::string& w : k.wrappedBy) wrappers += (wrappers.empty() ? "" : ", ") + w;
      out.Printf("  wrapped by: %s\n", coreproc::DisplayLine(wrappers));
    }
    for (const placeOut& p : k.places) {
      out.Printf("  place  %s:%d  %s\n", coreproc::DisplayLine(p.file), p.line, countOf(p.screens, "screen", "screens"));
    }
    for (const stateOut& s : k.states) {
      // The noun is padded to seven characters, the length of "screens", so the words after it
      // line up for 1 screen and for 12 screens.
      out.Printf("  state  %3d %-7s  %s\n         %s\n", s.screens, s.screens == 1 ? "screen" : "screens", lookWords(s),
                 coreproc::DisplayLine(s.screenshot));
      if (s.code.empty()) continue;
      std::string spans;
      for (const std::string& c : s.code) spans += (spans.empty() ? "" : ", ") + c;
      out.Printf("         code %s\n", coreproc::DisplayLine(spans));
    }
  }
  if (o.declared) {
    // Shortens the commit to its first seven characters; substr gives back the whole string when
    // it is shorter than that.
    out.Printf("\ncalled in the code at %s: %d calls, %d never drawn by a capture\n",
               o.declared->commit.substr(0, 7), static_cast<int64_t>(o.declared->calls.size()),
               o.declared->undrawn);
    for (const declaredRow& c : o.declared->calls) {
      // Eleven characters is the length of "never drawn", which keeps the file names in one
      // column.
      out.Printf("  %-11s %s:%d\n", c.drawn ? "drawn" : "never drawn", coreproc::DisplayLine(c.file), c.line);
    }
  }
  // Leaves the function and not just this section, so anything printed whether or not there are
  // finds has to go above this line.
  if (o.finds.empty()) return;
  out.Print("\nfinds:\n");
  for (const findOut& f : o.finds) {
    // The word on a find goes on the line above the find itself.
    if (!f.intended.empty()) out.Printf("  meant: %s\n", coreproc::DisplayLine(f.intended));
    printFind(out, f);
  }
}

}  // namespace

// Mistakes in the arguments end with 2 before the store is opened. After that, a failure or a name
// with no match ends with 1.
int runComponent(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& err) -> int {
    FlagSet flags("component");
    std::string project, kind, platform, device;
    bool read = false, as_json = false;
    flags.StringVar(&project, "project", ".", "repository path");
    flags.StringVar(&kind, "kind", "", "only this kind");
    flags.StringVar(&platform, "platform", "", "platform look");
    flags.StringVar(&device, "device", "", "device id within platform");
    flags.BoolVar(&read, "read", false, "first read the screenshots no reader read yet");
    flags.BoolVar(&as_json, "json", false, "print the result as JSON");
    // Silences the flag set's own messages, because the code below prints them: requested help
    // goes to out with status 0, a mistake goes to err with the usage text and status 2.
    flags.SetOutput(nullptr);
    flags.Usage = [] {};
    std::vector<std::string> names;
    if (auto parsed = parseFolderFlags(flags, args, names); !parsed) {
      if (base::Is(parsed.error(), ErrHelp)) {
        out.Print(kComponentUsage);
        return 0;
      }
      err.Printf("tandrel component: %v\n\n%s", parsed.error(), kComponentUsage);
      return 2;
    }
    // Catches a missing name as well as two or more.
    if (names.size() != 1) {
      err.Printf("tandrel component: name one component, as tandrel components gave it\n\n%s", kComponentUsage);
      return 2;
    }
    const std::string& name = names.front();
    if (!checkLookAndKind("component", platform, device, kind, err)) return 2;

    // Declared before the store, so it is destroyed after the store has been closed; its context
    // is used for opening and for the work that follows.
    pictureDeadline deadline;
    auto opened = openInspectProject(deadline.ctx(), project);
    if (!opened) return inspectFailed(err, "component", opened.error());
    // Set up as soon as the open has succeeded, so every return below closes the store. The result
    // of Close is dropped and cannot change the exit status.
    base::ScopeExit close_at_end([&] { (void)opened->Store->Close(); });
    store::Store& st = *opened->Store;

    // Has to come before the load, so that the index is loaded after the new readings and not
    // before them.
    if (read) {
      auto n = deadline.read(st, "component", err);
      if (!n) return 1;
    }
    const base::Context& ctx = deadline.ctx();
    auto loaded = components::kept::LoadAt(ctx, st, platform, device, components::kept::Stored(st), "");
    if (!loaded) return inspectFailed(err, "component", loaded.error());
    const components::Index& index = loaded->Index;
    std::vector<int64_t> matching;
    for (size_t i = 0; i < index.Components.size(); ++i) {
      const components::Component& c = index.Components[i];
      // The name must match exactly, case included. One name can stand for several entries of
      // different kinds, and without --kind all of them are taken.
      if (c.Name == name && (kind.empty() || c.Kind == kind)) matching.push_back(static_cast<int64_t>(i));
    }
    // The search covers the loaded look only, so the message names that look: the same component
    // may still exist on another platform or device.
    if (matching.empty()) {
      err.Printf("tandrel component: no component named %s was seen in %s; tandrel components lists those that were\n",
                 coreproc::DisplayLine(name), coreproc::DisplayLine(formatLook(loaded->Look)));
      return 1;
    }

    componentOut o;
    o.look = loaded->Look;
    o.approximate = loaded->Approximate;
    o.name = name;
    for (int64_t i : matching) {
      auto k = kindOut(ctx, st, *loaded, index.Components[static_cast<size_t>(i)]);
      if (!k) return inspectFailed(err, "component", k.error());
      o.kinds.push_back(std::move(*k));
    }
    for (const components::Find& f : index.Finds) {
      // A find is taken when it touches at least one matched component, and taken once even if it
      // touches several. With --kind, a find that concerns only other kinds of the same name is
      // left out.
      if (std::any_of(f.Components.begin(), f.Components.end(), [&](int64_t c) {
            return std::find(matching.begin(), matching.end(), c) != matching.end();
          })) {
        o.finds.push_back(findOf(index, f));
      }
    }
    // This part is optional: if the runs cannot be listed or no commit is known, the component is
    // still shown, without its declared calls.
    if (auto runs = store::ListRuns(ctx, st, store::RunFilter{}); runs) {
      auto fresh = behavior::InspectFreshnessRuns(ctx, opened->Project.Repo, *runs);
      if (fresh && !fresh->Commits.empty()) {
        addCode(ctx, st, opened->Project.Repo, fresh->Commits.front(), index, matching, o, err);
      }
    }
    if (as_json) return writeInspectJSON(out, err, "component", o);
    printComponent(out, o);
    return 0;
  });
}

}  // namespace tandrel::cli
