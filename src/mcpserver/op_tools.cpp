// The operation tools: the canonical operations of the behavioural index, and
// one operation's outcomes, triggers, code by tier and server effects.
#include "behavior/detail.h"
#include "behavior/effects.h"
#include "behavior/profile.h"
#include "mcpserver/checks.h"
#include "mcpserver/plain_error.h"
#include "mcpserver/read_common.h"
#include "mcpserver/schema.h"
#include "mcpserver/tool_binding.h"
#include "store/store.h"
#include "text/unicode.h"

namespace tandrel::mcpserver {

// Serves list_operations, which filters the behavioural index into short rows, and get_operation,
// which takes an id or key from such a row and returns one operation in depth. The list works from
// the index alone. The detail call also fetches a baseline, hands it with the operation to
// behavior::InspectOperation, and lets fillOperationOut merge that result with the index's own
// counts. Helpers convert each part into reply structs, clipping app text and passing ids through
// one collector per call, which is read after the last id.
struct ListOperationsIn {
  std::string category;
  std::string screen_id;
  std::string section;
  std::string query;
  bool compact = false;
  int64_t limit = 0;
};
TANDREL_MCP_DECLARE(ListOperationsIn);
// The category words are repeated in the error message of listOperations, and the limits 200 and
// 50 in its checkLimit call, so a change to either text needs the matching change in code.
TANDREL_MCP_DEFINE(
    ListOperationsIn,
    (category, "category", 0, "only this category: action, navigation, form, read or system"),
    (screen_id, "screen_id", 0, "only operations starting from or leading to this screen id"),
    (section, "section", 0, "only operations observed in this section"),
    (query, "query", 0, "substring match against operation key, labels or slots"),
    (compact, "compact", 0,
     "when true, omit per-row outcomes, slots, labels and sections for a smaller reply"),
    (limit, "limit", 0, "most operations to list, 1 to 200, default 50"))

struct OutcomeApp {
  // Shared by the short outcomes of the list and the long ones of the detail reply. Both build it
  // by position as flag, from, to; swapping the two names would compile and reverse the direction
  // shown.
  bool untrusted = true;
  std::string fromScreen;
  std::string toScreen;
};
TANDREL_MCP_DECLARE(OutcomeApp);
TANDREL_MCP_DEFINE(OutcomeApp, (untrusted, "untrusted"), (fromScreen, "fromScreen", kOmit),
                   (toScreen, "toScreen", kOmit))

struct OpOutcomeSummary {
  // Short form of an outcome, used in list rows only: at most three per operation and none in a
  // compact call. OpOutcomeRow is the long form, with an example step, its frames and the
  // journeys.
  std::string fromScreenId;
  std::string toScreenId;
  std::string status;
  bool stayed = false;
  int64_t count = 0;
  OutcomeApp fromApp;
};
TANDREL_MCP_DECLARE(OpOutcomeSummary);
TANDREL_MCP_DEFINE(OpOutcomeSummary, (fromScreenId, "fromScreenId", kOmit),
                   (toScreenId, "toScreenId", kOmit), (status, "status", kOmit),
                   (stayed, "stayed", kOmit), (count, "count"), (fromApp, "fromApp"))

struct OpRowApp {
  bool untrusted = true;
  std::string key;
  // These three lists stay empty in a compact call; key is set either way.
  std::vector<std::string> sections;
  std::vector<std::string> slots;
  std::vector<std::string> labels;
};
TANDREL_MCP_DECLARE(OpRowApp);
TANDREL_MCP_DEFINE(OpRowApp, (untrusted, "untrusted"), (key, "key"),
                   (sections, "sections", kOmit), (slots, "slots", kOmit),
                   (labels, "labels", kOmit))

struct OperationRow {
  std::string id;
  std::string category;
  int64_t steps = 0;
  int64_t passed = 0;
  int64_t failed = 0;
  int64_t ineffective = 0;
  int64_t fromScreens = 0;
  int64_t toScreens = 0;
  int64_t journeys = 0;
  std::vector<std::string> platforms;
  std::vector<OpOutcomeSummary> outcomes;
  OpRowApp fromApp;
};
TANDREL_MCP_DECLARE(OperationRow);
TANDREL_MCP_DEFINE(OperationRow, (id, "id"), (category, "category"), (steps, "steps"),
                   (passed, "passed"), (failed, "failed", kOmit),
                   (ineffective, "ineffective", kOmit), (fromScreens, "fromScreens"),
                   (toScreens, "toScreens"), (journeys, "journeys"),
                   (platforms, "platforms", kOmit), (outcomes, "outcomes", kOmit),
                   (fromApp, "fromApp"))

struct ListOperationsOut {
  std::vector<OperationRow> operations;
  // The number of matches before the limit is applied. The rows in operations are count minus
  // more.
  int64_t count = 0;
  int64_t more = 0;
  LeftOut fromApp;
};
TANDREL_MCP_DECLARE(ListOperationsOut);
TANDREL_MCP_DEFINE(ListOperationsOut, (operations, "operations", kArray), (count, "count"),
                   (more, "more"), (fromApp, "fromApp"))

struct GetOperationIn {
  std::string operation;
  // tier, include_ui_code and limit are handed to InspectOperation. They don't alter the caps of
  // 30 outcomes and 40 triggers, which are fixed in fillOperationOut.
  std::string tier;
  bool include_ui_code = false;
  int64_t limit = 0;
};
TANDREL_MCP_DECLARE(GetOperationIn);
// operation is marked kRequired, yet getOperation still tests it, because a string of blanks is
// present but trims to nothing.
TANDREL_MCP_DEFINE(
    GetOperationIn,
    (operation, "operation", kRequired,
     "operation id (op_...) or canonical key as list_operations returned it"),
    (tier, "tier", 0,
     "narrow code to one tier: handler, state, async, server, presenter, composable or shell"),
    (include_ui_code, "include_ui_code", 0,
     "when true, list presenter/composable/shell rows in code.ui instead of only counting them"),
    (limit, "limit", 0, "most code rows per tier bucket, 1 to 100, default 25"))

struct OpOutcomeRow {
  std::string fromScreenId;
  std::string toScreenId;
  std::string status;
  bool stayed = false;
  int64_t count = 0;
  std::string exampleStepId;
  std::string beforeFrameId;
  std::string afterFrameId;
  std::vector<std::string> journeyIds;
  OutcomeApp fromApp;
};
TANDREL_MCP_DECLARE(OpOutcomeRow);
TANDREL_MCP_DEFINE(OpOutcomeRow, (fromScreenId, "fromScreenId", kOmit),
                   (toScreenId, "toScreenId", kOmit), (status, "status", kOmit),
                   (stayed, "stayed", kOmit), (count, "count"),
                   (exampleStepId, "exampleStepId", kOmit),
                   (beforeFrameId, "beforeFrameId", kOmit), (afterFrameId, "afterFrameId", kOmit),
                   (journeyIds, "journeyIds", kOmit), (fromApp, "fromApp"))

struct OpTriggerApp {
  bool untrusted = true;
  // Five strings in a row, filled by position in fillOperationOut. Reordering them here without
  // changing the braces there would compile and, for instance, show a file as a container.
  std::string component;
  std::string container;
  std::string file;
  std::string slot;
  std::string screen;
  std::vector<std::string> labels;
};
TANDREL_MCP_DECLARE(OpTriggerApp);
TANDREL_MCP_DEFINE(OpTriggerApp, (untrusted, "untrusted"), (component, "component", kOmit),
                   (container, "container", kOmit), (file, "file", kOmit),
                   (slot, "slot", kOmit), (screen, "screen", kOmit), (labels, "labels", kOmit))

struct OpTriggerRow {
  std::string kind;
  std::string screenId;
  int64_t line = 0;
  int64_t steps = 0;
  OpTriggerApp fromApp;
};
TANDREL_MCP_DECLARE(OpTriggerRow);
TANDREL_MCP_DEFINE(OpTriggerRow, (kind, "kind", kOmit), (screenId, "screenId", kOmit),
                   (line, "line", kOmit), (steps, "steps"), (fromApp, "fromApp"))

struct PartialLineOut {
  // All five members are int64_t and opCodeRows fills them by position, so a changed order would
  // mix up the counts without a compile error.
  int64_t line = 0;
  int64_t full = 0;
  int64_t partial = 0;
  int64_t unknown = 0;
  int64_t of = 0;
};
TANDREL_MCP_DECLARE(PartialLineOut);
TANDREL_MCP_DEFINE(PartialLineOut, (line, "line"), (full, "full"), (partial, "partial"),
                   (unknown, "unknown", kOmit), (of, "of"))

struct OpCodeRow {
  // opCodeRows builds this in a single positional initialiser: five strings, four counts, three
  // flags, then lines and an empty partialLines that is filled afterwards. A new member has to be
  // added at the same place in both.
  std::string repo;
  std::string file;
  std::string symbol;
  std::string tier;
  std::string source;
  int64_t stepsHit = 0;
  int64_t fullSteps = 0;
  int64_t partialSteps = 0;
  int64_t unknownSteps = 0;
  bool always = false;
  bool conditional = false;
  bool plumbing = false;
  std::string lines;
  std::vector<PartialLineOut> partialLines;
};
TANDREL_MCP_DECLARE(OpCodeRow);
TANDREL_MCP_DEFINE(OpCodeRow, (repo, "repo", kOmit), (file, "file"), (symbol, "symbol", kOmit),
                   (tier, "tier", kOmit), (source, "source", kOmit), (stepsHit, "stepsHit"),
                   (fullSteps, "fullSteps"), (partialSteps, "partialSteps"),
                   (unknownSteps, "unknownSteps", kOmit), (always, "always", kOmit),
                   (conditional, "conditional", kOmit), (plumbing, "plumbing", kOmit),
                   (lines, "lines", kOmit), (partialLines, "partialLines", kOmit))

struct OpCodeOut {
  // Covers the repo, file and symbol text in all the buckets below, since OpCodeRow has neither a
  // flag nor a fromApp member of its own.
  bool untrusted = true;
  // Comes from the code profile, while totalSteps is the operation's own step count. A profile of
  // 8 steps for an operation with 40 gives 8 and 40, which tells the reader how much of the
  // evidence the code rows rest on.
  int64_t stepsAnalyzed = 0;
  int64_t totalSteps = 0;
  int64_t hidden = 0;
  std::map<std::string, int64_t> byTier;
  std::vector<OpCodeRow> handlers;
  std::vector<OpCodeRow> server;
  std::vector<OpCodeRow> state;
  std::vector<OpCodeRow> async;
  std::vector<OpCodeRow> ui;
  int64_t moreUi = 0;
};
TANDREL_MCP_DECLARE(OpCodeOut);
TANDREL_MCP_DEFINE(OpCodeOut, (untrusted, "untrusted"), (stepsAnalyzed, "stepsAnalyzed"),
                   (totalSteps, "totalSteps"), (hidden, "hidden"), (byTier, "byTier", kOmit),
                   (handlers, "handlers", kOmit), (server, "server", kOmit),
                   (state, "state", kOmit), (async, "async", kOmit), (ui, "ui", kOmit),
                   (moreUi, "moreUi", kOmit))

struct ServerEndpointOut {
  // The first four members are strings filled by position in serverEffectsOut, so keep method,
  // path, controller and action in this order.
  std::string method;
  std::string path;
  std::string controller;
  std::string action;
  std::vector<std::string> operations;
  std::vector<int64_t> statuses;
  int64_t count = 0;
};
TANDREL_MCP_DECLARE(ServerEndpointOut);
TANDREL_MCP_DEFINE(ServerEndpointOut, (method, "method", kOmit), (path, "path", kOmit),
                   (controller, "controller", kOmit), (action, "action", kOmit),
                   (operations, "operations", kOmit), (statuses, "statuses", kOmit),
                   (count, "count"))

struct ServerEffectsOut {
  // One flag for the whole struct: the endpoint paths, table names, jobs and the rest sit directly
  // in it and not in a fromApp member.
  bool untrusted = true;
  int64_t stepsWithEvidence = 0;
  std::vector<ServerEndpointOut> endpoints;
  std::vector<std::string> writtenTables;
  std::map<std::string, int64_t> sqlCounts;
  std::vector<std::string> jobs;
  std::vector<std::string> mailers;
  std::vector<std::string> redirects;
};
TANDREL_MCP_DECLARE(ServerEffectsOut);
TANDREL_MCP_DEFINE(ServerEffectsOut, (untrusted, "untrusted"),
                   (stepsWithEvidence, "stepsWithEvidence"), (endpoints, "endpoints", kOmit),
                   (writtenTables, "writtenTables", kOmit), (sqlCounts, "sqlCounts", kOmit),
                   (jobs, "jobs", kOmit), (mailers, "mailers", kOmit),
                   (redirects, "redirects", kOmit))

struct OpDetailApp {
  bool untrusted = true;
  std::string key;
  std::vector<std::string> sections;
  std::vector<std::string> slots;
  std::vector<std::string> labels;
  std::vector<std::string> sampleTypedActions;
  // Holds the collector's list itself, next to the operation's text, where the list reply puts it
  // in a LeftOut.
  std::vector<UnsafeRef> unsafe;
};
TANDREL_MCP_DECLARE(OpDetailApp);
TANDREL_MCP_DEFINE(OpDetailApp, (untrusted, "untrusted"), (key, "key"),
                   (sections, "sections", kOmit), (slots, "slots", kOmit),
                   (labels, "labels", kOmit), (sampleTypedActions, "sampleTypedActions", kOmit),
                   (unsafe, "unsafe", kOmit))

struct OperationOut {
  std::string id;
  std::string category;
  int64_t steps = 0;
  // Taken from the inspected detail, unlike steps and the pass and fail counts, which come from
  // the index's operation.
  int64_t codeSteps = 0;
  int64_t passed = 0;
  int64_t failed = 0;
  int64_t ineffective = 0;
  int64_t skipped = 0;
  int64_t fromScreens = 0;
  int64_t toScreens = 0;
  int64_t journeys = 0;
  std::vector<std::string> platforms;
  std::vector<OpOutcomeRow> outcomes;
  int64_t moreOutcomes = 0;
  std::vector<OpTriggerRow> triggers;
  int64_t moreTriggers = 0;
  OpCodeOut code;
  // Unset when the detail has no server effects at all, which differs from a struct that is
  // present with empty lists.
  std::optional<ServerEffectsOut> serverEffects;
  std::optional<FreshnessOut> freshness;
  OpDetailApp fromApp;
};
TANDREL_MCP_DECLARE(OperationOut);
TANDREL_MCP_DEFINE(OperationOut, (id, "id"), (category, "category"), (steps, "steps"),
                   (codeSteps, "codeSteps"), (passed, "passed"), (failed, "failed", kOmit),
                   (ineffective, "ineffective", kOmit), (skipped, "skipped", kOmit),
                   (fromScreens, "fromScreens"), (toScreens, "toScreens"),
                   (journeys, "journeys"), (platforms, "platforms", kOmit),
                   (outcomes, "outcomes", kArray), (moreOutcomes, "moreOutcomes", kOmit),
                   (triggers, "triggers", kArray), (moreTriggers, "moreTriggers", kOmit),
                   (code, "code"), (serverEffects, "serverEffects", kOmit),
                   (freshness, "freshness", kOmit), (fromApp, "fromApp"))

namespace {

// Builds one list row. A compact row loses its sections, slots, labels and outcomes but keeps the
// id, key, platforms and all the counts, so it can still be passed on to get_operation.
OperationRow operationRow(fromApp& app, bool compact, const behavior::Operation& op) {
  OperationRow row;
  row.fromApp.key = clip(op.Key);
  if (!compact) {
    row.fromApp.sections = clipSlice(op.Sections, 5);
    row.fromApp.slots = clipSlice(op.Slots, 4);
    row.fromApp.labels = clipSlice(op.Labels, 4);
  }
  row.id = app.id("operationId", op.ID);
  row.category = knownWord(kCategories, op.Category);
  row.steps = op.Steps;
  row.passed = op.Passed;
  row.failed = op.Failed;
  row.ineffective = op.Ineffective;
  row.fromScreens = op.FromScreens;
  row.toScreens = op.ToScreens;
  row.journeys = op.Journeys;
  row.platforms = tokenSlice(op.Platforms);
  if (!compact) {
    // Takes the first three outcomes in the order the index holds them. The ids of later ones are
    // not passed to app, so they can't show up in its list.
    for (size_t i = 0; i < op.Outcomes.size() && i < 3; ++i) {
      const behavior::Outcome& o = op.Outcomes[i];
      // The braces follow the member order of OpOutcomeSummary, with the nested pair of names in
      // the order from, to.
      row.outcomes.push_back({app.id("fromScreenId", o.FromScreenID),
                              app.id("toScreenId", o.ToScreenID),
                              knownWord(kStepStatuses, o.Status),
                              o.Stayed,
                              o.Count,
                              {true, clip(o.FromScreenName), clip(o.ToScreenName)}});
    }
  }
  return row;
}

// Applies no cap of its own: every entry becomes a row, and the caller's limit has already gone to
// InspectOperation through its options.
std::vector<OpCodeRow> opCodeRows(const std::vector<behavior::CodeEntry>& entries) {
  std::vector<OpCodeRow> out;
  for (const behavior::CodeEntry& e : entries) {
    // Values must stay in the member order of OpCodeRow. Several neighbours share a type, such as
    // StepsHit and FullSteps, so the compiler won't report a swap.
    OpCodeRow r{clip(e.Repo, 80), clip(e.File),     clip(e.Symbol),   knownWord(kCodeTiers, e.Tier),
                token(e.Source),  e.StepsHit,       e.FullSteps,      e.PartialSteps,
                e.UnknownSteps,   e.Always,         e.Conditional,    e.Plumbing,
                e.Lines,          {}};
    for (const behavior::LineExec& l : e.PartialLines) {
      r.partialLines.push_back({l.Line, l.Full, l.Partial, l.Unknown, l.Of});
    }
    out.push_back(std::move(r));
  }
  return out;
}

// steps is passed separately because the total comes from the operation and not from the profile
// p. Each bucket of the profile keeps its own list, so handler code and UI code are never mixed in
// the reply.
OpCodeOut opCodeOut(int64_t steps, const behavior::CodeProfile& p) {
  OpCodeOut out;
  out.stepsAnalyzed = p.StepsAnalyzed;
  out.totalSteps = steps;
  out.hidden = p.Hidden;
  out.byTier = countKnown(p.ByTier, kCodeTiers);
  out.handlers = opCodeRows(p.Handlers);
  out.server = opCodeRows(p.Server);
  out.state = opCodeRows(p.State);
  out.async = opCodeRows(p.Async);
  out.ui = opCodeRows(p.UI);
  out.moreUi = p.MoreUI;
  return out;
}

// Treats an unset list and an empty one alike: both give an empty vector, so callers need no test
// of their own.
std::vector<std::string> clipOptional(const std::optional<std::vector<std::string>>& list,
                                      size_t n) {
  return list ? clipSlice(*list, n) : std::vector<std::string>{};
}

// Converts only the evidence that is there. SQLCounts is optional and is tested before it is
// dereferenced, and the name lists go through clipOptional for the same reason.
ServerEffectsOut serverEffectsOut(const behavior::ServerEffects& e) {
  ServerEffectsOut out;
  out.stepsWithEvidence = e.StepsWithEvidence;
  out.writtenTables = clipOptional(e.WrittenTables, 30);
  out.jobs = clipOptional(e.Jobs, 20);
  out.mailers = clipOptional(e.Mailers, 20);
  out.redirects = clipOptional(e.Redirects, 20);
  if (e.SQLCounts) {
    // Keys equal after clipping keep the first one's count.
    for (const auto& [k, n] : *e.SQLCounts) out.sqlCounts.emplace(clip(k, 40), n);
  }
  // Keeps the first 20 endpoints in their given order. Statuses and Count are numbers and are
  // copied as they are, while the text beside them is cut down by token or clip.
  for (size_t i = 0; i < e.Endpoints.size() && i < 20; ++i) {
    const behavior::EndpointEffect& ep = e.Endpoints[i];
    out.endpoints.push_back({token(ep.Method), clip(ep.Path), clip(ep.Controller),
                             clip(ep.Action), clipSlice(ep.Operations, 10), ep.Statuses, ep.Count});
  }
  return out;
}

// Merges two sources: op supplies the identity, counts, outcomes and labels, and d supplies
// codeSteps, triggers, code and server effects. Expects a fresh out, because rows are appended and
// the two remainders below are worked out from the sizes of the output lists.
void fillOperationOut(OperationOut& out, const behavior::OperationDetail& d,
                      const behavior::Operation& op, fromApp& app) {
  out.id = app.id("operationId", op.ID);
  out.category = knownWord(kCategories, op.Category);
  out.steps = op.Steps;
  out.codeSteps = d.CodeSteps;
  out.passed = op.Passed;
  out.failed = op.Failed;
  out.ineffective = op.Ineffective;
  out.skipped = op.Skipped;
  out.fromScreens = op.FromScreens;
  out.toScreens = op.ToScreens;
  out.journeys = op.Journeys;
  out.platforms = tokenSlice(op.Platforms);
  for (size_t i = 0; i < op.Outcomes.size() && i < 30; ++i) {
    const behavior::Outcome& o = op.Outcomes[i];
    OpOutcomeRow r;
    r.fromScreenId = app.id("fromScreenId", o.FromScreenID);
    r.toScreenId = app.id("toScreenId", o.ToScreenID);
    r.exampleStepId = app.id("exampleStepId", o.ExampleStepID);
    r.beforeFrameId = app.id("beforeFrameId", o.BeforeFrameID);
    r.afterFrameId = app.id("afterFrameId", o.AfterFrameID);
    r.status = knownWord(kStepStatuses, o.Status);
    r.stayed = o.Stayed;
    r.count = o.Count;
    for (const std::string& j : o.JourneyIDs) {
      // A journey id that comes back empty from app.id is left out, so journeyIds never holds
      // blank entries and may be shorter than the outcome's own list.
      if (std::string id = app.id("journeyId", j); !id.empty()) r.journeyIds.push_back(id);
    }
    r.fromApp = {true, clip(o.FromScreenName), clip(o.ToScreenName)};
    out.outcomes.push_back(std::move(r));
  }
  // The loop adds one row for each outcome it visits, so the difference is exactly what the cap
  // cut off: 34 outcomes give 30 rows and a remainder of 4. The subtraction is unsigned and can't
  // wrap, as long as the list was empty on entry.
  out.moreOutcomes = static_cast<int64_t>(op.Outcomes.size() - out.outcomes.size());
  for (size_t i = 0; i < d.Triggers.size() && i < 40; ++i) {
    const behavior::TriggerBinding& t = d.Triggers[i];
    out.triggers.push_back({token(t.Kind),
                            app.id("screenId", t.ScreenID),
                            t.Line,
                            t.Steps,
                            {true, clip(t.Component), clip(t.Container), clip(t.File),
                             clip(t.Slot), clip(t.ScreenName), clipSlice(t.Labels, 4)}});
  }
  // Same arithmetic with a cap of 40: 41 triggers leave 1, and 40 or fewer leave 0.
  out.moreTriggers = static_cast<int64_t>(d.Triggers.size() - out.triggers.size());
  out.code = opCodeOut(op.Steps, d.Code);
  if (d.ServerEffects) out.serverEffects = serverEffectsOut(*d.ServerEffects);
  out.fromApp.key = clip(op.Key);
  out.fromApp.sections = clipSlice(op.Sections, 8);
  out.fromApp.slots = clipSlice(op.Slots, 8);
  out.fromApp.labels = clipSlice(op.Labels, 6);
  out.fromApp.sampleTypedActions = clipSlice(op.SampleTypedActions, 4);
  // Must stay after every app.id call above, so that the list takes in the ids from the outcomes
  // and triggers too.
  out.fromApp.unsafe = app.list();
}

// Category, screen id and limit are checked before Server::call, so a bad argument fails without
// fetching the index. A filter that matches nothing is not an error and gives a count of 0.
base::Status listOperations(Server& s, const base::Context& ctx, const ListOperationsIn& in,
                            ListOperationsOut& out) {
  if (!in.category.empty() && !isKnown(kCategories, in.category)) {
    return base::Fail(plainError("category must be one of action, navigation, form, read or system"));
  }
  if (!in.screen_id.empty()) TRY_STATUS(checkID("screen_id", in.screen_id));
  const int64_t limit = TRY(checkLimit(in.limit, 50, 200));
  return s.call(ctx, "list_operations", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    auto idx = TRY(s.behaviorIndex(cctx, st));
    fromApp app;
    const std::string section = lowerTrim(in.section);
    const std::string query = lowerTrim(in.query);
    // Without a filter every operation is kept: the index's own are read, not copied.
    std::vector<behavior::Operation> filtered;
    // Tests the prepared section and query, not the ones sent, so a query made only of blanks
    // counts as no filter.
    const bool all = in.category.empty() && in.screen_id.empty() && section.empty() && query.empty();
    if (!all) filtered = idx->FilterOperations(in.category, in.screen_id, section, query);
    // Both arms name vectors that exist until the callback returns, so the reference binds to one
    // of them without a copy. idx must therefore stay in scope while ops is read.
    const std::vector<behavior::Operation>& ops = all ? idx->Operations : filtered;
    out.count = static_cast<int64_t>(ops.size());
    // With 230 matches and a limit of 200, more is 30. Fewer matches than the limit would give a
    // negative number, which max turns into 0.
    out.more = std::max<int64_t>(0, out.count - limit);
    for (size_t i = 0; i < ops.size() && static_cast<int64_t>(i) < limit; ++i) {
      out.operations.push_back(operationRow(app, in.compact, ops[i]));
    }
    out.fromApp.unsafe = app.list();
    return base::Ok();
  });
}

// Every step that can fail comes before fillOperationOut, so out is still untouched when an error
// is returned.
base::Status getOperation(Server& s, const base::Context& ctx, const GetOperationIn& in,
                          OperationOut& out) {
  // Only the surrounding blanks are removed. The case is kept, unlike in the list filters, because
  // this value is looked up as an id or key and not searched for as a substring.
  const std::string wanted(text::TrimSpace(in.operation));
  if (wanted.empty()) {
    return base::Fail(plainError("operation is required; pass an id or key from list_operations"));
  }
  TRY_STATUS(checkTier("tier", in.tier));
  const int64_t limit = TRY(checkLimit(in.limit, 25, 100));
  return s.call(ctx, "get_operation", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    auto idx = TRY(s.behaviorIndex(cctx, st));
    const behavior::Operation* op = idx->FindOperation(wanted);
    // An unknown id or key gives a null pointer, so this test has to come before op is
    // dereferenced for the options and the reply.
    if (op == nullptr) {
      return base::Fail(plainError(
          "no matching operation in this project; call list_operations to see captured operations"));
    }
    // Fetched only once the operation is known to exist, so a mistyped id doesn't pay for it.
    auto baseline = TRY(s.behaviorBaseline(cctx, st, *idx));
    behavior::InspectOptions opts;
    opts.Operation = *op;
    opts.Tier = in.tier;
    opts.IncludeUICode = in.include_ui_code;
    opts.Limit = limit;
    // A plain pointer that owns nothing: the local baseline has to stay alive until
    // InspectOperation has returned.
    opts.Baseline = baseline.get();
    opts.BaselineStepIDs = idx->BaselineStepIDs(op->ID, 12);
    behavior::OperationDetail detail = TRY(behavior::InspectOperation(cctx, st, opts));
    fromApp app;
    fillOperationOut(out, detail, *op, app);
    out.freshness = freshnessRunsOut(cctx, s, idx->Runs);
    return base::Ok();
  });
}

}  // namespace

// The template arguments here and in getOperationTool have to match the handler's last two
// parameters, as bindTool is given the handler for exactly those types.
Tool listOperationsTool(Server& server, const ToolRow& row) {
  return bindTool<ListOperationsIn, ListOperationsOut>(server, row, listOperations);
}
Tool getOperationTool(Server& server, const ToolRow& row) {
  return bindTool<GetOperationIn, OperationOut>(server, row, getOperation);
}

}  // namespace tandrel::mcpserver
