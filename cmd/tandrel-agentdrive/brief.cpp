/*
 * Reads which blueprint is attached to a repository from its store, loads that blueprint and
 * prints its apply brief to standard output. One time-limited context covers opening and reading;
 * the store is closed before the row is examined, so loading doesn't hold it open. Bad arguments
 * return 2, other failures 1.
 */
#include "brief.h"

#include <iostream>

#include "base/context.h"
#include "blueprint/library.h"
#include "cli/inspect_project.h"
#include "store/collab/blueprint.h"
#include "store/store.h"

namespace tandrel::blueprint::agentdrive {

int RunBrief(const std::vector<std::string>& args) {
  std::string project = ".";
  for (size_t i = 0; i < args.size(); ++i) {
    // A last --project without a value falls through to the usage message.
    if (args[i] == "--project" && i + 1 < args.size()) {
      project = args[++i];
    } else {
      std::cerr << "usage: tandrel-agentdrive\n" << kBriefUsage;
      return 2;
    }
  }
  auto [ctx, cancel] = base::WithTimeout(base::Background(), cli::kInspectLimit);
  auto opened = cli::openInspectProject(ctx, project);
  if (!opened) {
    cancel();
    std::cerr << "tandrel-agentdrive brief: " << opened.error().Message() << "\n";
    return 1;
  }
  auto row = store::ReadBlueprint(ctx, *opened->Store);
  (void)opened->Store->Close();
  cancel();
  if (!row) {
    std::cerr << "tandrel-agentdrive brief: " << row.error().Message() << "\n";
    return 1;
  }
  // The read can succeed and still find no row, which the error test above doesn't catch.
  if (!*row) {
    std::cerr << "tandrel-agentdrive brief: no blueprint is attached to " << opened->Project.Repo << "\n";
    return 1;
  }
  const store::ProjectBlueprint& b = **row;
  // Load hashes the installed copy again: a brief is only ever made from it as imported.
  auto loaded = Load(b.BlueprintID, b.Version);
  if (!loaded) {
    std::cerr << "tandrel-agentdrive brief: " << loaded.error().Message() << "\n";
    return 1;
  }
  std::cout << loaded->Manifest.RenderApplyBrief(loaded->Dir, b.Stacks, b.Modules);
  return 0;
}

}  // namespace tandrel::blueprint::agentdrive
