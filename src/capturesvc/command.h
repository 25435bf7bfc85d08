// The capture service program's command line: install, stop and uninstall of
// its own service entry, each waiting for the state it asked for.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "capturesvc/options.h"
#include "platform/service/svcmgr.h"

namespace tandrel::capturesvc {

// Runs one command (the arguments after the program's name).
base::Status Command(const std::vector<std::string>& args, const Options& options = {});

// Polls the service until it reaches `want`; a stop while waiting for running
// is "the Tandrel Capture service stopped with status %d".
base::Status waitForState(const platform::svcmgr::Service& service, int want, const Options& options);

// The program's path as an entry holds it: in double quotes when it has a
// space or a tab.
std::string quoteCommand(const std::string& path);

}  // namespace tandrel::capturesvc
