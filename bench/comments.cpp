// ListComments over 20,000 comments with 50,000 thread entries against the
// raw time of its one JSON-building query on a plain connection to the same
// file ("ratio" = raw / ListComments; the goal is at least 0.7), and comment
// status moves per second through the store's writer.
#include "store/collab/comments.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "model/collab.h"
#include "model/now.h"
#include "store/collab/comment_status.h"
#include "store/engine/docs.h"
#include "store/store.h"
#include "store/collab/testing/floor_queries.h"
#include "store/testing/raw_access.h"
#include "store_fixture.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();
constexpr int kComments = 20000;
constexpr int kThreadEntries = 50000;
const store::Actor kPerson{"person", "Ada"};

// One run of 200 frames, each on one of 50 screens, and the comments spread
// over them, written as the store writes them.
struct Fixture : bench::StoreFixture {
  // Fills the store in two writes, first the run with its steps and frames, then the comments with
  // their threads. A failure stops the filling and stays in err, so a benchmark must look at err
  // before it uses the store.
  Fixture() {
    if (!err.empty()) return;
    std::vector<store::Statement> stmts{
        {"INSERT INTO runs (id, doc, status) VALUES ('run_1', '{}', 'finished')", {}}};
    // Step, frame and screen numbers come from the same f: f = 57 gives st_57, fr_57 and sc_7.
    // Each of the 50 screens is thus shown by four frames.
    for (int f = 0; f < 200; ++f) {
      const std::string step = "st_" + std::to_string(f), frame = "fr_" + std::to_string(f);
      stmts.push_back(
          {"INSERT INTO steps (id, run_id, seq, journey_id, signature, doc) "
           "VALUES (?, 'run_1', ?, 'j_1', 'sig', '{}')",
           {step, f}});
      stmts.push_back({"INSERT INTO frames (id, run_id, step_id, doc) VALUES (?, 'run_1', ?, '{}')",
                       {frame, step}});
      stmts.push_back({"INSERT INTO frame_screen (frame_id, screen_id) VALUES (?, ?)",
                       {frame, "sc_" + std::to_string(f % 50)}});
    }
    if (auto r = store::storetest::Write(*s, std::move(stmts)); !r) {
      err = r.error().Message();
      return;
    }
    // The vector was moved from above; clear() brings it back to a known empty state before it is
    // filled again.
    stmts.clear();
    for (int i = 0; i < kComments; ++i) {
      model::Comment c;
      c.ID = store::newID("c_");
      // Comments go round the frames, so i = 203 lands on fr_3 and each frame ends up with 100
      // comments. The step below uses the same remainder, which keeps a comment's frame and step a
      // matching pair.
      c.FrameID = "fr_" + std::to_string(i % 200);
      c.Pin = {0.25, 0.75};
      c.Areas = {{0.1, 0.2, 0.3, 0.4}};
      c.Text = "The save button is cut off on narrow screens, comment " + std::to_string(i);
      c.Element = model::CommentElement{"button", "Save", "/0/3/1", "", true};
      c.Intent = "fix";
      c.Type = "bug";
      c.Author = "Ada";
      c.Status = "open";
      c.CreatedAt = model::Now();
      // The whole comment is kept as JSON in doc, while id, frame, status and time are also
      // columns. Both are filled from the same c or the same constants, so a change to one has to
      // be made to the other.
      auto doc = store::marshalString(c);
      if (!doc) {
        err = doc.error().Message();
        return;
      }
      stmts.push_back(
          {"INSERT INTO comments (no, id, frame_id, step_id, journey_id, status, "
           "status_actor_kind, status_actor, status_at, doc) "
           "VALUES (?, ?, ?, ?, 'j_1', 'open', 'person', 'Ada', ?, ?)",
           {i + 1, c.ID, c.FrameID, "st_" + std::to_string(i % 200), c.CreatedAt, *doc}});
      // Two or three entries per comment, 50,000 in all.
      for (int e = 0; e < (i % 2 == 0 ? 3 : 2); ++e) {
        // Authors alternate within a thread, starting with Ada: entries 0, 1, 2 are by Ada,
        // claude, Ada.
        model::ThreadEntry t{e % 2 ? "claude" : "Ada", "Looking into it, step " + std::to_string(e),
                             model::Now(), false, ""};
        stmts.push_back({"INSERT INTO comment_thread (comment_id, doc) VALUES (?, ?)",
                         {c.ID, store::marshalString(t).value_or("{}")}});
      }
    }
    // One call carries 70,000 statements: 20,000 comments and 50,000 thread entries.
    if (auto r = store::storetest::Write(*s, std::move(stmts)); !r) err = r.error().Message();
  }
};

// Built on the first call and kept until the process ends. The benchmark library may call a
// benchmark function several times while it looks for an iteration count, and those calls share
// this one store.
Fixture& fixture() {
  static Fixture f;
  return f;
}

using Clock = std::chrono::steady_clock;

// The query's rows stepped and their text read, on a read-only connection.
bool rawQuery(sqlite3* db, sqlite3_stmt* stmt, size_t& rows) {
  rows = 0;
  int rc;
  // The text is asked for before its length, so the length is that of the text form. The last rc
  // is kept because it alone tells a finished query (SQLITE_DONE) from one that broke off with an
  // error.
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
    benchmark::DoNotOptimize(sqlite3_column_bytes(stmt, 0));
    ++rows;
  }
  // Puts the statement back to its start so that the next iteration can step the same prepared
  // query again.
  sqlite3_reset(stmt);
  (void)db;
  return rc == SQLITE_DONE;
}

// Each iteration times ListComments and then the raw query, and adds both to their sums only when
// both gave all 20,000 rows. The library's own time per iteration covers the two together; the
// counters tell them apart.
void BM_ListComments(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  // The appended order needs the shared query to name a table c and to have no ORDER BY of its
  // own.
  const std::string sql = std::string(store::testing::CombinedRowsSQL()) + " ORDER BY c.no";
  if (sqlite3_open_v2(f.s->DBPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    // The message belongs to the connection, so it is read before the close. SQLite wants a handle
    // closed even when opening it failed.
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  Clock::duration listed{0}, raw{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto comments = store::ListComments(kBg, *f.s, {});
    auto t1 = Clock::now();
    size_t rows = 0;
    bool ok = rawQuery(db, stmt, rows);
    auto t2 = Clock::now();
    if (!comments || comments->size() != static_cast<size_t>(kComments) || !ok ||
        rows != static_cast<size_t>(kComments)) {
      state.SkipWithError(comments ? "wrong count" : comments.error().Message().c_str());
      // Leaves the loop instead of returning, so the statement is still finalized and the
      // connection closed below.
      break;
    }
    listed += t1 - t0;
    raw += t2 - t1;
  }
  // The statement goes first: sqlite3_close refuses a connection that still has statements open.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  const double n = static_cast<double>(state.iterations());
  const double l = std::chrono::duration<double, std::milli>(listed).count() / n;
  const double r = std::chrono::duration<double, std::milli>(raw).count() / n;
  state.counters["list_ms"] = l;
  state.counters["raw_ms"] = r;
  // Higher is better here: 30 ms raw against 40 ms for ListComments gives 0.75, which meets the
  // goal of 0.7.
  state.counters["ratio"] = r / l;
}

// One comment moved open -> sent -> open: two status moves with their log rows per iteration.
void BM_StatusMoves(benchmark::State& state) {
  // A store of its own with a single frame and comment, so the moves leave the shared
  // 20,000-comment fixture as it was.
  bench::StoreFixture f;
  if (!f.err.empty()) {
    state.SkipWithError(f.err.c_str());
    return;
  }
  const std::shared_ptr<store::Store>& s = f.s;
  auto setup = store::storetest::Write(
      *s, {{"INSERT INTO runs (id, doc, status) VALUES ('run_1', '{}', 'finished')", {}},
            {"INSERT INTO frames (id, run_id, step_id, doc) VALUES ('fr_1', 'run_1', 'st_1', '{}')",
             {}}});
  model::Comment c;
  c.FrameID = "fr_1";
  c.Text = "moves";
  c.Author = "Ada";
  // A failed setup is turned into the same result type as a failed AddComment, so the one check
  // below reports either.
  auto added = setup ? store::AddComment(kBg, *s, c)
                     : base::Result<model::Comment>(base::Fail(setup.error()));
  if (!added) {
    state.SkipWithError(added.error().Message().c_str());
    return;
  }
  int64_t moves = 0;
  for (auto _ : state) {
    // Ending on "open" leaves the comment ready for the next iteration, which again has a real
    // change to make in both moves.
    for (std::string_view to : {"sent", "open"}) {
      if (auto st = store::SetCommentStatus(kBg, *s, added->ID, to, kPerson); !st) {
        state.SkipWithError(st.error().Message().c_str());
        return;
      }
      ++moves;
    }
  }
  // A rate counter is divided by the elapsed time: 400 iterations in 0.2 s are 800 moves, reported
  // as 4,000 per second.
  state.counters["moves/s"] =
      benchmark::Counter(static_cast<double>(moves), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ListComments)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);
// With UseRealTime the rate is taken over wall time; CPU time would leave out what the thread
// spends waiting.
BENCHMARK(BM_StatusMoves)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
