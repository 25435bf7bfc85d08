// The index run: the folder and library checked, the graph locked, one pass
// (or a second after damaged pages), results written in batches by one
// writer thread beside the parsing, gone files removed, stale edges resolved again, the report.
#include "symbols/indexer/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/scope_exit.h"
#include "filelock/filelock.h"
#include "gitx/command.h"
#include "paths/paths.h"
#include "platform/confined/root.h"
#include "platform/host/load_average.h"
#include "symbols/graph.h"
#include "symbols/indexer/file_indexer.h"
#include "symbols/indexer/listing.h"
#include "symbols/indexer/outline.h"
#include "symbols/indexer/resolve.h"
#include "text/unicode.h"

namespace tandrel::symbols::indexer {

writeHook writeFiles = [](const base::Context& ctx, Graph& graph,
                          const std::vector<IndexedFile>& files, const PreparedFiles* prepared) {
  return graph.ApplyFiles(ctx, files, {}, prepared);
};

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr auto kLockInterval = 200ms;
constexpr auto kLockDeadline = 2min;
constexpr int64_t kWorstFiles = 25;

double seconds(clock_type::duration d) { return std::chrono::duration<double>(d).count(); }

base::Error writeError(const std::string& path, const base::Error& err) {
  return base::Errorf("write %s: %w", path, err);
}

base::Error joined(base::Error err, const base::Status& also) {
  if (also) return err;
  return base::Join({std::move(err), also.error()});
}

// Gathers results into batches and writes them on a thread of its own, the
// one writer of the pass, so files are parsed while a batch is written. A
// batch is handed over only when the writer takes it: one batch is written
// while the next gathers, and the result queue bounds the rest. The thread
// that gathers also binds each batch's rows, numbered on from the batch
// before, and frees the batches written, so the writer's thread does little
// but SQLite's own work.
class batchWriter {
 public:
  // `may_write` is asked once, before the first write; a failure ends the writing.
  // `committed` is called after each batch written.
  batchWriter(const base::Context& ctx, Graph& graph, base::CancelFunc cancel,
              std::function<base::Status()> may_write, std::function<void()> committed)
      : graph_(graph),
        cancel_(std::move(cancel)),
        mayWrite_(std::move(may_write)),
        committed_(std::move(committed)) {
    // Nothing else writes new rows during the pass, so the graph's next ids
    // now are the first batch's. A graph that can't say leaves every batch
    // to be bound by its write.
    if (auto ids = graph_.NextIDs(ctx)) nextIDs_ = *ids;
    thread_ = std::jthread([this, ctx] {
      while (auto b = batches_.Recv()) {
        write(ctx, *b);
        std::lock_guard lock(mu_);
        written_.push_back(std::move(*b));
      }
    });
  }
  ~batchWriter() { finish(); }
  batchWriter(const batchWriter&) = delete;
  batchWriter& operator=(const batchWriter&) = delete;

  void add(IndexedFile file) {
    rows_ += file.Outline.Symbols ? file.Outline.Symbols->size() : 0;
    rows_ += file.Refs.size();
    pending_.push_back(std::move(file));
    if (pending_.size() >= kBatchFiles || rows_ >= kBatchRows) handOver();
  }

  // Writes what is left and waits for the writer; `failed` and `took` are
  // read after it.
  void finish() {
    if (!thread_.joinable()) return;
    handOver();
    batches_.Close();
    thread_.join();
  }

  std::optional<base::Error> failed;
  clock_type::duration took{0};

 private:
  struct batch {
    std::vector<IndexedFile> files;
    std::optional<PreparedFiles> prepared;
  };

  void handOver() {
    rows_ = 0;
    // Freed here rather than on the writer's thread.
    std::vector<batch> done;
    {
      std::lock_guard lock(mu_);
      done.swap(written_);
    }
    done.clear();
    if (pending_.empty()) return;
    batch b{std::exchange(pending_, {}), std::nullopt};
    if (nextIDs_) {
      if (auto p = PrepareFiles(b.files, {}, nextIDs_->first, nextIDs_->second)) {
        nextIDs_ = {p->NextSymbolID, p->NextRefID};
        b.prepared = std::move(*p);
      } else {
        nextIDs_.reset();  // the write itself reports why
      }
    }
    batches_.Send(std::move(b));
  }

  void write(const base::Context& ctx, const batch& b) {
    if (!b.files.empty() && !failed && mayWrite_) {
      if (auto ok = std::exchange(mayWrite_, nullptr)(); !ok) {
        failed = ok.error();
        cancel_();
      }
    }
    if (!b.files.empty() && !failed) {
      const auto begin = clock_type::now();
      auto written = writeFiles(ctx, graph_, b.files, b.prepared ? &*b.prepared : nullptr);
      took += clock_type::now() - begin;
      if (!written) {
        failed = written.error();
        cancel_();
      } else {
        committed_();
      }
    }
  }

  Graph& graph_;
  base::CancelFunc cancel_;
  std::function<base::Status()> mayWrite_;
  std::function<void()> committed_;
  std::vector<IndexedFile> pending_;
  size_t rows_ = 0;
  std::optional<std::pair<int64_t, int64_t>> nextIDs_;
  std::mutex mu_;
  std::vector<batch> written_;  // guarded by mu_
  base::Chan<batch> batches_{0};
  std::jthread thread_;
};

struct indexPass {
  const Options& opts;
  const treesitter::Library& lib;
  std::string dir;
  bool useGit = false;
  std::string project;
  std::string db;
  clock_type::time_point started;
  // The graph's page check runs on its own connection beside the listing and
  // reading of files, which take about as long; nothing is written before it
  // passed. When it fails, `damaged` says why the graph must start again.
  std::future<base::Result<std::string>> pages;
  std::optional<base::Result<std::string>> verdict;
  std::string damaged;
  // Copies the log back into the file while the run goes on; none when it
  // could not start, and the close copies everything as before.
  std::unique_ptr<LogCopier> copier;

  void committed() {
    if (copier) copier->Committed();
  }
  // Tables of millions of rows freed on threads of their own while the
  // writes and reads after them go on; the pass waits for them at its end.
  std::vector<std::future<void>> freeing;

  template <class T>
  void freeBeside(T rows) {
    // Moved out of the capture, so they die on the thread and not with the
    // task's state wherever that is let go.
    freeing.push_back(std::async(std::launch::async, [held = std::move(rows)]() mutable {
      [[maybe_unused]] T gone = std::move(held);
    }));
  }

  base::Status soundPages() {
    if (!verdict) verdict = pages.valid() ? pages.get() : std::string();
    if (!*verdict) {
      if (!corruptOrNotDB(verdict->error())) return base::Fail(verdict->error());
      damaged = verdict->error().Message();
    } else if (!(*verdict)->empty()) {
      damaged = **verdict;
    }
    if (!damaged.empty()) return base::Fail(base::Error(damaged));
    return base::Ok();
  }

  struct stored {
    std::set<std::string> stay;
    clock_type::duration writeTime{0};
  };

  base::Status store(const base::Context& ctx, Graph& graph, std::vector<std::string> paths,
                     const std::map<std::string, FileState>& known, IndexReport& report,
                     stored& out) {
    auto [sub, cancel] = base::WithCancel(ctx);
    base::ScopeExit cancel_at_end(cancel);
    platform::Root root = TRY(platform::Root::Open(dir));
    std::unique_ptr<workerPool> pool;
    if (!opts.Helper.empty()) {
      pool = std::make_unique<workerPool>(sub, opts.Helper, opts.Env, opts.WallLimit);
    }
    fileIndexer indexer(lib, std::move(root), report.Parser,
                        {opts.MaxFileSize, opts.MaxMemory, opts.Jobs, opts.ParseTimeout},
                        std::move(pool));
    batchWriter writer(
        sub, graph, cancel, [this] { return soundPages(); }, [this] { committed(); });
    std::optional<base::Error> fatal;
    clock_type::duration parse_sum{0};
    base::Chan<std::vector<result>> results = indexer.indexAll(sub, std::move(paths), known);
    while (auto batch = results.Recv()) {
      for (result& r : *batch) {
        parse_sum += r.parseTime;
        if (r.hitLimit) ++report.Files.HitLimit;
        if (r.fatal) {
          if (!fatal) fatal = *r.fatal;
          cancel();
          continue;
        }
        if (r.gone) {
          --report.Files.Seen;
          continue;
        }
        out.stay.insert(storedPath(r.path));
        if (r.unchanged) {
          ++report.Files.Unchanged;
          continue;
        }
        if (r.skipped) {
          ++report.Files.Skipped;
        } else {
          ++report.Files.Parsed;
        }
        writer.add(std::move(r.file));
      }
    }
    writer.finish();
    report.ParseSec = seconds(parse_sum);
    out.writeTime = writer.took;
    // A write cut off by the pass's own cancellation reports why it was cancelled.
    const bool cut_off = writer.failed && base::Is(*writer.failed, base::ErrCanceled) &&
                         (fatal || !ctx.Err());
    if (writer.failed && !cut_off) return base::Fail(writeError(db, *writer.failed));
    if (fatal) return base::Fail(*fatal);
    return ctx.Err();
  }

  base::Result<clock_type::duration> resolveIfStale(const base::Context& ctx, Graph& graph,
                                                    IndexReport& report) {
    const std::string stale = TRY(graph.Meta(ctx, "edges_stale"));
    const std::string resolver = TRY(graph.Meta(ctx, "resolver"));
    if (stale != "1" && resolver == kResolverVersion) return clock_type::duration{0};
    const auto begin = clock_type::now();
    Graph::ForResolve input = TRY(graph.ReadForResolve(ctx));
    Resolved resolved = Resolve(ctx, input);
    freeBeside(std::move(input));
    TRY_STATUS(ctx.Err());
    TRY_STATUS(soundPages());
    const auto written = clock_type::now();
    report.ResolveSec = seconds(written - begin);
    if (auto s = graph.ReplaceEdges(ctx, resolved.edges, resolved.unresolved); !s) {
      return base::Fail(writeError(db, s.error()));
    }
    freeBeside(std::move(resolved));
    if (auto s = graph.SetMeta(ctx, "resolver", kResolverVersion); !s) {
      return base::Fail(writeError(db, s.error()));
    }
    committed();
    return clock_type::now() - written;
  }

  base::Status passBody(const base::Context& ctx, Graph& graph,
                        std::future<base::Result<listing>>& found, IndexReport& report) {
    auto states = graph.FileStates(ctx);
    listing listed = TRY(found.get());
    const std::map<std::string, FileState> known = TRY(std::move(states));
    std::vector<std::string> paths = listed.toIndex(known);
    report.Files.Seen = static_cast<int64_t>(paths.size());
    report.Files.FoldersSkipped = listed.foldersSkipped;
    report.Folders = std::move(listed.folders);

    stored kept;
    TRY_STATUS(store(ctx, graph, std::move(paths), known, report, kept));
    // Every write waits for the page check; a pass with nothing to write
    // describes the graph while the check still runs.
    const bool removing = std::ranges::any_of(
        known, [&](const auto& entry) { return !kept.stay.contains(entry.first); });
    if (removing) TRY_STATUS(soundPages());

    const auto remove_begin = clock_type::now();
    auto removed = removeGone(ctx, graph, known, kept.stay);
    const auto remove_time = clock_type::now() - remove_begin;
    if (!removed) return base::Fail(writeError(db, removed.error()));
    report.Files.Removed = *removed;
    if (*removed > 0) committed();

    const clock_type::duration edge_time = TRY(resolveIfStale(ctx, graph, report));
    report.WriteSec = seconds(kept.writeTime + remove_time + edge_time);
    TRY_STATUS(describe(ctx, graph, report));
    TRY_STATUS(soundPages());
    report.Seconds = seconds(clock_type::now() - started);
    report.LoadAverage = loadAverage();
    return base::Ok();
  }

  base::Status run(const base::Context& ctx, const std::string& rebuilt, IndexReport& report) {
    report = IndexReport{};
    report.Dir = dir;
    report.DB = db;
    report.Project = project;
    report.Parser = ParserString(lib);
    // Listing needs nothing of the graph, so it runs while the graph opens.
    auto listed = std::async(std::launch::async, [&] { return listFiles(ctx, dir, useGit); });
    auto opened = Open(ctx, db, false);
    if (!opened) {
      listed.wait();
      return base::Fail(opened.error());
    }
    report.Rebuilt = opened->rebuilt.empty() ? rebuilt : opened->rebuilt;
    verdict.reset();
    damaged.clear();
    pages = std::async(std::launch::async, [&] { return CheckPages(ctx, db); });
    if (auto started_copier = LogCopier::Start(ctx, db)) copier = std::move(*started_copier);
    base::Status body = passBody(ctx, *opened->graph, listed, report);
    base::Status sound = soundPages();
    // Its copy ends before the graph closes, so the close copies what is left.
    if (copier) (void)std::exchange(copier, nullptr)->Close();
    base::Status closed = opened->graph->Close();
    freeing.clear();
    if (!damaged.empty()) return closed;
    if (!body) return base::Fail(joined(body.error(), closed));
    if (!sound) return base::Fail(joined(sound.error(), closed));
    return closed;
  }
};

// The release closes the lock file, which frees the lock.
base::Result<std::unique_ptr<filelock::File>> lockGraph(const base::Context& ctx,
                                                        const std::string& path) {
  auto file = std::make_unique<filelock::File>(TRY(filelock::OpenLockFile(path + ".lock", 0644)));
  auto [waiting, cancel] = base::WithTimeout(ctx, kLockDeadline);
  base::ScopeExit cancel_at_end(cancel);
  if (auto taken = filelock::Wait(waiting, *file, kLockInterval); !taken) {
    base::Error err = taken.error();
    if (base::Is(err, base::ErrDeadlineExceeded) && ctx.Err()) {
      err = base::Errorf("another index of this project has held %s for 2 minutes", path);
    }
    return base::Fail(joined(std::move(err), file->Close()));
  }
  return file;
}

std::string missingRulesText(std::string_view missing) {
  std::string out(text::TrimSpace(missing));
  std::string joined_lines;
  for (char c : out) {
    if (c == '\n') {
      joined_lines += ", ";
    } else if (c != '\r') {
      joined_lines += c;
    }
  }
  return joined_lines;
}

}  // namespace

std::string DBPath(std::string_view project_key) {
  return paths::Join(paths::ProjectDir(project_key), "symbols.db");
}

std::string loadAverage() { return platform::LoadAverage(); }

base::Result<int64_t> removeGone(const base::Context& ctx, Graph& graph,
                                 const std::map<std::string, FileState>& known,
                                 const std::set<std::string>& stay) {
  std::vector<std::string> gone;
  for (const auto& [path, state] : known) {
    if (!stay.contains(path)) gone.push_back(path);
  }
  if (gone.empty()) return int64_t{0};
  TRY_STATUS(graph.ApplyFiles(ctx, {}, gone));
  return static_cast<int64_t>(gone.size());
}

base::Status describe(const base::Context& ctx, Graph& graph, IndexReport& report) {
  // The counts and the quality each scan the big tables, so they run on
  // connections of their own beside the other reads.
  auto beside = [&](auto read) {
    return std::async(std::launch::async, [&, read]() -> base::Status {
      std::unique_ptr<Graph> reader = TRY(graph.Reader());
      base::Status st = read(*reader);
      base::Status closed = reader->Close();
      if (!st) return base::Fail(joined(st.error(), closed));
      return closed;
    });
  };
  auto counted = beside([&](Graph& g) -> base::Status {
    auto [counts, st] = g.Counts(ctx);
    TRY_STATUS(st);
    report.Symbols = counts.Symbols;
    report.Refs = counts.Refs;
    report.Edges = counts.Edges;
    report.Unresolved = counts.Unresolved;
    report.ByEdge = std::move(counts.ByProvenance);
    return base::Ok();
  });
  auto qualities = beside([&](Graph& g) -> base::Status {
    report.Languages = TRY(g.Quality(ctx));
    return base::Ok();
  });
  auto skipped = graph.SkippedFiles(ctx);
  auto worst = skipped ? graph.WorstFiles(ctx, kWorstFiles) : base::Fail(skipped.error());
  TRY_STATUS(counted.get());
  TRY_STATUS(qualities.get());
  report.Skipped = TRY(std::move(skipped));
  report.WorstFiles = TRY(std::move(worst));
  return base::Ok();
}

std::pair<IndexReport, base::Status> Run(const base::Context& ctx, const Options& opts) {
  const auto started = clock_type::now();
  auto fail = [](base::Error err, IndexReport report = {}) {
    return std::pair{std::move(report), base::Status(base::Fail(std::move(err)))};
  };
  auto abs = paths::Abs(opts.Dir);
  if (!abs) return fail(abs.error());
  char* real = ::realpath(abs->c_str(), nullptr);
  if (real == nullptr) return fail(base::PathErrno("realpath", *abs, errno));
  const std::string dir = real;
  ::free(real);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail(base::PathErrno("stat", dir, errno));
  if (!S_ISDIR(st.st_mode)) return fail(base::Errorf("%s is not a folder", dir));

  const treesitter::Library* lib = opts.Library;
  if (lib == nullptr) {
    const auto& loaded = treesitter::Default();
    if (!loaded) return fail(loaded.error());
    lib = &*loaded;
  }
  if (!lib->MissingRules().empty()) {
    return fail(base::Errorf(
        "the library's rules name node types its grammars don't have, so symbols would be "
        "lost: %s",
        missingRulesText(lib->MissingRules())));
  }

  indexPass pass{opts, *lib, dir, false, "", "", started, {}, std::nullopt, "", nullptr, {}};
  pass.useGit = !opts.Git.empty() && hasGitDir(dir);
  if (pass.useGit) gitx::SetProgram(opts.Git);
  pass.project = ProjectKey(ctx, dir, pass.useGit);
  pass.db = opts.DB.empty() ? DBPath(pass.project) : opts.DB;
  if (auto made = mkdirAll(paths::Dir(pass.db)); !made) return fail(made.error());
  if (auto ok = CheckGraphFile(ctx, pass.db); !ok) return fail(ok.error());

  auto lock = lockGraph(ctx, pass.db);
  if (!lock) return fail(lock.error());
  IndexReport report;
  base::Status outcome = [&]() -> base::Status {
    std::string rebuilt;
    if (opts.Rebuild) {
      TRY_STATUS(Remove(ctx, pass.db));
      rebuilt = "asked for";
    }
    base::Status first = pass.run(ctx, rebuilt, report);
    if (first && !pass.damaged.empty()) {
      TRY_STATUS(Remove(ctx, pass.db));
      const std::string reason = pass.damaged;
      base::Status again = pass.run(ctx, reason, report);
      if (!again || pass.damaged.empty()) return again;
      return base::Fail(base::Errorf("symbols: start %s again: %s", pass.db, pass.damaged));
    }
    if (first || !corruptOrNotDB(first.error())) return first;
    TRY_STATUS(Remove(ctx, pass.db));
    return pass.run(ctx, "damaged pages: " + first.error().Message(), report);
  }();
  base::Status released = (*lock)->Close();
  if (!outcome) return fail(joined(outcome.error(), released), std::move(report));
  if (!released) return fail(released.error(), std::move(report));
  return {std::move(report), base::Ok()};
}

}  // namespace tandrel::symbols::indexer
