// In-memory streams for driving a connection or a server in a test.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "lspserver/stream.h"

namespace tandrel::lspserver::testing {

// Bytes fed by the test, read in chunks of at most `chunk`; Close ends the input.
class PipeInput final : public Input {
 public:
  explicit PipeInput(size_t chunk = 1 << 16) : chunk_(chunk) {}

  void Feed(std::string_view bytes) {
    std::lock_guard lock(mu_);
    data_.append(bytes);
    cv_.notify_all();
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  base::Result<size_t> Read(char* buf, size_t n) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return interrupted_ || closed_ || pos_ < data_.size(); });
    if (interrupted_) return base::Fail(ErrInterrupted);
    if (pos_ == data_.size()) return size_t{0};
    const size_t take = std::min({n, chunk_, data_.size() - pos_});
    std::memcpy(buf, data_.data() + pos_, take);
    pos_ += take;
    return take;
  }
  void Interrupt() override {
    std::lock_guard lock(mu_);
    interrupted_ = true;
    cv_.notify_all();
  }

 private:
  const size_t chunk_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string data_;
  size_t pos_ = 0;
  bool closed_ = false;
  bool interrupted_ = false;
};

// Collects every write; each write is one frame.
class CaptureOutput final : public Output {
 public:
  base::Status Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    text_.append(bytes);
    ++writes_;
    return base::Ok();
  }
  std::string Text() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  int Writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
  int writes_ = 0;
};

// One framed message as an editor writes it.
inline std::string Frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

}  // namespace tandrel::lspserver::testing
