// The blueprint manifest: blueprint.json at the root of a blueprint folder,
// which tells a coding agent how to shape a repository for its stacks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tandrel::blueprint {

inline constexpr std::string_view kManifestSchema = "tandrel.blueprint/1";
inline constexpr std::string_view kManifestFile = "blueprint.json";
// The texts of the id and version patterns, as messages print them.
inline constexpr std::string_view kIDPattern = "^[a-z0-9][a-z0-9._-]{0,63}$";
inline constexpr std::string_view kVersionPattern = "^[A-Za-z0-9][A-Za-z0-9._+-]{0,63}$";

bool PlainID(std::string_view id);
bool ValidVersion(std::string_view version);

struct CommitRules {
  std::string Format;
  int64_t MaxSubjectLength = 0;
  bool NoBody = false;
  bool NoTrailingPeriod = false;
  bool NoToolTrailers = false;
  std::vector<std::string> Types;
  std::string AllowAreaOmission;
  std::string JoinMultiple;
  std::string HookTemplate;
  std::string GuidelinesDoc;
  std::vector<std::string> Examples;
};

struct AgentRules {
  std::string RootFile;
  bool NoClaudeMd = false;
  std::string CopilotPointer;
  std::string SkillsDir;
  std::string ClaudeSkillsSymlink;
  std::string SettingsTemplate;
  std::string PrSkill;
};

struct PackageRef {
  std::string Kind;
  std::string Name;
  std::string Path;
  std::vector<std::string> Groups;
  bool Dev = false;
};

struct Gate {
  std::string ID;
  std::string Label;
  std::vector<std::string> Command;
  std::string When;
  bool operator==(const Gate&) const = default;
};

struct Pass {
  std::string Name;
  std::string Prompt;
  bool On = false;
  bool operator==(const Pass&) const = default;
};

struct CaptureRef {
  std::string Dir;
  std::string AttributionMiddleware;
};

struct Stack {
  std::string Name;
  std::vector<std::string> Detect;
  std::string AgentsTemplate;
  std::vector<PackageRef> Packages;
  std::string Templates;
  std::vector<std::string> Skills;
  std::vector<std::string> Subagents;
  std::vector<Gate> Gates;
  std::vector<Pass> Passes;
  std::optional<CaptureRef> Capture;
};

struct Module {
  std::string Name;
  std::vector<std::string> AppliesTo;
  bool Default = false;
  std::string Path;
  std::string Description;
};

struct PlanSeed {
  std::string Area;
  std::string Objective;
};

struct Manifest {
  std::string Schema;
  std::string ID;
  std::string Name;
  std::string Version;
  std::string Author;
  std::string Description;
  std::optional<CommitRules> Commit;
  std::optional<AgentRules> Agents;
  std::map<std::string, Stack> Stacks;  // by id, visited in byte order
  std::map<std::string, Module> Modules;
  std::map<std::string, std::vector<PlanSeed>> PlanSeeds;

  // The rules of the file alone; the first broken one is the error.
  base::Status Check() const;
  // Check, then every path the manifest names resolved inside folder.
  base::Status ValidateInDir(std::string_view folder) const;
  // The stacks whose every detect pattern matches a path in project, by id.
  std::vector<std::string> DetectStacks(std::string_view project) const;
  // The passes that are on and have a prompt, of the named stacks in order.
  std::vector<Pass> PassesFor(const std::vector<std::string>& stacks) const;
  std::vector<Gate> GatesFor(const std::vector<std::string>& stacks) const;
  // The Markdown brief that tells an agent to apply this blueprint from folder.
  std::string RenderApplyBrief(std::string_view folder, const std::vector<std::string>& stacks,
                               const std::vector<std::string>& modules) const;
};

TANDREL_JSON_DECLARE(CommitRules);
TANDREL_JSON_DECLARE(AgentRules);
TANDREL_JSON_DECLARE(PackageRef);
TANDREL_JSON_DECLARE(Gate);
TANDREL_JSON_DECLARE(Pass);
TANDREL_JSON_DECLARE(CaptureRef);
TANDREL_JSON_DECLARE(Stack);
TANDREL_JSON_DECLARE(Module);
TANDREL_JSON_DECLARE(PlanSeed);
TANDREL_JSON_DECLARE(Manifest);

// Decodes and checks a manifest; on failure the manifest is empty.
base::Result<Manifest> Parse(std::string_view data);

// The content hash of a blueprint folder: 64 lower-case hex digits over every
// file but those in .git and node_modules and .DS_Store files, in byte order
// of their slash paths. A link anywhere else fails.
base::Result<std::string> TreeSHA256(std::string_view folder);

// p must be a local path with forward slashes: field names it in the error.
base::Status checkLocalPath(std::string_view field, std::string_view p);
base::Status checkOptionalLocalPath(std::string_view field, std::string_view p);

// What a blueprint walk leaves out: a .git or node_modules entry (with
// everything below a folder of that name) and .DS_Store files.
bool leftOutOfTree(std::string_view name, bool is_dir);

}  // namespace tandrel::blueprint
