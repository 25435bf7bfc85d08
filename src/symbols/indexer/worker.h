// Parse workers: `index --parse-worker` serving raw parses to its index run
// over a binary protocol, and the run's pool of them with one request's
// round trip under a wall-clock guard.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "symbols/helper.h"
#include "symbols/indexer/serve.h"
#include "treesitter/language.h"
#include "treesitter/library.h"

namespace tandrel::symbols::indexer {

// Native-order 64-bit fields, both ends being this same program.
struct workerRequest {
  int64_t Language = 0;
  int64_t TimeoutMs = 0;  // 0: the default by size; -1: none
  int64_t MaxMemory = 0;
  int64_t Size = 0;
};
struct workerResponse {
  int64_t ErrorSize = 0;
  int64_t Words = 0;
};
static_assert(sizeof(workerRequest) == 32 && sizeof(workerResponse) == 16);

inline constexpr int64_t kMaxRequestSize = 4294967294;  // 2^32 - 2
// Answers past these are malformed: a worker never sends such an error text,
// and no parse takes more words than the library's own memory ceiling.
inline constexpr int64_t kMaxAnswerError = 64 * 1024;
inline constexpr int64_t kMaxAnswerBytes = int64_t{1} << 30;
inline constexpr auto kDefaultWallLimit = std::chrono::seconds(300);
inline constexpr auto kMaxGreetingWait = std::chrono::seconds(30);

// A worker could not be started: no file can be parsed.
struct workerStartError {
  std::string Error;
};
base::Error makeWorkerStartError(base::Error cause);

// The error text a worker sent back; the worker stays in service.
struct parserAnswer {
  std::string message;
};

// Serves parse requests from in on out until in ends at a request boundary.
base::Status ServeWorker(int in, int out);
// One parse under the CPU watch.
base::Result<std::vector<uint32_t>> parseWatched(const treesitter::Library& lib, cpuWatch& watch,
                                                 const workerRequest& req, std::string_view src);
base::Status writeAnswer(int fd, const std::vector<uint32_t>& words, const base::Status& err);

// A wall-clock guard for one worker's requests, one at a time, on a thread
// kept for the worker's life: a run sends tens of thousands of requests, and
// a thread started and joined for each cost more than many small parses.
class wallWatch {
 public:
  wallWatch() = default;
  ~wallWatch();
  wallWatch(const wallWatch&) = delete;
  wallWatch& operator=(const wallWatch&) = delete;

  // Calls on_fire once `limit` passes before stop().
  void start(std::chrono::nanoseconds limit, std::function<void()> on_fire);
  // Whether it fired; a call of on_fire has returned by then.
  bool stop();

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  // The deadline the thread sleeps until, if it sleeps with one.
  std::optional<std::chrono::steady_clock::time_point> waitingUntil_;
  std::function<void()> onFire_;
  bool fired_ = false;
  bool quit_ = false;
  std::thread thread_;
};

struct parseWorker {
  std::unique_ptr<HelperProcess> proc;
  // Whether requests may go behind: the input is non-blocking.
  bool writesBehind = false;
  // Requests written so far, which numbers them.
  uint64_t requests = 0;
  // The part of request `unsentOf` that the input pipe had no room for when
  // it went behind; nothing else is written before it.
  std::string unsent;
  uint64_t unsentOf = 0;
  std::atomic<bool> overrun{false};
  // Last, so its thread ends before the process it kills goes.
  wallWatch watch;
};

base::Result<std::vector<uint32_t>> roundTrip(parseWorker& w, treesitter::Language lang,
                                              std::string_view src,
                                              std::chrono::nanoseconds timeout,
                                              int64_t max_memory);
// The two halves of a round trip, so the caller can do other work while the
// worker parses.
base::Status writeRequest(parseWorker& w, treesitter::Language lang, std::string_view src,
                          std::chrono::nanoseconds timeout, int64_t max_memory);
base::Result<std::vector<uint32_t>> readAnswer(parseWorker& w);

// A request written to a worker under its wall-clock guard, its answer not
// yet read.
struct sentParse {
  std::unique_ptr<parseWorker> worker;
  std::string path;
  base::Status written;
  uint64_t number = 0;  // the worker's count of requests when it was written
};

class workerPool {
 public:
  workerPool(base::Context ctx, std::string helper, std::vector<std::string> env,
             std::chrono::nanoseconds wall_limit);
  ~workerPool() { close(); }
  workerPool(const workerPool&) = delete;
  workerPool& operator=(const workerPool&) = delete;

  // `overran`, when given, is set when the request met the wall-clock limit,
  // also when its answer was in before the kill and is returned.
  base::Result<std::vector<uint32_t>> parse(const base::Context& ctx, const std::string& path,
                                            treesitter::Language lang, std::string_view src,
                                            std::chrono::nanoseconds timeout, int64_t max_memory,
                                            bool* overran = nullptr);
  // `parse` in two halves: the request written (a start failure is returned
  // as a workerStartError), then its answer read and the worker given back
  // or dropped; the source need not outlive send.
  base::Result<sentParse> send(const std::string& path, treesitter::Language lang,
                               std::string_view src, std::chrono::nanoseconds timeout,
                               int64_t max_memory);
  base::Result<std::vector<uint32_t>> receive(sentParse sent, bool* overran = nullptr);
  // A request written behind those already sent to `first`'s worker, which
  // finds it as soon as it answers them. The write never waits: the worker
  // may itself wait to write an answer that this side reads only later.
  // What the pipe takes now is written and the rest kept on the worker, to
  // go when the pipe has room again, at the latest when this request's
  // answer is awaited, once every answer before it has been read. Null when
  // nothing could be written, or an earlier request's rest is still kept.
  // The request owns no worker until the one before it is received.
  std::optional<sentParse> sendBehind(const sentParse& first, const std::string& path,
                                      treesitter::Language lang, std::string_view src,
                                      std::chrono::nanoseconds timeout, int64_t max_memory);
  // `receive`, handing a worker still in service to the request written
  // behind, under a wall-clock guard of its own, instead of the pool. When
  // the worker is lost, the request behind is left without one and must be
  // sent again.
  base::Result<std::vector<uint32_t>> receive(sentParse sent, sentParse& behind,
                                              bool* overran = nullptr);
  // Stops every idle worker.
  void close();

  base::Result<std::unique_ptr<parseWorker>> get();
  void put(std::unique_ptr<parseWorker> w);

 private:
  base::Result<std::unique_ptr<parseWorker>> start();
  // The worker's guard for its current request.
  void guard(parseWorker& w);
  // Ends a request's guard; the worker, unless lost, goes to `keep` or else
  // back to the pool.
  base::Result<std::vector<uint32_t>> finish(sentParse sent, std::unique_ptr<parseWorker>* keep,
                                             bool* overran);

  base::Context ctx_;
  std::string helper_;
  std::vector<std::string> env_;
  std::chrono::nanoseconds wallLimit_;
  std::mutex mu_;
  std::vector<std::unique_ptr<parseWorker>> idle_;
};

}  // namespace tandrel::symbols::indexer
