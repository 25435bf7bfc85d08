// The board tools: list_boards, get_board, create_board, add_board_items,
// arrange_board and remove_board_items. An agent reads every board, makes its
// own, and moves or removes only what it added; the store checks the same
// rules again inside each write.
#include <re2/re2.h>

#include <map>
#include <set>

#include "board/arrange.h"
#include "board/sizes.h"
#include "mcpserver/checks.h"
#include "mcpserver/plain_error.h"
#include "mcpserver/read_common.h"
#include "mcpserver/schema.h"
#include "mcpserver/tool_binding.h"
#include "mcpserver/untrusted.h"
#include "mcpserver/writes.h"
#include "store/capture/runs.h"
#include "store/collab/boards.h"
#include "store/engine/docs.h"
#include "store/engine/errors.h"
#include "store/store.h"

namespace tandrel::mcpserver {

// Lets an agent list, read, create, fill, arrange and clear boards through six handlers of one
// shape: check the input, take the caller from actorOf, then do the store work inside
// Server::call. Reads turn store rows into output through boardRow and itemOut, which clip free
// text and put it under fromApp. Writes go through writesOf. add_board_items is the most involved:
// it builds each item against a working copy of the board, so later items see earlier ones, and
// writes the batch once at the end.
struct ListBoardsIn {
  int64_t limit = 0;
};
TANDREL_MCP_DECLARE(ListBoardsIn);
TANDREL_MCP_DEFINE(ListBoardsIn, (limit, "limit", 0, "most boards to list, 1 to 200, default 50"))

struct BoardRowText {
  bool untrusted = true;
  std::string name;
  std::string author;
};
TANDREL_MCP_DECLARE(BoardRowText);
TANDREL_MCP_DEFINE(BoardRowText, (untrusted, "untrusted"), (name, "name"),
                   (author, "author", kOmit))

struct BoardRow {
  std::string id;
  int64_t items = 0;
  std::string authorKind;
  std::string createdAt;
  std::string updatedAt;
  // True when the author equals the calling actor; being written by some agent isn't enough.
  bool yours = false;
  BoardRowText fromApp;
};
TANDREL_MCP_DECLARE(BoardRow);
TANDREL_MCP_DEFINE(BoardRow, (id, "id"), (items, "items"), (authorKind, "authorKind"),
                   (createdAt, "createdAt"), (updatedAt, "updatedAt"), (yours, "yours"),
                   (fromApp, "fromApp"))

struct ListBoardsOut {
  std::vector<BoardRow> boards;
  // The number of boards the store returned, not the number listed: 60 boards at limit 50 give
  // count 60 and more 10.
  int64_t count = 0;
  int64_t more = 0;
};
TANDREL_MCP_DECLARE(ListBoardsOut);
TANDREL_MCP_DEFINE(ListBoardsOut, (boards, "boards", kArray), (count, "count"), (more, "more"))

struct GetBoardIn {
  std::string id;
  int64_t limit = 0;
};
TANDREL_MCP_DECLARE(GetBoardIn);
TANDREL_MCP_DEFINE(GetBoardIn, (id, "id", 0, "a board's id, as list_boards or create_board returned it"),
                   (limit, "limit", 0, "most items to list, 1 to 400, default 200"))

struct BoardItemText {
  bool untrusted = true;
  std::string text;
  std::string title;
  std::string role;
  std::string label;
  std::string author;
};
TANDREL_MCP_DECLARE(BoardItemText);
TANDREL_MCP_DEFINE(BoardItemText, (untrusted, "untrusted"), (text, "text", kOmit),
                   (title, "title", kOmit), (role, "role", kOmit), (label, "label", kOmit),
                   (author, "author", kOmit))

struct BoardItemOut {
  std::string id;
  std::string kind;
  std::string authorKind;
  bool yours = false;
  // Optional so that an item at 0, 0 can be told from an arrow, which gets no coordinates.
  std::optional<double> x;
  std::optional<double> y;
  double w = 0;
  double h = 0;
  std::string frameId;
  std::string screenId;
  bool shipped = false;
  std::string from;
  std::string to;
  std::vector<std::string> members;
  BoardItemText fromApp;
};
TANDREL_MCP_DECLARE(BoardItemOut);
TANDREL_MCP_DEFINE(BoardItemOut, (id, "id"), (kind, "kind"), (authorKind, "authorKind"),
                   (yours, "yours"), (x, "x", kOmit), (y, "y", kOmit), (w, "w", kOmit),
                   (h, "h", kOmit), (frameId, "frameId", kOmit), (screenId, "screenId", kOmit),
                   (shipped, "shipped", kOmit), (from, "from", kOmit), (to, "to", kOmit),
                   (members, "members", kOmit), (fromApp, "fromApp"))

struct GetBoardOut {
  BoardRow board;
  std::vector<BoardItemOut> items;
  int64_t more = 0;
};
TANDREL_MCP_DECLARE(GetBoardOut);
TANDREL_MCP_DEFINE(GetBoardOut, (board, "board"), (items, "items", kArray), (more, "more"))

struct CreateBoardIn {
  std::string name;
};
TANDREL_MCP_DECLARE(CreateBoardIn);
TANDREL_MCP_DEFINE(CreateBoardIn,
                   (name, "name", 0, "the board's name, one line of up to 120 characters"))

struct CreateBoardOut {
  std::string id;
};
TANDREL_MCP_DECLARE(CreateBoardOut);
TANDREL_MCP_DEFINE(CreateBoardOut, (id, "id"))

struct BoardItemIn {
  std::string kind;
  // Lives for one call only: it is echoed in the result, but no field of the stored item receives
  // it.
  std::string ref;
  std::string frame_id;
  std::string screen_id;
  std::string text;
  std::string title;
  // Must come with y. Leaving both out asks for a free place, while 0 is a real coordinate.
  std::optional<double> x;
  std::optional<double> y;
  std::string from;
  std::string to;
  std::string label;
  std::vector<std::string> members;
};
TANDREL_MCP_DECLARE(BoardItemIn);
TANDREL_MCP_DEFINE(
    BoardItemIn, (kind, "kind", 0, "screen, note, arrow or section"),
    (ref, "ref", kOmit,
     "a name for this item within this call, so an arrow or a section later in items can name "
     "it; letters, digits, _ and -"),
    (frame_id, "frame_id", kOmit, "a screen's captured frame, as get_screen and find_screens give it"),
    (screen_id, "screen_id", kOmit, "a screen by id, drawn from its best frame; give this or frame_id"),
    (text, "text", kOmit, "a note's words, up to 4000 characters; the first line is its title"),
    (title, "title", kOmit, "a section's title, one line of up to 200 characters"),
    (x, "x", kOmit,
     "the item's left edge on the board, in world units; leave out to put it after the last item"),
    (y, "y", kOmit, "the item's top edge; leave out with x"),
    (from, "from", kOmit,
     "an arrow's start: an item id on the board, or the ref of an item earlier in this call"),
    (to, "to", kOmit, "an arrow's end, named as from is"),
    (label, "label", kOmit, "an arrow's label, one line of up to 120 characters"),
    (members, "members", kOmit, "the screens and notes a section goes round, by item id or ref"))

struct AddBoardItemsIn {
  std::string board_id;
  std::vector<BoardItemIn> items;
};
TANDREL_MCP_DECLARE(AddBoardItemsIn);
TANDREL_MCP_DEFINE(AddBoardItemsIn, (board_id, "board_id", 0, "a board's id"),
                   (items, "items", 0, "up to 50 items to add, in order"))

struct AddedItem {
  std::string ref;
  std::string id;
  std::string kind;
  // True when the screen was on the board already or was added earlier in the same call. id, x and
  // y are then those of that item, and this entry writes nothing new.
  bool existing = false;
  std::optional<double> x;
  std::optional<double> y;
};
TANDREL_MCP_DECLARE(AddedItem);
TANDREL_MCP_DEFINE(AddedItem, (ref, "ref", kOmit), (id, "id"), (kind, "kind"),
                   (existing, "existing", kOmit), (x, "x", kOmit), (y, "y", kOmit))

struct AddBoardItemsOut {
  std::vector<AddedItem> items;
};
TANDREL_MCP_DECLARE(AddBoardItemsOut);
TANDREL_MCP_DEFINE(AddBoardItemsOut, (items, "items", kArray))

struct ArrangeBoardIn {
  std::string board_id;
  std::string layout;
  // Empty means every screen, note and draft the caller authored, in the order the board lists
  // them.
  std::vector<std::string> item_ids;
};
TANDREL_MCP_DECLARE(ArrangeBoardIn);
TANDREL_MCP_DEFINE(
    ArrangeBoardIn, (board_id, "board_id", 0, "a board's id"),
    (layout, "layout", 0,
     "row, grid or flow: a flow puts items in columns along their arrows, section by section"),
    (item_ids, "item_ids", kOmit,
     "the screens and notes to arrange, in the order wanted; leave out for every one you added"))

struct Moved {
  std::string id;
  double x = 0;
  double y = 0;
};
TANDREL_MCP_DECLARE(Moved);
TANDREL_MCP_DEFINE(Moved, (id, "id"), (x, "x"), (y, "y"))

struct ArrangeBoardOut {
  std::vector<Moved> moved;
  // Counts every move written, though moved lists at most 200: 350 moves give count 350 and more
  // 150.
  int64_t count = 0;
  int64_t more = 0;
};
TANDREL_MCP_DECLARE(ArrangeBoardOut);
TANDREL_MCP_DEFINE(ArrangeBoardOut, (moved, "moved", kArray), (count, "count"), (more, "more"))

struct RemoveBoardItemsIn {
  std::string board_id;
  std::vector<std::string> item_ids;
};
TANDREL_MCP_DECLARE(RemoveBoardItemsIn);
TANDREL_MCP_DEFINE(RemoveBoardItemsIn, (board_id, "board_id", 0, "a board's id"),
                   (item_ids, "item_ids", 0, "up to 50 items you added to it"))

struct RemoveBoardItemsOut {
  std::vector<std::string> removed;
};
TANDREL_MCP_DECLARE(RemoveBoardItemsOut);
TANDREL_MCP_DEFINE(RemoveBoardItemsOut, (removed, "removed", kArray))

namespace {

constexpr size_t kItemsPerCall = 50;
// Applies to the ids a caller names; the list arrange_board builds for itself is not counted
// against it.
constexpr size_t kArrangeLimit = 400;
// Shortens the answer only; the moves past it are still written.
constexpr size_t kMovedListed = 200;
constexpr size_t kMembersLimit = 400;
// The kinds get_board can name. It has draft besides the four that add_board_items makes, since a
// board may hold drafts but newBoardItem refuses that kind.
constexpr std::string_view kItemKinds[] = {"screen", "note", "arrow", "section", "draft"};
constexpr std::string_view kNothingToArrange =
    "there are no screens or notes of yours to arrange; name some in item_ids";

// Matches board and item ids alike: b_ or bi_, then exactly 20 lowercase hex digits. Callers use
// FullMatch, so 19 or 21 digits fail. It doesn't tell the two sorts apart, so an item id given as
// board_id passes here and is left to the board lookup.
const RE2& boardIDPattern() {
  static const RE2 re("(b|bi)_[0-9a-f]{20}");
  return re;
}
// One to 40 characters, the first a letter or digit, so _a and -a fail. An item id fits this
// pattern too, which is why the order of lookups in resolve matters.
const RE2& refPattern() {
  static const RE2 re("[A-Za-z0-9][A-Za-z0-9_-]{0,39}");
  return re;
}

// Checks the form only, so a well-formed id that names nothing passes. The message gives the
// field's name and leaves out the bad value.
base::Status checkBoardID(std::string_view name, std::string_view value) {
  if (value.empty()) return base::Fail(plainErrorf("%s is required", name));
  if (!RE2::FullMatch(value, boardIDPattern())) {
    return base::Fail(
        plainErrorf("%s is not a board or item id; pass it exactly as a tool returned it", name));
  }
  return base::Ok();
}

// True for an empty string as well, since there is then no other character to find.
bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// Checks a one-line field. An optional field that is empty or all whitespace comes back as an
// empty string without reaching checkText. Otherwise the newline and tab test runs on the text
// checkText returns, because that is the text that gets stored.
base::Result<std::string> checkLine(std::string_view name, std::string_view text, int64_t limit,
                                    bool required) {
  if (!required && blank(text)) return std::string();
  std::string line = TRY(checkText(name, text, limit));
  if (line.find_first_of("\n\t") != std::string::npos) {
    return base::Fail(plainErrorf("%s is one line", name));
  }
  return line;
}

bool yoursOf(const store::Actor& author, const store::Actor& me) { return author == me; }

// The size an item takes up on the board. A note's is worked out from its text, whatever W and H
// the row holds. A draft falls back one side at a time, so a stored 300 by 0 gives 300 by 200.
// Other kinds use the stored size.
board::Size roomOf(const store::BoardItem& it) {
  if (it.Kind == store::kItemNote) return board::NoteSize(it.Text);
  if (it.Kind == store::kItemDraft) return {it.W == 0 ? 240 : it.W, it.H == 0 ? 200 : it.H};
  return {it.W, it.H};
}

// Turns a missing board into a plain refusal that names the id; other errors are returned as they
// came.
base::Result<store::BoardContents> readBoard(const base::Context& ctx, store::Store& st,
                                             std::string_view id) {
  auto b = store::GetBoard(ctx, st, id);
  if (!b && base::Is(b.error(), store::ErrNotFound)) {
    return base::Fail(plainErrorf("no board %s in this project", id));
  }
  return b;
}

// Fields outside fromApp carry no untrusted flag, so the id goes through outID and the author's
// kind through a fixed word list, while the two free names are clipped and placed inside it.
BoardRow boardRow(const store::Actor& me, const store::Board& b) {
  BoardRow r;
  r.id = outID(b.ID);
  r.items = b.Items;
  r.authorKind = knownWord(kActorKinds, b.Author.Kind);
  r.createdAt = b.CreatedAt;
  r.updatedAt = b.UpdatedAt;
  r.yours = yoursOf(b.Author, me);
  r.fromApp.name = clip(b.Name);
  r.fromApp.author = clip(b.Author.Name);
  return r;
}

BoardItemOut itemOut(const store::Actor& me, const store::BoardItem& it) {
  BoardItemOut r;
  r.id = outID(it.ID);
  r.frameId = outID(it.Frame);
  r.screenId = outID(it.Screen);
  r.from = outID(it.From);
  r.to = outID(it.To);
  for (const std::string& m : it.Members) {
    // A member id that is empty or that safeID turns down is dropped without a mark, so this list
    // can be shorter than the stored one.
    if (!m.empty() && safeID(m)) r.members.push_back(m);
  }
  r.kind = knownWord(kItemKinds, it.Kind);
  r.authorKind = knownWord(kActorKinds, it.Author.Kind);
  r.yours = yoursOf(it.Author, me);
  // An arrow is described by from and to. Filling these in for it would make it look like a box at
  // 0, 0.
  if (it.Kind != store::kItemArrow) {
    r.x = it.X;
    r.y = it.Y;
    board::Size room = roomOf(it);
    r.w = room.W;
    r.h = room.H;
  }
  r.shipped = it.Shipped;
  // The same 4000 that newBoardItem allows a note's text; the fields below use clip's default
  // length.
  r.fromApp.text = clip(it.Text, 4000);
  r.fromApp.title = clip(it.Title);
  r.fromApp.role = clip(it.Role);
  r.fromApp.label = clip(it.Label);
  r.fromApp.author = clip(it.Author.Name);
  return r;
}

// ---- list_boards, get_board, create_board ----

base::Status listBoards(Server& s, const base::Context& ctx, const ListBoardsIn& in,
                        ListBoardsOut& out) {
  // Checked before s.call, so a bad limit is refused without any store work.
  const int64_t limit = TRY(checkLimit(in.limit, 50, 200));
  const store::Actor me = actorOf(s);
  return s.call(ctx, "list_boards", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    std::vector<store::Board> boards = TRY(store::ListBoards(cctx, st));
    out.count = static_cast<int64_t>(boards.size());
    if (out.count > limit) {
      out.more = out.count - limit;
      // count was set from the full list above. Taken after this cut, it would never exceed limit
      // and the caller couldn't tell how many boards there are.
      boards.resize(static_cast<size_t>(limit));
    }
    for (const store::Board& b : boards) out.boards.push_back(boardRow(me, b));
    return base::Ok();
  });
}

base::Status getBoard(Server& s, const base::Context& ctx, const GetBoardIn& in,
                      GetBoardOut& out) {
  TRY_STATUS(checkBoardID("id", in.id));
  const int64_t limit = TRY(checkLimit(in.limit, 200, 400));
  const store::Actor me = actorOf(s);
  return s.call(ctx, "get_board", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    store::BoardContents b = TRY(readBoard(cctx, st, in.id));
    out.board = boardRow(me, b.Info);
    // With 450 items and a limit of 400, n is 400 and more is 50. The min also keeps the unsigned
    // subtraction below from wrapping when the board has fewer items than the limit.
    const size_t n = std::min(b.Items.size(), static_cast<size_t>(limit));
    out.more = static_cast<int64_t>(b.Items.size() - n);
    for (size_t i = 0; i < n; ++i) out.items.push_back(itemOut(me, b.Items[i]));
    return base::Ok();
  });
}

base::Status createBoard(Server& s, const base::Context& ctx, const CreateBoardIn& in,
                         CreateBoardOut& out) {
  // Required, so a blank name goes on to checkText instead of being turned into an empty one.
  const std::string name = TRY(checkLine("name", in.name, 120, true));
  const store::Actor me = actorOf(s);
  return s.call(ctx, "create_board", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    store::Board b = TRY(writesOf(st).AddBoard(cctx, name, me));
    out.id = b.ID;
    return base::Ok();
  });
}

// ---- add_board_items ----

// The ids on the board, growing with each item the call makes, and the refs
// of the call.
struct boardRefs {
  std::set<std::string> ids;
  std::map<std::string, std::string> refs;  // sorted, as liesOnRefusal walks them

  // Turns an arrow's end or a section's member into an item id. Refs are tried first, so a value
  // that is both a ref and an id means the ref. An id must also be in ids, so one from another
  // board is refused despite its good form. Only earlier items have been recorded, so an item
  // can't name a later one or itself.
  base::Result<std::string> resolve(std::string_view name, const std::string& value) const {
    if (value.empty()) return base::Fail(plainErrorf("%s is required", name));
    if (auto r = refs.find(value); r != refs.end()) return r->second;
    if (RE2::FullMatch(value, boardIDPattern()) && ids.contains(value)) return value;
    return base::Fail(
        plainErrorf("%s names no item of this board and no earlier ref of this call", name));
  }
};

// Runs before addBoardItems records the item's own ref, so a hit in refs means an earlier item
// used it. Allowing that would change what the ref stands for partway through the call.
base::Status checkRef(const std::string& ref, const boardRefs& refs) {
  if (ref.empty()) return base::Ok();
  if (!RE2::FullMatch(ref, refPattern())) {
    return base::Fail(plainError("ref is letters, digits, _ and -, up to 40"));
  }
  if (refs.refs.contains(ref)) return base::Fail(plainError("ref is used twice in this call"));
  return base::Ok();
}

// Builds the refusal for a taken place. The item in the way is named by its ref when it has one,
// because the caller hasn't yet been told the id of an item made in this same call.
base::Error liesOnRefusal(const boardRefs& refs, const store::BoardItem& other,
                          const store::BoardItem& it) {
  std::string name = "item " + outID(other.ID);
  for (const auto& [ref, id] : refs.refs) {
    if (id == other.ID) {
      name = "the item with ref " + ref;
      // Two refs can share an id when both name one existing screen. The first in sorted order is
      // reported, so of hero and alt it is alt.
      break;
    }
  }
  // The same size get_board reports for this item, so the caller can work out a clear place from
  // either.
  const board::Size room = roomOf(other);
  return plainErrorf(
      "at %v, %v it would lie on %s, a %s at %v, %v that is %v by %v; give it a place clear of "
      "that, or leave x and y out to put it after the last item",
      it.X, it.Y, name, other.Kind, other.X, other.Y, room.W, room.H);
}

struct made {
  store::BoardItem item;
  // True when item is a copy of one already in working, which must not be written a second time.
  bool existing = false;
};

// A screen already on the board answers for itself.
base::Result<std::optional<made>> screenItem(const base::Context& ctx, store::Store& st,
                                             const std::vector<store::BoardItem>& working,
                                             const BoardItemIn& in, store::BoardItem& it) {
  TRY_STATUS(checkFrameOrScreen(in.frame_id, in.screen_id));
  frameChoice fc = TRY(screenFrame(ctx, st, in.frame_id, in.screen_id));
  const model::Frame& f = fc.frame;
  // working also holds what this call has added so far, so asking twice for one screen in a call
  // gives the same item both times.
  for (const store::BoardItem& w : working) {
    if (w.Kind != store::kItemScreen) continue;
    // Matches the same frame, or another frame of the same screen. Without the empty test, a frame
    // with no screen id would match every screen item whose Screen is empty.
    if (w.Frame == f.ID || (!f.ScreenID.empty() && w.Screen == f.ScreenID)) {
      return std::optional<made>(made{w, true});
    }
  }
  it.Frame = f.ID;
  it.Screen = f.ScreenID;
  if (!f.ScreenID.empty()) {
    auto sc = store::GetScreen(ctx, st, f.ScreenID);
    // A screen record that isn't found only leaves the title empty; another read error ends the
    // call.
    if (!sc && !base::Is(sc.error(), store::ErrNotFound)) return base::Fail(sc.error());
    if (sc) it.Title = clip(sc->Name, 200);
  }
  // A frame without an image still needs a size before it can be placed, so ScreenSize is asked
  // with zeros.
  const board::Size size =
      f.Image ? board::ScreenSize(f.Image->W, f.Image->H) : board::ScreenSize(0, 0);
  it.W = size.W;
  it.H = size.H;
  // No value means nothing matched: it has been filled in as a new item and the caller still has
  // to place it.
  return std::optional<made>();
}

// Builds one item without writing it. Arrows and sections return early, as they aren't tested
// against what is already there. Notes and screens go on to the placement step at the end, which
// needs W and H, so their branches must set the size first.
base::Result<made> newBoardItem(const base::Context& ctx, store::Store& st, const boardRefs& refs,
                                const std::vector<store::BoardItem>& working,
                                const BoardItemIn& in) {
  store::BoardItem it;
  it.ID = store::NewBoardItemID();
  it.Kind = in.kind;
  TRY_STATUS(checkRef(in.ref, refs));
  if (in.x.has_value() != in.y.has_value()) {
    return base::Fail(plainError("give x and y together, or neither"));
  }
  const bool placed = in.x.has_value();
  if (placed) {
    it.X = *in.x;
    it.Y = *in.y;
  }
  if (in.kind == store::kItemNote) {
    it.Text = TRY(checkText("text", in.text, 4000));
    const board::Size size = board::NoteSize(it.Text);
    it.W = size.W;
    it.H = size.H;
  } else if (in.kind == store::kItemScreen) {
    // A screen that is already there is returned as it stands: x and y in the request don't move
    // it, and no overlap test is made.
    if (auto existing = TRY(screenItem(ctx, st, working, in, it))) return *existing;
  } else if (in.kind == store::kItemArrow) {
    it.From = TRY(refs.resolve("from", in.from));
    it.To = TRY(refs.resolve("to", in.to));
    it.Label = TRY(checkLine("label", in.label, 120, false));
    return made{it, false};
  } else if (in.kind == store::kItemSection) {
    it.Title = TRY(checkLine("title", in.title, 200, false));
    if (in.members.empty() || in.members.size() > kMembersLimit) {
      return base::Fail(plainError("members lists the items the section goes round"));
    }
    // A section has to come after its new members in items, since a ref further down the list
    // doesn't resolve yet. One bad member fails the whole item.
    for (const std::string& m : in.members) it.Members.push_back(TRY(refs.resolve("members", m)));
    return made{it, false};
  } else {
    return base::Fail(plainError("kind is screen, note, arrow or section"));
  }
  // Placement of a new note or screen.
  if (placed) {
    // A place the caller chose is never shifted. If something is there, the item is refused with
    // that item's position and size.
    if (auto other = board::LiesOn(working, it)) return base::Fail(liesOnRefusal(refs, *other, it));
  } else {
    // The search covers working, so room is found with this call's earlier items counted, not just
    // the stored ones.
    const board::Point p = board::Free(working, it.W, it.H);
    it.X = p.X;
    it.Y = p.Y;
  }
  return made{it, false};
}

// Builds the whole batch in memory and then stores it with one write. If the third item is bad,
// the call returns before that write, so the first two aren't stored either.
base::Status addBoardItems(Server& s, const base::Context& ctx, const AddBoardItemsIn& in,
                           AddBoardItemsOut& out) {
  TRY_STATUS(checkBoardID("board_id", in.board_id));
  if (in.items.empty()) return base::Fail(plainError("items is empty"));
  if (in.items.size() > kItemsPerCall) {
    return base::Fail(plainErrorf("items has %d entries; the limit is %d per call",
                                  in.items.size(), kItemsPerCall));
  }
  const store::Actor me = actorOf(s);
  return s.call(ctx, "add_board_items", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    store::BoardContents b = TRY(readBoard(cctx, st, in.board_id));
    boardRefs refs;
    for (const store::BoardItem& it : b.Items) refs.ids.insert(it.ID);
    // Starts as the stored items and grows with the new ones, for matching and placement. to_write
    // holds the new ones alone, so stored items aren't sent back to the store.
    std::vector<store::BoardItem> working = b.Items;
    std::vector<store::BoardItem> to_write;
    for (size_t i = 0; i < in.items.size(); ++i) {
      const BoardItemIn& item_in = in.items[i];
      auto m = newBoardItem(cctx, st, refs, working, item_in);
      if (!m) {
        // Only a plain error gets the item's place put in front, counted from 0: a fault in the
        // third item reads as items[2] and then the reason. Others go up unchanged.
        if (!isPlain(m.error())) return base::Fail(m.error());
        return base::Fail(plainErrorf("items[%d]: %s", i, m.error().Message()));
      }
      AddedItem row{item_in.ref, m->item.ID, m->item.Kind, m->existing, std::nullopt, std::nullopt};
      if (m->item.Kind != store::kItemArrow) {
        row.x = m->item.X;
        row.y = m->item.Y;
      }
      out.items.push_back(std::move(row));
      // Comes before the existing test below, so an arrow can also use the ref of a screen that
      // was already on the board.
      if (!item_in.ref.empty()) refs.refs[item_in.ref] = m->item.ID;
      if (m->existing) continue;
      // The next three lines keep step: ids serves resolve, working serves placement, and to_write
      // goes to the store. to_write must come last, because it moves the item away.
      refs.ids.insert(m->item.ID);
      working.push_back(m->item);
      to_write.push_back(std::move(m->item));
    }
    // Reached with nothing to write when every entry was a screen already there; their rows are
    // still returned.
    if (to_write.empty()) return base::Ok();
    TRY(writesOf(st).AddBoardItems(cctx, in.board_id, to_write, me));
    return base::Ok();
  });
}

// ---- arrange_board ----

base::Status checkArrange(const ArrangeBoardIn& in) {
  TRY_STATUS(checkBoardID("board_id", in.board_id));
  if (in.layout != board::kLayoutRow && in.layout != board::kLayoutGrid &&
      in.layout != board::kLayoutFlow) {
    return base::Fail(plainError("layout is row, grid or flow"));
  }
  if (in.item_ids.size() > kArrangeLimit) {
    return base::Fail(
        plainErrorf("item_ids has %d entries; the limit is %d", in.item_ids.size(), kArrangeLimit));
  }
  for (const std::string& id : in.item_ids) TRY_STATUS(checkBoardID("item_ids", id));
  return base::Ok();
}

// Picks the items for a call that names none, in the board's order. Arrows and sections are left
// out; drafts are kept, though add_board_items can't make them.
std::vector<std::string> ownArrangeable(const std::vector<store::BoardItem>& items,
                                        const store::Actor& me) {
  std::vector<std::string> ids;
  for (const store::BoardItem& it : items) {
    const bool placed = it.Kind == store::kItemScreen || it.Kind == store::kItemNote ||
                        it.Kind == store::kItemDraft;
    if (placed && it.Author == me) ids.push_back(it.ID);
  }
  return ids;
}

base::Status arrangeBoard(Server& s, const base::Context& ctx, const ArrangeBoardIn& in,
                          ArrangeBoardOut& out) {
  TRY_STATUS(checkArrange(in));
  const store::Actor me = actorOf(s);
  return s.call(ctx, "arrange_board", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    store::BoardContents b = TRY(readBoard(cctx, st, in.board_id));
    // Ids the caller named aren't filtered by author here; MoveBoardItems is given me for that.
    const std::vector<std::string> ids =
        in.item_ids.empty() ? ownArrangeable(b.Items, me) : in.item_ids;
    if (ids.empty()) return base::Fail(plainError(std::string(kNothingToArrange)));
    // Only works out the moves; the store changes at MoveBoardItems below.
    auto moves = board::Arrange(b.Items, ids, in.layout);
    if (!moves) return base::Fail(plainError(moves.error().Message()));
    // Tested again because a list of ids can still yield no moves, and that would otherwise come
    // back as a success with count 0.
    if (moves->empty()) return base::Fail(plainError(std::string(kNothingToArrange)));
    TRY_STATUS(writesOf(st).MoveBoardItems(cctx, in.board_id, *moves, me));
    out.count = static_cast<int64_t>(moves->size());
    for (size_t i = 0; i < moves->size() && i < kMovedListed; ++i) {
      const store::BoardMove& m = (*moves)[i];
      out.moved.push_back({outID(m.ID), m.X, m.Y});
    }
    out.more = out.count - static_cast<int64_t>(out.moved.size());
    return base::Ok();
  });
}

// ---- remove_board_items ----

base::Status removeBoardItems(Server& s, const base::Context& ctx, const RemoveBoardItemsIn& in,
                              RemoveBoardItemsOut& out) {
  TRY_STATUS(checkBoardID("board_id", in.board_id));
  if (in.item_ids.empty()) return base::Fail(plainError("item_ids is empty"));
  if (in.item_ids.size() > kItemsPerCall) {
    return base::Fail(plainErrorf("item_ids has %d entries; the limit is %d per call",
                                  in.item_ids.size(), kItemsPerCall));
  }
  // The set drops repeats, so an id named twice is asked for once. The limit above counts the list
  // as sent: 51 copies of one id are refused.
  const std::set<std::string> sorted(in.item_ids.begin(), in.item_ids.end());
  for (const std::string& id : sorted) TRY_STATUS(checkBoardID("item_ids", id));
  const std::vector<std::string> ids(sorted.begin(), sorted.end());
  const store::Actor me = actorOf(s);
  return s.call(ctx, "remove_board_items", [&](const base::Context& cctx, store::Store& st) -> base::Status {
    auto removed = writesOf(st).RemoveBoardItems(cctx, in.board_id, ids, me);
    if (!removed && base::Is(removed.error(), store::ErrNotFound)) {
      return base::Fail(plainError("an item or the board is not in this project"));
    }
    if (!removed && base::Is(removed.error(), store::ErrPersonOnly)) {
      return base::Fail(plainError(
          "only a person can remove what another author put on a board, or an item a person has "
          "drawn an arrow on. Remove only items you added"));
    }
    // An error that neither test above took leaves here through TRY. On success the answer lists
    // what the store says it removed, not what was asked for.
    for (const std::string& id : TRY(std::move(removed))) out.removed.push_back(outID(id));
    return base::Ok();
  });
}

}  // namespace

// The handlers sit in an unnamed namespace, so this and the five functions below are how other
// files reach them.
Tool listBoardsTool(Server& server, const ToolRow& row) {
  return bindTool<ListBoardsIn, ListBoardsOut>(server, row, listBoards);
}
Tool getBoardTool(Server& server, const ToolRow& row) {
  return bindTool<GetBoardIn, GetBoardOut>(server, row, getBoard);
}
Tool createBoardTool(Server& server, const ToolRow& row) {
  return bindTool<CreateBoardIn, CreateBoardOut>(server, row, createBoard);
}
Tool addBoardItemsTool(Server& server, const ToolRow& row) {
  return bindTool<AddBoardItemsIn, AddBoardItemsOut>(server, row, addBoardItems);
}
Tool arrangeBoardTool(Server& server, const ToolRow& row) {
  return bindTool<ArrangeBoardIn, ArrangeBoardOut>(server, row, arrangeBoard);
}
Tool removeBoardItemsTool(Server& server, const ToolRow& row) {
  return bindTool<RemoveBoardItemsIn, RemoveBoardItemsOut>(server, row, removeBoardItems);
}

}  // namespace tandrel::mcpserver
