// The index run: one folder into its project's symbol graph, under the
// graph's lock file, parsing only what changed, and the report it gives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "symbols/graph.h"
#include "symbols/graph_rows.h"
#include "symbols/report.h"
#include "treesitter/library.h"

namespace tandrel::symbols::indexer {

using symbols::FileCounts;
using symbols::IndexFailure;
using symbols::IndexReport;
using symbols::kReportSchema;

struct Options {
  std::string Dir;
  std::string DB;  // empty: symbols.db in the project's folder
  bool Rebuild = false;
  int Jobs = 0;                       // not above 0: the processors, at most 4
  int64_t MaxFileSize = 0;            // not above 0: 4 MiB
  int64_t MaxMemory = 0;              // 0: 1 GiB; negative: no limits
  std::chrono::nanoseconds ParseTimeout{0};  // 0: grows with the size; negative: none
  std::string Helper;                 // the program to start parse workers from
  std::vector<std::string> Env;
  std::chrono::nanoseconds WallLimit{0};
  std::string Git;  // the git program; empty: git is not used
  const treesitter::Library* Library = nullptr;  // null: the process's library
};

// Indexes opts.Dir; a failed run gives the report filled so far.
std::pair<IndexReport, base::Status> Run(const base::Context& ctx, const Options& opts);

// A batch of results is written once it holds this many files or rows.
inline constexpr size_t kBatchFiles = 500;
inline constexpr size_t kBatchRows = 100000;

// How a batch of indexed files reaches the graph: ApplyFiles with nothing
// removed and the batch as prepared beside the writer (null when it was
// not). Tests put a failing write in its place.
using writeHook = std::function<base::Status(const base::Context&, Graph&,
                                             const std::vector<IndexedFile>&,
                                             const PreparedFiles*)>;
extern writeHook writeFiles;

// Drops every known path that does not stay; the count dropped.
base::Result<int64_t> removeGone(const base::Context& ctx, Graph& graph,
                                 const std::map<std::string, FileState>& known,
                                 const std::set<std::string>& stay);
// The report's counts, quality, skipped and worst files from the graph.
base::Status describe(const base::Context& ctx, Graph& graph, IndexReport& report);

// symbols.db in the project's data folder.
std::string DBPath(std::string_view project_key);
// The first three numbers of /proc/loadavg, or "".
std::string loadAverage();

}  // namespace tandrel::symbols::indexer
