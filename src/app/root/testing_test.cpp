/*
 * Tests the helpers that other tests lean on: a loop that runs posted functions on the thread
 * draining it, and a clock that moves only when told to. The real clock is checked against the
 * same timer operations, with waits kept short.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/testing/fake_clock.h"
#include "app/testing/loop.h"

namespace tandrel::app::testing {
namespace {

using namespace std::chrono_literals;

TEST(Loop, RunsPostsInOrderOnTheDrainingThread) {
  Loop loop;
  PostFunc post = loop.Poster();
  // Needs no lock, because the worker only posts and the functions that touch it run on this
  // thread.
  std::vector<int> seen;
  std::thread::id ui = std::this_thread::get_id();
  std::jthread worker([&] {
    for (int i = 0; i < 3; ++i) post([&, i] {
      EXPECT_EQ(std::this_thread::get_id(), ui);
      seen.push_back(i);
    });
  });
  ASSERT_TRUE(loop.RunUntil([&] { return seen.size() == 3; }, "three posts"));
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(loop.Ran(), 3);

  auto late = loop.RunUntil([] { return false; }, "nothing", 10ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Message(), "timed out waiting for nothing");

  loop.Stop();
  // A post after Stop is dropped; had it run, seen would hold four entries.
  post([&] { seen.push_back(9); });
  loop.RunUntilIdle();
  EXPECT_EQ(seen.size(), 3u);
}

TEST(FakeClock, AdvanceFiresWhatFallsDueInTimeOrder) {
  FakeClock clock;
  WallTime start = clock.Now();
  std::vector<std::string> fired;
  base::Signal one = clock.After(1s);
  auto t2 = clock.AfterFunc(2s, [&] { fired.push_back("2s at " + std::to_string((clock.Now() - start) / 1s)); });
  auto t3 = clock.AfterFunc(3s, [&] { fired.push_back("3s"); });
  auto half = clock.AfterFunc(500ms, [&] { fired.push_back("0.5s"); });
  // The signal and the three timers all count as waiting.
  EXPECT_EQ(clock.Waiting(), 4);
  EXPECT_TRUE(t3->Stop());
  EXPECT_FALSE(t3->Stop());

  clock.Advance(999ms);
  EXPECT_FALSE(one.Raised());
  EXPECT_EQ(fired, std::vector<std::string>{"0.5s"});
  // Brings the total to 2000ms, just enough for the timer due at 2s.
  clock.Advance(1001ms);
  EXPECT_TRUE(one.Raised());
  EXPECT_EQ(fired, (std::vector<std::string>{"0.5s", "2s at 2"}));
  EXPECT_FALSE(t2->Stop());
  EXPECT_EQ(clock.Now() - start, 2000ms);
  EXPECT_EQ(clock.Waiting(), 0);
  EXPECT_TRUE(clock.After(0s).Raised());
}

TEST(RealClock, SignalsAndTimersFire) {
  auto clock = NewRealClock();
  std::atomic<bool> fired{false};
  auto t = clock->AfterFunc(1ms, [&] { fired = true; });
  EXPECT_TRUE(clock->After(2ms).WaitFor(10s));
  auto stopped = clock->AfterFunc(1h, [] { ADD_FAILURE() << "a stopped timer fired"; });
  // The 2ms signal does not prove that the 1ms callback has finished, so wait for its flag.
  EXPECT_TRUE(stopped->Stop());
  while (!fired) std::this_thread::yield();
}

}  // namespace
}  // namespace tandrel::app::testing
