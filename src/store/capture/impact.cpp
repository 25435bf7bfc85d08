// Code impact: the attributions that name the code, merged per step and file,
// each step placed by one query on the screen its frame shows, then grouped.
#include "store/capture/impact.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "base/format.h"
#include "base/json_codec.h"
#include "store/capture/attributions.h"
#include "store/capture/derive.h"
#include "store/capture/project_view.h"
#include "store/capture/routes.h"
#include "store/engine/docs.h"
#include "store/capture/internal/impact.h"
#include "store/internal/raw.h"
#include "store/capture/internal/routes.h"
#include "store/store.h"
#include "text/unicode.h"

namespace tandrel::store {

// clang-format off
TANDREL_JSON_DEFINE(ImpactStep,
                    (StepID, "stepId"),
                    (RunID, "runId"),
                    (JourneyID, "journeyId", kOmitEmpty),
                    (FrameID, "frameId"),
                    (How, "how"),
                    (Tier, "tier"),
                    (Repo, "repo", kOmitEmpty),
                    (File, "file"),
                    (Commit, "commit", kOmitEmpty))

TANDREL_JSON_DEFINE(ImpactScreen,
                    (ScreenID, "screenId"),
                    (Name, "name", kOmitEmpty),
                    (FrameID, "frameId"),
                    (Image, "image", kOmitEmpty),
                    (Proof, "proof"),
                    (DataSource, "dataSource", kOmitEmpty),
                    (Platform, "platform", kOmitEmpty),
                    (Full, "full"),
                    (Partly, "partly"),
                    (Ran, "ran"),
                    (Tier, "tier"),
                    (Journeys, "journeys", kOmitEmpty),
                    (Repos, "repos", kOmitEmpty),
                    (Steps, "steps", kEmptyAsArray),
                    (StepCount, "stepCount"))

TANDREL_JSON_DEFINE(Impact,
                    (Screens, "screens", kEmptyAsArray),
                    (Journeys, "journeys", kEmptyAsArray),
                    (Unreached, "unreached"),
                    (More, "more", kOmitEmpty))
// clang-format on

namespace {

constexpr int64_t kMaxLine = 10'000'000;
// Caps ImpactScreen::Steps alone; StepCount and the Full, Partly and Ran counts go on past it, so
// 12 placed entries give 10 listed steps and a StepCount of 12.
constexpr size_t kStepsShown = 10;

// One row per step, in the columns of siteColumn: only what placing a step
// reads, since a lookup of a much-run file places many. A replay source takes
// the journey of the first step of its run (not itself a replay source) that
// replays it.
enum siteColumn { kSiteStep, kSiteRun, kSiteStepProof, kSiteJourney, kSiteFrame, kSiteImage,
                  kSitePhase, kSiteScreen, kSiteName, kSiteRunProof, kSiteData, kSitePlatform };
// The select list follows siteColumn position by position, so a column added to one must be added
// at the same place in the other. A step's after frame is used, or its before frame when the after
// id is null or empty. The left joins keep a step without frame or screen, and coalesce turns what
// they lack into empty text, which stepSites tests for. The image is read with -> so that it stays
// JSON text for parsing.
constexpr std::string_view kStepSitesSQL =
    "SELECT st.id, st.run_id, coalesce(st.doc ->> '$.proofLevel', ''), "
    "CASE WHEN st.id IN "
    "(SELECT step_id FROM replay_sources) THEN coalesce((SELECT o.journey_id FROM steps o "
    "WHERE o.run_id = st.run_id AND o.id NOT IN (SELECT step_id FROM replay_sources) "
    "AND EXISTS (SELECT 1 FROM json_each(o.doc, '$.replayPath') rp WHERE rp.value = st.id) "
    "ORDER BY o.no LIMIT 1), '') ELSE coalesce(st.journey_id, '') END, "
    "coalesce(f.id, ''), coalesce(f.doc -> '$.image', ''), coalesce(f.doc ->> '$.phase', ''), "
    "coalesce(fs.screen_id, ''), coalesce(sc.doc ->> '$.name', ''), "
    "coalesce(r.doc ->> '$.proofLevel', ''), coalesce(r.doc ->> '$.dataSource', ''), "
    "coalesce(r.doc ->> '$.facets.platform', '') "
    "FROM steps st "
    "LEFT JOIN frames f ON f.id = coalesce(nullif(st.frame_after_id, ''), "
    "nullif(st.frame_before_id, '')) "
    "LEFT JOIN frame_screen fs ON fs.frame_id = f.id "
    "LEFT JOIN screens sc ON sc.id = fs.screen_id "
    "JOIN runs r ON r.id = st.run_id "
    "WHERE st.id IN (SELECT value FROM json_each(?))";

// A decimal integer with an optional sign, within 1..kMaxLine.
std::optional<int64_t> lineNumber(std::string_view text) {
  text = text::TrimSpace(text);
  // from_chars refuses a plus sign, so one is removed here: "+4" is 4, "++4" fails. It does accept
  // a minus sign, and the lower bound below then refuses the number. The end check catches
  // trailing characters, as in "4x".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (n < 1 || n > kMaxLine) return std::nullopt;
  return n;
}

bool earlierTier(std::string_view a, std::string_view b) { return tierRank(a) < tierRank(b); }

void addOnce(std::vector<std::string>& list, const std::string& value) {
  if (!value.empty() && std::ranges::find(list, value) == list.end()) list.push_back(value);
}

}  // namespace

const std::string& stepSitesSQL() {
  static const std::string sql(kStepSitesSQL);
  return sql;
}

// Puts the file, symbol, repo and accessor conditions into the row lookup. The line range is
// applied later, by howRan. ScreensRunningAmong tests the same conditions in its loop, so a
// condition added here belongs there too.
AttributionFilter codeFilter(const CodeQuery& query) {
  AttributionFilter filter;
  filter.File = query.File;
  filter.Symbol = query.Symbol;
  filter.Repo = query.Repo;
  if (!query.Accessors) filter.ExcludeFlags.emplace_back(kFlagAccessor);
  return filter;
}

// Splits at the first dash. "-5" leaves an empty first part and "1-2-3" leaves "2-3" as the
// second, and lineNumber refuses both. Without a dash the whole text is one number that serves as
// both ends. A reversed range such as "7-3" is refused, not swapped.
std::tuple<int64_t, int64_t, bool> ParseLines(std::string_view text) {
  size_t dash = text.find('-');
  auto n = lineNumber(text.substr(0, dash));
  if (!n) return {0, 0, false};
  if (dash == std::string_view::npos) return {*n, *n, true};
  auto m = lineNumber(text.substr(dash + 1));
  if (!m || *m < *n) return {0, 0, false};
  return {*n, *m, true};
}

// Partial outranks full, and full outranks a plain run: "F" with "P" gives "P", "?" with "F" gives
// "F". The order of merging does not matter.
model::LineStatus mergeStatus(std::string_view a, std::string_view b) {
  if (a == model::kLinePartial || b == model::kLinePartial) return std::string(model::kLinePartial);
  if (a == model::kLineFull || b == model::kLineFull) return std::string(model::kLineFull);
  return std::string(model::kLineRan);
}

// Returns the merged status and whether the attribution counts for the query at all. Without a
// range it counts even with no line hits, as "?"; with a range at least one hit must lie inside.
// For 10 to 20, hits {15, "P"} and {18, "F"} give ("P", true), while {5, "F"} and {30, "F"} give
// ("?", false).
std::pair<model::LineStatus, bool> howRan(const model::Attribution& a, const CodeQuery& query) {
  std::vector<model::LineHit> hits = a.Lines;
  if (hits.empty() && a.Line > 0) hits.push_back({a.Line, std::string(model::kLineRan)});
  model::LineStatus how(model::kLineRan);
  if (query.From == 0 && query.To == 0) {
    for (const auto& h : hits) how = mergeStatus(how, h.Status);
    return {how, true};
  }
  bool counted = false;
  for (const auto& h : hits) {
    if (query.From <= h.Line && (query.To == 0 || h.Line <= query.To)) {
      how = mergeStatus(how, h.Status);
      counted = true;
    }
  }
  return {how, counted};
}

// Folds rows that share step, repo and file into one entry, in first-seen order. The status is
// merged and the tier is the earliest seen, but the commit stays that of the first counted row.
// Rows outside the line range are dropped before they can affect these.
std::vector<ranCode> stepsOf(const std::vector<model::Attribution>& attributions,
                             const CodeQuery& query) {
  std::vector<ranCode> out;
  // The keys view strings in attributions, which outlive the map. Views into out would not do,
  // since its elements move when the vector grows.
  std::map<std::tuple<std::string_view, std::string_view, std::string_view>, size_t> index;
  for (const model::Attribution& a : attributions) {
    auto [how, counts] = howRan(a, query);
    if (!counts) continue;
    auto [it, added] = index.try_emplace({a.StepID, a.Repo, a.File}, out.size());
    if (added) {
      out.push_back({a.StepID, a.Repo, a.File, std::move(how), a.Tier, a.Commit});
      continue;
    }
    ranCode& known = out[it->second];
    known.how = mergeStatus(known.how, how);
    if (earlierTier(a.Tier, known.tier)) known.tier = a.Tier;
  }
  return out;
}

// Maps step ids to their places. A step with no frame, or whose frame has no screen, is absent
// from the map, and screensOf then leaves it out.
base::Result<std::unordered_map<std::string, stepSite>> stepSites(const base::Context& ctx,
                                                                  Store& store,
                                                                  const std::vector<ranCode>& ran) {
  std::unordered_map<std::string, stepSite> sites;
  if (ran.empty()) return sites;
  // One step can appear in several entries, one per repo and file; the set asks for it once. The
  // ids travel as a single JSON array parameter.
  std::set<std::string> distinct;
  for (const ranCode& r : ran) distinct.insert(r.step);
  std::string ids = TRY(marshalString(std::vector<std::string>(distinct.begin(), distinct.end())));
  Rows rows = TRY(dbOf(store).query(ctx, stepSitesSQL(), {std::move(ids)}));
  sites.reserve(rows.Values.size());
  for (std::vector<Value>& row : rows.Values) {
    // The row's texts move into the site.
    auto take = [&row](siteColumn c) {
      // Each column may be taken just once, as the text is moved out of the row; a second take
      // would find a moved-from string. A value that is not text goes through str.
      if (auto* text = std::get_if<std::string>(&row[c])) return std::move(*text);
      return str(row[c]);
    };
    std::string frame = take(kSiteFrame), screen = take(kSiteScreen);
    if (frame.empty() || screen.empty()) continue;
    std::optional<model::ImageRef> image;
    if (std::string text = take(kSiteImage); !text.empty()) {
      TRY_STATUS(jsonUnmarshalString(text, image));
    }
    stepSite s{take(kSiteJourney), take(kSiteRun),  std::move(frame),
               std::move(screen),  take(kSiteName), take(kSitePlatform),
               std::move(image),   FrameProof(take(kSiteRunProof), take(kSiteStepProof), take(kSitePhase)),
               take(kSiteData)};
    sites.insert_or_assign(take(kSiteStep), std::move(s));
  }
  return sites;
}

// Groups placed entries by screen without touching the store. The counts are of entries, one per
// step, repo and file, so a symbol that one step ran in two files counts twice.
Impact screensOf(const std::vector<ranCode>& ran,
                 const std::unordered_map<std::string, stepSite>& sites) {
  Impact out;
  // Holds positions rather than pointers, because Screens may reallocate as it grows. The
  // positions are valid until the sort below.
  std::unordered_map<std::string, size_t> index;
  for (const ranCode& r : ran) {
    auto found = sites.find(r.step);
    if (found == sites.end()) continue;
    const stepSite& site = found->second;
    auto [it, added] = index.try_emplace(site.screen, out.Screens.size());
    if (added) {
      ImpactScreen& fresh = out.Screens.emplace_back();
      fresh.ScreenID = site.screen;
      fresh.Name = site.name;
      fresh.Tier = r.tier;
    }
    ImpactScreen& screen = out.Screens[it->second];

    // The best-proved frame shows the screen; of equal rank the earlier stays.
    if (screen.StepCount == 0 || model::Rank(site.proof) > model::Rank(screen.Proof)) {
      screen.FrameID = site.frame;
      screen.Image = site.image;
      screen.Proof = site.proof;
      screen.DataSource = site.dataSource;
      screen.Platform = site.platform;
    }
    if (r.how == model::kLineFull) {
      ++screen.Full;
    } else if (r.how == model::kLinePartial) {
      ++screen.Partly;
    } else {
      ++screen.Ran;
    }
    if (earlierTier(r.tier, screen.Tier)) screen.Tier = r.tier;
    addOnce(screen.Journeys, site.journey);
    addOnce(out.Journeys, site.journey);
    addOnce(screen.Repos, r.repo);
    ++screen.StepCount;
    if (screen.Steps.size() < kStepsShown) {
      screen.Steps.push_back(
          {r.step, site.run, site.journey, site.frame, r.how, r.tier, r.repo, r.file, r.commit});
    }
  }
  // Descending by Full, then Partly, since a and b are swapped in the comparison. The sort is
  // stable, so screens with equal counts keep their first-seen order.
  std::ranges::stable_sort(out.Screens, [](const ImpactScreen& a, const ImpactScreen& b) {
    return std::tie(b.Full, b.Partly) < std::tie(a.Full, a.Partly);
  });
  return out;
}

base::Result<Impact> ScreensRunningAmong(const base::Context& ctx, Store& store,
                                         const std::vector<model::Attribution>& attributions,
                                         const CodeQuery& query) {
  if (query.File.empty() && query.Symbol.empty()) return base::Fail(ErrNoCodeNamed);
  // Derivation assigns frames to screens, so it must come before stepSites reads frame_screen.
  TRY_STATUS(Derive(ctx, store));
  std::vector<model::Attribution> matching;
  for (const model::Attribution& a : attributions) {
    if ((!query.File.empty() && a.File != query.File) ||
        (!query.Symbol.empty() && a.Symbol != query.Symbol) ||
        (!query.Repo.empty() && a.Repo != query.Repo) ||
        (!query.Accessors && a.HasFlag(kFlagAccessor))) {
      continue;
    }
    matching.push_back(a);
  }
  std::vector<ranCode> ran = stepsOf(matching, query);
  auto sites = stepSites(ctx, store, ran);
  if (!sites) return base::Fail(base::Errorf("find screens: %w", sites.error()));
  return screensOf(ran, *sites);
}

base::Result<Impact> ScreensRunningOnly(const base::Context& ctx, Store& store, int64_t limit,
                                        const CodeQuery& query) {
  if (query.File.empty() && query.Symbol.empty()) return base::Fail(ErrNoCodeNamed);
  auto found = ListAttributions(ctx, store, codeFilter(query));
  if (!found) return base::Fail(base::Errorf("find rows: %w", found.error()));
  // Code nothing ran has no screen to place, and needs no derivation.
  if (found->empty()) return Impact{};
  Impact impact = TRY(ScreensRunningAmong(ctx, store, *found, query));
  // A limit of zero or less cuts nothing. With 5 screens and a limit of 2, More is 3 and the two
  // most fully run remain. Journeys is left as it was, so it can name journeys of screens that
  // were cut.
  if (limit > 0 && static_cast<size_t>(limit) < impact.Screens.size()) {
    impact.More = static_cast<int64_t>(impact.Screens.size()) - limit;
    impact.Screens.resize(static_cast<size_t>(limit));
  }
  return impact;
}

base::Result<Impact> ScreensRunning(const base::Context& ctx, Store& store, int64_t limit,
                                    const CodeQuery& query) {
  Impact impact = TRY(ScreensRunningOnly(ctx, store, limit, query));
  // Looked up independently of the query, so the routes are filled in even when no attribution
  // matched.
  auto unreached = UnreachedRoutes(ctx, store);
  if (!unreached) return base::Fail(base::Errorf("find unreached routes: %w", unreached.error()));
  impact.Unreached = std::move(*unreached);
  return impact;
}

}  // namespace tandrel::store
