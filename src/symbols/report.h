// The index report "tandrel.index/1": what a run did and what the graph
// holds after it, as the index command prints it and the outline client
// decodes it; and the object a failed run writes instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "symbols/graph_rows.h"

namespace tandrel::symbols {

inline constexpr std::string_view kReportSchema = "tandrel.index/1";

struct FileCounts {
  int64_t Seen = 0;
  int64_t Parsed = 0;
  int64_t Unchanged = 0;
  int64_t Removed = 0;
  int64_t Skipped = 0;
  int64_t FoldersSkipped = 0;
  // Files whose parse met a limit in this run (CPU time, memory, a worker's
  // wall clock), whether or not an answer came.
  int64_t HitLimit = 0;
};

struct IndexReport {
  std::string Schema{kReportSchema};
  std::string Dir;
  std::string DB;
  std::string Project;
  std::string Parser;
  std::string Rebuilt;
  FileCounts Files;
  int64_t Symbols = 0;
  int64_t Refs = 0;
  int64_t Edges = 0;
  int64_t Unresolved = 0;
  std::vector<EdgeCount> ByEdge;
  std::vector<LanguageQuality> Languages;
  std::vector<FileScore> WorstFiles;
  std::vector<SkippedFile> Skipped;
  std::vector<SkippedFolder> Folders;
  double Seconds = 0;
  double ParseSec = 0;
  double ResolveSec = 0;
  double WriteSec = 0;
  std::string LoadAverage;
};

TANDREL_JSON_DECLARE(FileCounts);
TANDREL_JSON_DECLARE(IndexReport);

// The report a failed run writes: its error, then the schema.
struct IndexFailure {
  std::string Error;
  std::string Schema{kReportSchema};
};
TANDREL_JSON_DECLARE(IndexFailure);

}  // namespace tandrel::symbols
