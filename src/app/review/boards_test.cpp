// Boards, plan and task columns through the model: a board built as a map
// after its edits, the plan's input and edits, and columns and epics, on a
// landed run in a real repository.
#include <gtest/gtest.h>

#include "app/map/map_ops.h"
#include "app/review/board_ops.h"
#include "app/review/comments_ops.h"
#include "app/review/plan_ops.h"
#include "lod/thumbs.h"
#include "app/testing/comments.h"
#include "store/collab/boards.h"
#include "store/collab/epics.h"
#include "store/collab/plan.h"

namespace tandrel::app {
namespace {

// Checks the wording and cards of boards as plain functions, then drives board, plan, column and
// epic edits through a project and its store. An edit answers through a callback, so a test pumps
// the loop until the callback has set its flag, and settles before it reads the project's
// snapshot. Some tests write to the store directly as another person, which leaves the snapshot
// behind the store or fills a list to its limit. Refusals are checked by their words and by what
// stayed unwritten.
TEST(BoardWords, CountsScreensDraftsAndNotes) {
  // Items carry a kind and nothing else, so the words can depend on the kinds alone.
  auto page = [](std::vector<std::string_view> kinds) {
    BoardPage p;
    for (auto k : kinds) {
      store::BoardItem it;
      it.Kind = std::string(k);
      p.Items.push_back(it);
    }
    return p;
  };
  // Zero screens are still named, while zero drafts and zero notes are left out. The arrow and the
  // section in the second case add nothing to the count: six items read as "1 screen, 3 notes".
  struct Case {
    std::string_view name;
    BoardPage page;
    std::string want;
  } cases[] = {
      {"empty", page({}), "0 screens"},
      {"one screen and three notes", page({"screen", "note", "note", "arrow", "note", "section"}), "1 screen, 3 notes"},
      {"drafts", page({"screen", "screen", "draft", "draft", "note"}), "2 screens, 2 drafts, 1 note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BoardWords(c.page), c.want);
  }
}

TEST(BoardCards, NotesAndDrafts) {
  // The text splits at its line break: the first line becomes the title and the rest the card's
  // lines, so "Remember" must not show up again in Lines.
  MapCard note = noteCard("Remember\nthe total");
  EXPECT_EQ(note.Kind, "note");
  EXPECT_EQ(note.Tone, "sticky");
  EXPECT_EQ(note.Title, "Remember");
  ASSERT_EQ(note.Lines.size(), 1u);
  EXPECT_EQ(note.Lines[0].Text, "the total");
  EXPECT_TRUE(note.Help.empty()) << "a note that fits needs no tip";

  store::ProjectView view;
  store::ScreenView cart;
  cart.ID = "sc_cart";
  cart.Name = "Cart";
  // The cart screen took over sc_old, so a draft that still names the old id must resolve to Cart.
  cart.MergedFrom = {"sc_old"};
  view.Screens.push_back(cart);
  const screenTable screens = screensOf(view);
  // The arguments are the fields that decide a draft's card: a screen id or the shipped flag makes
  // it captured, and title, text and role fill its words.
  auto item = [](std::string screen, std::string title, std::string text, std::string role, bool shipped) {
    store::BoardItem it;
    it.Kind = "draft";
    it.Screen = std::move(screen);
    it.Title = std::move(title);
    it.Text = std::move(text);
    it.Role = std::move(role);
    it.Shipped = shipped;
    return it;
  };
  // An empty title falls back to "Planned Screen", and a role takes the place of the "Draft" line.
  // A matched screen or the shipped flag turns the tone from "draft" to "action" and the line to
  // "Captured". The "Matches" line needs a matched screen, so the shipped case, which names none,
  // goes without it.
  struct Case {
    std::string_view name;
    store::BoardItem item;
    std::string tone, title;
    std::vector<std::string> lines;
  } cases[] = {
      {"planned", item("", "", "with a total", "", false), "draft", "Planned Screen", {"Draft", "with a total"}},
      {"with a role", item("", "Receipt", "", "Confirmation", false), "draft", "Receipt", {"Confirmation"}},
      {"captured by a merged id", item("sc_old", "Cart", "", "", false), "action", "Cart", {"Captured", "Matches Cart"}},
      {"shipped", item("", "Done", "", "", true), "action", "Done", {"Captured"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapCard got = draftCard(screens, c.item);
    EXPECT_EQ(got.Tone, c.tone);
    EXPECT_EQ(got.Title, c.title);
    std::vector<std::string> lines;
    for (const CardLine& l : got.Lines) lines.push_back(l.Text);
    EXPECT_EQ(lines, c.lines);
  }
}

// Adds a ready board to the comment tests' fixture. Tests call Landed() first, because FlowBoard
// takes its screen from the landed run through FrameOf.
class BoardsTest : public testing::CommentModelTest {
 protected:
  // A board "Flow" holding screen s1, made and reloaded.
  std::string FlowBoard(Project& p) {
    std::string board;
    bool done = false;
    // The callback writes to locals by reference, so this function must not return before it has
    // run; the Wait below sees to that.
    p.boardEdits().NewBoard("Flow", {{FrameOf("s1"), {}}}, [&](std::string id, base::Status s) {
      EXPECT_TRUE(s);
      board = id;
      done = true;
    });
    Wait(done, "the new board");
    // The callback tells of the write, not of the snapshot. Without settling, a BoardByID right
    // after this call could miss the new board.
    Settle();
    return board;
  }
};

// Builds one board step by step, and later steps lean on earlier ones: the arrow and the section
// name the first two screens, and the final map is checked against all that was written.
TEST_F(BoardsTest, ABoardsEditsShowOnItsMap) {
  Project& p = Landed();
  const std::string s1 = FrameOf("s1"), s2 = FrameOf("s2"), s3 = FrameOf("s3");

  // Three screens placed by the free-place rule.
  std::string board;
  // One flag serves several edits, so it is set back to false before each reuse; left true, the
  // next Wait would be met before its callback ran.
  bool done = false;
  p.boardEdits().NewBoard("Checkout flow", {{s1, {}}, {s2, {}}, {s3, {}}}, [&](std::string id, base::Status s) {
    EXPECT_TRUE(s) << s.error().Message();
    board = id;
    done = true;
  });
  Wait(done, "the new board");
  Settle();
  auto [page, found] = p.map().BoardByID(board);
  ASSERT_TRUE(found);
  ASSERT_EQ(page.Items.size(), 3u);
  // The first screen starts at x 0 on an empty board. The second lies beyond the first one's right
  // edge on the same row, so the two do not overlap.
  EXPECT_EQ(page.Items[0].X, 0);
  EXPECT_GT(page.Items[1].X, page.Items[0].X + page.Items[0].W);
  EXPECT_EQ(page.Items[1].Y, 0);
  EXPECT_TRUE(page.Items[0].ID.starts_with("bi_"));
  // 23 is the three characters of "bi_" and 20 hex digits.
  EXPECT_EQ(page.Items[0].ID.size(), 23u);
  const std::string a = page.Items[0].ID, b = page.Items[1].ID, c = page.Items[2].ID;

  // The same screens again: nothing written.
  done = false;
  // Starts at -1 so that the 0 checked below must have come from the callback.
  int64_t added = -1;
  p.boardEdits().AddToBoard(board, {{s1, {}}}, [&](int64_t n, base::Status s) {
    EXPECT_TRUE(s);
    added = n;
    done = true;
  });
  Wait(done, "the repeated screen");
  EXPECT_EQ(added, 0);

  // A note, two connections (one arrow, the second label), a section.
  done = false;
  std::string note;
  // The blanks at both ends are there to be trimmed and the inner line break to be kept: the
  // note's card is titled "Remember" further down.
  p.boardEdits().AddNote(board, "  Remember\nthe total ", std::nullopt, [&](std::string id, base::Status s) {
    EXPECT_TRUE(s);
    note = id;
    done = true;
  });
  Wait(done, "the note");
  // Do hands the edit a callback, and its result is the status that callback was given.
  EXPECT_TRUE(Do([&](auto cb) { p.boardEdits().ConnectItems(board, a, b, "first", cb); }));
  Settle();
  // Joins the same pair in the same direction again. The arrow already there takes the new label,
  // trimmed to "second", so the map has one edge and not two.
  EXPECT_TRUE(Do([&](auto cb) { p.boardEdits().ConnectItems(board, a, b, " second ", cb); }));
  EXPECT_TRUE(Do([&](auto cb) { p.boardEdits().GroupItems(board, {a, b}, " Pay ", cb); }));
  // Tidies with an empty id list. The places it leaves are not fixed here; the map is compared
  // with whatever the store holds afterwards.
  EXPECT_TRUE(Do([&](auto cb) { p.boardEdits().TidyBoard(board, {}, "flow", cb); }));
  Settle();

  // A refused move springs back and says why.
  std::string arrow;
  // ConnectItems reports a status and no id, so the arrow has to be found by its kind.
  for (const auto& it : p.map().BoardByID(board).first.Items) {
    if (it.Kind == "arrow") arrow = it.ID;
  }
  ASSERT_FALSE(arrow.empty());
  // An arrow has no place of its own to move, which makes it a sure refusal. With no callback to
  // wait for, the test watches Err.
  p.boardEdits().MoveBoardItem(board, arrow, 10, 10);
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.Err.empty(); }, "the refused move"));
  EXPECT_TRUE(p.Err.starts_with("Couldn't move it: ")) << p.Err;
  Settle();

  // The map: three screens and the note at their stored places, one arrow, the section.
  app::Snapshot snap = p.Snapshot();
  auto [stored, ok] = p.map().BoardByID(board);
  auto fromStore = store::GetBoard(base::Background(), *p.Store(), board);
  ASSERT_TRUE(fromStore);
  EXPECT_EQ(stored.Items, fromStore->Items) << "the snapshot holds the store's items";
  // The map input is filled by hand from the snapshot, so buildBoard can be called directly and
  // its result checked at once, with no wait for a layout.
  MapInput in;
  in.View = snap.View;
  in.Boards = snap.Boards;
  in.Show.Board = board;
  Map m;
  // Run id to commit, which buildBoard needs beside the input; the map's commit is checked against
  // the first run's below.
  std::unordered_map<std::string, std::string> runs;
  for (const auto& r : snap.View->Runs) runs[r.ID] = r.Commit;
  buildBoard(m, runs, in);
  ASSERT_NE(m.Board, nullptr);
  EXPECT_EQ(m.Board->Name, "Checkout flow");
  EXPECT_EQ(m.Board->Author.Name, "Dana");
  EXPECT_EQ(m.Board->Gone, 0);
  // The board holds six items but four frames: three screens and the note. The arrow becomes an
  // edge and the section goes to Sections.
  ASSERT_EQ(m.Frames.size(), 4u);
  // A frame carries the id of the item it draws, so the two are paired by id and not by position.
  for (const MapFrame& f : m.Frames) {
    SCOPED_TRACE(f.ID);
    for (const auto& it : stored.Items) {
      if (it.ID == f.ID) {
        EXPECT_EQ(f.Rect.X, it.X);
        EXPECT_EQ(f.Rect.Y, it.Y);
      }
    }
  }
  EXPECT_EQ(m.Frames[0].FrameID, s1);
  EXPECT_EQ(m.Frames[3].Card->Kind, "note");
  EXPECT_EQ(m.Frames[3].Card->Title, "Remember");
  ASSERT_EQ(m.Edges.size(), 1u);
  EXPECT_EQ(m.Edges[0].Label, "second");
  ASSERT_EQ(m.Sections.size(), 1u);
  EXPECT_EQ(m.Sections[0].Title, "Pay");
  EXPECT_EQ(m.Commit, first_);
  EXPECT_EQ(m.Shown, 4);
  EXPECT_EQ(BoardWords(stored), "3 screens, 1 note");

  // Notes waiting to be sent are drawn where they were put, marked so, until
  // the board holds a note of their words there.
  const store::BoardItem* held = nullptr;
  // Points into stored.Items, so stored must stay alive and unchanged while held is used.
  for (const auto& it : stored.Items)
    if (it.Kind == "note") held = &it;
  ASSERT_NE(held, nullptr);
  // Two of the four are drawn. The first has the words and the place of the stored note, so it
  // counts as landed, and the third belongs to another board. The last differs from the stored
  // note by 300 in x alone, which is enough to keep it waiting. Four stored frames and two waiting
  // ones make six.
  in.WaitingNotes = std::make_shared<const std::vector<WaitingNote>>(std::vector<WaitingNote>{
      {board, held->Text, held->X, held->Y},  // landed
      {board, "Away note", 900, 40},
      {"b_other", "Elsewhere", 0, 0},
      {board, held->Text, held->X + 300, held->Y},  // the same words elsewhere still wait
  });
  Map waiting;
  buildBoard(waiting, runs, in);
  ASSERT_EQ(waiting.Frames.size(), 6u);
  struct Want {
    std::string title;
    double x;
  } wants[] = {{"Away note", 900}, {noteCard(held->Text).Title, held->X + 300}};
  // Waiting notes follow the stored frames in the order they were given, so they sit at indexes 4
  // and 5.
  for (size_t i = 0; i < 2; ++i) {
    const MapFrame& f = waiting.Frames[4 + i];
    SCOPED_TRACE(wants[i].title);
    ASSERT_NE(f.Card, nullptr);
    EXPECT_EQ(f.Card->Kind, "note");
    EXPECT_EQ(f.Card->Title, wants[i].title);
    EXPECT_EQ(f.Rect.X, wants[i].x);
    EXPECT_EQ(f.Badge.str(), "Waiting to be sent");
  }
  // Waiting notes have no stored item to lend them an id, yet two on one map must still be told
  // apart.
  EXPECT_NE(waiting.Frames[4].ID, waiting.Frames[5].ID);
  (void)c;
}

// A pane can show a board while the main map shows something else, so building the pane's map must
// ask for the thumbnails itself.
TEST_F(BoardsTest, ABoardPanesScreensOffTheMapGetTheirThumbnails) {
  Project& p = Landed();
  const std::string board = FlowBoard(p);
  // The map filtered so the board's screen is not on it, and its picture
  // never handed to the generator, as in a project whose map never showed it.
  app::MapView filtered = p.map().MapView();
  filtered.Query = "no screen is called this";
  p.map().SetMapView(filtered);
  Settle();
  // The filtered map is laid out in the background; reading it earlier could still find the screen
  // on it.
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.map().MapLaying(); }, "the filtered map"));
  const std::string picture = p.Snapshot().View->Frames.at(FrameOf("s1"))->Image->Blob;
  // Guards the setup: were the screen still on the main map, the main map could ask for the
  // thumbnails and the test would prove nothing.
  for (const MapFrame& f : p.Snapshot().Map->Frames) ASSERT_NE(f.Image, picture) << "the screen is off the map";
  // Landing the run may already have asked for this picture. Forgetting that makes a later entry
  // in thumbsAsked the pane's doing.
  p.map().thumbsAsked.erase(picture);

  app::MapView pane;
  pane.Board = board;
  std::shared_ptr<const Map> got;
  // The map comes through a callback that writes to got, so got must outlive the wait below.
  p.map().MapOf([&](std::shared_ptr<const Map> m) { got = std::move(m); }, pane);
  ASSERT_TRUE(loop_.RunUntil([&] { return got != nullptr; }, "the board pane's map"));
  bool shown = false;
  // The picture alone is not enough: the frame also needs a file path to be drawn from.
  for (const MapFrame& f : got->Frames) shown = shown || (f.Image == picture && !f.Path.empty());
  EXPECT_TRUE(shown) << "the board pane draws the screen from its file";
  EXPECT_TRUE(p.map().thumbsAsked.contains(picture)) << "the board pane asks for its screen's thumbnails";
  EXPECT_TRUE(loop_.RunUntil([&] { return lod::Cached(picture); }, "the thumbnails"));
}

// A note waiting to be sent is drawn on its board's map until the board
// holds it; a move or a removal of it sends nothing and says why.
TEST_F(BoardsTest, AWaitingNoteIsDrawnAndNoEditIsSentForIt) {
  Project& p = Landed();
  const std::string board = FlowBoard(p);
  // Asks for a new map on every call, because the list of waiting notes changes between the
  // checks.
  auto boardMap = [&] {
    std::shared_ptr<const Map> got;
    bool done = false;
    MapView v;
    v.Board = board;
    p.map().MapOf([&](std::shared_ptr<const Map> m) { got = m, done = true; }, v);
    Wait(done, "the board's map");
    return got;
  };
  // Waiting notes are known by their frame id, the same id a person's move or removal would pass
  // to the edits.
  auto waiting = [](const Map& m) {
    std::vector<std::string> ids;
    for (const MapFrame& f : m.Frames)
      if (IsWaitingNote(f.ID)) ids.push_back(f.ID);
    return ids;
  };
  const WaitingNote note{board, "Away note", 900, 40};
  p.map().WaitNote(note);
  Settle();
  auto ids = waiting(*boardMap());
  ASSERT_EQ(ids.size(), 1u);
  // Taken before the refused edits, to compare with the count after them.
  const size_t items = p.map().BoardByID(board).first.Items.size();

  // Cleared so that the words checked next come from this move. They are read with no wait, so the
  // refusal must be set before MoveBoardItem returns.
  p.Err.clear();
  p.boardEdits().MoveBoardItem(board, ids[0], 5, 5);
  EXPECT_EQ(p.Err, kNoteStillWaiting);
  // Starts as a success, so the failure checked below can only come from the callback.
  base::Status removed = base::Ok();
  bool done = false;
  p.boardEdits().RemoveFromBoard(board, ids, [&](base::Status s) { removed = s, done = true; });
  Wait(done, "the refused removal");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().Message(), kNoteStillWaiting);
  Settle();
  EXPECT_EQ(p.map().BoardByID(board).first.Items.size(), items) << "nothing was written";

  // Once the board holds it, a load forgets it: removed later, it stays gone.
  store::BoardItem landed;
  landed.Kind = std::string(store::kItemNote);
  landed.Text = note.Text;
  landed.X = note.X;
  landed.Y = note.Y;
  ASSERT_TRUE(store::AddBoardItems(base::Background(), *p.Store(), board, {landed}, {"person", "Dana"}));
  // The write went straight to the store, past the model, so the test asks for the load itself.
  p.reload();
  Settle();
  EXPECT_TRUE(waiting(*boardMap()).empty());
  // Empty means the note was dropped from the list, not just left undrawn, so it cannot come back
  // if the stored note is removed later.
  EXPECT_TRUE(p.map().takeWaitingNotes().empty());
}

TEST_F(BoardsTest, BoardRefusalsAndDeletions) {
  Project& p = Landed();
  bool done = false;
  base::Status got;
  // The board is unknown to the snapshot, so the callback runs before AddToBoard returns; that is
  // why no Wait comes before the check of done.
  p.boardEdits().AddToBoard("b_gone", {{FrameOf("s1"), {}}}, [&](int64_t n, base::Status s) {
    EXPECT_EQ(n, 0);
    got = s;
    done = true;
  });
  EXPECT_TRUE(done) << "answered at once";
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), kBoardGone);

  std::vector<std::string> ids;
  for (auto name : {"one", "two", "three"}) {
    done = false;
    p.boardEdits().NewBoard(name, {}, [&](std::string id, base::Status s) {
      EXPECT_TRUE(s);
      ids.push_back(id);
      done = true;
    });
    Wait(done, "a new board");
  }
  // Another writer deleted the second already.
  ASSERT_TRUE(store::DeleteBoard(base::Background(), *p.Store(), ids[1], {"person", "Other"}));
  done = false;
  int64_t deleted = -1;
  // A board that is already gone is skipped, not reported as a failure: three ids, one deleted by
  // the other writer, give a success and a count of 2.
  p.boardEdits().DeleteBoards(ids, [&](int64_t n, base::Status s) {
    EXPECT_TRUE(s);
    deleted = n;
    done = true;
  });
  Wait(done, "the deletions");
  EXPECT_EQ(deleted, 2);

  // A screen gone from the project: the board stays, empty, with its id.
  done = false;
  // The callback gets an id and a failure together, since the board is made even though its screen
  // cannot be placed. A caller must not take a failed status to mean that no board exists.
  p.boardEdits().NewBoard("later", {{"f_nowhere", {}}}, [&](std::string id, base::Status s) {
    EXPECT_FALSE(id.empty());
    got = s;
    done = true;
  });
  Wait(done, "the board with a lost screen");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), kScreenLeft);
}

TEST_F(BoardsTest, EveryEditOfADeletedBoardSaysItIsGoneAndTheMapLeavesIt) {
  Project& p = Landed();
  const std::string board = FlowBoard(p);
  // Read before the deletion, while the snapshot surely holds the board.
  const std::string item = p.map().BoardByID(board).first.Items.at(0).ID;
  app::MapView shown = p.map().MapView();
  shown.Board = board;
  p.map().SetMapView(shown);
  // Another writer deletes it; this snapshot still holds it.
  ASSERT_TRUE(store::DeleteBoard(base::Background(), *p.Store(), board, {"person", "Other"}));
  // The edits report different extra values, so the cases wrap their callbacks down to the status.
  // The item given to EditNote is a screen and not a note, yet the answer is still the gone board.
  struct Case {
    std::string_view name;
    std::function<void(std::function<void(base::Status)>)> edit;
  } cases[] = {
      {"add", [&](auto cb) { p.boardEdits().AddToBoard(board, {{FrameOf("s2"), {}}}, [cb](int64_t, base::Status s) { cb(s); }); }},
      {"note", [&](auto cb) { p.boardEdits().AddNote(board, "later", std::nullopt, [cb](std::string, base::Status s) { cb(s); }); }},
      {"rename", [&](auto cb) { p.boardEdits().RenameBoard(board, "Other name", cb); }},
      {"edit a note", [&](auto cb) { p.boardEdits().EditNote(board, item, "words", cb); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Status s = Do(c.edit);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), kBoardGone);
    // The stored words start in lower case so they can follow a prefix, as in the move below;
    // PlainError gives the form that stands alone.
    EXPECT_EQ(PlainError(s.error()), "That board is gone");
    EXPECT_EQ(p.map().MapView().Board, "") << "the map leaves the gone board";
    // Puts the map back on the gone board, so the next case has to make it leave again.
    p.map().SetMapView(shown);
  }
  p.boardEdits().MoveBoardItem(board, item, 10, 20);
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.Err.empty(); }, "the move's refusal"));
  EXPECT_EQ(p.Err, "Couldn't move it: that board is gone");
  EXPECT_EQ(p.map().MapView().Board, "");
}

// These edits pass bad input on a board that exists, so the failures come from the input and not
// from a missing board.
TEST_F(BoardsTest, TheStoreRefusesBadItemsThroughTheCallback) {
  Project& p = Landed();
  const std::string board = FlowBoard(p);
  const std::string a = p.map().BoardByID(board).first.Items.at(0).ID;
  struct Case {
    std::string_view name;
    std::function<void(std::function<void(base::Status)>)> edit;
  } cases[] = {
      {"an arrow to itself", [&](auto cb) { p.boardEdits().ConnectItems(board, a, a, "loop", cb); }},
      {"a section member not on the board", [&](auto cb) { p.boardEdits().GroupItems(board, {a, "bi_elsewhere"}, "Part", cb); }},
      {"a note of blanks only", [&](auto cb) { p.boardEdits().AddNote(board, "   ", std::nullopt, [cb](std::string, base::Status s) { cb(s); }); }},
      {"a tidy of an unknown layout", [&](auto cb) { p.boardEdits().TidyBoard(board, {}, "circle", cb); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The version is noted before the edit and compared once the loop has run dry, so a reload
    // queued by the failed edit would have had its chance to show.
    const int64_t seen = p.Version;
    base::Status s = Do(c.edit);
    ASSERT_FALSE(s);
    EXPECT_FALSE(s.error().Message().empty());
    loop_.RunUntilIdle();
    EXPECT_EQ(p.Version, seen) << "a failed edit asks for no reload";
  }
  // The one item is the screen FlowBoard placed. The count is read from the store, so the
  // snapshot's age does not matter.
  EXPECT_EQ(store::GetBoard(base::Background(), *p.Store(), board)->Items.size(), 1u) << "nothing was written";
}

TEST_F(BoardsTest, PlanInputAndEdits) {
  Project& p = Landed();
  // Nothing is planned yet, so this input comes from the landed run: one area, three captured
  // screens and one journey through three frames.
  plan::Input in = p.planEdits().PlanInput();
  EXPECT_EQ(in.Mapped, std::vector<std::string>{"Payments"});
  ASSERT_EQ(in.Captured.size(), 3u);
  EXPECT_EQ(in.Captured[0].Area, "Payments");
  ASSERT_EQ(in.Journeys.size(), 1u);
  EXPECT_EQ(in.Journeys[0].Frames.size(), 3u);

  // An objective on an area only the map shows stores the order first.
  EXPECT_TRUE(Do([&](auto cb) { p.planEdits().SetObjective("Payments", "Pay in two taps", cb); }));
  Settle();
  ASSERT_EQ(p.Snapshot().Plan->Areas.size(), 1u);
  EXPECT_EQ(p.Snapshot().Plan->Areas[0].Objective, "Pay in two taps");

  // Blanks at the ends are trimmed before names are compared, but case is kept: "  Payments "
  // meets the area stored just above, while "payments" is new. The message quotes the trimmed
  // name.
  struct Case {
    std::string_view name, area, err;
  } cases[] = {
      {"the same name with blanks at its ends", "  Payments ", "An area named \u201cPayments\u201d already exists."},
      {"another case is another name", "payments", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Status s = Do([&](auto cb) { p.planEdits().AddArea(c.area, cb); });
    if (c.err.empty()) {
      EXPECT_TRUE(s) << s.error().Message();
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Message(), c.err);
    }
  }
  Settle();
  // Two areas: "Payments", stored with its objective, and "payments". The refused name added none.
  ASSERT_EQ(p.Snapshot().Plan->Areas.size(), 2u);

  // An epic on the plan with a planned screen; a horizon past the three refused.
  bool done = false;
  std::string epic;
  p.planEdits().NewPlanEpic("Faster pay", "Payments", "now", [&](std::string id, base::Status s) {
    EXPECT_TRUE(s);
    epic = id;
    done = true;
  });
  Wait(done, "the new epic");
  EXPECT_TRUE(epic.starts_with("ep_"));
  store::EpicScreen screen;
  screen.Kind = "new";
  screen.Name = "Receipt";
  EXPECT_TRUE(Do([&](auto cb) { p.planEdits().AddEpicScreen(epic, screen, cb); }));
  // The refusal must leave the epic where it was; its horizon is still "now" when read back below.
  EXPECT_FALSE(Do([&](auto cb) { p.planEdits().PlaceEpic(epic, "Payments", "launched", cb); }));
  Settle();
  auto epics = p.planEdits().Epics();
  ASSERT_EQ(epics.size(), 1u);
  EXPECT_EQ(epics[0].Area, "Payments");
  EXPECT_EQ(epics[0].Horizon, "now");
  ASSERT_EQ(epics[0].Screens.size(), 1u);
  EXPECT_EQ(epics[0].Screens[0].Name, "Receipt");
}

TEST_F(BoardsTest, ColumnsAndEpicsOfCards) {
  Project& p = Landed();
  std::vector<std::string> cards;
  // Cards are comments, made one after another with a wait between, so cards[i] is the one with
  // text "card i".
  for (int i = 0; i < 3; ++i) {
    CommentDraft d;
    d.FrameID = FrameOf("s2");
    d.Text = "card " + std::to_string(i);
    bool done = false;
    p.comments().AddComment(d, [&](base::Status s, model::Comment c) {
      EXPECT_TRUE(s);
      cards.push_back(c.ID);
      done = true;
    });
    Wait(done, "a card");
  }
  bool done = false;
  std::string column;
  p.planEdits().NewColumn("Doing", [&](std::string id, base::Status s) {
    EXPECT_TRUE(s);
    column = id;
    done = true;
  });
  Wait(done, "the column");
  // A name of 41 characters is too long for a column and is refused.
  EXPECT_FALSE(Do([&](auto cb) {
    p.planEdits().NewColumn(std::string(41, 'x'), [cb](std::string, base::Status s) { cb(s); });
  }));
  // One card is moved and the others are left, so the checks below tell a card in the column from
  // one in none.
  EXPECT_TRUE(Do([&](auto cb) { p.planEdits().SetCardsColumn({cards[0]}, column, cb); }));
  Settle();
  EXPECT_EQ(p.planEdits().CardColumn(cards[0]), column);
  EXPECT_EQ(p.planEdits().CardColumn(cards[1]), "");
  EXPECT_TRUE(Do([&](auto cb) { p.planEdits().DeleteColumn(column, cb); }));
  Settle();
  EXPECT_EQ(p.planEdits().CardColumn(cards[0]), "") << "a deleted column holds no card";

  // Two epics holding the cards; an empty target takes them out of both.
  std::vector<std::string> epics;
  // The first entry spells out std::pair, which settles the list's element type; the second can
  // then be plain braces. One gets the first card and Two the other pair.
  for (auto [name, held] : {std::pair{"One", std::vector<std::string>{cards[0]}}, {"Two", {cards[1], cards[2]}}}) {
    done = false;
    p.planEdits().NewEpic(name, held, [&](std::string id, base::Status s) {
      EXPECT_TRUE(s);
      epics.push_back(id);
      done = true;
    });
    Wait(done, "an epic");
  }
  Settle();
  // The cards come from different epics and are given out of order. One goes from its single card
  // to none, and Two from cards 1 and 2 to card 1 alone.
  EXPECT_TRUE(Do([&](auto cb) { p.planEdits().MoveToEpic({cards[2], cards[0]}, "", cb); }));
  Settle();
  auto now = p.planEdits().Epics();
  // An epic that lost its last card is kept, empty.
  ASSERT_EQ(now.size(), 2u);
  EXPECT_TRUE(now[0].CommentIDs.empty());
  EXPECT_EQ(now[1].CommentIDs, std::vector<std::string>{cards[1]});
}

// Each list filled to its limit by another writer: the next addition through
// the model is refused with the store's words, and nothing more is written.
TEST_F(BoardsTest, AFullListRefusesTheNextAdditionThroughTheCallback) {
  Project& p = Landed();
  store::Store& st = *p.Store();
  const base::Context bg = base::Background();
  const store::Actor other{"person", "Other"};

  bool done = false;
  std::string board;
  p.boardEdits().NewBoard("Full", {}, [&](std::string id, base::Status s) {
    EXPECT_TRUE(s);
    board = id;
    done = true;
  });
  Wait(done, "the board");
  // Sized to the limit from the start and written in one call, so the board is exactly full.
  std::vector<store::BoardItem> notes(store::kBoardItemLimit);
  for (size_t i = 0; i < notes.size(); ++i) {
    notes[i].Kind = "note";
    notes[i].Text = "note " + std::to_string(i);
  }
  ASSERT_TRUE(store::AddBoardItems(bg, st, board, notes, other));

  std::vector<std::string> areas;
  // Names count from 0, so with a limit of 200 the last is "Area 199" and the "Area 200" tried
  // below is a new name, refused for the length of the list and not as a duplicate.
  for (int i = 0; i < store::kAreaListLimit; ++i) areas.push_back("Area " + std::to_string(i));
  ASSERT_TRUE(store::OrderAreas(bg, st, areas, other));

  auto epic = store::AddEpic(bg, st, "Big", other);
  ASSERT_TRUE(epic) << epic.error().Message();
  // Added one at a time, each asserted with its index, so a limit lower than the constant would
  // show where it struck.
  for (int i = 0; i < store::kEpicScreenLimit; ++i) {
    store::EpicScreen sc;
    sc.Kind = "new";
    sc.Name = "Planned " + std::to_string(i);
    ASSERT_TRUE(store::AddEpicScreen(bg, st, epic->ID, sc, other)) << i;
  }
  for (int i = 0; i < store::kInboxLimit; ++i) {
    store::Signal sg;
    sg.Text = "signal " + std::to_string(i);
    ASSERT_TRUE(store::AddSignal(bg, st, sg, other)) << i;
  }
  // Brings the other writer's lists into the snapshot before the model's edits run against them.
  Settle();

  store::EpicScreen one;
  one.Kind = "new";
  one.Name = "One more";
  store::Signal last;
  last.Text = "one more";
  // The words are looked for inside the message, not compared whole. They spell the limits out as
  // numbers, so a change to a store limit must be carried over here.
  struct Case {
    std::string_view name, words;
    std::function<void(std::function<void(base::Status)>)> edit;
  } cases[] = {
      {"the board's next item", "a board holds at most 400 items",
       [&](auto cb) { p.boardEdits().AddNote(board, "one more", std::nullopt, [cb](std::string, base::Status s) { cb(s); }); }},
      {"the next area", "over 200 areas", [&](auto cb) { p.planEdits().AddArea("Area 200", cb); }},
      {"the epic's next planned screen", "an epic plans 40 screens at most",
       [&](auto cb) { p.planEdits().AddEpicScreen(epic->ID, one, cb); }},
      {"the Inbox's next signal", "the Inbox holds 500 signals", [&](auto cb) { p.planEdits().AddSignal(last, cb); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Status s = Do(c.edit);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().Message().find(c.words), std::string::npos) << s.error().Message();
  }
  // The board stays at its limit, so the refused note left nothing behind.
  EXPECT_EQ(store::GetBoard(bg, st, board)->Items.size(), static_cast<size_t>(store::kBoardItemLimit));
}

}  // namespace
}  // namespace tandrel::app
