#include "platform/desktop/bus/bus.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/desktop/bus/testing/portal.h"

namespace tandrel::platform::bus {
namespace {

using testing::PrivateBus;
using testing::StandInPortal;

TEST(Bus, ReadsThePortalsColorSchemeThroughEitherMethod) {
  PrivateBus daemon;
  ASSERT_FALSE(daemon.address().empty()) << "dbus-daemon did not start";
  struct Case {
    const char* name;
    bool read_one;
    uint32_t scheme;
  } cases[] = {{"ReadOne, dark", true, 1}, {"ReadOne, light", true, 2}, {"Read alone, dark", false, 1},
               {"Read alone, no preference", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case: the previous portal has left the bus at the end of its iteration,
    // so the name has one owner, answering with this case's scheme and methods.
    StandInPortal portal(daemon.address(), c.scheme, c.read_one);
    ASSERT_TRUE(portal.ready());
    auto bus = Connection::Open(daemon.address());
    ASSERT_TRUE(bus) << bus.error().Message();
    auto v = ReadPortalSetting(**bus, kAppearance, kColorScheme);
    ASSERT_TRUE(v) << v.error().Message();
    // The portal sends a uint32, which arrives widened to int64_t. Read wraps it in a second
    // variant, yet both methods must give the same plain value.
    EXPECT_EQ(*v, Value(int64_t{c.scheme}));
  }
}

TEST(Bus, ReportsAnUnknownSettingAndAMissingPortal) {
  PrivateBus daemon;
  ASSERT_FALSE(daemon.address().empty());
  auto bus = Connection::Open(daemon.address());
  ASSERT_TRUE(bus) << bus.error().Message();
  // Nobody owns the portal's name yet and the daemon starts no services, so the error is the
  // daemon's own ServiceUnknown. The same connection must still work once a portal appears below.
  auto none = ReadPortalSetting(**bus, kAppearance, kColorScheme);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().Message().find("ServiceUnknown"), std::string::npos) << none.error().Message();

  StandInPortal portal(daemon.address(), 1, true);
  ASSERT_TRUE(portal.ready());
  auto unknown = ReadPortalSetting(**bus, kAppearance, "contrast");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().Message().find("NotFound"), std::string::npos) << unknown.error().Message();

  EXPECT_FALSE(Connection::Open("unix:path=/nonexistent/bus-socket"));
}

TEST(Bus, DeliversTheWatchedSettingsChangesOnly) {
  PrivateBus daemon;
  ASSERT_FALSE(daemon.address().empty());
  StandInPortal portal(daemon.address(), 2, true);
  ASSERT_TRUE(portal.ready());
  auto bus = Connection::Open(daemon.address());
  ASSERT_TRUE(bus) << bus.error().Message();
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Value> seen;
  ASSERT_TRUE(WatchPortalSetting(**bus, std::string(kAppearance), std::string(kColorScheme), [&](const Value& v) {
    std::lock_guard lock(mu);
    seen.push_back(v);
    cv.notify_all();
  }));
  // The match is in place once a call after it has come back.
  ASSERT_TRUE(ReadPortalSetting(**bus, kAppearance, kColorScheme));
  // The first change differs from the watch in its key alone, the second in its namespace alone.
  // Both carry 7, so a wrong delivery would show in seen. One sender's signals keep their order,
  // so both have been dealt with by the time 1 and 0 arrive.
  portal.Change("org.freedesktop.appearance", "accent-color", 7);
  portal.Change("org.example", "color-scheme", 7);
  portal.Change("org.freedesktop.appearance", "color-scheme", 1);
  portal.Change("org.freedesktop.appearance", "color-scheme", 0);
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= 2; }));
  EXPECT_EQ(seen, (std::vector<Value>{int64_t{1}, int64_t{0}}));
}

TEST(Bus, CallsWithBasicArgumentsAndReadsBasicReplies) {
  PrivateBus daemon;
  ASSERT_FALSE(daemon.address().empty());
  auto bus = Connection::Open(daemon.address());
  ASSERT_TRUE(bus) << bus.error().Message();
  // The daemon's own methods: one string in, a bool or a string out.
  auto has = (*bus)->Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                          {std::string("org.freedesktop.DBus")});
  ASSERT_TRUE(has) << has.error().Message();
  EXPECT_EQ(*has, std::vector<Value>{true});
  auto id = (*bus)->Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", {});
  ASSERT_TRUE(id) << id.error().Message();
  ASSERT_EQ(id->size(), 1u);
  // The daemon's id is 128 bits written in hexadecimal, hence 32 characters.
  EXPECT_EQ(std::get<std::string>(id->front()).size(), 32u);
  std::string name;
  auto wrong = (*bus)->Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NoSuchMethod",
                            {}, std::chrono::seconds(2), &name);
  EXPECT_FALSE(wrong);
  EXPECT_EQ(name, "org.freedesktop.DBus.Error.UnknownMethod");
  // An empty path is refused even though the interface and member are filled in.
  EXPECT_FALSE((*bus)->OnSignal({"", "org.example", "Changed"}, [](const std::vector<Value>&) {}));
}

}  // namespace
}  // namespace tandrel::platform::bus
