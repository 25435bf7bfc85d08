// Comments, links, boards, the plan and columns through tandrel-appdrive on
// a run landed by the built tandrel, read back with sqlite3.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/testing/drive_test.h"
#include "base/json.h"
#include "base/testing/golden.h"
#include "base/testing/programs.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

using base::JsonValue;
using base::testing::ShellQuote;

// Runs chains of app actions against a landed run, then checks their JSON replies and the rows
// left in the database. An action in a chain starts with " -- ", and its reply sits at its own
// position counted from 1, because entry 0 comes before the first action: two actions give three
// entries. What one Drive call changes is still there for the next, so later chains use ids taken
// from earlier replies. The order of the calls within a test therefore matters.
class CommentDrive : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    LandComments();
  }
  std::vector<JsonValue> Drive(const std::string& actions) { return DriveAs("Dana", actions); }
};

TEST_F(CommentDrive, ACommentItsLinksAndABoard) {
  const std::string frame = FrameOfS1();
  ASSERT_FALSE(frame.empty());
  JsonValue draft{{"frameId", frame}, {"x", 0.5}, {"y", 0.875}, {"text", "Pay is hidden"}, {"type", "bug"}};
  // The second draft holds only blanks, which addComment trims away before it looks at anything
  // else, so it is refused without a write.
  auto got = Drive("-- comment-add " + ShellQuote(draft.dump()) + " -- comment-add " +
                   ShellQuote(JsonValue{{"frameId", frame}, {"text", "  "}}.dump()));
  ASSERT_EQ(got.size(), 3u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  const std::string id = got[1]["comment"]["id"];
  EXPECT_EQ(got[2]["ok"], false);
  EXPECT_EQ(got[2]["error"], "A comment needs some words");
  // The element is what addComment found under the pin at (0.5, 0.875); the name and the call site
  // are searched for in the stored document.
  auto element = Sqlite("SELECT doc FROM comments WHERE id = '" + id + "'");
  ASSERT_EQ(element.size(), 1u);
  EXPECT_NE(element[0].find("PayButton"), std::string::npos) << element[0];
  EXPECT_NE(element[0].find("cart.rb:40"), std::string::npos) << element[0];
  // The draft has no areas, so anchorComment can tie at most one place under the pin and
  // kHandlerLinks (6) handler places: 1 + 6 = 7.
  EXPECT_EQ(Sqlite("SELECT count(*) FROM anchors WHERE comment_id = '" + id + "'"), std::vector<std::string>{"7"});

  // Ten lines above the tied code, then a check at HEAD.
  testing::MoveCartCode(repo_);
  got = Drive("-- links-check -- last-move " + id + " -- anchors " + id);
  ASSERT_EQ(got.size(), 4u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  // MoveCartCode ran before this chain, so HEAD is read after the move and the check must name
  // that commit.
  EXPECT_EQ(got[1]["check"]["commit"], gitx::testing::ShOut(repo_, "git rev-parse HEAD"));
  EXPECT_EQ(got[1]["check"]["states"]["moved"], 1);
  // LastMove gives empty strings for a comment without status history.
  EXPECT_EQ(got[2]["to"], "");
  // One history row goes with the one anchor counted as moved above.
  EXPECT_EQ(Sqlite("SELECT count(*) FROM anchor_history"), std::vector<std::string>{"1"});

  // A board with a note, and a column; an area the table already shows.
  got = Drive("-- board-do new " + ShellQuote(JsonValue{{"name", "Flow"}, {"frames", {frame}}}.dump()) + " -- boards");
  ASSERT_EQ(got.size(), 3u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  const std::string board = got[1]["id"];
  got = Drive("-- board-do note " + ShellQuote(JsonValue{{"board", board}, {"text", "later"}}.dump()) + " -- boards" +
              " -- column-do new " + ShellQuote(JsonValue{{"name", "Doing"}}.dump()) + " -- plan-do add-area " +
              ShellQuote(JsonValue{{"name", "Payments "}}.dump()) + " -- comment-status " + id + " needs_review");
  // Five actions and the leading entry. The refused add-area does not end the chain:
  // comment-status after it still gets a reply.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[2]["boards"][0]["words"], "1 screen, 1 note");
  EXPECT_TRUE(got[3]["id"].get<std::string>().starts_with("col_"));
  // The name was sent with a trailing blank, yet it clashes with the existing area and is quoted
  // without the blank.
  EXPECT_EQ(got[4]["error"], "An area named \u201cPayments\u201d already exists.");
  EXPECT_EQ(got[5]["ok"], false) << "a move the person may not make";
  // The board's first screen and the note added later.
  EXPECT_EQ(Sqlite("SELECT count(*) FROM board_items"), std::vector<std::string>{"2"});
}

// Random ids (board, items, the note) and the commit named by what they are,
// in order of first appearance, so the golden file holds only what is meant.
std::string boardGolden(std::string text, const std::string& commit) {
  // The search restarts from the beginning after each replacement, so it ends only because the
  // replacement does not contain the text sought. That text must not be empty, as an empty string
  // is found at every position.
  for (size_t at; (at = text.find(commit)) != std::string::npos;) text.replace(at, commit.size(), "COMMIT");
  // Both prefixes share this map and so one running number: if the text holds one board and two
  // items, they become b_1, bi_2 and bi_3.
  std::map<std::string, std::string> names;
  for (const char* prefix : {"b_", "bi_"}) {
    // The opening quote is part of the search, so only strings that begin with the prefix match,
    // and "bi_ is not taken for "b_.
    for (size_t at = 0; (at = text.find(std::string("\"") + prefix, at)) != std::string::npos;) {
      const size_t end = text.find('"', at + 1);
      std::string id = text.substr(at + 1, end - at - 1);
      // emplace leaves a known id's entry alone, so each later appearance gets the name given at
      // the first.
      auto [it, added] = names.emplace(id, std::string(prefix) + std::to_string(names.size() + 1));
      text.replace(at + 1, id.size(), it->second);
      // Steps over the new name and its two quotes. With the quote at 10 and the name b_1, the
      // search goes on at 15; from 10 it would find the renamed id again and never finish.
      at += it->second.size() + 2;
    }
  }
  return text + "\n";
}

TEST_F(CommentDrive, ABoardScenarioDrawsItsGoldenMap) {
  // Ordering by the step's seq picks the same three screens in each run, which the golden file
  // depends on.
  auto frames = Sqlite("SELECT f.id FROM frames f JOIN steps s ON s.id = f.step_id ORDER BY s.seq LIMIT 3");
  ASSERT_EQ(frames.size(), 3u);
  auto got = Drive("-- board-do new " + ShellQuote(JsonValue{{"name", "Checkout flow"}, {"frames", frames}}.dump()) +
                   " -- boards");
  ASSERT_EQ(got.size(), 3u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  const std::string board = got[1]["id"];
  const JsonValue& items = got[2]["boards"][0]["items"];
  ASSERT_EQ(items.size(), 3u);
  // Copied out because items refers into got, which the next Drive call replaces.
  const std::string a = items[0]["ID"], b = items[1]["ID"];

  // A note, two connections (one arrow, the second label), a section, a flow tidy.
  got = Drive("-- board-do note " + ShellQuote(JsonValue{{"board", board}, {"text", "Remember the total"}}.dump()) +
              " -- board-do connect " + ShellQuote(JsonValue{{"board", board}, {"from", a}, {"to", b}, {"label", "first"}}.dump()) +
              " -- board-do connect " + ShellQuote(JsonValue{{"board", board}, {"from", a}, {"to", b}, {"label", "second"}}.dump()) +
              " -- board-do group " + ShellQuote(JsonValue{{"board", board}, {"members", {a, b}}, {"title", "Pay"}}.dump()) +
              " -- board-do tidy " + ShellQuote(JsonValue{{"board", board}, {"layout", "flow"}}.dump()) + " -- boards");
  ASSERT_EQ(got.size(), 7u);
  // Entries 1 to 5 are the edits; entry 6 is the board list read after them.
  for (size_t i = 1; i <= 5; ++i) EXPECT_TRUE(got[i]["ok"].get<bool>()) << got[i].dump();
  std::string arrow;
  for (const auto& it : got[6]["boards"][0]["items"]) {
    if (it["Kind"] == "arrow") arrow = it["ID"];
  }
  ASSERT_FALSE(arrow.empty());

  // A refused move springs back: the map keeps the arrow where the tidy left it.
  got = Drive("-- board-do move " + ShellQuote(JsonValue{{"board", board}, {"item", arrow}, {"x", 10}, {"y", 10}}.dump()) +
              " -- set-view " + ShellQuote(JsonValue{{"board", board}}.dump()) + " -- wait-layout -- map");
  // The order of the chain counts: the view must be on the board and its layout finished before
  // the map is read.
  ASSERT_EQ(got.size(), 5u);
  ASSERT_TRUE(got[4]["ok"].get<bool>()) << got[4].dump();
  JsonValue map = got[4]["map"];
  // The time a layout takes differs from run to run, so it is kept out of the golden comparison.
  map.erase("layoutTook");
  // Three screens and the note; the connection and the section are checked in their own lists
  // below.
  EXPECT_EQ(map.at("shown"), 4) << map.dump();
  // Connecting the same two items twice leaves one edge, which carries the later label.
  ASSERT_EQ(map.at("edges").size(), 1u);
  EXPECT_EQ(map.at("edges")[0].at("label"), "second");
  ASSERT_EQ(map.at("sections").size(), 1u);
  EXPECT_EQ(map.at("sections")[0].at("title"), "Pay");
  base::testing::ExpectGolden("app/board_map.json", boardGolden(map.dump(2), root_));
}

TEST_F(CommentDrive, PlanAndColumnEditsReachTheMcpTools) {
  const std::string frame = FrameOfS1();
  auto got = Drive("-- comment-add " + ShellQuote(JsonValue{{"frameId", frame}, {"text", "card"}}.dump()) +
                   " -- plan-do objective " + ShellQuote(JsonValue{{"area", "Payments"}, {"text", "Pay in two taps"}}.dump()) +
                   " -- plan-do new-epic " + ShellQuote(JsonValue{{"name", "Faster pay"}, {"area", "Payments"}, {"horizon", "now"}}.dump()) +
                   " -- plan-do new-epic " + ShellQuote(JsonValue{{"name", "Later"}, {"horizon", "launched"}}.dump()) +
                   " -- column-do new " + ShellQuote(JsonValue{{"name", "Doing"}}.dump()) + " -- plan-input");
  ASSERT_EQ(got.size(), 7u);
  for (size_t i : {1, 2, 3, 5}) EXPECT_TRUE(got[i]["ok"].get<bool>()) << got[i].dump();
  EXPECT_FALSE(got[4]["ok"].get<bool>()) << "a horizon past the three (the epic itself stays)";
  EXPECT_EQ(got[6]["mapped"], JsonValue::array({"Payments"}));
  const std::string card = got[1]["comment"]["id"];
  const std::string epic = got[3]["id"], column = got[5]["id"];
  ASSERT_TRUE(epic.starts_with("ep_"));

  JsonValue screen{{"epic", epic}, {"screen", {{"Kind", "new"}, {"Name", "Receipt"}}}};
  got = Drive("-- plan-do add-screen " + ShellQuote(screen.dump()) + " -- column-do cards " +
              ShellQuote(JsonValue{{"cards", {card}}, {"column", column}}.dump()) + " -- column-do to-epic " +
              ShellQuote(JsonValue{{"cards", {card}}, {"epic", epic}}.dump()) + " -- column-do delete " +
              ShellQuote(JsonValue{{"column", column}}.dump()) + " -- columns " + card + " -- column-do to-epic " +
              ShellQuote(JsonValue{{"cards", {card}}, {"epic", ""}}.dump()) + " -- columns");
  // The card is placed in the column before the column is deleted, so the first columns reply
  // shows how a placement left behind is read.
  ASSERT_EQ(got.size(), 8u);
  for (size_t i : {1, 2, 3, 4, 6}) EXPECT_TRUE(got[i]["ok"].get<bool>()) << got[i].dump();
  EXPECT_EQ(got[5]["cardColumn"], "") << "a deleted column holds no card";
  EXPECT_EQ(got[5]["epics"][0]["CommentIDs"].size(), 1u) << got[5].dump();
  // The empty epic id took the card out again through MoveToEpic's removal branch.
  EXPECT_TRUE(got[7]["epics"][0]["CommentIDs"].empty()) << got[7].dump();

  // What an agent reads of it.
  auto mcp = base::testing::Run("node " + ShellQuote(TANDREL_MCP_PLAN) + " " + TANDREL_PROGRAM + " " + ShellQuote(repo_) + " " + epic);
  std::istringstream lines(mcp.Stdout);
  std::vector<JsonValue> replies;
  // The script prints one JSON reply a line: the plan first, then the epic whose id it was given.
  for (std::string l; std::getline(lines, l);) replies.push_back(JsonValue::parse(l));
  ASSERT_EQ(replies.size(), 2u) << mcp.Stdout;
  EXPECT_FALSE(replies[0]["isError"].get<bool>()) << replies[0].dump();
  // The replies are searched as text, so these checks hold wherever in the reply the words appear.
  const std::string plan = replies[0]["reply"].dump(), epic_reply = replies[1]["reply"].dump();
  EXPECT_NE(plan.find("Pay in two taps"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Faster pay"), std::string::npos) << plan;
  EXPECT_NE(epic_reply.find("Receipt"), std::string::npos) << epic_reply;
}

}  // namespace
}  // namespace tandrel::app
