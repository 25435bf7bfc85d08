// The file indexer: for every listed file, whether it must be parsed again,
// the parse under one memory budget, and what the graph stores of it; several
// files at once, their results handed to one consumer as they complete.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "platform/confined/root.h"
#include "symbols/indexer/worker.h"
#include "symbols/graph_rows.h"
#include "treesitter/library.h"

namespace tandrel::symbols::indexer {

inline constexpr int64_t kDefaultMaxMemory = int64_t{1} << 30;
inline constexpr int kMaxDefaultJobs = 4;
// Files that failed this many times in a row are left until they change.
inline constexpr int64_t kMaxAttempts = 3;
// Paths handed to a task at once, and row-less results handed on at once: a
// run with little to parse would otherwise spend its time passing single
// paths and results between threads.
inline constexpr size_t kFeedBatch = 16;
inline constexpr size_t kUnchangedBatch = 64;
// Files a parsing task keeps read ahead of its worker, and requests it keeps
// written to the worker at once (while the pipe has room for them).
inline constexpr size_t kReadAhead = 8;
inline constexpr size_t kWindow = 32;
// Results a task may hand on before the writer's side takes them: enough
// that a task seldom waits while that side hands a batch to the writer.
inline constexpr size_t kResultsPerJob = 32;

// One file's outcome.
struct result {
  std::string path;
  IndexedFile file;
  bool unchanged = false;
  bool gone = false;
  std::optional<SkippedFile> skipped;
  std::chrono::nanoseconds parseTime{0};
  std::optional<base::Error> fatal;
  // Its parse met a limit in this run: CPU time, memory or the worker's wall
  // clock, also when the answer was in before the worker was killed.
  bool hitLimit = false;
};

struct fileIndexerOptions {
  int64_t maxSize = 0;    // not above 0: 4 MiB
  int64_t maxMemory = 0;  // 0: 1 GiB; negative: no limits
  int jobs = 0;           // not above 0: the processors, at most 4
  std::chrono::nanoseconds timeout{0};  // 0: grows with the size; negative: none
};

// The memory lock: up to `slots` parses hold it shared at once, or one alone.
// The count keeps all parses at once within the budget when there are more
// jobs than shares of it.
class memoryGate {
 public:
  explicit memoryGate(int slots) : slots_(slots) {}
  void lock_shared();
  void unlock_shared();
  void lock();
  void unlock();
  int slots() const { return slots_; }

 private:
  const int slots_;
  std::mutex mu_;
  std::condition_variable cv_;
  int shared_ = 0;
  bool alone_ = false;
};

// The path as the graph keeps it: each byte that is not valid UTF-8 as U+FFFD.
std::string storedPath(std::string_view path);

class fileIndexer {
 public:
  // Without a pool, files are parsed in this process.
  fileIndexer(const treesitter::Library& lib, platform::Root root, std::string parser,
              fileIndexerOptions options, std::unique_ptr<workerPool> pool = nullptr);
  // Waits for every task it started.
  ~fileIndexer();
  fileIndexer(const fileIndexer&) = delete;
  fileIndexer& operator=(const fileIndexer&) = delete;

  // Results of every path, closed once all are handled or ctx ended; at most
  // `jobs` × kResultsPerJob batches wait in it. A batch holds one result that
  // carries rows, or up to kUnchangedBatch results that carry none. Call once.
  base::Chan<std::vector<result>> indexAll(const base::Context& ctx, std::vector<std::string> paths,
                                           const std::map<std::string, FileState>& known);
  // One file against what the graph holds of it.
  result index(const base::Context& ctx, const std::string& path, const FileState& stored);

  int jobs() const { return jobs_; }
  int64_t maxSize() const { return maxSize_; }

  // The state and reason of a failed parse of a file of `size` bytes.
  std::pair<std::string, std::string> failure(const base::Error& err, int64_t size) const;
  // The memory a parse of `size` bytes may use, and whether it must run alone.
  std::pair<int64_t, bool> memoryNeed(int64_t size) const;
  // The parses that may share the memory lock at once.
  int memorySlots() const { return heap_.slots(); }

 private:
  struct parsed {
    treesitter::File file;
  };
  // A file read and due a parse.
  struct toParse {
    std::string path;
    treesitter::Language lang{};
    std::string content;
    std::string blob;
    int64_t attempt = 1;
    // The worker's wall-clock limit fired on its request.
    bool overran = false;
  };
  // The memory lock as one parse holds it: shared or alone.
  struct heldMemory {
    std::shared_lock<memoryGate> shared;
    std::unique_lock<memoryGate> alone;
  };
  // A request sent to a worker, holding the memory lock until its answer is in.
  struct inFlight {
    toParse file;
    heldMemory held;
    std::chrono::steady_clock::time_point begin;
    base::Result<sentParse> sent = base::Fail(base::Error("not sent"));
  };

  // One file up to its parse: a finished result, or the file to parse.
  std::variant<result, toParse> prepare(const base::Context& ctx, const std::string& path,
                                        const FileState& stored);
  // The result of a parse that ended in `parsed`.
  result parsedResult(const base::Context& ctx, toParse& f, base::Result<parsed> parsed,
                      std::chrono::nanoseconds took);
  // The memory limit of a parse of `size` bytes, with the lock it must hold.
  int64_t holdMemory(int64_t size, heldMemory& held);
  base::Result<parsed> parse(const base::Context& ctx, const std::string& path,
                             treesitter::Language lang, std::string_view content,
                             std::chrono::nanoseconds& time, bool* overran);
  // A parse in a worker in two halves, so the task reads the next file while
  // the worker parses this one; receive releases the memory lock.
  std::shared_ptr<inFlight> send(toParse f);
  // A request written behind `first` on its worker, or null (f kept) when it
  // cannot be.
  std::shared_ptr<inFlight> sendBehind(const inFlight& first, toParse& f);
  // With `behind`, the worker and the memory lock pass to it.
  base::Result<std::vector<uint32_t>> receive(inFlight& f, std::chrono::nanoseconds& time,
                                              inFlight* behind = nullptr);
  base::Result<parsed> decodeWords(treesitter::Language lang, std::string_view content,
                                   base::Result<std::vector<uint32_t>> words) const;
  // A decoded buffer's file, or the failure or limit it reports.
  static base::Result<parsed> fromDecoded(base::Result<treesitter::Decoded> decoded);
  // One parsing task with a pool: files read on one thread, the worker's
  // requests and answers on another.
  void runPipelined(const base::Context& ctx, base::Chan<std::vector<std::string>> feed,
                    base::Chan<std::vector<result>> results,
                    const std::map<std::string, FileState>& known);
  result skippedResult(const std::string& path, std::string state, std::string reason,
                       std::string blob, int64_t bytes, int64_t attempts) const;
  result unreadable(const std::string& path, const FileState& stored, std::string reason,
                    int64_t size) const;

  const treesitter::Library& lib_;
  platform::Root root_;
  std::string parser_;
  int64_t maxSize_;
  int64_t maxMemory_;
  int jobs_;
  std::chrono::nanoseconds timeout_;
  std::unique_ptr<workerPool> pool_;
  memoryGate heap_;
  std::vector<std::jthread> tasks_;
  std::jthread feeder_;
  std::jthread closer_;
};

}  // namespace tandrel::symbols::indexer
