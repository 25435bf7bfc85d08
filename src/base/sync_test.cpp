#include "base/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tandrel::base {
namespace {

using namespace std::chrono_literals;

TEST(Chan, UnbufferedSendCompletesOnlyWhenTaken) {
  Chan<int> ch;
  std::atomic<bool> sent{false};
  std::jthread sender([&] {
    ch.Send(7);
    sent = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent) << "no receiver yet";
  EXPECT_EQ(ch.Recv(), 7);
  sender.join();
  EXPECT_TRUE(sent);
}

TEST(Chan, SelectSendGivesUpWithoutHandingOver) {
  Chan<int> ch;
  Signal stop;
  bool sent = false;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(10ms);
    stop.Raise();
  });
  int got = Select({ch.SendCase(1, &sent), stop.Case()});
  EXPECT_EQ(got, 1);
  EXPECT_FALSE(sent);
  EXPECT_EQ(ch.TryRecv(), std::nullopt) << "the withdrawn offer must not reach a receiver";
}

TEST(Chan, BufferedAndClose) {
  Chan<std::string> ch(2);
  EXPECT_TRUE(ch.TrySend("a"));
  EXPECT_TRUE(ch.TrySend("b"));
  EXPECT_FALSE(ch.TrySend("c")) << "full";
  ch.Close();
  EXPECT_EQ(ch.Recv(), "a");
  EXPECT_EQ(ch.Recv(), "b");
  EXPECT_EQ(ch.Recv(), std::nullopt);
  EXPECT_FALSE(ch.Send("d"));
}

TEST(Chan, ManyProducersEveryValueArrivesOnce) {
  Chan<int> ch;
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::jthread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) ch.Send(t * kEach + i);
    });
  }
  std::vector<int> seen(kThreads * kEach, 0);
  for (int i = 0; i < kThreads * kEach; ++i) {
    std::optional<int> v;
    Signal never;
    ASSERT_EQ(Select({ch.RecvCase(&v), never.Case()}), 0);
    ++seen[*v];
  }
  for (int c : seen) EXPECT_EQ(c, 1);
}

TEST(Select, DeadlinesAndTimers) {
  Signal s;
  EXPECT_EQ(Select({s.Case()}, Clock::now() + 5ms), -1);
  EXPECT_EQ(Select({s.Case(), AfterCase(1ms)}), 1);
  s.Raise();
  EXPECT_EQ(Select({s.Case()}, Clock::now() + 5ms), 0);
  EXPECT_TRUE(s.WaitFor(0ms));
}

TEST(Once, RunsOnceAcrossThreads) {
  Once once;
  std::atomic<int> runs{0};
  {
    std::vector<std::jthread> ts;
    for (int i = 0; i < 8; ++i) ts.emplace_back([&] { once.Do([&] { ++runs; }); });
  }
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tandrel::base
