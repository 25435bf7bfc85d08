#include "app/root/freer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tandrel::app {
namespace {

// Notes the thread each value is freed on; a nested value is owned by the
// same freer and let go of from inside this one's destructor.
struct noted {
  std::mutex* mu;
  std::vector<std::thread::id>* freedOn;
  std::shared_ptr<noted> nested;
  noted(std::mutex* m, std::vector<std::thread::id>* f) : mu(m), freedOn(f) {}
  ~noted() {
    nested.reset();
    std::lock_guard lock(*mu);
    freedOn->push_back(std::this_thread::get_id());
  }
};

TEST(Freer, FreesWhatItsHoldersLetGoOfOnItsOwnThreadEachOnceAndAllBeforeItEnds) {
  std::mutex mu;
  std::vector<std::thread::id> freed_on;
  const auto here = std::this_thread::get_id();
  std::shared_ptr<noted> outlives;
  {
    Freer f;
    std::vector<std::shared_ptr<noted>> held;
    for (int i = 0; i < 50; ++i) {
      held.push_back(f.Make<noted>(&mu, &freed_on));
      held.back()->nested = f.Make<noted>(&mu, &freed_on);
    }
    outlives = f.Make<noted>(&mu, &freed_on);
    std::jthread other([&] { held.resize(25); });  // the last holder on another thread
    other.join();
    held.clear();
  }  // joined: everything let go of is freed by now
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(freed_on.size(), 100u);
    for (auto id : freed_on) EXPECT_NE(id, here);
  }
  // Let go of after its freer ended: freed at once, here.
  outlives.reset();
  std::lock_guard lock(mu);
  ASSERT_EQ(freed_on.size(), 101u);
  EXPECT_EQ(freed_on.back(), here);
}

}  // namespace
}  // namespace tandrel::app
