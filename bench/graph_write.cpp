// Symbol and reference rows per second through Graph::ApplyFiles against raw
// prepared inserts of the same rows, in one transaction, into a graph made
// the same way (same schema, same pragmas). Counters: rows/s of ApplyFiles,
// raw_rows/s, and ratio (raw time over ApplyFiles time; the goal is at least
// 0.7). The files go to $TMPDIR.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/testing/temp_dir.h"
#include "symbols/graph.h"

using namespace tandrel;
using Clock = std::chrono::steady_clock;

namespace {

// Each iteration sends 500 * (60 + 140) = 100,000 rows down each of the two paths.
constexpr int kFiles = 500;
constexpr int kSymbolsPerFile = 60;
constexpr int kRefsPerFile = 140;

std::vector<symbols::IndexedFile> makeFiles() {
  std::vector<symbols::IndexedFile> files;
  for (int f = 0; f < kFiles; ++f) {
    symbols::IndexedFile file;
    symbols::FileOutline& o = file.Outline;
    o.Path = base::Sprintf("src/module%03d/file%03d.ts", f / 20, f);
    o.Language = "typescript";
    o.Blob = base::Sprintf("%040d", f);
    o.Quality.State = "ok";
    o.Quality.Score = 1;
    // Symbols must hold a list before anything is pushed through it, and rawInsert dereferences it
    // without a check.
    o.Symbols.emplace();
    for (int s = 0; s < kSymbolsPerFile; ++s) {
      symbols::Symbol sym;
      sym.Name = base::Sprintf("member%d", s);
      sym.Kind = s == 0 ? "class" : "method";
      sym.Qualified = s == 0 ? "Widget" : "Widget." + sym.Name;
      sym.Parent = s == 0 ? "" : "Widget";
      // Symbol 0 is the class, with -1 for no parent; the other 59 point at position 0. These are
      // positions in the file's own list, not row ids.
      sym.ParentIndex = s == 0 ? -1 : 0;
      sym.NodeType = "method_definition";
      sym.Language = "typescript";
      sym.Range = {s + 1, s + 2, 2, 3, s * 40, s * 40 + 39};
      sym.Params = "(a: number, b: string)";
      sym.ParamCount = 2;
      o.Symbols->push_back(std::move(sym));
    }
    for (int r = 0; r < kRefsPerFile; ++r) {
      symbols::RawRef ref;
      // The 140 references wrap round the 60 symbols: 0 to 19 get three each, 20 to 59 get two.
      ref.FromIndex = r % kSymbolsPerFile;
      ref.Kind = "call";
      ref.Name = base::Sprintf("callee%d", r);
      ref.Qualifier = "this";
      ref.Line = r + 1;
      ref.Col = 4;
      ref.Args = 1;
      file.Refs.push_back(std::move(ref));
    }
    file.Parser = "bench;indexer=8";
    files.push_back(std::move(file));
  }
  return files;
}

// The same rows through two prepared statements in one transaction.
std::string rawInsert(const std::string& path, const std::vector<symbols::IndexedFile>& files) {
  // Returns an empty string once the commit succeeds, else "open" or "commit". The tables must
  // already exist and hold none of the ids used here, which count up from 1.
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return "open";
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, std::string(symbols::kWriterPragmas).c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* sym = nullptr;
  sqlite3_stmt* ref = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO symbol(id, path, language, name, qualified, ordinal, kind, "
                     "node_type, parent_id, start_line, start_col, end_line, end_col, start_byte, "
                     "end_byte, name_start, name_end, params, param_count) VALUES "
                     "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                     -1, &sym, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO ref(id, path, language, from_id, kind, name, qualifier, line, "
                     "col, args) VALUES (?,?,?,?,?,?,?,?,?,?)",
                     -1, &ref, nullptr);
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  int64_t sym_id = 1, ref_id = 1;
  for (const auto& f : files) {
    // Turns list positions into row ids. In the third file first is 121, so a method's parent_id
    // is 121 + 0, and reference 65, made from position 5, gets from_id 126.
    const int64_t first = sym_id;
    for (const auto& s : *f.Outline.Symbols) {
      sqlite3_bind_int64(sym, 1, sym_id++);
      // SQLITE_STATIC makes SQLite use the string in place without a copy, which holds because
      // files outlives every step.
      sqlite3_bind_text(sym, 2, f.Outline.Path.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(sym, 3, s.Language.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(sym, 4, s.Name.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(sym, 5, s.Qualified.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(sym, 6, s.Ordinal);
      sqlite3_bind_text(sym, 7, s.Kind.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(sym, 8, s.NodeType.c_str(), -1, SQLITE_STATIC);
      if (s.ParentIndex < 0) {
        // Bindings survive sqlite3_reset, so null has to be bound explicitly; otherwise a class
        // would keep the parent id left from the file before.
        sqlite3_bind_null(sym, 9);
      } else {
        sqlite3_bind_int64(sym, 9, first + s.ParentIndex);
      }
      // These fill parameters 10 to 17, so their order must match start_line to name_end in the
      // column list above.
      const int64_t ints[] = {s.Range.StartLine, s.Range.StartCol, s.Range.EndLine,
                              s.Range.EndCol,    s.Range.StartByte, s.Range.EndByte,
                              s.NameStart,       s.NameEnd};
      for (int i = 0; i < 8; ++i) sqlite3_bind_int64(sym, 10 + i, ints[i]);
      sqlite3_bind_text(sym, 18, s.Params.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(sym, 19, s.ParamCount);
      sqlite3_step(sym);
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(sym);
    }
    for (const auto& r : f.Refs) {
      sqlite3_bind_int64(ref, 1, ref_id++);
      sqlite3_bind_text(ref, 2, f.Outline.Path.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(ref, 3, "typescript", -1, SQLITE_STATIC);
      sqlite3_bind_int64(ref, 4, first + r.FromIndex);
      sqlite3_bind_text(ref, 5, r.Kind.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(ref, 6, r.Name.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(ref, 7, r.Qualifier.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(ref, 8, r.Line);
      sqlite3_bind_int64(ref, 9, r.Col);
      sqlite3_bind_int64(ref, 10, r.Args);
      sqlite3_step(ref);
      sqlite3_reset(ref);
    }
  }
  // The result is held while the statements are finalized, which must come before sqlite3_close,
  // or it refuses with SQLITE_BUSY.
  const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(sym);
  sqlite3_finalize(ref);
  sqlite3_close(db);
  return rc == SQLITE_OK ? "" : "commit";
}

void BM_GraphWrite(benchmark::State& state) {
  const auto files = makeFiles();
  const double rows = kFiles * (kSymbolsPerFile + kRefsPerFile);
  Clock::duration ours{0}, raw{0};
  for (auto _ : state) {
    // A new folder each time gives both paths a fresh database; rawInsert's ids would clash with
    // rows from an earlier iteration. Declared before the handles, it is destroyed after them.
    base::testing::TempDir dir;
    auto opened = symbols::Open(base::Background(), dir / "ours.db");
    // This graph is opened only to create the file and its schema, then closed so that rawInsert
    // can open the same path itself.
    auto other = symbols::Open(base::Background(), dir / "raw.db");
    if (!opened || !other) {
      state.SkipWithError("open");
      return;
    }
    (void)other->graph->Close();
    auto begin = Clock::now();
    auto applied = opened->graph->ApplyFiles(base::Background(), files, {});
    ours += Clock::now() - begin;
    if (!applied) {
      state.SkipWithError(applied.error().Message().c_str());
      return;
    }
    // This span includes rawInsert's own open, prepare and close; the one before covers the
    // ApplyFiles call alone.
    begin = Clock::now();
    const std::string failed = rawInsert(dir / "raw.db", files);
    raw += Clock::now() - begin;
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      return;
    }
    (void)opened->graph->Close();
  }
  // The counters rest on the two summed clocks, because the framework's own time also takes in
  // opening the graphs and both writes.
  const double n = static_cast<double>(state.iterations());
  const double ours_s = std::chrono::duration<double>(ours).count();
  const double raw_s = std::chrono::duration<double>(raw).count();
  state.counters["rows/s"] = rows * n / ours_s;
  state.counters["raw_rows/s"] = rows * n / raw_s;
  // With 0.7 s raw and 1.0 s for ApplyFiles this is 0.7; above 1, ApplyFiles was the faster.
  state.counters["ratio"] = raw_s / ours_s;
}
BENCHMARK(BM_GraphWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
