// get_blueprint: the blueprint the project follows, read from the store's
// attachment and the library's verified copy. The manifest's text is the
// blueprint author's, so the details are marked untrusted as a whole.
#include <algorithm>

#include "blueprint/library.h"
#include "mcpserver/schema.h"
#include "mcpserver/tool_binding.h"
#include "store/collab/blueprint.h"

namespace tandrel::mcpserver {

// Answers get_blueprint from two sources in order: the row that store::ReadBlueprint gives, then
// the library copy that blueprint::Load finds under the row's id and version. The row alone fills
// the top-level fields, so they survive a failed load. details() then narrows the loaded manifest
// to the row's stacks and modules. Fields marked kOmit stay out of the answer while empty, so the
// keys present tell the caller how far the call got.
struct GetBlueprintIn {};
TANDREL_MCP_DECLARE(GetBlueprintIn);
TANDREL_MCP_DEFINE(GetBlueprintIn)

struct BlueprintModuleOut {
  std::string id;
  std::string name;
  std::string path;
  std::string description;
};
TANDREL_MCP_DECLARE(BlueprintModuleOut);
TANDREL_MCP_DEFINE(BlueprintModuleOut, (id, "id"), (name, "name"), (path, "path"),
                   (description, "description", kOmit))

struct BlueprintDetailsOut {
  // Starts true and is assigned nowhere in details(), so the flag goes out with every set of
  // manifest details.
  bool untrusted = true;
  std::string name;
  std::string description;
  std::optional<blueprint::CommitRules> commit;
  std::optional<blueprint::AgentRules> agents;
  std::vector<blueprint::Gate> gates;
  std::vector<blueprint::Pass> passes;
  std::vector<std::string> skills;
  std::vector<std::string> subagents;
  std::vector<blueprint::PackageRef> packages;
  std::vector<BlueprintModuleOut> modules;
  std::vector<std::string> captureDirs;
};
TANDREL_MCP_DECLARE(BlueprintDetailsOut);
TANDREL_MCP_DEFINE(BlueprintDetailsOut, (untrusted, "untrusted"), (name, "name"),
                   (description, "description", kOmit), (commit, "commit", kOmit),
                   (agents, "agents", kOmit), (gates, "gates", kOmit), (passes, "passes", kOmit),
                   (skills, "skills", kOmit), (subagents, "subagents", kOmit),
                   (packages, "packages", kOmit), (modules, "modules", kOmit),
                   (captureDirs, "captureDirs", kOmit))

struct GetBlueprintOut {
  bool attached = false;
  std::string id;
  std::string version;
  std::string sha256;
  std::vector<std::string> stacks;
  std::vector<std::string> modules;
  std::string blueprintDir;
  // Set only when a row exists but its copy fails to load; blueprintDir and fromBlueprint then
  // stay unset.
  std::string loadError;
  std::optional<BlueprintDetailsOut> fromBlueprint;
};
TANDREL_MCP_DECLARE(GetBlueprintOut);
TANDREL_MCP_DEFINE(GetBlueprintOut, (attached, "attached"), (id, "id", kOmit),
                   (version, "version", kOmit), (sha256, "sha256", kOmit), (stacks, "stacks", kOmit),
                   (modules, "modules", kOmit), (blueprintDir, "blueprintDir", kOmit),
                   (loadError, "loadError", kOmit), (fromBlueprint, "fromBlueprint", kOmit))

namespace {

// A linear search that keeps first-seen order: adding a.md, b.md and a.md again leaves a.md, b.md.
void addOnce(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

BlueprintDetailsOut details(const blueprint::Manifest& m, const std::vector<std::string>& stacks,
                            const std::vector<std::string>& modules) {
  BlueprintDetailsOut d;
  d.gates = m.GatesFor(stacks);
  d.passes = m.PassesFor(stacks);
  d.name = m.Name;
  d.description = m.Description;
  d.commit = m.Commit;
  d.agents = m.Agents;
  for (const std::string& id : stacks) {
    auto it = m.Stacks.find(id);
    // The row may name a stack the manifest doesn't have. It adds nothing here, yet it still shows
    // in the top-level stacks.
    if (it == m.Stacks.end()) continue;
    const blueprint::Stack& s = it->second;
    for (const std::string& p : s.Skills) addOnce(d.skills, p);
    for (const std::string& p : s.Subagents) addOnce(d.subagents, p);
    // Unlike skills and subagents, packages are appended as they come, so one that two stacks name
    // is listed twice.
    d.packages.insert(d.packages.end(), s.Packages.begin(), s.Packages.end());
    if (s.Capture && !s.Capture->Dir.empty()) addOnce(d.captureDirs, s.Capture->Dir);
  }
  for (const std::string& id : modules) {
    auto it = m.Modules.find(id);
    if (it == m.Modules.end()) continue;
    d.modules.push_back({id, it->second.Name, it->second.Path, it->second.Description});
  }
  return d;
}

base::Status getBlueprint(Server& s, const base::Context& ctx, const GetBlueprintIn&, GetBlueprintOut& out) {
  return s.call(ctx, "get_blueprint", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    auto row = TRY(store::ReadBlueprint(cctx, st));
    // Nothing attached is an answer, not an error: attached stays false and the other fields are
    // left out.
    if (!row) return base::Ok();
    out.attached = true;
    out.id = row->BlueprintID;
    out.version = row->Version;
    out.sha256 = row->SHA256;
    out.stacks = row->Stacks;
    out.modules = row->Modules;
    auto loaded = blueprint::Load(row->BlueprintID, row->Version);
    if (!loaded) {
      // A failed load still returns Ok, so the caller gets the reason beside the id, version and
      // hash set above.
      out.loadError = loaded.error().Message();
      return base::Ok();
    }
    out.blueprintDir = loaded->Dir;
    out.fromBlueprint = details(loaded->Manifest, row->Stacks, row->Modules);
    return base::Ok();
  });
}

}  // namespace

Tool getBlueprintTool(Server& server, const ToolRow& row) {
  return bindTool<GetBlueprintIn, GetBlueprintOut>(server, row, getBlueprint);
}

}  // namespace tandrel::mcpserver
