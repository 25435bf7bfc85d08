/*
 * Runs channels, Select, signals and Once across real threads and checks that each value is handed
 * over exactly once or not at all. Tests tell outcomes apart by the index Select returns, which is
 * the position of the case in the list, or -1 for its own deadline. Shared results are read only
 * after the threads that write them are joined, or are atomic or locked.
 */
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
  // Gives the sender time to post its offer. If it starts late the check below still holds,
  // because sent cannot turn true before a receive.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent) << "no receiver yet";
  EXPECT_EQ(ch.Recv(), 7);
  // Recv can return before the sender has stored to sent, so the join must come first.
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
  // The send posts an offer and stays pending until stop is raised; Select then withdraws the
  // offer and returns 1, the index of the stop case.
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
  // Closing keeps what is buffered: receives take a and b first and report the end only once the
  // buffer is empty.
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
      // Numbers are unique across producers: thread 2 at i = 3 sends 1003, so each slot of seen
      // must end at exactly one.
      for (int i = 0; i < kEach; ++i) ch.Send(t * kEach + i);
    });
  }
  std::vector<int> seen(kThreads * kEach, 0);
  for (int i = 0; i < kThreads * kEach; ++i) {
    std::optional<int> v;
    // Never raised, so the receive must win; it makes each receive go through a Select of two
    // cases.
    Signal never;
    ASSERT_EQ(Select({ch.RecvCase(&v), never.Case()}), 0);
    ++seen[*v];
  }
  for (int c : seen) EXPECT_EQ(c, 1);
}

// Senders and receivers that give up at random moments: a value counts as sent
// exactly when one receiver got it, whichever side gave up, and a receiver
// that got nothing reports its other case.
TEST(Select, GivingUpNeverLosesOrDoublesAValue) {
  constexpr int kSenders = 3, kEach = 3000;
  Chan<int> a, b;
  std::atomic<bool> done{false};
  // Needs no lock: each sender writes only its own range of slots, and the totals are read after
  // the join. Both receivers can write to seen, hence its mutex.
  std::vector<int> sent_count(kSenders * kEach, 0);
  std::mutex seen_mu;
  std::vector<int> seen(kSenders * kEach, 0);
  std::vector<std::jthread> threads;
  for (int t = 0; t < kSenders; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const int v = t * kEach + i;
        bool sent = false;
        Chan<int> ch = (i % 2 == 0) ? a : b;
        // Every third send gives up by a timer case, the others by a deadline.
        int got = (i % 3 == 0) ? Select({ch.SendCase(v, &sent), AfterCase(std::chrono::microseconds(i % 50))})
                               : Select({ch.SendCase(v, &sent)}, Clock::now() + std::chrono::microseconds(i % 40));
        // A send that gave up yields 1 from the timer case or -1 from the deadline, and sent must
        // be false for both.
        EXPECT_EQ(got == 0, sent) << "the send case fires exactly when its value went";
        if (sent) ++sent_count[v];
      }
    });
  }
  auto receive = [&](int seed) {
    unsigned k = static_cast<unsigned>(seed);
    while (!done) {
      std::optional<int> x, y;
      Signal quick;
      // Every fourth signal is raised before the Select starts, so it competes with sends that may
      // already be waiting.
      if (++k % 4 == 0) quick.Raise();
      int got = (k % 3 == 0) ? Select({a.RecvCase(&x), b.RecvCase(&y), quick.Case()},
                                      Clock::now() + std::chrono::microseconds(k % 30))
                             : Select({a.RecvCase(&x), b.RecvCase(&y), AfterCase(std::chrono::microseconds(k % 20))});
      std::lock_guard lock(seen_mu);
      if (got == 0) {
        ASSERT_TRUE(x.has_value());
        EXPECT_FALSE(y.has_value());
        ++seen[*x];
      } else if (got == 1) {
        ASSERT_TRUE(y.has_value());
        EXPECT_FALSE(x.has_value());
        ++seen[*y];
      } else {
        // Covers index 2 and also -1, when the deadline passes first.
        EXPECT_FALSE(x.has_value() || y.has_value()) << "a value taken by a case that did not fire";
      }
    }
  };
  {
    std::jthread r1(receive, 1), r2(receive, 2);
    // The receivers must still be running while the senders finish, so done is set only
    // afterwards. The end of the block then joins the receivers, before seen is read.
    threads.clear();  // joins the senders
    done = true;
  }
  for (size_t v = 0; v < seen.size(); ++v) ASSERT_EQ(seen[v], sent_count[v]) << "value " << v;
}

TEST(Select, DeadlinesAndTimers) {
  Signal s;
  EXPECT_EQ(Select({s.Case()}, Clock::now() + 5ms), -1);
  EXPECT_EQ(Select({s.Case(), AfterCase(1ms)}), 1);
  s.Raise();
  // The signal stays raised, so the first pass finds it and the deadline plays no part.
  EXPECT_EQ(Select({s.Case()}, Clock::now() + 5ms), 0);
  EXPECT_TRUE(s.WaitFor(0ms));
}

TEST(Once, RunsOnceAcrossThreads) {
  Once once;
  std::atomic<int> runs{0};
  {
    std::vector<std::jthread> ts;
    // The end of the block joins all eight threads before runs is compared.
    for (int i = 0; i < 8; ++i) ts.emplace_back([&] { once.Do([&] { ++runs; }); });
  }
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tandrel::base
