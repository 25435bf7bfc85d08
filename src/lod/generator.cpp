// The thumbnail generator's queue, workers and closing.
#include "lod/generator.h"

#include <algorithm>

#include "lod/thumbs.h"

namespace tandrel::lod {

namespace {
// Runs thumbnail jobs on worker threads fed by one bounded queue. Enqueue waits for room, while
// Ask puts the overflow in a list that workers move into the queue after each take. Closing raises
// the signal, lets senders leave, closes the queue and drops the list. Where both locks are held,
// senders_ is taken before askedMu_.
int workerCount(int asked) {
  if (asked > 0) return asked;
  // hardware_concurrency may return 0, which the clamp turns into 1.
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 8);
}
}  // namespace

std::unique_ptr<Generator> NewGenerator(int workers, std::function<void(const Result&)> done) {
  return std::unique_ptr<Generator>(new Generator(workerCount(workers), std::move(done)));
}

Generator::Generator(int workers, std::function<void(const Result&)> done)
    : done_(std::move(done)), finished_(workers) {
  for (int i = 0; i < workers; i++) workers_.emplace_back([this] { work(); });
}

Generator::~Generator() { Close(); }

void Generator::work() {
  while (std::optional<Job> job = jobs_.Recv()) {
    refill();
    auto set = Generate(job->Hash, job->Source);
    if (done_) {
      Result r{std::move(*job), std::nullopt};
      if (!set) r.Err = set.error();
      done_(r);
    }
  }
  finished_.count_down();
}

base::Status Generator::Enqueue(Job job) {
  std::shared_lock lock(senders_);
  if (closed_.Raised()) return std::unexpected(ErrGeneratorClosed);
  bool sent = false;
  // Waiting on the signal too lets a blocked sender give up its shared lock, without which Close
  // could not go on.
  int i = base::Select({jobs_.SendCase(std::move(job), &sent), closed_.Case()});
  if (i == 0 && sent) return {};
  return std::unexpected(ErrGeneratorClosed);
}

base::Status Generator::Ask(Job job) {
  std::shared_lock lock(senders_);
  if (closed_.Raised()) return std::unexpected(ErrGeneratorClosed);
  std::lock_guard held(askedMu_);
  // Behind the list, never past it: the list is refilled in order.
  if (asked_.empty() && jobs_.TrySend(job)) return {};
  asked_.push_back(std::move(job));
  return {};
}

void Generator::refill() {
  std::lock_guard held(askedMu_);
  // Seen under the list's lock: once the close began, nothing more is taken.
  if (closed_.Raised()) return;
  while (!asked_.empty() && jobs_.TrySend(asked_.front())) asked_.pop_front();
}

void Generator::Close() {
  std::call_once(once_, [this] {
    closed_.Raise();
    std::unique_lock lock(senders_);
    jobs_.Close();
    std::lock_guard held(askedMu_);
    asked_.clear();
  });
  // Outside call_once, so a repeated Close also waits for the workers.
  finished_.wait();
}

}  // namespace tandrel::lod
