// Script coverage turned into attribution records: byte ranges of the page's
// scripts become generated lines, source maps carry them to the files they
// name, and the files become repository-relative paths with a tier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "recorder/driver.h"
#include "trace/records.h"

namespace tandrel::recorder {

struct smSegment {
  int64_t genCol = 0;
  int64_t srcIdx = 0;
  int64_t srcLine = 0;
  int64_t srcCol = 0;
  bool operator==(const smSegment&) const = default;
};

// A decoded version-3 source map.
struct SourceMap {
  std::vector<std::string> Sources;
  std::string SourceRoot;
  std::vector<std::vector<smSegment>> lines;  // per generated line, from 0

  // The last segment at or before the column, else the first; -1 for none.
  int64_t segmentStart(const std::vector<smSegment>& segs, int64_t col) const;
  // The source a segment's index names, with the source root; none when out of range.
  std::optional<std::string> resolveSource(int64_t idx) const;
  // Calls fn(source index, source, line from 1) for the segments of a generated line from
  // the one starting at or before start_col up to end_col.
  template <class F>
  void visitLineRange(int64_t line, int64_t start_col, int64_t end_col, F&& fn) const;
};

template <class F>
void SourceMap::visitLineRange(int64_t line, int64_t start_col, int64_t end_col, F&& fn) const {
  if (line < 0 || line >= static_cast<int64_t>(lines.size())) return;
  const std::vector<smSegment>& segs = lines[static_cast<size_t>(line)];
  if (segs.empty()) return;
  for (size_t i = static_cast<size_t>(segmentStart(segs, start_col)); i < segs.size(); ++i) {
    if (segs[i].genCol > end_col) break;
    if (auto src = resolveSource(segs[i].srcIdx)) fn(segs[i].srcIdx, *src, segs[i].srcLine + 1);
  }
}

base::Result<SourceMap> ParseSourceMap(std::string_view data);
// One segment's Base64 VLQ values; false when it does not decode.
std::pair<std::vector<int64_t>, bool> decodeVLQ(std::string_view segment);

// One record per repository file that ran, sorted by path; never fails.
std::vector<trace::Attribution> MapCoverage(std::string_view step_id, const std::vector<ScriptCoverage>& coverage,
                                            std::string_view repo_root);

// "handler", "state" or "composable" by the file's path.
std::string inferWebTier(std::string_view file);
// True when either is empty, or the file exists under the root and is no folder.
bool repoFileExists(std::string_view root, std::string_view file);

}  // namespace tandrel::recorder
