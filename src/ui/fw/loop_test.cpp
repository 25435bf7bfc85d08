#include "ui/fw/loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace tandrel::ui::fw {
namespace {

TEST(Loop, PostsRunInEachThreadsOrderWithOneRedrawAfterEach) {
  constexpr int kThreads = 8, kEach = 10000;
  Loop loop;
  std::vector<int> next(kThreads, 0);
  int ran = 0, redraws = 0, redraws_at_last_closure = -1;
  bool in_order = true;
  std::atomic<int> start{0};
  std::vector<std::jthread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      start.fetch_add(1);
      while (start.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i) {
        loop.Post([&, t, i] {
          // Only the loop's thread runs closures: no lock needed here.
          in_order = in_order && next[t] == i;
          next[t] = i + 1;
          if (redraws != ran) in_order = false;  // the redraw of the previous one came first
          if (++ran == kThreads * kEach) {
            redraws_at_last_closure = redraws;
            loop.Stop();
          }
        });
      }
    });
  }
  loop.Run([&] { ++redraws; });
  posters.clear();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(ran, kThreads * kEach);
  EXPECT_EQ(redraws_at_last_closure, kThreads * kEach - 1);
  EXPECT_FALSE(loop.Post([&] { ++ran; }));  // dropped after Stop
  EXPECT_EQ(loop.Drain([&] { ++redraws; }), 0u);
  EXPECT_EQ(ran, kThreads * kEach);
}

TEST(Loop, InvalidationsCoalesceAndWakeOnce) {
  std::atomic<int> wakes{0};
  Loop loop([&] { wakes++; });
  loop.Invalidate();
  loop.Invalidate();
  loop.Invalidate();
  EXPECT_EQ(wakes.load(), 1);
  int redraws = 0;
  EXPECT_EQ(loop.Drain([&] { ++redraws; }), 0u);
  EXPECT_EQ(redraws, 1);
  loop.Invalidate();
  EXPECT_EQ(wakes.load(), 2);
}

// A closure that posts another (as a worker may, as fast as frames are
// drawn) does not hold the drain: what came meanwhile waits for the next
// one, which a wake of its own asks for, so the host reads its events first.
TEST(Loop, ADrainRunsWhatWasQueuedWhenItBegan) {
  std::atomic<int> wakes{0};
  Loop loop([&] { wakes++; });
  int ran = 0;
  std::function<void()> again = [&] {
    if (++ran < 3) loop.Post(again);
  };
  loop.Post(again);
  EXPECT_EQ(wakes.load(), 1);
  int redraws = 0;
  for (int drain = 1; drain <= 3; ++drain) {
    SCOPED_TRACE(drain);
    EXPECT_EQ(loop.Drain([&] { ++redraws; }), 1u);
    EXPECT_EQ(ran, drain);
    EXPECT_EQ(redraws, drain);
    EXPECT_EQ(wakes.load(), drain < 3 ? drain + 1 : 3) << "a wake for what is left";
  }
  EXPECT_EQ(loop.Drain([&] { ++redraws; }), 0u);
  loop.Post([] {});
  EXPECT_EQ(wakes.load(), 4) << "an emptied queue wakes on the next post";
}

TEST(Loop, ClosuresQueuedAtStopAreDropped) {
  Loop loop;
  int ran = 0;
  loop.Post([&] {
    ++ran;
    loop.Stop();
  });
  loop.Post([&] { ++ran; });
  loop.Drain({});
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(loop.Stopped());
}

}  // namespace
}  // namespace tandrel::ui::fw
