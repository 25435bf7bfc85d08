// The screen, journey and find tools: one captured frame with its step's code,
// a journey's steps as one walk recorded them, and the screens whose steps ran
// a piece of code.
#include <agents/textsafe/textsafe.h>
#include <re2/re2.h>

#include <algorithm>
#include <unordered_map>

#include "behavior/profile.h"
#include "mcpserver/checks.h"
#include "mcpserver/plain_error.h"
#include "mcpserver/read_common.h"
#include "mcpserver/schema.h"
#include "mcpserver/tool_binding.h"
#include "store/capture/attributions.h"
#include "store/capture/impact.h"
#include "store/capture/project_view.h"
#include "store/capture/runs.h"
#include "store/engine/errors.h"
#include "store/store.h"
#include "text/unicode.h"

namespace tandrel::mcpserver {

// No field is marked required, because a frame id or a screen id will do and the schema cannot say
// that; getScreen checks the pair. An empty string or a zero stands for an argument not given.
struct GetScreenIn {
  std::string frame_id;
  std::string screen_id;
  std::string code_tier;
  int64_t code_limit = 0;
  int64_t code_offset = 0;
};
TANDREL_MCP_DECLARE(GetScreenIn);
TANDREL_MCP_DEFINE(
    GetScreenIn, (frame_id, "frame_id", 0, "a frame id, as get_comment or get_journey gave it"),
    (screen_id, "screen_id", 0, "a screen id; the screen's best frame is shown"),
    (code_tier, "code_tier", 0,
     "narrow step code rows to one tier: handler, state, async, server, presenter, composable or "
     "shell"),
    (code_limit, "code_limit", 0, "most step code rows to return, 1 to 200, default 20"),
    (code_offset, "code_offset", 0, "offset into the step's code rows for paging"))

struct ScreenInfo {
  std::string id;
  std::string surface;
  std::string identity;
  // Counts all frames of the screen, the shown one included, while otherFrames leaves that one out
  // and stops at ten. The two therefore do not add up to each other.
  int64_t frames = 0;
  std::vector<std::string> otherFrames;
};
TANDREL_MCP_DECLARE(ScreenInfo);
TANDREL_MCP_DEFINE(ScreenInfo, (id, "id"), (surface, "surface", kOmit),
                   (identity, "identity", kOmit), (frames, "frames"),
                   (otherFrames, "otherFrames", kOmit))

struct FrameInfo {
  // Fields from runId on are left out when empty. Proof level, data source, platform, locale and
  // commit come from the frame's run, so they are blank together when the run is not found.
  std::string id;
  std::string phase;
  std::string runId;
  std::string stepId;
  std::string proofLevel;
  std::string dataSource;
  std::string platform;
  std::string locale;
  std::string commit;
  std::optional<ImageFile> screenshot;
  std::optional<TreeFile> tree;
};
TANDREL_MCP_DECLARE(FrameInfo);
TANDREL_MCP_DEFINE(FrameInfo, (id, "id"), (phase, "phase", kOmit), (runId, "runId", kOmit),
                   (stepId, "stepId", kOmit), (proofLevel, "proofLevel", kOmit),
                   (dataSource, "dataSource", kOmit), (platform, "platform", kOmit),
                   (locale, "locale", kOmit), (commit, "commit", kOmit),
                   (screenshot, "screenshot", kOmit), (tree, "tree", kOmit))

struct CodeRef {
  std::string file;
  std::string symbol;
  std::string lines;
  std::string tier;
  std::string source;
};
TANDREL_MCP_DECLARE(CodeRef);
TANDREL_MCP_DEFINE(CodeRef, (file, "file"), (symbol, "symbol", kOmit), (lines, "lines", kOmit),
                   (tier, "tier", kOmit), (source, "source", kOmit))

struct CodeSummary {
  bool untrusted = true;
  // Includes the hidden rows; the number that can be paged through without a tier is total less
  // hidden.
  int64_t total = 0;
  std::map<std::string, int64_t> byTier;
  int64_t hidden = 0;
  std::vector<CodeRef> top;
  int64_t more = 0;
};
TANDREL_MCP_DECLARE(CodeSummary);
// The counts carry no kOmit, so a zero is written out, and kArray keeps top as an empty array. A
// reader can thus tell "no code rows" from "not reported".
TANDREL_MCP_DEFINE(CodeSummary, (untrusted, "untrusted"), (total, "total"),
                   (byTier, "byTier", kOmit), (hidden, "hidden"), (top, "top", kArray),
                   (more, "more"))

struct StepSummary {
  std::string id;
  int64_t seq = 0;
  std::string status;
  std::string journeyId;
  std::string actionKind;
  CodeSummary code;
};
TANDREL_MCP_DECLARE(StepSummary);
TANDREL_MCP_DEFINE(StepSummary, (id, "id", kOmit), (seq, "seq"), (status, "status", kOmit),
                   (journeyId, "journeyId", kOmit), (actionKind, "actionKind", kOmit),
                   (code, "code"))

struct ScreenApp {
  // Holds text that the recorded app produced, kept apart from the server's own fields so that the
  // untrusted mark covers it. New fields with captured names, errors or navigation state belong
  // here and not beside the ids.
  bool untrusted = true;
  std::string name;
  std::vector<std::string> aliases;
  std::string nav;
  std::string navBefore;
  std::string navAfter;
  std::optional<ActionText> action;
  std::string error;
  std::vector<UnsafeRef> unsafe;
};
TANDREL_MCP_DECLARE(ScreenApp);
TANDREL_MCP_DEFINE(ScreenApp, (untrusted, "untrusted"), (name, "name", kOmit),
                   (aliases, "aliases", kOmit), (nav, "nav", kOmit),
                   (navBefore, "navBefore", kOmit), (navAfter, "navAfter", kOmit),
                   (action, "action", kOmit), (error, "error", kOmit), (unsafe, "unsafe", kOmit))

struct ScreenOut {
  // The screen, step and behaviour are optional because a frame may have no screen or step, or
  // point to one the store does not hold. The frame is always present.
  std::optional<ScreenInfo> screen;
  FrameInfo frame;
  std::optional<StepSummary> step;
  std::optional<ScreenBehavior> behavior;
  ScreenApp fromApp;
};
TANDREL_MCP_DECLARE(ScreenOut);
TANDREL_MCP_DEFINE(ScreenOut, (screen, "screen", kOmit), (frame, "frame"),
                   (step, "step", kOmit), (behavior, "behavior", kOmit), (fromApp, "fromApp"))

struct GetJourneyIn {
  std::string id;
  std::string run_id;
};
TANDREL_MCP_DECLARE(GetJourneyIn);
TANDREL_MCP_DEFINE(GetJourneyIn, (id, "id", kRequired, "the journey's id"),
                   (run_id, "run_id", 0,
                    "the run to show; by default the walk that proves the most, newest first"))

struct WalkInfo {
  std::string runId;
  std::string status;
  std::string proofLevel;
  std::string dataSource;
  std::string platform;
  std::string locale;
  // The walk's full number of steps, even when the reply lists just the first 200.
  int64_t steps = 0;
};
TANDREL_MCP_DECLARE(WalkInfo);
TANDREL_MCP_DEFINE(WalkInfo, (runId, "runId", kOmit), (status, "status", kOmit),
                   (proofLevel, "proofLevel", kOmit), (dataSource, "dataSource", kOmit),
                   (platform, "platform", kOmit), (locale, "locale", kOmit), (steps, "steps"))

struct JourneyStep {
  std::string id;
  int64_t seq = 0;
  std::string status;
  std::string actionKind;
  std::string beforeFrameId;
  std::string afterFrameId;
  std::string screenId;
  int64_t code = 0;
};
TANDREL_MCP_DECLARE(JourneyStep);
TANDREL_MCP_DEFINE(JourneyStep, (id, "id", kOmit), (seq, "seq"), (status, "status", kOmit),
                   (actionKind, "actionKind", kOmit), (beforeFrameId, "beforeFrameId", kOmit),
                   (afterFrameId, "afterFrameId", kOmit), (screenId, "screenId", kOmit),
                   (code, "code"))

struct StepText {
  // Pairs with the JourneyStep of the same seq: that one carries ids and known words, this one the
  // app's own text. journeySteps fills both lists in the same order.
  int64_t seq = 0;
  std::string screen;
  std::optional<ActionText> action;
  std::string navBefore;
  std::string navAfter;
  std::string error;
};
TANDREL_MCP_DECLARE(StepText);
TANDREL_MCP_DEFINE(StepText, (seq, "seq"), (screen, "screen", kOmit), (action, "action", kOmit),
                   (navBefore, "navBefore", kOmit), (navAfter, "navAfter", kOmit),
                   (error, "error", kOmit))

struct JourneyApp {
  bool untrusted = true;
  std::string name;
  std::string intent;
  std::string expectedOutcome;
  std::vector<StepText> steps;
  std::vector<UnsafeRef> unsafe;
};
TANDREL_MCP_DECLARE(JourneyApp);
TANDREL_MCP_DEFINE(JourneyApp, (untrusted, "untrusted"), (name, "name", kOmit),
                   (intent, "intent", kOmit), (expectedOutcome, "expectedOutcome", kOmit),
                   (steps, "steps", kOmit), (unsafe, "unsafe", kOmit))

struct JourneyOut {
  std::string id;
  std::string status;
  std::optional<WalkInfo> walk;
  std::vector<WalkInfo> otherWalks;
  std::vector<JourneyStep> steps;
  // Steps beyond the 200 listed; it says nothing about walks left out of otherWalks.
  int64_t more = 0;
  JourneyApp fromApp;
};
TANDREL_MCP_DECLARE(JourneyOut);
TANDREL_MCP_DEFINE(JourneyOut, (id, "id"), (status, "status", kOmit), (walk, "walk", kOmit),
                   (otherWalks, "otherWalks", kOmit), (steps, "steps", kArray), (more, "more"),
                   (fromApp, "fromApp"))

struct FindScreensIn {
  // Neither file nor symbol is marked required, since either is enough; findQuery enforces that at
  // least one is given.
  std::string file;
  std::string symbol;
  std::string lines;
  std::string repo;
  int64_t limit = 0;
};
TANDREL_MCP_DECLARE(FindScreensIn);
TANDREL_MCP_DEFINE(
    FindScreensIn,
    (file, "file", 0,
     "a source file, relative to the repository root, as /-separated parts without .. or a "
     "leading slash"),
    (symbol, "symbol", 0,
     "a symbol as captures name it, such as FieldStore.dispatch; with file, only that file's"),
    (lines, "lines", 0, "a line or range of the file, as 12 or 10-20; needs file"),
    (repo, "repo", 0,
     "only code of this repository, as a server's code another repository holds is named"),
    (limit, "limit", 0, "most screens to list, 1 to 200, default 50"))

struct RanStep {
  std::string stepId;
  std::string runId;
  std::string journeyId;
  std::string frameId;
  // One of full, partly or ran, translated from the store's letter in screenRan.
  std::string how;
  std::string tier;
  std::string repo;
  std::string file;
  std::string commit;
};
TANDREL_MCP_DECLARE(RanStep);
TANDREL_MCP_DEFINE(RanStep, (stepId, "stepId", kOmit), (runId, "runId", kOmit),
                   (journeyId, "journeyId", kOmit), (frameId, "frameId", kOmit), (how, "how"),
                   (tier, "tier", kOmit), (repo, "repo", kOmit), (file, "file", kOmit),
                   (commit, "commit", kOmit))

struct ScreenRan {
  std::string screenId;
  std::string frameId;
  std::optional<ImageFile> screenshot;
  std::string proofLevel;
  std::string dataSource;
  std::string platform;
  int64_t steps = 0;
  int64_t full = 0;
  int64_t partly = 0;
  int64_t ran = 0;
  std::string tier;
  std::vector<std::string> journeys;
  std::vector<std::string> repos;
  // At most five of the steps; the counts above it are the store's own for the screen and do not
  // depend on this list.
  std::vector<RanStep> examples;
  NamedAppField fromApp;
};
TANDREL_MCP_DECLARE(ScreenRan);
TANDREL_MCP_DEFINE(ScreenRan, (screenId, "screenId", kOmit), (frameId, "frameId", kOmit),
                   (screenshot, "screenshot", kOmit), (proofLevel, "proofLevel", kOmit),
                   (dataSource, "dataSource", kOmit), (platform, "platform", kOmit),
                   (steps, "steps"), (full, "full"), (partly, "partly"), (ran, "ran"),
                   (tier, "tier", kOmit), (journeys, "journeys", kOmit),
                   (repos, "repos", kOmit), (examples, "examples", kArray),
                   (fromApp, "fromApp"))

struct FindScreensOut {
  std::vector<ScreenRan> screens;
  // Listed screens plus those the limit cut off, so it does not shrink when the caller asks for
  // fewer.
  int64_t screenCount = 0;
  int64_t more = 0;
  int64_t journeyCount = 0;
  int64_t unreachedRoutes = 0;
  FindScreensApp fromApp;
};
TANDREL_MCP_DECLARE(FindScreensOut);
TANDREL_MCP_DEFINE(FindScreensOut, (screens, "screens", kArray), (screenCount, "screenCount"),
                   (more, "more"), (journeyCount, "journeyCount"),
                   (unreachedRoutes, "unreachedRoutes"), (fromApp, "fromApp"))

struct ResolveIn {};
TANDREL_MCP_DECLARE(ResolveIn);
// With no fields the input schema is a plain object with empty properties, so whatever keys an
// agent sends pass the check and it gets the tool's answer instead of an argument error.
TANDREL_MCP_DEFINE(ResolveIn)

namespace {

constexpr std::string_view kPhases[] = {"before", "action", "after", "settled"};

// Tells a missing row from a failed read. Callers turn the first into a plain message or a blank
// field and pass the second on; it is false for a success.
template <class T>
bool notFound(const base::Result<T>& r) {
  return !r && base::Is(r.error(), store::ErrNotFound);
}

}  // namespace

// ---- get_screen ----

base::Result<std::pair<std::string, std::vector<std::string>>> bestFrame(
    const base::Context& ctx, store::Store& st, const std::string& screen_id) {
  auto screen = store::GetScreen(ctx, st, screen_id);
  // The two failures are kept apart so that the agent reads a plain message for a wrong id, while
  // a real store error goes up unchanged.
  if (notFound(screen)) return base::Fail(plainErrorf("no screen %s in this project", screen_id));
  if (!screen) return base::Fail(screen.error());
  store::FrameFilter filter;
  filter.ScreenID = screen_id;
  std::vector<model::Frame> frames = TRY(store::ListFrames(ctx, st, filter));
  if (frames.empty()) return base::Fail(plainErrorf("screen %s has no frames", screen_id));
  // Frames of one run share its proof level, so each run is read once however many of its frames
  // the screen has.
  std::unordered_map<std::string, int> ranks;
  int best = -1;
  std::string best_id;
  std::vector<std::string> ids;
  for (const model::Frame& f : frames) {
    ids.push_back(f.ID);
    auto known = ranks.find(f.RunID);
    if (known == ranks.end()) {
      // A frame whose run is missing stays a candidate with rank 0; other read errors end the
      // search.
      int rank = 0;
      auto run = store::GetRun(ctx, st, f.RunID);
      if (run) {
        rank = model::Rank(run->ProofLevel);
      } else if (!notFound(run)) {
        return base::Fail(run.error());
      }
      known = ranks.emplace(f.RunID, rank).first;
    }
    // A stored image adds 10, as much as five proof ranks. For instance, rank 1 with an image
    // scores 12 and beats rank 5 without one at 10. An image record with an empty blob earns
    // nothing.
    const int score = 2 * known->second + (f.Image && !f.Image->Blob.empty() ? 10 : 0);
    // With >= the later of two equal frames in listing order wins, so changing the listing order
    // or this comparison changes which frame is shown.
    if (score >= best) {
      best = score;
      best_id = f.ID;
    }
  }
  // The ids of all frames go back with the choice, so that screenInfo need not list them a second
  // time.
  return std::pair{best_id, ids};
}

base::Result<frameChoice> screenFrame(const base::Context& ctx, store::Store& st,
                                      const std::string& frame_id, const std::string& screen_id) {
  frameChoice out;
  std::string id = frame_id;
  // A screen id takes precedence and replaces the frame id. frameIDs is filled just on this path;
  // left unset, it tells screenInfo to do the listing itself.
  if (!screen_id.empty()) {
    auto [best, ids] = TRY(bestFrame(ctx, st, screen_id));
    id = best;
    out.frameIDs = std::move(ids);
  }
  auto frame = store::GetFrame(ctx, st, id);
  if (notFound(frame)) return base::Fail(plainErrorf("no frame %s in this project", id));
  // Not-found was answered above, so what TRY passes on here is some other store error.
  out.frame = TRY(std::move(frame));
  return out;
}

namespace {

base::Status frameInfo(const base::Context& ctx, store::Store& st, ScreenOut& out, fromApp& app,
                       const model::Frame& f) {
  FrameInfo& fi = out.frame;
  // Ids go through app, which the helpers of one call share; its list() becomes the reply's unsafe
  // entries at the end.
  fi.id = app.id("frame id", f.ID);
  fi.phase = knownWord(kPhases, f.Phase);
  fi.runId = app.id("runId", f.RunID);
  fi.stepId = app.id("stepId", f.StepID);
  fi.screenshot = TRY(imageFile(ctx, st, f.Image));
  fi.tree = TRY(treeFile(ctx, st, f.Tree));
  // Navigation state is the app's text, so it is clipped and put under fromApp although it is
  // stored on the frame.
  if (f.TypedState) out.fromApp.nav = clip(f.TypedState->NavState);
  // Everything below needs the run. A frame without one, or whose run is gone, is still a good
  // answer with those fields blank, whereas a failed read fails the call.
  if (f.RunID.empty()) return base::Ok();
  auto run = store::GetRun(ctx, st, f.RunID);
  if (notFound(run)) return base::Ok();
  if (!run) return base::Fail(run.error());
  fi.proofLevel = knownWord(kProofLevels, run->ProofLevel);
  fi.dataSource = knownWord(kDataSources, run->DataSource);
  fi.platform = token(run->Facets.Platform);
  fi.locale = token(run->Facets.Locale);
  fi.commit = commitID(run->Commit);
  return base::Ok();
}

base::Status screenInfo(const base::Context& ctx, store::Store& st,
                        const std::optional<std::vector<std::string>>& known_ids, ScreenOut& out,
                        fromApp& app, const model::Frame& f) {
  // A frame need not belong to a screen. Then, or when the screen is gone, out.screen stays unset
  // and the frame is still returned.
  if (f.ScreenID.empty()) return base::Ok();
  auto screen = store::GetScreen(ctx, st, f.ScreenID);
  if (notFound(screen)) return base::Ok();
  if (!screen) return base::Fail(screen.error());
  std::vector<std::string> ids;
  // Uses the list bestFrame already made when the caller asked by screen. Asked by frame, nobody
  // has listed the screen yet, so it is done here.
  if (known_ids) {
    ids = *known_ids;
  } else {
    store::FrameFilter filter;
    filter.ScreenID = f.ScreenID;
    for (const model::Frame& other : TRY(store::ListFrames(ctx, st, filter))) ids.push_back(other.ID);
  }
  ScreenInfo si;
  si.id = app.id("screen id", screen->ID);
  si.surface = knownWord(kSurfaces, screen->Surface);
  si.identity = knownWord(kIdentityMethods, screen->Identity.Method);
  // Counted before the cap and the filter below: a screen with 14 frames reports 14 but lists at
  // most ten others.
  si.frames = static_cast<int64_t>(ids.size());
  for (const std::string& id : ids) {
    if (si.otherFrames.size() >= 10) break;
    // An id that fails safeID is passed over without using up one of the ten places.
    if (id != f.ID && safeID(id)) si.otherFrames.push_back(id);
  }
  out.screen = std::move(si);
  out.fromApp.name = clip(screen->Name);
  out.fromApp.aliases = clipSlice(screen->Aliases, 10);
  return base::Ok();
}

void appendCodeRefs(std::vector<CodeRef>& page, const std::vector<model::Attribution>& rows,
                    std::string_view tier, int64_t limit, fromApp& app) {
  for (const model::Attribution& a : rows) {
    // Measures the whole page, not just the rows added by this call, so stepSummary can fill one
    // page from several tiers with the same limit.
    if (static_cast<int64_t>(page.size()) >= limit) return;
    std::string file = app.codePath("attribution file", a.File);
    // A row whose path comes back empty is dropped, because a code reference without a file leads
    // nowhere. The page can therefore be shorter than the rows handed in.
    if (file.empty()) continue;
    page.push_back({file, app.symbol("attribution symbol", a.Symbol),
                    behavior::FormatLineHits(a), std::string(tier), token(a.Source)});
  }
}

base::Result<std::vector<model::Attribution>> tierRows(const base::Context& ctx, store::Store& st,
                                                       const std::string& step_id,
                                                       std::string_view tier, int64_t limit) {
  store::AttributionFilter filter;
  filter.StepID = step_id;
  filter.Tiers = {std::string(tier)};
  // Leaves out rows flagged as accessors, in both ways of paging.
  filter.ExcludeFlags = {std::string(store::kFlagAccessor)};
  filter.Limit = limit;
  return store::ListAttributions(ctx, st, filter);
}

// Fills the step's fields and one page of its code rows. With a tier the page is cut from that
// tier's rows; without one, offset and limit run across the tiers in the order of kCodeTiers, as
// if they were one long list.
base::Result<StepSummary> stepSummary(const base::Context& ctx, store::Store& st,
                                      const model::Action* action, const GetScreenIn& in,
                                      int64_t limit, fromApp& app, const model::Step& step) {
  StepSummary s;
  s.id = app.id("step id", step.ID);
  s.seq = step.Seq;
  s.journeyId = app.id("journeyId", step.JourneyID);
  s.status = knownWord(kStepStatuses, step.Status);
  s.actionKind = actionKindOut(action);
  store::AttributionSummary sum = TRY(store::StepAttributionSummary(ctx, st, step.ID));
  CodeSummary& code = s.code;
  code.total = sum.Total;
  code.hidden = sum.Hidden;
  for (const auto& [tier, n] : sum.ByTier) {
    // A tier outside the known list is left out of byTier, though its rows are still part of
    // total.
    if (isKnown(kCodeTiers, tier)) code.byTier[tier] = n;
  }
  const int64_t offset = in.code_offset;
  if (!in.code_tier.empty()) {
    std::vector<model::Attribution> rows = TRY(tierRows(ctx, st, step.ID, in.code_tier, 0));
    const int64_t n = static_cast<int64_t>(rows.size());
    // Clamped to the row count so that an offset past the end gives an empty page instead of an
    // iterator beyond the vector. With 30 rows, offset 5 and limit 20, the page is rows 5 to 24
    // and more is 5.
    const int64_t start = std::min(offset, n);
    const int64_t end = std::min(n, start + limit);
    std::vector<model::Attribution> page(rows.begin() + start, rows.begin() + end);
    appendCodeRefs(code.top, page, in.code_tier, limit, app);
    code.more = n - end;
    return s;
  }
  // Rows of the offset still to be passed over. For offset 25 and limit 20 with tiers of 10 and 40
  // rows, the first tier lowers it to 15; the second fetches 35 rows, drops 15 and fills the page
  // with 20.
  int64_t skip = offset;
  for (std::string_view tier : kCodeTiers) {
    if (static_cast<int64_t>(code.top.size()) >= limit) break;
    auto count = sum.ByTier.find(std::string(tier));
    // Saves a query for a tier the summary says is empty.
    if (count == sum.ByTier.end() || count->second == 0) continue;
    // Room left on the page plus the rows still to be skipped, because skipped rows have to be
    // fetched before they can be dropped.
    const int64_t want = limit - static_cast<int64_t>(code.top.size()) + skip;
    std::vector<model::Attribution> rows = TRY(tierRows(ctx, st, step.ID, tier, want));
    const int64_t got = static_cast<int64_t>(rows.size());
    // There is room for at least one row here, so want is greater than skip. Getting no more than
    // skip means the tier ran out inside the offset, and its rows are taken off before the next
    // tier.
    if (got <= skip) {
      skip -= got;
      continue;
    }
    rows.erase(rows.begin(), rows.begin() + skip);
    appendCodeRefs(code.top, rows, tier, limit, app);
    // The offset is used up once one tier has reached the page; later tiers start at their first
    // row.
    skip = 0;
  }
  // In the example above, with a total of 55 and 5 hidden, 55 - 5 - 25 - 20 leaves 5 more. The
  // outer clamp keeps an offset past the end from giving a negative count.
  code.more = std::max<int64_t>(
      0, std::max<int64_t>(0, sum.Total - sum.Hidden) - offset - static_cast<int64_t>(code.top.size()));
  return s;
}

base::Status stepInfo(const base::Context& ctx, store::Store& st, const std::string& step_id,
                      const GetScreenIn& in, int64_t limit, ScreenOut& out, fromApp& app) {
  // A frame may have been captured outside a step; the reply then has neither step nor action.
  if (step_id.empty()) return base::Ok();
  StepWithAction sa = TRY(stepAction(ctx, st, step_id));
  // Points into sa, so it is valid just as long as sa is in scope; the null case stands for a step
  // without an action.
  const model::Action* action = sa.action ? &*sa.action : nullptr;
  if (sa.step) {
    out.step = TRY(stepSummary(ctx, st, action, in, limit, app, *sa.step));
    out.fromApp.navBefore = clip(sa.step->NavBefore);
    out.fromApp.navAfter = clip(sa.step->NavAfter);
    out.fromApp.error = clip(sa.step->Error);
  }
  // Set outside the block above, so the action does not depend on the step having been found.
  out.fromApp.action = actionText(action);
  return base::Ok();
}

// Checks the arguments before s.call, so a bad one is refused without the call reaching the store.
// Inside, the frame is chosen first, since the run, screen, step and behaviour are all looked up
// from its ids.
base::Status getScreen(Server& s, const base::Context& ctx, const GetScreenIn& in, ScreenOut& out) {
  TRY_STATUS(checkFrameOrScreen(in.frame_id, in.screen_id));
  TRY_STATUS(checkTier("code_tier", in.code_tier));
  const int64_t limit = TRY(checkLimit(in.code_limit, 20, 200));
  if (in.code_offset < 0) return base::Fail(plainError("code_offset must be 0 or greater"));
  return s.call(ctx, "get_screen", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    fromApp app;
    frameChoice fc = TRY(screenFrame(cctx, st, in.frame_id, in.screen_id));
    TRY_STATUS(frameInfo(cctx, st, out, app, fc.frame));
    // Passes on the frame ids when the screen was asked for, and an unset value when a frame was.
    TRY_STATUS(screenInfo(cctx, st, fc.frameIDs, out, app, fc.frame));
    TRY_STATUS(stepInfo(cctx, st, fc.frame.StepID, in, limit, out, app));
    if (!fc.frame.ScreenID.empty()) {
      // An index that cannot be read only leaves the behaviour out.
      if (auto idx = s.behaviorIndex(cctx, st)) {
        const int64_t at = (*idx)->screenIndex(fc.frame.ScreenID);
        // A negative index means the behaviour index does not know this screen, and the field
        // stays unset.
        if (at >= 0) out.behavior = screenBehaviorOut(&(*idx)->Screens[static_cast<size_t>(at)], app);
      }
    }
    // Has to come after the helpers above, as they all work through the same app object; taken
    // earlier, the list could miss what a later one adds.
    out.fromApp.unsafe = app.list();
    return base::Ok();
  });
}

// ---- get_journey ----

WalkInfo walkInfo(const store::Walk& w, fromApp& app) {
  // Built in the order of WalkInfo's fields, six of which are strings; the compiler would not
  // notice two of those swapped, so keep both orders in step.
  return {app.id("runId", w.RunID),
          token(w.Status),
          knownWord(kProofLevels, w.ProofLevel),
          knownWord(kDataSources, w.DataSource),
          token(w.Facets.Platform),
          token(w.Facets.Locale),
          static_cast<int64_t>(w.Steps.size())};
}

void journeySteps(const store::Walk& w, const std::vector<store::ScreenView>& screens,
                  JourneyOut& out, fromApp& app) {
  std::unordered_map<std::string, std::string> names;
  // emplace keeps the first name if an id occurs twice. The map spares a search through all
  // screens for every step.
  for (const store::ScreenView& s : screens) names.emplace(s.ID, s.Name);
  size_t n = w.Steps.size();
  // Keeps the first 200 steps and counts the rest: a walk of 230 steps gives 200 entries and more
  // = 30.
  if (n > 200) {
    out.more = static_cast<int64_t>(n - 200);
    n = 200;
  }
  for (size_t i = 0; i < n; ++i) {
    const store::StepView& step = w.Steps[i];
    const model::Action* action = step.Action ? &*step.Action : nullptr;
    JourneyStep js;
    js.id = app.id("step id", step.ID);
    js.seq = step.Seq;
    js.status = knownWord(kStepStatuses, step.Status);
    js.actionKind = actionKindOut(action);
    js.code = step.Attributions;
    StepText text;
    text.seq = step.Seq;
    if (step.Before) js.beforeFrameId = app.id("before frame id", step.Before->ID);
    if (step.After) {
      js.afterFrameId = app.id("after frame id", step.After->ID);
      // A step is placed on the screen it ended on, so one without an after frame has neither a
      // screen id nor a screen name.
      js.screenId = app.id("screen id", step.After->ScreenID);
      if (auto it = names.find(step.After->ScreenID); it != names.end()) text.screen = clip(it->second);
    }
    text.action = actionText(action);
    text.navBefore = clip(step.NavBefore);
    text.navAfter = clip(step.NavAfter);
    text.error = clip(step.Error);
    // Both lists grow together, one entry each per step, so entry i of either describes the same
    // step.
    out.steps.push_back(std::move(js));
    out.fromApp.steps.push_back(std::move(text));
  }
}

base::Status getJourney(Server& s, const base::Context& ctx, const GetJourneyIn& in, JourneyOut& out) {
  TRY_STATUS(checkID("id", in.id));
  // The run id is optional, so it is checked just when given; an empty one means the default walk.
  if (!in.run_id.empty()) TRY_STATUS(checkID("run_id", in.run_id));
  return s.call(ctx, "get_journey", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    store::ProjectView view = TRY(store::LoadProject(cctx, st));
    // The view covers the whole project, and the journey is then picked out of it by exact id.
    auto j = std::find_if(view.Journeys.begin(), view.Journeys.end(),
                          [&](const store::JourneyView& v) { return v.ID == in.id; });
    if (j == view.Journeys.end()) return base::Fail(plainErrorf("no journey %s in this project", in.id));
    fromApp app;
    out.id = in.id;
    out.status = knownWord(kJourneyStatuses, j->Status);
    out.fromApp.name = clip(j->Name);
    out.fromApp.intent = clip(j->Intent);
    out.fromApp.expectedOutcome = clip(j->ExpectedOutcome);
    const store::Walk* chosen = nullptr;
    if (!in.run_id.empty()) {
      for (const store::Walk& w : j->Walks) {
        // There is no break, so if a journey had two walks in the same run the last would be
        // shown.
        if (w.RunID == in.run_id) chosen = &w;
      }
      // A run that was asked for but has no walk is an error; falling back to another walk would
      // show evidence from the wrong run.
      if (chosen == nullptr) {
        return base::Fail(plainErrorf("journey %s has no walk in run %s", in.id, in.run_id));
      }
    } else if (!j->Walks.empty()) {
      // Trusts the order in which the project view lists walks: the first is taken as the default
      // that the run_id description promises. A change to that order changes the default.
      chosen = &j->Walks.front();
    }
    for (const store::Walk& w : j->Walks) {
      // Compares addresses rather than run ids, so exactly the chosen walk is kept out of
      // otherWalks. This holds because chosen points into the same vector.
      if (&w == chosen) {
        out.walk = walkInfo(w, app);
      } else if (out.otherWalks.size() < 20) {
        // At most 20 others are listed, and the loop goes on past that because the chosen walk may
        // come later.
        out.otherWalks.push_back(walkInfo(w, app));
      }
    }
    // A journey without walks is not an error: it returns its name and status with an empty list
    // of steps.
    if (chosen != nullptr) {
      journeySteps(*chosen, view.Screens, out, app);
      out.fromApp.unsafe = app.list();
    }
    return base::Ok();
  });
}

// ---- find_screens ----

base::Result<store::CodeQuery> findQuery(const FindScreensIn& in, int64_t& limit) {
  store::CodeQuery q;
  // Trimmed before the checks below, so an argument of blanks counts as not given.
  q.File = std::string(text::TrimSpace(in.file));
  q.Symbol = std::string(text::TrimSpace(in.symbol));
  q.Repo = std::string(text::TrimSpace(in.repo));
  if (q.File.empty() && q.Symbol.empty()) return base::Fail(plainError("pass file, symbol or both"));
  if (!q.File.empty()) TRY_STATUS(checkRepoPath(q.File));
  // Limits the symbol to the characters listed and to a length of 200, and refuses anything else
  // rather than searching for it.
  if (!q.Symbol.empty() && !agents::textsafe::Text(q.Symbol, "._-:$#/<>", 200)) {
    return base::Fail(
        plainError("symbol must be a name as captures spell it, such as FieldStore.dispatch"));
  }
  // Static, so the pattern is compiled once. A name has 1 to 64 characters and starts with a
  // letter or digit, so a leading dot or dash is refused.
  static const RE2 repo("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$");
  if (!q.Repo.empty() && !RE2::FullMatch(q.Repo, repo)) {
    return base::Fail(plainError("repo must be a repository's name"));
  }
  std::string_view lines = text::TrimSpace(in.lines);
  if (!lines.empty()) {
    // A line number means nothing without the file it counts in, so a symbol alone is not enough
    // here.
    if (q.File.empty()) return base::Fail(plainError("lines needs file"));
    auto [from, to, ok] = store::ParseLines(lines);
    if (!ok) {
      return base::Fail(plainErrorf(
          "lines must be a line or a range such as 12 or 10-20, 1 to %d", int64_t{10000000}));
    }
    // Without lines, From and To keep the query's defaults.
    q.From = from;
    q.To = to;
  }
  // The limit returns through the reference because it is not part of the query; ScreensRunning
  // takes it separately.
  limit = TRY(checkLimit(in.limit, 50, 200));
  return q;
}

base::Result<ScreenRan> screenRan(const base::Context& ctx, store::Store& st, fromApp& app,
                                  const store::ImpactScreen& sc) {
  ScreenRan r;
  r.screenId = app.id("screenId", sc.ScreenID);
  r.frameId = app.id("frameId", sc.FrameID);
  r.screenshot = TRY(imageFile(ctx, st, sc.Image));
  r.proofLevel = knownWord(kProofLevels, sc.Proof);
  r.dataSource = knownWord(kDataSources, sc.DataSource);
  r.platform = token(sc.Platform);
  r.steps = sc.StepCount;
  r.full = sc.Full;
  r.partly = sc.Partly;
  r.ran = sc.Ran;
  r.tier = knownWord(kCodeTiers, sc.Tier);
  r.fromApp.name = clip(sc.Name);
  for (size_t i = 0; i < sc.Journeys.size() && i < 20; ++i) {
    // The bound is on entries looked at, so an id that comes back empty is skipped and not
    // replaced by a later one: with two such among the first 20, the list has 18.
    if (std::string id = app.id("journeyId", sc.Journeys[i]); !id.empty()) r.journeys.push_back(id);
  }
  r.repos = tokenSlice(sc.Repos);
  // Five steps are enough to open and look at; r.steps still carries the full count.
  for (size_t i = 0; i < sc.Steps.size() && i < 5; ++i) {
    const store::ImpactStep& e = sc.Steps[i];
    // The store's letter F becomes full and P becomes partly; whatever else it holds is reported
    // as ran, the weakest of the three words.
    r.examples.push_back({app.id("stepId", e.StepID), app.id("runId", e.RunID),
                          app.id("journeyId", e.JourneyID), app.id("frameId", e.FrameID),
                          e.How == "F" ? "full" : e.How == "P" ? "partly" : "ran",
                          knownWord(kCodeTiers, e.Tier), token(e.Repo),
                          app.codePath("file", e.File), commitID(e.Commit)});
  }
  return r;
}

base::Status findScreens(Server& s, const base::Context& ctx, const FindScreensIn& in,
                         FindScreensOut& out) {
  int64_t limit = 0;
  // Parsed before s.call, so a bad query is refused without the call reaching the store; limit is
  // set here as well.
  store::CodeQuery q = TRY(findQuery(in, limit));
  return s.call(ctx, "find_screens", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    store::Impact impact = TRY(store::ScreensRunning(cctx, st, limit, q));
    fromApp app;
    for (const store::ImpactScreen& sc : impact.Screens) {
      // One screenshot that cannot be prepared fails the whole call, since TRY returns from the
      // lambda.
      out.screens.push_back(TRY(screenRan(cctx, st, app, sc)));
    }
    // With 50 screens listed and 7 cut off by the limit this is 57.
    out.screenCount = static_cast<int64_t>(impact.Screens.size()) + impact.More;
    out.more = impact.More;
    out.journeyCount = static_cast<int64_t>(impact.Journeys.size());
    out.unreachedRoutes = static_cast<int64_t>(impact.Unreached.size());
    // Assigned after the loop because app.list() must cover the ids and paths of every listed
    // screen; it also replaces fromApp as a whole, so nothing set on it earlier would survive.
    out.fromApp = unreachedApp(impact.Unreached, app.list());
    return base::Ok();
  });
}

}  // namespace

Tool getScreenTool(Server& server, const ToolRow& row) {
  // The binding takes the input and output types explicitly, so these must match the handler's
  // parameters.
  return bindTool<GetScreenIn, ScreenOut>(server, row, getScreen);
}
Tool getJourneyTool(Server& server, const ToolRow& row) {
  return bindTool<GetJourneyIn, JourneyOut>(server, row, getJourney);
}
Tool findScreensTool(Server& server, const ToolRow& row) {
  return bindTool<FindScreensIn, FindScreensOut>(server, row, findScreens);
}

// Looks at no argument and never opens the store.
Tool resolveCommentTool(Server& server, const ToolRow& row) {
  Tool t = bindTool<ResolveIn, ResolveIn>(
      server, row, [](Server&, const base::Context&, const ResolveIn&, ResolveIn&) -> base::Status {
        // Fails on every call, which gives the agent the reason and the tool to use instead, where
        // a tool missing from the list would just leave it guessing.
        return base::Fail(plainError(
            "Refused: only a person resolves a comment in Tandrel, after reviewing the change. "
            "Call submit_for_review with a summary and the changed files; the person resolves "
            "the comment from there."));
      });
  // Clears the output schema that the binding gave it: no call succeeds, so there is no result for
  // a schema to describe.
  t.outputSchema = nullptr;
  return t;
}

}  // namespace tandrel::mcpserver
