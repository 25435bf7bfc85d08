/*
 * Checks the board panes of the plan view at two levels: helpers called directly on hand-built
 * frames and pages, then whole flows driven through a ShellHarness. The flow tests share the
 * BoardPane fixture, whose Board() makes a board with notes, opens its pane and returns the
 * board's id; PaneOf() and NoteIDs() turn that id into the pane and item ids the tests work on.
 * Edits finish on the loop and the interface is rebuilt in h.Frame(), so a test waits with
 * RunUntil for a stored change and draws a frame before it looks up a node. Results are read back
 * from the project's snapshot or from the nodes found by key.
 */
#include "ui/shell/plan/board.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "app/review/board_ops.h"
#include "app/testing/fixtures.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/fw/overlay/menu.h"
#include "ui/shell/testing/harness.h"

namespace tandrel::ui::shell {
namespace {

using testing::MenuRowAt;
using testing::ShellHarness;
using testing::ShellTest;

// Builds a map frame from its id, its rectangle and an optional card kind. The kind decides how
// the code under test treats the frame: "note" frames are passed over as anchors for a new note,
// while "draft" frames count.
app::MapFrame frameAt(std::string id, double x, double y, double w, double h,
                      std::string card = "") {
  app::MapFrame f;
  f.ID = std::move(id);
  f.Rect = {x, y, w, h};
  // With no kind the card pointer stays unset, which is how a plain screen is written in these
  // tests; an empty card object would be a different input.
  if (!card.empty()) {
    auto c = std::make_shared<app::MapCard>();
    c->Kind = std::move(card);
    f.Card = c;
  }
  return f;
}

TEST(BoardNotes, WhereANewNoteGoes) {
  const double nan = std::nan("");
  // A case gives the frames in list order, the selected ids and the expected top left corner of
  // the new note. Order matters: with nothing selected the anchor is the last frame that is not a
  // note, so in the first case "b" is chosen and the note goes to 200 + 100 + 24 = 324, level with
  // its top at 50.
  struct Case {
    std::string_view name;
    std::vector<app::MapFrame> frames;
    std::vector<std::string> selected;
    std::pair<double, double> want;
  } cases[] = {
      {"beside the last frame that is not a note",
       {frameAt("a", 0, 0, 100, 100), frameAt("b", 200, 50, 100, 100),
        frameAt("n", 900, 900, 270, 40, "note")},
       {},
       {324, 50}},
      {"drafts and other cards count as anchors",
       {frameAt("a", 0, 0, 100, 100), frameAt("d", 500, 10, 100, 100, "draft")},
       {},
       {624, 10}},
      {"right of the rightmost selected, level with the highest top",
       {frameAt("a", 0, 30, 100, 100), frameAt("b", 150, 10, 100, 100),
        frameAt("c", 900, 0, 10, 10)},
       {"a", "b"},
       {274, 10}},
      {"pushed 24 below what it overlaps",
       {frameAt("a", 0, 0, 100, 100), frameAt("block", 110, -10, 300, 50)},
       {"a"},
       {124, 64}},
      {"pushed again by a second pass",
       {frameAt("a", 0, 0, 100, 100), frameAt("low", 130, 70, 50, 50),
        frameAt("high", 130, 0, 50, 40)},
       {"a"},
       {124, 144}},
      {"no frames: the fallback", {}, {}, {-135, -40}},
      {"only notes: the fallback, pushed below a note it would lie on",
       {frameAt("n", -200, -60, 270, 40, "note")},
       {},
       {-135, 4}},
      {"a note made at the same view before: the new one goes below it",
       {frameAt("n", -135, -40, 270, 40, "note")},
       {},
       {-135, 24}},
      {"only notes elsewhere: the fallback as it is",
       {frameAt("n", 500, 500, 270, 40, "note")},
       {},
       {-135, -40}},
      {"frames at 1e30 and NaN are passed over",
       {frameAt("a", 0, 0, 100, 100), frameAt("far", nan, 0, 10, 10),
        frameAt("huge", 1e30, 1e30, nan, 1)},
       {},
       {124, 0}},
      {"a selected item that is gone", {frameAt("a", 0, 0, 100, 100)}, {"gone"}, {124, 0}},
  };
  // The second pass, traced: the note starts at 100 + 24 = 124, 0. It misses "low", which begins
  // at 70, but lies on "high" and moves to 40 + 24 = 64. There it does reach "low", which came
  // earlier in the list, so one run through the frames is not enough; it ends at 70 + 50 + 24 =
  // 144.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last two arguments are the fallback corner, used when no frame can serve as an anchor.
    // It is pushed down like any other place: a note from -60 to -20 lies under it, so the new one
    // goes to -20 + 24 = 4. A selection whose ids are all gone counts as no selection, not as a
    // reason for the fallback.
    EXPECT_EQ(notePlace(c.frames, c.selected, -135, -40), c.want);
  }
}

TEST(BoardWords, TitlesToolsAndOutcomes) {
  // Makes a board with a fixed id and name and two screens, so the cases differ just in the
  // author, which decides whether "by ..." follows the count.
  auto page = [](std::string kind, std::string name) {
    app::BoardPage b;
    b.Info.ID = "b_1";
    b.Info.Name = "Checkout";
    b.Info.Author = {kind, name};
    store::BoardItem screen;
    screen.Kind = "screen";
    b.Items = {screen, screen};
    return b;
  };
  struct Case {
    std::string_view name;
    std::vector<app::BoardPage> boards;
    std::string id;
    boardTitled want;
  } cases[] = {
      {"a person's",
       {page("person", "Dana")},
       "b_1",
       {"Checkout", "2 screens", "rectangle.3.group"}},
      {"a named agent's",
       {page("agent", "Coder")},
       "b_1",
       {"Checkout", "2 screens \u00b7 by Coder", "rectangle.3.group"}},
      {"an agent without a name",
       {page("agent", "")},
       "b_1",
       {"Checkout", "2 screens \u00b7 by an agent", "rectangle.3.group"}},
      {"gone", {page("person", "Dana")}, "b_gone", {"Board", "", "rectangle.3.group"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = boardTitleOf(&c.boards, c.id);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.subtitle, c.want.subtitle);
    EXPECT_EQ(got.icon, c.want.icon);
  }
  // A null list of boards gives the same plain title as an id that is not in the list.
  EXPECT_EQ(boardTitleOf(nullptr, "b_1").title, "Board");

  // The reason shown for a tool that is off, by number of selected items; an empty string means
  // the tool can be used. An arrow needs exactly two items, so three turn it off again, while a
  // section needs at least one.
  struct Tools {
    std::size_t selected;
    std::string arrow, section;
  } tools[] = {{0, "Select two items", "Select items"},
               {1, "Select two items", ""},
               {2, "", ""},
               {3, "Select two items", ""}};
  for (const Tools& t : tools) {
    SCOPED_TRACE(t.selected);
    EXPECT_EQ(arrowWhy(t.selected), t.arrow);
    EXPECT_EQ(sectionWhy(t.selected), t.section);
  }
  // The two calls pin the edge of the switch: 780 already takes the wide offset and 779 still
  // takes the narrow one.
  EXPECT_EQ(boardBarOffset(779), 52);
  EXPECT_EQ(boardBarOffset(780), 14);

  std::string longName(60, 'b');
  EXPECT_EQ(addedWords(1, "Flow"), "Added 1 screen to Flow");
  EXPECT_EQ(addedWords(1500, "Flow"), "Added 1,500 screens to Flow");
  EXPECT_EQ(addedWords(0, "Flow"), "Already on Flow");
  // "Already on " is 11 characters, so the sentence can be shorter than the 60 character name just
  // when the name itself was cut to under 49.
  EXPECT_LT(addedWords(0, longName).size(), longName.size()) << "the name is clipped to 40";
  EXPECT_EQ(addedWords(0, "Pay\u202eflow"), "Already on Pay\u202Eflow")
      << "an agent's hidden characters are shown, once";
  EXPECT_EQ(addToBoardTitle(1), "Add to Board");
  EXPECT_EQ(addToBoardTitle(3), "Add 3 Screens to Board");

  // The empty flag says whether a blank answer is accepted. A board must have a name, while an
  // arrow may go without a label, so the two prompts differ here.
  EXPECT_EQ(wordsOf(promptNewBoard).ok, "Create");
  EXPECT_FALSE(wordsOf(promptNewBoard).empty);
  EXPECT_TRUE(wordsOf(promptArrow).empty);
  EXPECT_EQ(wordsOf(promptArrow).field, "Label (optional)");
  EXPECT_EQ(wordsOf(promptRenameColumn).title, "Rename column");
}

// Checks menu rows by path, such as "Board/Add Note…", against the reason they are off. An empty
// reason also demands that the row is enabled, so a row disabled without a reason, or enabled with
// one, fails.
void expectWhy(const std::vector<Menu>& table,
               const std::vector<std::pair<std::string, std::string>>& rows) {
  for (const auto& [path, why] : rows) {
    SCOPED_TRACE(path);
    const Command* c = MenuRowAt(table, path);
    // ASSERT returns from this helper alone: the rows after a missing one go unchecked, but the
    // calling test carries on.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Why, why);
    EXPECT_EQ(c->Disabled, !why.empty());
  }
}

// Shared set-up and lookups for the tests that need a real project with a board. The lookups are
// static and read a new snapshot at each call, so they can be polled inside RunUntil.
class BoardPane : public ShellTest {
 protected:
  // Makes a repository in the test's temporary folder and opens it. The returned project is
  // borrowed from the harness's controller, so the reference must not be used once another project
  // has taken its place. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  app::Project& Opened(ShellHarness& h) {
    std::string repo = tmp_ / "shop";
    app::testing::MakeRepo(repo);
    EXPECT_TRUE(h.Open(repo));
    return *h.app().ctl().Project();
  }
  // A board with notes at the given places, its pane open and laid out.
  std::string Board(ShellHarness& h, app::Project& p, const std::vector<model::Point>& notes) {
    std::string board;
    bool done = false;
    p.boardEdits().NewBoard("Checkout", {}, [&](std::string id, base::Status s) {
      EXPECT_TRUE(s);
      board = id;
      done = true;
    });
    EXPECT_TRUE(h.loop().RunUntil([&] { return done; }, "the board"));
    // Each note waits for the one before it to be stored. The tests count on NoteIDs() giving the
    // ids in the order of the points passed in, so that ids[0] is the note at notes[0].
    for (size_t i = 0; i < notes.size(); ++i) {
      done = false;
      p.boardEdits().AddNote(board, "note " + std::to_string(i), notes[i], [&](std::string, base::Status s) {
        EXPECT_TRUE(s);
        done = true;
      });
      EXPECT_TRUE(h.loop().RunUntil([&] { return done; }, "a note"));
    }
    // The write's callback and the snapshot are waited for separately: the pane is opened once the
    // snapshot holds all the notes.
    EXPECT_TRUE(h.loop().RunUntil([&] { return Items(p, board, "note") == notes.size(); },
                                  "the notes shown"));
    h.ws().planPanes().openBoard(board);
    // Layout happens in frames, so the condition draws one each time it is asked. It also waits
    // for pc->cv, because callers dereference the canvas without a check of their own.
    EXPECT_TRUE(h.loop().RunUntil(
        [&] {
          h.Frame();
          auto pc = h.ws().canvasOf(PaneOf(h, board));
          return pc && pc->m && pc->m->Frames.size() == notes.size() && pc->cv;
        },
        "the board pane laid out"));
    h.Frame();
    return board;
  }
  // Finds the pane by kind and subject, since a pane's id is not the board's id. Gives an empty
  // string when the board has no pane.
  static std::string PaneOf(ShellHarness& h, const std::string& board) {
    for (const auto& s : h.ws().tiles.Panes)
      if (s.Kind == "board" && s.Subject == board) return s.ID;
    return "";
  }
  // Counts the board's items of one kind. A project without boards and an unknown board both give
  // 0, so a wait for a count above 0 simply goes on until the item appears.
  static size_t Items(app::Project& p, const std::string& board, std::string_view kind) {
    auto boards = p.Snapshot().Boards;
    if (!boards) return 0;
    size_t n = 0;
    for (const auto& b : *boards)
      if (b.Info.ID == board)
        for (const auto& it : b.Items) n += it.Kind == kind;
    return n;
  }
  // Returns copies of the items, so a result can be kept while later edits change the board.
  static std::vector<store::BoardItem> Arrows(app::Project& p, const std::string& board) {
    std::vector<store::BoardItem> out;
    if (auto boards = p.Snapshot().Boards)
      for (const auto& b : *boards)
        if (b.Info.ID == board)
          for (const auto& it : b.Items)
            if (it.Kind == "arrow") out.push_back(it);
    return out;
  }
  static std::vector<std::string> NoteIDs(app::Project& p, const std::string& board) {
    std::vector<std::string> out;
    if (auto boards = p.Snapshot().Boards)
      for (const auto& b : *boards)
        if (b.Info.ID == board)
          for (const auto& it : b.Items)
            if (it.Kind == "note") out.push_back(it.ID);
    return out;
  }
};

// In a narrow pane the bar shows its symbols alone and leaves out whole
// tools from its end rather than run past its card; the pane's menu offers
// what it left out, and a symbol that is off names itself before why.
TEST_F(BoardPane, ANarrowBarKeepsToItsCardAndTheMenuOffersWhatItLeftOut) {
  ShellHarness h(tmp_, {}, true, {560, 700});
  app::Project& p = Opened(h);
  std::string board = Board(h, p, {{0, 0}, {400, 0}});
  const std::string pane = PaneOf(h, board);
  for (int i = 0; i < 4; ++i) h.Frame();  // the widths the bar last stood at
  const auto card = h.ui().Find("pane-" + pane);
  ASSERT_TRUE(card);
  const std::vector<std::string> tools = {"board-note", "board-connect", "board-group", "board-tidy"};
  // The list of cut tools is kept per pane and is read after the frames above. A pane that cut
  // nothing gives an empty list here, which the assertion below reports with the card's width.
  std::vector<std::string> shown, cut = h.ws().toolsCut[pane];
  for (const std::string& key : tools) {
    SCOPED_TRACE(key);
    auto tool = h.ui().Find(key);
    if (!tool) continue;
    shown.push_back(key);
    EXPECT_TRUE(card->bounds.Holds(tool->bounds)) << card->bounds.w << " holds " << tool->bounds.x << "+"
                                                  << tool->bounds.w;
    EXPECT_EQ(h.ui().FindText("Note").has_value(), false) << "symbols alone";
  }
  ASSERT_FALSE(cut.empty()) << "a pane of " << card->bounds.w << " px has room for every tool";
  // Joining the shown tools with the cut ones must give back the full list in order. That holds
  // just when the cut tools are the tail: shown note and connect with cut group and tidy passes,
  // while cutting connect from the middle would not.
  std::vector<std::string> all = shown;
  all.insert(all.end(), cut.begin(), cut.end());
  EXPECT_EQ(all, tools) << "the tools left out are the bar's last";

  fw::Menu m;
  h.ws().typeOf(pane)->toolItems(m, p, pane, cut);
  std::vector<std::string> offered;
  // Separators come through as a dash and are skipped, so the comparison is between the tools
  // offered and the tools cut, in the same order.
  for (const std::string& title : testing::MenuTitles(m))
    if (title != "—") offered.push_back(title);
  const std::map<std::string, std::string> titles = {
      {"board-note", "Note"}, {"board-connect", "Arrow"}, {"board-group", "Section"}, {"board-tidy", "Tidy"}};
  std::vector<std::string> want;
  for (const std::string& key : cut) want.push_back(titles.at(key));
  EXPECT_EQ(offered, want);

  // The tooltip check needs the arrow tool to be among those shown. Nothing is selected at this
  // point, so the tool is off and its tooltip has the name first, then the reason.
  ASSERT_NE(std::find(shown.begin(), shown.end(), "board-connect"), shown.end());
  auto arrow = h.ui().Find("board-connect-needs");
  ASSERT_TRUE(arrow);
  EXPECT_EQ(arrow->tooltip, "Arrow\nSelect two items");
}

// A notice said in a board pane, narrow or wide, stands above the board's
// tools bar instead of over it.
TEST_F(BoardPane, ANoticeInABoardPaneLeavesItsToolsBarClear) {
  for (const fw::Size size : {fw::Size{560, 700}, fw::Size{1440, 900}}) {
    SCOPED_TRACE(size.w);
    ShellHarness h(tmp_, {}, true, size);
    // Both sizes run inside one test and share tmp_, so each gets a folder of its own: shop-560
    // and shop-1440.
    std::string repo = tmp_ / ("shop-" + std::to_string(int(size.w)));
    app::testing::MakeRepo(repo);
    ASSERT_TRUE(h.Open(repo));
    app::Project& p = *h.app().ctl().Project();
    std::string board = Board(h, p, {{0, 0}, {400, 0}});
    const std::string pane = PaneOf(h, board);
    for (const std::string_view words :
         {"Link copied", "A comment holds at most 10 photos. Edits you made earlier in this room wait unsent."}) {
      SCOPED_TRACE(words);
      // The words are passed as an argument to "%s", so a percent sign in them would not be read
      // as a format.
      h.ws().sayIn(pane, "%s", std::string(words));
      h.Frame();
      h.Frame();
      EXPECT_EQ(h.ws().noticeHost(), pane);
      auto bar = h.ui().Find("board-bar");
      auto notice = h.ui().Find("canvas-notice");
      auto card = h.ui().Find("pane-" + pane);
      ASSERT_TRUE(bar && notice && card);
      const fw::Rect a = bar->bounds, b = notice->bounds;
      // The rectangles overlap when they cross on both axes. The comparisons are strict, so a
      // notice whose bottom edge just touches the bar's top edge counts as clear.
      const bool overlap = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
      EXPECT_FALSE(overlap) << "bar " << a.x << "," << a.y << " " << a.w << "x" << a.h << "; notice " << b.x << ","
                            << b.y << " " << b.w << "x" << b.h << " in a card " << card->bounds.w << " wide";
      // Keeps the notice from clearing the bar by leaving the card: it must still start at or
      // below the card's top.
      EXPECT_GE(b.y, card->bounds.y);
    }
  }
}

TEST_F(BoardPane, TheArrowToolNeedsTwoItemsAndRelabelsTheSecondTime) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  std::string board = Board(h, p, {{0, 0}, {400, 0}, {800, 0}});
  const std::string pane = PaneOf(h, board);
  canvas::Canvas& cv = *h.ws().canvasOf(pane)->cv;
  auto ids = NoteIDs(p, board);
  ASSERT_EQ(ids.size(), 3u);

  struct Case {
    std::vector<std::string> selected;
    std::string why;
  } cases[] = {{{}, "Select two items"},
               {{ids[0]}, "Select two items"},
               {{ids[0], ids[1]}, ""},
               {{ids[0], ids[1], ids[2]}, "Select two items"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected.size());
    cv.Select(c.selected);
    // The tool's state is worked out when the bar is built, so a new selection shows in it after a
    // frame.
    h.Frame();
    auto tool = h.ui().Find("board-connect");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->disabled_reason, c.why);
    EXPECT_EQ(tool->enabled, c.why.empty());
  }

  // An empty label still adds the arrow.
  cv.Select({ids[0], ids[1]});
  h.Frame();
  auto reached = h.ui().Click("board-connect");
  ASSERT_TRUE(reached);
  ASSERT_TRUE(h.ws().planPanes().board.prompt);
  EXPECT_EQ(h.ws().planPanes().board.prompt->kind, promptArrow);
  // The prompt keeps its own list of items, in the order they were selected.
  EXPECT_EQ(h.ws().planPanes().board.prompt->items, (std::vector<std::string>{ids[0], ids[1]}));
  h.Frame();
  ASSERT_TRUE(h.ui().Find("board-prompt"));
  h.ws().planPanes().answerBoard(p);
  EXPECT_FALSE(h.ws().planPanes().board.prompt) << "answering closes the prompt before the write";
  ASSERT_TRUE(h.loop().RunUntil([&] { return Arrows(p, board).size() == 1; }, "the arrow"));
  EXPECT_EQ(Arrows(p, board)[0].Label, "");

  // The same two again relabel the arrow instead of adding one.
  h.ws().planPanes().askPrompt(p, promptArrow, board, {ids[0], ids[1]}, {}, "");
  h.ws().planPanes().board.prompt->text = "  then pay ";
  h.ws().planPanes().answerBoard(p);
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        auto a = Arrows(p, board);
        // Both halves matter: a size of 1 shows that no second arrow was added, and the label
        // shows that "  then pay " was trimmed before it was stored.
        return a.size() == 1 && a[0].Label == "then pay";
      },
      "the new label"));
  EXPECT_EQ(h.ws().notice, "");
}

TEST_F(BoardPane, PromptsThatNeedAName) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  h.Frame();
  // The prompt starts with three spaces as its text, so answering it at once tests a blank name
  // without any typing.
  h.ws().planPanes().askPrompt(p, promptNewBoard, "", {}, {}, "   ");
  h.Frame();
  auto ok = h.ui().Find("board-prompt-ok");
  ASSERT_TRUE(ok);
  h.ws().planPanes().answerBoard(p);
  ASSERT_TRUE(h.ws().planPanes().board.prompt) << "only spaces keep the prompt open";
  // A prompt asked in one project is dropped when another opens.
  std::string other = tmp_ / "other";
  app::testing::MakeRepo(other);
  ASSERT_TRUE(h.Open(other));
  h.Frame();
  h.Frame();
  EXPECT_FALSE(h.ws().planPanes().board.prompt);
}

// A name the store refuses (over 120 characters) keeps the field open with
// what was typed and the reason in its card; a shorter one then makes the board.
TEST_F(BoardPane, ARefusedNameStaysInItsFieldWithTheReason) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  h.Frame();
  auto boards = [&] {
    std::vector<std::string> out;
    if (auto b = p.Snapshot().Boards)
      for (const auto& x : *b) out.push_back(x.Info.Name);
    return out;
  };
  // One character over the limit of 120, the shortest name that is refused.
  const std::string longName(121, 'n');
  h.ws().planPanes().askNewBoard(p);
  h.Frame();
  ASSERT_TRUE(h.ui().FocusKey("board-prompt-field"));
  h.ui().Type(longName);
  ASSERT_TRUE(h.ui().Key("Return"));
  // The refusal comes back through the loop after Return, and the reason is a node in the prompt's
  // card, so each check draws a frame before looking for it.
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        h.Frame();
        return h.ui().Find("board-prompt-why").has_value();
      },
      "the reason in the card"));
  EXPECT_NE(h.ui().Find("board-prompt-why")->text.find("120"), std::string::npos)
      << h.ui().Find("board-prompt-why")->text;
  ASSERT_TRUE(h.ws().planPanes().board.prompt);
  EXPECT_EQ(h.ws().planPanes().board.prompt->text, longName);
  EXPECT_EQ(h.ws().notice, "") << "said in the card, not on another pane";
  EXPECT_TRUE(boards().empty());
  h.ws().planPanes().board.prompt->text = "Checkout";
  // The answer is only noted here and is carried out by the frame that follows, which closes the
  // prompt and starts the write.
  h.ws().planPanes().endPromptLater(fieldEnd::answer);
  h.Frame();
  ASSERT_TRUE(h.loop().RunUntil([&] { return boards() == std::vector<std::string>{"Checkout"}; }, "the board"));
}

TEST_F(BoardPane, RenamingInTheHeader) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  std::string board = Board(h, p, {{0, 0}});
  auto name = [&] {
    auto boards = p.Snapshot().Boards;
    for (const auto& b : *boards)
      if (b.Info.ID == board) return b.Info.Name;
    return std::string();
  };
  struct Case {
    std::string_view name, typed;
  } unchanged[] = {{"the same name", "Checkout"}, {"blank", "   "}, {"empty", ""}};
  // Each of these answers closes the field without an error, including a blank one. This differs
  // from the prompt for a new board, which stays open on a blank name because it has no old name
  // to fall back on.
  for (const Case& c : unchanged) {
    SCOPED_TRACE(c.name);
    h.ws().planPanes().askRename(p, board);
    h.Frame();
    ASSERT_TRUE(h.ws().planPanes().board.rename);
    h.ws().planPanes().board.rename->text = std::string(c.typed);
    // endRename() acts at once, so the field is gone without another frame. The second argument
    // says whether the text is taken as the answer or dropped.
    h.ws().planPanes().endRename(p, true);
    EXPECT_FALSE(h.ws().planPanes().board.rename);
  }
  h.ws().planPanes().askRename(p, board);
  h.Frame();
  EXPECT_TRUE(h.ui().Find("board-rename-field"));
  h.ws().planPanes().board.rename->text = "Pay flow";
  h.ws().planPanes().endRename(p, false);  // Escape keeps the old name
  h.ws().planPanes().askRename(p, board);
  h.ws().planPanes().board.rename->text = " Pay flow ";
  h.ws().planPanes().endRename(p, true);
  ASSERT_TRUE(h.loop().RunUntil([&] { return name() == "Pay flow"; }, "the rename"));
  h.Frame();
  EXPECT_EQ(h.ws().planPanes().boardTitle(p, {PaneOf(h, board), "board", board, false}).title,
            "Pay flow");
}

TEST_F(BoardPane, AFieldsOwnKeysEndItOnlyAfterTheirHandler) {
  // Return or Escape in the prompt or the header rename ends the question
  // that owns the field; keys that come before the next frame still type into
  // a live field, and the answer is what the field held at Return.
  struct Case {
    std::string_view name;
    bool rename;
    std::string_view key;
    int more;                // boards added
    std::string_view named;  // the renamed board's name afterwards
  } cases[] = {
      {"new board answered", false, "Return", 1, "Checkout"},
      {"new board dropped", false, "Escape", 0, "Checkout"},
      {"rename answered", true, "Return", 0, "Pay flow"},
      {"rename dropped", true, "Escape", 0, "Checkout"},
  };
  // One harness serves all the cases, so boards from earlier cases remain. That is why names are
  // counted against a starting number and the board of the current case is found by its id.
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string board = Board(h, p, {{0, 0}});
    auto count = [&](std::string_view name) {
      int n = 0;
      if (auto boards = p.Snapshot().Boards)
        for (const auto& b : *boards) n += b.Info.Name == name;
      return n;
    };
    auto nameOf = [&] {
      if (auto boards = p.Snapshot().Boards)
        for (const auto& b : *boards)
          if (b.Info.ID == board) return b.Info.Name;
      return std::string();
    };
    auto asked = [&] {
      return c.rename ? bool(h.ws().planPanes().board.rename) : bool(h.ws().planPanes().board.prompt);
    };
    // Taken before the question is asked. By the third case the first has already left one "Pay
    // flow", so the rename must bring the count from 1 to 2.
    const int before = count("Pay flow");
    if (c.rename)
      h.ws().planPanes().askRename(p, board);
    else
      h.ws().planPanes().askNewBoard(p);
    h.Frame();
    const char* field = c.rename ? "board-rename-field" : "board-prompt-field";
    ASSERT_TRUE(h.ui().FocusKey(field));
    // A rename field opens holding "Checkout"; selecting all first makes the typed name replace it
    // instead of joining it.
    ASSERT_TRUE(h.ui().Key("Ctrl+A"));
    h.ui().Type("Pay flow");
    fw::KeyEvent e;
    e.key = std::string(c.key);
    // The key goes straight to the node tree and no h.Frame() runs until the typing below is done.
    // This holds the test in the gap between the key's handler and the frame that ends the
    // question.
    ASSERT_TRUE(h.ui().tree().Key(e)) << "the key reaches the field's card";
    EXPECT_TRUE(asked()) << "the question outlives the handler that ended it";
    // Before the next frame: the field and the text it is bound to are alive.
    h.ui().tree().Text("x");
    // The Backspace takes away the "x" and "yz" is added, so the live field ends as "Pay flowyz".
    // That name must not reach a board, since the answer was fixed at Return.
    e.key = "Backspace";
    h.ui().tree().Key(e);
    h.ui().tree().Text("yz");
    h.Frame();
    EXPECT_FALSE(asked());
    EXPECT_FALSE(h.ui().Find(field));
    // A new board or a rename adds one board called "Pay flow"; a dropped question adds none. For
    // an answered rename this is 0 + 1, for an answered new board 1 + 0.
    const int added = c.more + (c.named == "Pay flow");
    EXPECT_TRUE(h.loop().RunUntil([&] { return count("Pay flow") == before + added && nameOf() == c.named; },
                                  "the boards' names"));
    EXPECT_EQ(count("Pay flowyz"), 0);
  }
}

TEST_F(BoardPane, NotesGoBesideTheSelectionAndDragsAreStored) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  std::string board = Board(h, p, {{0, 0}, {1000, 500}});
  const std::string pane = PaneOf(h, board);
  canvas::Canvas& cv = *h.ws().canvasOf(pane)->cv;
  auto ids = NoteIDs(p, board);
  cv.Select({ids[0]});
  h.Frame();
  h.ws().planPanes().askNote(p, cv, board);
  // The editor is the canvas's; committing stores the trimmed text at 24
  // right of the selected note, level with it.
  h.Frame();
  h.Frame();
  ASSERT_TRUE(h.ui().Find("board-note-field")) << "the note editor is open";
  ASSERT_TRUE(h.ui().FocusKey("prose-input"));
  h.ui().Type("  remember the total  ");
  ASSERT_TRUE(h.ui().Key("Ctrl+Enter").has_value());
  ASSERT_TRUE(h.loop().RunUntil([&] { return Items(p, board, "note") == 3; }, "the new note"))
      << h.ws().notice;
  bool stored = false;
  // The selected note stands at 0, 0 and is 270 wide, so the new one belongs at 270 + 24 = 294,
  // level with it at 0.
  for (const auto& b : *p.Snapshot().Boards)
    for (const auto& it : b.Items)
      if (it.Text == "remember the total") stored = it.X == 270 + kNoteGap && it.Y == 0;
  EXPECT_TRUE(stored);

  // A drag to a place that is not a number is not stored; a real one is.
  h.ws().planPanes().boardMoved(pane, ids[1], std::nan(""), 10);
  // An id that is not on the board must be passed over without disturbing the move that follows.
  h.ws().planPanes().boardMoved(pane, "bi_gone", 10, 10);
  h.ws().planPanes().boardMoved(pane, ids[1], 640, 320);
  ASSERT_TRUE(h.loop().RunUntil(
      [&] {
        for (const auto& b : *p.Snapshot().Boards)
          for (const auto& it : b.Items)
            if (it.ID == ids[1]) return it.X == 640 && it.Y == 320;
        return false;
      },
      "the moved note"));
}

TEST_F(BoardPane, TheBoardMenusReasons) {
  Options opts;
  opts.Resources = testing::DemoResources(tmp_);
  ShellHarness h(tmp_, std::move(opts));
  h.Frame();
  const std::string none = "Open a project first";
  // Without a project the commands all give the same first reason. The placeholder inside the Add
  // to Board submenu keeps its own words.
  expectWhy(h.app().MenuBar(), {{"Board/New Board…", none},
                                {"Board/Add to Board", none},
                                {"Board/Add to Board/No Boards Yet", "No boards yet"},
                                {"Board/Add Note…", none},
                                {"Board/Edit Note…", none},
                                {"Board/Add Arrow…", none},
                                {"Board/Tidy Board/Grid", none},
                                {"Board/Delete Board…", none}});

  std::string repo = tmp_ / "shop";
  app::testing::MakeRepo(repo);
  ASSERT_TRUE(h.Open(repo));
  h.Frame();
  // With a project but no board open, each row names the first thing it lacks, so the reasons now
  // differ.
  expectWhy(h.app().MenuBar(), {{"Board/New Board…", ""},
                                {"Board/Add to Board", "Select a screen on the map first"},
                                {"Board/Add Note…", "Open a board first"},
                                {"Board/Edit Note…", "Select a note on a board"},
                                {"Board/Add Arrow…", "Open a board first"},
                                {"Board/Rename Board…", "Open a board first"}});
  app::Project& p = *h.app().ctl().Project();
  std::string board = Board(h, p, {{0, 0}, {400, 0}});
  h.Frame();
  auto ids = NoteIDs(p, board);
  h.ws().canvasOf(PaneOf(h, board))->cv->Select({ids[0]});
  h.Frame();
  // One selected note is enough to edit, to make a section and to tidy, but an arrow still needs a
  // second item.
  expectWhy(h.app().MenuBar(), {{"Board/Add Note…", ""},
                                {"Board/Edit Note…", ""},
                                {"Board/Add Arrow…", "Select two items first"},
                                {"Board/Add Section…", ""},
                                {"Board/Tidy Board/Row", ""},
                                {"Board/Rename Board…", ""}});

  h.app().OpenDemo();
  ASSERT_TRUE(h.loop().RunUntil([&] { return h.app().ctl().Opening.empty(); }, "the demo"));
  h.Frame();
  h.Frame();
  const std::string demo = "Unavailable in demo";
  // In the demo the reason is the demo itself, ahead of any missing board or selection.
  expectWhy(h.app().MenuBar(),
            {{"Board/New Board…", demo}, {"Board/Add to Board", demo}, {"Board/Add Note…", demo}});
}

TEST_F(BoardPane, TidyRemembersTheLayoutAndOpeningRevealsThePane) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  std::string board = Board(h, p, {{0, 0}, {400, 300}});
  const size_t panes = h.ws().tiles.Panes.size();
  h.ws().planPanes().openBoard(board);
  h.Frame();
  EXPECT_EQ(h.ws().tiles.Panes.size(), panes)
      << "an open board's pane is revealed, not opened twice";
  auto ids = NoteIDs(p, board);
  h.ws().planPanes().tidy(p, board, {ids[0]}, "grid");
  // The layout is remembered by board id, so boards can each keep their own.
  EXPECT_EQ(h.ws().planPanes().board.tidied.at(board), "grid");
  // Lets the writes started by tidy() finish, so that a failure would have been said in the notice
  // before it is checked.
  h.loop().RunUntilIdle();
  EXPECT_EQ(h.ws().notice, "") << "one selected item tidies the whole board";
  fw::Menu m;
  // The check mark is an optional value: false means an unchecked row, which is not the same as a
  // row that has no mark at all.
  EXPECT_EQ(h.ws().planPanes().tidyItem(m, "Grid", "grid", true).checked,
            std::optional<bool>(true));
  EXPECT_EQ(h.ws().planPanes().tidyItem(m, "Row", "row", false).checked,
            std::optional<bool>(false));
}

TEST_F(BoardPane, ScreensForABoardAreResolvedOncePerCapture) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  auto m = std::make_shared<app::Map>();
  auto card = [](std::string kind) {
    auto c = std::make_shared<app::MapCard>();
    c->Kind = std::move(kind);
    return c;
  };
  app::MapFrame plain = frameAt("m1", 0, 0, 10, 10), again = frameAt("m2", 20, 0, 10, 10);
  // Two cards on the map stand for one capture. They share the FrameID but have different ids,
  // which is what the first case needs.
  plain.FrameID = again.FrameID = "fr_cart";
  app::MapFrame nolook = frameAt("m3", 40, 0, 10, 10);
  nolook.Card = card("nolook");
  // This frame has no FrameID, so the capture is taken from Base, and the platform of its look
  // goes along with it.
  nolook.Base = "fr_pay";
  nolook.Look.Platform = "web";
  app::MapFrame note = frameAt("m4", 60, 0, 10, 10, "note"),
                draft = frameAt("m5", 80, 0, 10, 10, "draft");
  m->Frames = {plain, again, nolook, note, draft};
  struct Case {
    std::string_view name;
    std::vector<std::string> ids;
    std::vector<std::pair<std::string, std::string>> want;  // frame and platform
  } cases[] = {
      {"two cards of one capture go once", {"m1", "m2"}, {{"fr_cart", ""}}},
      {"a screen without a capture in the look goes as the capture it stands for",
       {"m3"},
       {{"fr_pay", "web"}}},
      {"notes, drafts and frames that are gone are not offered", {"m4", "m5", "gone"}, {}},
      {"in selection order", {"m3", "m4", "m2"}, {{"fr_pay", "web"}, {"fr_cart", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> got;
    // Reduces each result to its frame and platform. In the last case m3 gives fr_pay for web, the
    // note m4 is dropped and m2 gives fr_cart, so the order is that of the selection and not of
    // the map.
    for (const auto& s : h.ws().planPanes().screensShown(p, m, c.ids))
      got.push_back({s.Frame, s.Look.Platform});
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(BoardPane, TheContextMenuOfABoardPane) {
  ShellHarness h(tmp_);
  app::Project& p = Opened(h);
  std::string board = Board(h, p, {{0, 0}, {400, 0}, {800, 0}});
  const std::string pane = PaneOf(h, board);
  canvas::Canvas& cv = *h.ws().canvasOf(pane)->cv;
  auto ids = NoteIDs(p, board);
  auto titles = [](const fw::Menu& m) {
    std::vector<std::string> out;
    for (const auto& it : m.items())
      out.push_back(it.kind == fw::MenuItem::Kind::Separator ? "-" : it.title);
    return out;
  };
  // Runs the handler of the row with this title. A title that is not in the menu does nothing, and
  // the wait after the call then fails.
  auto choose = [](fw::Menu& m, std::string_view title) {
    for (auto& it : m.items())
      if (it.title == title && it.on_choose) it.on_choose();
  };
  // Not a board pane: nothing added.
  fw::Menu other;
  EXPECT_FALSE(h.ws().planPanes().boardMenu(p, other, "map", cv, "", 10, 10));
  EXPECT_TRUE(other.items().empty());

  // On a note: edit it, or remove it, with no tip for a lone note.
  cv.Select({ids[0], ids[1]});
  fw::Menu on;
  ASSERT_TRUE(h.ws().planPanes().boardMenu(p, on, pane, cv, ids[2], 10, 10));
  EXPECT_EQ(titles(on), (std::vector<std::string>{"Edit Note\u2026", "Remove from Board", "-"}));
  EXPECT_EQ(on.items()[1].native.tooltip, "");
  // Chosen on an unselected item it removes that item alone.
  choose(on, "Remove from Board");
  ASSERT_TRUE(h.loop().RunUntil([&] { return Items(p, board, "note") == 2; }, "the removal"));
  // The two selected notes are still there, so the removal followed the item under the pointer and
  // not the selection.
  EXPECT_EQ(NoteIDs(p, board), (std::vector<std::string>{ids[0], ids[1]}));
  // Chosen on a selected item it removes the whole selection.
  fw::Menu sel;
  ASSERT_TRUE(h.ws().planPanes().boardMenu(p, sel, pane, cv, ids[0], 10, 10));
  // The tip appears for a selection of two even though both items are notes; the lone note above
  // had none.
  EXPECT_EQ(sel.items()[1].native.tooltip, "Screens stay on the map.");
  choose(sel, "Remove from Board");
  ASSERT_TRUE(
      h.loop().RunUntil([&] { return Items(p, board, "note") == 0; }, "the selection removed"));

  // On empty space without a pointer: a note around the camera's centre.
  fw::Menu empty;
  ASSERT_TRUE(h.ws().planPanes().boardMenu(p, empty, pane, cv, "", -1, -1));
  EXPECT_EQ(titles(empty), (std::vector<std::string>{"Add Note Here", "-"}));
  // Here -1, -1 stands for no pointer position, and the place falls back to the camera's own
  // coordinates in the world.
  auto [wx, wy] = h.ws().planPanes().worldAt(pane, cv, -1, -1);
  EXPECT_EQ(wx, cv.Camera().X);
  EXPECT_EQ(wy, cv.Camera().Y);
}

}  // namespace
}  // namespace tandrel::ui::shell
