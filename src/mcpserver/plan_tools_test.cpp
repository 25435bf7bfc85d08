// The plan tools over a real store: an agent's epic from creation to its
// planned screens, what it may not change of a person's, the argument
// refusals as a table, and the store's limits on planned screens and the Inbox.
#include <gtest/gtest.h>

#include "base/json_codec.h"
#include "mcpserver/testing/tool_fixture.h"
#include "store/collab/epics.h"
#include "store/collab/plan.h"

namespace tandrel::mcpserver {
namespace {

using testing::kBg;
using J = base::JsonValue;

using testing::kPerson;

// Sets what a tool answers against what the store holds: the helpers read and write through st_
// directly, around the tools, while server(), ok() and refused() come from the ToolTest base. A
// failed store call is recorded with EXPECT and the helper still returns a value, so the test runs
// on. A caller that takes front() of a list needs at least one item to be stored.
class PlanToolsTest : public testing::ToolTest {
 protected:
  std::vector<store::Epic> epics() {
    auto got = store::ListEpics(kBg, *st_);
    // The message after << is evaluated only when the check fails, so error() is not asked of a
    // successful result.
    EXPECT_TRUE(got) << got.error().Message();
    return got.value_or(std::vector<store::Epic>{});
  }
  std::vector<store::Signal> signals() {
    auto got = store::ListSignals(kBg, *st_);
    EXPECT_TRUE(got) << got.error().Message();
    return got.value_or(std::vector<store::Signal>{});
  }
  // Goes to the store with kPerson as the author, so the epic belongs to someone other than the
  // agent behind the server. An empty id comes back when the store refuses.
  std::string personEpic() {
    auto e = store::AddEpic(kBg, *st_, "Ann's epic", kPerson);
    EXPECT_TRUE(e) << e.error().Message();
    return e ? e->ID : "";
  }
};

// One epic is carried through the whole test, and later steps build on earlier ones: the id from
// create_epic feeds every update, and the name set at the start must outlive the blank update.
TEST_F(PlanToolsTest, AnAgentShapesAnEpicOfItsOwn) {
  Server& me = server("acc-1");
  J empty = ok(me, "get_plan", J::object());
  // The whole text is compared, which pins the key order too, and that an empty plan still writes
  // its empty list and its 0.
  EXPECT_EQ(empty.dump(), R"({"areas":[],"inbox":0,"fromPlan":{"untrusted":true}})");

  J made = ok(me, "create_epic", J{{"name", "Report in four steps"}});
  // A reference into made, so made has to stay alive and unchanged while row is read.
  const J& row = made["epic"];
  EXPECT_EQ(row["column"], "later");
  EXPECT_EQ(row["stage"], "idea");
  EXPECT_TRUE(row["yours"].get<bool>());
  EXPECT_EQ(row["authorKind"], "agent");
  EXPECT_EQ(row["fromPlan"]["author"], "acc-1");
  EXPECT_EQ(made["fromPlan"]["name"], "Report in four steps");
  EXPECT_FALSE(made["fromPlan"].contains("area"));
  EXPECT_EQ(made["screens"].dump(), "[]");
  const std::string id = row["id"].get<std::string>();
  // The reply said "later" while the stored horizon is empty: the column is worked out for the
  // reply, and the store keeps that nobody chose one.
  EXPECT_EQ(epics().front().Horizon, "");

  // The spaces around "next" are accepted and dropped. Case is not forgiven in the same way: the
  // refusal table below has "Now" turned down.
  J placed = ok(me, "update_epic", J{{"id", id}, {"horizon", " next "}, {"why", "It is slow"},
                                     {"not_doing", "Exports\nSharing"}});
  EXPECT_EQ(placed["epic"]["column"], "next");
  EXPECT_EQ(placed["fromPlan"]["why"], "It is slow");
  // One string goes in and a list comes out, split at the line break.
  EXPECT_EQ(placed["fromPlan"]["notDoing"], J::array({"Exports", "Sharing"}));
  // Blank words leave what is stored.
  ok(me, "update_epic", J{{"id", id}, {"why", "   "}, {"name", "Report in four steps"}});
  EXPECT_EQ(epics().front().Why, "It is slow");

  // The empty line between the two items must not become an item: three lines go in, two come out.
  J screens = ok(me, "add_epic_screen", J{{"epic_id", id}, {"kind", "new"}, {"name", "Summary"},
                                          {"on", "Total\n\nCoupon"}});
  EXPECT_EQ(screens["epicId"], id);
  // ASSERT rather than EXPECT, because the next line indexes the first screen.
  ASSERT_EQ(screens["screens"].size(), 1u);
  const J& planned = screens["screens"][0];
  EXPECT_EQ(planned["kind"], "new");
  EXPECT_EQ(planned["state"], "draft");
  EXPECT_EQ(planned["fromPlan"]["on"], J::array({"Total", "Coupon"}));
  const std::string sid = planned["id"].get<std::string>();
  // Only states is passed, so the name and the "on" list must come through untouched. The tool
  // takes the planned screen's id alone and finds the epic from it, since the reply again lists
  // that epic's screens.
  J updated = ok(me, "update_epic_screen", J{{"id", sid}, {"states", "empty, offline"}});
  EXPECT_EQ(updated["screens"][0]["fromPlan"]["name"], "Summary");
  EXPECT_EQ(updated["screens"][0]["fromPlan"]["on"], J::array({"Total", "Coupon"}));
  EXPECT_EQ(updated["screens"][0]["fromPlan"]["states"], "empty, offline");
  EXPECT_EQ(ok(me, "remove_epic_screen", J{{"id", sid}})["screens"].dump(), "[]");

  J plan = ok(me, "get_plan", J::object());
  // An epic without an area is still listed, under one area entry whose name is empty.
  ASSERT_EQ(plan["areas"].size(), 1u);
  EXPECT_EQ(plan["areas"][0]["fromPlan"]["name"], "");
  EXPECT_EQ(plan["areas"][0]["epics"][0]["id"], id);
  EXPECT_EQ(ok(me, "get_epic", J{{"id", id}})["epic"]["id"], id);
}

// Every case runs against the same two epics, one of the agent's and one of a person's. Because no
// call may change anything, the cases do not depend on their order.
TEST_F(PlanToolsTest, RefusalsWriteNothing) {
  Server& me = server("acc-1");
  const std::string mine = ok(me, "create_epic", J{{"name", "Mine"}})["epic"]["id"].get<std::string>();
  const std::string theirs = personEpic();
  // Gives the person's epic a planned screen, so that update_epic_screen can be tried with an id
  // that exists but is not the agent's to change. The values are matched to the fields of
  // EpicScreen by position, so reordering those fields would shift them.
  auto added = store::AddEpicScreen(kBg, *st_, theirs, store::EpicScreen{"", "", 0, "new", "Theirs", "", {}, "", ""}, kPerson);
  // Has to stop the test on failure, as the table reads added->ID.
  ASSERT_TRUE(added) << added.error().Message();
  const std::string not_mine_msg =
      "this epic is not yours to change: only a person changes an epic another author made. Put "
      "what you found to the person with add_signal";
  const std::string horizon_msg =
      "horizon must be now, next or later; nobody puts an epic in launched, it stands there once "
      "its screens are captured";
  struct Case {
    std::string_view tool;
    J args;
    std::string want;
  };
  // Length cases sit one over the limit: 121 for 120, 41 for 40, 4001 for 4000. "../j" fails on
  // the form of the id, while "j-none" is well formed and fails only at the lookup. The cases
  // about kind, name and screen_id use the agent's own epic, since with the person's the ownership
  // refusal would be the answer.
  const Case cases[] = {
      {"create_epic", J{{"name", "  "}}, "name is empty"},
      {"create_epic", J{{"name", std::string(121, 'n')}}, "name has 121 characters; the limit is 120"},
      {"create_epic", J{{"name", "A"}, {"horizon", "launched"}}, horizon_msg},
      {"create_epic", J{{"name", "A"}, {"horizon", "Now"}}, horizon_msg},
      {"create_epic", J{{"name", "A"}, {"appetite", std::string(41, 'a')}},
       "appetite has 41 characters; the limit is 40"},
      {"create_epic", J{{"name", "A"}, {"area", "Checkout"}},
       "the plan has no area of that name, and only a person adds one. get_plan lists its areas; "
       "leave area out to put the epic in none"},
      {"create_epic", J{{"name", "A"}, {"journey", "j-none"}},
       "there is no captured journey j-none; list_journeys lists them"},
      {"create_epic", J{{"name", "A"}, {"journey", "../j"}},
       "journey is not a Tandrel id; pass it exactly as a tool returned it"},
      {"update_epic", J{{"id", theirs}, {"why", "because"}}, not_mine_msg},
      {"update_epic", J{{"id", "ep_none"}}, "there is no epic ep_none; get_plan lists the epics"},
      {"get_epic", J{{"id", "ep_none"}}, "there is no epic ep_none; get_plan lists the epics"},
      {"get_epic", J::object(), "id is required"},
      {"add_epic_screen", J{{"epic_id", theirs}, {"kind", "new"}, {"name", "S"}}, not_mine_msg},
      {"add_epic_screen", J{{"epic_id", mine}, {"kind", "New"}}, "kind must be new, changed or kept"},
      {"add_epic_screen", J{{"epic_id", mine}, {"kind", "new"}, {"screen_id", "scr_1"}},
       "a new screen names no captured one: leave screen_id out, or pass kind changed"},
      {"add_epic_screen", J{{"epic_id", mine}, {"kind", "kept"}},
       "a kept screen names the captured screen: pass screen_id, from list_screens"},
      {"add_epic_screen", J{{"epic_id", mine}, {"kind", "new"}}, "name is required for a new screen"},
      {"add_epic_screen", J{{"epic_id", mine}, {"kind", "changed"}, {"screen_id", "scr_none"}},
       "there is no captured screen scr_none; list_screens gives the ids"},
      {"update_epic_screen", J{{"id", added->ID}, {"name", "Mine now"}},
       "this screen's epic is not yours to change: only a person changes an epic another author "
       "made. Put what you found to the person with add_signal"},
      {"remove_epic_screen", J{{"id", "es_none"}},
       "there is no planned screen es_none; get_epic lists an epic's screens"},
      {"add_signal", J{{"text", ""}}, "text is empty"},
      {"add_signal", J{{"text", std::string(4001, 't')}}, "text has 4001 characters; the limit is 4000"},
      {"add_signal", J{{"text", "t"}, {"screen_id", "scr_none"}},
       "there is no captured screen scr_none; list_screens gives the ids"},
  };
  // Taken after the setup, so both epics are in it and any later difference comes from a refused
  // call.
  const std::vector<store::Epic> before = epics();
  for (const Case& c : cases) {
    // Names the tool and its arguments in a failure, as all cases share the same three checks.
    SCOPED_TRACE(std::string(c.tool) + " " + c.args.dump());
    EXPECT_EQ(refused(me, c.tool, c.args), c.want);
    EXPECT_EQ(epics(), before);
    EXPECT_TRUE(signals().empty());
  }
  // The person's epic still reads, as the person's.
  J page = ok(me, "get_epic", J{{"id", theirs}});
  EXPECT_EQ(page["epic"]["authorKind"], "person");
  EXPECT_FALSE(page["epic"]["yours"].get<bool>());
}

// These limits are the store's, not the tools': the reply is a short lead-in from the tool
// followed by the store's own message.
TEST_F(PlanToolsTest, TheStoresLimitsComeBackInTheirOwnWords) {
  Server& me = server("acc-1");
  const std::string id = ok(me, "create_epic", J{{"name", "Many"}})["epic"]["id"].get<std::string>();
  // S0 to S39 fill the epic to exactly 40, so the next one, S40, is the first that can be refused.
  for (int i = 0; i < 40; ++i) {
    ok(me, "add_epic_screen", J{{"epic_id", id}, {"kind", "new"}, {"name", "S" + std::to_string(i)}});
  }
  EXPECT_EQ(refused(me, "add_epic_screen", J{{"epic_id", id}, {"kind", "new"}, {"name", "S40"}}),
            "the store refused the screen: store: plan is not valid: an epic plans 40 screens at most");
  EXPECT_EQ(epics().front().Screens.size(), 40u);

  J sig = ok(me, "add_signal", J{{"text", "The coupon field is hidden"}, {"source", "#support,\n  Tovrin"}});
  EXPECT_EQ(sig["inbox"], 1);
  // The line break and the two spaces after it collapse into a single space, which keeps the
  // source on one line.
  EXPECT_EQ(signals().front().Source, "#support, Tovrin");
  EXPECT_EQ(signals().front().Author, (store::Actor{"agent", "acc-1"}));
  // Starts at 1 because the tool's signal already holds one place. With a limit of 500 the loop
  // adds 499, written straight to the store.
  for (int i = 1; i < store::kInboxLimit; ++i) {
    store::Signal s;
    s.Text = "s" + std::to_string(i);
    ASSERT_TRUE(store::AddSignal(kBg, *st_, s, kPerson));
  }
  const std::string full = refused(me, "add_signal", J{{"text", "one more"}});
  // Only the start of the message is fixed here, so the store may word the rest as it likes.
  EXPECT_TRUE(full.starts_with("the signal was not added: store: plan is not valid")) << full;
  // The refused signal left the count at the limit, and get_plan must report the same number.
  EXPECT_EQ(signals().size(), 500u);
  EXPECT_EQ(ok(me, "get_plan", J::object())["inbox"], 500);
}

}  // namespace
}  // namespace tandrel::mcpserver
