// The map tools: the app's behavioural map, its screens and its journeys, all
// read from the cached behavioural index.
#include <algorithm>

#include "mcpserver/checks.h"
#include "mcpserver/plain_error.h"
#include "mcpserver/read_common.h"
#include "mcpserver/schema.h"
#include "mcpserver/tool_binding.h"
#include "store/store.h"

namespace tandrel::mcpserver {

// Answers get_app_map, list_screens and list_journeys by filtering the behavioural index and
// copying what survives into reply structs. Each handler prepares its arguments first, then runs a
// callback under Server::call that fetches the index, walks it and fills the out parameter. Free
// text from the app is clipped into nested fromApp members, while ids pass through one collector
// per call, whose list() is read once the rows are built. The Tool functions at the end bind each
// handler to its input and output types.
struct GetAppMapIn {
  std::string section;
};
TANDREL_MCP_DECLARE(GetAppMapIn);
TANDREL_MCP_DEFINE(GetAppMapIn,
                   (section, "section", 0, "narrow areas to those matching this section name"))

struct AppAreaScreenRow {
  // Filled by position in appAreaRow, in the order declared here. Both ids are strings, so
  // swapping them would still compile and put each one under the other's name.
  std::string screenId;
  std::string bestFrameId;
  int64_t steps = 0;
  NamedAppField fromApp;
};
TANDREL_MCP_DECLARE(AppAreaScreenRow);
TANDREL_MCP_DEFINE(AppAreaScreenRow, (screenId, "screenId", kOmit),
                   (bestFrameId, "bestFrameId", kOmit), (steps, "steps"), (fromApp, "fromApp"))

struct AppAreaOpRow {
  std::string id;
  std::string category;
  int64_t steps = 0;
  NamedAppField fromApp;
};
TANDREL_MCP_DECLARE(AppAreaOpRow);
TANDREL_MCP_DEFINE(AppAreaOpRow, (id, "id"), (category, "category"), (steps, "steps"),
                   (fromApp, "fromApp"))

struct AppAreaLinkText {
  // Has to stay the first member, because appAreaRow builds this struct with braces that start
  // with true.
  bool untrusted = true;
  std::string toArea;
  std::vector<std::string> operations;
};
TANDREL_MCP_DECLARE(AppAreaLinkText);
TANDREL_MCP_DEFINE(AppAreaLinkText, (untrusted, "untrusted"), (toArea, "toArea"),
                   (operations, "operations", kOmit))

struct AppAreaLinkRow {
  int64_t steps = 0;
  AppAreaLinkText fromApp;
};
TANDREL_MCP_DECLARE(AppAreaLinkRow);
TANDREL_MCP_DEFINE(AppAreaLinkRow, (steps, "steps"), (fromApp, "fromApp"))

struct AppAreaRow {
  // These four totals are copied from the area, not derived from the lists below, so don't expect
  // screens to equal topScreens.size().
  int64_t journeys = 0;
  int64_t screens = 0;
  int64_t operations = 0;
  int64_t steps = 0;
  std::vector<AppAreaScreenRow> topScreens;
  std::vector<AppAreaOpRow> topOperations;
  std::vector<AppAreaLinkRow> links;
  NamedAppField fromApp;
};
TANDREL_MCP_DECLARE(AppAreaRow);
TANDREL_MCP_DEFINE(AppAreaRow, (journeys, "journeys"), (screens, "screens"),
                   (operations, "operations"), (steps, "steps"),
                   (topScreens, "topScreens", kArray), (topOperations, "topOperations", kArray),
                   (links, "links", kOmit), (fromApp, "fromApp"))

struct AppMapOut {
  // The totals describe the whole index. They stay the same when a section is given, since that
  // filter touches only areas.
  int64_t runs = 0;
  int64_t journeys = 0;
  int64_t screens = 0;
  int64_t steps = 0;
  int64_t operations = 0;
  int64_t unreachedRoutes = 0;
  std::vector<std::string> platforms;
  std::map<std::string, int64_t> proofLevels;
  std::map<std::string, int64_t> dataSources;
  std::optional<FreshnessOut> freshness;
  std::vector<AppAreaRow> areas;
  FindScreensApp fromApp;
};
TANDREL_MCP_DECLARE(AppMapOut);
TANDREL_MCP_DEFINE(AppMapOut, (runs, "runs"), (journeys, "journeys"), (screens, "screens"),
                   (steps, "steps"), (operations, "operations"),
                   (unreachedRoutes, "unreachedRoutes"), (platforms, "platforms", kOmit),
                   (proofLevels, "proofLevels", kOmit), (dataSources, "dataSources", kOmit),
                   (freshness, "freshness", kOmit), (areas, "areas", kArray),
                   (fromApp, "fromApp"))

struct ListScreensIn {
  // query and section are matched as lower-case substrings, while surface and platform must equal
  // the stored value exactly. An empty string switches a filter off, and a screen has to pass all
  // the filters that are set.
  std::string query;
  std::string section;
  std::string surface;
  std::string platform;
  bool compact = false;
  int64_t limit = 0;
};
TANDREL_MCP_DECLARE(ListScreensIn);
// Some of these texts state rules that listScreens enforces in code: the surface words appear
// again in its error message, and 200 and 50 are the arguments to checkLimit. Change both places
// together.
TANDREL_MCP_DEFINE(
    ListScreensIn, (query, "query", 0, "substring match against screen name or nav state"),
    (section, "section", 0, "only screens touched by journeys in this section"),
    (surface, "surface", 0, "only this surface: tab, screen, cover, sheet, pane, gate or external"),
    (platform, "platform", 0, "only screens captured on this platform"),
    (compact, "compact", 0,
     "when true, omit per-row screenshot metadata, nav state and section lists for a smaller "
     "reply"),
    (limit, "limit", 0, "most screens to list, 1 to 200, default 50"))

struct ScreenRowApp {
  bool untrusted = true;
  // Set for every row; nav and sections stay empty when the call is compact.
  std::string name;
  std::string nav;
  std::vector<std::string> sections;
};
TANDREL_MCP_DECLARE(ScreenRowApp);
TANDREL_MCP_DEFINE(ScreenRowApp, (untrusted, "untrusted"), (name, "name", kOmit),
                   (nav, "nav", kOmit), (sections, "sections", kOmit))

struct ScreenRow {
  std::string screenId;
  std::string bestFrameId;
  std::string surface;
  std::string identity;
  int64_t frames = 0;
  int64_t journeys = 0;
  // Both operation counts are the lengths of the node's ReachedBy and LeadsTo lists, so they count
  // entries and not how often each was used.
  int64_t incomingOps = 0;
  int64_t outgoingOps = 0;
  std::string proofLevel;
  std::string dataSource;
  std::vector<std::string> platforms;
  // Unset in a compact call. It is the one value in the row that needs the store as well as the
  // index.
  std::optional<ImageFile> screenshot;
  ScreenRowApp fromApp;
};
TANDREL_MCP_DECLARE(ScreenRow);
TANDREL_MCP_DEFINE(ScreenRow, (screenId, "screenId"), (bestFrameId, "bestFrameId", kOmit),
                   (surface, "surface", kOmit), (identity, "identity", kOmit),
                   (frames, "frames"), (journeys, "journeys"), (incomingOps, "incomingOps"),
                   (outgoingOps, "outgoingOps"), (proofLevel, "proofLevel", kOmit),
                   (dataSource, "dataSource", kOmit), (platforms, "platforms", kOmit),
                   (screenshot, "screenshot", kOmit), (fromApp, "fromApp"))

struct ListScreensOut {
  std::vector<ScreenRow> screens;
  // Counts the matches before the limit is applied, so count minus more equals the number of rows
  // in screens.
  int64_t count = 0;
  int64_t more = 0;
  // Size of the index's full unreached list, whatever filters were sent.
  int64_t unreachedRoutes = 0;
  FindScreensApp fromApp;
};
TANDREL_MCP_DECLARE(ListScreensOut);
TANDREL_MCP_DEFINE(ListScreensOut, (screens, "screens", kArray), (count, "count"),
                   (more, "more"), (unreachedRoutes, "unreachedRoutes"), (fromApp, "fromApp"))

struct ListJourneysIn {
  std::string section;
  // Compared exactly as sent once checkID has accepted it; unlike section and query, it is not
  // lowered or trimmed.
  std::string screen_id;
  std::string query;
  int64_t limit = 0;
};
TANDREL_MCP_DECLARE(ListJourneysIn);
TANDREL_MCP_DEFINE(ListJourneysIn, (section, "section", 0, "only journeys in this section"),
                   (screen_id, "screen_id", 0, "only journeys that reach this screen id"),
                   (query, "query", 0, "substring match against journey name, section or intent"),
                   (limit, "limit", 0, "most journeys to list, 1 to 200, default 50"))

struct JourneyRowApp {
  bool untrusted = true;
  // listJourneys fills this struct by position with four strings in a row. The compiler can't
  // notice if two of them change places, so keep the order here and there the same.
  std::string name;
  std::string section;
  std::string intent;
  std::string expectedOutcome;
};
TANDREL_MCP_DECLARE(JourneyRowApp);
TANDREL_MCP_DEFINE(JourneyRowApp, (untrusted, "untrusted"), (name, "name", kOmit),
                   (section, "section", kOmit), (intent, "intent", kOmit),
                   (expectedOutcome, "expectedOutcome", kOmit))

struct JourneyRow {
  std::string id;
  std::string status;
  int64_t walks = 0;
  int64_t steps = 0;
  int64_t screens = 0;
  int64_t operations = 0;
  std::string proofLevel;
  std::string dataSource;
  std::vector<std::string> platforms;
  JourneyRowApp fromApp;
};
TANDREL_MCP_DECLARE(JourneyRow);
TANDREL_MCP_DEFINE(JourneyRow, (id, "id"), (status, "status", kOmit), (walks, "walks"),
                   (steps, "steps"), (screens, "screens"), (operations, "operations"),
                   (proofLevel, "proofLevel", kOmit), (dataSource, "dataSource", kOmit),
                   (platforms, "platforms", kOmit), (fromApp, "fromApp"))

struct ListJourneysOut {
  std::vector<JourneyRow> journeys;
  int64_t count = 0;
  int64_t more = 0;
  LeftOut fromApp;
};
TANDREL_MCP_DECLARE(ListJourneysOut);
TANDREL_MCP_DEFINE(ListJourneysOut, (journeys, "journeys", kArray), (count, "count"),
                   (more, "more"), (fromApp, "fromApp"))

namespace {

// Copies one area into a reply row, keeping the index's order for screens, operations and links.
// The caller shares app between all the areas it keeps, so the ids of an area dropped by the
// section filter never reach the collector.
AppAreaRow appAreaRow(const behavior::Area& a, fromApp& app) {
  AppAreaRow row;
  row.journeys = a.Journeys;
  row.screens = a.Screens;
  row.operations = a.Operations;
  row.steps = a.Steps;
  row.fromApp.name = clip(a.Name);
  for (const behavior::AreaScreen& s : a.TopScreens) {
    row.topScreens.push_back({app.id("screenId", s.ScreenID), app.id("frameId", s.BestFrameID),
                              s.Steps, {true, clip(s.Name)}});
  }
  for (const behavior::AreaOperation& o : a.TopOperations) {
    row.topOperations.push_back({app.id("operationId", o.OperationID),
                                 knownWord(kCategories, o.Category), o.Steps, {true, clip(o.Key)}});
  }
  for (const behavior::AreaLink& l : a.Links) {
    row.links.push_back({l.Steps, {true, clip(l.ToArea), clipSlice(l.Operations, 4)}});
  }
  return row;
}

// Lowers only the haystack, so the needle must already be in lower case: "check" is found in
// "Checkout", but "Check" would never be. An empty needle matches everything, which is why callers
// test for an empty filter separately.
bool containsText(std::string_view haystack, std::string_view needle) {
  return lower(haystack).find(needle) != std::string::npos;
}

// Returns pointers into idx.Screens, not copies, so the index has to outlive the result. Expects
// query and section to have been lowered by the caller, because they go to containsText as
// needles.
std::vector<const behavior::ScreenNode*> filterScreens(const behavior::Index& idx,
                                                       const ListScreensIn& in) {
  std::vector<const behavior::ScreenNode*> kept;
  for (const behavior::ScreenNode& s : idx.Screens) {
    if (!in.surface.empty() && s.Screen.Surface != in.surface) continue;
    if (!in.platform.empty() &&
        std::find(s.Platforms.begin(), s.Platforms.end(), in.platform) == s.Platforms.end()) {
      continue;
    }
    // One matching section is enough: a screen in "Home" and "Checkout" passes for "check". A
    // screen with no sections fails any section filter, because none_of is true for an empty list.
    if (!in.section.empty() &&
        std::none_of(s.Sections.begin(), s.Sections.end(),
                     [&](const std::string& sec) { return containsText(sec, in.section); })) {
      continue;
    }
    // The name and the nav state are alternatives, so a screen is dropped only when both miss.
    if (!in.query.empty() && !containsText(s.Screen.Name, in.query) &&
        !containsText(s.BestNav, in.query)) {
      continue;
    }
    kept.push_back(&s);
  }
  // Puts the screens with the most journeys first, then those with the most frames: with 3
  // journeys each, 12 frames come before 10. The id settles remaining ties, as std::sort promises
  // no order for equal elements and the cut at the limit could otherwise keep different screens
  // from one call to the next.
  std::sort(kept.begin(), kept.end(), [](const behavior::ScreenNode* a, const behavior::ScreenNode* b) {
    if (a->JourneyCount != b->JourneyCount) return a->JourneyCount > b->JourneyCount;
    if (a->FrameCount != b->FrameCount) return a->FrameCount > b->FrameCount;
    return a->Screen.ID < b->Screen.ID;
  });
  return kept;
}

// A section that matches no area is not an error: areas stays empty, the totals are still filled
// and the call ends with Ok.
base::Status getAppMap(Server& s, const base::Context& ctx, const GetAppMapIn& in, AppMapOut& out) {
  // Prepared as a needle for containsText. A section made only of blanks becomes empty here and so
  // selects every area.
  const std::string section = lowerTrim(in.section);
  return s.call(ctx, "get_app_map", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    auto idx = TRY(s.behaviorIndex(cctx, st));
    fromApp app;
    out.runs = static_cast<int64_t>(idx->Runs.size());
    out.journeys = static_cast<int64_t>(idx->Journeys.size());
    out.screens = static_cast<int64_t>(idx->Screens.size());
    out.steps = idx->TotalSteps;
    out.operations = static_cast<int64_t>(idx->Operations.size());
    out.unreachedRoutes = static_cast<int64_t>(idx->UnreachedRoutes.size());
    out.platforms = tokenSlice(idx->Platforms);
    out.proofLevels = countKnown(idx->ProofCounts, kProofLevels);
    out.dataSources = countKnown(idx->DataSourceCounts, kDataSources);
    out.freshness = freshnessRunsOut(cctx, s, idx->Runs);
    for (const behavior::Area& a : idx->Areas) {
      // The test reads the raw area name, while the row carries the clipped one, so a match can
      // lie in text the reply doesn't show.
      if (section.empty() || containsText(a.Name, section)) out.areas.push_back(appAreaRow(a, app));
    }
    // Has to follow the loop, so that list() is read after appAreaRow has passed the ids of every
    // kept area to app.
    out.fromApp = unreachedApp(idx->UnreachedRoutes, app.list());
    return base::Ok();
  });
}

// Arguments are checked before Server::call, so a bad one returns without fetching the index.
// Inside, the full list is filtered and sorted, then cut, and only then turned into rows, which
// limits image lookups and id handling to the screens that are returned.
base::Status listScreens(Server& s, const base::Context& ctx, const ListScreensIn& raw,
                         ListScreensOut& out) {
  // filterScreens compares surface exactly, so an unknown word would just give an empty list.
  // Failing here tells the caller which words exist.
  if (!raw.surface.empty() && !isKnown(kSurfaces, raw.surface)) {
    return base::Fail(plainError("surface must be one of tab, screen, cover, sheet, pane, gate or external"));
  }
  // token serves as a test: a value it would change is refused, not silently corrected.
  if (!raw.platform.empty() && token(raw.platform) != raw.platform) {
    return base::Fail(plainError("platform must be a single word, such as android or web"));
  }
  const int64_t limit = TRY(checkLimit(raw.limit, 50, 200));
  // filterScreens takes its needles from the struct, so the prepared ones go into a copy. surface
  // and platform keep the values checked above.
  ListScreensIn in = raw;
  in.query = lowerTrim(raw.query);
  in.section = lowerTrim(raw.section);
  return s.call(ctx, "list_screens", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    auto idx = TRY(s.behaviorIndex(cctx, st));
    fromApp app;
    std::vector<const behavior::ScreenNode*> kept = filterScreens(*idx, in);
    out.count = static_cast<int64_t>(kept.size());
    // With 73 matches and a limit of 50, count stays 73, more becomes 23 and the last 23 pointers
    // are dropped. The list must be sorted by now, since the cut removes its tail.
    if (out.count > limit) {
      out.more = out.count - limit;
      kept.resize(static_cast<size_t>(limit));
    }
    for (const behavior::ScreenNode* n : kept) {
      ScreenRow row;
      row.screenId = app.id("screenId", n->Screen.ID);
      row.bestFrameId = app.id("frameId", n->BestFrameID);
      row.surface = knownWord(kSurfaces, n->Screen.Surface);
      row.identity = knownWord(kIdentityMethods, n->Screen.Identity.Method);
      row.frames = n->FrameCount;
      row.journeys = n->JourneyCount;
      row.incomingOps = static_cast<int64_t>(n->ReachedBy.size());
      row.outgoingOps = static_cast<int64_t>(n->LeadsTo.size());
      row.proofLevel = knownWord(kProofLevels, n->ProofLevel);
      row.dataSource = knownWord(kDataSources, n->DataSource);
      row.platforms = tokenSlice(n->Platforms);
      row.fromApp.name = clip(n->Screen.Name);
      if (!in.compact) {
        // An error from imageFile ends the whole call, not just this row. A compact call skips the
        // lookup altogether.
        row.screenshot = TRY(imageFile(cctx, st, n->BestImage));
        row.fromApp.nav = clip(n->BestNav);
        row.fromApp.sections = clipSlice(n->Sections, 5);
      }
      out.screens.push_back(std::move(row));
    }
    out.unreachedRoutes = static_cast<int64_t>(idx->UnreachedRoutes.size());
    out.fromApp = unreachedApp(idx->UnreachedRoutes, app.list());
    return base::Ok();
  });
}

// Walks the journeys once in index order without sorting, so the rows returned are the first
// matches and not the most walked.
base::Status listJourneys(Server& s, const base::Context& ctx, const ListJourneysIn& raw,
                          ListJourneysOut& out) {
  if (!raw.screen_id.empty()) TRY_STATUS(checkID("screen_id", raw.screen_id));
  const int64_t limit = TRY(checkLimit(raw.limit, 50, 200));
  const std::string section = lowerTrim(raw.section);
  const std::string query = lowerTrim(raw.query);
  return s.call(ctx, "list_journeys", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    auto idx = TRY(s.behaviorIndex(cctx, st));
    fromApp app;
    for (const behavior::JourneySummary& j : idx->Journeys) {
      if (!section.empty() && !containsText(j.Section, section)) continue;
      if (!raw.screen_id.empty() && std::find(j.ScreenIDs.begin(), j.ScreenIDs.end(),
                                              raw.screen_id) == j.ScreenIDs.end()) {
        continue;
      }
      if (!query.empty() && !containsText(j.Name, query) && !containsText(j.Section, query) &&
          !containsText(j.Intent, query)) {
        continue;
      }
      // Counting goes on after the limit is reached; a break here would lose the true total.
      // Journeys past the limit skip the row code, so their ids never reach app.
      ++out.count;
      if (out.count > limit) continue;
      JourneyRow row;
      row.id = app.id("journeyId", j.ID);
      row.status = knownWord(kJourneyStatuses, j.Status);
      row.walks = j.Walks;
      row.steps = j.Steps;
      row.screens = static_cast<int64_t>(j.ScreenIDs.size());
      row.operations = static_cast<int64_t>(j.OperationIDs.size());
      row.proofLevel = knownWord(kProofLevels, j.ProofLevel);
      row.dataSource = knownWord(kDataSources, j.DataSource);
      row.platforms = tokenSlice(j.Platforms);
      row.fromApp = {true, clip(j.Name), clip(j.Section), clip(j.Intent), clip(j.ExpectedOutcome)};
      out.journeys.push_back(std::move(row));
    }
    // 60 matches under a limit of 50 give 10. With 20 matches the difference is -30, which max
    // raises to 0.
    out.more = std::max<int64_t>(0, out.count - limit);
    out.fromApp.unsafe = app.list();
    return base::Ok();
  });
}

}  // namespace

// In this function and the two below, the template arguments must name the same input and output
// types as the handler's last two parameters.
Tool getAppMapTool(Server& server, const ToolRow& row) {
  return bindTool<GetAppMapIn, AppMapOut>(server, row, getAppMap);
}
Tool listScreensTool(Server& server, const ToolRow& row) {
  return bindTool<ListScreensIn, ListScreensOut>(server, row, listScreens);
}
Tool listJourneysTool(Server& server, const ToolRow& row) {
  return bindTool<ListJourneysIn, ListJourneysOut>(server, row, listJourneys);
}

}  // namespace tandrel::mcpserver
