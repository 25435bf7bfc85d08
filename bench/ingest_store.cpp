// A synthetic run of 2,000 steps and frames with 20,000 attributions landed
// through BeginIngest and Commit in batches, against raw prepared inserts of
// the same rows in one transaction on a file of the same schema and pragmas
// ("ratio": raw time over store time, goal at least 0.5). Files go to $TMPDIR.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "identity/elements.h"
#include "identity/routes.h"
#include "store/capture/ingest.h"
#include "store/store.h"
#include "store_fixture.h"
#include "trace/lines.h"

using namespace tandrel;

namespace {

// Builds one synthetic run in memory, cuts it into batches, and times landing it twice: through
// the store's ingest calls, then through hand-written SQLite inserts into a second file in the
// same fixture directory. The batches and the raw rows both derive from the data set that
// synthetic() caches, so the two sides land the same content. Generating, encoding and batching
// happen before the first timed iteration. The time reported per iteration is the store's alone;
// the raw side shows up only in the counters.
const base::Context kBg = base::Background();

constexpr int kSteps = 2000;
constexpr int kAttributionsPerStep = 10;
constexpr int kElementsPerFrame = 30;
constexpr const char* kRun = "bench-run";

// What the store's writer connection runs when it opens.
constexpr const char* kPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA fullfsync=ON; "
    "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-32000; "
    "PRAGMA journal_size_limit=67108864; PRAGMA foreign_keys=ON";

struct Synthetic {
  model::Run run;
  std::vector<store::StepInput> steps;
  std::vector<store::FrameInput> frames;
  std::vector<model::Attribution> attributions;
};

// Built on the first call and kept in a function-local static, so later callers share one copy and
// the returned reference stays valid for the rest of the run.
const Synthetic& synthetic() {
  static const Synthetic s = [] {
    Synthetic s;
    s.run.ID = kRun;
    s.run.Commit = "0123456789abcdef0123456789abcdef01234567";
    s.run.Facets.Platform = "android";
    s.run.ProofLevel = "native-tap";
    for (int i = 0; i < kSteps; ++i) {
      std::string n = std::to_string(i);
      store::StepInput st;
      st.Step.ID = std::string(kRun) + "/s" + n;
      st.Step.RunID = kRun;
      // Seq counts from 1 while the ids count from 0: step "bench-run/s0" has Seq 1.
      st.Step.Seq = i + 1;
      // Integer division groups 100 consecutive steps into a journey, which makes 20 journeys for
      // 2,000 steps.
      st.Step.JourneyID = "journey-" + std::to_string(i / 100);
      // Must spell the same id as the frame built below, since step and frame refer to each other
      // by id.
      st.Step.FrameAfterID = std::string(kRun) + "/f" + n;
      st.Step.Status = "passed";
      model::Action a;
      a.Kind = "tap";
      a.Target.emplace().Label = "Button " + std::to_string(i % 25);
      st.Action = a;
      st.Counters = {{"requests", i % 7}};
      s.steps.push_back(std::move(st));

      store::FrameInput f;
      f.Frame.ID = std::string(kRun) + "/f" + n;
      f.Frame.RunID = kRun;
      f.Frame.StepID = std::string(kRun) + "/s" + n;
      f.Frame.Phase = "after";
      f.Frame.MonoTime = i * 100;
      f.Claim = {"typed", "screen-" + std::to_string(i % 40), 0.9};
      f.Name = "Screen " + std::to_string(i % 40);
      f.Surface = "screen";
      f.Nav = "/screen/" + std::to_string(i % 40);
      for (int e = 0; e < kElementsPerFrame; ++e) {
        // Labels shift by one per step, so neighbouring frames share 29 of their 30 labels, each
        // one position apart.
        f.Elements.push_back({"button", "label " + std::to_string((i + e) % 60), e * 30, e * 33});
      }
      s.frames.push_back(std::move(f));

      for (int k = 0; k < kAttributionsPerStep; ++k) {
        model::Attribution at;
        at.StepID = std::string(kRun) + "/s" + n;
        at.RunID = kRun;
        at.Commit = s.run.Commit;
        at.Repo = "app";
        // Both numbers depend only on i modulo 50 for a given k, so 20,000 attributions name just
        // 500 distinct targets (50 paths for each of ten symbols). For i = 12, k = 3 the path is
        // src/module15/File7.kt.
        at.File = "src/module" + std::to_string((i + k) % 50) + "/File" +
                  std::to_string((i * 7 + k) % 10) + ".kt";
        at.Symbol = "Type.method" + std::to_string(k);
        at.Tier = k % 2 == 0 ? "handler" : "state";
        at.Source = "coverage";
        // Two adjacent lines, the first between 10 and 109, so there are 100 distinct line lists
        // in all. For i = 5, k = 3 they are 18 and 19.
        at.Lines = {{10 + (i + k) % 100, "F"}, {11 + (i + k) % 100, "P"}};
        // Appended step by step, ten at a time: step i owns the entries from i * 10 to i * 10 + 9.
        // batchesOf slices by that layout.
        s.attributions.push_back(std::move(at));
      }
    }
    return s;
  }();
  return s;
}

// steps_per_batch must be above zero, because the loop advances by it. A size that does not divide
// the run evenly gives a shorter last batch.
std::vector<store::Batch> batchesOf(const Synthetic& s, int steps_per_batch) {
  std::vector<store::Batch> out;
  store::IngestCounters done;
  for (int from = 0; from < kSteps; from += steps_per_batch) {
    int to = std::min(kSteps, from + steps_per_batch);
    store::Batch b;
    b.Steps.assign(s.steps.begin() + from, s.steps.begin() + to);
    b.Frames.assign(s.frames.begin() + from, s.frames.begin() + to);
    // Steps 250 up to 500 take attributions 2,500 up to 5,000, so a step and its attributions land
    // in the same batch.
    b.Attributions.assign(s.attributions.begin() + from * kAttributionsPerStep,
                          s.attributions.begin() + to * kAttributionsPerStep);
    // Counters are running totals, not batch sizes: with 250 steps a batch, the second one goes
    // from {0, 250, 2500} to {0, 500, 5000}. Each batch starts from the totals the previous one
    // ended with, so they form a chain to be committed in order.
    store::IngestCounters next{0, to, to * kAttributionsPerStep};
    b.Progress = store::Progress{kRun, done, next, "line:" + std::to_string(to)};
    done = next;
    out.push_back(std::move(b));
  }
  return out;
}

// The rows the store writes for the run, ready to bind: documents encoded and
// attribution keys numbered in memory, so the reference is SQLite's own cost.
struct RawRows {
  std::string runDoc;
  struct Step {
    std::string id, journey, action, after, signature, counters, doc, actionDoc;
    int64_t seq;
  };
  struct Frame {
    std::string id, step, method, key, name, surface, nav, doc;
    double confidence;
    std::vector<uint8_t> elements;
  };
  // One-based numbers of entries in stepKeys, targets and lines: number n is the entry at index n
  // - 1.
  struct Attr {
    int64_t step, target, lines;
  };
  std::vector<Step> steps;
  std::vector<Frame> frames;
  std::vector<std::pair<std::string, std::string>> stepKeys;
  std::vector<std::vector<std::string>> targets;
  std::vector<std::string> lines;
  std::vector<Attr> attributions;
};

const RawRows& rawRows() {
  static const RawRows r = [] {
    const Synthetic& s = synthetic();
    RawRows r;
    model::Run run = s.run;
    r.runDoc = *base::ToJson(run);
    for (const auto& in : s.steps) {
      // A copy, because the shared synthetic data is const and the action still needs an id. The
      // step gets that id too before it is encoded below.
      model::Action a = *in.Action;
      a.ID = in.Step.ID + "/action";
      model::Step st = in.Step;
      st.ActionID = a.ID;
      // Positional initialisation: the order must follow the fields of RawRows::Step. Eight of
      // them are strings, so two swapped values would still compile and land in the wrong columns.
      r.steps.push_back({st.ID, st.JourneyID, a.ID, st.FrameAfterID, identity::ActionSignature(a),
                         *base::ToJson(in.Counters), *base::ToJson(st), *base::ToJson(a), st.Seq});
    }
    for (const auto& in : s.frames) {
      r.frames.push_back({in.Frame.ID, in.Frame.StepID, in.Claim.Method, in.Claim.Key, in.Name,
                          in.Surface, in.Nav, *base::ToJson(in.Frame), in.Claim.Confidence,
                          *identity::EncodeElements(in.Elements)});
    }
    std::map<std::pair<std::string, std::string>, int64_t> steps;
    std::map<std::vector<std::string>, int64_t> targets;
    std::map<std::string, int64_t> lines;
    for (const auto& a : s.attributions) {
      // The size is read before the insertion, so the first new key gets 1, the next 2, and a
      // repeated key keeps its number. The ten attributions of the first step all get step number
      // 1 and add a single entry to stepKeys.
      auto [st, st_new] = steps.try_emplace({a.StepID, a.RunID}, steps.size() + 1);
      if (st_new) r.stepKeys.push_back(st->first);
      // The six parts stand in the column order of the attr_targets insert, which binds them by
      // index.
      std::vector<std::string> key = {a.Repo, a.File, a.Symbol, a.Tier, a.Source, ""};
      auto [t, t_new] = targets.try_emplace(key, targets.size() + 1);
      if (t_new) r.targets.push_back(key);
      auto [l, l_new] = lines.try_emplace(trace::FormatLines(a.Lines), lines.size() + 1);
      if (l_new) r.lines.push_back(l->first);
      r.attributions.push_back({st->second, t->second, l->second});
    }
    return r;
  }();
  return r;
}

// An empty store file of the current schema.
bool makeStore(const std::string& path, const std::string& blobs, benchmark::State& state) {
  // Opening a store here is what puts the tables in place: rawLanding opens the file without the
  // create flag and issues no CREATE statements.
  auto s = store::Store::OpenAt(kBg, path, blobs);
  if (!s) {
    state.SkipWithError(s.error().Message().c_str());
    return false;
  }
  (void)(*s)->Close();
  return true;
}

// Owns the connection and its statements. They are finalized before the close, since sqlite3_close
// refuses a connection with live statements. Closing with a transaction still open rolls it back,
// which is how a failed landing is undone.
struct Raw {
  sqlite3* db = nullptr;
  std::vector<sqlite3_stmt*> stmts;
  ~Raw() {
    for (auto* st : stmts) sqlite3_finalize(st);
    sqlite3_close(db);
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    // A failed prepare leaves a null pointer, which is stored all the same so that rawLanding can
    // find it in one check over the list; finalizing null does nothing.
    stmts.push_back(st);
    return st;
  }
};

// SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so the string must outlive the
// step that uses it. Passing a literal or kRun here would bind a temporary that is gone before the
// step. Parameter indexes start at 1.
void text(sqlite3_stmt* st, int i, const std::string& s) {
  sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
}

bool done(sqlite3_stmt* st) {
  bool ok = sqlite3_step(st) == SQLITE_DONE;
  // A statement has to be reset before it can be bound again. The result is taken first, and the
  // bindings survive the reset.
  sqlite3_reset(st);
  return ok;
}

// The same rows with prepared statements in one transaction; false on failure.
bool rawLanding(const std::string& path, std::string& err) {
  const RawRows& r = rawRows();
  Raw raw;
  if (sqlite3_open_v2(path.c_str(), &raw.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_exec(raw.db, kPragmas, nullptr, nullptr, nullptr) != SQLITE_OK) {
    err = sqlite3_errmsg(raw.db);
    return false;
  }
  auto* run = raw.prepare("INSERT INTO runs(id, doc, platform, status) VALUES (?, ?, ?, ?)");
  auto* state = raw.prepare(
      "INSERT INTO ingest_state(run_id, run_dir, journeys_done, steps_done, attributions_done, "
      "cursor, ended) VALUES (?, '/runs/bench', 0, ?, ?, 'end', 0)");
  auto* action = raw.prepare("INSERT INTO actions(id, run_id, doc) VALUES (?, ?, ?)");
  auto* step = raw.prepare(
      "INSERT INTO steps(id, run_id, seq, journey_id, action_id, frame_before_id, "
      "frame_after_id, signature, counters, doc) VALUES (?, ?, ?, ?, ?, NULL, ?, ?, ?, ?)");
  auto* frame = raw.prepare(
      "INSERT INTO frames(id, run_id, step_id, claim_method, claim_key, claim_confidence, "
      "claim_name, claim_surface, nav, label_scope, elements, doc) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)");
  auto* attr_step = raw.prepare("INSERT INTO attr_steps(no, step_id, run_id) VALUES (?, ?, ?)");
  auto* target = raw.prepare(
      "INSERT INTO attr_targets(no, repo, file, symbol, tier, source, flags) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  auto* lines = raw.prepare("INSERT INTO attr_lines(no, lines) VALUES (?, ?)");
  auto* attr = raw.prepare(
      "INSERT INTO attributions(step_no, target_no, lines_no, line, count, confidence, "
      "commit_sha) VALUES (?, ?, ?, NULL, NULL, NULL, NULL)");
  for (auto* st : raw.stmts) {
    if (st == nullptr) {
      err = sqlite3_errmsg(raw.db);
      return false;
    }
  }
  const std::string run_id = kRun;
  // Takes the write lock up front. From here on ok short-circuits: after the first failure the
  // loops still bind values, but no further row is inserted and COMMIT is not reached.
  bool ok = sqlite3_exec(raw.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  text(run, 1, run_id);
  text(run, 2, r.runDoc);
  sqlite3_bind_text(run, 3, "android", -1, SQLITE_STATIC);
  sqlite3_bind_text(run, 4, "running", -1, SQLITE_STATIC);
  ok = ok && done(run);
  text(state, 1, run_id);
  // The same totals as the last batch's counters: 2,000 steps and 20,000 attributions.
  sqlite3_bind_int64(state, 2, kSteps);
  sqlite3_bind_int64(state, 3, kSteps * kAttributionsPerStep);
  ok = ok && done(state);
  for (const auto& s : r.steps) {
    // The action row goes in ahead of the step row that names its id.
    text(action, 1, s.action);
    text(action, 2, run_id);
    text(action, 3, s.actionDoc);
    ok = ok && done(action);
    text(step, 1, s.id);
    text(step, 2, run_id);
    sqlite3_bind_int64(step, 3, s.seq);
    text(step, 4, s.journey);
    text(step, 5, s.action);
    // frame_before_id is a literal NULL in the SQL and takes no parameter, so frame_after_id is
    // number 6.
    text(step, 6, s.after);
    text(step, 7, s.signature);
    text(step, 8, s.counters);
    text(step, 9, s.doc);
    ok = ok && done(step);
  }
  for (const auto& f : r.frames) {
    text(frame, 1, f.id);
    text(frame, 2, run_id);
    text(frame, 3, f.step);
    text(frame, 4, f.method);
    text(frame, 5, f.key);
    sqlite3_bind_double(frame, 6, f.confidence);
    text(frame, 7, f.name);
    text(frame, 8, f.surface);
    text(frame, 9, f.nav);
    // label_scope is likewise a literal NULL, so the elements blob follows nav directly as number
    // 10.
    sqlite3_bind_blob(frame, 10, f.elements.data(), static_cast<int>(f.elements.size()),
                      SQLITE_STATIC);
    text(frame, 11, f.doc);
    ok = ok && done(frame);
  }
  for (size_t i = 0; i < r.stepKeys.size(); ++i) {
    // Recreates the number rawRows gave this key, which the attribution rows below refer to.
    sqlite3_bind_int64(attr_step, 1, static_cast<int64_t>(i + 1));
    text(attr_step, 2, r.stepKeys[i].first);
    text(attr_step, 3, r.stepKeys[i].second);
    ok = ok && done(attr_step);
  }
  for (size_t i = 0; i < r.targets.size(); ++i) {
    sqlite3_bind_int64(target, 1, static_cast<int64_t>(i + 1));
    for (int c = 0; c < 6; ++c) text(target, c + 2, r.targets[i][c]);
    ok = ok && done(target);
  }
  for (size_t i = 0; i < r.lines.size(); ++i) {
    sqlite3_bind_int64(lines, 1, static_cast<int64_t>(i + 1));
    text(lines, 2, r.lines[i]);
    ok = ok && done(lines);
  }
  for (const auto& a : r.attributions) {
    sqlite3_bind_int64(attr, 1, a.step);
    sqlite3_bind_int64(attr, 2, a.target);
    sqlite3_bind_int64(attr, 3, a.lines);
    ok = ok && done(attr);
  }
  ok = ok && sqlite3_exec(raw.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) err = sqlite3_errmsg(raw.db);
  return ok;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Arg: steps (and frames) per batch, ten attributions to a step.
void BM_IngestStore(benchmark::State& state) {
  const Synthetic& s = synthetic();
  const std::vector<store::Batch> batches = batchesOf(s, static_cast<int>(state.range(0)));
  // Called for its side effect: it fills the cache now, so the encoding does not count towards the
  // raw time of the first iteration.
  rawRows();
  double store_s = 0, raw_s = 0;
  for (auto _ : state) {
    // A new fixture for each iteration, as every pass lands the same ids.
    bench::StoreFixture fx;
    if (!fx.err.empty()) {
      state.SkipWithError(fx.err.c_str());
      return;
    }
    if (!makeStore(fx.dir / "raw.db", fx.dir / "raw-blobs", state)) return;
    store::Store& st = *fx.s;

    auto start = std::chrono::steady_clock::now();
    auto created = store::BeginIngest(kBg, st, "/runs/bench", "", s.run, {});
    if (!created) {
      state.SkipWithError(created.error().Message().c_str());
      return;
    }
    for (const store::Batch& b : batches) {
      if (auto c = store::Commit(kBg, st, b); !c) {
        state.SkipWithError(c.error().Message().c_str());
        return;
      }
    }
    auto landed = std::chrono::steady_clock::now();
    std::string err;
    if (!rawLanding(fx.dir / "raw.db", err)) {
      state.SkipWithError(err.c_str());
      return;
    }
    auto raw_done = std::chrono::steady_clock::now();
    state.SetIterationTime(seconds(landed - start));
    store_s += seconds(landed - start);
    raw_s += seconds(raw_done - landed);
  }
  const double n = static_cast<double>(state.iterations());
  // 2,000 steps, 2,000 frames and 20,000 attributions make 24,000. Actions and the numbered key
  // tables are written but not counted.
  const double rows = kSteps * 2 + kSteps * kAttributionsPerStep;  // steps, frames, attributions
  state.counters["store_ms"] = store_s / n * 1e3;
  state.counters["raw_ms"] = raw_s / n * 1e3;
  // A ratio of the summed times, not a mean of per-iteration ratios. Totals of 40 ms raw and 50 ms
  // store give 0.8; above 1 the store was the faster.
  state.counters["ratio"] = raw_s / store_s;
  state.counters["rows/s"] = rows * n / store_s;
  state.counters["batches"] = static_cast<double>(batches.size());
}

}  // namespace

// The sizes split the run into 8, 4, 2 and 1 batches. UseManualTime makes the library report what
// SetIterationTime was given, which keeps fixture setup and the raw landing out of the result.
BENCHMARK(BM_IngestStore)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
