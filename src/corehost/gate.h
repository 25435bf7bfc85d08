// The gate between a level-2 core's standard output and its JSON-RPC
// connection: only lines shaped as JSON-RPC pass, the rest is counted and
// sampled, and a flood of other text or a line without end stops the reading.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "coreproto/conn.h"
#include "coreproto/stream.h"

namespace tandrel::corehost {

inline constexpr int64_t kStdoutLineLimit = int64_t{64} << 20;
inline constexpr int64_t kStdoutJunkLimit = int64_t{64} << 20;
inline constexpr size_t kSampleBytes = 160;
inline constexpr int64_t kNotedLogLines = 5;
inline constexpr size_t kPipeBuffer = 64 << 10;
inline constexpr size_t kKeptLineStorage = 1 << 20;

// The display sample of a line: its first 160 bytes escaped, "..." when cut.
std::string sampleOf(std::string_view line);

// A readable pipe end that another thread can stop: Read then ends with
// ErrClosedPipe although a descendant still holds the write end.
class stoppableFd : public coreproto::Source {
 public:
  explicit stoppableFd(int fd);
  ~stoppableFd() override;
  base::Result<size_t> Read(std::span<char> buf) override;
  void stop();

 private:
  int fd_;
  int wake_ = -1;
  std::atomic<bool> stopped_{false};
};

class stdoutGate : public coreproto::Source {
 public:
  // note gets each trimmed line that is not plainly JSON-RPC 2.0, and whether it is junk.
  stdoutGate(coreproto::Source& in, std::function<void(std::string_view, bool)> note);

  // The admitted lines, each given out whole and once, by either of two ways:
  // as bytes with the envelope handed over afterwards, or as lines.
  base::Result<size_t> Read(std::span<char> buf) override;
  bool TakeDecoded(std::string_view line, coreproto::Wire& w) override;
  bool FramesLines() const override { return true; }
  base::Result<std::string_view> ReadLine(coreproto::Wire& w, bool& decoded) override;
  // Hooks on the reading thread: `idle` before each read of the pipe (which
  // may wait), `end` before ReadLine gives out the error that ends the stream.
  void setHooks(std::function<void()> idle, std::function<void()> end);
  // The reason reading was given up, or empty.
  std::string fault() const;
  bool faulted() const { return faulted_.load(); }

  // Whether the raw line passes; `w` (empty on entry) keeps its envelope
  // when the quick reader took it, and `decoded` says so.
  bool admit(std::string_view raw, coreproto::Wire& w, bool& decoded);

 private:
  // The next line, line feed kept: in the reading buffer when it lies there
  // whole, else put together in next_. Valid until the next call.
  base::Result<std::string_view> readLine();
  base::Status setFault(std::string reason);

  coreproto::Source& in_;
  std::function<void(std::string_view, bool)> note_;
  std::function<void()> idle_, end_;
  std::unique_ptr<char[]> buf_;  // the 64 KiB reading buffer
  size_t len_ = 0;               // its bytes read
  size_t pos_ = 0;               // its bytes taken
  std::string next_;             // a line that began in an earlier read
  // The line Read gives out, and its envelope when the quick reader took it.
  std::string pending_;
  size_t pending_pos_ = 0;
  coreproto::Wire pending_wire_;
  bool pending_decoded_ = false;
  int64_t junk_bytes_ = 0;
  std::atomic<bool> faulted_{false};
  std::shared_ptr<const std::string> fault_;  // set once, before faulted_
};

}  // namespace tandrel::corehost
