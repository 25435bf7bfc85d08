#include "plan/inbox.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "plan/page.h"
#include "plan/testing/inputs.h"

namespace tandrel::plan {
namespace {

using namespace plantest;

TEST(Signal, From) {
  struct Case {
    std::string_view kind;
    std::string source;
    std::string name;
    std::string_view want;
  };
  const Case cases[] = {
      {"agent", "crash log", "bot", "bot, crash log"},
      {"agent", "crash log", "", "An agent, crash log"},
      {"agent", "", "bot", "Found by bot"},
      {"agent", "", "", "Found by an agent"},
      {"person", "support mail", "Ann", "support mail, added by Ann"},
      {"person", "support mail", "", "support mail"},
      {"person", "", "Ann", "Note by Ann"},
      {"person", "", "", "Note"},
      {"system", "", "Tandrel", "Note by Tandrel"},
      {"", "interview", "", "interview"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + "/" + c.source + "/" + c.name);
    Signal s;
    s.Author = {std::string(c.kind), c.name};
    s.Source = c.source;
    EXPECT_EQ(s.From(), c.want);
  }
}

// The Inbox as "id on near" lines, newest first.
std::string inbox(const Input& in) {
  std::string out;
  for (const Signal& s : Inbox(in)) out += s.ID + " " + s.On.Key + " " + s.Near + "\n";
  return out;
}

TEST(Inbox, ListsUnfiledSignalsNewestFirst) {
  Input in;
  in.Captured = {{"k:cart", "Cart", "Pay"}, {"k:pay", "Pay", "Pay"}};
  in.Epics = {makeEpic("e1", "One")};
  in.Signals = {makeSignal("s1", "oldest", "", "k:cart"), makeSignal("s2", "filed", "e1"),
                makeSignal("s3", "not captured", "", "k:gone"), makeSignal("s4", "no screen")};
  EXPECT_EQ(inbox(in), "s4  \ns3  \ns1 k:cart \n");
  std::vector<Signal> got = Inbox(in);
  EXPECT_EQ(got.back().On, (MapScreen{"k:cart", "Cart", "Pay"}));
  EXPECT_EQ(got.back().Text, "oldest");

  // Filed back, it returns to the place its age gives it.
  in.Signals[1].EpicID.clear();
  EXPECT_EQ(inbox(in), "s4  \ns3  \ns2  \ns1 k:cart \n");
  EXPECT_EQ(inbox(Input{}), "");
}

TEST(Inbox, NearIsTheEpicThatPlansTheScreenBeforeOneWithATaskOnIt) {
  auto input = [](bool b_captured, std::string task_status) {
    Input in;
    in.Captured = {{"k:cart", "Cart", "Pay"}, {"k:done", "Done", "Pay"}};
    store::Epic a = makeEpic("A", "Has a task on the cart");
    addTasks(in, a, {{task_status, "k:cart"}});
    store::Epic b = makeEpic("B", "Plans the cart");
    b.Screens = {makeScreen("changed", "Cart", "k:cart")};
    if (b_captured) {
      // A planned screen captured by its resolved task makes B Captured.
      addTasks(in, b, {{"resolved", "k:cart"}});
    }
    store::Epic c = makeEpic("C", "Also a task on the cart");
    addTasks(in, c, {{"open", "k:cart"}});
    in.Epics = {a, b, c};
    in.Signals = {makeSignal("s1", "about the cart", "", "k:cart"),
                  makeSignal("s2", "about done", "", "k:done")};
    return in;
  };
  struct Case {
    std::string_view name;
    Input in;
    std::string want;
  };
  const Case cases[] = {
      {"the later epic that plans it wins", input(false, "open"), "s2 k:done \ns1 k:cart B\n"},
      {"with that one captured, the first with a task", input(true, "open"),
       "s2 k:done \ns1 k:cart A\n"},
      {"a dismissed task still counts", input(true, "dismissed"), "s2 k:done \ns1 k:cart A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inbox(c.in), c.want);
  }
}

TEST(Inbox, AnEpicIsCapturedOnlyWhenAllItsPlannedScreensAre) {
  // B plans the cart after a screen the map shows; whether its second
  // planned screen is captured decides whether B is passed over.
  auto input = [](std::string second_status) {
    Input in;
    in.Captured = {{"k:pick", "Pick a plan", "Pay"}, {"k:cart", "Cart", "Pay"}};
    store::Epic a = makeEpic("A", "Has a task on the cart");
    addTasks(in, a, {{"open", "k:cart"}});
    store::Epic b = makeEpic("B", "Plans the cart");
    b.Screens = {makeScreen("new", "Pick a plan"), makeScreen("kept", "Home", "k:home"),
                 makeScreen("changed", "Cart", "k:cart")};
    addTasks(in, b, {{second_status, "k:cart"}});
    in.Epics = {a, b};
    in.Signals = {makeSignal("s1", "about the cart", "", "k:cart")};
    return in;
  };
  EXPECT_EQ(inbox(input("resolved")), "s1 k:cart A\n");
  EXPECT_EQ(inbox(input("working")), "s1 k:cart B\n");
}

TEST(Inbox, ATaskWithoutStatusIsNoLink) {
  Input in;
  in.Captured = {{"k:cart", "Cart", "Pay"}};
  store::Epic a = makeEpic("A", "Unknown comment");
  a.CommentIDs = {"c_unknown"};
  in.On["c_unknown"] = "k:cart";
  in.Epics = {a};
  in.Signals = {makeSignal("s1", "about the cart", "", "k:cart")};
  EXPECT_EQ(inbox(in), "s1 k:cart \n");
}

}  // namespace
}  // namespace tandrel::plan

namespace tandrel::plan {
namespace {

using namespace plantest;

// The epic near a screen by the rule itself: the first epic not at stage
// Captured that plans the screen, else the first such epic with a task
// comment on it; each epic read whole through its page.
std::string nearByRule(const Input& in, std::string_view key) {
  std::string fallback;
  for (const store::Epic& epic : in.Epics) {
    const std::optional<Page> page = BuildPage(epic.ID, in);
    if (page->Stage == Stage::Captured) continue;
    for (const Screen& s : page->Screens) {
      if (s.Shown == key) return epic.ID;
    }
    if (!fallback.empty()) continue;
    for (const std::string& id : epic.CommentIDs) {
      auto on = in.On.find(id);
      if (in.Statuses.contains(id) && on != in.On.end() && on->second == key) fallback = epic.ID;
    }
  }
  return fallback;
}

// The Inbox passes by most epics without reading them whole; on plans made at
// random from a few screens, statuses and kinds, with many epics captured,
// its answers are the rule's.
TEST(Inbox, NearAgreesWithTheRuleOnMadeUpPlans) {
  const std::vector<std::string> statuses = {"open",   "sent",     "working",  "blocked",
                                             "failed", "resolved", "resolved", "dismissed"};
  const std::vector<std::string> kinds = {"new", "changed", "kept"};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    Input in;
    for (int s = 0; s < 8; ++s) {
      in.Captured.push_back({"k:" + std::to_string(s), "Screen " + std::to_string(s), "Pay"});
    }
    for (int e = 0; e < 12; ++e) {
      store::Epic epic = makeEpic("e" + std::to_string(e), "Epic");
      for (std::size_t n = pick(4); n > 0; --n) {
        // Keys and names a little past the captured ones: some show nothing.
        const std::string s = std::to_string(pick(10));
        epic.Screens.push_back(pick(2) ? makeScreen(kinds[pick(3)], "Screen " + s, "k:" + s)
                                       : makeScreen("new", "Screen " + s));
      }
      std::vector<Task> tasks;
      for (std::size_t n = pick(4); n > 0; --n) {
        tasks.push_back({statuses[pick(statuses.size())], "k:" + std::to_string(pick(10))});
      }
      addTasks(in, epic, tasks);
      if (pick(4) == 0) epic.CommentIDs.push_back("c_without_status");
      in.Epics.push_back(epic);
    }
    for (int s = 0; s < 10; ++s) {
      in.Signals.push_back(makeSignal("s" + std::to_string(s), "about it", "",
                                      "k:" + std::to_string(s)));
    }
    in.On["c_without_status"] = "k:" + std::to_string(pick(10));

    for (const Signal& s : Inbox(in)) {
      SCOPED_TRACE(s.ID);
      EXPECT_EQ(s.Near, s.On.Key.empty() ? "" : nearByRule(in, s.On.Key));
    }
  }
}

}  // namespace
}  // namespace tandrel::plan
