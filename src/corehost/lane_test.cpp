// The delivery lane: every note runs once, in the order posted, behind a lane
// that fills up; a note past the byte budget still goes; and the lane lets go
// of a job between reads.
#include "corehost/lane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tandrel::corehost {
namespace {

using namespace std::chrono_literals;

class quietOwner : public corejob::JobOwner {
 public:
  std::chrono::milliseconds pollInterval() const override { return 5ms; }
  corejob::Graces graces() const override { return {}; }
  void leaveJob(const corejob::Job&) override {}
  void logLine(std::string_view) override {}
};

std::shared_ptr<corejob::Job> makeJob(quietOwner& owner, std::string verb) {
  return std::make_shared<corejob::Job>(owner, corejob::JobSpec{std::move(verb), {}, nullptr, true});
}

TEST(DeliveryLane, RunsEveryNoteOnceInTheOrderPostedBehindAFullLane) {
  quietOwner owner;
  auto a = makeJob(owner, "capture");
  auto b = makeJob(owner, "attribute");
  auto blocks = corejob::RecordBlocks::Make();
  std::vector<std::string> ran;  // the lane thread's alone until drained
  int slow = 200;                // the first notes wait, so the reading side fills the lane
  deliveryLane lane(*blocks, [&](corejob::Job& job, std::span<const deliveryLane::stepNote> notes) {
    if (slow > 0 && slow--) std::this_thread::sleep_for(50us);
    for (const auto& n : notes) {
      ran.push_back(job.Verb() + (n.attribute ? " a " : " c ") + std::string(n.params) + " " +
                    std::to_string(n.weight));
    }
  });
  std::vector<std::string> want;
  const std::string huge(size_t{20} << 20, 'h');  // past the byte budget: it still goes, alone
  for (int i = 0; i < 5000; ++i) {
    const bool on_b = i % 3 == 0;
    std::string params = i == 2500 ? huge : "p" + std::to_string(i);
    const std::string sent = params;
    if (i % 7 == 0) {
      lane.post([&ran, i] { ran.push_back("fn " + std::to_string(i)); });
      want.push_back("fn " + std::to_string(i));
    }
    lane.postStep(on_b ? b : a, params, i, on_b);
    want.push_back((on_b ? "attribute a " : "capture c ") + sent + " " + std::to_string(i));
    if (i % 1000 == 0) lane.flush();
  }
  lane.drain();
  ASSERT_EQ(ran.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(ran[i], want[i]) << "note " << i;
  // Posting goes on after a drain.
  std::string last = "last";
  lane.postStep(a, last, 1, false);
  lane.close();
  EXPECT_EQ(ran.back(), "capture c last 1");
}

TEST(DeliveryLane, LetsGoOfAJobBetweenReads) {
  quietOwner owner;
  auto blocks = corejob::RecordBlocks::Make();
  int steps = 0;
  deliveryLane lane(*blocks, [&](corejob::Job&, std::span<const deliveryLane::stepNote> notes) {
    steps += static_cast<int>(notes.size());
  });
  std::weak_ptr<corejob::Job> gone;
  {
    auto job = makeJob(owner, "capture");
    gone = job;
    for (int i = 0; i < 3; ++i) {
      std::string params = "{}";
      lane.postStep(job, params, 2, false);
    }
  }
  // The lane is woken as the reading thread goes to wait for input.
  lane.flush();
  for (int i = 0; i < 2000 && !gone.expired(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(gone.expired()) << "the lane still holds a job nothing else holds";
  lane.drain();
  EXPECT_EQ(steps, 3);
}

}  // namespace
}  // namespace tandrel::corehost
