// A core session's log file: appends that never fail their writer, rotation
// to one previous file at 8 MiB, the last problem kept as a short text, the
// tail quoted in error messages, and the sink that carries a child's output
// into the log.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "base/result.h"
#include "base/sync.h"

namespace tandrel::corejob {

inline constexpr int64_t kRotateAt = int64_t{8} << 20;
inline constexpr int64_t kTailBytes = 16384;
inline constexpr int64_t kTailEnough = 8192;
inline constexpr size_t kProblemOpBytes = 48;

// "log I/O: <op>: <the system's text>", never naming a file.
std::string logIOProblem(std::string_view op, const base::Error& err);

// The last at_most bytes of the file; none, and no error, when it is missing.
base::Result<std::string> readLogEnd(std::string_view path, int64_t at_most);

class rotatingLog {
 public:
  explicit rotatingLog(std::string path) : path_(std::move(path)) {}
  ~rotatingLog();
  rotatingLog(const rotatingLog&) = delete;
  rotatingLog& operator=(const rotatingLog&) = delete;

  const std::string& path() const { return path_; }
  // Always takes all of data; a failure only replaces the problem.
  void Write(std::string_view data);
  std::string failure() const;
  // Every byte ever offered, written or not.
  int64_t total() const { return total_.load(); }
  // Closes the file; a later write opens it again.
  void close();
  // The last n lines of the log and its previous file, then the problems.
  std::string tail(int n) const;

 private:
  bool openLocked();
  void problemLocked(std::string_view op, const base::Error& err);

  const std::string path_;
  mutable std::mutex mu_;
  int fd_ = -1;
  int64_t size_ = 0;
  std::atomic<int64_t> total_{0};
  std::string problem_;
};

// A pipe whose write end a child gets as its standard error (and output),
// copied into a log by a task of its own.
class outputSink {
 public:
  static base::Result<std::unique_ptr<outputSink>> make(rotatingLog& log);
  ~outputSink();
  outputSink(const outputSink&) = delete;
  outputSink& operator=(const outputSink&) = delete;

  int writeFd() const { return w_; }
  // After the child started: the parent's write end goes.
  void started();
  // The child did not start: both ends go, then the copier.
  void abort();
  // After the child's group ended: waits up to wait for the end of the
  // stream, then stops reading (a descendant may hold the write end).
  void finish(std::chrono::milliseconds wait);
  bool waitDrained(std::chrono::milliseconds wait) const;

 private:
  explicit outputSink(rotatingLog& log) : log_(log) {}
  void copy();
  void stopAndJoin();

  rotatingLog& log_;
  int r_ = -1;
  int w_ = -1;
  int stop_ = -1;  // an eventfd that wakes the copier
  base::Signal done_;
  std::thread copier_;
};

}  // namespace tandrel::corejob
