// The coding-agent program as a child in a process group of its own, with
// pipes for its three standard streams; the stop ladder (input closed,
// terminate, kill) that waits until nothing of the group is left; and the
// 16 KiB tail of what the agent wrote to standard error, for error messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "base/sync.h"
#include "procgroup/procgroup.h"

namespace tandrel::acp {

// How long each step of stopping and cancelling may take.
struct Grace {
  std::chrono::nanoseconds Stdin{0};   // to leave once the input is closed; 2 s
  std::chrono::nanoseconds Term{0};    // to leave after the terminate request; 3 s
  std::chrono::nanoseconds Cancel{0};  // for a cancelled prompt turn's answer; 10 s

  // A positive value stays; anything else becomes its default.
  Grace withDefaults() const;
};
// How long the kill request gets before the group is closed regardless.
inline constexpr std::chrono::seconds kKillGrace{5};

// The last 16 KiB of the agent's standard error and its noise lines.
class tail {
 public:
  static constexpr size_t kSize = 16384;
  static constexpr size_t kNoiseHead = 512;

  // Keeps the bytes, dropping the oldest beyond kSize; never fails.
  size_t Write(std::string_view bytes);
  // The kept text, from its first whole character on.
  std::string String() const;
  // The connection's noise handler: "stdout: ", the line's first 512 bytes, a newline.
  void note(std::string_view line);

 private:
  mutable std::mutex mu_;
  std::string buf_;
};

// This side's end of one pipe. A Close from another thread wakes a Read at
// once; the descriptor itself is closed only when no Read or Write uses it.
class pipeEnd {
 public:
  explicit pipeEnd(procgroup::UniqueFd fd);
  ~pipeEnd();
  pipeEnd(const pipeEnd&) = delete;
  pipeEnd& operator=(const pipeEnd&) = delete;

  // Up to n bytes; 0 at the end of the stream or once closed.
  base::Result<size_t> Read(char* buf, size_t n);
  // All of data, waiting while the pipe is full.
  base::Status Write(std::string_view data);
  void Close();

 private:
  int acquire();
  void release();

  std::mutex mu_;
  int fd_ = -1;
  int wake_ = -1;
  int users_ = 0;
  bool closed_ = false;
};

class process {
 public:
  ~process();
  process(const process&) = delete;
  process& operator=(const process&) = delete;

  // Ends the program in steps and closes its group; grace values must be positive.
  void stop(const Grace& grace);
  // True when the group is empty within d; looks at least once.
  bool waitGone(std::chrono::nanoseconds d);
  // "exit status 0", the wait's outcome ("exit status 3", "signal: killed"),
  // or empty while the program runs.
  std::string exitStatus() const;

  int64_t pgid() const { return pgid_; }
  const base::Signal& exited() const { return exited_; }

  pipeEnd& in() { return *stdin_; }
  pipeEnd& out() { return *stdout_; }
  pipeEnd& err() { return *stderr_; }

 private:
  friend base::Result<std::unique_ptr<process>> startProcess(const std::vector<std::string>&,
                                                             const std::vector<std::string>&,
                                                             const std::string&);
  process() = default;

  procgroup::Group group_;
  std::unique_ptr<procgroup::Cmd> cmd_;
  int64_t pgid_ = 0;
  std::unique_ptr<pipeEnd> stdin_, stdout_, stderr_;
  base::Signal exited_;
  base::Status waitErr_;
  std::jthread waiter_;
};

// Starts argv in a new process group with this program's environment plus
// env ("NAME=value", a later entry of a name winning) in the folder dir.
base::Result<std::unique_ptr<process>> startProcess(const std::vector<std::string>& argv,
                                                    const std::vector<std::string>& env,
                                                    const std::string& dir);

}  // namespace tandrel::acp
