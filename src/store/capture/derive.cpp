// Screen derivation in the store: the derive lock, the deriver kept between
// passes, feeding it frames, and one pass's conditional write of screens,
// assignments and edges.
#include "store/capture/derive.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/format.h"
#include "base/json_codec.h"
#include "identity/elements.h"
#include "model/capture.h"
#include "store/actors.h"
#include "store/engine/docs.h"
#include "store/engine/tx.h"
#include "store/capture/internal/derive.h"
#include "store/internal/raw.h"
#include "store/internal/rows.h"
#include "store/store.h"

namespace tandrel::store {

namespace {

using namespace std::chrono_literals;

// Brings screens, frame assignments and edges up to date with the stored frames and rules. A pass
// reads the derive_state row, feeds new frames to a deriver cached on the store handle, and writes
// the results on condition that the row has not moved; if it has, the pass starts again from a
// fresh read. The cached deriver also holds results not yet written, so a pass cut short by its
// context can be carried on by the next. Everything that touches the cache runs under the derive
// lock: the functions ending in Locked expect the caller to hold it, while Derive and Recompute
// take it themselves.
constexpr int kTries = 128;
// Waits double from 5 ms to the 100 ms cap: 5, 10, 20, 40, 80, 100 and so on. With 128 tries there
// are 127 waits, about 12.4 seconds in all, before deriveLocked gives up.
constexpr auto kFirstWait = 5ms;
constexpr auto kLongestWait = 100ms;
// Bounds how many frames, some with their elements, are in memory at once; feedFrames asks again
// until it reaches its target.
constexpr int64_t kFramesPerQuery = 1000;
// How often a wait for the lock looks whether the store began closing.
constexpr auto kClosingPoll = 50ms;
constexpr std::string_view kTuningKey = "identity.tuning";

// Rows as the statements read them with json_each; only ever written.
struct screenRow {
  std::string i;  // id
  std::string k;  // key
  int64_t f = 0;  // no of the first frame
  model::Screen d;
};

// The one-letter keys must match the paths '$.i', '$.k', '$.f' and '$.d' in the screens insert of
// writeRound; a key changed on one side only would be read as NULL there.
void WriteJson(base::JsonWriter& w, const screenRow& r) {
  w.BeginObject();
  w.Key("i");
  w.String(r.i);
  w.Key("k");
  w.String(r.k);
  w.Key("f");
  w.Int(r.f);
  w.Key("d");
  model::WriteJson(w, r.d);
  w.EndObject();
}

struct assignRow {
  std::string f;   // frame id
  std::string s;   // screen id
  // Not written to JSON; writeRound compares it with the high water mark to skip frames that are
  // already assigned.
  int64_t no = 0;  // in memory only
};

void WriteJson(base::JsonWriter& w, const assignRow& r) {
  w.BeginObject();
  w.Key("f");
  w.String(r.f);
  w.Key("s");
  w.String(r.s);
  w.EndObject();
}

struct deriverState : Store::DeriveCache {
  explicit deriverState(identity::Deriver deriver) : d(std::move(deriver)) {}

  identity::Deriver d;
  // The version this deriver was built for; deriveOnce replaces the deriver when the stored
  // version differs.
  int64_t rulesVersion = 0;
  bool needElements = false;
  // Number of the last frame given to the deriver. It starts at 0 even when older frames are
  // already assigned in the store, because a new deriver has to see them again to rebuild its
  // state.
  int64_t fedUpTo = 0;
  std::unordered_map<std::string, int64_t> firstFrame;
  // Assignments made but not yet written. They are cleared only after a successful write.
  std::vector<assignRow> pending;
  // Frames up to this number are fed but not queued for writing. With 40 here, frames 1 to 40 only
  // rebuild the deriver's state and frame 41 is the first to enter pending.
  int64_t writeFrom = 0;
  std::vector<model::Screen> screenUpdates;
  // Set when the next write must replace all screens and assignments instead of adding to them; it
  // stays set until such a write succeeds.
  bool full = false;
};

struct deriveStatusRow {
  int64_t rulesVersion = 0;
  int64_t derivedRules = 0;
  int64_t highWater = 0;
  bool edgesDirty = false;
  int64_t maxFrame = 0;

  bool upToDate() const {
    // A newest frame below the mark is fine, as when the latest frames were removed: mark 42 and
    // newest 40 need no pass, mark 40 and newest 42 do.
    return rulesVersion == derivedRules && maxFrame <= highWater && !edgesDirty;
  }
};

// The deriver each open store keeps between passes lives in the handle's
// derive cache, touched only under its derive lock.
deriverState* kept(Store& store) { return static_cast<deriverState*>(StoreInternals::deriveCache(store).get()); }

// The cache owns the state; the returned pointer is good only until the next keep or forget, which
// destroys it.
deriverState* keep(Store& store, std::unique_ptr<deriverState> state) {
  deriverState* p = state.get();
  StoreInternals::deriveCache(store) = std::move(state);
  return p;
}

void forget(Store& store) { StoreInternals::deriveCache(store).reset(); }

bool closing(const Store& store) { return store.closing().Raised(); }

bool contextEnded(const base::Error& err) {
  return base::Is(err, base::ErrCanceled) || base::Is(err, base::ErrDeadlineExceeded);
}

// The wait between tries: the store closing or the context ending cut it short.
base::Status pause(const base::Context& ctx, Store& store, base::Clock::duration wait) {
  if (base::Select({base::AfterCase(wait), ctx.Case()}) == 1) {
    return base::Fail(ctx.Err().error());
  }
  if (closing(store)) return base::Fail(ErrClosed);
  return base::Ok();
}

// The derive state, with the newest frame's number.
enum class status { kRulesVersion, kDerivedRules, kHighWater, kEdgesDirty, kMaxFrame };

base::Result<deriveStatusRow> deriveStatus(const base::Context& ctx, Store& store) {
  static const RowShape<status> shape{
      {status::kRulesVersion, "rules_version"},
      {status::kDerivedRules, "derived_rules"},
      {status::kHighWater, "high_water"},
      {status::kEdgesDirty, "edges_dirty"},
      {status::kMaxFrame, "(SELECT coalesce(max(no), 0) FROM frames)"},
  };
  // The newest frame number is a subquery of the same statement, so it and the state row come from
  // one snapshot. Without frames it is 0.
  Rows rows = TRY(dbOf(store).query(ctx, "SELECT " + shape.Select() + " FROM derive_state"));
  if (rows.Values.empty() || rows.Values[0].size() < shape.size()) {
    return base::Fail(base::Error("store: derive_state is empty"));
  }
  const Row<status> r(rows.Values[0]);
  return deriveStatusRow{r.Int(status::kRulesVersion), r.Int(status::kDerivedRules),
                         r.Int(status::kHighWater), r.Int(status::kEdgesDirty) == 1,
                         r.Int(status::kMaxFrame)};
}

base::Result<std::unique_ptr<deriverState>> newDeriver(const base::Context& ctx, Store& store,
                                                       const deriveStatusRow& st, bool full) {
  // The rules are read after st, in a separate query. If rules_version changes in between, the
  // guard in writeRound no longer matches and the results are not written.
  identity::Rules rules = TRY(Rules(ctx, store));
  // min(no) makes SQLite take the other columns from the earliest frame of each nav.
  enum class seed { kNav, kMethod, kKey, kConfidence, kFirst };
  static const RowShape<seed> shape{
      {seed::kNav, "nav"},       {seed::kMethod, "claim_method"},
      {seed::kKey, "claim_key"}, {seed::kConfidence, "claim_confidence"},
      {seed::kFirst, "min(no)"},
  };
  static const std::string sql = "SELECT " + shape.Select() +
                                 " FROM frames WHERE no <= ? AND nav IS NOT NULL AND nav <> ''"
                                 " AND claim_key IS NOT NULL AND claim_key <> ''"
                                 " AND coalesce(claim_method, '') <> 'visual' GROUP BY nav";
  // A full pass seeds from all frames up to the newest. An incremental one seeds only up to the
  // high water mark, so a claim first made by a newer frame comes in through feeding, where
  // Stale() can report it.
  Rows seeds = TRY(dbOf(store).query(ctx, sql, {full ? st.maxFrame : st.highWater}));

  // Asked before the rules are moved into the deriver on the next line.
  const bool need_elements = rules.NeedsElements();
  auto ds = std::make_unique<deriverState>(identity::NewDeriver(std::move(rules)));
  for (const auto& values : seeds.Values) {
    const Row<seed> r(values);
    ds->d.Seed(r.Text(seed::kNav), model::Identity{r.Text(seed::kMethod), r.Text(seed::kKey),
                                                   r.Real(seed::kConfidence)});
  }
  ds->rulesVersion = st.rulesVersion;
  ds->needElements = need_elements;
  ds->writeFrom = full ? 0 : st.highWater;
  ds->full = full;
  return ds;
}

// A frame as the deriver takes it; its elements only where the deriver needs
// them (?1) or its claim cannot place it.
enum class feed {
  kNo,
  kFrame,
  kMethod,
  kKey,
  kConfidence,
  kName,
  kSurface,
  kNav,
  kLabelScope,
  kElements,
};

// Elements come back as NULL for a frame whose claim is enough to place it, which spares reading
// and decoding them. The ?1 in this column list is bound by feedFrames.
const RowShape<feed>& feedShape() {
  static const RowShape<feed> shape{
      {feed::kNo, "no"},
      {feed::kFrame, "id"},
      {feed::kMethod, "claim_method"},
      {feed::kKey, "claim_key"},
      {feed::kConfidence, "claim_confidence"},
      {feed::kName, "claim_name"},
      {feed::kSurface, "claim_surface"},
      {feed::kNav, "nav"},
      {feed::kLabelScope, "label_scope"},
      {feed::kElements,
       "CASE WHEN ?1 OR claim_key IS NULL OR claim_key = '' OR claim_method = 'visual' THEN"
       " elements END"},
  };
  return shape;
}

base::Status feedFrames(const base::Context& ctx, Store& store, deriverState& ds, int64_t upto) {
  // The parameters are numbered because the column list already uses ?1; the arguments of the
  // query must stay in the order need, from, to, limit. Ascending order matters too, since fedUpTo
  // and firstFrame rely on it.
  static const std::string sql = "SELECT " + feedShape().Select() +
                                 " FROM frames WHERE no > ?2 AND no <= ?3 ORDER BY no LIMIT ?4";
  while (ds.fedUpTo < upto) {
    Rows rows = TRY(dbOf(store).query(ctx, sql, {ds.needElements, ds.fedUpTo, upto, kFramesPerQuery}));
    // Numbers can run out before upto, for example when frames were removed since the status was
    // read; without this break the loop would never end.
    if (rows.Values.empty()) break;
    for (auto& values : rows.Values) {
      const Row<feed> r(values);
      identity::Input in;
      in.FrameID = r.Text(feed::kFrame);
      in.Claim =
          model::Identity{r.Text(feed::kMethod), r.Text(feed::kKey), r.Real(feed::kConfidence)};
      in.Name = r.Text(feed::kName);
      in.Surface = r.Text(feed::kSurface);
      in.Nav = r.Text(feed::kNav);
      in.LabelScope = r.Text(feed::kLabelScope);
      // NULL is not held as Bytes, so a frame whose elements were not selected keeps an empty
      // list.
      if (const Bytes* b = std::get_if<Bytes>(&r[feed::kElements])) {
        in.Elements = TRY(identity::DecodeElements(*b));
      }
      const int64_t no = r.Int(feed::kNo);
      identity::Assignment a = ds.d.Assign(in);
      // try_emplace leaves an existing entry alone, and since frames come in ascending order the
      // value kept is the screen's lowest frame number.
      ds.firstFrame.try_emplace(a.ScreenID, no);
      if (no > ds.writeFrom) ds.pending.push_back({std::move(in.FrameID), a.ScreenID, no});
      // Moved on after each frame, so if a later one fails to decode, the next pass resumes behind
      // the last frame assigned and feeds none twice.
      ds.fedUpTo = no;
    }
  }
  return base::Ok();
}

// One INSERT … SELECT over every step whose frames both have a screen. A
// replay source counts for the journey of the first step of its run that
// replays it.
constexpr std::string_view kEdgesSQL = R"(INSERT INTO edges(from_screen, to_screen, signature, doc)
SELECT from_screen, to_screen, signature,
  json_object('fromScreenId', from_screen, 'toScreenId', to_screen, 'actionSignature', signature,
    'count', n, 'stepIds', json(step_ids), 'platforms', json(platforms),
    'journeys', json(journeys))
FROM (
  SELECT b.screen_id AS from_screen, a.screen_id AS to_screen, g.signature AS signature,
    count(*) AS n, min(g.no) AS first_no,
    json_group_array(g.id ORDER BY g.no) AS step_ids,
    json_group_array(DISTINCT r.platform ORDER BY r.platform)
      FILTER (WHERE coalesce(r.platform, '') <> '') AS platforms,
    json_group_array(DISTINCT g.journey ORDER BY g.journey)
      FILTER (WHERE g.own_journey IS NOT NULL AND g.journey IS NOT NULL) AS journeys
  FROM (
    SELECT st.no, st.id, st.run_id, st.signature, st.frame_before_id, st.frame_after_id,
      st.journey_id AS own_journey,
      CASE WHEN st.id IN (SELECT step_id FROM replay_sources) THEN (
        SELECT o.journey_id FROM steps o
        WHERE o.run_id = st.run_id AND o.id NOT IN (SELECT step_id FROM replay_sources)
          AND EXISTS (SELECT 1 FROM json_each(o.doc, '$.replayPath') p WHERE p.value = st.id)
        ORDER BY o.no LIMIT 1)
      ELSE st.journey_id END AS journey
    FROM steps st
  ) g
  JOIN frame_screen b ON b.frame_id = g.frame_before_id
  JOIN frame_screen a ON a.frame_id = g.frame_after_id
  JOIN runs r ON r.id = g.run_id
  GROUP BY b.screen_id, a.screen_id, g.signature
) ORDER BY first_no)";

base::Status writeRound(const base::Context& ctx, Store& store, deriverState& ds,
                        const deriveStatusRow& st) {
  // Taken on a full pass as well, where the list goes unused because Screens() supplies every row.
  std::vector<model::Screen> touched = ds.d.TakeTouched();
  std::vector<model::Screen> all;
  const std::vector<model::Screen>* screens = &ds.screenUpdates;
  if (ds.full) {
    all = ds.d.Screens();
    screens = &all;
  } else {
    // An update still unwritten from a failed pass is replaced in place.
    std::unordered_map<std::string, size_t> at;
    // Maps each waiting screen to its position so that screenUpdates holds at most one entry per
    // id, the latest.
    for (size_t i = 0; i < ds.screenUpdates.size(); ++i) at.emplace(ds.screenUpdates[i].ID, i);
    for (model::Screen& s : touched) {
      if (auto it = at.find(s.ID); it != at.end()) {
        ds.screenUpdates[it->second] = std::move(s);
      } else {
        at.emplace(s.ID, ds.screenUpdates.size());
        ds.screenUpdates.push_back(std::move(s));
      }
    }
  }

  std::vector<Statement> stmts;
  // A full pass empties both tables first, so screens and assignments that the new rules no longer
  // produce do not linger.
  if (ds.full) {
    stmts.push_back({"DELETE FROM frame_screen", {}});
    stmts.push_back({"DELETE FROM screens", {}});
  }

  std::vector<screenRow> screen_rows;
  screen_rows.reserve(screens->size());
  for (const model::Screen& s : *screens) {
    // Falls back to 0 for a screen that no fed frame was assigned to.
    auto first = ds.firstFrame.find(s.ID);
    screen_rows.push_back(
        {s.ID, s.Identity.Key, first == ds.firstFrame.end() ? 0 : first->second, s});
  }
  // On conflict only doc changes, so key and first_frame stay as first inserted. SQLite needs the
  // WHERE true: without it the ON after a SELECT's table would be parsed as a join condition.
  for (Statement& s : TRY(rowsStatements(
           "INSERT INTO screens(id, key, first_frame, doc)"
           " SELECT value->>'$.i', value->>'$.k', value->>'$.f', value->'$.d' FROM json_each(?)"
           " WHERE true ON CONFLICT(id) DO UPDATE SET doc = excluded.doc",
           screen_rows))) {
    stmts.push_back(std::move(s));
  }

  std::vector<assignRow> kept;
  const std::vector<assignRow>* assigned = &ds.pending;
  if (!ds.full) {
    // After an interrupted pass, pending may hold frames that another writer has assigned since.
    // If it holds 41 to 50 and the mark now stands at 45, only 46 to 50 are written.
    std::copy_if(ds.pending.begin(), ds.pending.end(), std::back_inserter(kept),
                 [&](const assignRow& r) { return r.no > st.highWater; });
    assigned = &kept;
  }
  for (Statement& s : TRY(rowsStatements(
           "INSERT OR REPLACE INTO frame_screen(frame_id, screen_id)"
           " SELECT value->>'$.f', value->>'$.s' FROM json_each(?)",
           *assigned))) {
    stmts.push_back(std::move(s));
  }

  // Edges are rebuilt whole on each pass, and only after the assignments, because the query joins
  // frame_screen on both ends of a step. Three steps between the same two screens with the same
  // signature become one edge with count 3; a step lacking a screen on either side adds none.
  stmts.push_back({"DELETE FROM edges", {}});
  stmts.push_back({std::string(kEdgesSQL), {}});
  // The mark is the newest frame from the status read, not the newest now, so a frame that arrived
  // meanwhile lies above it and is left for the next pass.
  stmts.push_back({"UPDATE derive_state SET derived_rules = ?, high_water = ?, edges_dirty = 0",
                   {st.rulesVersion, st.maxFrame}});

  // The write goes through only if the row still holds the three values this pass started from. If
  // another writer moved the mark from 40 to 45, the result is ErrDeriveMoved and deriveLocked
  // reads the state afresh.
  auto [guard, args] = when(
      "EXISTS (SELECT 1 FROM derive_state WHERE rules_version = ? AND derived_rules = ? AND "
      "high_water = ?)",
      {st.rulesVersion, st.derivedRules, st.highWater});
  TRY_STATUS(dbOf(store).writeIf(ctx, std::move(guard), std::move(args), ErrDeriveMoved,
                           std::move(stmts)));
  return base::Ok();
}

base::Status deriveOnce(const base::Context& ctx, Store& store, const deriveStatusRow& st,
                        bool full) {
  deriverState* ds = kept(store);
  // A deriver still marked full by an interrupted pass is reused even when a full pass is asked
  // for, since it already queues every frame from the first.
  if (ds == nullptr || ds->rulesVersion != st.rulesVersion || (full && !ds->full)) {
    ds = keep(store, TRY(newDeriver(ctx, store, st, full)));
  }
  TRY_STATUS(feedFrames(ctx, store, *ds, st.maxFrame));
  // A claim arrived for a nav that earlier frames met without one: start over, seeded.
  if (ds->d.Stale()) {
    // keep destroys the old deriver, so ds must be taken anew. The full rebuild seeds with claims
    // up to the newest frame and rewrites the earlier assignments too.
    ds = keep(store, TRY(newDeriver(ctx, store, st, true)));
    TRY_STATUS(feedFrames(ctx, store, *ds, st.maxFrame));
  }

  if (auto w = writeRound(ctx, store, *ds, st); !w) {
    // Only an ended context leaves the deriver in place, with its pending rows for the next pass.
    // After a moved state or any other failure the next pass builds a new one from the store.
    if (base::Is(w.error(), ErrDeriveMoved) || !contextEnded(w.error())) forget(store);
    return w;
  }
  ds->pending.clear();
  ds->screenUpdates.clear();
  ds->full = false;
  // Reached only after a successful write. With frames up to 42 stored, the next pass queues from
  // 43 on.
  ds->writeFrom = st.maxFrame;
  return base::Ok();
}

}  // namespace

// Releases the lock on every way out of the holder's scope, early error returns included; a hold
// without a store releases nothing.
DeriveHold::~DeriveHold() {
  if (store_ != nullptr) unlockDerive(*store_);
}

base::Result<DeriveHold> lockDerive(const base::Context& ctx, Store& store) {
  for (;;) {
    bool sent = false;
    // Taking the lock means sending a value into a channel, and unlockDerive takes it out again.
    // The results are 0 for the send, 1 for the context and 2 for the poll, which loops again
    // unless the store is closing. A 0 with sent still false is reported as a closed store.
    int which = base::Select(
        {StoreInternals::deriveLock(store).SendCase(true, &sent), ctx.Case(), base::AfterCase(kClosingPoll)});
    if (which == 0 && sent) return DeriveHold(&store);
    if (which == 1) return base::Fail(ctx.Err().error());
    if (which == 0 || closing(store)) return base::Fail(ErrClosed);
  }
}

void unlockDerive(Store& store) { (void)StoreInternals::deriveLock(store).TryRecv(); }

// Call it with the derive lock held. The next pass then builds its deriver from the stored rules
// and frames.
void dropDeriver(Store& store) { forget(store); }

base::Status deriveLocked(const base::Context& ctx, Store& store) {
  base::Clock::duration wait = kFirstWait;
  for (int attempt = 1;; ++attempt) {
    // Read again on every attempt, because a moved state means the previous values can no longer
    // pass the guard.
    const deriveStatusRow st = TRY(deriveStatus(ctx, store));
    if (st.upToDate()) return base::Ok();
    auto r = deriveOnce(ctx, store, st, st.rulesVersion != st.derivedRules);
    // Only a moved state is tried again; success and every other error go straight back to the
    // caller.
    if (r || !base::Is(r.error(), ErrDeriveMoved)) return r;
    // Checked before the pause, so the last failed attempt returns without a useless wait.
    if (attempt == kTries) break;
    TRY_STATUS(pause(ctx, store, wait));
    wait = std::min<base::Clock::duration>(wait * 2, kLongestWait);
  }
  return base::Fail(base::Errorf("%w: deriving screens", ErrWriterRace));
}

base::Status Derive(const base::Context& ctx, Store& store) {
  // A copy changes only through its session, and a session edit never derives.
  if (store.IsCopy() || store.InSessionTransaction(ctx)) return base::Ok();
  DeriveHold hold = TRY(lockDerive(ctx, store));
  return deriveLocked(ctx, store);
}

base::Status recomputeLocked(const base::Context& ctx, Store& store) {
  dropDeriver(store);
  // With derived_rules at 0 the versions differ, as long as rules_version is not 0, which makes
  // the pass a full one. The reset is stored, so if this pass fails, a later Derive still finds
  // the work to do.
  TRY_STATUS(dbOf(store).write(ctx, {{"UPDATE derive_state SET derived_rules = 0, edges_dirty = 1", {}}}));
  return deriveLocked(ctx, store);
}

base::Status Recompute(const base::Context& ctx, Store& store) {
  // One hold covers both the reset and the pass, so no other pass on this handle can come in
  // between.
  DeriveHold hold = TRY(lockDerive(ctx, store));
  return recomputeLocked(ctx, store);
}

base::Result<identity::Rules> Rules(const base::Context& ctx, Store& store) {
  // Three subselects in one statement give exactly one row from a single snapshot.
  // json_group_array returns [] when there are no merges or splits, the ORDER BY clauses keep the
  // rule order stable, and json(doc) embeds each split as an object instead of a quoted string.
  Rows rows = TRY(dbOf(store).query(
      ctx,
      "SELECT (SELECT value FROM settings WHERE key = ?),"
      " (SELECT json_group_array(json_object('from', from_key, 'into', into_key) ORDER BY from_id)"
      " FROM screen_merges),"
      " (SELECT json_group_array(json(doc) ORDER BY no) FROM screen_splits)",
      {kTuningKey}));
  identity::Rules rules;
  if (rows.Values.empty() || rows.Values[0].size() < 3) return rules;
  const auto& r = rows.Values[0];
  TRY_STATUS(jsonUnmarshalString(str(r[0]), rules.Tuning));
  TRY_STATUS(jsonUnmarshalString(str(r[1]), rules.Merges));
  TRY_STATUS(jsonUnmarshalString(str(r[2]), rules.Splits));
  return rules;
}

}  // namespace tandrel::store
