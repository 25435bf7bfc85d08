// The conventions every command shares: results on standard output, messages
// on standard error through sticky writers, JSON written one way, options
// mixed with folders, and the positional-argument check with its statuses.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "cli/flags.h"
#include "cli/sticky_writer.h"

namespace tandrel::cli {

// Runs body with sticky writers over standard output and standard error; a
// status of 0 becomes 1 when either recorded a failure.
int withWriters(const std::function<int(stickyWriter& out, stickyWriter& err)>& body);

// The JSON text writeJSON writes: two-space indentation, "<", ">" and "&"
// left unescaped, one final newline.
base::Result<std::string> indentedJSON(std::string_view compact);

// Writes value as JSON with two-space indentation, without escaping "<", ">"
// and "&", and one newline; the encoding or write error.
template <class T>
base::Status writeJSON(stickyWriter& w, const T& value) {
  std::string compact = TRY(base::ToJson(value));
  std::string text = TRY(indentedJSON(compact));
  TRY(w.Write(text));
  return base::Ok();
}

// Options may come before, between and after positional arguments; "--"
// makes the rest positional. The positionals are filled even when the options
// fail to parse: check the status first.
base::Status parseFolderFlags(FlagSet& flags, const std::vector<std::string>& args,
                              std::vector<std::string>& positionals);

// Parses options then exactly `wanted` positionals (the parser's own output
// silenced). -1: go on. 0: a help request, usage_text printed on out. 2: a
// parse failure or a wrong count, "tandrel NAME: PROBLEM\n\nUSAGE" on err.
int checkPositionals(FlagSet& flags, const std::vector<std::string>& args, int wanted,
                     std::string_view problem, std::string_view usage_text, stickyWriter& out,
                     stickyWriter& err);

}  // namespace tandrel::cli
