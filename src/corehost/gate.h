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

  base::Result<size_t> Read(std::span<char> buf) override;
  bool TakeDecoded(std::string_view line, coreproto::Wire& w) override;
  // The reason reading was given up, or empty.
  std::string fault() const;
  bool faulted() const { return faulted_.load(); }

  bool admit(std::string_view raw);

 private:
  // The next line, line feed kept, into line (its storage reused).
  base::Status readLine(std::string& line);
  base::Status setFault(std::string reason);

  coreproto::Source& in_;
  std::function<void(std::string_view, bool)> note_;
  std::string buf_;  // the 64 KiB reading buffer's unread bytes
  size_t pos_ = 0;
  std::string pending_;
  size_t pending_pos_ = 0;
  std::string next_;  // the line being read; its storage and pending_'s swap
  // The envelope of pending_, when the quick reader took it while admitting it.
  coreproto::Wire pending_wire_;
  bool pending_decoded_ = false;
  int64_t junk_bytes_ = 0;
  std::atomic<bool> faulted_{false};
  std::shared_ptr<const std::string> fault_;  // set once, before faulted_
};

}  // namespace tandrel::corehost
