// The gc command: reclaims obsolete storage in the data and cache folders
// and reports it as text or JSON.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "cli/sticky_writer.h"
#include "upkeep/gc.h"

namespace tandrel::cli {

// The table's entry: standard output, standard error and interrupts.
int runGC(const std::vector<std::string>& args);
// The work against any two writers; the exit status.
int gcCommand(const base::Context& ctx, const std::vector<std::string>& args, Stream& out,
              Stream& err);
void printGCReport(stickyWriter& out, const upkeep::GCReport& r);

}  // namespace tandrel::cli
