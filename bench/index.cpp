// `Run` over the corpus (scripts/corpus) committed as one git repository.
// BM_IndexCold: a cold run with as many jobs as processors, beside its
// floor, reading and bare-parsing the same files (ts_parser_parse_string of
// the same compiled grammars) on as many threads; "ratio" = the run less its
// resolution (report.ResolveSec: the goal leaves resolving edges out) over
// the floor (goal at most 1.5 on all cores, 1.3 with one job: pass --jobs by
// the argument), with the run's and floor's seconds, the run's phases, the
// writer's busy share, the index process's peak RSS and the largest worker's.
// Beside it the floor of any single writer: every row of the finished graph
// read into memory, then inserted with raw prepared statements into a fresh
// database of the same schema and settings in one transaction
// ("write_floor_s"), and again into the tables alone followed by building the
// seven indexes ("write_floor_noidx_s"); "writer_bound" is the first over the
// read-and-parse floor ("writer_bound_noidx" the second).
// BM_IndexWarm: a run with nothing changed against `git ls-files` and
// `git hash-object --stdin-paths` of the same files (goal at most 2).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "grammars.h"
#include "symbols/graph.h"
#include "symbols/indexer/run.h"
#include "tree_sitter/api.h"
#include "treesitter/language.h"
#include "treesitter/library.h"

using namespace tandrel;
using base::testing::Output;
using base::testing::ShellQuote;
using Clock = std::chrono::steady_clock;

namespace {

// The corpus copied into a fresh repository with one commit, and its listed
// source files.
struct Repo {
  base::testing::TempDir tmp;
  std::string dir = tmp / "repo";
  std::vector<std::string> files;
  // The regular ones among them, one a line: what a warm run reads and hashes
  // (links are not followed, and git hash-object stops at a dangling one).
  std::string regularList = tmp / "regular.txt";
  std::string error;

  Repo() {
    auto corpus = Output(ShellQuote(std::string(TANDREL_SOURCE_DIR) + "/scripts/corpus") + " --dir");
    if (!corpus) {
      error = "scripts/corpus --dir failed";
      return;
    }
    while (!corpus->empty() && corpus->back() == '\n') corpus->pop_back();
    const std::string git = "git -C " + ShellQuote(dir) + " ";
    if (!Output("cp -r " + ShellQuote(*corpus) + " " + ShellQuote(dir) + " && " + git +
                "init -q && " + git + "add -A && " + git +
                "-c user.name=b -c user.email=b@b -c gc.auto=0 commit -qm corpus")) {
      error = "could not commit the corpus";
      return;
    }
    auto listed = Output(git + "ls-files -z --cached --others --exclude-standard");
    if (!listed) return;
    std::string_view rest = *listed;
    while (!rest.empty()) {
      const size_t nul = rest.find('\0');
      std::string name(rest.substr(0, nul));
      rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
      if (treesitter::LanguageForPath(name)) files.push_back(std::move(name));
    }
    std::ofstream list(regularList, std::ios::binary);
    for (const std::string& f : files) {
      struct stat st {};
      if (::lstat((dir + "/" + f).c_str(), &st) == 0 && S_ISREG(st.st_mode)) list << f << '\n';
    }
  }
};

const Repo& repo() {
  static const Repo r;
  return r;
}

using benchgrammars::grammar;

// Read and bare-parse every file on `threads` threads.
void floorRun(const Repo& r, int threads) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < r.files.size();) {
        std::ifstream in(r.dir + "/" + r.files[i], std::ios::binary);
        const std::string src((std::istreambuf_iterator<char>(in)), {});
        TSParser* p = ts_parser_new();
        ts_parser_set_language(p, grammar(*treesitter::LanguageForPath(r.files[i])));
        ts_tree_delete(
            ts_parser_parse_string(p, nullptr, src.data(), static_cast<uint32_t>(src.size())));
        ts_parser_delete(p);
      }
    });
  }
  for (auto& t : pool) t.join();
}

symbols::indexer::Options options(const Repo& r, const std::string& db, int jobs) {
  symbols::indexer::Options o;
  o.Dir = r.dir;
  o.DB = db;
  o.Jobs = jobs;
  o.Helper = TANDREL_PROGRAM;
  o.Env = {"TANDREL_TS_LIBRARY=" + std::string(TANDREL_TS_LIBRARY_FILE), "PATH=/usr/bin:/bin"};
  o.Git = "git";
  static const auto lib = treesitter::Open(TANDREL_TS_LIBRARY_FILE);
  if (lib) o.Library = &*lib;
  return o;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One table's rows held as flat cells: 16 bytes a value, texts in one arena.
struct TableRows {
  std::string name;
  int columns = 0;
  struct Cell {
    uint64_t bits;  // the integer, the real's bits, or the text's offset
    uint32_t size;  // the text's or blob's length
    uint8_t type;   // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
  };
  std::vector<Cell> cells;
  std::string arena;
};

// Everything a fresh copy of a graph needs: its page size, its tables' and
// indexes' own SQL, and its six tables' rows in key order.
struct GraphRows {
  int64_t pageSize = 0;
  std::vector<std::string> tables, indexes;
  std::vector<TableRows> rows;
};

bool exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Each row of the statement, column by column, the values as they are.
template <class F>
bool eachRow(sqlite3* db, const std::string& sql, F f) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) f(st);
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

std::optional<GraphRows> readGraph(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return std::nullopt;
  }
  GraphRows g;
  bool ok = eachRow(db, "PRAGMA page_size", [&](sqlite3_stmt* st) {
    g.pageSize = sqlite3_column_int64(st, 0);
  });
  ok = ok && eachRow(db,
                     "SELECT type, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT "
                     "LIKE 'sqlite_%' ORDER BY rowid",
                     [&](sqlite3_stmt* st) {
                       const std::string type =
                           reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                       std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                       (type == "index" ? g.indexes : g.tables).push_back(std::move(sql));
                     });
  // meta and file are keyed by their text keys (no rowid), so a plain scan
  // gives their stored order.
  for (const char* name : {"meta", "file", "symbol", "ref", "ref_edge", "unresolved_ref"}) {
    if (!ok) break;
    TableRows& t = g.rows.emplace_back();
    t.name = name;
    const bool rowid = t.name != "meta" && t.name != "file";
    ok = eachRow(db, "SELECT * FROM " + t.name + (rowid ? " ORDER BY rowid" : ""),
                 [&](sqlite3_stmt* st) {
                   t.columns = sqlite3_column_count(st);
                   for (int c = 0; c < t.columns; ++c) {
                     TableRows::Cell cell{0, 0, static_cast<uint8_t>(sqlite3_column_type(st, c))};
                     if (cell.type == SQLITE_INTEGER) {
                       cell.bits = static_cast<uint64_t>(sqlite3_column_int64(st, c));
                     } else if (cell.type == SQLITE_FLOAT) {
                       const double d = sqlite3_column_double(st, c);
                       std::memcpy(&cell.bits, &d, sizeof d);
                     } else if (cell.type != SQLITE_NULL) {
                       const void* p = cell.type == SQLITE_TEXT ? static_cast<const void*>(
                                                                      sqlite3_column_text(st, c))
                                                                : sqlite3_column_blob(st, c);
                       cell.size = static_cast<uint32_t>(sqlite3_column_bytes(st, c));
                       cell.bits = t.arena.size();
                       t.arena.append(static_cast<const char*>(p), cell.size);
                     }
                     t.cells.push_back(cell);
                   }
                 });
  }
  sqlite3_close(db);
  if (!ok) return std::nullopt;
  return g;
}

// The rows into a fresh database at path with the graph's page size and
// writing settings, one prepared insert a table, in one transaction; with
// late_indexes the tables are made bare and the indexes built after the
// rows. The time from BEGIN to the end of COMMIT, or nothing on a failure.
std::optional<Clock::duration> writeFloor(const GraphRows& g, const std::string& path,
                                          bool late_indexes) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return std::nullopt;
  }
  bool ok = exec(db, "PRAGMA page_size=" + std::to_string(g.pageSize)) &&
            exec(db, "PRAGMA journal_mode=WAL") &&
            exec(db, std::string(symbols::kWriterPragmas));
  for (const std::string& sql : g.tables) ok = ok && exec(db, sql);
  if (!late_indexes) {
    for (const std::string& sql : g.indexes) ok = ok && exec(db, sql);
  }
  const auto begin = Clock::now();
  ok = ok && exec(db, "BEGIN IMMEDIATE");
  for (const TableRows& t : g.rows) {
    if (!ok || t.cells.empty()) continue;
    std::string sql = "INSERT INTO " + t.name + " VALUES (?";
    for (int c = 1; c < t.columns; ++c) sql += ",?";
    sql += ")";
    sqlite3_stmt* st = nullptr;
    ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK;
    for (size_t i = 0; ok && i < t.cells.size(); i += static_cast<size_t>(t.columns)) {
      for (int c = 0; c < t.columns; ++c) {
        const TableRows::Cell& cell = t.cells[i + static_cast<size_t>(c)];
        const char* text = t.arena.data() + cell.bits;
        switch (cell.type) {
          case SQLITE_INTEGER:
            sqlite3_bind_int64(st, c + 1, static_cast<sqlite3_int64>(cell.bits));
            break;
          case SQLITE_FLOAT: {
            double d;
            std::memcpy(&d, &cell.bits, sizeof d);
            sqlite3_bind_double(st, c + 1, d);
            break;
          }
          case SQLITE_TEXT:
            sqlite3_bind_text(st, c + 1, text, static_cast<int>(cell.size), SQLITE_STATIC);
            break;
          case SQLITE_BLOB:
            sqlite3_bind_blob(st, c + 1, text, static_cast<int>(cell.size), SQLITE_STATIC);
            break;
          default:
            sqlite3_bind_null(st, c + 1);
        }
      }
      ok = sqlite3_step(st) == SQLITE_DONE;
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }
  if (late_indexes) {
    for (const std::string& sql : g.indexes) ok = ok && exec(db, sql);
  }
  ok = ok && exec(db, "COMMIT");
  const auto took = Clock::now() - begin;
  ok = sqlite3_close(db) == SQLITE_OK && ok;
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  if (!ok) return std::nullopt;
  return took;
}

void BM_IndexCold(benchmark::State& state) {
  const Repo& r = repo();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  const int jobs = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                      : static_cast<int>(std::thread::hardware_concurrency());
  Clock::duration ours{0}, floor{0}, write_floor{0}, noidx_floor{0};
  rusage self{}, children{};
  double resolving = 0;
  symbols::indexer::IndexReport last;
  for (auto _ : state) {
    base::testing::TempDir data;
    auto begin = Clock::now();
    auto [report, st] = symbols::indexer::Run(base::Background(), options(r, data / "g.db", jobs));
    ours += Clock::now() - begin;
    if (!st) {
      state.SkipWithError(st.error().Message().c_str());
      return;
    }
    last = report;
    resolving += report.ResolveSec;
    // Before the copies below hold the graph's rows in this process.
    ::getrusage(RUSAGE_SELF, &self);
    begin = Clock::now();
    floorRun(r, jobs);
    floor += Clock::now() - begin;
    state.PauseTiming();
    const auto rows = readGraph(data / "g.db");
    const auto indexed = rows ? writeFloor(*rows, data / "floor.db", false) : std::nullopt;
    const auto late = rows ? writeFloor(*rows, data / "floor.db", true) : std::nullopt;
    if (!indexed || !late) {
      state.SkipWithError("the graph's rows could not be copied");
      return;
    }
    write_floor += *indexed;
    noidx_floor += *late;
    state.ResumeTiming();
  }
  ::getrusage(RUSAGE_CHILDREN, &children);
  state.counters["files"] = static_cast<double>(r.files.size());
  state.counters["jobs"] = jobs;
  state.counters["ratio"] = (seconds(ours) - resolving) / seconds(floor);
  state.counters["run_s"] = seconds(ours) / static_cast<double>(state.iterations());
  state.counters["floor_s"] = seconds(floor) / static_cast<double>(state.iterations());
  state.counters["write_floor_s"] = seconds(write_floor) / static_cast<double>(state.iterations());
  state.counters["write_floor_noidx_s"] =
      seconds(noidx_floor) / static_cast<double>(state.iterations());
  state.counters["writer_bound"] = seconds(write_floor) / seconds(floor);
  state.counters["writer_bound_noidx"] = seconds(noidx_floor) / seconds(floor);
  state.counters["parse_s"] = last.ParseSec;
  state.counters["write_s"] = last.WriteSec;
  state.counters["resolve_s"] = last.ResolveSec;
  state.counters["writer_busy"] = last.WriteSec / last.Seconds;
  state.counters["peak_rss_MB"] = static_cast<double>(self.ru_maxrss) / 1024;
  state.counters["worker_rss_MB"] = static_cast<double>(children.ru_maxrss) / 1024;
}
BENCHMARK(BM_IndexCold)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_IndexWarm(benchmark::State& state) {
  const Repo& r = repo();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  base::testing::TempDir data;
  const auto o = options(r, data / "g.db", 0);
  if (auto [report, st] = symbols::indexer::Run(base::Background(), o); !st) {
    state.SkipWithError(st.error().Message().c_str());
    return;
  }
  const std::string git = "git -C " + ShellQuote(r.dir) + " ";
  Clock::duration ours{0}, floor{0};
  for (auto _ : state) {
    auto begin = Clock::now();
    auto [report, st] = symbols::indexer::Run(base::Background(), o);
    ours += Clock::now() - begin;
    if (!st || report.Files.Parsed != 0) {
      state.SkipWithError("the warm run parsed files");
      return;
    }
    begin = Clock::now();
    if (!Output(git + "ls-files -z --cached --others --exclude-standard > /dev/null && " + git +
                "hash-object --no-filters --stdin-paths < " + ShellQuote(r.regularList) +
                " > /dev/null")) {
      state.SkipWithError("git hash-object failed");
      return;
    }
    floor += Clock::now() - begin;
  }
  state.counters["ratio"] = seconds(ours) / seconds(floor);
}
BENCHMARK(BM_IndexWarm)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
