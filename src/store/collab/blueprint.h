// The one blueprint a project may follow: which blueprint, in which version,
// with which stacks and modules. The blueprints themselves live in the user's
// library, outside the store; only a person may change the attachment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace tandrel::store {

class Store;

inline const base::Error ErrBadBlueprint =
    base::Sentinel("store: blueprint attachment is not valid");

// The words naming this change in refusals.
inline constexpr std::string_view kBlueprintChange = "changing the project blueprint";
inline constexpr int kMaxBlueprintText = 64;  // code points of the id and the version

struct ProjectBlueprint {
  std::string BlueprintID;
  std::string Version;
  std::string SHA256;  // of the blueprint file; empty when not given
  std::vector<std::string> Stacks;
  std::vector<std::string> Modules;
  std::string AttachedAt;  // the first attachment
  std::string UpdatedAt;   // the latest attachment or change
  bool operator==(const ProjectBlueprint&) const = default;
};
TANDREL_JSON_DECLARE(ProjectBlueprint);

// nullopt when nothing is attached.
base::Result<std::optional<ProjectBlueprint>> ReadBlueprint(const base::Context& ctx,
                                                            Store& store);
// Attaches, or replaces everything but the first attachment's time.
base::Status AttachBlueprint(const base::Context& ctx, Store& store, std::string_view actor_kind,
                             std::string_view actor_name, ProjectBlueprint blueprint);
// Succeeds when nothing is attached.
base::Status DetachBlueprint(const base::Context& ctx, Store& store, std::string_view actor_kind,
                             std::string_view actor_name);

// Trimmed, without blanks and repeats, in byte order; never absent.
std::vector<std::string> cleanIDList(const std::vector<std::string>& ids);

}  // namespace tandrel::store
