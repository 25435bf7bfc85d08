// The index command: a folder's symbols into its project's graph with a text
// or JSON report, the outline server for the desktop application, and the
// parse worker an index run starts.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "cli/sticky_writer.h"
#include "symbols/indexer/run.h"

namespace tandrel::cli {

int runIndex(const std::vector<std::string>& args);

// 3 when err is or wraps the parsing library's load error, else 1.
int exitFor(const base::Error& err);
// The text report; the first write failure.
base::Status printIndexReport(stickyWriter& out, const symbols::indexer::IndexReport& r);

}  // namespace tandrel::cli
