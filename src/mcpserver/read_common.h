// What the capture read tools share: the known-word lists, the lists and
// texts passed on from captures, the capture freshness report, the unreached
// block and a screen's behaviour block. Included by the tools' .cpp files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "behavior/index.h"
#include "mcpserver/schema_decl.h"
#include "mcpserver/server.h"
#include "mcpserver/untrusted.h"

namespace tandrel::mcpserver {

inline constexpr std::string_view kSurfaces[] = {"tab",  "screen", "cover",   "sheet",
                                                 "pane", "gate",   "external"};
inline constexpr std::string_view kCodeTiers[] = {"handler", "state", "presenter", "composable",
                                                  "shell",   "async", "server"};
inline constexpr std::string_view kCategories[] = {"action", "navigation", "form", "read",
                                                   "system"};
inline constexpr std::string_view kProofLevels[] = {"typed-only", "rendered-fixture",
                                                    "native-tap", "server-asserted"};
inline constexpr std::string_view kDataSources[] = {"fixture", "local-core", "staging"};
inline constexpr std::string_view kIdentityMethods[] = {"typed", "structural", "layout", "visual",
                                                        "manual"};
inline constexpr std::string_view kJourneyStatuses[] = {"draft", "accepted", "stale"};
inline constexpr std::string_view kStepStatuses[] = {"passed", "failed", "skipped",
                                                     "ineffective"};
inline constexpr std::string_view kActorKinds[] = {"person", "agent", "system"};

// The id when safeID takes it, else empty: for ids the tools pass on without
// listing them as withheld.
std::string outID(std::string_view id);

// The word when it is one of the list's, else empty.
std::string knownWord(std::span<const std::string_view> words, std::string_view word);
bool isKnown(std::span<const std::string_view> words, std::string_view word);
// Empty, or one of the code tiers exactly; the refusal names the argument.
base::Status checkTier(std::string_view name, std::string_view tier);
// The items that pass `token`, in order.
std::vector<std::string> tokenSlice(const std::vector<std::string>& list);
// The first n items, each clipped.
std::vector<std::string> clipSlice(const std::vector<std::string>& list, size_t n);
// Trimmed of white space and lower-cased, as the behavioural index compares.
std::string lowerTrim(std::string_view s);
std::string lower(std::string_view s);
// A known tier's name, "other" for an unknown one, empty without an action.
std::string actionKindOut(const model::Action* action);

struct FreshnessOut {
  std::vector<std::string> capturedCommits;
  std::string headCommit;
  std::optional<int64_t> commitsBehind;
  bool stale = false;
};
TANDREL_MCP_DECLARE(FreshnessOut);

// The unreached block: at most 50 routes, clipped, and the reply's withheld values.
struct FindScreensApp {
  bool untrusted = true;
  std::vector<std::string> unreached;
  std::vector<UnsafeRef> unsafe;
};
TANDREL_MCP_DECLARE(FindScreensApp);

struct NamedAppField {
  bool untrusted = true;
  std::string name;
};
TANDREL_MCP_DECLARE(NamedAppField);

struct ScreenEdgeApp {
  bool untrusted = true;
  std::string operation;
  std::string screen;
};
TANDREL_MCP_DECLARE(ScreenEdgeApp);

struct ScreenEdgeOut {
  std::string operationId;
  std::string category;
  std::string screenId;
  int64_t steps = 0;
  bool stayed = false;
  std::string exampleStepId;
  ScreenEdgeApp fromApp;
};
TANDREL_MCP_DECLARE(ScreenEdgeOut);

struct ScreenBehavior {
  int64_t journeys = 0;
  std::vector<ScreenEdgeOut> reachedBy;
  std::vector<ScreenEdgeOut> leadsTo;
};
TANDREL_MCP_DECLARE(ScreenBehavior);

FindScreensApp unreachedApp(const std::vector<std::string>& routes,
                            const std::vector<UnsafeRef>& unsafe);
std::map<std::string, int64_t> countKnown(const std::map<std::string, int64_t>& counts,
                                          std::span<const std::string_view> words);
std::optional<ScreenBehavior> screenBehaviorOut(const behavior::ScreenNode* node, fromApp& app);
// A frame asked for by id, or a screen's best frame with every frame of the
// screen: "no screen %s in this project", "screen %s has no frames" and
// "no frame %s in this project" when the store lacks what was named.
struct frameChoice {
  model::Frame frame;
  std::optional<std::vector<std::string>> frameIDs;  // set when asked by screen
};
base::Result<std::pair<std::string, std::vector<std::string>>> bestFrame(
    const base::Context& ctx, store::Store& st, const std::string& screen_id);
base::Result<frameChoice> screenFrame(const base::Context& ctx, store::Store& st,
                                      const std::string& frame_id, const std::string& screen_id);

std::optional<FreshnessOut> freshnessRunsOut(const base::Context& ctx, Server& server,
                                             const std::vector<model::Run>& runs);
// freshnessRunsOut of every run of the store (cached per data version); none
// when they cannot be read.
std::optional<FreshnessOut> freshnessFromStore(const base::Context& ctx, Server& server,
                                               store::Store& st);

}  // namespace tandrel::mcpserver
