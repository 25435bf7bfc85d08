// The behaviour queries: each one read query (two for screen summaries) with
// sets of ids bound as one JSON array, ranking and counting done in SQL.
#include "store/capture/behaviour.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/format.h"
#include "base/json_codec.h"
#include "store/capture/derive.h"
#include "store/capture/runs.h"
#include "store/engine/docs.h"
#include "store/capture/internal/attributions.h"
#include "store/capture/internal/index_reads.h"
#include "store/internal/raw.h"
#include "store/internal/rows.h"
#include "store/store.h"

namespace tandrel::store {

namespace {

// The ids travel as one JSON array in a single placeholder, so the SQL text is the same for one id
// or thousands. The query using it must alias attributions as a.
constexpr std::string_view kStepsIn =
    "a.step_no IN (SELECT no FROM attr_steps WHERE step_id IN (SELECT value FROM json_each(?)))";

// The step-id condition and the code-target condition, after " WHERE ";
// with on_joined, the target condition tests each row's joined target.
base::Result<std::pair<std::string, std::vector<Arg>>> stepsWhere(
    const std::vector<std::string>& ids, const AttributionFilter& filter, bool on_joined) {
  // The step condition comes first in the text, so its argument must be first in the list too; the
  // target's arguments follow in the order of their placeholders. Callers may append further
  // conditions or arguments only after these.
  std::string where = " WHERE " + std::string(kStepsIn);
  std::vector<Arg> args;
  args.emplace_back(TRY(marshalString(ids)));
  auto [target, target_args] = TRY(targetFilterClause(filter, false, on_joined));
  // With no condition on the target the clause is empty, and adding AND regardless would break the
  // SQL.
  if (!target.empty()) {
    where += " AND " + target;
    for (Arg& a : target_args) args.push_back(std::move(a));
  }
  return std::pair{std::move(where), std::move(args)};
}

}  // namespace

// Keeps the first occurrence of each id in the given order and drops empty ones: "b", "", "a", "b"
// gives "b", "a". Callers test the result, not their input, for emptiness, so a list of empty ids
// counts as no ids.
std::vector<std::string> distinctIDs(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  // The set holds views of the caller's strings, which stay put for the whole call; views into out
  // would depend on its strings not moving.
  std::unordered_set<std::string_view> seen;
  seen.reserve(ids.size());
  for (const std::string& id : ids) {
    if (!id.empty() && seen.insert(id).second) out.push_back(id);
  }
  return out;
}

namespace {

// A frame of a screen, as the summaries weigh it.
enum class summary {
  kScreen,
  kFrame,
  kRun,
  kStep,
  kHasImage,
  kProof,
  kDataSource,
  kPlatform,
  kFrameDoc,
};

// Each column's expression sits beside the key it is read by, so the select list and the reads
// cannot drift apart. The expressions need the aliases fs, f and r from the query, and coalesce
// turns a missing JSON field into an empty text.
const RowShape<summary>& summaryShape() {
  static const RowShape<summary> shape{
      {summary::kScreen, "fs.screen_id"},
      {summary::kFrame, "f.id"},
      {summary::kRun, "f.run_id"},
      {summary::kStep, "f.step_id"},
      {summary::kHasImage, "coalesce(f.doc ->> '$.image.blob', '') != ''"},
      {summary::kProof, "coalesce(r.doc ->> '$.proofLevel', '')"},
      {summary::kDataSource, "coalesce(r.doc ->> '$.dataSource', '')"},
      {summary::kPlatform, "coalesce(r.doc ->> '$.facets.platform', '')"},
      {summary::kFrameDoc, "f.doc"},
  };
  return shape;
}

// A piece of code the steps ran, with how many steps and lines ran it.
enum class hot { kRepo, kFile, kSymbol, kTier, kSource, kStepsHit, kTotalLines };

// Source is not part of the grouping, so min picks one: a group with both "coverage" and "trace"
// shows "coverage". Lines are counted by commas: "1F,2P,3P" has 8 characters, 6 without commas, so
// 2 + 1 = 3. A row without a lines text counts as one line.
const RowShape<hot>& hotShape() {
  static const RowShape<hot> shape{
      {hot::kRepo, "t.repo"},
      {hot::kFile, "t.file"},
      {hot::kSymbol, "t.symbol"},
      {hot::kTier, "t.tier"},
      {hot::kSource, "min(t.source)"},
      {hot::kStepsHit, "count(DISTINCT s.step_id) AS steps_hit"},
      {hot::kTotalLines,
       "sum(CASE WHEN l.lines IS NOT NULL AND l.lines != '' "
       "THEN length(l.lines) - length(replace(l.lines, ',', '')) + 1 ELSE 1 END) AS total_lines"},
  };
  return shape;
}

}  // namespace

// EachStepAction reads these four columns by position, so their order is fixed. The left joins
// keep a step that has no action or whose frames have no screen, with empty texts in their place.
// Steps of runs being dropped are left out.
const std::string& detail::stepActionsSQL() {
  static const std::string sql =
      "SELECT s.doc, coalesce(a.doc, ''), coalesce(fsb.screen_id, ''), "
      "coalesce(fsa.screen_id, '') FROM steps s "
      "LEFT JOIN actions a ON a.id = s.action_id "
      "LEFT JOIN frame_screen fsb ON fsb.frame_id = s.frame_before_id "
      "LEFT JOIN frame_screen fsa ON fsa.frame_id = s.frame_after_id "
      "WHERE s.run_id NOT IN (SELECT run_id FROM dropping) ORDER BY s.no";
  return sql;
}

// The inner joins leave out frames without a screen or a stored run. The order by f.no matters:
// ScreenSummaries lets a later frame win a tie, and without it the winner could change between
// reads.
const std::string& detail::screenFramesSQL() {
  static const std::string sql =
      "SELECT " + summaryShape().Select() +
      " FROM frame_screen fs JOIN frames f ON f.id = fs.frame_id JOIN runs r ON r.id = f.run_id"
      " WHERE f.run_id NOT IN (SELECT run_id FROM dropping) ORDER BY f.no";
  return sql;
}

// The first placeholder takes the step ids and the second the kinds; StepsEvidence binds them in
// that order.
const std::string& detail::stepsEvidenceSQL() {
  static const std::string sql =
      "SELECT doc FROM evidence WHERE step_id IN (SELECT value FROM json_each(?)) AND kind IN "
      "(SELECT value FROM json_each(?)) ORDER BY no";
  return sql;
}

namespace {

// Decodes straight into a fresh record: FromJson's copy-in and move-out
// were a tenth of reading every step, as were the row texts' copies.
template <class T>
base::Status decodeFresh(std::string_view text, T& out) {
  // A failed direct decode may have filled part of the record, so it is reset before FromJson
  // tries the same text. The second attempt decides the result and words the error.
  if (base::FromJsonDirect(text, out)) return base::Ok();
  out = T{};
  return base::FromJson(text, out);
}

}  // namespace

// The record handed to fn is reused for the next row, so fn must copy or move out whatever it
// wants to keep, and must not hold on to the reference. An error from fn comes back without a
// prefix from here.
base::Status EachStepAction(const base::Context& ctx, Store& store,
                           const std::function<void(std::size_t)>& expected,
                           const std::function<base::Status(StepAction&)>& fn) {
  // Derivation comes before both the count and the read, so that both see the store as it leaves
  // it.
  TRY_STATUS(Derive(ctx, store));
  if (expected) {
    auto steps = dbOf(store).queryInt(ctx, "SELECT count(*) FROM steps");
    if (!steps) return base::Fail(base::Errorf("store: step actions: %w", steps.error()));
    // The count includes steps of runs being dropped, which the read skips, so fn may be called
    // fewer times than announced. It suits a reservation, not a loop bound. The max keeps a
    // negative number from turning into a huge size.
    expected(static_cast<size_t>(std::max<int64_t>(0, *steps)));
  }
  // One record, emptied for each row: its freed texts are the next row's
  // memory, where a record per row faulted in fresh pages for every step.
  StepAction sa;
  bool bad_row = false;  // errors of the row and of fn are already worded
  auto st = dbOf(store).each(ctx, detail::stepActionsSQL(), {}, [&](const RowView& r) -> base::Status {
    // The reset also clears Action; otherwise a step without one would show the action of an
    // earlier row.
    sa = StepAction{};
    if (auto st = decodeFresh(r.Text(0), sa.Step); !st) {
      bad_row = true;
      return base::Fail(base::Errorf("store: step actions: %w", st.error()));
    }
    // An empty text is how the query reports that no action was joined, so Action stays unset
    // instead of holding a blank record.
    if (std::string_view action = r.Text(1); !action.empty()) {
      sa.Action.emplace();
      if (auto st = decodeFresh(action, *sa.Action); !st) {
        bad_row = true;
        return base::Fail(
            base::Errorf("store: step actions: action %s: %w", sa.Step.ActionID, st.error()));
      }
    }
    sa.BeforeScreenID = r.Text(2);
    sa.AfterScreenID = r.Text(3);
    if (auto st = fn(sa); !st) {
      bad_row = true;
      return st;
    }
    return base::Ok();
  });
  // Only failures of the read itself are prefixed here. Row errors already have the prefix and
  // would otherwise carry it twice.
  if (!st && !bad_row) return base::Fail(base::Errorf("store: step actions: %w", st.error()));
  return st;
}

base::Result<std::vector<StepAction>> StepActions(const base::Context& ctx, Store& store) {
  // Room for every step up front: growing a vector of large records moved
  // each one several times. The count is only a size to start from.
  std::vector<StepAction> out;
  // The size callback runs before the first row, so the reservation is in place for every push.
  // The count and the rows are separate reads, but the vector still grows if more steps arrive.
  TRY_STATUS(EachStepAction(
      ctx, store, [&](std::size_t n) { out.reserve(n); },
      [&](StepAction& sa) -> base::Status {
        // Moving out of the shared record is allowed because it is assigned afresh before the next
        // row.
        out.push_back(std::move(sa));
        return base::Ok();
      }));
  return out;
}

base::Result<std::vector<ScreenSummary>> ScreenSummaries(const base::Context& ctx, Store& store) {
  // Listing the screens brings derivation up to date.
  std::vector<model::Screen> screens = TRY(ListScreens(ctx, store));
  std::vector<ScreenSummary> out;
  out.reserve(screens.size());
  // The transparent hash and equality let the map be searched with a string_view, so no string is
  // built for each frame's screen id.
  struct textHash : std::hash<std::string_view> {
    using is_transparent = void;
  };
  std::unordered_map<std::string, size_t, textHash, std::equal_to<>> index;
  index.reserve(screens.size());
  for (model::Screen& s : screens) {
    // The current size is the position the next line fills. The id is copied into the index first,
    // since moving the screen would take it away.
    index.emplace(s.ID, out.size());
    out.emplace_back().Screen = std::move(s);
  }
  // A score of -1 marks a screen for which no frame has been weighed; the last loop skips those
  // and leaves their best fields empty.
  std::vector<int> best_score(out.size(), -1);
  // The rows stream past without values built for them; only a frame that
  // becomes its screen's best has its texts copied, into the same strings.
  std::vector<std::string> best_doc(out.size());

  auto read = dbOf(store).each(ctx, detail::screenFramesSQL(), {}, [&](const RowView& row) {
    const ViewRow<summary> r(row);
    auto it = index.find(r.View(summary::kScreen));
    if (it == index.end()) return base::Ok();  // a screen made after the list was read
    size_t i = it->second;
    ScreenSummary& sum = out[i];
    // The count and the platforms cover every frame of the screen, so they are updated before a
    // weaker frame returns early. Platforms keep the order in which they first appear.
    ++sum.FrameCount;
    if (std::string_view platform = r.View(summary::kPlatform);
        !platform.empty() && std::ranges::find(sum.Platforms, platform) == sum.Platforms.end()) {
      sum.Platforms.emplace_back(platform);
    }
    std::string_view proof = r.View(summary::kProof);
    // An image is worth five ranks of proof: rank 1 with an image scores 12, ahead of rank 5
    // without one at 10 and level with rank 6.
    int score = 2 * model::Rank(proof) + (r.Int(summary::kHasImage) != 0 ? 10 : 0);
    if (score < best_score[i]) return base::Ok();  // ties go to the later frame
    best_score[i] = score;
    sum.BestFrameID = r.View(summary::kFrame);
    sum.BestRunID = r.View(summary::kRun);
    sum.BestStepID = r.View(summary::kStep);
    sum.ProofLevel = proof;
    sum.DataSource = r.View(summary::kDataSource);
    // Only the text is kept while rows are read. A frame may still be replaced by a better one, so
    // decoding waits until the winners are known and happens once per screen.
    best_doc[i] = r.View(summary::kFrameDoc);
    return base::Ok();
  });
  if (!read) return base::Fail(base::Errorf("store: screen summaries: %w", read.error()));
  for (size_t i = 0; i < out.size(); ++i) {
    if (best_score[i] < 0) continue;
    model::Frame frame;
    if (auto st = base::FromJson(best_doc[i], frame); !st) {
      return base::Fail(
          base::Errorf("store: screen summaries: frame %s: %w", out[i].BestFrameID, st.error()));
    }
    out[i].BestImage = std::move(frame.Image);
    out[i].BestTree = std::move(frame.Tree);
    // A frame may have no typed state, and then BestNav stays empty.
    if (frame.TypedState) out[i].BestNav = std::move(frame.TypedState->NavState);
  }
  return out;
}

base::Result<Statement> detail::stepsAttributionsStatement(const std::vector<std::string>& ids,
                                                          const AttributionFilter& filter) {
  // The steps' few rows are tested one by one; the grouped read of many
  // steps below keeps the list of matching targets.
  auto [where, args] = TRY(stepsWhere(ids, filter, true));
  // Rows come in insertion order, which StepsAttributions relies on: its stable sort by tier keeps
  // that order within each tier.
  return Statement{attributionSelect() + where + " ORDER BY a.no", std::move(args)};
}

// Groups code by repository, file, symbol and tier, ranked by how many distinct steps ran it and
// then by lines. A step with several rows for one piece of code counts once, but each row adds to
// the lines.
base::Result<Statement> detail::stepsHotCodeStatement(const std::vector<std::string>& ids,
                                                      int64_t limit,
                                                      const AttributionFilter& filter) {
  auto [where, args] = TRY(stepsWhere(ids, filter, false));
  std::string sql =
      "SELECT " + hotShape().Select() +
      " FROM attributions a JOIN attr_steps s ON s.no = a.step_no "
      "JOIN attr_targets t ON t.no = a.target_no LEFT JOIN attr_lines l ON l.no = a.lines_no" +
      where +
      " GROUP BY t.repo, t.file, t.symbol, t.tier"
      " ORDER BY steps_hit DESC, total_lines DESC, t.file ASC, t.symbol ASC";
  // A limit of zero or less means no cut. LIMIT is the last placeholder in the text, so its value
  // has to be the last argument.
  if (limit > 0) {
    sql += " LIMIT ?";
    args.emplace_back(limit);
  }
  return Statement{std::move(sql), std::move(args)};
}

// Steps without matching attributions get no entry in the map, so callers must look ids up, not
// assume them present.
base::Result<std::unordered_map<std::string, std::vector<model::Attribution>>> StepsAttributions(
    const base::Context& ctx, Store& store, const std::vector<std::string>& step_ids,
    const AttributionFilter& filter) {
  std::unordered_map<std::string, std::vector<model::Attribution>> out;
  std::vector<std::string> ids = distinctIDs(step_ids);
  if (ids.empty()) return out;
  Statement read = TRY(detail::stepsAttributionsStatement(ids, filter));
  out.reserve(ids.size());
  // Each row decodes straight into its step's group; a step's rows mostly
  // come together, so the group is looked up only when the step changes.
  std::string_view last;
  std::vector<model::Attribution>* group = nullptr;
  auto slot = [&](std::string_view step) -> model::Attribution& {
    if (group == nullptr || step != last) {
      // A step that turns up again after others finds its existing group. An unordered_map never
      // moves its keys or values when it grows, so last and group stay valid while other steps are
      // added.
      auto& entry = *out.try_emplace(std::string(step)).first;
      last = entry.first;
      group = &entry.second;
    }
    // Growing the group can move its records, so the reference handed out is good only until the
    // next call.
    return group->emplace_back();
  };
  if (auto st = readAttributions(ctx, store, read, slot); !st) {
    return base::Fail(base::Errorf("store: steps attributions: %w", st.error()));
  }
  // The commits are filled in once the rows are read, through one runCommits for all groups, so
  // what it has learned for one step can serve the next.
  runCommits commits;
  for (auto& [id, g] : out) {
    TRY_STATUS(commits.fill(ctx, store, g));
    sortByTier(g);
  }
  return out;
}

base::Result<std::vector<StepCodeStat>> StepsHotCode(const base::Context& ctx, Store& store,
                                                     const std::vector<std::string>& step_ids,
                                                     int64_t limit,
                                                     const AttributionFilter& filter) {
  std::vector<std::string> ids = distinctIDs(step_ids);
  // No usable ids means no code, and the query is not run.
  if (ids.empty()) return std::vector<StepCodeStat>{};
  Statement read = TRY(detail::stepsHotCodeStatement(ids, limit, filter));
  auto rows = dbOf(store).query(ctx, read.SQL, std::move(read.Args));
  if (!rows) return base::Fail(base::Errorf("store: steps hot code: %w", rows.error()));
  std::vector<StepCodeStat> out;
  out.reserve(rows->Values.size());
  for (const auto& values : rows->Values) {
    const Row<hot> r(values);
    // The values go in by position, so this order must follow the fields of StepCodeStat; several
    // neighbours share a type, and a swap would compile unnoticed.
    out.push_back({r.Text(hot::kRepo), r.Text(hot::kFile), r.Text(hot::kSymbol),
                   r.Text(hot::kTier), r.Text(hot::kSource), r.Int(hot::kStepsHit),
                   r.Int(hot::kTotalLines)});
  }
  return out;
}

// With no usable step ids this does not return nothing, as the other step queries do: it lists the
// files of every run not being dropped.
base::Result<std::vector<std::string>> StepsAttributedFiles(
    const base::Context& ctx, Store& store, const std::vector<std::string>& step_ids,
    std::string_view repo) {
  std::vector<std::string> ids = distinctIDs(step_ids);
  std::string sql;
  std::vector<Arg> args;
  if (!ids.empty()) {
    // Both forms end inside a WHERE condition, so the repository test below can be added to either
    // with AND. A row without a file is left out by both.
    sql =
        "SELECT DISTINCT t.file FROM attributions a JOIN attr_targets t ON t.no = a.target_no "
        "WHERE " +
        std::string(kStepsIn) + " AND t.file <> ''";
    args.emplace_back(TRY(marshalString(ids)));
  } else {
    // A run counts as kept by the run id recorded with the step key.
    sql =
        "SELECT DISTINCT t.file FROM attr_targets t WHERE t.file <> '' AND t.no IN ("
        "SELECT a.target_no FROM attributions a JOIN attr_steps s ON s.no = a.step_no "
        "WHERE s.run_id NOT IN (SELECT run_id FROM dropping))";
  }
  if (!repo.empty()) {
    sql += " AND t.repo = ?";
    // The repository's placeholder follows the ids' in the text, so it is bound after them; in the
    // form without ids it is the only argument.
    args.emplace_back(repo);
  }
  sql += " ORDER BY t.file";
  auto rows = dbOf(store).query(ctx, sql, std::move(args));
  if (!rows) return base::Fail(base::Errorf("store: steps attributed files: %w", rows.error()));
  std::vector<std::string> out;
  out.reserve(rows->Values.size());
  for (const auto& r : rows->Values) {
    if (std::string file = str(r[0]); !file.empty()) out.push_back(std::move(file));
  }
  return out;
}

// The two lists treat emptiness differently: no step ids gives no evidence, while no kinds gives
// evidence of every kind.
base::Result<std::vector<model::Evidence>> StepsEvidence(const base::Context& ctx, Store& store,
                                                         const std::vector<std::string>& step_ids,
                                                         const std::vector<std::string>& kinds) {
  std::vector<std::string> ids = distinctIDs(step_ids);
  if (ids.empty()) return std::vector<model::Evidence>{};
  std::vector<std::string> wanted = distinctIDs(kinds);
  // The query without kinds has one placeholder and the other has two, so the second argument must
  // be bound under the same condition as the choice made here.
  std::string sql = wanted.empty()
                        ? "SELECT doc FROM evidence WHERE step_id IN (SELECT value FROM "
                          "json_each(?)) ORDER BY no"
                        : detail::stepsEvidenceSQL();
  std::vector<Arg> args;
  args.emplace_back(TRY(marshalString(ids)));
  if (!wanted.empty()) args.emplace_back(TRY(marshalString(wanted)));
  auto docs = queryDocs<model::Evidence>(ctx, dbOf(store), sql, std::move(args));
  if (!docs) return base::Fail(base::Errorf("store: steps evidence: %w", docs.error()));
  return std::move(*docs);
}

// Ids with no stored frame are missing from the result, and no error tells of them. Repeated ids
// are read once.
base::Result<std::unordered_map<std::string, model::Frame>> FramesByID(
    const base::Context& ctx, Store& store, const std::vector<std::string>& frame_ids) {
  std::unordered_map<std::string, model::Frame> out;
  std::vector<std::string> ids = distinctIDs(frame_ids);
  if (ids.empty()) return out;
  TRY_STATUS(Derive(ctx, store));
  std::string set = TRY(marshalString(ids));
  out.reserve(ids.size());
  auto st = dbOf(store).each(ctx,
                             "SELECT f.doc, coalesce(fs.screen_id, '') FROM frames f "
                             "LEFT JOIN frame_screen fs ON fs.frame_id = f.id "
                             "WHERE f.id IN (SELECT value FROM json_each(?))",
                             {std::move(set)}, [&](const RowView& r) -> base::Status {
                               model::Frame frame;
                               // A decoding error leaves the callback as it is and gets its prefix
                               // below, together with errors of the read itself.
                               TRY_STATUS(decodeFresh(r.Text(0), frame));
                               // The screen comes from the join and replaces whatever the document
                               // held; a frame without a screen gets an empty id.
                               frame.ScreenID = r.Text(1);
                               // The key is copied before the frame is moved into the map, as the
                               // move would take the ID with it.
                               std::string id = frame.ID;
                               out.insert_or_assign(std::move(id), std::move(frame));
                               return base::Ok();
                             });
  if (!st) return base::Fail(base::Errorf("store: frames by id: %w", st.error()));
  return out;
}

}  // namespace tandrel::store
