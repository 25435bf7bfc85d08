// The lsp command: the editor language server on standard input and output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tandrel::cli {

// The arguments after "lsp"; the exit status.
int runLSP(const std::vector<std::string>& args);

// Hands the link to the desktop's handler for its scheme (xdg-open, with the
// link as its one argument) and waits for it. Error: "open %s: %w: %s" with
// the link, the failure and what the handler printed.
base::Status openURL(std::string_view link);

}  // namespace tandrel::cli
