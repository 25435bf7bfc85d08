// A guest's room session, measured against floors taken in the same run.
//
// BM_QueueSubmit: one submit of an edit (whose caller stops waiting at once,
// so only the durable row is timed) against a raw prepared SQLite insert of
// the same row into a table of the same shape, synchronous=FULL, in the same
// folder. Each iteration times one of each; the rows go again untimed.
// "vs_floor" is the submit's mean over the insert's (goal at most 1.3).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/context.h"
#include "base/testing/temp_dir.h"
#include "mp/edit_queue/edit_queue.h"
#include "mp/links/links.h"
#include "mp/mpv1/session.pb.h"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;

const base::Context kBg = base::Background();

void die(const std::string& what) {
  std::fprintf(stderr, "room_guest bench: %s\n", what.c_str());
  std::exit(1);
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  return s;
}

void step(sqlite3* db, sqlite3_stmt* s) {
  if (sqlite3_step(s) != SQLITE_DONE) die(sqlite3_errmsg(db));
  sqlite3_reset(s);
}

void BM_QueueSubmit(benchmark::State& state) {
  base::testing::TempDir dir;
  auto q = mp::edit_queue::openEditQueue(kBg, dir.Path() + "/edits.db");
  if (!q) die(q.error().Message());
  sqlite3* raw = nullptr;
  if (sqlite3_open((dir.Path() + "/raw.db").c_str(), &raw) != SQLITE_OK) die("open raw.db");
  exec(raw, "PRAGMA synchronous=FULL");
  exec(raw,
       "CREATE TABLE pending_edits (position INTEGER PRIMARY KEY, edit_key TEXT NOT NULL UNIQUE, "
       "op TEXT NOT NULL, args BLOB NOT NULL)");
  sqlite3_stmt* insert = prepare(raw, "INSERT INTO pending_edits(edit_key, op, args) VALUES (?1, ?2, ?3)");
  sqlite3_stmt* clear = prepare(raw, "DELETE FROM pending_edits");

  const std::string op = "AddThreadEntry";
  const std::string args =
      R"(["c_0123456789abcdef0123","A reply that says what the person thinks of the change, in a sentence or two.",)"
      R"({"Author":"Ann","AuthorID":"a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6e7f8a9b0c1d2e3f4a5b6c7d8e9f0a1b2","Kind":"person"}])";
  base::Signal over;
  over.Raise();
  Clock::duration submits{}, inserts{};
  for (auto _ : state) {
    const std::string key = mp::links::randomToken();
    const auto t0 = Clock::now();
    sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, op.data(), static_cast<int>(op.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 3, args.data(), static_cast<int>(args.size()), SQLITE_TRANSIENT);
    step(raw, insert);
    const auto t1 = Clock::now();
    auto r = (*q)->submit(kBg, over, op, args);
    const auto t2 = Clock::now();
    if (r || !base::Is(r.error(), mp::edit_queue::ErrSaved)) die("the submit did not stay queued");
    inserts += t1 - t0;
    submits += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());

    step(raw, clear);
    auto first = (*q)->first(kBg);
    if (!first || !*first) die("the edit is not queued");
    if (!(*q)->acknowledge(kBg, (*first)->edit_key(), nullptr)) die("acknowledge");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["submit_us"] = std::chrono::duration<double, std::micro>(submits).count() / n;
  state.counters["insert_us"] = std::chrono::duration<double, std::micro>(inserts).count() / n;
  state.counters["vs_floor"] = std::chrono::duration<double>(submits) / std::chrono::duration<double>(inserts);
  sqlite3_finalize(insert);
  sqlite3_finalize(clear);
  sqlite3_close(raw);
}

}  // namespace

BENCHMARK(BM_QueueSubmit)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
