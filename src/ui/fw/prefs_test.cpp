/*
 * Checks how the preferences are derived from environment switches and from the desktop portal,
 * and when a change reaches the callback. The system source gets an injected environment and
 * either no bus or an explicit bus address, so the tester's own desktop settings don't decide a
 * result. The portal test goes from a bus without a portal to a light one and then a dark one, and
 * the last test checks the same notification rules on the in-memory source.
 */
#include "ui/fw/prefs.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/desktop/bus/testing/portal.h"

namespace tandrel::ui::fw {
namespace {

using platform::bus::testing::PrivateBus;
using platform::bus::testing::StandInPortal;

TEST(Preferences, SwitchesComeFromTheEnvironmentOnlyWhenExactlyOne) {
  struct Case {
    std::map<std::string, std::string> env;
    bool high_contrast, reduce_motion;
  } cases[] = {
      {{}, false, false},
      {{{"TANDREL_HIGH_CONTRAST", "1"}}, true, false},
      {{{"TANDREL_REDUCE_MOTION", "1"}}, false, true},
      {{{"TANDREL_HIGH_CONTRAST", "1"}, {"TANDREL_REDUCE_MOTION", "1"}}, true, true},
      {{{"TANDREL_HIGH_CONTRAST", "0"}, {"TANDREL_REDUCE_MOTION", "true"}}, false, false},
      {{{"TANDREL_HIGH_CONTRAST", ""}, {"TANDREL_REDUCE_MOTION", "1 "}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    // The returned pointer is borrowed from the case's map, which outlives the source. With the
    // bus off, dark must stay false in each case.
    auto prefs = SystemPreferences({.bus_address = {}, .use_bus = false, .getenv = [&](const char* name) -> const char* {
                                      auto it = c.env.find(name);
                                      return it == c.env.end() ? nullptr : it->second.c_str();
                                    }});
    EXPECT_EQ(prefs->Current(), (Preferences{false, c.high_contrast, c.reduce_motion}));
  }
}

TEST(Preferences, OnlyAColorSchemeOfOneIsDark) {
  const std::pair<std::optional<int64_t>, bool> cases[] = {
      {std::nullopt, false}, {0, false}, {1, true}, {2, false}, {3, false}, {-1, false}};
  for (auto [scheme, dark] : cases) {
    SCOPED_TRACE(scheme ? std::to_string(*scheme) : "none");
    EXPECT_EQ(DarkFromColorScheme(scheme), dark);
  }
}

TEST(Preferences, DarkFollowsTheDesktopPortalAndItsChanges) {
  PrivateBus daemon;
  ASSERT_FALSE(daemon.address().empty()) << "dbus-daemon did not start";
  const auto no_env = [](const char*) -> const char* { return nullptr; };
  {
    // A bus without a portal, and no bus at all: light.
    EXPECT_FALSE(SystemPreferences({.bus_address = daemon.address(), .use_bus = true, .getenv = no_env})->Current().dark);
    EXPECT_FALSE(SystemPreferences({.bus_address = "unix:path=/nonexistent/bus", .use_bus = true, .getenv = no_env})->Current().dark);
  }
  {
    StandInPortal light(daemon.address(), 2, true);
    // A portal that failed to start would also give light, so without this check the next
    // expectation could pass for the wrong reason.
    ASSERT_TRUE(light.ready());
    EXPECT_FALSE(SystemPreferences({.bus_address = daemon.address(), .use_bus = true, .getenv = no_env})->Current().dark);
  }
  StandInPortal portal(daemon.address(), 1, true);
  ASSERT_TRUE(portal.ready());
  auto prefs = SystemPreferences({.bus_address = daemon.address(), .use_bus = true, .getenv = no_env});
  EXPECT_TRUE(prefs->Current().dark);

  std::mutex mu;
  std::condition_variable cv;
  std::vector<bool> seen;
  prefs->OnChange([&] {
    // The callback may run on another thread than the test's, so `seen` is touched only under the
    // mutex.
    std::lock_guard lock(mu);
    seen.push_back(prefs->Current().dark);
    cv.notify_all();
  });
  // Another setting, and the same value again, notify nobody.
  portal.Change("org.freedesktop.appearance", "contrast", 1);
  portal.Change("org.freedesktop.appearance", "color-scheme", 1);
  portal.Change("org.freedesktop.appearance", "color-scheme", 0);
  portal.Change("org.freedesktop.appearance", "color-scheme", 1);
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= 2; }));
  // The portal starts at 1, so only the last two changes alter the value. A notification for
  // either of the first two would have put an extra true in front.
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST(Preferences, FixedPreferencesNotifyOnlyOnAChange) {
  FixedPreferences fixed;
  int calls = 0;
  fixed.OnChange([&] { ++calls; });
  fixed.Set({});
  fixed.Set({.dark = true});
  fixed.Set({.dark = true});
  fixed.OnChange(nullptr);
  fixed.Set({.high_contrast = true});
  // Only the first switch to dark counts: the default value and the repeat change nothing, and the
  // last Set comes after the callback was removed.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(fixed.Current(), (Preferences{.high_contrast = true}));
}

}  // namespace
}  // namespace tandrel::ui::fw
