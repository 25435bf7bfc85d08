// The program's installed resources: the "resources" folder beside the
// executable (else "../share/tandrel" from it), and the helper program and
// capture guide inside it.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace tandrel::cmd_app {

// The running program's own file (procfs self/exe).
base::Result<std::string> exePath();
// The resources folder for a program at exe: "resources" beside it, else
// "../share/tandrel" from its folder; an error when neither is a folder.
base::Result<std::string> resourcesFor(const std::string& exe);

// resources/bin/tandrel when it is a regular file the user may execute.
base::Result<std::string> helperIn(const std::string& resources);
// resources/guides/capturing-a-project.md when it is a regular file.
base::Result<std::string> guideIn(const std::string& resources);
// resources/bin/libtandrel-ts.so, beside the helper where the helper looks
// for it, when it loads as the parsing library with every export and its
// interface version; the library's version words with its path.
struct ParserFound {
  std::string path, version;
};
base::Result<ParserFound> parserIn(const std::string& resources);
// The failures of the three checks, helper, guide, parser; empty when all pass.
std::vector<std::string> bundleProblems(const std::string& resources);
// In a packaged build only: "bundle: %v" when the folder is unknown, else
// "bundle: %s" for each problem.
void logBundleProblems(bool packaged, const base::Result<std::string>& resources);

}  // namespace tandrel::cmd_app
