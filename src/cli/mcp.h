// The mcp command: the MCP server for one repository's project on standard
// input and output, for one coding agent.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/flags.h"

namespace tandrel::cli {

// The arguments after "mcp"; the exit status.
int runMCP(const std::vector<std::string>& args);

// A repeatable option whose values are host names, each normalised as the
// recorder does; its text is the values joined with ",".
class stringListFlag : public Value {
 public:
  explicit stringListFlag(std::vector<std::string>* values) : values_(values) {}
  std::string String() const override;
  base::Status Set(std::string_view text) override;
  std::string_view TypeName() const override { return "value"; }

 private:
  std::vector<std::string>* values_;
};

// Whether the session ended because its work was cancelled or its
// connection closed.
bool isEndOfSession(const base::Error& err);

}  // namespace tandrel::cli
