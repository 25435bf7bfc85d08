// runAs: one command in its own process group, bounded in time and output.
#include "toolenv/run.h"

#include <sys/stat.h>

#include <atomic>

#include "base/context.h"
#include "base/duration.h"
#include "base/format.h"
#include "procgroup/procgroup.h"

namespace tandrel::toolenv {

namespace {

using namespace std::chrono_literals;

bool isFolder(std::string_view path) {
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string RunResult::describeFailure(const EnvMap& env) const {
  std::string text = err ? err->Message() : "";
  const std::string line = firstLine(stderr_text);
  if (!line.empty()) text += ": " + safeChildLine(line, env);
  return text;
}

RunResult runAs(std::string_view name, std::chrono::nanoseconds limit,
                const std::vector<std::string>& env, std::string_view folder,
                std::string_view path, const std::vector<std::string>& args) {
  RunResult result;
  auto [ctx, cancel_ctx] = base::WithTimeout(base::Background(), limit);

  procgroup::Group group;
  procgroup::Cmd cmd{std::string(path), args};
  cmd.argv0 = std::string(name);
  cmd.env = env;
  cmd.dir = !folder.empty() && folder.front() == '/' && isFolder(folder) ? std::string(folder) : "/";
  cmd.stdout_to = procgroup::Output::Capture(kOutputCap, cancel_ctx);
  cmd.stderr_to = procgroup::Output::Capture(kOutputCap, cancel_ctx);

  // Cancelling ends the whole group at once; the mark is read on this thread
  // after the copying thread set it.
  std::atomic<bool> cancelled{false};
  cmd.ctx = ctx;
  cmd.cancel = [&] {
    cancelled = true;
    return group.Signal(procgroup::kSignalKill);
  };
  cmd.wait_delay = 2s;

  const auto start = base::Clock::now();
  base::Status status = group.Start(cmd, 1);
  if (status) status = cmd.Wait();
  result.duration = base::Clock::now() - start;
  result.stdout_text = cmd.Stdout();
  result.stderr_text = cmd.Stderr();

  const auto exit = cmd.Exit();
  if (cmd.StdoutFull() || cmd.StderrFull()) {
    result.err = base::Errorf("printed more than %d MiB", kOutputCap >> 20);
    result.output_cap = true;
  } else if (!exit || (cancelled && exit->code == procgroup::kExitEndedByGroup)) {
    if (cancelled) {
      result.err = base::Errorf("timed out after %s", base::FormatDuration(limit));
      result.timed_out = true;
    } else if (!status) {
      result.err = status.error();
    }
  } else if (exit->code != 0) {
    result.err = status ? base::Errorf("%s", exit->String()) : status.error();
  }
  group.Close();
  cancel_ctx();
  return result;
}

}  // namespace tandrel::toolenv
