// The background thumbnail generator: worker threads that run Generate for
// queued pictures and report each outcome to a callback.
#pragma once

#include <deque>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/sync.h"

namespace tandrel::lod {

inline const base::Error ErrGeneratorClosed = base::Sentinel("lod: generator closed");

struct Job {
  std::string Hash;
  std::string Source;
};

// One generation's outcome: the job as queued and its error, if any.
struct Result {
  lod::Job Job;
  std::optional<base::Error> Err;
};

class Generator;

// workers <= 0: half the logical processors, 1 to 8. done runs on the worker
// that made the thumbnails; it may be empty.
std::unique_ptr<Generator> NewGenerator(int workers, std::function<void(const Result&)> done);

class Generator {
 public:
  ~Generator();
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;

  // Queues a job, waiting while 64 wait; ErrGeneratorClosed once Close began.
  base::Status Enqueue(Job job);
  // Queues a job without waiting, for a caller that must not block (the UI
  // thread): past the 64 that wait it joins a list the workers move into the
  // queue as they take jobs. ErrGeneratorClosed once Close began.
  base::Status Ask(Job job);
  // Stops taking jobs and waits until the queued ones are made and reported;
  // asked jobs still in the list behind the queue are dropped unmade.
  void Close();

 private:
  friend std::unique_ptr<Generator> NewGenerator(int, std::function<void(const Result&)>);
  Generator(int workers, std::function<void(const Result&)> done);
  void work();
  // Moves asked jobs into the queue while it has room.
  void refill();

  static constexpr size_t kQueue = 64;
  base::Chan<Job> jobs_{kQueue};
  std::function<void(const Result&)> done_;
  base::Signal closed_;
  // Enqueuers hold it shared; Close takes it alone once closed_ is raised, so
  // nothing is sent into a closed queue.
  std::shared_mutex senders_;
  // Asked jobs the queue had no room for, in the order asked. While any
  // waits here the queue is full, so a worker's next take refills it.
  std::mutex askedMu_;
  std::deque<Job> asked_;
  std::once_flag once_;
  std::latch finished_;
  std::vector<std::jthread> workers_;
};

}  // namespace tandrel::lod
