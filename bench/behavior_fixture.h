// A captured project for the behavioural benchmarks, and the raw SQLite reads
// their floors are made of. Step g (counted over all runs) taps "Button k" and
// lands on a typed screen; one step in 20 runs an admin action with a
// "rails-window" window; with code, each step ran a shell, a handler, a state
// and an accessor symbol.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <variant>
#include <vector>

#include "base/context.h"
#include "store/blobs.h"
#include "store/capture/derive.h"
#include "store/capture/ingest.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/engine/sqlite.h"
#include "store_fixture.h"

namespace tandrel::bench {

// The defaults give 50 × 2000 = 100,000 steps over 400 × 5 = 2,000 pairs of screen and label, with
// no busy operation and no attributions.
struct BehaviorShape {
  int runs = 50;
  int stepsPerRun = 2000;
  int screens = 400;
  int labels = 5;     // the operations are screens × labels (and the admin action)
  int hotEvery = 0;   // every n-th step is the one busy operation; 0 for none
  bool code = false;  // attributions on every step
};

// The constructor does all the work and leaves its first failure in the inherited err, after which
// nothing more is written. Callers must check err before they use the store.
struct BehaviorStore : StoreFixture {
  // Ids of the steps that carry evidence, in the order they were made. The index benchmark binds
  // them to its raw evidence read.
  std::vector<std::string> adminSteps;

  explicit BehaviorStore(const BehaviorShape& shape) {
    if (!err.empty()) return;
    const base::Context ctx = base::Background();
    // The window is prepared once. Every run's batch lists the same blob, and each piece of
    // evidence refers to it by its hash.
    auto window = store::PrepareBlob(
        *s, store::BytesReader(
                R"({"requests":[{"method":"POST","path":"/admin/resources/users/actions/ban",)"
                R"("controller":"Avo::ActionsController","action":"handle","status":302,)"
                R"("params":{"resource_name":"users","action_id":"ban"},"written":["users"]}]})"));
    if (!window) {
      err = window.error().Message();
      return;
    }
    // Runs on across runs while i starts again in each, so the mix of screens and labels continues
    // from one run to the next instead of repeating from its start.
    int64_t g = 0;
    for (int r = 0; r < shape.runs && err.empty(); ++r) {
      const std::string run = "run" + std::to_string(r);
      store::Batch b;
      b.Blobs = {*window};
      b.Journeys.push_back(store::storetest::makeJourney("j", "Journey"));
      std::string before, nav_before;
      for (int i = 0; i < shape.stepsPerRun; ++i, ++g) {
        const bool hot = shape.hotEvery > 0 && g % shape.hotEvery == 0;
        // The busy operation keeps screen 0 to itself.
        const int64_t first = shape.hotEvery > 0 ? 1 : 0, others = shape.screens - first;
        // With 40 screens and a busy operation, first is 1 and others is 39, so g = 41 lands on
        // screen 1 + 41 % 39 = 3.
        const int64_t screen = hot ? 0 : first + g % others;
        // The label moves on only after a full round of the screens, which is what makes every
        // pair occur. With the defaults, steps 0 to 399 tap "Button 0", 400 to 799 "Button 1", and
        // step 2000 is back at "Button 0" on screen 0.
        const std::string label =
            hot ? "Hot" : "Button " + std::to_string((g / others) % shape.labels);
        const std::string step = run + "/s" + std::to_string(i);
        const std::string frame = run + "/f" + std::to_string(i);
        const std::string nav = "/s" + std::to_string(screen);
        store::storetest::FrameSpec f{frame, run, step, "after"};
        f.claim = "app.s" + std::to_string(screen);
        f.name = "Screen " + std::to_string(screen);
        f.nav = nav;
        b.Frames.push_back(store::storetest::makeFrame(f));
        // The step starts from the frame the previous one ended on. The first step of a run has an
        // empty before frame and navigation, as both strings are declared inside the loop over
        // runs.
        store::StepInput in =
            store::storetest::makeStep({step, run, i + 1, "j", before, frame, label});
        in.Step.NavBefore = nav_before;
        in.Step.NavAfter = nav;
        // Steps 10, 30, 50 and so on. With hotEvery at 4 none of them is a busy step, since g % 4
        // is then 2.
        if (g % 20 == 10) {
          in.Action->Semantic.TypedAction = "POST avo/actions#handle";
          model::Evidence e;
          e.ID = "ev/" + step;
          e.RunID = run;
          e.StepID = step;
          e.Kind = "rails-window";
          e.Blob = window->Blob.Hash;
          b.Evidence.push_back(std::move(e));
          adminSteps.push_back(step);
        }
        b.Steps.push_back(std::move(in));
        if (shape.code) {
          // Adds one attribution for the current step to the batch. It captures by reference, so
          // it always sees this pass's step, run and b.
          auto code = [&](std::string file, std::string symbol, std::string tier,
                          std::vector<model::LineHit> lines, std::vector<std::string> flags = {}) {
            model::Attribution a;
            a.StepID = step;
            a.RunID = run;
            a.File = std::move(file);
            a.Symbol = std::move(symbol);
            a.Tier = std::move(tier);
            a.Lines = std::move(lines);
            a.Source = "v8-coverage";
            a.Flags = std::move(flags);
            b.Attributions.push_back(std::move(a));
          };
          // The same shell symbol is recorded for every step, while the handler below depends on
          // the screen and label.
          code("src/ui/frame.ts", "Frame", "shell", {{1, "F"}});
          code("src/screens/s" + std::to_string(screen) + ".ts", "on" + label, "handler",
               {{3, "F"}, {4, "F"}, {5 + g % 3, g % 2 ? "P" : "F"}});
          code("src/state/cart.ts", "cartStore", "state", {{10, "F"}});
          // A second symbol in the same file, flagged as an accessor, gives the filter that
          // excludes that flag something to drop.
          code("src/state/cart.ts", "items", "state", {{12, "F"}}, {"accessor"});
        }
        before = frame;
        nav_before = nav;
      }
      // Each run lands as one batch, with odd runs on android and even ones on web. An error ends
      // the outer loop through its condition.
      auto landed = store::storetest::landRun(
          ctx, *s, store::storetest::makeRun(run, r % 2 ? "android" : "web", "native-tap"), b);
      if (!landed) err = landed.error().Message();
    }
    // Derive runs once, after all runs have landed.
    if (err.empty()) {
      if (auto st = store::Derive(ctx, *s); !st) err = st.error().Message();
    }
  }
};

// A read-only connection to the same file, running statements raw with every
// column of every row stepped.
class RawReader {
 public:
  // A failed open is only remembered in err_. SQLite hands back a handle even then, so the message
  // can be read and the destructor can still close it.
  explicit RawReader(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      err_ = sqlite3_errmsg(db_);
    }
  }
  ~RawReader() {
    // The statements go first: sqlite3_close refuses to close a connection that still has
    // unfinalized ones.
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  // The reader owns its connection and statements, and a copy would finalize and close them a
  // second time.
  RawReader(const RawReader&) = delete;
  RawReader& operator=(const RawReader&) = delete;

  // The rows read; -1 on error (see error()).
  int64_t run(const store::Statement& st) {
    sqlite3_stmt* stmt = prepared(st.SQL);
    if (stmt == nullptr) return -1;
    // SQLite counts parameters from 1, but the result columns below from 0.
    int i = 1;
    for (const store::Arg& a : st.Args) bind(stmt, i++, a.value());
    int64_t rows = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        // Text is asked for before the byte count, so the count is that of the text form.
        // DoNotOptimize keeps the otherwise unused reads from being removed.
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
        benchmark::DoNotOptimize(sqlite3_column_bytes(stmt, c));
      }
    }
    if (rc != SQLITE_DONE) err_ = sqlite3_errmsg(db_);
    // The statement stays in the cache, so it is rewound for its next run. A reset keeps the bound
    // values, which is why they are cleared separately.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE ? rows : -1;
  }
  const std::string& error() const { return err_; }

 private:
  // Finds a statement by its exact SQL, so each text is compiled once and later runs pay only for
  // binding and stepping. A text that fails to compile isn't kept.
  sqlite3_stmt* prepared(const std::string& sql) {
    for (auto& [text, stmt] : cache_) {
      if (text == sql) return stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      err_ = sqlite3_errmsg(db_);
      return nullptr;
    }
    cache_.emplace_back(sql, stmt);
    return stmt;
  }
  static void bind(sqlite3_stmt* stmt, int i, const store::Value& v) {
    if (const auto* n = std::get_if<int64_t>(&v)) {
      sqlite3_bind_int64(stmt, i, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      sqlite3_bind_double(stmt, i, *d);
    } else if (const auto* t = std::get_if<std::string>(&v)) {
      // SQLITE_TRANSIENT makes SQLite take its own copy, so the bound value doesn't have to
      // outlive this call.
      sqlite3_bind_text(stmt, i, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    } else if (const auto* b = std::get_if<store::Bytes>(&v)) {
      sqlite3_bind_blob(stmt, i, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
    } else {
      // A value that is none of the four types above is bound as NULL.
      sqlite3_bind_null(stmt, i);
    }
  }

  sqlite3* db_ = nullptr;
  std::string err_;
  std::vector<std::pair<std::string, sqlite3_stmt*>> cache_;
};

// Ids as the JSON array the store binds.
inline std::string jsonArray(const std::vector<std::string>& ids) {
  // An empty list gives "[]", and two ids give ["run0/s10","run0/s30"]. The ids go in unescaped,
  // so they must not hold quotes or backslashes; those made by BehaviorStore don't.
  std::string out = "[";
  for (const std::string& id : ids) {
    if (out.size() > 1) out += ',';
    out += '"' + id + '"';
  }
  return out + "]";
}

}  // namespace tandrel::bench
