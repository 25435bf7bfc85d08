// The command table: every command of the tool, its summary, and its run
// function.
#include "cli/affected.h"
#include "cli/blueprint.h"
#include "cli/code_activity.h"
#include "cli/command.h"
#include "cli/component.h"
#include "cli/components.h"
#include "cli/core_grants.h"
#include "cli/doctor.h"
#include "cli/gc.h"
#include "cli/index.h"
#include "cli/ingest.h"
#include "cli/lsp.h"
#include "cli/map.h"
#include "cli/mcp.h"
#include "cli/ops.h"
#include "cli/record.h"
#include "cli/scale.h"

namespace tandrel::cli {

namespace {

// Builds the map from command name to summary and run function that dispatch searches and usage
// lists. table copies a local array of rows into the map, and commands() keeps that one result
// until the process ends, so references and iterators into it stay valid between calls. A name is
// one word or two joined by a single space, because dispatch builds its lookup key in that form.
std::map<std::string, command> table() {
  // The pointers refer to string literals, and the map takes its own std::string copies, so
  // nothing in the result depends on these rows after the return.
  struct row {
    const char* name;
    const char* summary;
    RunFunc run;
  };
  // Adding a row is enough to have a command dispatched and listed. A shared first word, as in
  // "record run" and "record serve", makes a group without a row of its own, since commandGroup
  // works from the names alone.
  const row rows[] = {
      {"affected", "map git changes onto affected journeys, screens and newly dark files", runAffected},
      {"blueprint attach", "attach an imported blueprint to a project (auto-detecting stacks)",
       runBlueprintAttach},
      {"blueprint detach", "detach the blueprint attached to a project", runBlueprintDetach},
      {"blueprint import", "import a blueprint folder, .zip or .tar.gz into Tandrel's library",
       runBlueprintImport},
      {"blueprint list", "list blueprints imported into Tandrel", runBlueprintList},
      {"blueprint remove", "remove an imported blueprint from Tandrel's library", runBlueprintRemove},
      {"blueprint show", "show the blueprint attached to a project", runBlueprintShow},
      {"component",
       "show one UI component: its places, the calls no capture drew, its states and screenshots",
       runComponent},
      {"components", "list UI components and finds captured for a project", runComponents},
      {"dark", "list tracked source files with no captured execution beside unreached routes",
       runDark},
      {"doctor", "check the tools Tandrel runs, and say how to fix what's missing", runDoctor},
      {"gc", "inspect and reclaim obsolete Tandrel data and cache storage", runGC},
      {"grants", "list what has been allowed here, revoked grants too", runCoreGrants},
      {"hot", "rank non-accessor symbols running on the largest share of captured steps", runHot},
      {"index", "index a folder's symbols, parsing only files whose blob changed", runIndex},
      {"ingest", "ingest one or more tandrel.trace/1 run folders into a project store", runIngest},
      {"lsp",
       "language server on stdio for the VS Code and Zed extensions: the chosen step's code, "
       "screens that ran a line",
       runLSP},
      {"map", "show a project's behavioral areas, totals, freshness and unreached routes", runMap},
      {"mcp",
       "MCP server on stdio for coding agents: app map, operations, screens, components, "
       "comments, boards, recording",
       runMCP},
      {"op", "inspect one canonical operation's outcomes, triggers, code and server effects",
       runOp},
      {"ops", "list canonical operations captured for a project", runOps},
      {"record run", "run a project's capture script against Tandrel's built-in recorder", runRecordRun},
      {"record serve", "start Tandrel's authenticated local web recording daemon", runRecordServe},
      {"revoke", "withdraw a grant by its key, keeping its record", runCoreRevoke},
      {"scale", "show the visual scale captured screens keep and places that depart from it",
       runScale},
  };
  // std::map sorts by name, so the usage text comes out in alphabetical order whatever the order
  // of the rows.
  std::map<std::string, command> out;
  for (const row& r : rows) {
    // emplace keeps the entry already there, so names must be unique: a second row with the same
    // name would be dropped without an error.
    out.emplace(r.name, command{r.summary, r.run});
  }
  return out;
}

}  // namespace

const std::map<std::string, command>& commands() {
  // A function-local static is filled on the first call and only once, even when threads make that
  // call together.
  static const std::map<std::string, command> filled = table();
  return filled;
}

}  // namespace tandrel::cli
