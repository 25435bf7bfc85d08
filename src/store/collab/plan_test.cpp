// The plan on a real store file: signals and the Inbox limit of 500, the
// aspiration, areas with their order, objectives and bands, and placing
// epics, with the person rule in code and the triggers behind it.
#include "store/collab/plan.h"

#include <gtest/gtest.h>

#include <functional>

#include "store/collab/epics.h"
#include "store/collab/internal/epics.h"
#include "store/internal/raw.h"
#include "store/testing/planning_fixture.h"

namespace tandrel::store {
namespace {

using namespace planningtest;

// Sets only the words and the epic. An empty epic means the Inbox, and the fields left at their
// defaults let a test spoil one of them at a time.
Signal words(std::string text, std::string epic = "") {
  Signal s;
  s.Text = std::move(text);
  s.EpicID = std::move(epic);
  return s;
}

// The helpers that call the store record a failure with EXPECT and hand back an empty value, so a
// broken setup step marks the test failed but lets it run on.
class PlanTest : public PlanningTest {
 protected:
  // The actor matters more than the title: whoever creates the epic is its author, which decides
  // whether an agent may later place it.
  std::string newEpic(const Actor& actor) {
    auto e = AddEpic(kBg, store(), "Checkout", actor);
    EXPECT_TRUE(e) << e.error().Message();
    return e ? e->ID : "";
  }
  // The default actor is a person because a signal that names an epic is refused from anyone else,
  // so the same helper serves the Inbox and an epic.
  std::string addSignal(const Signal& s, const Actor& actor = kPerson) {
    auto r = AddSignal(kBg, store(), s, actor);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? r->ID : "";
  }
  // n signals straight into the Inbox, in one write.
  void fillInbox(int n) {
    // The three statements must share one write: the actor row goes in first because the triggers
    // compare a signal's author with it, and it is cleared last so that no actor is left behind.
    // The query counts from 1 while i < n, so 499 gives sg_fill1 to sg_fill499. Its first row is
    // unconditional, so n must be at least 1. Going round AddSignal gives ids a test can name.
    ASSERT_TRUE(status(dbOf(store()).write(
        kBg, {epicActorInsert(kAgent),
              {"WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?) "
               "INSERT INTO plan_signals(id, author_kind, author, text, created_at, updated_at) "
               "SELECT 'sg_fill' || i, 'agent', 'bot', 'filler', 't', 't' FROM k",
               {n}},
              epicActorClear()})));
  }
  // A signal in the Inbox has a NULL epic_id in the table, although the Signal record shows it as
  // an empty string.
  int64_t inbox() { return count("plan_signals", "epic_id IS NULL"); }
  Plan plan() {
    auto p = ReadPlan(kBg, store());
    EXPECT_TRUE(p) << p.error().Message();
    return p ? *p : Plan{};
  }
  // Flattens the plan to one string in ReadPlan's order, such as "Pay:1/Money Browse:2 ". Each
  // entry ends in a space, so expected strings need the trailing one too; objectives and times do
  // not show.
  std::string areas() {
    std::string out;
    for (const Area& a : plan().Areas) {
      out += a.Name + ":" + std::to_string(a.Position) + (a.Band.empty() ? "" : "/" + a.Band) + " ";
    }
    return out;
  }
  // Gives "Money|now" for a placed epic. In SQL a NULL on either side would turn the whole result
  // NULL, so an expected "|now" also shows that a cleared area is stored as empty text.
  std::string epicPlace(std::string_view id) {
    return value("SELECT area || '|' || horizon FROM epics WHERE id = ?", {id});
  }
};

// Each refusal is checked twice: by its exact message, and by a snapshot showing that the call
// left the store as it was.
TEST_F(PlanTest, SignalsAreCheckedAndTrimmed) {
  std::string epic = newEpic(kPerson);
  const std::string bad = "store: plan is not valid: ";
  Signal all = words("  The card form loses what I typed ");
  all.Source = " Slack ";
  all.Ref = "https://example.test/x";
  all.Screen = "map:checkout";
  // The leading space stays in the id that is looked up, so the refusal further down has two
  // spaces after "epic". Source and Text are trimmed; an epic id is not.
  all.EpicID = " not trimmed";
  struct Case {
    std::string_view name;
    Signal signal;
    Actor actor;
    base::Error want;
    std::string message;  // empty: accepted
  };
  // Starts from a signal that would be accepted, so a refusal can only come from the one field the
  // caller fills.
  auto with = [](std::function<void(Signal&)> fill) {
    Signal s = words("words");
    fill(s);
    return s;
  };
  // The length limits are inclusive: 4,000 characters pass and 4,001 do not. The first and last
  // cases are the accepted ones, and the two signals they leave in the store are counted on by the
  // list check below.
  const Case cases[] = {
      {"4,000 characters", words(chars(4000)), kAgent, ErrBadPlan, ""},
      {"4,001 characters", words(chars(4001)), kAgent, ErrBadPlan,
       bad + "the signal's words is over 4000 characters or not text"},
      {"blank words", words(" \t "), kAgent, ErrBadPlan, bad + "the signal's words is empty"},
      {"a source of 121", with([](Signal& s) { s.Source = chars(121); }), kAgent, ErrBadPlan,
       bad + "the signal's source is over 120 characters or not text"},
      {"a link of 241", with([](Signal& s) { s.Ref = chars(241); }), kAgent, ErrBadPlan,
       bad + "the signal's link is over 240 characters or not text"},
      {"a screen of 241", with([](Signal& s) { s.Screen = chars(241); }), kAgent, ErrBadPlan,
       bad + "the signal's screen is over 240 characters or not text"},
      {"no author", words("x"), kNoAuthor, ErrBadPlan, bad + "no author"},
      {"an agent naming an epic", words("x", epic), kAgent, ErrPersonOnly,
       "store: only a person may do this: agent filing a signal in an epic"},
      {"a person naming an epic that is not there", words("x", "ep_missing"), kPerson,
       ErrNotFound, "store: not found: epic ep_missing"},
      {"a person into an epic", words("x", epic), kPerson, ErrBadPlan, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken afresh for each case, because an accepted case changes the store.
    std::string before = snapshot();
    auto r = AddSignal(kBg, store(), c.signal, c.actor);
    if (!c.message.empty()) {
      EXPECT_TRUE(Refused(status(r), c.want, c.message));
      EXPECT_EQ(snapshot(), before);
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
  }

  // This is refused even for a person, so the missing epic is the cause. Emptying EpicID then lets
  // the same signal through from an agent.
  auto added = AddSignal(kBg, store(), all, kPerson);
  EXPECT_TRUE(Refused(status(added), ErrNotFound, "store: not found: epic  not trimmed"));
  all.EpicID = "";
  added = AddSignal(kBg, store(), all, kAgent);
  ASSERT_TRUE(added) << added.error().Message();
  EXPECT_EQ(added->Text, "The card form loses what I typed");
  EXPECT_EQ(added->Source, "Slack");
  EXPECT_EQ(added->Author, kAgent);
  // The request left Included false, yet the stored signal has it true: AddSignal does not take
  // this flag from the caller.
  EXPECT_TRUE(added->Included);
  // The record AddSignal returns does not carry the row number; it is known only once the signal
  // is read back through ListSignals.
  EXPECT_EQ(added->Number, 0);
  EXPECT_EQ(added->CreatedAt, added->UpdatedAt);
  // The prefix is 3 characters and the hex part 20, which makes 23.
  EXPECT_TRUE(added->ID.starts_with("sg_") && added->ID.size() == 23) << added->ID;

  auto listed = ListSignals(kBg, store());
  ASSERT_TRUE(listed) << listed.error().Message();
  // Two accepted cases plus the signal just added. The refused calls left no rows.
  ASSERT_EQ(listed->size(), 3u);
  // The second accepted case was the person's signal into the epic, so filed and Inbox signals
  // share one list in the order they were added.
  EXPECT_EQ(listed->at(1).EpicID, epic);
  Signal last = listed->back();
  EXPECT_EQ(last.Number, 3);
  // The number is the one field that differs between the listed and the returned signal. Setting
  // it to 0 lets a single comparison cover all the others, times included.
  last.Number = 0;
  EXPECT_EQ(last, *added);
  // The acting actor's row exists only during a write. One left behind would let a later raw write
  // pass the triggers under that actor.
  EXPECT_EQ(count("epic_actor"), 0);
}

TEST_F(PlanTest, TheInboxTakes500Signals) {
  std::string epic = newEpic(kPerson);
  // Filed before the Inbox fills up, so that it can be sent back once the Inbox is full.
  std::string filed = addSignal(words("evidence", epic), kPerson);
  fillInbox(499);
  // Added through AddSignal with 499 waiting, so the limit lets the 500th in and refuses the next.
  addSignal(words("the 500th"), kAgent);
  EXPECT_EQ(inbox(), 500);

  const std::string full =
      "store: plan is not valid: the Inbox holds 500 signals; a person files or deletes some first";
  std::string before = snapshot();
  EXPECT_TRUE(Refused(status(AddSignal(kBg, store(), words("the 501st"), kAgent)), ErrBadPlan, full));
  // The limit binds a person as well; the way past it is to file or delete something.
  EXPECT_TRUE(Refused(status(AddSignal(kBg, store(), words("the 501st"), kPerson)), ErrBadPlan, full));
  EXPECT_EQ(snapshot(), before);

  // Straight into an epic the Inbox does not count; back out of one it does not stop.
  addSignal(words("more evidence", epic), kPerson);
  ASSERT_TRUE(FileSignal(kBg, store(), filed, "", kPerson));
  // 500 waiting plus the one sent back. FileSignal does not apply the limit, so code that reads
  // the Inbox must not assume 500 is the most it can hold.
  EXPECT_EQ(inbox(), 501);
  EXPECT_TRUE(Refused(status(AddSignal(kBg, store(), words("still full"), kAgent)), ErrBadPlan, full));
  ASSERT_TRUE(DeleteSignal(kBg, store(), filed, kPerson));
  // Two deletions are needed: the first brings 501 down to 500, which is still full, and the
  // second makes room at 499.
  ASSERT_TRUE(DeleteSignal(kBg, store(), "sg_fill1", kPerson));
  EXPECT_EQ(inbox(), 499);
  addSignal(words("room again"), kAgent);
  EXPECT_EQ(inbox(), 500);
}

TEST_F(PlanTest, OnlyAPersonFilesChoosesAndDeletes) {
  // The agent is the author of both the epic and the signal, so the refusals below show that
  // authorship gives no right to file, choose or delete.
  std::string epic = newEpic(kAgent);
  std::string id = addSignal(words("found while working"), kAgent);
  struct Case {
    std::string_view name;
    std::function<base::Status(const Actor&)> call;
    std::string phrase;
  };
  const Case cases[] = {
      {"file", [&](const Actor& a) { return FileSignal(kBg, store(), id, epic, a); },
       "filing a signal"},
      {"include", [&](const Actor& a) { return IncludeSignal(kBg, store(), id, false, a); },
       "choosing what goes into a brief"},
      {"delete", [&](const Actor& a) { return DeleteSignal(kBg, store(), id, a); },
       "deleting a signal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = snapshot();
    EXPECT_TRUE(Refused(c.call(kAgent), ErrPersonOnly,
                        "store: only a person may do this: agent " + c.phrase));
    // The refused calls must leave the signal in place, as the steps after the loop go on using
    // it.
    EXPECT_EQ(snapshot(), before);
  }

  const std::string missing = "store: not found: signal sg_missing";
  EXPECT_TRUE(Refused(FileSignal(kBg, store(), "sg_missing", epic, kPerson), ErrNotFound, missing));
  EXPECT_TRUE(Refused(IncludeSignal(kBg, store(), "sg_missing", true, kPerson), ErrNotFound, missing));
  EXPECT_TRUE(Refused(DeleteSignal(kBg, store(), "sg_missing", kPerson), ErrNotFound, missing));
  // Here the signal exists and only the epic is missing. The message is a general one that does
  // not give the epic's id, unlike AddSignal's.
  EXPECT_TRUE(Refused(FileSignal(kBg, store(), id, "ep_missing", kPerson), ErrNotFound,
                      "store: not found: a comment or an epic the call names is gone"));

  // The flag is kept in the Inbox for when the signal is filed.
  ASSERT_TRUE(IncludeSignal(kBg, store(), id, false, kPerson));
  ASSERT_TRUE(FileSignal(kBg, store(), id, epic, kPerson));
  // Included was set to 0 while the signal was in the Inbox, and filing did not reset it.
  EXPECT_EQ(value("SELECT epic_id || ' ' || included FROM plan_signals WHERE id = ?", {id}),
            epic + " 0");
  ASSERT_TRUE(FileSignal(kBg, store(), id, "", kPerson));
  // Checks that an empty epic id was stored as NULL, the form in which the Inbox is counted.
  EXPECT_EQ(value("SELECT coalesce(epic_id, 'inbox') FROM plan_signals WHERE id = ?", {id}), "inbox");
  ASSERT_TRUE(DeleteSignal(kBg, store(), id, kPerson));
  EXPECT_EQ(count("plan_signals"), 0);
  EXPECT_EQ(count("epic_actor"), 0);
}

TEST_F(PlanTest, OrderAreasPlacesTheNamedAreasOnly) {
  const std::string bad = "store: plan is not valid: ";
  std::string before = snapshot();
  // An empty list is accepted and writes nothing; it does not clear the plan.
  EXPECT_TRUE(OrderAreas(kBg, store(), {}, kPerson));
  EXPECT_EQ(snapshot(), before);

  ASSERT_TRUE(OrderAreas(kBg, store(), {" Pay ", "Browse", "Account"}, kPerson));
  EXPECT_EQ(areas(), "Pay:1 Browse:2 Account:3 ");
  Plan first = plan();
  ASSERT_TRUE(OrderAreas(kBg, store(), {"Pay", "Browse"}, kPerson));
  // The whole plan is compared, so an area already at its position must keep its UpdatedAt too.
  // Account was left out of the call and still has position 3.
  EXPECT_EQ(plan(), first);  // nothing moved, nothing renewed

  // Account moves from 3 to 1 and Search is made at 2, while Pay stays at 1 and Browse at 2.
  // Positions are therefore not unique, and reading falls back on creation order: Pay comes before
  // Account.
  ASSERT_TRUE(OrderAreas(kBg, store(), {"Account", "Search"}, kPerson));
  // Left-out areas keep their places; equal places read in creation order.
  EXPECT_EQ(areas(), "Pay:1 Account:1 Browse:2 Search:2 ");
  EXPECT_EQ(plan().Areas[0], first.Areas[0]);
  // Both sides are Account, which was third and is now second. The times are strings, so this
  // relies on a later time also sorting later as text.
  EXPECT_GT(plan().Areas[1].UpdatedAt, first.Areas[2].UpdatedAt);

  // All 201 names are blank, so this list breaks two rules at once. The message about the count
  // shows that the count is checked before the names, and the agent's case shows that the actor is
  // checked before the count.
  std::vector<std::string> many(201, " ");
  std::vector<std::string> most;
  for (int i = 0; i < 200; ++i) most.push_back("Area " + std::to_string(i));
  struct Case {
    std::string_view name;
    std::vector<std::string> names;
    Actor actor;
    base::Error want;
    std::string message;
  };
  const Case cases[] = {
      {"a name twice", {"Pay", "Browse", " Pay"}, kPerson, ErrBadPlan,
       bad + "the area \"Pay\" is named twice"},
      {"a blank name", {"Pay", "  "}, kPerson, ErrBadPlan, bad + "the area's name is empty"},
      {"a long name", {chars(61)}, kPerson, ErrBadPlan,
       bad + "the area's name is over 60 characters or not text"},
      {"201 names, before any is looked at", many, kPerson, ErrBadPlan, bad + "over 200 areas"},
      {"an agent, before the count", many, kAgent, ErrPersonOnly,
       "store: only a person may do this: agent changing the plan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    before = snapshot();
    EXPECT_TRUE(Refused(OrderAreas(kBg, store(), c.names, c.actor), c.want, c.message));
    EXPECT_EQ(snapshot(), before);
  }
  ASSERT_TRUE(OrderAreas(kBg, store(), most, kPerson));
  // The limit of 200 is on the names in one call, not on the plan: the four areas already there
  // plus 200 new ones make 204.
  EXPECT_EQ(count("plan_areas"), 204);
}

TEST_F(PlanTest, ObjectivesAndBands) {
  ASSERT_TRUE(OrderAreas(kBg, store(), {"Pay", "Browse", "Account"}, kPerson));
  ASSERT_TRUE(SetObjective(kBg, store(), "Pay", "  Fewer drop-outs ", kPerson));
  EXPECT_EQ(plan().Areas[0].Objective, "Fewer drop-outs");
  // Unlike an area's name, an objective may be empty, and this is how it is cleared.
  ASSERT_TRUE(SetObjective(kBg, store(), "Pay", "", kPerson));
  EXPECT_EQ(plan().Areas[0].Objective, "");

  ASSERT_TRUE(SetBand(kBg, store(), "Pay", " Money ", kPerson));
  ASSERT_TRUE(SetBand(kBg, store(), "Account", "Money", kPerson));
  EXPECT_EQ(areas(), "Pay:1/Money Browse:2 Account:3/Money ");
  // Account leaves the band before the rename, so only Pay becomes "Cash". A band is just the text
  // its areas carry, and RenameBand changes the areas that carry it at that moment.
  ASSERT_TRUE(SetBand(kBg, store(), "Account", "", kPerson));
  ASSERT_TRUE(RenameBand(kBg, store(), "Money", "Cash", kPerson));
  EXPECT_EQ(areas(), "Pay:1/Cash Browse:2 Account:3 ");

  std::string before = snapshot();
  // An empty old name is not treated as the band of the areas without one: Browse and Account stay
  // as they are.
  EXPECT_TRUE(RenameBand(kBg, store(), "", "Cash", kPerson));
  EXPECT_TRUE(RenameBand(kBg, store(), "Cash", " Cash ", kPerson));
  // Equal names return success before the band is looked up, so a band that does not exist passes
  // here, while renaming "Nope" to "x" below is refused.
  EXPECT_TRUE(RenameBand(kBg, store(), "No such band", "No such band", kPerson));
  EXPECT_EQ(snapshot(), before);

  const std::string bad = "store: plan is not valid: ";
  struct Case {
    std::string_view name;
    std::function<base::Status()> call;
    base::Error want;
    std::string message;
  };
  // Names used to find an area are matched as given, while new text is trimmed. RenameBand checks
  // the length of the new name before the actor, so an agent with a 61-character name is told
  // about the name. The system actor is refused just as an agent is.
  const Case cases[] = {
      {"an objective of a missing area", [&] { return SetObjective(kBg, store(), "Nope", "x", kPerson); },
       ErrNotFound, "store: not found: area Nope"},
      {"the area name is not trimmed", [&] { return SetBand(kBg, store(), " Pay", "x", kPerson); },
       ErrNotFound, "store: not found: area  Pay"},
      {"a band nobody carries", [&] { return RenameBand(kBg, store(), "Nope", "x", kPerson); },
       ErrNotFound, "store: not found: band Nope"},
      {"a long objective", [&] { return SetObjective(kBg, store(), "Pay", chars(161), kPerson); },
       ErrBadPlan, bad + "the objective is over 160 characters or not text"},
      {"a long band", [&] { return SetBand(kBg, store(), "Pay", chars(61), kPerson); }, ErrBadPlan,
       bad + "the band's name is over 60 characters or not text"},
      {"a long new band name, before the actor",
       [&] { return RenameBand(kBg, store(), "Cash", chars(61), kAgent); }, ErrBadPlan,
       bad + "the band's name is over 60 characters or not text"},
      {"an agent's objective", [&] { return SetObjective(kBg, store(), "Pay", "x", kAgent); },
       ErrPersonOnly, "store: only a person may do this: agent changing the plan"},
      {"an agent's band", [&] { return SetBand(kBg, store(), "Pay", "x", kSystem); },
       ErrPersonOnly, "store: only a person may do this: system changing the plan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    before = snapshot();
    EXPECT_TRUE(Refused(c.call(), c.want, c.message));
    EXPECT_EQ(snapshot(), before);
  }

  // Renaming a band to nothing dissolves it: its areas lose the band and keep their positions.
  ASSERT_TRUE(RenameBand(kBg, store(), "Cash", "", kPerson));
  EXPECT_EQ(areas(), "Pay:1 Browse:2 Account:3 ");
}

TEST_F(PlanTest, EpicsFollowTheirAreaThroughARenameAndLoseItWithTheArea) {
  ASSERT_TRUE(OrderAreas(kBg, store(), {"Pay", "Browse"}, kPerson));
  std::string on_pay = newEpic(kAgent), also_pay = newEpic(kPerson), browse = newEpic(kPerson);
  ASSERT_TRUE(PlaceEpic(kBg, store(), on_pay, "Pay", "now", kAgent));
  // The area is trimmed before it is stored. The epic is tied to its area by that text, so with
  // the spaces kept it would not match "Pay" in the rename below.
  ASSERT_TRUE(PlaceEpic(kBg, store(), also_pay, " Pay ", "later", kPerson));
  ASSERT_TRUE(PlaceEpic(kBg, store(), browse, "Browse", "next", kPerson));

  std::string before = snapshot();
  EXPECT_TRUE(RenameArea(kBg, store(), "Pay", "  Pay ", kPerson));
  // As with bands, equal names succeed before the area is looked up, even when there is no such
  // area.
  EXPECT_TRUE(RenameArea(kBg, store(), "Nope", "Nope", kPerson));
  EXPECT_EQ(snapshot(), before);

  const std::string bad = "store: plan is not valid: ";
  struct Case {
    std::string_view name;
    std::function<base::Status()> call;
    base::Error want;
    std::string message;
  };
  // The new name is trimmed before it is compared, so " Browse" clashes with the existing
  // "Browse". RenameArea does not merge two areas.
  const Case cases[] = {
      {"a rename onto another area", [&] { return RenameArea(kBg, store(), "Pay", " Browse", kPerson); },
       ErrBadPlan, bad + "there is an area named \"Browse\" already"},
      {"a rename of a missing area", [&] { return RenameArea(kBg, store(), "Nope", "New", kPerson); },
       ErrNotFound, "store: not found: area Nope"},
      {"a rename to nothing", [&] { return RenameArea(kBg, store(), "Pay", " ", kPerson); },
       ErrBadPlan, bad + "the area's name is empty"},
      {"an agent's rename", [&] { return RenameArea(kBg, store(), "Pay", "Money", kAgent); },
       ErrPersonOnly, "store: only a person may do this: agent changing the plan"},
      {"a deletion of a missing area", [&] { return DeleteArea(kBg, store(), "Nope", kPerson); },
       ErrNotFound, "store: not found: area Nope"},
      {"an agent's deletion", [&] { return DeleteArea(kBg, store(), "Pay", kAgent); }, ErrPersonOnly,
       "store: only a person may do this: agent changing the plan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    before = snapshot();
    EXPECT_TRUE(Refused(c.call(), c.want, c.message));
    EXPECT_EQ(snapshot(), before);
  }

  ASSERT_TRUE(RenameArea(kBg, store(), "Pay", " Money ", kPerson));
  EXPECT_EQ(areas(), "Money:1 Browse:2 ");
  // Epics store the area's name, so the rename has to change them too, whoever wrote them: one of
  // these two is an agent's and the other a person's.
  EXPECT_EQ(epicPlace(on_pay), "Money|now");
  EXPECT_EQ(epicPlace(also_pay), "Money|later");
  EXPECT_EQ(epicPlace(browse), "Browse|next");
  ASSERT_TRUE(DeleteArea(kBg, store(), "Money", kPerson));
  // Browse keeps position 2 after the first area goes; deleting does not close the gap.
  EXPECT_EQ(areas(), "Browse:2 ");
  EXPECT_EQ(epicPlace(on_pay), "|now");
  EXPECT_EQ(epicPlace(also_pay), "|later");
  EXPECT_EQ(epicPlace(browse), "Browse|next");
  EXPECT_EQ(count("epic_actor"), 0);
}

TEST_F(PlanTest, PlacingAnEpic) {
  std::string mine = newEpic(kAgent), persons = newEpic(kPerson);
  ASSERT_TRUE(PlaceEpic(kBg, store(), mine, "Not a plan area", "next", kAgent));
  EXPECT_EQ(epicPlace(mine), "Not a plan area|next");

  std::string before = snapshot();
  // The area equals the stored one once trimmed, so nothing is written.
  EXPECT_TRUE(PlaceEpic(kBg, store(), mine, " Not a plan area ", "next", kAgent));
  EXPECT_EQ(snapshot(), before);  // the same place: not even the time changes

  const std::string bad = "store: plan is not valid: ";
  struct Case {
    std::string_view name;
    std::string epic, area, horizon;
    Actor actor;
    base::Error want;
    std::string message;
  };
  // The area is trimmed but the horizon must match exactly, so "Now" and " now" are both refused.
  // The long-area case also has an unknown horizon, "soon", and its message shows that the area is
  // checked first. A missing author is reported as an epic error, not a plan error.
  const Case cases[] = {
      {"a capital horizon", mine, "Pay", "Now", kAgent, ErrBadPlan, bad + "no horizon \"Now\""},
      {"a padded horizon", mine, "Pay", " now", kAgent, ErrBadPlan, bad + "no horizon \" now\""},
      {"a long area, before the horizon", mine, chars(61), "soon", kAgent, ErrBadPlan,
       bad + "the area's name is over 60 characters or not text"},
      {"another author's epic", persons, "Pay", "now", kAgent, ErrPersonOnly,
       "store: only a person may do this: agent changing another author's epic"},
      {"no author", mine, "Pay", "now", kNoAuthor, ErrBadEpic, "store: epic is not valid: no author"},
      {"a missing epic", "ep_missing", "Pay", "now", kPerson, ErrNotFound,
       "store: not found: epic ep_missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    before = snapshot();
    EXPECT_TRUE(Refused(PlaceEpic(kBg, store(), c.epic, c.area, c.horizon, c.actor), c.want,
                        c.message));
    EXPECT_EQ(snapshot(), before);
  }
  // Area and horizon may each be empty: both here, which takes the epic off the plan, and the area
  // alone in the next call.
  ASSERT_TRUE(PlaceEpic(kBg, store(), persons, "", "", kPerson));
  ASSERT_TRUE(PlaceEpic(kBg, store(), mine, "", "later", kAgent));
  EXPECT_EQ(epicPlace(mine), "|later");
  EXPECT_EQ(count("epic_actor"), 0);
}

TEST_F(PlanTest, TheAspirationIsOneRow) {
  EXPECT_EQ(plan().Aspiration, "");
  ASSERT_TRUE(SetAspiration(kBg, store(), "  Checkout in one minute ", kPerson));
  ASSERT_TRUE(SetAspiration(kBg, store(), "Checkout in thirty seconds", kPerson));
  EXPECT_EQ(plan().Aspiration, "Checkout in thirty seconds");
  // Setting the aspiration twice leaves one row, so the second text replaces the first.
  EXPECT_EQ(count("plan_aspiration"), 1);
  ASSERT_TRUE(SetAspiration(kBg, store(), "  ", kPerson));
  // Blank text clears the aspiration but keeps its row. The brackets tell an empty text from a
  // missing row.
  EXPECT_EQ(value("SELECT '[' || text || ']' FROM plan_aspiration"), "[]");

  std::string before = snapshot();
  // The text is checked before the actor: the agent's 241 characters are refused for their length,
  // and its short text on the next call for who sent it.
  EXPECT_TRUE(Refused(SetAspiration(kBg, store(), chars(241), kAgent), ErrBadPlan,
                      "store: plan is not valid: the aspiration is over 240 characters or not text"));
  EXPECT_TRUE(Refused(SetAspiration(kBg, store(), "Mine", kAgent), ErrPersonOnly,
                      "store: only a person may do this: agent changing the plan"));
  EXPECT_EQ(snapshot(), before);
}

// These statements go straight to the database, past the checks in AddSignal, PlaceEpic and the
// rest, so what refuses them is the schema itself. The last case is stopped by a CHECK constraint,
// not by a trigger.
TEST_F(PlanTest, TheTriggersHoldThePlanAndSignalRules) {
  std::string epic = newEpic(kAgent);
  std::string signal = addSignal(words("found"), kAgent);
  ASSERT_TRUE(OrderAreas(kBg, store(), {"Pay"}, kPerson));
  struct Case {
    std::string_view name;
    std::vector<Statement> stmts;
    std::string message;
  };
  // The first case sets area to its own value and is still refused, so the trigger looks at who is
  // acting, not at whether anything changed. The cases that insert an actor have no clearing
  // statement, because the failed write undoes the insert as well.
  const Case cases[] = {
      {"an epic placed with nobody acting",
       {{"UPDATE epics SET area = area WHERE id = ?", {epic}}},
       "only a person changes what another author made"},
      {"a signal's words changed",
       {epicActorInsert(kPerson), {"UPDATE plan_signals SET text = 'other' WHERE id = ?", {signal}}},
       "a signal keeps its words and who brought them"},
      {"an agent's signal straight into an epic",
       {epicActorInsert(kAgent),
        {"INSERT INTO plan_signals(id, author_kind, author, text, epic_id, created_at, updated_at) "
         "VALUES ('sg_raw', 'agent', 'bot', 'x', ?, 't', 't')",
         {epic}}},
       "only a person files or deletes a signal"},
      {"a signal under another's name",
       {epicActorInsert(kAgent),
        {"INSERT INTO plan_signals(id, author_kind, author, text, created_at, updated_at) "
         "VALUES ('sg_raw', 'person', 'Ann', 'x', 't', 't')",
         {}}},
       "a signal is added under its actor's own name"},
      {"an area twice",
       {{"INSERT INTO plan_areas(name, position, created_at, updated_at) VALUES ('Pay', 2, 't', 't')",
         {}}},
       "an area keeps its row"},
      {"an area's birth changed", {{"UPDATE plan_areas SET created_at = 'x'", {}}},
       "an area keeps its row and when it was made"},
      {"a second aspiration",
       {{"INSERT INTO plan_aspiration(id, text, updated_at) VALUES (1, 'a', 't'), (2, 'b', 't')",
         {}}},
       "CHECK constraint failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = snapshot();
    auto st = status(dbOf(store()).write(kBg, c.stmts));
    // Stops the test if the write went through, since there is then no error whose message can be
    // read.
    ASSERT_FALSE(st);
    // Looks for a part of the message, because the store may put its own words around the
    // database's.
    EXPECT_NE(st.error().Message().find(c.message), std::string::npos) << st.error().Message();
    EXPECT_EQ(snapshot(), before);
  }
  // Back to the Inbox is open to anybody, so an epic's author can delete it.
  ASSERT_TRUE(FileSignal(kBg, store(), signal, epic, kPerson));
  // The agent's update succeeds here, so this write does need the clearing statement at its end.
  EXPECT_TRUE(status(dbOf(store()).write(
      kBg, {epicActorInsert(kAgent),
            {"UPDATE plan_signals SET epic_id = NULL WHERE id = ?", {signal}},
            epicActorClear()})));
}

}  // namespace
}  // namespace tandrel::store
