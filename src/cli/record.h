// The record commands: record serve starts the recording daemon for a
// repository's project and waits until interrupted.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "cli/sticky_writer.h"
#include "project/project.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::cli {

// The arguments after the two command words; the exit status.
int runRecordServe(const std::vector<std::string>& args);
int runRecordRun(const std::vector<std::string>& args);

// The capture command, where it runs and how long it may.
struct recordRunConfig {
  std::vector<std::string> Command;
  std::string WorkDir;
  std::chrono::nanoseconds Timeout{0};
};
// The command after "--" as given, else the configuration at config_path or
// the one discovered; a note on errout names its hosts not approved.
base::Result<recordRunConfig> resolveRecordRunConfig(const project::Project& p,
                                                     const std::vector<std::string>& command,
                                                     std::string_view config_path,
                                                     const std::vector<std::string>& approved,
                                                     std::chrono::nanoseconds timeout, stickyWriter& errout);
// The affected journeys and changed files a diff-scoped run hands the
// script; Done when the change touches no captured journey and the "up to
// date" report has been printed on out instead.
struct diffScope {
  std::vector<std::string> AffectedJourneys;
  std::vector<std::string> ChangedFiles;
  bool Done = false;
};
base::Result<diffScope> shortCircuitDiffScoped(const base::Context& ctx, const project::Project& p,
                                               store::Store& st, std::string_view commit, bool as_json,
                                               stickyWriter& out);
// The first 7 characters of a longer commit id.
std::string shortCommit(std::string_view commit);

}  // namespace tandrel::cli
