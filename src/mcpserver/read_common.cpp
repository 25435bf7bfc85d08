// The pieces every capture read tool puts in its reply.
#include "mcpserver/read_common.h"

#include <algorithm>

#include "behavior/activity.h"
#include "behavior/keys.h"
#include "mcpserver/checks.h"
#include "mcpserver/plain_error.h"
#include "mcpserver/schema.h"
#include "text/unicode.h"

namespace tandrel::mcpserver {

// Binds each field to its JSON key, in the order the keys are written. kOmit leaves out a key
// whose field holds nothing: stale is dropped when false, but commitsBehind is an optional, so a 0
// that was set is still written and only an unset one disappears.
TANDREL_MCP_DEFINE(FreshnessOut, (capturedCommits, "capturedCommits", kOmit),
                   (headCommit, "headCommit", kOmit), (commitsBehind, "commitsBehind", kOmit),
                   (stale, "stale", kOmit))
TANDREL_MCP_DEFINE(FindScreensApp, (untrusted, "untrusted"), (unreached, "unreached", kOmit),
                   (unsafe, "unsafe", kOmit))
TANDREL_MCP_DEFINE(NamedAppField, (untrusted, "untrusted"), (name, "name", kOmit))
TANDREL_MCP_DEFINE(ScreenEdgeApp, (untrusted, "untrusted"), (operation, "operation", kOmit),
                   (screen, "screen", kOmit))
TANDREL_MCP_DEFINE(ScreenEdgeOut, (operationId, "operationId"), (category, "category"),
                   (screenId, "screenId", kOmit), (steps, "steps"), (stayed, "stayed", kOmit),
                   (exampleStepId, "exampleStepId", kOmit), (fromApp, "fromApp"))
TANDREL_MCP_DEFINE(ScreenBehavior, (journeys, "journeys"), (reachedBy, "reachedBy", kOmit),
                   (leadsTo, "leadsTo", kOmit))

bool isKnown(std::span<const std::string_view> words, std::string_view word) {
  // An exact comparison, case included: "Handler" is not the tier "handler".
  return std::find(words.begin(), words.end(), word) != words.end();
}

// An unknown word and an empty one give the same result, so a caller cannot tell them apart
// afterwards.
std::string knownWord(std::span<const std::string_view> words, std::string_view word) {
  return isKnown(words, word) ? std::string(word) : "";
}

base::Status checkTier(std::string_view name, std::string_view tier) {
  // An empty tier passes, so a caller has to treat it as no tier given.
  if (tier.empty() || isKnown(kCodeTiers, tier)) return base::Ok();
  // The words are spelled out by hand, so a change to kCodeTiers needs the same change in this
  // message.
  return base::Fail(plainErrorf(
      "%s must be one of handler, state, async, server, presenter, composable or shell", name));
}

std::vector<std::string> tokenSlice(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const std::string& s : list) {
    // Items that token turns into nothing are skipped, so the result can be shorter than the list
    // and its positions need not match.
    if (std::string t = token(s); !t.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::string> clipSlice(const std::vector<std::string>& list, size_t n) {
  std::vector<std::string> out;
  // Nothing is skipped here, unlike in tokenSlice: item i of the result is item i of the list.
  // With 51 routes and n = 50 the last one is left out.
  for (size_t i = 0; i < list.size() && i < n; ++i) out.push_back(clip(list[i]));
  return out;
}

std::string lower(std::string_view s) { return behavior::lowerText(s); }

std::string lowerTrim(std::string_view s) { return lower(text::TrimSpace(s)); }

std::string actionKindOut(const model::Action* action) {
  if (action == nullptr) return "";
  // "other" tells the reader that an action exists whose kind is not passed on, which an empty
  // string would hide.
  return knownActionKind(action->Kind) ? action->Kind : "other";
}

FindScreensApp unreachedApp(const std::vector<std::string>& routes,
                            const std::vector<UnsafeRef>& unsafe) {
  FindScreensApp out;
  out.unreached = clipSlice(routes, 50);
  // A copy of the list as it stands now. Values withheld after this call do not reach the block,
  // so build it once the reply's other values have been put through their checks.
  out.unsafe = unsafe;
  return out;
}

std::map<std::string, int64_t> countKnown(const std::map<std::string, int64_t>& counts,
                                          std::span<const std::string_view> words) {
  std::map<std::string, int64_t> out;
  for (const auto& [k, n] : counts) {
    // Counts under unknown words are dropped, not gathered elsewhere, so the sum can be lower than
    // that of the input.
    if (isKnown(words, k)) out[k] += n;
  }
  return out;
}

namespace {

// Sorts each value by how far it can be relied on: ids go through app.id, the category through the
// known words, and names from the app are clipped into the fromApp block.
std::vector<ScreenEdgeOut> edgesOut(const std::vector<behavior::ScreenEdge>& edges,
                                    fromApp& app) {
  std::vector<ScreenEdgeOut> out;
  // The first ten edges in the order given. Later ones never reach app, so their ids leave no
  // trace in the reply.
  for (size_t i = 0; i < edges.size() && i < 10; ++i) {
    const behavior::ScreenEdge& e = edges[i];
    ScreenEdgeOut o;
    o.operationId = app.id("operationId", e.OperationID);
    o.category = knownWord(kCategories, e.Category);
    o.screenId = app.id("screenId", e.ScreenID);
    o.steps = e.Steps;
    o.stayed = e.Stayed;
    o.exampleStepId = app.id("exampleStepId", e.ExampleStepID);
    o.fromApp.operation = clip(e.OperationKey);
    o.fromApp.screen = clip(e.ScreenName);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace

std::optional<ScreenBehavior> screenBehaviorOut(const behavior::ScreenNode* node, fromApp& app) {
  // A node with a journey count but no edges still gets its block; only one with nothing to say is
  // left out.
  if (node == nullptr ||
      (node->JourneyCount == 0 && node->ReachedBy.empty() && node->LeadsTo.empty())) {
    return std::nullopt;
  }
  ScreenBehavior out;
  out.journeys = node->JourneyCount;
  // Both directions share one app, so whatever it gathers covers the two lists together.
  out.reachedBy = edgesOut(node->ReachedBy, app);
  out.leadsTo = edgesOut(node->LeadsTo, app);
  return out;
}

std::optional<FreshnessOut> freshnessRunsOut(const base::Context& ctx, Server& server,
                                             const std::vector<model::Run>& runs) {
  auto f = server.freshness(ctx, runs);
  if (!f) return std::nullopt;
  FreshnessOut out;
  out.headCommit = commitID(f->HeadCommit);
  out.stale = f->Stale;
  for (const std::string& c : f->Commits) {
    // A commit that commitID turns down is dropped from the list, and the others stay.
    if (std::string id = commitID(c); !id.empty()) out.capturedCommits.push_back(std::move(id));
  }
  // A negative number means the distance is not known and leaves the field unset. 0 is a real
  // answer, none behind, and is passed on.
  if (f->CommitsBehind >= 0) out.commitsBehind = f->CommitsBehind;
  // Without a single commit to refer to, stale and commitsBehind would mean nothing, so the whole
  // report goes. Either kind of commit is enough to keep it.
  if (out.capturedCommits.empty() && out.headCommit.empty()) return std::nullopt;
  return out;
}

std::optional<FreshnessOut> freshnessFromStore(const base::Context& ctx, Server& server,
                                               store::Store& st) {
  auto runs = server.storeRuns(ctx, st);
  // A failed read costs the reply its freshness report, not the whole answer.
  if (!runs) return std::nullopt;
  return freshnessRunsOut(ctx, server, **runs);
}

std::string outID(std::string_view id) { return safeID(id) ? std::string(id) : ""; }

}  // namespace tandrel::mcpserver
