// The blueprint commands: the per-user library (import, list, remove) and a
// project's attachment (attach, show, detach).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "cli/sticky_writer.h"

namespace tandrel::blueprint {
struct Manifest;
}

namespace tandrel::cli {

// The arguments after the two command words; the exit status.
int runBlueprintImport(const std::vector<std::string>& args);
int runBlueprintList(const std::vector<std::string>& args);
int runBlueprintRemove(const std::vector<std::string>& args);
int runBlueprintAttach(const std::vector<std::string>& args);
int runBlueprintShow(const std::vector<std::string>& args);
int runBlueprintDetach(const std::vector<std::string>& args);

// The same bodies over given writers, for the tests.
int blueprintImport(const std::vector<std::string>& args, stickyWriter& out, stickyWriter& err);
int blueprintList(const std::vector<std::string>& args, stickyWriter& out, stickyWriter& err);
int blueprintRemove(const std::vector<std::string>& args, stickyWriter& out, stickyWriter& err);
int blueprintAttach(const std::vector<std::string>& args, stickyWriter& out, stickyWriter& err);
int blueprintShow(const std::vector<std::string>& args, stickyWriter& out, stickyWriter& err);
int blueprintDetach(const std::vector<std::string>& args, stickyWriter& out, stickyWriter& err);

// The kind "person" and the account's full name, else its user name, else "You".
std::pair<std::string, std::string> cliPersonActor();
// Cut at commas, trimmed, blanks and later repeats dropped, first-seen order.
std::vector<std::string> splitCSV(std::string_view text);
// The requested stacks, all of the manifest, sorted; with none requested, the
// detected stacks, else every stack.
base::Result<std::vector<std::string>> resolveCLIStacks(std::string_view repository,
                                                        const std::vector<std::string>& requested,
                                                        const blueprint::Manifest& manifest);
base::Result<std::vector<std::string>> resolveCLIModules(const std::vector<std::string>& requested,
                                                         const blueprint::Manifest& manifest);

}  // namespace tandrel::cli
