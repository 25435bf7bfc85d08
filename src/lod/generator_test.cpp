// The generator's queue and closing: every accepted job is reported, every
// refused one hears "lod: generator closed"; an ask never waits.
#include "lod/generator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.h"
#include "lod/testing/png.h"
#include "lod/thumbs.h"
#include "paths/testing/env_var.h"

namespace tandrel::lod {
namespace {

using namespace std::chrono_literals;
using base::testing::TempDir;

std::string hashOf(int i) {
  std::string h = std::to_string(i);
  return std::string(64 - h.size(), '0') + h;
}

TEST(Generator, ReportsEveryAcceptedJobWhileClosing) {
  TempDir dir;
  paths::testing::EnvVar env("TANDREL_CACHE_DIR", dir.Path());
  std::string ok = dir.Write("ok.png", testing::PNG(8, 8, testing::Pattern(8, 8)));
  std::mutex mu;
  std::multiset<std::string> reported;
  std::atomic<int> failed = 0;
  auto gen = NewGenerator(4, [&](const Result& r) {
    std::lock_guard lock(mu);
    reported.insert(r.Job.Hash);
    // Every other job names a missing picture: its error is reported, and
    // the worker goes on.
    if (r.Err) failed++;
  });
  std::atomic<int> accepted = 0, refused = 0;
  std::vector<std::jthread> senders;
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  // The close comes once every sender has sent its first job, so it meets
  // senders still sending however late the machine runs them.
  std::latch begun(16);
  for (int s = 0; s < 16; s++) {
    senders.emplace_back([&, s] {
      start.wait();
      for (int j = 0; j < 200 / 16 + 1; j++) {
        int i = s * 100 + j;
        auto st = gen->Enqueue({hashOf(i), i % 2 ? ok : dir / "missing.png"});
        if (st) {
          accepted++;
        } else {
          EXPECT_TRUE(base::Is(st.error(), ErrGeneratorClosed));
          EXPECT_EQ(st.error().Message(), "lod: generator closed");
          refused++;
        }
        if (j == 0) begun.count_down();
      }
    });
  }
  go.set_value();
  begun.wait();
  gen->Close();
  senders.clear();
  EXPECT_EQ(accepted + refused, 16 * 13);
  EXPECT_EQ(static_cast<int>(reported.size()), accepted.load());
  EXPECT_GE(accepted.load(), 16) << "every first job came before the close";
  gen->Close();  // a second Close only waits
  EXPECT_TRUE(base::Is(gen->Enqueue({hashOf(1), ok}).error(), ErrGeneratorClosed));
}

TEST(Generator, AWaitingEnqueueHearsTheClose) {
  TempDir dir;
  paths::testing::EnvVar env("TANDREL_CACHE_DIR", dir.Path());
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> done = 0;
  auto gen = NewGenerator(1, [&](const Result&) {
    released.wait();
    done++;
  });
  // One job holds the worker; 64 fill the queue; the next must wait.
  for (int i = 0; i < 65; i++) ASSERT_TRUE(gen->Enqueue({hashOf(i), "/missing"}).has_value());
  auto waiting = std::async(std::launch::async, [&] { return gen->Enqueue({hashOf(99), "/x"}); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  auto closing = std::async(std::launch::async, [&] { gen->Close(); });
  auto st = waiting.get();
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(base::Is(st.error(), ErrGeneratorClosed));
  release.set_value();
  closing.get();
  EXPECT_EQ(done.load(), 65) << "queued jobs still run before Close returns";
}

// The worker held on its first job, so the queue's 64 and the list behind
// it stand still while the test looks.
struct heldWorker {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch holding{1};
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> made;
  std::unique_ptr<Generator> gen = NewGenerator(1, [this](const Result& r) {
    if (r.Job.Hash == hashOf(0)) {
      holding.count_down();
      released.wait();
    }
    std::lock_guard lock(mu);
    made.push_back(r.Job.Hash);
    cv.notify_all();
  });
  // Asks jobs 0 to n - 1, the first only once the worker holds it.
  void ask(int n) {
    ASSERT_TRUE(gen->Ask({hashOf(0), "/missing"}).has_value());
    holding.wait();
    for (int i = 1; i < n; i++) ASSERT_TRUE(gen->Ask({hashOf(i), "/missing"}).has_value());
  }
};

TEST(Generator, AsksPastTheQueueReturnAtOnceAndAreMadeInOrder) {
  TempDir dir;
  paths::testing::EnvVar env("TANDREL_CACHE_DIR", dir.Path());
  heldWorker w;
  // An Enqueue would wait for the held worker from the 66th job on.
  w.ask(200);
  std::vector<std::string> asked;
  for (int i = 0; i < 200; i++) asked.push_back(hashOf(i));
  w.release.set_value();
  {
    std::unique_lock lock(w.mu);
    w.cv.wait(lock, [&] { return w.made.size() == asked.size(); });
  }
  w.gen->Close();
  EXPECT_EQ(w.made, asked);
}

TEST(Generator, CloseDropsTheAskedJobsBehindTheQueue) {
  TempDir dir;
  paths::testing::EnvVar env("TANDREL_CACHE_DIR", dir.Path());
  heldWorker w;
  w.ask(200);
  auto closing = std::async(std::launch::async, [&] { w.gen->Close(); });
  // Refused once the close began, even while it still waits.
  while (w.gen->Ask({hashOf(300), "/missing"}).has_value()) std::this_thread::yield();
  w.release.set_value();
  closing.get();
  EXPECT_EQ(w.made.size(), 65u) << "the held job and the 64 queued";
  EXPECT_TRUE(base::Is(w.gen->Ask({hashOf(301), "/missing"}).error(), ErrGeneratorClosed));
}

}  // namespace
}  // namespace tandrel::lod
