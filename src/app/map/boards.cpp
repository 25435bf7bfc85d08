// Boards read into every snapshot and a board built as a map. A board map
// lays nothing out: items stay where they are stored.
#include "app/map/boards.h"

#include <algorithm>
#include <set>

#include "app/map/looks.h"
#include "app/map/map_ops.h"
#include "app/map/pins.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/format.h"
#include "board/sizes.h"
#include "devices/devices.h"
#include "model/collab.h"

namespace tandrel::app {

namespace {

// Whether the board holds the waiting note: a note of its words where it was put.
bool holdsNote(const BoardPage& page, const WaitingNote& w) {
  return std::any_of(page.Items.begin(), page.Items.end(), [&](const store::BoardItem& it) {
    // The text and both coordinates must be equal exactly, with no tolerance. A note that was
    // moved or edited after landing no longer counts as the waiting one.
    return it.Kind == store::kItemNote && it.Text == w.Text && it.X == w.X && it.Y == w.Y;
  });
}

CardLine line(std::string text, bool muted = false, bool title = false) {
  CardLine l;
  l.Text = std::move(text);
  l.Muted = muted;
  l.Title = title;
  return l;
}

}  // namespace

screenTable screensOf(const store::ProjectView& view) {
  screenTable t;
  for (const store::ScreenView& s : view.Screens) {
    // Merged IDs go in first and the screens' own IDs second, so where one ID is both, the screen
    // that carries it wins. The table points into the view, which has to outlive it.
    for (const std::string& m : s.MergedFrom) t[m] = &s;
  }
  for (const store::ScreenView& s : view.Screens) t[s.ID] = &s;
  return t;
}

base::Result<std::vector<BoardPage>> loadBoards(const base::Context& ctx, store::Store& st) {
  std::vector<BoardPage> pages;
  // A failing read returns its error at once, so callers get the full list of boards or none.
  for (store::Board& b : TRY(store::ListBoards(ctx, st))) {
    // The page is read before b is moved into it, since the read still needs b.ID.
    BoardPage page = TRY(store::GetBoard(ctx, st, b.ID));
    page.Info = std::move(b);
    pages.push_back(std::move(page));
  }
  return pages;
}

std::vector<BoardPage> MapOps::Boards() const {
  p_.app_->assertUI();
  // Hands out a copy, so the caller's list stays as it is when a later snapshot replaces this one.
  return p_.snap_.Boards ? *p_.snap_.Boards : std::vector<BoardPage>{};
}

std::pair<BoardPage, bool> MapOps::BoardByID(std::string_view id) const {
  p_.app_->assertUI();
  if (p_.snap_.Boards) {
    for (const BoardPage& p : *p_.snap_.Boards) {
      if (p.Info.ID == id) return {p, true};
    }
  }
  return {BoardPage{}, false};
}

void MapOps::WaitNote(const WaitingNote& n) {
  p_.app_->assertUI();
  // The list is never changed in place. A new one is built and swapped in, so anyone holding the
  // old pointer goes on reading an unchanged list.
  auto next = std::make_shared<std::vector<WaitingNote>>(waitingNotes_ ? *waitingNotes_ : std::vector<WaitingNote>{});
  next->push_back(n);
  waitingNotes_ = std::move(next);
  p_.reload();
}

void MapOps::NoteAnswered(const WaitingNote& n) {
  p_.app_->assertUI();
  if (!waitingNotes_) return;
  auto next = std::make_shared<std::vector<WaitingNote>>(*waitingNotes_);
  // Takes out the first equal note only: of two identical notes waiting, one answer removes one.
  if (auto it = std::find(next->begin(), next->end(), n); it != next->end()) next->erase(it);
  // An empty list is stored as null, the same state as never having had a waiting note.
  waitingNotes_ = next->empty() ? nullptr : std::move(next);
  p_.reload();
}

void MapOps::forgetLandedNotes() {
  if (!waitingNotes_ || !p_.snap_.Boards) return;
  std::vector<WaitingNote> left;
  for (const WaitingNote& w : *waitingNotes_) {
    // A note has landed when its own board holds it; the same words at the same place on another
    // board don't count.
    const bool landed = std::any_of(p_.snap_.Boards->begin(), p_.snap_.Boards->end(),
                                    [&](const BoardPage& b) { return b.Info.ID == w.Board && holdsNote(b, w); });
    if (!landed) left.push_back(w);
  }
  // When nothing has landed the old pointer stays, and no equal list is made in its place. There
  // is no reload here either, unlike in WaitNote and NoteAnswered.
  if (left.size() == waitingNotes_->size()) return;
  waitingNotes_ = left.empty() ? nullptr : std::make_shared<const std::vector<WaitingNote>>(std::move(left));
}

std::vector<WaitingNote> MapOps::takeWaitingNotes() {
  // Hands over the notes and leaves none behind. keepWaitingNotes is the way back for those that
  // should go on waiting.
  std::vector<WaitingNote> out = waitingNotes_ ? *waitingNotes_ : std::vector<WaitingNote>{};
  waitingNotes_.reset();
  return out;
}

void MapOps::keepWaitingNotes(std::vector<WaitingNote> kept) {
  if (kept.empty()) return;
  // The notes given back go ahead of any that arrived meanwhile, so the order of waiting is kept.
  if (waitingNotes_) kept.insert(kept.end(), waitingNotes_->begin(), waitingNotes_->end());
  waitingNotes_ = std::make_shared<const std::vector<WaitingNote>>(std::move(kept));
}

MapCard noteCard(std::string_view text) {
  board::NoteText lines = board::NoteLines(text);
  MapCard c;
  c.Kind = "note";
  c.Tone = "sticky";
  // The first title line is the card's title, and the others lead its lines with the title flag.
  // Title lines A and B with a body line c give the title A and the lines B and c.
  if (!lines.Title.empty()) c.Title = lines.Title[0];
  for (size_t i = 1; i < lines.Title.size(); ++i) c.Lines.push_back(line(lines.Title[i], false, true));
  for (const std::string& l : lines.Body) c.Lines.push_back(line(l));
  // Text that didn't fit on the card is still offered in full as its help.
  if (!lines.Whole) c.Help = std::string(text);
  return c;
}

MapCard draftCard(const screenTable& screens, const store::BoardItem& item) {
  auto shown = item.Screen.empty() ? screens.end() : screens.find(item.Screen);
  // Either sign is enough: the item is marked as shipped, or its screen is in the table. A shipped
  // item without a known screen reads "Captured" but gets no "Matches" line.
  const bool captured = item.Shipped || shown != screens.end();
  MapCard c;
  c.Kind = "draft";
  c.Tone = captured ? "action" : "draft";
  c.Title = item.Title.empty() ? "Planned Screen" : item.Title;
  c.Help = "Planned screen. Links automatically once captured.";
  c.Lines.push_back(line(captured ? "Captured" : item.Role.empty() ? "Draft" : item.Role, true));
  if (!item.Text.empty()) c.Lines.push_back(line(item.Text));
  if (captured && shown != screens.end()) c.Lines.push_back(line("Matches " + shown->second->Name, true));
  return c;
}

namespace {

const store::FrameView* frameOf(const MapInput& in, const std::string& id) {
  if (id.empty()) return nullptr;
  auto it = in.View->Frames.find(id);
  // Frames of hidden runs are treated like unknown ones, so a caller can't show them by accident.
  if (it == in.View->Frames.end() || !it->second || in.hidden(it->second->RunID)) return nullptr;
  return it->second.get();
}

void sizeAs(MapFrame& f, board::Size s) {
  f.Rect.W = s.W;
  f.Rect.H = s.H;
}

// The box grows by each rectangle; an empty box takes the first whole.
void grow(MapRect& b, const MapRect& r) {
  // A width of zero marks the empty box. Growing {0, 0, 10, 10} by {20, 5, 10, 10} gives {0, 0,
  // 30, 15}.
  if (b.W == 0) {
    b = r;
    return;
  }
  const double x0 = std::min(b.X, r.X), y0 = std::min(b.Y, r.Y);
  const double x1 = std::max(b.Right(), r.Right()), y1 = std::max(b.Bottom(), r.Bottom());
  b = MapRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::pair<MapFrame, const store::FrameView*> boardScreen(const std::string& board, const screenTable& screens,
                                                         const lookIndex* looks, const MapInput& in,
                                                         const store::BoardItem& item) {
  MapFrame f;
  // The item's ID and not the captured frame's, since one frame may be on a board more than once.
  f.ID = f.Key = item.ID;
  f.Rect = MapRect{item.X, item.Y, item.W, item.H};
  // 2. Its own frame, else the first visible frame of its screen, in the
  // look its own frame has when the view still knows it (a recapture hides
  // the frame an item showed, and the screen's frames mix the looks).
  const store::FrameView* rec = frameOf(in, item.Frame);
  if (!rec) {
    if (auto s = screens.find(item.Screen); !item.Screen.empty() && s != screens.end()) {
      const store::FrameView* was = nullptr;
      // Looked up directly and not through frameOf, because a frame that is now hidden is just the
      // one whose look is wanted.
      if (auto w = in.View->Frames.find(item.Frame); !item.Frame.empty() && w != in.View->Frames.end())
        was = w->second.get();
      const store::FrameView* first = nullptr;
      for (const std::string& id : s->second->FrameIDs) {
        const store::FrameView* f = frameOf(in, id);
        if (!f) continue;
        if (!first) first = f;
        // Without a known earlier frame the first visible one is taken. Otherwise the search goes
        // on for the same look, and first is the fallback when none has it.
        if (!was || lookOf(*f) == lookOf(*was)) {
          rec = f;
          break;
        }
      }
      if (!rec) rec = first;
    }
  }
  // 3. The item's own look: its counterpart, else the no-look card.
  const Look* look = nullptr;
  if (auto b = in.Choices.Looks.Boards.find(board); b != in.Choices.Looks.Boards.end()) {
    if (auto l = b->second.find(item.ID); l != b->second.end()) look = &l->second;
  }
  // The chosen look needs a record to start from and an index to search. If either is missing the
  // item shows its own record.
  if (look && rec && looks) {
    f.Look = *look;
    auto [other, match] = looks->counterpart(*rec, *look);
    if (!other) {
      // No counterpart was found, so the card takes its size from the look's device. A device
      // outside the presets leaves both numbers at zero and ScreenSize to settle the rest.
      int64_t w = 0, h = 0;
      bool preset = false;
      for (const devices::Device& d : devices::Presets()) {
        if (d.ID == look->Device) {
          w = d.Width;
          h = d.Height;
          preset = true;
          break;
        }
      }
      sizeAs(f, board::ScreenSize(w, h));
      f.Title = item.Title.empty() ? "Screen" : item.Title;
      f.Base = rec->ID;
      f.Card = std::make_shared<const MapCard>(
          noLookCard(f.Title, look->Platform, look->Device, in.Choices.TakesDevices && preset));
      return {std::move(f), nullptr};
    }
    f.Match = match;
    // A counterpart that isn't the same kind of match may have another shape, so the size follows
    // its image while the position stays where the item was put.
    if (match != "same") {
      sizeAs(f, board::ScreenSize(other->Image ? other->Image->W : 0, other->Image ? other->Image->H : 0));
    }
    rec = other;
  }
  // 4. The record shown.
  if (rec) {
    f.FrameID = rec->ID;
    f.StepID = rec->StepID;
    f.Proof = rec->ProofLevel;
    f.Data = rec->DataSource;
    f.Platform = rec->Platform;
    if (auto s = screens.find(rec->ScreenID); s != screens.end()) f.Title = s->second->Name;
    if (rec->Image) {
      f.Image = rec->Image->Blob;
      f.W = rec->Image->W;
      f.H = rec->Image->H;
      f.Path = in.path(f.Image);
    }
    // The captured screen's name goes first, and the item's stored title fills in when the table
    // has none.
    if (f.Title.empty()) f.Title = item.Title;
    return {std::move(f), rec};
  }
  // 5. Gone from the capture.
  f.Title = item.Title.empty() ? "Screen" : item.Title;
  // The kind set here is what buildBoard counts as gone. The null record returned with it keeps
  // the item from adding a commit.
  auto gone = std::make_shared<MapCard>();
  gone->Kind = "gone";
  gone->Title = f.Title;
  gone->Help = "This screen isn't in the current capture. Re-capture to bring it back.";
  gone->Lines.push_back(line("No longer captured", true));
  f.Card = std::move(gone);
  return {std::move(f), nullptr};
}

void buildBoard(Map& m, const std::unordered_map<std::string, std::string>& runs, const MapInput& in) {
  // 1, 2. The board asked for.
  if (!in.Boards || !in.View) return;
  const BoardPage* page = nullptr;
  for (const BoardPage& p : *in.Boards) {
    if (p.Info.ID == in.Show.Board) {
      page = &p;
      break;
    }
  }
  if (!page) return;
  auto info = std::make_shared<BoardInfo>();
  info->ID = page->Info.ID;
  info->Name = page->Info.Name;
  info->Author = page->Info.Author;
  // 3-5. Screens, looks and items.
  const screenTable screens = screensOf(*in.View);
  std::shared_ptr<const lookIndex> looks;
  // The index is built only for a board with looks chosen. Otherwise looks stays null and
  // boardScreen leaves out that step.
  if (auto b = in.Choices.Looks.Boards.find(page->Info.ID); b != in.Choices.Looks.Boards.end() && !b->second.empty()) {
    looks = newLookIndex(in);
  }
  // Points into the page's items by ID. Arrows and sections refer to items that may come later in
  // the list, so this is filled before either is handled.
  std::unordered_map<std::string, const store::BoardItem*> items;
  for (const store::BoardItem& it : page->Items) items.emplace(it.ID, &it);
  // 6. Notes, drafts and screens.
  MapRect bounds;
  std::set<std::string> commits;
  for (const store::BoardItem& it : page->Items) {
    MapFrame f;
    if (it.Kind == store::kItemNote) {
      f.ID = f.Key = it.ID;
      // A note's size comes from its text, not from the stored width and height. Waiting notes
      // below are sized the same way, so a note keeps its size when it lands.
      board::Size s = board::NoteSize(it.Text);
      f.Rect = MapRect{it.X, it.Y, s.W, s.H};
      f.Card = std::make_shared<const MapCard>(noteCard(it.Text));
    } else if (it.Kind == store::kItemDraft) {
      f.ID = f.Key = it.ID;
      f.Title = it.Title;
      // A draft stored without a size gets 240 by 200, each side decided by itself.
      f.Rect = MapRect{it.X, it.Y, it.W != 0 ? it.W : 240, it.H != 0 ? it.H : 200};
      f.Card = std::make_shared<const MapCard>(draftCard(screens, it));
    } else if (it.Kind == store::kItemScreen) {
      auto [made, rec] = boardScreen(page->Info.ID, screens, looks.get(), in, it);
      if (rec) {
        // Collects the commits of the records really shown, after any change of look. Cards add
        // none.
        if (auto c = runs.find(rec->RunID); c != runs.end()) commits.insert(c->second);
      }
      if (made.Card && made.Card->Kind == "gone") ++info->Gone;
      f = std::move(made);
    } else {
      continue;
    }
    grow(bounds, f.Rect);
    m.Frames.push_back(std::move(f));
  }
  // Notes waiting to be sent, until the copy holds them.
  if (in.WaitingNotes) {
    int n = 0;
    for (const WaitingNote& w : *in.WaitingNotes) {
      if (w.Board != page->Info.ID || holdsNote(*page, w)) continue;
      MapFrame f;
      // The number counts the notes shown here, not those skipped, so the IDs run on from 0
      // without gaps.
      f.ID = f.Key = std::string(kWaitingNoteID) + std::to_string(n++);
      board::Size s = board::NoteSize(w.Text);
      f.Rect = MapRect{w.X, w.Y, s.W, s.H};
      f.Card = std::make_shared<const MapCard>(noteCard(w.Text));
      f.Badge = std::string(model::kWaitingToSend);
      grow(bounds, f.Rect);
      m.Frames.push_back(std::move(f));
    }
  }
  // 7. Arrows and sections.
  for (const store::BoardItem& it : page->Items) {
    if (it.Kind == store::kItemArrow) {
      // An arrow is kept only when both its ends are items of this page.
      if (items.contains(it.From) && items.contains(it.To)) m.Edges.push_back(MapEdge{it.From, it.To, it.Label, it.Label});
    } else if (it.Kind == store::kItemSection) {
      std::vector<store::BoardItem> members;
      for (const std::string& id : it.Members) {
        if (auto f = items.find(id); f != items.end()) members.push_back(*f->second);
      }
      MapRect r{it.X, it.Y, it.W, it.H};
      // A section follows its members when a box can be put around them, and falls back to its
      // stored rectangle otherwise. Members no longer on the page were left out above.
      if (auto box = board::Around(members, !it.Title.empty())) r = MapRect{box->X, box->Y, box->W, box->H};
      m.Sections.push_back(MapSection{it.Title, r, r.W, true});
      grow(bounds, r);
    }
  }
  // 8-11. Bounds, the one commit, counts and pins.
  m.Bounds = bounds;
  // The map names a commit only when the shown records agree on one; with two or none the field is
  // left alone.
  if (commits.size() == 1) m.Commit = *commits.begin();
  m.Shown = m.Asked = static_cast<int64_t>(m.Frames.size());
  m.Board = std::move(info);
  // Comes last because pins are placed by looking through the frames gathered above.
  placeBoardPins(m, *in.View);
}

void placeBoardPins(Map& m, const store::ProjectView& view) {
  std::unordered_map<std::string, std::string> byFrame, byScreen;
  for (const MapFrame& f : m.Frames) {
    if (f.Card || f.FrameID.empty()) continue;
    // emplace keeps the first entry, so when a frame or a screen is on the board twice, its pins
    // go to the earlier one.
    byFrame.emplace(f.FrameID, f.ID);
    auto rec = view.Frames.find(f.FrameID);
    if (rec != view.Frames.end() && rec->second && !rec->second->ScreenID.empty()) {
      byScreen.emplace(rec->second->ScreenID, f.ID);
    }
  }
  for (const store::CommentView& c : view.Comments) {
    std::string at;
    // The very frame commented on is tried first, then any frame of its screen. A comment that
    // matches neither gets no pin.
    if (auto f = byFrame.find(c.FrameID); f != byFrame.end()) {
      at = f->second;
    } else if (auto s = byScreen.find(c.ScreenID); !c.ScreenID.empty() && s != byScreen.end()) {
      at = s->second;
    } else {
      continue;
    }
    m.Pins.push_back(CommentPin(c, std::move(at)));
  }
}

std::string BoardWords(const BoardPage& page) {
  int64_t screens = 0, drafts = 0, notes = 0;
  for (const store::BoardItem& it : page.Items) {
    // Each comparison adds one or zero. One screen, two drafts and no notes read "1 screen, 2
    // drafts"; the screens are named even at zero, the others are not.
    screens += it.Kind == store::kItemScreen;
    drafts += it.Kind == store::kItemDraft;
    notes += it.Kind == store::kItemNote;
  }
  std::string out = screens == 1 ? "1 screen" : base::Sprintf("%d screens", screens);
  if (drafts > 0) out += drafts == 1 ? ", 1 draft" : base::Sprintf(", %d drafts", drafts);
  if (notes > 0) out += notes == 1 ? ", 1 note" : base::Sprintf(", %d notes", notes);
  return out;
}

}  // namespace tandrel::app
