// The one road by which the system runs git. Outside callers get a handful of
// read commands, vetted against an allow list; every git child, vetted or
// internal, runs with a cleaned environment and pinned configuration that
// switches off the programs configuration could make git run.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "gitx/reading.h"

namespace tandrel::gitx {

// Error kinds, compared by identity (base::Is) through any wrapping.
inline const base::Error ErrNotFound = base::Sentinel("git: not found");
inline const base::Error ErrNotRead = base::Sentinel("git: not a read command");
inline const base::Error ErrTooLarge = base::Sentinel("git: object larger than the reader's limit");

// The git program every run starts: "git" (looked up on the search path)
// until the application sets the path the tool doctor found. Read at the
// start of every run and of every object-reader child.
std::string Program();
void SetProgram(std::string program);

// Runs a read command (subcommand first) in the repository folder and returns
// its standard output. Anything off the allow list, or a refused option, is
// "git: not a read command: git ..." (ErrNotRead) and runs nothing.
base::Result<std::string> Run(const base::Context& ctx, std::string_view dir,
                              const std::vector<std::string>& args);

// What switches off every filter driver the repository in dir configures,
// for git children run outside this package (a copy's archive): the settings
// to pass before the subcommand, and the NAME=value entries their
// --config-env forms read (empty when none is used).
struct FiltersOff {
  std::vector<std::string> settings;
  std::vector<std::string> env;
};
base::Result<FiltersOff> FilterDriversOff(const base::Context& ctx, std::string_view dir);

// The environment of every git child: this process's own, without the
// variables that relocate the repository or change how diffs and path
// patterns behave, plus locks off, prompts off, lazy fetch off and LC_ALL=C.
std::vector<std::string> Env();

namespace detail {

// Vets an argument list for Run; a refusal wraps ErrNotRead.
base::Status checkRead(const std::vector<std::string>& args);
// True when arg (up to its first "=") abbreviates or is the option.
bool abbreviates(std::string_view arg, std::string_view option);

// The twelve pinned "-c" pairs, and a fresh copy of them followed by extra.
const std::vector<std::string>& pinned();
std::vector<std::string> configWith(const std::vector<std::string>& extra);
// Settings that switch off every filter driver the repository's configuration defines.
base::Result<std::vector<std::string>> programsOff(const base::Context& ctx, std::string_view dir);
// The configuration arguments a subcommand runs with.
base::Result<std::vector<std::string>> readConfigFor(const base::Context& ctx, std::string_view dir,
                                                     std::string_view subcommand);

// An internal query: configuration by subcommand, no vetting.
base::Result<std::string> runRead(const base::Context& ctx, std::string_view dir,
                                  const std::vector<std::string>& args);
// Starts Program with config then args in dir, feeds stdin (none: empty
// input), collects both output streams and kills git when ctx ends.
base::Result<std::string> run(const base::Context& ctx, std::string_view dir,
                              std::optional<std::string_view> stdin_data,
                              const std::vector<std::string>& config,
                              const std::vector<std::string>& args);

// Hands git's standard output to consume as it arrives; git runs with the
// pinned configuration only. An error from consume kills git and is the result.
using Consumer = std::function<base::Status(ByteSource& out)>;
base::Status stream(const base::Context& ctx, std::string_view dir, const Consumer& consume,
                    const std::vector<std::string>& args);

// Words a failed run: "git ARGS: ERR: DETAIL" or "git ARGS: ERR".
base::Error runError(const std::vector<std::string>& args, const base::Error& err,
                     std::string_view stderr_text, std::string_view stdout_text);
// Git's exit code when err wraps an exit error, else -1.
int exitCode(const base::Error& err);
// s without the white space around it.
std::string_view trimSpace(std::string_view s);

// Keeps the last 8192 bytes written to it (a long-lived child's error output).
class TailBuffer {
 public:
  static constexpr size_t kKeep = 8192;
  // Always takes the whole input.
  size_t Write(std::string_view bytes);
  std::string String() const;

 private:
  mutable std::mutex mu_;
  std::string buf_;
};

}  // namespace detail
}  // namespace tandrel::gitx
