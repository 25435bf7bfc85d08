// Epics on a real store file: names, the owner rule held in code and by the
// triggers, comments filed and moved between epics, the brief, and the path
// of planned screens with its limit of 40.
#include "store/collab/epics.h"

#include <gtest/gtest.h>

#include <functional>

#include "store/collab/plan.h"
#include "store/collab/internal/epics.h"
#include "store/internal/raw.h"
#include "store/testing/planning_fixture.h"

namespace tandrel::store {
namespace {

using namespace planningtest;

// Runs the epic calls against the fixture's store and checks the answer, then what a fresh read
// shows; a refused call is mostly judged by snapshot() being the same before and after. The
// helpers of EpicsTest go through the public calls too, so a test sets up its epics and screens
// the way a caller would. Several tests walk a table of cases over one epic, so a case may start
// from what the ones before it left and the order of the table counts. Checks that epic_actor is
// empty show that the acting actor's row does not outlive its write.
EpicScreen planned(std::string kind, std::string name, std::string screen = "") {
  EpicScreen s;
  s.Kind = std::move(kind);
  s.Name = std::move(name);
  s.Screen = std::move(screen);
  return s;
}

// The helpers check with EXPECT, which does not end the test: one that fails hands back an empty
// id, record or list, and the test goes on with that.
class EpicsTest : public PlanningTest {
 protected:
  std::string newEpic(const Actor& actor, std::string_view name = "Checkout") {
    auto e = AddEpic(kBg, store(), name, actor);
    // The text after << is built when the check fails, so error() is not asked of a call that
    // succeeded.
    EXPECT_TRUE(e) << e.error().Message();
    return e ? e->ID : "";
  }
  // Finds the epic by listing them all, so what a test sees here has been through the store and
  // back and is not the answer of the call under test.
  Epic find(std::string_view id) {
    auto epics = ListEpics(kBg, store());
    EXPECT_TRUE(epics) << epics.error().Message();
    if (epics) {
      for (const Epic& e : *epics) {
        if (e.ID == id) return e;
      }
    }
    ADD_FAILURE() << "no epic " << id;
    return {};
  }
  // The default actor is a person, who may change any author's epic, so this works whoever made
  // it.
  std::string addScreen(std::string_view epic, EpicScreen s, const Actor& actor = kPerson) {
    auto r = AddEpicScreen(kBg, store(), epic, s, actor);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? r->ID : "";
  }
  std::vector<std::string> path(std::string_view epic) {
    std::vector<std::string> out;
    for (const EpicScreen& s : find(epic).Screens) out.push_back(s.Name);
    return out;
  }
  // Shows the gaps that path hides: after a removal the numbers can read 1, 3, 4 while the names
  // simply close up.
  std::vector<int64_t> positions(std::string_view epic) {
    std::vector<int64_t> out;
    for (const EpicScreen& s : find(epic).Screens) out.push_back(s.Position);
    return out;
  }
};

// Gives each text to both AddEpic and RenameEpic, since the two must accept, trim and refuse
// alike. An empty stored marks a case that is to be refused.
TEST_F(EpicsTest, NamesAreTrimmedAndChecked) {
  std::string id = newEpic(kPerson);
  struct Case {
    std::string_view name;
    std::string given;
    std::string stored;
    std::string message;
  };
  const std::string over = "store: epic is not valid: the epic name is over 120 characters or not text";
  const Case cases[] = {
      {"120 characters", chars(120), chars(120), ""},
      {"blanks around", "\t Pay later  ", "Pay later", ""},
      {"121 characters", chars(121), "", over},
      {"invalid UTF-8", "Pay \xc3", "", over},
      {"white space only", " \n ", "", "store: epic is not valid: the epic name is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before both calls, so one comparison below covers the refused add and the refused
    // rename together.
    std::string before = snapshot();
    auto added = AddEpic(kBg, store(), c.given, kAgent);
    auto renamed = RenameEpic(kBg, store(), id, c.given, kPerson);
    if (c.stored.empty()) {
      EXPECT_TRUE(Refused(status(added), ErrBadEpic, c.message));
      EXPECT_TRUE(Refused(renamed, ErrBadEpic, c.message));
      EXPECT_EQ(snapshot(), before);
      continue;
    }
    ASSERT_TRUE(added) << added.error().Message();
    EXPECT_EQ(added->Name, c.stored);
    // The row's number is not known to the answer; it is 0 here and comes with a listing.
    EXPECT_EQ(added->Number, 0);
    EXPECT_EQ(added->CreatedAt, added->UpdatedAt);
    // 23 is the 3 characters of "ep_" and the 20 hex digits after it.
    EXPECT_TRUE(added->ID.starts_with("ep_") && added->ID.size() == 23) << added->ID;
    EXPECT_EQ(find(added->ID).Author, kAgent);
    EXPECT_TRUE(renamed) << renamed.error().Message();
    EXPECT_EQ(find(id).Name, c.stored);
  }
  // The name is a good one, so the refusal can come from the actor alone.
  EXPECT_TRUE(Refused(status(AddEpic(kBg, store(), "x", kNoAuthor)), ErrBadEpic,
                      "store: epic is not valid: no author"));
  EXPECT_EQ(count("epic_actor"), 0);
}

// Crosses six pairs of author and actor with seven changes to an epic. Being refused has to leave
// the store as it was, whichever call was tried.
TEST_F(EpicsTest, APersonOrTheAuthorChangesAnEpic) {
  addComments({"c1"});
  // An agent that gives no name: the epic it makes must still count as its own when the same
  // nameless agent comes back.
  const Actor nameless{"agent", ""};
  struct Case {
    std::string_view name;
    Actor author;
    Actor actor;
    bool allowed;
  };
  const Case cases[] = {
      {"an agent on its own epic", kAgent, kAgent, true},
      {"a nameless agent is its own author again", nameless, nameless, true},
      {"a person on an agent's epic", kAgent, kPerson, true},
      {"an agent on a person's epic", kPerson, kAgent, false},
      {"an agent on another agent's epic", kOtherAgent, kAgent, false},
      {"the system on an agent's epic", kAgent, kSystem, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal names the kind of the actor, not its name, so for an agent it reads "agent
    // changing another author's epic".
    const std::string refusal =
        "store: only a person may do this: " + c.actor.Kind + " changing another author's epic";
    using Call = std::function<base::Status(const std::string& epic)>;
    // The order matters for the allowed cases: c1 has to be filed before it can be taken out, and
    // the deletion comes last because the other calls need the epic. In a refused case c1 was
    // never filed, yet taking it out must still fail on the owner rule, so that rule is checked
    // before the comment is looked for.
    const std::pair<std::string_view, Call> calls[] = {
        {"rename", [&](const std::string& e) { return RenameEpic(kBg, store(), e, "New", c.actor); }},
        {"file comments",
         [&](const std::string& e) { return AddEpicComments(kBg, store(), e, {"c1"}, c.actor); }},
        {"take them out",
         [&](const std::string& e) { return RemoveEpicComments(kBg, store(), e, {"c1"}, c.actor); }},
        {"edit the brief",
         [&](const std::string& e) {
           EpicEdit edit;
           edit.Why = "because";
           return EditEpic(kBg, store(), e, edit, c.actor);
         }},
        {"place it", [&](const std::string& e) { return PlaceEpic(kBg, store(), e, "Pay", "now", c.actor); }},
        {"plan a screen",
         [&](const std::string& e) {
           return status(AddEpicScreen(kBg, store(), e, planned("new", "Pay"), c.actor));
         }},
        {"delete", [&](const std::string& e) { return DeleteEpic(kBg, store(), e, c.actor); }},
    };
    std::string id = newEpic(c.author);
    for (const auto& [what, call] : calls) {
      SCOPED_TRACE(what);
      std::string before = snapshot();
      auto st = call(id);
      if (c.allowed) {
        EXPECT_TRUE(st) << st.error().Message();
      } else {
        EXPECT_TRUE(Refused(st, ErrPersonOnly, refusal));
        EXPECT_EQ(snapshot(), before);
      }
      // Counted after refused calls as well: a row left behind would let a later write pass the
      // triggers under this actor's name.
      EXPECT_EQ(count("epic_actor"), 0);
    }
  }
  EXPECT_TRUE(Refused(RenameEpic(kBg, store(), "ep_missing", "x", kPerson), ErrNotFound,
                      "store: not found: epic ep_missing"));
  // The epic is missing too, but the answer is about the author, so the actor is checked before
  // the epic is looked up.
  EXPECT_TRUE(Refused(DeleteEpic(kBg, store(), "ep_missing", kNoAuthor), ErrBadEpic,
                      "store: epic is not valid: no author"));
}

// Follows four comments through two epics: mine belongs to the agent, persons to a person. A
// comment is in one epic at a time, so filing it in the second takes it out of the first.
TEST_F(EpicsTest, CommentsJoinOneEpicInOrder) {
  addComments({"c1", "c2", "c3", "c4"});
  std::string mine = newEpic(kAgent), persons = newEpic(kPerson);

  ASSERT_TRUE(AddEpicComments(kBg, store(), mine, {"c3"}, kAgent));
  // c3 is already in and keeps its first place, and the second c1 adds nothing, so c3 followed by
  // c1, c2, c1, c3 gives c3, c1, c2.
  ASSERT_TRUE(AddEpicComments(kBg, store(), mine, {"c1", "c2", "c1", "c3"}, kAgent));
  EXPECT_EQ(find(mine).CommentIDs, (std::vector<std::string>{"c3", "c1", "c2"}));

  // Nothing new to take: nothing written, but the epic and the actor are still checked.
  std::string before = snapshot();
  EXPECT_TRUE(AddEpicComments(kBg, store(), mine, {"c1"}, kAgent));
  EXPECT_TRUE(AddEpicComments(kBg, store(), mine, {}, kAgent));
  EXPECT_TRUE(Refused(AddEpicComments(kBg, store(), "ep_missing", {}, kAgent), ErrNotFound,
                      "store: not found: epic ep_missing"));
  EXPECT_TRUE(Refused(AddEpicComments(kBg, store(), persons, {}, kAgent), ErrPersonOnly,
                      "store: only a person may do this: agent changing another author's epic"));
  // c4 is there and c9 is not; the list is taken whole or not at all, so c4 stays free, as the
  // snapshot below shows.
  EXPECT_TRUE(Refused(AddEpicComments(kBg, store(), mine, {"c4", "c9"}, kAgent), ErrNotFound,
                      "store: not found: a comment the epic is to take is not there"));
  EXPECT_EQ(snapshot(), before);

  // Taking a comment out of another author's epic: a person may, an agent may not.
  EXPECT_TRUE(Refused(AddEpicComments(kBg, store(), newEpic(kOtherAgent, "Second"), {"c4", "c2"},
                                      kOtherAgent),
                      ErrPersonOnly,
                      "store: only a person may do this: agent taking a comment out of another "
                      "author's epic"));
  // No snapshot can be compared here, since making the epic "Second" in the call above changes the
  // store by itself; the list of mine is checked instead.
  EXPECT_EQ(find(mine).CommentIDs, (std::vector<std::string>{"c3", "c1", "c2"}));
  // Losing a comment counts as a change of the epic that held it, so its time must move on
  // although the call named the other epic. The times are compared as strings, so their text has
  // to sort in time order.
  std::string mine_updated = find(mine).UpdatedAt;
  ASSERT_TRUE(AddEpicComments(kBg, store(), persons, {"c2", "c4"}, kPerson));
  EXPECT_EQ(find(persons).CommentIDs, (std::vector<std::string>{"c2", "c4"}));
  EXPECT_EQ(find(mine).CommentIDs, (std::vector<std::string>{"c3", "c1"}));
  EXPECT_GT(find(mine).UpdatedAt, mine_updated);

  before = snapshot();
  // c2 went to the person's epic above, so it is the one refused, and c1 from the same list must
  // stay where it is.
  EXPECT_TRUE(Refused(RemoveEpicComments(kBg, store(), mine, {"c1", "c2"}, kAgent), ErrNotFound,
                      "store: not found: comment c2 is not in epic " + mine));
  EXPECT_EQ(snapshot(), before);
  std::string updated = find(mine).UpdatedAt;
  // An empty removal differs from an empty addition: it still renews the epic's time, where the
  // addition writes nothing.
  ASSERT_TRUE(RemoveEpicComments(kBg, store(), mine, {}, kAgent));
  EXPECT_GT(find(mine).UpdatedAt, updated);
  ASSERT_TRUE(RemoveEpicComments(kBg, store(), mine, {"c3"}, kAgent));
  EXPECT_EQ(find(mine).CommentIDs, (std::vector<std::string>{"c1"}));
  // Taking a comment out of an epic, or moving it to another, removes the filing and not the
  // comment, so the four are still there.
  EXPECT_EQ(count("comments"), 4);
  EXPECT_EQ(count("epic_actor"), 0);
}

// Gives one epic a comment, a planned screen and a signal. The screen goes with the epic; the
// comment and the signal stay.
TEST_F(EpicsTest, DeletingAnEpicFreesWhatItHeld) {
  addComments({"c1"});
  std::string id = newEpic(kAgent);
  ASSERT_TRUE(AddEpicComments(kBg, store(), id, {"c1"}, kAgent));
  addScreen(id, planned("new", "Pay"), kAgent);
  Signal in;
  in.Text = "People want to pay later";
  in.EpicID = id;
  auto filed = AddSignal(kBg, store(), in, kPerson);
  ASSERT_TRUE(filed) << filed.error().Message();
  // AddSignal stores a signal as included, so it is switched off here; the 0 read after the
  // deletion then shows that the choice is kept when the signal goes back to the Inbox.
  ASSERT_TRUE(IncludeSignal(kBg, store(), filed->ID, false, kPerson));

  // The agent may delete its own epic even though a person filed a signal in it; the owner rule
  // looks at the epic's author.
  ASSERT_TRUE(DeleteEpic(kBg, store(), id, kAgent));
  EXPECT_EQ(count("epics"), 0);
  EXPECT_EQ(count("epic_comments"), 0);
  EXPECT_EQ(count("epic_screens"), 0);
  EXPECT_EQ(count("comments"), 1);
  // A signal in the Inbox has NULL for its epic, which coalesce turns into a word that can be
  // compared.
  EXPECT_EQ(value("SELECT coalesce(epic_id, 'inbox') || ' ' || included FROM plan_signals"),
            "inbox 0");
  EXPECT_EQ(count("epic_actor"), 0);
  EXPECT_TRUE(Refused(DeleteEpic(kBg, store(), id, kPerson), ErrNotFound,
                      "store: not found: epic " + id));
}

// The cases build on each other in one epic: a field that a case does not name must still show the
// value an earlier case gave it.
TEST_F(EpicsTest, TheBriefSetsOnlyWhatItGives) {
  std::string id = newEpic(kAgent);
  struct Case {
    std::string_view name;
    // Fills an edit that starts with no field set, so what the case leaves alone stays absent and
    // is not taken for an empty text.
    std::function<void(EpicEdit&)> fill;
    std::string want;  // why|appetite|not_doing|journey after the edit
    std::string message;
  };
  const Case cases[] = {
      {"reason and appetite", [](EpicEdit& e) { e.Why = " Fewer drop-outs "; e.Appetite = chars(40); },
       "Fewer drop-outs|" + chars(40) + "||", ""},
      {"a journey of 300", [](EpicEdit& e) { e.Journey = std::string(300, 'j'); },
       "Fewer drop-outs|" + chars(40) + "||" + std::string(300, 'j'), ""},
      {"blanks clear a field", [](EpicEdit& e) { e.Appetite = "  "; e.NotDoing = "cards"; },
       "Fewer drop-outs||cards|" + std::string(300, 'j'), ""},
      {"an appetite of 41", [](EpicEdit& e) { e.Appetite = chars(41); }, "",
       "store: plan is not valid: the appetite is over 40 characters or not text"},
      {"a long reason", [](EpicEdit& e) { e.Why = chars(601); }, "",
       "store: plan is not valid: the epic's reason is over 600 characters or not text"},
      {"a journey of 301", [](EpicEdit& e) { e.Journey = std::string(301, 'j'); }, "",
       "store: plan is not valid: the journey's id is over 300 characters or not text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpicEdit edit;
    c.fill(edit);
    std::string before = snapshot();
    // One field over its limit refuses the edit with ErrBadPlan, not ErrBadEpic, and nothing is
    // written.
    auto st = EditEpic(kBg, store(), id, edit, kAgent);
    if (!c.message.empty()) {
      EXPECT_TRUE(Refused(st, ErrBadPlan, c.message));
      EXPECT_EQ(snapshot(), before);
      continue;
    }
    ASSERT_TRUE(st) << st.error().Message();
    Epic e = find(id);
    EXPECT_EQ(e.Why + "|" + e.Appetite + "|" + e.NotDoing + "|" + e.Journey, c.want);
  }
  // No field: nothing written, not even the time, but the epic and actor are still checked.
  std::string before = snapshot();
  EXPECT_TRUE(EditEpic(kBg, store(), id, {}, kAgent));
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(Refused(EditEpic(kBg, store(), "ep_missing", {}, kAgent), ErrNotFound));
  EXPECT_TRUE(Refused(EditEpic(kBg, store(), id, {}, kOtherAgent), ErrPersonOnly));
}

// A new screen goes after the last position and a move trades places with a neighbour, so numbers
// freed by a removal stay free.
TEST_F(EpicsTest, PlannedScreensKeepTheirPlaceOnThePath) {
  std::string id = newEpic(kAgent);
  std::string one = addScreen(id, planned("new", "One"), kAgent);
  std::string two = addScreen(id, planned("changed", " Two ", "map:checkout"), kAgent);
  std::string three = addScreen(id, planned("kept", "Three", "map:done"), kAgent);
  EXPECT_EQ(positions(id), (std::vector<int64_t>{1, 2, 3}));
  ASSERT_TRUE(RemoveEpicScreen(kBg, store(), two, kAgent));
  // With the second screen gone the path holds 1 and 3. Counting the screens would give 3 again
  // and clash with "Three"; going on from the highest gives 4.
  std::string four = addScreen(id, planned("new", "Four"), kAgent);
  EXPECT_EQ(positions(id), (std::vector<int64_t>{1, 3, 4}));

  struct Case {
    std::string_view name;
    std::string screen;
    int64_t step;
    std::vector<std::string> want;
  };
  // The sign of the step picks the direction and its size is ignored: 7 and 0 both mean one place
  // later, -2 one earlier. At either end the move succeeds and changes nothing.
  const Case cases[] = {
      {"the first earlier", one, -1, {"One", "Three", "Four"}},
      {"the last later", four, 7, {"One", "Three", "Four"}},
      {"a step of 0 is later", one, 0, {"Three", "One", "Four"}},
      {"and back", one, -2, {"One", "Three", "Four"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MoveEpicScreen(kBg, store(), c.screen, c.step, kAgent));
    EXPECT_EQ(path(id), c.want);
  }
  // The moves swapped 1 and 3 between "One" and "Three" and back again; the path was not
  // renumbered to 1, 2, 3.
  EXPECT_EQ(positions(id), (std::vector<int64_t>{1, 3, 4}));
  EXPECT_EQ(find(id).Screens[1].Screen, "map:done");

  const std::string missing = "store: not found: planned screen es_missing";
  EXPECT_TRUE(Refused(MoveEpicScreen(kBg, store(), "es_missing", 1, kAgent), ErrNotFound, missing));
  EXPECT_TRUE(Refused(RemoveEpicScreen(kBg, store(), "es_missing", kAgent), ErrNotFound, missing));
  // An edit that changes nothing still has to pass the owner rule.
  EXPECT_TRUE(Refused(EditEpicScreen(kBg, store(), three, {}, kOtherAgent), ErrPersonOnly,
                      "store: only a person may do this: agent changing another author's epic"));
  EXPECT_TRUE(Refused(RemoveEpicScreen(kBg, store(), three, kNoAuthor), ErrBadEpic,
                      "store: epic is not valid: no author"));
  EXPECT_EQ(count("epic_actor"), 0);
}

// First come the refusals, each leaving the store alone, then the form in which a good screen and
// its description are stored and edited.
TEST_F(EpicsTest, PlannedScreensAreChecked) {
  std::string id = newEpic(kPerson);
  ScreenSpec long_spec;
  // One character over the limit of 600, in a record that is otherwise good, so the refusal is
  // about this part.
  long_spec.On = chars(601);
  EpicScreen too_long = planned("new", "Pay");
  too_long.Spec = long_spec;
  const std::string bad = "store: plan is not valid: ";
  struct Case {
    std::string_view name;
    EpicScreen screen;
    std::string message;
  };
  const Case cases[] = {
      {"a new screen naming a captured one", planned("new", "Pay", "map:pay"),
       bad + "a new screen names no captured one"},
      {"a changed screen naming none", planned("changed", "Pay"),
       bad + "a screen that is changed names the captured screen"},
      {"a kept screen naming none", planned("kept", "Pay"),
       bad + "a screen that is kept names the captured screen"},
      {"another kind", planned("gone", "Pay"), bad + "no kind of screen \"gone\""},
      {"a blank name", planned("new", "  "), bad + "the screen's name is empty"},
      {"a name of 81", planned("new", chars(81)),
       bad + "the screen's name is over 80 characters or not text"},
      {"a long list of what is on it", too_long,
       bad + "the screen's list of what is on it is over 600 characters or not text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = snapshot();
    EXPECT_TRUE(Refused(status(AddEpicScreen(kBg, store(), id, c.screen, kPerson)), ErrBadPlan,
                        c.message));
    EXPECT_EQ(snapshot(), before);
  }
  EXPECT_TRUE(Refused(status(AddEpicScreen(kBg, store(), "ep_missing", planned("new", "x"), kPerson)),
                      ErrNotFound, "store: not found: epic ep_missing"));

  // The stored ScreenSpec: trimmed, empty parts left out.
  EpicScreen with_spec = planned("new", chars(80));
  with_spec.Spec.Change = "  only this  ";
  auto stored = AddEpicScreen(kBg, store(), id, with_spec, kPerson);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->Spec.Change, "only this");
  EXPECT_EQ(stored->EpicID, id);
  // The refused screens above took no place on the path, so this one is first.
  EXPECT_EQ(stored->Position, 1);
  EXPECT_TRUE(stored->ID.starts_with("es_") && stored->ID.size() == 23) << stored->ID;
  // The whole record is compared, so the answer of the call and a later listing must agree in
  // every field, the times included.
  EXPECT_EQ(find(id).Screens.front(), *stored);
  EXPECT_EQ(value("SELECT spec FROM epic_screens WHERE id = ?", {stored->ID}),
            R"({"change":"only this"})");
  std::string bare = addScreen(id, planned("new", "Bare"));
  EXPECT_EQ(value("SELECT spec FROM epic_screens WHERE id = ?", {bare}), "{}");

  // An edit with neither part only renews the time; a description replaces the whole one.
  std::string updated = value("SELECT updated_at FROM epic_screens WHERE id = ?", {stored->ID});
  ASSERT_TRUE(EditEpicScreen(kBg, store(), stored->ID, {}, kPerson));
  EXPECT_GT(value("SELECT updated_at FROM epic_screens WHERE id = ?", {stored->ID}), updated);
  ScreenEdit edit;
  edit.Name = " Pay ";
  // Starts from an empty description and sets one part. The stored JSON then has "states" alone:
  // the earlier "change" is dropped, not merged.
  edit.Spec = ScreenSpec{};
  edit.Spec->States = "empty, full";
  ASSERT_TRUE(EditEpicScreen(kBg, store(), stored->ID, edit, kPerson));
  EXPECT_EQ(value("SELECT name || ' ' || spec FROM epic_screens WHERE id = ?", {stored->ID}),
            R"(Pay {"states":"empty, full"})");
  // A name cannot be cleared as a brief field can; an empty one refuses the whole edit.
  edit.Name = "";
  EXPECT_TRUE(Refused(EditEpicScreen(kBg, store(), stored->ID, edit, kPerson), ErrBadPlan,
                      bad + "the screen's name is empty"));
}

// Fills the path to the limit, with the 40th still accepted, and then checks that one more is
// refused and writes nothing.
TEST_F(EpicsTest, AnEpicPlansAtMost40Screens) {
  std::string id = newEpic(kAgent);
  for (int i = 1; i <= 40; ++i) addScreen(id, planned("new", "Screen " + std::to_string(i)), kAgent);
  EXPECT_EQ(find(id).Screens.size(), 40u);
  std::string before = snapshot();
  EXPECT_TRUE(Refused(status(AddEpicScreen(kBg, store(), id, planned("new", "The 41st"), kAgent)),
                      ErrBadPlan, "store: plan is not valid: an epic plans 40 screens at most"));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(EpicsTest, PlannedNameJoinsWordsAndCutsLongOnes) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string want;
  };
  // The length is judged after the words are joined. In the last case 40 + 1 + 40 makes 81, so 79
  // are kept, which is 40 a's, the space and 38 b's, and the "…" brings it to 80. The first case
  // has a no-break space, which counts as white space too.
  const Case cases[] = {
      {"white space runs", " \tPay   now\t\tor \u00a0later \n", "Pay now or later"},
      {"empty", "  ", ""},
      {"exactly 80", chars(80), chars(80)},
      {"81 characters", chars(81), chars(79) + "\u2026"},
      {"words past 80", std::string(40, 'a') + "   " + std::string(40, 'b'),
       std::string(40, 'a') + " " + std::string(38, 'b') + "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlannedName(c.text), c.want);
  }
}

// Writes SQL straight to the database, past the checks in the epic calls, so what refuses it here
// is the triggers.
TEST_F(EpicsTest, TheTriggersHoldTheOwnerRuleForRawWrites) {
  std::string id = newEpic(kAgent);
  std::string screen = addScreen(id, planned("new", "Pay"), kAgent);
  struct Case {
    std::string_view name;
    std::string sql;
    bool as_person;  // with a person's row in epic_actor, past the owner triggers
    std::string message;
  };
  // The cases with a person's row in epic_actor satisfy the owner rule, so their refusal must come
  // from the triggers that fix a row's author and epic. "why = why" changes no value and is
  // refused all the same.
  const Case cases[] = {
      {"a rename with nobody acting", "UPDATE epics SET name = 'x' WHERE id = '" + id + "'",
       false, "only a person changes what another author made"},
      {"a brief with nobody acting", "UPDATE epics SET why = why WHERE id = '" + id + "'", false,
       "only a person changes what another author made"},
      {"a new author", "UPDATE epics SET author = 'me' WHERE id = '" + id + "'", true,
       "a row keeps its author and place"},
      {"an epic made in another's name",
       "INSERT INTO epics(id, name, author_kind, author, created_at, updated_at) "
       "VALUES ('ep_x', 'x', 'person', 'Ann', 't', 't')",
       false, "a row is made under its actor's own name"},
      {"a planned screen moved to another epic",
       "UPDATE epic_screens SET epic_id = 'ep_x' WHERE id = '" + screen + "'", true,
       "a planned screen keeps its epic and when it was made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = snapshot();
    std::vector<Statement> stmts = {{c.sql, {}}};
    // The same order as a proper write: the actor goes in first, the change runs while the row is
    // there, and the row is cleared last. The refusal comes in the middle, and the snapshot below
    // must still match.
    if (c.as_person) stmts = {epicActorInsert(kPerson), {c.sql, {}}, epicActorClear()};
    auto st = status(dbOf(store()).write(kBg, stmts));
    // Has to stop the test, since the next line reads the error of a failed write.
    ASSERT_FALSE(st);
    // Looks for the trigger's words inside the message, so other text around them does not matter.
    EXPECT_NE(st.error().Message().find(c.message), std::string::npos) << st.error().Message();
    EXPECT_EQ(snapshot(), before);
  }
}

}  // namespace
}  // namespace tandrel::store
