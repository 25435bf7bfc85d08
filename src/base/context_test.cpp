/*
 * Checks how contexts end and what they hand down: cancellation reaching children and callbacks,
 * deadlines noticed on looking, values that survive WithoutCancel, and registrations dropped
 * before, during and from inside their callback. Threads are used where one side must block while
 * another acts, with Signals fixing the order. The short sleeps give a thread time to reach its
 * blocking call.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tandrel::base {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenAndCallbacks) {
  auto [parent, cancel] = WithCancel(Background());
  auto [child, cancel_child] = WithCancel(parent);
  std::atomic<int> called{0};
  auto reg = child.OnDone([&] { ++called; });
  EXPECT_TRUE(child.Err().has_value());
  cancel();
  ASSERT_FALSE(child.Err().has_value());
  EXPECT_TRUE(Is(child.Err().error(), ErrCanceled));
  EXPECT_EQ(child.Err().error().Message(), "context canceled");
  EXPECT_EQ(called, 1);
  cancel();  // twice is harmless
  EXPECT_EQ(called, 1);
  // A child made from an ended parent starts ended.
  auto [late, c3] = WithCancel(parent);
  EXPECT_FALSE(late.Err().has_value());
}

TEST(Context, DeadlineIsNoticedByWaitersAndErr) {
  auto [ctx, cancel] = WithTimeout(Background(), 10ms);
  EXPECT_TRUE(ctx.Err().has_value());
  // The 5s is only an upper bound; true means the context ended and not that the wait ran out.
  EXPECT_TRUE(ctx.WaitDone(5s)) << "a waiter sees the deadline pass";
  EXPECT_TRUE(Is(ctx.Err().error(), ErrDeadlineExceeded));
  EXPECT_EQ(ctx.Err().error().Message(), "context deadline exceeded");
  // The child's deadline is never later than the parent's.
  auto [parent, pc] = WithTimeout(Background(), 1h);
  auto [child, cc] = WithTimeout(parent, 2h);
  EXPECT_EQ(child.Deadline(), parent.Deadline());
  // ctx has already ended, so Sleep gives its error instead of success.
  auto st = Sleep(ctx, 1s);
  EXPECT_FALSE(st.has_value());
}

TEST(Context, ValuesAndWithoutCancel) {
  // Keys are compared by address, so these two differ although both hold 0.
  static const int key_a = 0, key_b = 0;
  auto [base_ctx, cancel] = WithCancel(Background());
  Context ctx = WithValue(WithValue(base_ctx, &key_a, std::string("a")), &key_b, 2);
  ASSERT_NE(ctx.Value(&key_a), nullptr);
  EXPECT_EQ(std::any_cast<std::string>(*ctx.Value(&key_a)), "a");
  EXPECT_EQ(std::any_cast<int>(*ctx.Value(&key_b)), 2);
  Context kept = WithoutCancel(ctx);
  cancel();
  EXPECT_FALSE(ctx.Err().has_value());
  EXPECT_TRUE(kept.Err().has_value()) << "cancellation is dropped";
  EXPECT_EQ(std::any_cast<int>(*kept.Value(&key_b)), 2) << "values are kept";
  EXPECT_EQ(kept.Deadline(), std::nullopt);
}

TEST(Context, DroppedRegistrationIsNotCalled) {
  auto [ctx, cancel] = WithCancel(Background());
  std::atomic<int> called{0};
  { auto reg = ctx.OnDone([&] { ++called; }); }
  cancel();
  EXPECT_EQ(called, 0);
  auto reg = ctx.OnDone([&] { ++called; });
  EXPECT_EQ(called, 1) << "registering on an ended context runs at once";
}

// A callback may touch what its registration's owner frees once the drop
// returns (a call the callback cancels, say), so the drop waits for a
// callback that runs on another thread, and not for one that drops itself.
TEST(Context, DroppingARegistrationWaitsForItsRunningCallback) {
  // Steps: the canceller enters the callback and blocks on release, the dropper then resets the
  // registration, and only after release is raised may the drop return.
  auto [ctx, cancel] = WithCancel(Background());
  Signal entered, release;
  std::atomic<bool> finished{false}, dropped{false};
  auto reg = std::make_unique<Context::Registration>(ctx.OnDone([&] {
    entered.Raise();
    release.Wait();
    finished = true;
  }));
  std::jthread canceller([&cancel = cancel] { cancel(); });
  entered.Wait();
  std::jthread dropper([&] {
    reg.reset();
    dropped = true;
  });
  // Gives the dropper time to go wrong: a drop that did not wait would have set dropped by now.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(dropped) << "the drop returned while its callback ran";
  release.Raise();
  dropper.join();
  // Holds once the dropper is joined, because its drop could return only after the callback had
  // ended.
  EXPECT_TRUE(finished);

  auto [own, end] = WithCancel(Background());
  std::unique_ptr<Context::Registration> self;
  // The callback destroys the registration it was made for, on the thread that runs Cancel.
  // Waiting for itself there would block forever, hence the runner check in the destructor.
  self = std::make_unique<Context::Registration>(own.OnDone([&] { self.reset(); }));
  end();
  EXPECT_EQ(self, nullptr) << "a callback dropping its own registration goes on";
}

TEST(Context, SelectWakesOnCancelFromAnotherThread) {
  auto [ctx, cancel] = WithCancel(Background());
  std::jthread t([&cancel = cancel] {
    std::this_thread::sleep_for(10ms);
    cancel();
  });
  Signal never;
  // Index 1 is the context's case; never is not raised, so only the cancel can wake the Select.
  EXPECT_EQ(Select({never.Case(), ctx.Case()}), 1);
}

}  // namespace
}  // namespace tandrel::base
