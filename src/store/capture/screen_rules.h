// The rules people author over screen derivation: merging screens, splitting
// frames out of a screen, the identity tuning, and a journey's own name.
// Every rule change raises rules_version, so the next derivation is full.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "identity/deriver.h"
#include "identity/tokens.h"

namespace tandrel::store {

class Store;

inline const base::Error ErrBadRule = base::Sentinel("store: rule is not valid");

// An empty name clears the authored name. "%w: journey %s" over ErrNotFound.
base::Status RenameJourney(const base::Context& ctx, Store& store, std::string_view journey_id,
                           std::string_view name);
// The screens' frames go into the target screen; nothing is written when any
// id is the target or names no screen.
base::Status MergeScreens(const base::Context& ctx, Store& store, std::string_view author,
                          std::string_view target_id, const std::vector<std::string>& screen_ids);
base::Status UnmergeScreen(const base::Context& ctx, Store& store, std::string_view screen_id);
// A rule carving the matching frames out of the screen into a child screen.
base::Result<identity::SplitRule> AddSplitRule(const base::Context& ctx, Store& store,
                                               std::string_view author,
                                               std::string_view screen_id, std::string_view name,
                                               const identity::SplitMatch& match);
// The rule, and every rule defined on the screen it made or on one nested under it.
base::Status RemoveSplitRule(const base::Context& ctx, Store& store, std::string_view rule_id);
// The defaults when none was ever set.
base::Result<identity::Tuning> IdentityTuning(const base::Context& ctx, Store& store);
base::Status SetIdentityTuning(const base::Context& ctx, Store& store,
                               const identity::Tuning& tuning);

}  // namespace tandrel::store
