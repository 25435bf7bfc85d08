// The index command: the mode chosen by its options, the run under the
// command's cancellation, and the text report with its column table.
#include "cli/index.h"

#include <unistd.h>

#include <climits>

#include "base/context.h"
#include "base/format.h"
#include "base/scope_exit.h"
#include "cli/command.h"
#include "cli/flags.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "coreproc/display.h"
#include "symbols/indexer/listing.h"
#include "symbols/indexer/serve.h"
#include "symbols/indexer/worker.h"
#include "text/utf8.h"
#include "toolenv/toolenv.h"
#include "treesitter/library.h"

namespace tandrel::cli {

namespace {

using symbols::indexer::IndexReport;
using coreproc::DisplayLine;

// Turns the command's arguments into one exit status. runIndex parses the flags first, then tries
// --serve and --parse-worker, which talk over descriptors 0 and 1 and need no folder, and only
// then a folder run. That run hands its options to the indexer and passes the report on as JSON or
// to printIndexReport, which lays out the language table through columns. Complaints go to errout,
// apart from the report, and exitFor picks the status when the indexer fails.
constexpr std::string_view kIndexUsage =
    "usage: tandrel index <dir> [--json] [--db file] [--rebuild] [--jobs n]\n";
// Bounds the skipped files listed in the text report only; the count above the list is still the
// full one.
constexpr size_t kListedSkipped = 20;

base::Result<std::string> ownPath() {
  std::string buf(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return base::Fail(base::PathErrno("readlink", "/proc/self/exe", errno));
  // readlink writes no terminating NUL and returns the length, so the buffer must be cut to it or
  // the path would carry trailing zero bytes.
  buf.resize(static_cast<size_t>(n));
  return buf;
}

// Cells left-aligned, each column as wide as its widest cell (in characters)
// plus two spaces, the last cell of a line not padded.
std::string columns(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> width;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      // Rows may differ in length: a column is added when a row first reaches it.
      if (i >= width.size()) width.push_back(0);
      width[i] = std::max(width[i], text::RuneCount(row[i]));
    }
  }
  std::string out;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      // The first pass made width[i] at least this cell's count, so the unsigned subtraction
      // cannot wrap. With a width of 8, "ruby" gets 8 + 2 - 4 = 6 spaces.
      if (i + 1 < row.size()) out.append(width[i] + 2 - text::RuneCount(row[i]), ' ');
    }
    out += '\n';
  }
  return out;
}

}  // namespace

// Used by the folder run and both stdio modes, so a parser library that fails to load gives the
// same status in each.
int exitFor(const base::Error& err) {
  return base::As<treesitter::LoadError>(err) != nullptr ? kExitNoParser : kExitError;
}

// Single writes are not checked; the writer's error is looked at once, at the end. Paths and
// reasons pass through DisplayLine, which shows a newline in a file name as \n, so one name cannot
// split a line of the report.
base::Status printIndexReport(stickyWriter& out, const IndexReport& r) {
  out.Printf("%s\n", DisplayLine(r.Dir));
  out.Printf("graph: %s\n", DisplayLine(r.DB));
  if (!r.Rebuilt.empty()) out.Printf("started the graph again: %s\n", DisplayLine(r.Rebuilt));
  out.Printf("files: %d seen, %d parsed, %d unchanged, %d removed, %d skipped\n", r.Files.Seen,
             r.Files.Parsed, r.Files.Unchanged, r.Files.Removed, r.Files.Skipped);
  if (r.Files.HitLimit > 0) {
    out.Printf("files that met a parse limit (CPU time, memory or wall clock): %d\n",
               r.Files.HitLimit);
  }
  if (r.Files.FoldersSkipped > 0) {
    out.Printf("folders not read: %d\n", r.Files.FoldersSkipped);
    for (const auto& f : r.Folders) {
      out.Printf("  %s: %s\n", DisplayLine(f.Path), DisplayLine(f.Reason));
    }
    // The report may name fewer folders than it counted: 3 counted and 1 named gives "... and 2
    // more". The size is made signed to match the counter.
    const auto listed = static_cast<int64_t>(r.Folders.size());
    if (r.Files.FoldersSkipped > listed) {
      out.Printf("  ... and %d more\n", r.Files.FoldersSkipped - listed);
    }
  }
  out.Printf("graph: %d symbols, %d references, %d edges, %d unresolved\n", r.Symbols, r.Refs,
             r.Edges, r.Unresolved);
  for (const auto& e : r.ByEdge) out.Printf("  %-28s %d\n", DisplayLine(e.Provenance), e.Edges);
  out.Printf("time: %.2f s (parsing %.2f s of worker time, resolving %.2f s, writing %.2f s), load %s\n\n",
             r.Seconds, r.ParseSec, r.ResolveSec, r.WriteSec, r.LoadAverage);
  // The headings are an ordinary first row, so they take part in the column widths.
  std::vector<std::vector<std::string>> rows{{"language", "files", "clean", "with errors",
                                              "timed out", "skipped", "bytes", "error bytes",
                                              "score", "worst"}};
  for (const auto& l : r.Languages) {
    // The error bytes cell is a sum of two counters, and the worst score shares one cell with its
    // file, which as the last cell is left unpadded.
    rows.push_back({DisplayLine(l.Language), base::Sprintf("%d", l.Files),
                    base::Sprintf("%d", l.Clean), base::Sprintf("%d", l.WithErrors),
                    base::Sprintf("%d", l.TimedOut), base::Sprintf("%d", l.Skipped),
                    base::Sprintf("%d", l.Bytes), base::Sprintf("%d", l.ErrorBytes + l.InjectedError),
                    base::Sprintf("%.4f", l.Score),
                    base::Sprintf("%.4f %s", l.WorstScore, DisplayLine(l.WorstFile))});
  }
  out.Print(columns(rows));
  if (!r.WorstFiles.empty()) {
    out.Print("\nworst parses (score is the share of bytes outside errors):\n");
    for (const auto& f : r.WorstFiles) {
      out.Printf("  %.4f  %s: %d errors, %d missing, %d symbols inside errors, %d recovered\n",
                 f.Score, DisplayLine(f.Path), f.ErrorNodes, f.MissingNodes, f.SymbolsInErr,
                 f.Recovered);
    }
  }
  if (!r.Skipped.empty()) {
    out.Printf("\n%d files have no symbols:\n", r.Skipped.size());
    for (size_t i = 0; i < r.Skipped.size() && i < kListedSkipped; ++i) {
      const auto& s = r.Skipped[i];
      out.Printf("  %s: %s %s\n", DisplayLine(s.Path), DisplayLine(s.State),
                 DisplayLine(s.Reason));
    }
    // The guard keeps the unsigned difference from wrapping; 25 skipped files give 20 lines and
    // "... and 5 more".
    if (r.Skipped.size() > kListedSkipped) {
      out.Printf("  ... and %d more\n", r.Skipped.size() - kListedSkipped);
    }
  }
  if (out.Err()) return base::Fail(*out.Err());
  return base::Ok();
}

int runIndex(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& errout) -> int {
    FlagSet flags("index");
    bool as_json = false, rebuild = false, serve = false, worker = false;
    std::string db;
    int64_t jobs = 0, max_size = 0;
    std::chrono::nanoseconds timeout{0};
    flags.BoolVar(&as_json, "json", false, "print the report as JSON");
    flags.StringVar(&db, "db", "",
                    "graph `file`; by default symbols.db in the project's data folder");
    flags.BoolVar(&rebuild, "rebuild", false, "start the graph again from nothing");
    flags.IntVar(&jobs, "jobs", 0, "files to parse at once; at most 4 by default");
    flags.IntVar(&max_size, "max-file-size", 0, "skip files over this many `bytes`");
    flags.DurationVar(&timeout, "parse-timeout", std::chrono::nanoseconds(0),
                      "CPU time one file's parse may take; by default it grows with the file's "
                      "size");
    flags.BoolVar(&serve, "serve", false,
                  "answer outline requests on stdio until stdin closes, for the app");
    flags.BoolVar(&worker, "parse-worker", false,
                  "parse files sent on stdio until stdin closes, for an index run");
    flags.SetOutput(&errout);
    // Captures errout and flags by reference and serves both the flag parser and the missing
    // folder case below.
    flags.Usage = [&] {
      errout.Print(kIndexUsage);
      flags.PrintDefaults();
    };
    std::vector<std::string> folders;
    // Asking for help also arrives as a parse error, but ends with success.
    if (auto parsed = parseFolderFlags(flags, args, folders); !parsed) {
      return base::Is(parsed.error(), ErrHelp) ? kExitOK : kExitUsage;
    }
    if (folders.size() > 1) {
      errout.Printf("tandrel index: unexpected argument %q\n", folders[1]);
      return kExitUsage;
    }
    // Answers go straight to descriptor 1, so a failure is told on errout only. This stands before
    // the folder check because the mode takes no folder.
    if (serve) {
      if (auto s = symbols::indexer::Serve(0, 1); !s) {
        errout.Printf("tandrel index --serve: %v\n", s.error());
        return exitFor(s.error());
      }
      return kExitOK;
    }
    if (worker) {
      if (auto s = symbols::indexer::ServeWorker(0, 1); !s) {
        errout.Printf("tandrel index --parse-worker: %v\n", s.error());
        return exitFor(s.error());
      }
      return kExitOK;
    }
    // An empty string as the folder counts as no folder.
    if (folders.empty() || folders[0].empty()) {
      flags.Usage();
      return kExitUsage;
    }

    auto [ctx, cancel] = base::WithCancel(base::Background());
    auto stop = interruptible(cancel, LaterRequests::kIgnore);
    // Declared after ctx and stop, so it runs before they are destroyed, on every return below.
    base::ScopeExit release([&] {
      cancel();
      stop();
    });
    auto self = ownPath();
    if (!self) {
      errout.Printf("tandrel index: %v\n", self.error());
      return kExitError;
    }
    symbols::indexer::Options opts;
    opts.Dir = folders[0];
    opts.DB = db;
    opts.Rebuild = rebuild;
    // Clamped before narrowing: 5000000000 becomes 2147483647 rather than wrapping to 705032704.
    opts.Jobs = static_cast<int>(std::clamp<int64_t>(jobs, INT_MIN, INT_MAX));
    opts.MaxFileSize = max_size;
    opts.ParseTimeout = timeout;
    opts.Helper = *self;
    // git is looked up only for a folder with a git directory; if none is found, opts.Git keeps
    // its default and the run goes ahead.
    if (symbols::indexer::hasGitDir(folders[0])) {
      if (auto git = toolenv::Resolve("git"); git.Found()) opts.Git = git.Path;
    }
    auto [report, st] = symbols::indexer::Run(ctx, opts);
    if (!st) {
      errout.Printf("tandrel index: %v\n", st.error());
      // A JSON reader gets a document on failure too. The write's result is dropped because the
      // status already tells of the failed run.
      if (as_json) {
        (void)writeJSON(out, symbols::indexer::IndexFailure{st.error().Message()});
      }
      return exitFor(st.error());
    }
    base::Status written = as_json ? writeJSON(out, report) : printIndexReport(out, report);
    if (!written) {
      errout.Printf("tandrel index: writing the report: %v\n", written.error());
      return kExitError;
    }
    return kExitOK;
  });
}

}  // namespace tandrel::cli
