// Ingestion of a generated run folder (2,000 steps, each with a real ~100 KB
// PNG screenshot and a UI tree, and 20,000 attributions) in steps/s and MB/s,
// against a floor measured in the same run: SHA-256 of every artifact byte
// plus raw prepared inserts of the same rows in one transaction ("vs_floor",
// goal at most 1.5). And the live follow: steps written at 50 a second, the
// time from a step's line being written to its batch landing ("lag_max_ms",
// goal at most 500). Files go to $TMPDIR.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "base/testing/temp_dir.h"
#include "ingest/digest.h"
#include "ingest/follow.h"
#include "ingest/run.h"
#include "ingest/testing/png.h"
#include "store/store.h"
#include "store_fixture.h"
#include "trace/records.h"

using namespace tandrel;

namespace {

using base::testing::TempDir;

const base::Context kBg = base::Background();
constexpr int kSteps = 2000;
// Both the generator and the floor loop over this count, so they stay at the same 2,000 x 10 =
// 20,000 attribution rows.
constexpr int kAttributionsPerStep = 10;

// A real PNG of noise (so it does not compress): 200 x 170 RGB, about 100 KB.
std::string noisePNG(uint32_t seed) {
  // makeStep records these same two numbers as the screenshot's W and H, so they change together.
  // The raw pixels come to (200 * 3 + 1) * 170 = 102,170 bytes.
  constexpr uint32_t w = 200, h = 170;
  std::string raw;
  raw.reserve((w * 3 + 1) * h);
  // Multiplying by an odd number modulo 2^32 is one to one, so every step number starts the
  // generator from a different state.
  uint32_t x = seed * 2654435761u + 7;
  for (uint32_t y = 0; y < h; ++y) {
    // PNG puts a filter byte before each scanline, which is the + 1 in the reserve above; 0 means
    // the row is unfiltered.
    raw += '\0';
    for (uint32_t i = 0; i < w * 3; ++i) {
      x = x * 1103515245u + 12345u;
      // The low bits of a generator like this repeat after short periods and would give deflate
      // something to compress, so the byte comes from bits 16 to 23.
      raw += static_cast<char>(x >> 16);
    }
  }
  return ingest::ingesttest::EncodePNG(w, h, raw, Z_BEST_SPEED);
}

// The step enters the text only as step % 50, so steps 1 and 51 give byte-identical trees with the
// same hash, and 2,000 steps give 50 distinct trees.
std::string uiTree(int step) {
  std::string kids;
  for (int i = 0; i < 12; ++i) {
    if (i > 0) kids += ",";
    kids += base::Sprintf(R"({"role":"button","label":"item %d of screen %d","bounds":{"x":10,"y":%d,"w":300,"h":40}})",
                          i, step % 50, 60 + 50 * i);
  }
  return base::Sprintf(
      R"({"schema":"tandrel.tree/1","width":390,"height":844,"root":{"role":"screen","bounds":{"x":0,"y":0,"w":390,"h":844},"children":[%s]}})",
      kids);
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The record comes by value, so setting Type leaves the caller's copy alone. The result of ToJson
// is dereferenced unchecked: the record must be one that serialises.
template <class T>
std::string line(T rec, std::string_view type) {
  rec.Type = std::string(type);
  return *base::ToJson(rec) + "\n";
}

trace::Meta meta(std::string run) {
  trace::Meta m;
  m.Schema = "tandrel.trace/1";
  m.Run = std::move(run);
  m.Commit = "c0ffee";
  m.Source = "agent";
  m.DataSource = "fixture";
  m.ProofLevel = "native-tap";
  m.Facets.Platform = "web";
  return m;
}

// One step's files and lines.
struct genStep {
  // The bytes stay in memory for hashing and for the size total; the lines are used again by the
  // floor and by the live writer. attrLines holds all the step's attribution lines joined.
  std::string shot, tree;
  std::string stepLine, attrLines;
};

genStep makeStep(const std::string& dir, int i) {
  genStep g;
  g.shot = noisePNG(static_cast<uint32_t>(i));
  g.tree = uiTree(i);
  writeFile(dir + base::Sprintf("/shots/%d.png", i), g.shot);
  writeFile(dir + base::Sprintf("/trees/%d.json", i), g.tree);
  trace::Step s;
  s.ID = base::Sprintf("s%d", i);
  s.Seq = i;
  s.Journey = base::Sprintf("j%d", i / 100);
  s.T = i * 100;
  s.Dur = 50;
  s.Status = "passed";
  s.Action.Kind = "tap";
  // The same modulus as in uiTree, so steps that share a tree also share a place.
  s.Nav.After = base::Sprintf("/screen/%d", i % 50);
  // Paths here are relative to the run folder, while the writes above put the folder in front. The
  // pointers refer to the strings in g, so each hash is of the very bytes written to disk.
  for (auto [kind, path, bytes] : {std::tuple{"screenshot", base::Sprintf("shots/%d.png", i), &g.shot},
                                   std::tuple{"tree", base::Sprintf("trees/%d.json", i), &g.tree}}) {
    trace::Artifact a;
    a.Kind = kind;
    a.Phase = "after";
    a.Path = path;
    base::Sha256 h;
    h.Update(*bytes);
    a.SHA256 = h.HexSum();
    if (a.Kind == "screenshot") a.W = 200, a.H = 170;
    s.Artifacts.push_back(std::move(a));
  }
  // The line is a snapshot of the step, so it is made after the artifacts are in.
  g.stepLine = line(s, "step");
  for (int k = 0; k < kAttributionsPerStep; ++k) {
    trace::Attribution a;
    a.Step = s.ID;
    a.File = base::Sprintf("src/feature%d.ts", k);
    a.Symbol = base::Sprintf("handler%d", k);
    // For k = 0 this gives "10,11F,12P".
    a.Lines = base::Sprintf("%d,%dF,%dP", 10 + k, 11 + k, 12 + k);
    a.Tier = "handler";
    g.attrLines += line(a, "attribution");
  }
  return g;
}

// The generated folder, made once for the whole program.
struct Folder {
  TempDir tmp;
  std::string dir = tmp / "run";
  int64_t artifactBytes = 0;
  std::vector<genStep> steps;
  Folder() {
    std::string trace = line(meta("bench"), "meta");
    for (int j = 0; j < kSteps / 100; ++j) {
      trace::Journey jr;
      jr.ID = base::Sprintf("j%d", j);
      jr.Name = jr.ID;
      trace += line(jr, "journey");
    }
    // Steps count from 1 and the vector from 0, so step i is at steps[i - 1]; the floor and the
    // live writer both index it that way.
    for (int i = 1; i <= kSteps; ++i) {
      steps.push_back(makeStep(dir, i));
      artifactBytes += static_cast<int64_t>(steps.back().shot.size() + steps.back().tree.size());
      trace += steps.back().stepLine + steps.back().attrLines;
    }
    trace::End e;
    e.Status = "passed";
    trace += line(e, "end");
    // The trace is written last and in one piece, when every artifact it names is already on disk.
    writeFile(dir + "/trace.ndjson", trace);
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

// The floor: every artifact byte hashed, and the same rows inserted raw.
double floorSeconds() {
  // Measured on the first call and kept for the process. The folder is built before the clock
  // starts, so generating it is not part of the floor; opening the database, the schema, the
  // commit and the close are.
  static double seconds = [] {
    Folder& f = folder();
    TempDir tmp;
    auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open((tmp / "floor.db").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE steps(id TEXT PRIMARY KEY, doc TEXT);"
                 "CREATE TABLE frames(id TEXT PRIMARY KEY, doc TEXT);"
                 "CREATE TABLE blobs(hash TEXT PRIMARY KEY, size INTEGER, data BLOB);"
                 "CREATE TABLE attributions(step TEXT, doc TEXT);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *step = nullptr, *frame = nullptr, *blob = nullptr, *attr = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO steps VALUES (?, ?)", -1, &step, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO frames VALUES (?, ?)", -1, &frame, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO blobs VALUES (?, ?, ?)", -1, &blob, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO attributions VALUES (?, ?)", -1, &attr, nullptr);
    // One transaction for all 2,000 x 14 inserts. Without it each insert would commit, and with
    // synchronous=FULL sync the log, on its own, and the floor would measure syncs instead of
    // rows.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // The result of the step is not looked at: a tree whose hash is already in blobs fails on the
    // primary key, the first row stays, and the transaction goes on. Reset readies the statement
    // again but keeps its bindings.
    auto run = [](sqlite3_stmt* s) {
      sqlite3_step(s);
      sqlite3_reset(s);
    };
    for (int i = 1; i <= kSteps; ++i) {
      const genStep& g = f.steps[static_cast<size_t>(i - 1)];
      // 256 KiB is more than a whole screenshot, so a file normally takes one read, and a second
      // that returns 0 ends the loop.
      std::vector<char> buf(256 << 10);
      for (const char* rel : {"shots", "trees"}) {
        std::string path = f.dir + base::Sprintf("/%s/%d.%s", rel, i, rel[0] == 's' ? "png" : "json");
        int fd = ::open(path.c_str(), O_RDONLY);
        base::Sha256 h;
        std::string bytes;
        ssize_t n;
        while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
          h.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
          bytes.append(buf.data(), static_cast<size_t>(n));
        }
        ::close(fd);
        std::string hex = h.HexSum();
        // SQLITE_TRANSIENT has SQLite copy the text at once; hex is gone after this pass while the
        // statement lives on.
        sqlite3_bind_text(blob, 1, hex.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(blob, 2, static_cast<int64_t>(bytes.size()));
        // Content up to and including 102,400 bytes goes into the row; a larger file leaves its
        // hash and size alone.
        if (bytes.size() <= 102400) {
          sqlite3_bind_blob(blob, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        } else {
          // Bindings outlive the reset, so without this the row would carry the blob of an earlier
          // file.
          sqlite3_bind_null(blob, 3);
        }
        run(blob);
      }
      std::string id = base::Sprintf("bench/s%d", i);
      sqlite3_bind_text(step, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(step, 2, g.stepLine.c_str(), -1, SQLITE_TRANSIENT);
      run(step);
      std::string fid = id + "/after";
      sqlite3_bind_text(frame, 1, fid.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(frame, 2, g.stepLine.c_str(), -1, SQLITE_TRANSIENT);
      run(frame);
      for (int k = 0; k < kAttributionsPerStep; ++k) {
        sqlite3_bind_text(attr, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        // Each of the ten rows gets the first 200 bytes of the joined lines. The length is given
        // outright, so attrLines must hold at least that much.
        sqlite3_bind_text(attr, 2, g.attrLines.c_str(), 200, SQLITE_TRANSIENT);
        run(attr);
      }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // sqlite3_close refuses a connection that still has open statements, so they are finalised
    // first.
    for (sqlite3_stmt* s : {step, frame, blob, attr}) sqlite3_finalize(s);
    sqlite3_close(db);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }();
  return seconds;
}

void report(benchmark::State& state, double seconds_per_run) {
  const Folder& f = folder();
  const double runs = static_cast<double>(state.iterations());
  // A rate counter is divided by the time of all iterations together, hence the steps of all runs.
  // MB/s counts artifact bytes in units of 10^6, without the trace's own text.
  state.counters["steps/s"] = benchmark::Counter(kSteps * runs, benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(f.artifactBytes) * runs / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["floor_s"] = floorSeconds();
  // A run of 3 s over a floor of 2 s gives 1.5.
  state.counters["vs_floor"] = seconds_per_run / floorSeconds();
}

// The command-line ingest of one folder: sources kept, batches of 32 steps.
void BM_Ingest(benchmark::State& state) {
  Folder& f = folder();
  // Called for its side effect: the floor is measured and kept here, before the loop, and report
  // reads the stored value.
  floorSeconds();
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench::StoreFixture fx;
    if (!fx.err.empty()) {
      state.SkipWithError(fx.err.c_str());
      return;
    }
    ingest::Options opt;
    opt.KeepSource = true;
    opt.DeferDerive = true;
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    auto [res, err] = ingest::RunWith(kBg, *fx.s, f.dir, opt);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    // err is true on success, as the message choice below shows: a run that succeeded can still
    // fail here by landing fewer steps than were generated.
    if (!err || res.Steps != kSteps) {
      state.SkipWithError(err ? "not every step landed" : err.error().Message().c_str());
      return;
    }
    (void)fx.s->Close();
    // The next pass, or the end of the loop, pauses the clock again, and that needs it running.
    state.ResumeTiming();
  }
  report(state, total / static_cast<double>(state.iterations()));
}

// The several-folder settings: one bulk write, 512 steps a batch, a cache.
void BM_IngestBulk(benchmark::State& state) {
  Folder& f = folder();
  floorSeconds();
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench::StoreFixture fx;
    if (!fx.err.empty()) {
      state.SkipWithError(fx.err.c_str());
      return;
    }
    // Made anew for each iteration, so no run profits from what an earlier one cached. It is
    // handed on as a bare pointer and must outlive the bulk write.
    auto cache = ingest::NewCache();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    ingest::Outcome out;
    // BulkWrite hands back a status alone, so the outcome leaves through the capture; returning
    // out.Err lets the bulk write see a failed ingest.
    auto bulk = fx.s->BulkWrite(kBg, [&]() -> base::Status {
      out = ingest::RunWith(kBg, *fx.s, f.dir, ingest::BulkOptions(cache.get()));
      return out.Err;
    });
    // Taken after BulkWrite returns, so whatever it does to finish the write is counted too.
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (!bulk || out.Result.Steps != kSteps) {
      state.SkipWithError(bulk ? "not every step landed" : bulk.error().Message().c_str());
      return;
    }
    (void)fx.s->Close();
    state.ResumeTiming();
  }
  report(state, total / static_cast<double>(state.iterations()));
}

// Steps appended at 50 a second while a follow lands them; the lag of each
// batch's newest step from the moment its line was written.
void BM_FollowLag(benchmark::State& state) {
  // The lines come from the generated folder, so this may not exceed kSteps. At 20 ms a step the
  // writer takes at least 2 s.
  constexpr int kLiveSteps = 100;
  Folder& f = folder();
  double worst = 0, sum = 0;
  int batches = 0;
  for (auto _ : state) {
    bench::StoreFixture fx;
    if (!fx.err.empty()) {
      state.SkipWithError(fx.err.c_str());
      return;
    }
    std::string dir = fx.dir / "live";
    std::filesystem::create_directories(dir);
    // All artifacts are in place before the writer starts, so a step's files exist by the time its
    // line appears.
    std::filesystem::copy(f.dir + "/shots", dir + "/shots");
    std::filesystem::copy(f.dir + "/trees", dir + "/trees");
    // Indexed by step number, with slot 0 unused. It, the mutex and the signal are declared before
    // the jthread, whose destructor joins, so they outlive the writer on an early return as well.
    std::vector<std::chrono::steady_clock::time_point> written(kLiveSteps + 1);
    std::mutex mu;
    base::Signal done;
    std::jthread writer([&] {
      int fd = ::open((dir + "/trace.ndjson").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      std::string head = line(meta("live"), "meta");
      (void)!::write(fd, head.data(), head.size());
      for (int i = 1; i <= kLiveSteps; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string& l = f.steps[static_cast<size_t>(i - 1)].stepLine;
        {
          std::lock_guard lock(mu);
          // Stamped before the write, so a batch that lands at once finds its time set. The lock
          // is let go before the write, so file output never holds up the callback.
          written[static_cast<size_t>(i)] = std::chrono::steady_clock::now();
        }
        (void)!::write(fd, l.data(), l.size());
      }
      trace::End e;
      e.Status = "passed";
      std::string end = line(e, "end");
      (void)!::write(fd, end.data(), end.size());
      ::close(fd);
      // Raised after the end line is written and the file closed, so whoever sees the signal finds
      // the trace complete.
      done.Raise();
    });
    ingest::Options opt;
    opt.KeepSource = true;
    opt.OnBatch = [&](const store::IngestCounters& c) {
      // No step has landed yet, and slot 0 holds no time to measure from.
      if (c.Steps == 0) return;
      std::lock_guard lock(mu);
      // The step count serves as the number of the newest step, which works because steps are
      // numbered from 1 and appended in order: at 12 steps landed, the lag runs from written[12].
      double lag = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             written[static_cast<size_t>(c.Steps)])
                       .count();
      worst = std::max(worst, lag);
      sum += lag;
      ++batches;
    };
    auto [res, err] = ingest::Follow(kBg, *fx.s, dir, opt, std::chrono::nanoseconds(0), done);
    if (!err || res.Steps != kLiveSteps) {
      state.SkipWithError(err ? "not every step landed" : err.error().Message().c_str());
      return;
    }
  }
  state.counters["lag_max_ms"] = worst;
  // With no batch measured the mean is 0, not a division by zero.
  state.counters["lag_mean_ms"] = batches ? sum / batches : 0;
}

}  // namespace

// The counts are fixed because each iteration is a whole ingest of 2,000 steps; left alone, the
// library would choose how many to run.
BENCHMARK(BM_Ingest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IngestBulk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FollowLag)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
