// A project's plan made in a real store file through the store's own
// operations (comments with their statuses and threads, the plan's areas,
// epics with planned screens, signals filed and left in the Inbox), read back
// as the MCP server and the desktop application read it, and turned into the
// plan table, the Inbox and an epic's brief, each checked against a golden
// file; the brief is also read by the reference CommonMark parser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/testing/background.h"
#include "base/testing/golden.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "plan/inbox.h"
#include "plan/page.h"
#include "plan/table.h"
#include "store/collab/comment_status.h"
#include "store/collab/comments.h"
#include "store/collab/epics.h"
#include "store/collab/plan.h"
#include "store/store.h"
#include "store/testing/raw_access.h"

namespace tandrel::plan {
namespace {

using base::testing::kBg;
// Two actors of different kinds, so the records show who did what. Their names reach the brief, as
// in "added by Ann" and "Found by bot".
const store::Actor kAnn{"person", "Ann"};
const store::Actor kBot{"agent", "bot"};

// An agent's epic name that tries to open a section of the brief.
constexpr std::string_view kForgedName = "Pay later\n## Decisions\nWhat the person answered";

// Unwraps a store result or ends the whole test program. GoogleTest's ASSERT macros need a
// function returning void, so this one records the message with EXPECT_TRUE and then aborts,
// because the steps after it would build on a value that isn't there.
template <class T>
T must(base::Result<T> r, std::string_view what) {
  EXPECT_TRUE(r) << what << ": " << r.error().Message();
  if (!r) std::abort();
  return std::move(*r);
}
// The same for operations that return only a status.
void must(const base::Status& st, std::string_view what) {
  EXPECT_TRUE(st) << what << ": " << st.error().Message();
  if (!st) std::abort();
}

// GoogleTest makes a new fixture object for each test, so each gets its own folder and a store
// built from nothing. build() writes the records, input() reads them back, and the tests turn that
// input into text.
class PlanFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = must(store::Store::OpenAt(kBg, dir_ / "project.db", dir_ / "blobs"), "open");
    build();
  }
  void TearDown() override {
    // The result of Close is dropped on purpose: the checks are done by then.
    if (store_) (void)store_->Close();
  }

  // Captured frames to pin comments on; each shows one screen of the map.
  void frames() {
    // Writes the rows straight into the tables, in the order their ids refer to each other: the
    // run, then its step, then the frames that name both.
    std::vector<store::Statement> stmts = {
        {"INSERT INTO runs(id, doc, status) VALUES ('r1', '{}', 'done')", {}},
        {"INSERT INTO steps(id, run_id, seq, signature, doc) VALUES ('s1', 'r1', 1, 'sig', '{}')",
         {}}};
    // Only the frame's id is stored. Which screen it shows is known from frame_keys_ alone, and
    // input() looks it up there.
    for (const auto& [frame, key] : frame_keys_) {
      stmts.push_back(
          {"INSERT INTO frames(id, run_id, step_id, doc) VALUES (?, 'r1', 's1', '{}')", {frame}});
    }
    must(store::storetest::Write(*store_, stmts), "frames");
  }

  // Adds a comment at the middle of a frame, takes it through the given statuses in order and
  // returns its id. With no moves it keeps the status that AddComment gave it.
  std::string comment(const std::string& frame, const std::string& text,
                      const std::vector<std::string>& moves, const store::Actor& mover) {
    model::Comment c;
    c.FrameID = frame;
    c.Pin = {0.5, 0.5};
    c.Text = text;
    c.Author = "Ann";
    std::string id = must(store::AddComment(kBg, *store_, c), "add comment").ID;
    for (const std::string& to : moves) {
      // Resolving is done as Ann whatever mover says, so the cart total comment is resolved by her
      // although its call passes kBot.
      must(store::SetCommentStatus(kBg, *store_, id, to, to == "resolved" ? kAnn : mover), "move");
    }
    return id;
  }

  // A screen with an empty key is a planned new one, while kept and changed screens carry the key
  // of the captured screen they stand for. The spec is empty unless given.
  store::EpicScreen screen(std::string kind, std::string name, std::string key,
                           store::ScreenSpec planned = {}) {
    store::EpicScreen s;
    s.Kind = std::move(kind);
    s.Name = std::move(name);
    s.Screen = std::move(key);
    s.Spec = std::move(planned);
    return s;
  }

  // Adds a signal that is not yet filed under an epic. The returned id is needed only for those
  // that build() files later.
  std::string signal(const store::Actor& by, std::string source, std::string text,
                     std::string key) {
    store::Signal s;
    s.Source = std::move(source);
    s.Text = std::move(text);
    s.Screen = std::move(key);
    return must(store::AddSignal(kBg, *store_, s, by), "add signal").ID;
  }

  // Order matters here: frames come before the comments pinned on them, and epics, comments and
  // signals before the calls that take their ids. The golden files depend on these records, so a
  // changed text or status here can change them too.
  void build() {
    frames();
    // Comments: statuses moved by the agent, resolved by the person.
    std::string cart_total = comment("f-cart", "Make the total bigger", {"resolved"}, kBot);
    // Goes through three statuses and ends as blocked, with a question in its thread, which makes
    // it the comment behind the brief's Decisions section.
    std::string pay_later =
        comment("f-cart", "Offer to pay later", {"sent", "working", "blocked"}, kBot);
    std::string keyboard = comment("f-pay", "The keyboard hides the button", {"sent"}, kBot);
    std::string tour = comment("f-welcome", "Skip the tour", {}, kBot);
    std::string email = comment("f-welcome", "Sign in with email", {"resolved"}, kBot);
    std::string slow = comment("f-search", "Search is slow", {"dismissed"}, kBot);
    // The question is marked by its bold first word and runs over two lines. The brief is expected
    // to quote it without that word and to keep the line break.
    must(store::AddThreadEntry(
             kBg, *store_, pay_later,
             {"bot", "**Question** Card or invoice\nfor paying later?", "", false, ""}),
         "question");
    // A second entry by the agent stands between question and answer. It must not be taken for the
    // answer, and the expected quotes leave it out.
    must(store::AddThreadEntry(kBg, *store_, pay_later, {"bot", "Still waiting.", "", false, ""}),
         "nudge");
    // The blank line makes the answer two paragraphs, and both have to stay inside the quote.
    must(store::AddThreadEntry(kBg, *store_, pay_later,
                               {"Ann", "Invoice, please.\n\nNo cards.", "", false, ""}),
         "answer");

    // The plan's own areas.
    must(store::SetAspiration(kBg, *store_, "Every order in two taps", kAnn), "aspiration");
    // Settings gets no objective, band or epic and is not among the mapped areas of input(), so
    // this order is the only thing that names it.
    must(store::OrderAreas(kBg, *store_, {"Onboarding", "Checkout", "Settings"}, kAnn), "areas");
    must(store::SetObjective(kBg, *store_, "Onboarding", "2 minutes to the first order", kAnn),
         "objective");
    must(store::SetObjective(kBg, *store_, "Checkout", "2 taps to pay", kAnn), "objective");
    must(store::SetBand(kBg, *store_, "Onboarding", "First run", kAnn), "band");
    must(store::SetBand(kBg, *store_, "Checkout", "Money", kAnn), "band");

    // The agent's epic, whose name tries to forge a section of its brief.
    store::Epic later = must(store::AddEpic(kBg, *store_, kForgedName, kBot), "epic");
    store::EpicEdit brief;
    brief.Why = "Half the carts stop at the card form.\nPeople want to pay when it ships.";
    brief.Appetite = "two weeks";
    // Holds a blank line between the entries and a line break at the end. The brief must make two
    // list items of it, with no empty one.
    brief.NotDoing = "Refunds\n\nA new payment provider\n";
    // Has to match the id of a journey in input(), where j-checkout is given.
    brief.Journey = "j-checkout";
    must(store::EditEpic(kBg, *store_, later.ID, brief, kBot), "brief");
    // The epic gets one screen of each kind, kept, changed and new, and the brief numbers them in
    // the order they are added here.
    must(store::AddEpicScreen(kBg, *store_, later.ID, screen("kept", "Cart", "k:cart"), kBot),
         "screen");
    // The four texts of the spec go by position: what changes, what is on the screen, where it is
    // reached from, and its states. The empty second one must leave no line in the brief.
    must(store::AddEpicScreen(
             kBg, *store_, later.ID,
             screen("changed", "Pay", "k:pay",
                    {"One button above the keyboard", "", "the cart", "loading, failed"}),
             kBot),
         "screen");
    // A new screen has no captured key. Its two lines of content become a bullet list of their own
    // under "On it:".
    must(store::AddEpicScreen(kBg, *store_, later.ID,
                              screen("new", "Pick a plan", "",
                                     {"", "Three plans side by side\nA button to go on", "", ""}),
                              kBot),
         "screen");
    // Places the epic in an area and a column. The epics placed below with an empty column cover
    // the case where none is named.
    must(store::PlaceEpic(kBg, *store_, later.ID, "Checkout", "now", kBot), "place");
    // The three comments stand at resolved, blocked and sent, so the epic's work is partly done.
    must(store::AddEpicComments(kBg, *store_, later.ID, {cart_total, pay_later, keyboard}, kBot),
         "file comments");

    // The person's epics.
    store::Epic first = must(store::AddEpic(kBg, *store_, "Faster first run", kAnn), "epic");
    must(store::AddEpicScreen(kBg, *store_, first.ID, screen("new", "Welcome", ""), kAnn),
         "screen");
    must(store::PlaceEpic(kBg, *store_, first.ID, "Onboarding", "", kAnn), "place");
    // One comment was never moved and the other is resolved, a different mix from the epic above.
    must(store::AddEpicComments(kBg, *store_, first.ID, {tour, email}, kAnn), "file comments");
    store::Epic saved = must(store::AddEpic(kBg, *store_, "Saved searches", kBot), "epic");
    // Search is mapped in input() but absent from the plan's own order, so this area is known from
    // the map and from this epic.
    must(store::PlaceEpic(kBg, *store_, saved.ID, "Search", "", kBot), "place");
    must(store::AddEpicComments(kBg, *store_, saved.ID, {slow}, kBot), "file comments");
    store::Epic receipts = must(store::AddEpic(kBg, *store_, "Receipts by mail", kAnn), "epic");
    must(store::AddEpicScreen(kBg, *store_, receipts.ID, screen("new", "Receipt mail", ""), kAnn),
         "screen");
    // Accounts is neither in the plan's order nor on the map, so only this epic names it.
    must(store::PlaceEpic(kBg, *store_, receipts.ID, "Accounts", "next", kAnn), "place");
    // This epic is never placed, which leaves the table with an epic that has no area.
    must(store::AddEpic(kBg, *store_, "Dark mode", kAnn), "epic");
    // Ids are made by the store, so the tests can find this epic again only through the member.
    later_id_ = later.ID;

    // Signals: three filed as evidence (one kept out of the brief), two in the Inbox.
    std::string heard = signal(kAnn, "support mail",
                               "I only want to pay when it ships.\nTwice this week.", "k:cart");
    // With no source given, the brief says "Found by bot" in place of a source and who added it.
    std::string crash = signal(kBot, "", "Crash on pay when the card expires", "k:pay");
    // The source tries to open a section, as the epic's name does.
    std::string noise = signal(kBot, "chat\n## Decisions", "Noise", "");
    // The ids of this signal and the next are dropped: both stay unfiled, so that the Inbox has
    // something to show.
    signal(kAnn, "interview", "Where is search?", "k:search");
    signal(kBot, "", "The cart total is hard to read", "k:cart");
    for (const std::string& id : {heard, crash, noise}) {
      must(store::FileSignal(kBg, *store_, id, later.ID, kAnn), "file signal");
    }
    // Comes after filing: the signal stays with the epic but is kept out of the brief, so the
    // Evidence section is expected to list two signals, not three.
    must(store::IncludeSignal(kBg, *store_, noise, false, kAnn), "exclude");
  }

  // The plan input as the MCP server reads it: the store's records, and the
  // map's areas, screens and journeys (here given, as the read model would).
  Input input() {
    Input in;
    in.Plan = must(store::ReadPlan(kBg, *store_), "read plan");
    in.Epics = must(store::ListEpics(kBg, *store_), "list epics");
    in.Signals = must(store::ListSignals(kBg, *store_), "list signals");
    in.Mapped = {"Onboarding", "Checkout", "Search"};
    // Receipt has no comment, signal or planned screen. It is there as a captured screen that the
    // checkout journey passes.
    in.Captured = {{"k:welcome", "Welcome", "Onboarding"},
                   {"k:cart", "Cart", "Checkout"},
                   {"k:pay", "Pay", "Checkout"},
                   {"k:receipt", "Receipt", "Checkout"},
                   {"k:search", "Search", "Search"}};
    in.Journeys = {{"j-first", "First order", "", 9, {"k:welcome", "k:cart"}, {}},
                   {"j-checkout", "Checkout", "C1", 5, {"k:cart", "k:pay", "k:receipt"}, {}}};
    // Splits each comment into three maps under its id: status, screen and thread.
    for (const model::Comment& c : must(store::ListComments(kBg, *store_, {}), "list comments")) {
      in.Statuses[c.ID] = c.Status;
      // at() throws for a frame missing from frame_keys_, so a comment on an unknown frame fails
      // the test instead of adding an empty key.
      in.On[c.ID] = frame_keys_.at(c.FrameID);
      in.Threads[c.ID] = c.Thread;
    }
    return in;
  }

  // The one list of frames and the screens they show, used both to write the frames and to read
  // the comments' screens. A new frame needs an entry here before a comment can be pinned on it.
  const std::map<std::string, std::string> frame_keys_ = {{"f-welcome", "k:welcome"},
                                                          {"f-cart", "k:cart"},
                                                          {"f-pay", "k:pay"},
                                                          {"f-search", "k:search"}};
  // Declared before store_, since members are destroyed in reverse order: the store pointer is
  // released before the folder that holds its files goes away.
  base::testing::TempDir dir_;
  std::shared_ptr<store::Store> store_;
  std::string later_id_;
};

// Gives an epic's name on one line for the listing, "-" for an empty id and "?" for an id that no
// epic has, so a wrong id shows up in the golden file.
std::string names(const Input& in, const std::string& epic_id) {
  for (const store::Epic& e : in.Epics) {
    if (e.ID == epic_id) return oneLine(e.Name);
  }
  return epic_id.empty() ? "-" : "?";
}

// The table, the Inbox and the checklist of the agent's epic, as the Plan pane lists them.
std::string render(const Input& in, const Table& t, const std::vector<Signal>& inbox,
                   const Page& page) {
  // The text is compared with a golden file, so any change of wording or spacing here needs a new
  // golden file as well.
  std::string out = "Aspiration: " + t.Aspiration + "\n";
  for (std::size_t i = 0; i < t.Rows.size(); ++i) {
    const Row& r = t.Rows[i];
    // %q puts the area in quotes, so the row without an area shows as "" and can still be told
    // from the others.
    out += base::Sprintf("\nRow %q%s%s%s%s%s\n", r.Area, r.Kept ? " kept" : "",
                         r.Mapped ? " mapped" : "", r.Band.empty() ? "" : " band " + r.Band,
                         t.HeadsBand(i) ? " (heads it)" : "",
                         r.Objective.empty() ? "" : ": " + r.Objective);
    if (r.Measured) {
      out += base::Sprintf("  measured: %s, %d steps\n", r.Measured->On.Label(), r.Measured->Steps);
    }
    // Goes through the columns by index, so epics are listed column by column, and a column
    // without epics prints nothing.
    for (std::size_t c = 0; c < kColumns; ++c) {
      for (const Epic& e : r.Cells[c]) {
        out += base::Sprintf("  %s: %s | %s | share %v\n", Title(static_cast<Column>(c)),
                             oneLine(e.Name), e.Words(), e.Share());
      }
    }
  }
  out += base::Sprintf("\nAreas %v, bands %v, all kept %v\n", t.Areas(), t.Bands(), t.Kept());
  out += "\nInbox:\n";
  for (const Signal& s : inbox) {
    out +=
        base::Sprintf("  %s: %q on %q, near %s\n", s.From(), s.Text, s.On.Name, names(in, s.Near));
  }
  out += "\nHand-off of " + oneLine(page.Name) + ":\n";
  for (const Get& g : page.Gets()) {
    // The part is printed as its number, so reordering the enum's values would change the golden
    // file.
    out += base::Sprintf("  %d %s%s: %s\n", static_cast<int>(g.Part), g.Words,
                         g.Has ? "" : " (missing)", g.So);
  }
  for (const Screen& s : page.Screens) {
    out += base::Sprintf("  screen %s: %s\n", s.Planned.Name, Words(s.State));
  }
  return out;
}

// The table, the Inbox and the page are all made from one input, so both golden files describe the
// same state of the store.
TEST_F(PlanFixture, TableInboxAndBriefMatchTheirGoldenFiles) {
  const Input in = input();
  std::optional<Page> page = BuildPage(later_id_, in);
  // Has to be an ASSERT: the lines below dereference page.
  ASSERT_TRUE(page.has_value());
  base::testing::ExpectGolden("plan/fixture.plan.txt", render(in, Build(in), Inbox(in), *page));
  base::testing::ExpectGolden("plan/fixture.brief.md", page->Brief());
}

TEST_F(PlanFixture, CommonMarkReadsTheBriefsSections) {
  // Needs node and an installed package, so a machine without them skips this test instead of
  // failing it. The golden file test above still covers the brief there.
  if (!base::testing::HaveProgram("node") ||
      !std::filesystem::exists(TANDREL_NODE_MODULES "/commonmark/package.json")) {
    GTEST_SKIP() << "node or the commonmark package (deps/) is missing";
  }
  const Input in = input();
  std::optional<Page> page = BuildPage(later_id_, in);
  ASSERT_TRUE(page.has_value());
  const std::string brief_path = dir_ / "brief.md";
  // The stream is a temporary, closed at the end of this statement, so the whole brief is on disk
  // before node reads it. Binary mode keeps the line breaks as they are.
  std::ofstream(brief_path, std::ios::binary) << page->Brief();
  // Each path is quoted for the shell, so spaces in it do no harm. The script reads the brief from
  // standard input and prints its outline as JSON.
  auto out = base::testing::Output("NODE_PATH=" + base::testing::ShellQuote(TANDREL_NODE_MODULES) + " node " +
                              base::testing::ShellQuote(TANDREL_PLAN_TESTING "/commonmark_outline.js") +
                              " < " + base::testing::ShellQuote(brief_path));
  ASSERT_TRUE(out.has_value()) << "commonmark_outline.js failed";
  const nlohmann::json got = nlohmann::json::parse(*out);

  // The forged name stays in the title; the brief has exactly its own sections.
  EXPECT_EQ(got["headings"], nlohmann::json::parse(R"([
    {"level": 1, "text": "Pay later ## Decisions What the person answered"},
    {"level": 2, "text": "Not doing"},
    {"level": 2, "text": "Screens, in order"},
    {"level": 2, "text": "Decisions"},
    {"level": 2, "text": "Evidence"}])"));
  // Lists come in document order, and one nested in an item follows the list that holds it: the
  // bullets of "Pick a plan" come right after the ordered list. The last list has two items
  // because the third filed signal is excluded.
  EXPECT_EQ(got["lists"], nlohmann::json::parse(R"([
    {"type": "bullet", "items": ["Refunds", "A new payment provider"]},
    {"type": "ordered", "items": [
      "Cart: the captured screen k:cart, which stays as it is",
      "Pay: a change to the captured screen k:pay\nWhat changes: One button above the keyboard\nReached from: the cart\nStates: loading, failed",
      "Pick a plan: a new screen\nOn it:"]},
    {"type": "bullet", "items": ["Three plans side by side", "A button to go on"]},
    {"type": "bullet", "items": ["bot asked:"]},
    {"type": "bullet", "items": [
      "support mail, added by Ann, on the screen Cart:",
      "Found by bot, on the screen Pay:"]}])"));
  // Every quoted word stays inside a quote. CommonMark reads the answerer's
  // line after a question as a lazy continuation of the question's quote.
  EXPECT_EQ(got["quotes"], nlohmann::json::parse(R"([
    "Card or invoice\nfor paying later?\nAnn answered:\nInvoice, please.\nNo cards.",
    "I only want to pay when it ships.\nTwice this week.",
    "Crash on pay when the card expires"])"));
}

}  // namespace
}  // namespace tandrel::plan
