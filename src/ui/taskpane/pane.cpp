// The Tasks pane's view (pane.h): the lines over the board, the cards and
// their marks, drags onto columns, cells and lanes, the column and lane menus,
// the wide board, the narrow list, the picked cards' bar and the foot.
#include "ui/taskpane/pane.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "text/ascii.h"
#include "ui/fw/controls/dnd.h"
#include "ui/fw/controls/scroll.h"
#include "ui/fw/controls/text_buffer.h"
#include "ui/fw/controls/text_input.h"
#include "ui/fw/overlay/popover.h"
#include "ui/taskpane/card.h"
#include "ui/taskpane/rules.h"
#include "ui/theme/filter.h"
#include "ui/theme/heads.h"
#include "ui/theme/helpers.h"
#include "ui/theme/kit.h"
#include "ui/theme/menus.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/painted.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::taskpane {

// Turns the State, Data and Actions into the pane's node tree, once per build. View gathers a
// frame, applies what was queued in the State since the last build (a column name, keys, drops),
// then draws the wide board, with or without lanes, or the narrow list; both draw their cards
// through cardView. Key, pointer and drop handlers run between builds, so they record into the
// State and the next build acts. Menus are made as Entry lists that fill turns into framework
// items. Data's column order is the index into lane cells and counts.
Widths wideWidths(float pane, int unfolded, int folded, bool ghost) {
  const int g = ghost ? 1 : 0;
  Widths w;
  if (unfolded > 0) {
    // A gap of 12 lies between neighbouring columns, folded or not, and the new-column affordance
    // brings one more.
    const float gaps = static_cast<float>(std::max(unfolded + folded - 1, 0)) * 12 + 12.0f * g;
    // The 24 is the board row's padding on both sides. With a pane of 1000, three unfolded
    // columns, one folded and the affordance, gaps is 48 and room is 1000 - 24 - 48 - 156 - 112 =
    // 660, which makes colW 220.
    const float room = pane - 24 - gaps - 156.0f * g - 112.0f * folded;
    // Rounding down keeps the columns within the room. Below 204 they stop shrinking, so the board
    // can come out wider than the pane; wideBoard then scrolls sideways. With every column folded
    // this is skipped, which also avoids dividing by zero.
    w.colW = std::floor(std::clamp(room / static_cast<float>(unfolded), 204.0f, 340.0f));
  }
  // The 168 is the affordance's 156 and its gap of 12. In the example above the board is 660 + 112
  // + 36 + 168 = 976, the pane less its padding.
  w.board = static_cast<float>(unfolded) * w.colW + 112.0f * folded +
            12.0f * static_cast<float>(std::max(unfolded + folded - 1, 0)) + (ghost ? 168.0f : 0.0f);
  return w;
}

// Gives the lists the arrow keys walk: on the wide board one per unfolded column, its cards from
// top to bottom through the open lanes; in the narrow list a single one in reading order. A column
// without cards still gets an empty list, which move steps over. Folded columns get none, so an
// index into the result is not a column index.
std::vector<Ids> shown(const State& s, const Data& d, const board& b, bool wide) {
  if (!wide) return {readingOrder(s, d, b, false)};
  std::vector<Ids> out;
  for (size_t i = 0; i < d.Columns.size(); ++i) {
    if (s.columnFolded(d.Columns[i])) continue;
    Ids& list = out.emplace_back();
    for (const lane& l : b.lanes)
      if (!l.folded)
        for (const Card* c : l.cells[i]) list.push_back(c->ID);
  }
  return out;
}

bool move(State& s, const std::vector<Ids>& grid, bool wide, int dx, int dy) {
  const std::string was = s.cursor;
  size_t li = 0, at = 0;
  bool found = false;
  // The break below leaves the inner loop alone; the test of found is what ends this one.
  for (size_t i = 0; i < grid.size() && !found; ++i)
    for (size_t k = 0; k < grid[i].size(); ++k)
      if (grid[i][k] == s.cursor) {
        li = i;
        at = k;
        found = true;
        break;
      }
  if (!found) {
    for (const Ids& list : grid)
      if (!list.empty()) {
        s.cursor = list.front();
        break;
      }
  } else if (dx == 0) {
    // Signed arithmetic, so a step up from index 0 gives -1 and is refused rather than wrapping to
    // a huge index. The cursor stops at either end of its list.
    const long to = static_cast<long>(at) + dy;
    if (to >= 0 && to < static_cast<long>(grid[li].size())) s.cursor = grid[li][static_cast<size_t>(to)];
  } else if (wide) {
    // dx cannot be zero here, since the branch above took that case; with zero an empty list would
    // keep this loop going for ever. In the narrow list Left and Right leave the cursor where it
    // is.
    for (long i = static_cast<long>(li) + dx; i >= 0 && i < static_cast<long>(grid.size()); i += dx) {
      const Ids& list = grid[static_cast<size_t>(i)];
      if (list.empty()) continue;
      // Keeps the height on the board where it can: from index 5 into a list of three cards the
      // cursor lands on index 2, the last.
      s.cursor = list[std::min(at, list.size() - 1)];
      break;
    }
  }
  s.picks.clear();
  s.picks.from = s.cursor;
  return s.cursor != was;
}

// Tells whether escape would have something to do. It must name the same conditions as escape:
// View uses the answer to decide whether the pane claims the Escape key or lets it go on.
bool canEscape(const State& s, const Data& d, const Actions& act, const Ids& reading) {
  (void)reading;
  return !s.giving.empty() || !s.picks.none() || (d.Open && act.OnClose) || (!d.Scope.empty() && act.OnScopeClear) ||
         !s.notice.empty();
}

// One press undoes one thing, in this order: the open chooser, the picks, the open card, the
// scope, the notice. Repeated presses therefore back out step by step.
void escape(State& s, const Data& d, const Actions& act) {
  if (!s.giving.empty()) {
    s.giving.clear();
  } else if (!s.picks.none()) {
    s.picks.clear();
  } else if (d.Open && act.OnClose) {
    act.OnClose();
  } else if (!d.Scope.empty() && act.OnScopeClear) {
    act.OnScopeClear();
  } else {
    s.notice.clear();
  }
}

// Folded columns count towards total and closed but not towards shown or needs. A lane with 2 open
// cards in view and 3 resolved ones in a folded column gives total 5, closed 3 and shown 2, so its
// band says "2 tasks" while its bar says "3 of 5 closed".
LaneCounts laneCounts(const State& s, const Data& d, const lane& l) {
  LaneCounts n;
  for (size_t i = 0; i < d.Columns.size() && i < l.cells.size(); ++i) {
    const Column& col = d.Columns[i];
    const int count = static_cast<int>(l.cells[i].size());
    n.total += count;
    if (col.Status == "dismissed" || col.Status == "resolved") n.closed += count;
    if (s.columnFolded(col)) continue;
    n.shown += count;
    for (const Card* c : l.cells[i]) n.needs += c->Ask.empty() ? 0 : 1;
  }
  return n;
}

// Measures as many zeros as the largest number has digits, so 128 makes room for "000"; the
// numbers are drawn with tabular figures, which share one width. The slot is at least 12 wide, and
// without cards it is measured for a single digit.
float numberRoom(const Data& d) {
  int64_t most = 0;
  for (const Card& c : d.Cards) most = std::max(most, c.Number);
  const size_t digits = std::to_string(most).size();
  return std::max(12.0f, theme::TextWidth(std::string(digits, '0'), 12) + 1);
}

// Without columns a pane counts as narrow, however broad it is.
bool Wide(float pane, size_t columns) { return pane >= kWideFrom && columns > 0; }

std::string tasksWords(int n) { return n == 1 ? "1 task" : wording::Number(n) + " tasks"; }

// Zero gives an empty text instead of "0 need you", so a head can pass the result on without
// testing the count.
std::string needsWords(int n) {
  if (n <= 0) return "";
  if (n == 1) return "1 needs you";
  return wording::Number(n) + " need you";
}

namespace {

// What one build of the view hands from function to function: the caller's arguments and what was
// worked out from them. It lives on View's stack, so a handler that runs between builds must
// capture the State or its own copies, not the frame.
struct frame {
  State& s;
  const Data& d;
  const Actions& act;
  const board& b;  // the State's kept board
  Time now;
  bool wide = false;
  // A reference to the shared list that View holds in a local for the whole build.
  const Ids& reading;
  // Worked out for the wide board alone; the list look reads no column width from it.
  Widths widths;
  // Card id to column id of the cards on the board, shared by the drop tests.
  std::shared_ptr<const std::map<std::string, std::pair<std::string, std::string>>> columnOf;  // column, epic
  int ghostAfter = -1;  // the column the new-column affordance follows; -1: none
  float numbers = 12;   // the number slot of list rows
  std::string reveal;   // a card to scroll into view this frame
  bool picking = false;  // some visible card is picked
  // Filled by the card being dragged in this frame; kept in the State after it.
  std::string dragLead;
  Ids dragging;
  // Stand-ins: the pane's rect as laid out last, and, while the cards of a
  // board scroll area are built, how far it scrolled since it was laid out.
  std::optional<fw::Rect> pane;
  std::optional<float> shift;
  bool stoodIn = false;  // some card was drawn as a stand-in
  bool moved = false;    // some board scroll area moved since its last layout
  // The menu of the card the keys are on (the cursor's, else the first
  // picked), which the menu key and Shift+F10 open from the pane.
  std::function<void()> cursorMenu;
};

// The scroll area of the board keyed key, kept in the State; while its
// content is built, f.shift says how far it moved since its last layout.
fw::ScrollState* boardScroll(frame& f, const std::string& key) {
  // Created on first use and then kept, so the scroll position survives rebuilds. The State stays
  // the owner of what is returned.
  auto& kept = f.s.scrolls[key];
  if (!kept) kept = std::make_shared<fw::ScrollState>();
  return kept.get();
}

// Ends the reach of shift when the content of a scroll area has been built. Cards drawn outside
// such an area find shift empty and are drawn in full.
struct inScroll {
  frame& f;
  ~inScroll() { f.shift.reset(); }
};

// Call it inside the scroll area's content, after boardScroll has made the entry for the same key,
// as the entry is dereferenced unchecked. The result must be kept in a named variable: a discarded
// one would be destroyed at once and clear shift before a card is built.
[[nodiscard]] inScroll enterScroll(frame& f, const std::string& key) {
  const fw::ScrollState& st = *f.s.scrolls[key];
  const float now = st.Offset().y;
  const auto was = f.s.builtAt.find(key);
  // An area built for the first time has no earlier offset and counts as unmoved. If it was built
  // at 100 and stands at 140 now, shift is 40, and standIn judges a card laid out at y 300 as
  // being at 260.
  f.shift = was == f.s.builtAt.end() ? 0 : now - was->second;
  // Collected over all areas of the build, so that View can ask for one more build after any of
  // them has moved.
  f.moved = f.moved || *f.shift != 0;
  f.s.builtAt[key] = now;
  return {f};
}

// The two bits are independent: a click with Shift and Ctrl held carries both kRange and kToggle.
int modsOf(int pointerMods) {
  int m = kPlainClick;
  if (pointerMods & fw::kShift) m |= kRange;
  if (pointerMods & fw::kCtrl) m |= kToggle;
  return m;
}

void fill(fw::Menu& m, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    switch (e.kind) {
      case Entry::Separator:
        m.Separator();
        break;
      case Entry::Submenu:
        // The submenu's entries are copied into the lambda, because the list they come from is
        // often a temporary. Nested submenus go through the same function.
        theme::MenuSubmenu(m, e.title, e.symbol, [items = e.items](fw::Menu& sub) { fill(sub, items); });
        break;
      case Entry::Check:
        theme::MenuItemCheck(m, e.title, e.symbol, e.note, e.on).OnChoose(e.run);
        break;
      case Entry::Item: {
        fw::MenuItem& item =
            e.danger ? theme::MenuItemDanger(m, e.title, e.symbol) : theme::MenuItemNote(m, e.title, e.symbol, e.note);
        if (!e.tip.empty()) item.Tooltip(e.tip);
        item.OnChoose(e.run);
        break;
      }
    }
  }
}

// The section's card ids (every lane of one column) and the running index
// its rows share, so a row knows whether its neighbours are picked.
struct listContext {
  // narrowBoard leaves this empty while nothing is picked, so cardView has to allow for at running
  // past its end.
  const Ids* ids = nullptr;
  size_t at = 0;
};

// The epic's name on a card, unless the lane says it or the column is narrow.
std::string epicName(const frame& f, const Card& c) {
  if (c.Epic.empty() || f.b.laned || (f.wide && f.widths.colW < 240)) return "";
  for (const Epic& e : f.d.Epics)
    if (e.ID == c.Epic) return e.Name;
  // The card names an epic that Data does not list: no name is shown rather than the bare id.
  return "";
}

fw::Node& capsule(fw::Ui& ui, const std::string& key, std::string_view text, std::string_view label) {
  fw::Node& b = theme::ControlButton(ui, label, text, false, 11);
  b.key = key;
  // 20 is also the height of the facts line the button sits in, and the radius below is half of
  // it, for fully round ends.
  b.style.height = 20;
  b.style.padding = fw::Edges(0, 8);
  b.style.radius = 10;
  return b;
}

// A bar split by weight: done in the mark colour of tone 1, the rest in the hairline.
void splitBar(fw::Ui& ui, int done, int total) {
  const theme::Tokens& t = theme::For(ui);
  // Without the cap, more steps done than there are in total would give the rest a negative
  // weight. With a basis of 0 the weights alone split the width: 3 of 8 gives 3 and 5 parts, and 9
  // of 8 fills the bar.
  const int share = std::min(done, total);
  fw::Style d;
  d.grow = static_cast<float>(share);
  d.basis = 0;
  d.background = t.Tone(1).Mark;
  ui.Box("done", d);
  fw::Style r;
  r.grow = static_cast<float>(total - share);
  r.basis = 0;
  r.background = t.Hairline;
  ui.Box("rest", r);
}

// Takes a node out of pointer hits and out of the accessibility tree. The press layer behind the
// card's content then gets the pointer, and its label speaks for the whole card.
fw::Node& passive(fw::Node& n) {
  n.pass_through = true;
  n.a11y_hidden = true;
  return n;
}

// The end of the facts or list line: Stop or Give To while hovered, else
// the agent chip, the author's face and the age.
void endOfLine(fw::Ui& ui, frame& f, const Card& c, const CardControls& ctl, bool& giving, fw::Color muted) {
  const theme::Tokens& t = theme::For(ui);
  if (ctl.stop) {
    fw::Node& b = capsule(ui, "task-card-" + c.ID + "-stop", "Stop", "Stop");
    if (!c.Shares.empty()) b.tooltip = "Stop the agent run on " + c.Shares;
    // OnStop is called without a test because controlsOf turns stop on only when that callback is
    // given; the card tests hold it to that.
    if (ui.Events(b).clicked) f.act.OnStop(c.ID);
    return;
  }
  if (ctl.giveTo) {
    fw::Node& b = capsule(ui, "task-card-" + c.ID + "-give", "Give To ▾", "Give To");
    theme::MenuButton(ui, b, &giving, [&f, id = c.ID](fw::Menu& m) {
      // The agents and the target cards are looked up when the menu is filled, not when the button
      // is drawn.
      fill(m, agentItems(f.s, f.d, f.act, f.now, f.s.targets(id, f.reading)));
    });
    return;
  }
  fw::Style es;
  es.axis = fw::Axis::Row;
  es.Gap(6);
  es.align_items = fw::Align::Center;
  es.shrink = 0;
  fw::Node& end = ui.Row("end", es, [&] {
    if (!c.Agent.empty()) {
      fw::Style cs;
      cs.width = cs.height = 16;
      cs.radius = 8;
      cs.background = t.Active;
      cs.border_width = 0.5f;
      cs.border_color = t.Hairline;
      cs.align_items = fw::Align::Center;
      cs.justify = fw::Justify::Center;
      fw::Node& chip = ui.Box("agent", cs, [&] {
        // The first character, not byte, of the name, upper-cased.
        const std::string letter = theme::Initials(fw::EncodeUtf8(fw::DecodeUtf8(c.Agent).substr(0, 1)));
        passive(ui.Text("letter", letter, theme::TextOf(11, 600, t.TextBody, true)));
      });
      chip.label = chip.tooltip = "Given to " + c.Agent;
    }
    if (!c.Author.empty()) {
      // A negative colour number falls back to the first one.
      fw::Node& face = theme::Face(ui, c.Author, t.PersonColor(std::max(c.AuthorColor, 0)));
      face.tooltip = c.Author;
    }
    // With no text for the age, no empty node is added, so the row gains no stray gap.
    if (const std::string age = theme::ShortAgo(f.now, c.When); !age.empty()) {
      fw::TextStyle ts = theme::TextOf(11, 400, muted, true);
      ts.tabular = true;
      ui.Text("age", age, ts).pass_through = true;
    }
  });
  // The chip and the face keep the pointer for their tooltips; the space between them lets it
  // through to the press layer.
  end.hit_children_only = true;
}

// The state line under a live run or a question, with its answers.
void stateLine(fw::Ui& ui, frame& f, const Card& c, const CardControls& ctl, bool row) {
  const theme::Tokens& t = theme::For(ui);
  const bool ask = !c.Ask.empty();
  // A question outranks a live run: it sets the colour here, and the words and the answers below.
  const int tone = ask ? 5 : 1;
  // A question shows the status's own symbol only if that status has tone 5 too, the colour of the
  // line. Otherwise the triangle is used, so that symbol and colour agree.
  const std::string_view symbol =
      ask ? (statusTone(c.Status) == 5 ? statusSymbol(c.Status) : "exclamationmark.triangle.fill") : statusSymbol(c.Status);
  fw::Style ls;
  ls.axis = fw::Axis::Row;
  ls.radius = 6;
  ls.background = t.Tone(tone).Fill;
  ls.padding = fw::Edges(5, 8);
  ls.Gap(6);
  ls.align_items = fw::Align::Start;
  // Moves the line in by the number slot and the gap of 6 after it, so that it starts under the
  // row's words.
  if (row) ls.margin.left = f.numbers + 6;
  fw::Node& line = ui.Row(ctl.runLine ? "task-card-" + c.ID + "-session" : "task-state-" + c.ID, ls, [&] {
    fw::Style is;
    is.axis = fw::Axis::Row;
    is.height = 15;
    is.align_items = fw::Align::Center;
    passive(ui.Row("symbol", is, [&] { theme::Icon(ui, symbol, 11, t.Tone(tone).Mark); }));
    fw::Style col;
    col.grow = 1;
    col.shrink = 1;
    col.min_width = 0;
    col.Gap(6);
    ui.Column("texts", col, [&] {
      fw::TextStyle ws = theme::TextOf(11, 400, t.Tone(tone).Text, false);
      ws.max_lines = 2;
      passive(ui.Text("words", ask ? c.Ask : c.Live, ws));
      if (ask) {
        // Leaves before the answers row is made; an empty row would still cost the column's gap of
        // 6.
        if (!ctl.retry && ctl.run.empty() && !ctl.reply) return;
        fw::Style as;
        as.axis = fw::Axis::Row;
        as.Gap(6);
        ui.Row("answers", as, [&] {
          if (ctl.retry) {
            fw::Node& b = capsule(ui, "task-card-" + c.ID + "-retry", "Retry", "Retry");
            b.tooltip = "Retry with " + c.Agent;
            // Retry gives this one card to the agent it had, whatever else is picked.
            if (ui.Events(b).clicked) give(f.s, f.act, f.now, {c.ID}, c.AgentID);
          }
          if (!ctl.run.empty()) {
            fw::Node& b =
                capsule(ui, "task-card-" + c.ID + (ctl.run == "Answer" ? "-answer" : "-run"), ctl.run, ctl.run);
            // "Answer" and "View Run" both open the run; just the label and the key differ.
            if (ui.Events(b).clicked) f.act.OnSession(c.ID);
          }
          if (ctl.reply) {
            fw::Node& b = capsule(ui, "task-card-" + c.ID + "-reply", "Reply", "Reply");
            if (ui.Events(b).clicked) f.act.OnOpen(c.ID);
          }
        }).hit_children_only = true;
      } else if (!c.Pass.empty()) {
        // Reached without a question only, so the pass text and the answers never share a line.
        fw::TextStyle ps = theme::TextOf(11, 400, t.TextMutedOnFill, true);
        ps.tabular = true;
        passive(ui.Row("pass", is, [&] { ui.Text("text", c.Pass, ps); }));
      }
    }).hit_children_only = true;
  });
  // Without runLine the line takes no clicks of its own, and a press on it falls through to the
  // card behind, which is then clicked as usual.
  if (ctl.runLine) {
    line.role = fw::Role::Button;
    line.label = "View Run";
    // The handler does nothing itself. The click is read through ui.Events during a build, when
    // Data and Actions are at hand; the other buttons here follow the same pattern.
    line.on_click = [] {};
    if (ui.Events(line).clicked) f.act.OnSession(c.ID);
  } else {
    line.hit_children_only = true;
  }
}

// The whole title of a cut card, beside it while the pointer is on it.
void peek(fw::Ui& ui, frame& f, const Card& c, const fw::Node& unit, const std::string& words, bool quiet,
          bool hovered) {
  const theme::Tokens& t = theme::For(ui);
  // Worked out from the hover in every build, so whatever the popover writes back through the
  // pointer is dropped.
  bool open = hovered;
  fw::PopoverOptions po;
  po.open = &open;
  po.anchor = ui.Handle(unit);
  po.anchor_point = fw::Attach::TopRight;
  po.popover_point = fw::Attach::TopLeft;
  po.offset = {16, 0};
  // The popover comes and goes with the pointer and must not take the keyboard from the pane.
  po.take_focus = false;
  fw::Node surface;
  theme::MenuSurface(ui, surface);
  po.panel = surface.style;
  po.panel->padding = fw::Edges(8, 10);
  po.panel->width = f.widths.colW - 24;
  fw::Popover(ui, "task-peek-" + c.ID, po, [&] {
    fw::TextStyle ts = theme::TextOf(13, quiet ? 400 : 500, quiet ? t.TextMuted : t.Text, false);
    ts.max_lines = 12;
    ui.Text("words", words, ts);
  });
}

// The card mark's symbol, and in the card look its words.
void markView(fw::Ui& ui, const CardMark& mark, bool words, fw::Color muted) {
  // Without a symbol nothing is drawn, not even the words.
  if (mark.symbol.empty()) return;
  const theme::Tokens& t = theme::For(ui);
  theme::Icon(ui, mark.symbol, 11, t.Tone(mark.tone).Mark).style.shrink = 0;
  if (words) ui.Text("mark", mark.words, theme::TextOf(11, 400, mark.mutedWords ? muted : t.Tone(mark.tone).Text, true));
}

// A card of a board scroll area lying more than a quarter of the pane's height outside the
// pane, as laid out last and moved by the scrolling since, is drawn as an
// empty unit of its last height: a board of hundreds of cards then builds
// and lays out only the ones near the view. Never the card to reveal, a
// picked or dragged one, or one whose Give To menu is open; only for a
// caller that keeps versions.
bool standIn(fw::Ui& ui, frame& f, const Card& c, fw::Node& unit) {
  // Without versions the board is built every frame and the extra frame
  // that judges stand-ins again would never stop being asked for.
  if (f.d.Version == 0) return false;
  // Without a shift or a pane rect there is nothing to judge by, so the card is drawn. The
  // cursor's card and the picked ones are drawn wherever they lie, as the pane's keyboard menu is
  // copied from one of them in cardView.
  if (!f.shift || !f.pane || c.ID == f.reveal || f.s.picks.has(c.ID) || c.ID == f.s.dragLead || c.ID == f.s.cursor)
    return false;
  // The same value, under the same name, that cardView hands to the Give To button.
  if (ui.Value<bool>(unit, "giving", false)) return false;
  // A card that has not been laid out yet has no height to stand in with, so it is built in full
  // first.
  const std::optional<fw::Rect> last = ui.Bounds(unit);
  if (!last || last->h <= 0) return false;
  // A quarter pane past either edge: the scrolling since the last layout
  // is already counted in, so the margin only has to cover cards that
  // grew since, and each card drawn costs a dozen elements a frame.
  const float top = last->y - *f.shift, margin = f.pane->h / 4;
  // For a pane at y 100 and 800 high the margin is 200: a card stands in if its bottom is above
  // -100 or its top below 1100.
  if (top + last->h >= f.pane->y - margin && top <= f.pane->Bottom() + margin) return false;
  // Keeps the last height, so the scroll area's length and the cards below do not jump.
  unit.style.height = last->h;
  f.stoodIn = true;
  return true;
}

// One card: the card look in the board's columns and cells, the row look in
// the list. A click goes to the State's click rule in the frame after it.
void cardView(fw::Ui& ui, frame& f, const Card& c, listContext* list) {
  const theme::Tokens& t = theme::For(ui);
  const bool row = list != nullptr;
  bool before = false, after = false;
  if (row) {
    const size_t at = list->at++;
    before = at > 0 && at <= list->ids->size() && f.s.picks.has((*list->ids)[at - 1]);
    after = at + 1 < list->ids->size() && f.s.picks.has((*list->ids)[at + 1]);
  }
  const bool picked = f.s.picks.has(c.ID);
  // The cursor's card looks chosen as long as no visible card is picked. Once there are picks they
  // alone are marked.
  const bool chosen = picked || (c.ID == f.s.cursor && !f.picking);
  const fw::Color muted = chosen ? t.TextMutedOnFill : t.TextMuted;
  const bool quiet = c.Status == "resolved" || c.Status == "dismissed";
  const auto& kept = f.s.wordsKept(c);
  const std::string &words = kept.first, &label = kept.second;
  fw::Style us;
  us.radius = 8;
  us.clip = row;
  us.align_self = fw::Align::Stretch;
  us.shrink = 0;
  // State's dragging list was filled by the build before this one, so the look of a drag follows
  // one build behind it.
  const bool carried = std::find(f.s.dragging.begin(), f.s.dragging.end(), c.ID) != f.s.dragging.end();
  // The card under the drag keeps its full look; the others that travel with it are faded.
  if (carried && c.ID != f.s.dragLead) us.opacity = 0.4f;
  bool stoodIn = false;
  fw::Node& unit = ui.Column("task-unit-" + c.ID, us, [&] {
    fw::Node& self = ui.Parent();
    if (standIn(ui, f, c, self)) {
      stoodIn = true;
      return;
    }
    const float hover = theme::HoverTrail(ui, self, false);
    bool& giving = ui.Value<bool>(self, "giving", false);
    // An open Give To menu counts as hovering. Otherwise moving the pointer from the card to the
    // menu would take away the button the menu belongs to.
    const CardControls ctl = controlsOf(c, f.d, f.act, ui.Events(self).hovered || giving);
    const CardMark mark = cardMark(c);
    bool cut = false;
    // The press layer behind the content takes the clicks, the drag and the menu.
    fw::Style ps;
    ps.absolute = true;
    ps.left = ps.top = ps.right = ps.bottom = 0;
    fw::Node& press = ui.Box("task-card-" + c.ID, ps, [&] {
      fw::Style fs;
      fs.absolute = true;
      fs.left = fs.right = 0;
      fs.top = fs.bottom = 0;
      if (!chosen) {
        // A faded-out trail adds no node.
        if (hover > 0.001f) {
          fs.background = theme::ScaleAlpha(t.Hover, hover);
          passive(ui.Box("hover", fs));
        }
        const auto arrived = f.s.arrived.find(c.ID);
        const float glow =
            arrived == f.s.arrived.end()
                ? 0
                : theme::Arrival(ui, std::chrono::duration<double, std::milli>(arrived->second.time_since_epoch()).count());
        if (glow > 0.01f) {
          fs.background = t.Accent;
          // At full glow the accent is drawn at 14 percent of its own alpha, and the tint fades
          // with the glow.
          fs.background.a = 0.14f * glow * t.Accent.a;
          passive(ui.Box("arrival", fs));
        }
      } else if (row) {
        // Runs of picked rows join into one block: no inset or rounding
        // toward a picked neighbour.
        fs.top = before ? 0 : 1;
        fs.bottom = after ? 0 : 1;
        fs.radius = before || after ? 0 : 8;
        fs.background = t.ChosenRow;
        passive(ui.Box("chosen", fs));
        fw::Style bar = fs;
        // fs is pinned to both sides; the right pin has to go for the width of 2 to count. The
        // copied top and bottom keep the bar as tall as the row's block.
        bar.right.reset();
        bar.width = 2;
        bar.background = t.Accent;
        passive(ui.Box("bar", bar));
      }
      if (!row && chosen) {
        fw::Style bar;
        bar.absolute = true;
        bar.left = bar.top = bar.bottom = 0;
        bar.width = 2;
        bar.background = t.Accent;
        passive(ui.Box("bar", bar));
      }
      // A card with steps but none of them done shows no bar. This one lies on the card's lower
      // edge; the list look draws its own below the content, in the flow.
      if (!row && c.Done >= 1 && c.Total >= 1) {
        fw::Style pb;
        pb.absolute = true;
        pb.left = pb.right = pb.bottom = 0;
        pb.height = 2;
        pb.axis = fw::Axis::Row;
        fw::Node& bar = ui.Row("task-progress-" + c.ID, pb, [&] { splitBar(ui, c.Done, c.Total); });
        bar.pass_through = true;
        bar.label = std::to_string(c.Done) + " of " + std::to_string(c.Total) + " steps";
      }
      // A drag of one card needs no count, so the badge starts at two.
      if (f.s.dragLead == c.ID && f.s.dragging.size() > 1) {
        fw::Style bs;
        bs.absolute = true;
        bs.top = 4;
        bs.right = 4;
        bs.height = 18;
        bs.min_width = 18;
        bs.padding = fw::Edges(0, 5);
        bs.radius = 9;
        bs.background = t.AccentFill;
        bs.align_items = fw::Align::Center;
        bs.justify = fw::Justify::Center;
        fw::TextStyle ts = theme::TextOf(11, 600, t.OnAccent, true);
        ts.tabular = true;
        passive(ui.Box("task-drag-count", bs, [&] {
          ui.Text("count", wording::Number(static_cast<int64_t>(f.s.dragging.size())), ts);
        }));
      }
    });
    if (!row) theme::CardFace(ui, press, chosen).style.clip = true;
    press.role = fw::Role::Button;
    press.label = label;
    // Tells of picked cards only. A card that looks chosen just because the cursor is on it is not
    // reported as selected.
    press.selected = picked;
    if (row) press.tooltip = words;
    press.on_click = [] {};
    State* st = &f.s;
    press.watch_pointer = [st](const fw::PointerEvent& e) {
      // Noted at the press because the click is handled in a later build, when the keys may have
      // been let go. The handler holds the State's address, since the frame will be gone by then.
      if (e.kind == fw::PointerEvent::Down && e.button == 1) st->pressMods = e.mods;
    };
    if (ui.Events(press).clicked) f.s.click(c.ID, modsOf(f.s.pressMods), f.reading, f.d.Selected, f.act);
    // The framework builds the menu, and runs a choice, inside this call, so
    // the frame's Data and Actions are still there.
    theme::ContextMenu(ui, press, [&f, id = c.ID](fw::Menu& m) {
      fill(m, menuItems(f.s, f.d, f.act, f.b, f.now, f.s.targets(id, f.reading)));
    });
    // The cursor's card takes the place of whichever came before it; otherwise the first chosen
    // card drawn keeps it. This stands after the ContextMenu call so that the handler is there to
    // copy.
    if (chosen && (c.ID == f.s.cursor || !f.cursorMenu)) f.cursorMenu = press.on_context_menu;

    fw::Style cs;
    cs.Gap(6);
    if (row) {
      cs.padding = fw::Edges(5, 11);
      cs.min_height = 36;
      cs.justify = fw::Justify::Center;
    } else {
      cs.padding = fw::Edges(9, 11, 8, 11);
    }
    fw::Node& content = ui.Column("task-rows-" + c.ID, cs, [&] {
      fw::Style ls;
      ls.axis = fw::Axis::Row;
      ls.height = 20;
      ls.Gap(6);
      ls.align_items = fw::Align::Center;
      fw::Style first = ls;
      // The copy gives up the fixed height and takes the width that the end of the line leaves.
      first.height.reset();
      first.grow = 1;
      first.shrink = 1;
      first.min_width = 0;
      // In a narrow card a pill with no room left is not drawn, rather than
      // run into the end of the line.
      first.clip = true;
      first.clip_whole = true;
      if (!row) {
        fw::TextStyle ts = theme::TextOf(13, quiet ? 400 : 500, quiet ? t.TextMuted : t.Text, false);
        ts.line_height = 1.38f;
        ts.max_lines = 2;
        passive(ui.Text("title", words, ts));
        // Laying out a long title is dear: measured again only when its words or the width change.
        struct cutMemo {
          std::string words;
          // No real column is -1 wide, so the first comparison fails and the title is measured
          // once.
          float colW = -1;
          bool cut = false;
        };
        cutMemo& memo = ui.Value<cutMemo>(self, "title-cut");
        // The memo hangs on the unit, so each card has its own. Both words and width are compared,
        // because resizing the pane can cut a title that fitted before.
        if (memo.words != words || memo.colW != f.widths.colW) memo = {words, f.widths.colW, titleCut(words, f.widths.colW)};
        cut = memo.cut;
        ui.Row("task-facts-" + c.ID, ls, [&] {
          passive(ui.Row("facts", first, [&] {
            markView(ui, mark, true, muted);
            if (const std::string_view type = typeName(c.Type); !type.empty()) {
              fw::Style ty;
              ty.axis = fw::Axis::Row;
              ty.Gap(4);
              ty.align_items = fw::Align::Center;
              ty.shrink = 0;
              ui.Row("type", ty, [&] {
                theme::Dot(ui, typeTone(c.Type));
                ui.Text("name", type, theme::TextOf(11, 400, muted, true));
              });
            }
            fw::TextStyle ns = theme::TextOf(11, 400, muted, true);
            ns.tabular = true;
            fw::Style nst;
            nst.shrink = 0;
            ui.Text("number", "#" + std::to_string(c.Number), ns, nst);
            const FactPills pills = factPills(c, epicName(f, c), f.widths.colW);
            for (size_t i = 0; i < pills.shown.size(); ++i) {
              fw::Node& p = theme::Tag(ui, pills.shown[i], "");
              p.style.height = 16;
              p.style.min_width = 28;
              // A screen name in front may take 140, and other pills 120. On a card without a
              // screen the epic comes first and gets 120.
              p.style.max_width = pills.shown[i] == screenWords(c) && i == 0 ? 140.0f : 120.0f;
              p.style.shrink = 1;
            }
            // The pills left out are gathered into one tag with their count, such as "+1", and
            // their names go into its tip.
            if (!pills.hidden.empty()) {
              std::string tip;
              for (const std::string& h : pills.hidden) tip += (tip.empty() ? "" : ", ") + h;
              fw::Node& more = theme::Tag(ui, "+" + std::to_string(pills.hidden.size()), tip);
              more.style.height = 16;
              more.style.shrink = 0;
            }
          }));
          endOfLine(ui, f, c, ctl, giving, muted);
        }).hit_children_only = true;
      } else {
        ui.Row("task-line-" + c.ID, ls, [&] {
          passive(ui.Row("line", first, [&] {
            fw::Style slot;
            slot.axis = fw::Axis::Row;
            slot.width = f.numbers;
            slot.shrink = 0;
            slot.justify = fw::Justify::End;
            ui.Row("number", slot, [&] {
              fw::TextStyle ns = theme::TextOf(12, 400, muted, true);
              ns.tabular = true;
              // A card without a number leaves the slot empty but in place, so the words of all
              // rows start at the same x.
              if (c.Number > 0) ui.Text("text", std::to_string(c.Number), ns);
            });
            fw::Style ws;
            ws.grow = 1;
            ws.shrink = 1;
            ws.min_width = 0;
            const fw::TextStyle wordsStyle = theme::TextOf(13, quiet ? 400 : 500, quiet ? t.TextMuted : t.Text, true);
            ui.Text("words", words, wordsStyle, ws);
            markView(ui, mark, false, muted);
            // The words give way last: the epic's pill shows only where it
            // leaves them their width, or 64 of it, in the line as last laid out.
            std::string epic = epicName(f, c);
            // In a row's first build there are no bounds yet, so the pill is shown and judged from
            // the next build on.
            if (auto lb = ui.Bounds(ui.Parent()); lb && !epic.empty()) {
              constexpr float kWordsKept = 64;
              // 84 is the same limit as the tag's max_width below; the 16 is added for what the
              // tag needs around its text.
              const float pill = std::min(84.0f, theme::TextWidth(epic, 11, 500) + 16);
              const float marked = mark.symbol.empty() ? 0 : 11 + 6;
              // Its start is enough to know whether the words reach 64 (a long text is never measured whole).
              size_t head = std::min<size_t>(words.size(), 24);
              while (head < words.size() && (static_cast<unsigned char>(words[head]) & 0xC0) == 0x80) ++head;
              // head was moved past UTF-8 continuation bytes first, so the cut near 24 bytes does
              // not split a character. Words narrower than 64 need no more than their own width.
              const float kept = std::min(kWordsKept, theme::TextWidth(std::string_view(words).substr(0, head), 13,
                                                                       wordsStyle.weight));
              // With a line of 200, a number slot of 12, no mark and a pill of 84, the words keep
              // 200 - 12 - 6 - 6 - 84 = 92, so the pill stays. At 160 they would keep 52, and the
              // pill goes unless the words are shorter than that.
              if (lb->w - f.numbers - 6 - marked - 6 - pill < kept) epic.clear();
            }
            if (!epic.empty()) {
              fw::Node& p = theme::Tag(ui, epic, "");
              p.style.max_width = 84;
              p.style.height = 16;
            }
          }));
          endOfLine(ui, f, c, ctl, giving, muted);
        }).hit_children_only = true;
      }
      if (!c.Ask.empty() || !c.Live.empty()) stateLine(ui, f, c, ctl, row);
    });
    // Gaps in the content leave the pointer to the press layer behind it.
    content.hit_children_only = true;
    if (cut) {
      // The title on the card is shortened, so the whole of it is given as the description too.
      press.description = words;
      peek(ui, f, c, self, words, quiet, ui.Events(self).hovered);
    }
    if (row && c.Done >= 1 && c.Total >= 1) {
      fw::Style pb;
      pb.axis = fw::Axis::Row;
      pb.height = 2;
      fw::Node& bar = ui.Row("task-progress-" + c.ID, pb, [&] { splitBar(ui, c.Done, c.Total); });
      bar.pass_through = true;
      bar.label = std::to_string(c.Done) + " of " + std::to_string(c.Total) + " steps";
    }
  });
  // standIn refuses the card to reveal, so what is scrolled to here has its full content.
  if (c.ID == f.reveal) fw::ScrollIntoView(ui, unit);
  if (stoodIn) {
    unit.role = fw::Role::Button;
    unit.label = label;
    return;
  }
  if (!row) theme::PressSink(ui, unit);
  // The whole unit is the drag source: the framework finds a drag's source
  // among the ancestors of what is under the pointer, and the content lies
  // over the press layer, not inside it.
  const Ids targets = f.s.targets(c.ID, f.reading);
  // The payload carries an Ids by value, and cardsPayload casts back to exactly that type; the two
  // must change together.
  if (fw::DragSource(ui, unit, {kCardsPayload, targets})) {
    // Held in the frame until View moves both into the State at the end of the build.
    f.dragLead = c.ID;
    f.dragging = targets;
  }
}

// Gives null for a drag of another type. The pointer form of any_cast also gives null, rather than
// throwing, if the value is not an Ids.
const Ids* cardsPayload(const fw::DragPayload& p) {
  if (p.type != kCardsPayload) return nullptr;
  return std::any_cast<Ids>(&p.value);
}

// Makes n a drop target for column i: it rings while it would take the drag;
// the drop itself runs in the next frame.
void dropOnColumn(fw::Ui& ui, frame& f, fw::Node& n, size_t i) {
  State* st = &f.s;
  const std::string id = f.d.Columns[i].ID;
  // The test runs while a drag hovers, between frames: it reads the frame's
  // own copy of where the cards stand, never the caller's Data.
  const bool hover = fw::DropTarget(
      ui, n,
      [columns = f.columnOf, id](const fw::DragPayload& p) {
        const Ids* ids = cardsPayload(p);
        if (!ids) return false;
        // One card from another column is enough: of three dragged cards, two may already stand
        // here. Cards that are not in the map do not count, so a drag made up of those is refused.
        for (const std::string& x : *ids)
          if (const auto c = columns->find(x); c != columns->end() && c->second.first != id) return true;
        return false;
      },
      [st, i](const fw::DragPayload& p) {
        // Without an epic, the drop names the column alone. It is queued because Data and Actions
        // are not at hand when the drag ends.
        if (const Ids* ids = cardsPayload(p)) st->drops.emplace_back(*ids, static_cast<int>(i), std::nullopt);
      });
  if (hover) {
    n.style.border_width = 2;
    n.style.border_color = theme::For(ui).Accent;
  }
}

void chooser(fw::Ui& ui, frame& f, float inset) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.shrink = 0;
  s.padding = fw::Edges(8, inset - 3, 8, inset);
  s.Gap(6);
  s.align_items = fw::Align::Center;
  s.shadows.push_back({0, 0.5f, 0, 0, t.Hairline});
  fw::Node& row = ui.Row("task-give", s, [&] {
    fw::Style w;
    w.axis = fw::Axis::Row;
    w.wrap = true;
    w.Gap(6);
    w.grow = 1;
    w.align_items = fw::Align::Center;
    ui.Row("choices", w, [&] {
      theme::Caption(ui, "Give " + cardsOf(f.s.giving.size()) + " to");
      // Runs are offered when there is a callback to join them; the agents below are listed either
      // way.
      if (f.act.OnAddToSession)
        for (const Session& se : f.d.Sessions) {
          fw::Node& b = theme::PillButton(ui, se.Name + "'s Run", 0, false);
          b.key = "task-give-session-" + se.ID;
          b.tooltip = se.Holds;
          // Keeps a handler the theme may have set and adds the empty one otherwise.
          if (!b.on_click) b.on_click = [] {};
          // exchange empties giving as it hands the ids over, and an empty giving is what closes
          // the chooser.
          if (ui.Events(b).clicked) join(f.s, f.act, f.now, std::exchange(f.s.giving, {}), se.ID);
        }
      for (const Agent& a : f.d.Agents) {
        fw::Node& b = theme::PillButton(ui, a.Name, 0, false);
        b.key = "task-give-" + a.ID;
        if (!b.on_click) b.on_click = [] {};
        if (ui.Events(b).clicked) give(f.s, f.act, f.now, std::exchange(f.s.giving, {}), a.ID);
      }
    });
    fw::Node& x = theme::ClearButton(ui, "Cancel");
    x.key = "task-give-cancel";
    x.style.align_self = fw::Align::Start;
    x.style.margin.top = 3;
    if (!x.on_click) x.on_click = [] {};
    if (ui.Events(x).clicked) f.s.giving.clear();
  });
  row.label = "Give To";
}

}  // namespace

// Builds the menu in three groups: new, the column's own items, delete. The entries hold
// references to the State and the Actions, so the list must be used within the build that made it.
// The caller must pass a valid column index.
std::vector<Entry> columnMenu(State& s, const Data& d, const Actions& act, size_t i) {
  std::vector<Entry> newGroup, ownGroup, delGroup;
  const Column& col = d.Columns[i];
  auto item = [](std::string title, std::string symbol, std::function<void()> run) {
    Entry e;
    e.title = std::move(title);
    e.symbol = std::move(symbol);
    e.run = std::move(run);
    return e;
  };
  if (act.OnNewColumn)
    newGroup.push_back(item("New Column…", "plus", [&s] {
      // Opens the naming row, which ghost draws in place of its button, and starts it with an
      // empty name.
      s.naming = true;
      s.newName.clear();
    }));
  if (col.Own) {
    if (act.OnRenameColumn)
      ownGroup.push_back(item("Rename Column…", "pencil", [&act, id = col.ID] { act.OnRenameColumn(id); }));
    // An own column trades places only with another own one, so next to any other column, or at
    // the edge, the item is missing. The same goes for Move Right.
    if (act.OnMoveColumn && i > 0 && d.Columns[i - 1].Own)
      ownGroup.push_back(item("Move Left", "arrow.left", [&act, id = col.ID] { act.OnMoveColumn(id, -1); }));
    if (act.OnMoveColumn && i + 1 < d.Columns.size() && d.Columns[i + 1].Own)
      ownGroup.push_back(item("Move Right", "arrow.right", [&act, id = col.ID] { act.OnMoveColumn(id, 1); }));
    if (act.OnDeleteColumn) {
      Entry e = item("Delete Column…", "trash", [&act, id = col.ID] { act.OnDeleteColumn(id); });
      e.danger = true;
      delGroup.push_back(std::move(e));
    }
  }
  std::vector<Entry> out;
  for (auto* g : {&newGroup, &ownGroup, &delGroup}) {
    if (g->empty()) continue;
    // A separator is added only between two groups that have entries, so the menu neither starts
    // nor ends with one.
    if (!out.empty()) {
      Entry sep;
      sep.kind = Entry::Separator;
      out.push_back(sep);
    }
    for (Entry& e : *g) out.push_back(std::move(e));
  }
  return out;
}

namespace {

// The new-column affordance: a "New Column" button, or the naming row.
void ghost(fw::Ui& ui, frame& f, bool wide) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style g;
  if (wide) {
    // The same 156 as in wideWidths and in the room lanesView leaves; the three must stay equal
    // for the columns to line up.
    g.width = 156;
    g.shrink = 0;
  } else {
    g.margin.top = 12;
  }
  ui.Column("task-col-ghost", g, [&] {
    if (f.s.naming) {
      fw::Style rs;
      rs.axis = fw::Axis::Row;
      rs.height = 34;
      rs.padding = fw::Edges(0, 10);
      rs.align_items = fw::Align::Center;
      rs.radius = 8;
      rs.background = t.Well;
      rs.border_width = 0.5f;
      rs.border_color = t.Accent;
      ui.Row("task-col-naming", rs, [&] {
        fw::TextInputOptions o;
        o.framed = false;
        o.placeholder = "Column name";
        o.label = "New column name";
        o.auto_focus = true;
        o.text_style.size = 12;
        o.text_style.color = t.Text;
        o.style.grow = 1;
        State* st = &f.s;
        // Submit and Escape only leave a word in the State. View reads it in the next build, where
        // OnNewColumn can be called.
        o.on_submit = [st] { st->namingEnd = "submit"; };
        o.on_key = [st](const fw::KeyEvent& e, fw::TextEdit&) {
          // Key releases and all other keys are left to the text field.
          if (!e.down || e.key != "Escape") return false;
          st->namingEnd = "cancel";
          // Claims the key, so that Escape ends the naming and nothing more.
          return true;
        };
        // The field edits the State's own string, so a half-typed name survives rebuilds.
        fw::TextInput(ui, "task-col-name", &f.s.newName, o);
      });
      return;
    }
    fw::Style bs;
    bs.axis = fw::Axis::Row;
    bs.height = 34;
    bs.Gap(6);
    bs.justify = fw::Justify::Center;
    bs.align_items = fw::Align::Center;
    bs.radius = 8;
    bs.border_width = 1;
    bs.border_color = theme::Mix(t.Border, t.Accent, 0.35f);
    fw::Node& b = ui.Row("task-col-add", bs, [&] {
      theme::Icon(ui, "plus", 11, t.TextMuted);
      ui.Text("text", "New Column", theme::TextOf(12, 500, t.TextMuted, true));
    });
    b.role = fw::Role::Button;
    b.label = "New Column";
    b.on_click = [] {};
    if (ui.Events(b).clicked) {
      f.s.naming = true;
      f.s.newName.clear();
    }
  });
}

void columnMenuOn(fw::Ui& ui, frame& f, fw::Node& n, size_t i) {
  // A column that is not own, without OnNewColumn, would get an empty menu, so none is attached.
  if (!f.act.OnNewColumn && !f.d.Columns[i].Own) return;
  theme::ContextMenu(ui, n, [&f, i](fw::Menu& m) { fill(m, columnMenu(f.s, f.d, f.act, i)); });
}

void columnHead(fw::Ui& ui, frame& f, size_t i, bool band) {
  const Column& col = f.d.Columns[i];
  theme::HeadSpec h;
  h.Key = "task-col-" + col.ID;
  h.Title = col.Title;
  h.Count = wording::Number(f.b.counts[i]);
  h.Icon = "circle";
  h.Tone = col.Tone;
  h.Label = col.Title + ", " + tasksWords(f.b.counts[i]);
  h.Tip = col.Help;
  // With a filter typed, columns cannot be folded by their head; a click without Ctrl then does
  // nothing.
  h.Foldable = f.s.Query.empty();
  h.Open = !f.s.columnFolded(col);
  h.LeadSlot = true;
  h.CountWarn = col.Tone == 2 && f.b.counts[i] > 0;
  h.Needs = needsWords(f.b.needs[i]);
  h.Band = band;
  fw::Node& n = theme::GroupHead(ui, h);
  n.key = h.Key;
  if (!n.on_click) n.on_click = [] {};
  State* st = &f.s;
  n.watch_pointer = [st](const fw::PointerEvent& e) {
    if (e.kind == fw::PointerEvent::Down && e.button == 1) st->pressMods = e.mods;
  };
  columnMenuOn(ui, f, n, i);
  if (!ui.Events(n).clicked) return;
  if (f.s.pressMods & fw::kCtrl) {
    // Ctrl+click passes on every card of the column, those in folded lanes included.
    Ids all;
    for (const lane& l : f.b.lanes)
      for (const Card* c : l.cells[i]) all.push_back(c->ID);
    f.s.pickUnder(all);
  } else if (h.Foldable) {
    // Stores the opposite of what is in force now instead of removing the entry, so a click also
    // overrides a column that is folded without an entry of its own.
    f.s.folded["col:" + col.ID] = !f.s.columnFolded(col);
  }
}

// A cell takes a drag its lane or its column would take; the drop runs the
// lane's epic move first, then the column rule, in the next frame.
void dropOnCell(fw::Ui& ui, frame& f, fw::Node& n, size_t i, const lane& l) {
  State* st = &f.s;
  const std::string col = f.d.Columns[i].ID, epic = l.id;
  // The epic counts only while lanes are in force and there is a callback to change it. Otherwise
  // a card already in this column is no reason to accept the drag.
  const bool lanes = f.act.OnEpic && f.b.laned;
  const bool hover = fw::DropTarget(
      ui, n,
      [columns = f.columnOf, col, epic, lanes](const fw::DragPayload& p) {
        const Ids* ids = cardsPayload(p);
        if (!ids) return false;
        // One card that would move is enough. A card of this column but another lane makes the
        // cell take the drag when lanes is true, and is passed over when it is false.
        for (const std::string& x : *ids)
          if (const auto c = columns->find(x);
              c != columns->end() && (c->second.first != col || (lanes && c->second.second != epic)))
            return true;
        return false;
      },
      [st, i, epic](const fw::DragPayload& p) {
        if (const Ids* ids = cardsPayload(p)) st->drops.emplace_back(*ids, static_cast<int>(i), epic);
      });
  if (hover) {
    n.style.border_width = 2;
    n.style.border_color = theme::For(ui).Accent;
  }
}

// Makes n a drop target for the lane: it takes cards of another epic while
// lanes are in force and OnEpic is given.
void dropOnLane(fw::Ui& ui, frame& f, fw::Node& n, const lane& l) {
  State* st = &f.s;
  const std::string epic = l.id;
  // Read now and copied into the test, which runs while the drag hovers and the frame is gone.
  const bool lanes = f.act.OnEpic && f.b.laned;
  const bool hover = fw::DropTarget(
      ui, n,
      [columns = f.columnOf, epic, lanes](const fw::DragPayload& p) {
        const Ids* ids = cardsPayload(p);
        if (!ids || !lanes) return false;
        for (const std::string& x : *ids)
          if (const auto c = columns->find(x); c != columns->end() && c->second.second != epic) return true;
        return false;
      },
      [st, epic](const fw::DragPayload& p) {
        // The -1 says that no column goes with this drop; it is about the epic alone.
        if (const Ids* ids = cardsPayload(p)) st->drops.emplace_back(*ids, -1, epic);
      });
  if (hover) {
    n.style.border_width = 2;
    n.style.border_color = theme::For(ui).Accent;
    n.style.radius = 8;
  }
}

// The lane menu: Give Epic To, Rename Epic…, Delete Epic…; none for No Epic.
std::vector<Entry> laneMenu(frame& f, const lane& l) {
  std::vector<Entry> out;
  // The lane of cards without an epic has nothing to rename, delete or give as a whole.
  if (l.none) return out;
  // Gathers givable cards from every column of the lane, folded ones too. The rest of the epic
  // stays out of the submenu and out of the count in its tip.
  Ids givable;
  for (const auto& cell : l.cells)
    for (const Card* c : cell)
      if (c->Give) givable.push_back(c->ID);
  // There must be someone to give to: an agent, a run that can be joined, or the means to add an
  // agent. pickedBar applies the same rule.
  const bool someone =
      !f.d.Agents.empty() || (f.act.OnAddToSession && !f.d.Sessions.empty()) || f.act.OnAddAgent;
  if (f.act.OnGive && someone && !givable.empty()) {
    Entry e;
    e.kind = Entry::Submenu;
    e.title = "Give Epic To";
    e.symbol = "sparkles";
    e.tip = "Run " + tasksWords(static_cast<int>(givable.size())) + " in this epic with one agent";
    e.items = agentItems(f.s, f.d, f.act, f.now, givable);
    out.push_back(std::move(e));
  }
  auto item = [&](std::string title, std::string symbol, bool danger, std::function<void()> run) {
    // Puts a separator in front of every entry but the first, so Rename and Delete each stand
    // apart.
    if (!out.empty()) {
      Entry sep;
      sep.kind = Entry::Separator;
      out.push_back(sep);
    }
    Entry e;
    e.title = std::move(title);
    e.symbol = std::move(symbol);
    e.danger = danger;
    e.run = std::move(run);
    out.push_back(std::move(e));
  };
  if (f.act.OnRenameEpic) item("Rename Epic…", "pencil", false, [&f, id = l.id] { f.act.OnRenameEpic(id); });
  if (f.act.OnDeleteEpic) item("Delete Epic…", "trash", true, [&f, id = l.id] { f.act.OnDeleteEpic(id); });
  return out;
}

void laneBand(fw::Ui& ui, frame& f, const lane& l, const std::string& key) {
  const theme::Tokens& t = theme::For(ui);
  const LaneCounts n = laneCounts(f.s, f.d, l);
  fw::Style rs;
  rs.axis = fw::Axis::Row;
  rs.align_items = fw::Align::Center;
  rs.margin.top = 8;
  rs.padding = fw::Edges(4, 8, 2, 0);
  rs.shadows.push_back({0, -0.5f, 0, 0, t.Hairline});
  fw::Node& row = ui.Row(key + "-row", rs, [&] {
    fw::Style inner;
    inner.axis = fw::Axis::Row;
    inner.align_items = fw::Align::Center;
    inner.Gap(8);
    inner.shrink = 1;
    inner.min_width = 0;
    ui.Row("inner", inner, [&] {
      theme::HeadSpec h;
      h.Key = key;
      h.Title = l.name;
      h.Label = l.name + ", " + tasksWords(n.shown);
      h.Needs = needsWords(n.needs);
      h.Foldable = true;
      h.Open = !l.folded;
      fw::Node& head = theme::GroupHead(ui, h);
      head.key = key;
      if (!head.on_click) head.on_click = [] {};
      State* st = &f.s;
      head.watch_pointer = [st](const fw::PointerEvent& e) {
        if (e.kind == fw::PointerEvent::Down && e.button == 1) st->pressMods = e.mods;
      };
      if (ui.Events(head).clicked) {
        if (f.s.pressMods & fw::kCtrl) {
          // Ctrl+click passes on the lane's cards from all columns, folded ones included, though
          // the band's label counts only those in shown columns.
          Ids all;
          for (const auto& cell : l.cells)
            for (const Card* c : cell) all.push_back(c->ID);
          f.s.pickUnder(all);
        } else {
          f.s.folded["lane:" + l.id] = !l.folded;
        }
      }
      if (!l.none)
        theme::ContextMenu(ui, head, [&f, &l](fw::Menu& m) { fill(m, laneMenu(f, l)); });
      // Folded columns get a pill as well, so the band tells where all the lane's cards stand,
      // even when the lane itself is folded. Columns without cards here get none.
      for (size_t i = 0; i < f.d.Columns.size(); ++i) {
        if (l.cells[i].empty()) continue;
        const Column& col = f.d.Columns[i];
        theme::Pill(ui, col.Title + " " + wording::Number(static_cast<int64_t>(l.cells[i].size())),
                    theme::Chip(ui, col.Tone));
      }
      // An empty lane has no bar, and the division below is spared a zero.
      if (n.total > 0) {
        fw::Style bar;
        bar.width = 64;
        bar.height = 3;
        bar.radius = 1.5f;
        bar.clip = true;
        bar.shrink = 0;
        bar.axis = fw::Axis::Row;
        bar.background = t.Hairline;
        fw::Node& b = ui.Row(key + "-progress", bar, [&] {
          fw::Style done;
          // 3 closed of 8 fills 24 of the 64.
          done.width = 64.0f * static_cast<float>(n.closed) / static_cast<float>(n.total);
          done.background = t.Tone(1).Mark;
          ui.Box("closed", done);
        });
        b.label = b.tooltip = std::to_string(n.closed) + " of " + std::to_string(n.total) + " closed";
      }
    });
  });
  dropOnLane(ui, f, row, l);
}

void lanesView(fw::Ui& ui, frame& f) {
  const theme::Tokens& t = theme::For(ui);
  // Indexes into Data's columns, not positions on screen: lane cells and counts are looked up by
  // them. Folded columns are left to wideBoard, which draws them as strips after the lanes.
  std::vector<size_t> cols;
  for (size_t i = 0; i < f.d.Columns.size(); ++i)
    if (!f.s.columnFolded(f.d.Columns[i])) cols.push_back(i);
  // The new-column affordance's room follows the adder column when it is shown.
  const int adder = f.ghostAfter >= 0 && !f.s.columnFolded(f.d.Columns[static_cast<size_t>(f.ghostAfter)])
                        ? f.ghostAfter
                        : -1;
  const float colW = f.widths.colW;
  // An empty box as wide as the affordance. The wells and the cell rows need it where the heads
  // have the affordance itself, or the columns after it would shift out of line.
  const auto room = [&](const char* key) {
    fw::Style g;
    g.width = 156;
    g.shrink = 0;
    ui.Box(key, g);
  };
  fw::Style block;
  block.shrink = 0;
  // Three columns of 220 make 660 + 24 = 684, and 852 with the affordance and its gap.
  block.width = static_cast<float>(cols.size()) * colW + 12.0f * static_cast<float>(cols.empty() ? 0 : cols.size() - 1) +
                (adder >= 0 ? 168.0f : 0.0f);
  ui.Column("task-lanes", block, [&] {
    // The wells behind the lanes: one per shown column, so a column reads
    // as one whole through every lane.
    fw::Style ws;
    ws.absolute = true;
    ws.left = ws.top = ws.right = ws.bottom = 0;
    ws.axis = fw::Axis::Row;
    ws.Gap(12);
    ws.align_items = fw::Align::Stretch;
    fw::Node& wells = ui.Row("task-wells", ws, [&] {
      for (size_t i : cols) {
        fw::Style w;
        w.width = colW;
        w.shrink = 0;
        w.background = t.Well;
        w.radius = 8;
        ui.Box("task-well-" + f.d.Columns[i].ID, w);
        if (static_cast<int>(i) == adder) room("room");
      }
    });
    // The wells are mere ground colour, so they take no part in hits.
    passive(wells);
    fw::Style heads;
    heads.axis = fw::Axis::Row;
    heads.shrink = 0;
    heads.Gap(12);
    ui.Row("task-heads", heads, [&] {
      for (size_t i : cols) {
        fw::Style hb;
        hb.width = colW;
        hb.shrink = 0;
        fw::Node& box = ui.Box("task-colhead-" + f.d.Columns[i].ID, hb, [&] { columnHead(ui, f, i, false); });
        dropOnColumn(ui, f, box, i);
        if (static_cast<int>(i) == adder) ghost(ui, f, true);
      }
    });
    // The last open lane (the first when every lane is folded) takes the
    // height left, so the cells reach the bottom of the board.
    size_t grows = 0;
    for (size_t k = 0; k < f.b.lanes.size(); ++k)
      if (!f.b.lanes[k].folded) grows = k;
    fw::Style bs;
    bs.grow = 1;
    bs.basis = 0;
    bs.min_height = 0;
    fw::Node& boardNode = ui.Column("task-lanes-board", bs, [&] {
      fw::Style ss = bs;
      // This margin of -2 and the inner padding of 2 cancel out: the cells stay in line with the
      // heads, and the scroll area reaches 2 beyond them on each side.
      ss.margin.left = ss.margin.right = -2;
      theme::ScrollFade(ui, "task-scroll", boardScroll(f, "task-scroll"), ss, 14, 16, t.Pane, [&] {
        const inScroll scrolled = enterScroll(f, "task-scroll");
        fw::Style inner;
        // Makes the content at least as tall as the board was when last followed; otherwise the
        // growing lane would have no spare height to take.
        inner.min_height = f.s.board.Height();
        inner.padding = fw::Edges(0, 2);
        ui.Column("lanes", inner, [&] {
          for (size_t k = 0; k < f.b.lanes.size(); ++k) {
            const lane& l = f.b.lanes[k];
            // The lane without an epic gets a fixed word in its keys.
            const std::string lid = l.none ? "none" : l.id;
            const bool grow = k == grows;
            fw::Style lv;
            if (grow) lv.grow = 1;
            ui.Column("task-laneview-" + lid, lv, [&] {
              laneBand(ui, f, l, "task-lane-" + lid);
              // A folded lane keeps its band, which is how it is opened again.
              if (l.folded) return;
              fw::Style cells;
              cells.axis = fw::Axis::Row;
              cells.Gap(12);
              cells.align_items = fw::Align::Stretch;
              if (grow) cells.grow = 1;
              ui.Row("task-cells-" + lid, cells, [&] {
                for (size_t i : cols) {
                  fw::Style cs;
                  cs.width = colW;
                  cs.shrink = 0;
                  // An empty cell keeps some height, so there is still a place to drop a card on.
                  cs.min_height = 36;
                  cs.Gap(6);
                  cs.padding = fw::Edges(2, 12, 12, 12);
                  cs.radius = 8;
                  fw::Node& cell = ui.Column("task-cell-" + lid + "-" + f.d.Columns[i].ID, cs, [&] {
                    for (const Card* c : l.cells[i]) cardView(ui, f, *c, nullptr);
                  });
                  dropOnCell(ui, f, cell, i, l);
                  if (static_cast<int>(i) == adder) room("room");
                }
              });
            });
          }
        });
      });
    });
    // Notes the size that min_height above reads.
    f.s.board.FollowSize(ui, boardNode);
  });
}

void wideBoard(fw::Ui& ui, frame& f) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style rs;
  rs.axis = fw::Axis::Row;
  rs.Gap(12);
  rs.padding = fw::Edges(12, 12, 0, 12);
  rs.grow = 1;
  rs.align_items = fw::Align::Stretch;
  // Kept as a lambda because the same row is built either straight into the pane or inside the
  // sideways scroll area below.
  auto boardRow = [&] {
    ui.Row("task-board", rs, [&] {
      // With lanes, the unfolded columns come first as one block and the loop adds the folded ones
      // after it, wherever they stand in Data's order.
      if (f.b.laned) lanesView(ui, f);
      for (size_t i = 0; i < f.d.Columns.size(); ++i) {
        const Column& col = f.d.Columns[i];
        if (f.b.laned && !f.s.columnFolded(col)) continue;  // drawn in the lanes
        fw::Style cs;
        cs.shrink = 0;
        cs.background = t.Well;
        cs.radius = 8;
        if (f.s.columnFolded(col)) {
          // The same 112 that wideWidths sets aside for a folded column.
          cs.width = 112;
          cs.padding = fw::Edges(8, 10);
          cs.Gap(6);
          // Drawn as a folded column, not a narrow one: the chevron that
          // unfolds it before the title, the column's status by its count.
          fw::Node& strip = ui.Column("task-col-" + col.ID, cs, [&] {
            fw::Style rs;
            rs.axis = fw::Axis::Row;
            rs.align_items = fw::Align::Center;
            rs.Gap(6);
            fw::Style head = rs;
            head.max_width = 92;
            ui.Row("strip-head", head, [&] {
              theme::Icon(ui, "chevron.right", 9, t.TextMuted).a11y_hidden = true;
              fw::Style title;
              title.min_width = 0;
              ui.Text("title", col.Title, theme::TextOf(12, 500, t.TextMuted, true), title).a11y_hidden = true;
            });
            ui.Row("strip-count", rs, [&] {
              theme::Icon(ui, statusSymbol(col.Status), 13, t.Tone(statusTone(col.Status)).Mark).a11y_hidden = true;
              ui.Box("task-strip-count-" + col.ID, fw::Style{}, [&] {
                theme::RollingNumber(ui, f.b.counts[i], 400, 12, t.TextMuted).a11y_hidden = true;
              });
            });
          });
          strip.role = fw::Role::Toggle;
          // A strip is drawn for folded columns only, so the toggle is off here, and a click
          // writes false to unfold it.
          strip.checked = false;
          strip.label = col.Title + ", " + tasksWords(f.b.counts[i]);
          strip.on_click = [] {};
          theme::HoverTint(ui, strip, true);
          theme::PressSink(ui, strip);
          if (ui.Events(strip).clicked) f.s.folded["col:" + col.ID] = false;
          columnMenuOn(ui, f, strip, i);
          dropOnColumn(ui, f, strip, i);
          if (f.ghostAfter == static_cast<int>(i)) ghost(ui, f, true);
          continue;
        }
        cs.width = f.widths.colW;
        fw::Node& column = ui.Column("task-column-" + col.ID, cs, [&] {
          ui.Box("task-colhead-" + col.ID, {}, [&] { columnHead(ui, f, i, false); });
          fw::Style ss;
          ss.grow = 1;
          ss.basis = 0;
          const std::string cards = "task-cards-" + col.ID;
          theme::ScrollFade(ui, cards, boardScroll(f, cards), ss, 14, 16, t.Well, [&] {
            const inScroll scrolled = enterScroll(f, cards);
            fw::Style list;
            list.Gap(6);
            list.padding = fw::Edges(2, 12, 12, 12);
            ui.Column("cards", list, [&] {
              for (const lane& l : f.b.lanes) {
                // Cards of a folded lane are left out here as they are in shown, so the arrow keys
                // and the picture agree.
                if (l.folded) continue;
                for (const Card* c : l.cells[i]) cardView(ui, f, *c, nullptr);
              }
            });
          });
        });
        dropOnColumn(ui, f, column, i);
        if (f.ghostAfter == static_cast<int>(i)) ghost(ui, f, true);
      }
    });
  };
  fw::Style body;
  body.grow = 1;
  body.basis = 0;
  // The 24 is the row's padding, as in wideWidths. Five unfolded columns in a pane of 800 are held
  // at 204 each, so the board is 1020 + 48 = 1068 and needs 1092: it goes into the sideways scroll
  // area.
  if (f.s.width.Width() >= f.widths.board + 24) {
    boardRow();
    return;
  }
  fw::Node& across = fw::ScrollView(ui, "task-across", nullptr, body, [&] {
    fw::Style inner;
    // The fixed width keeps the columns from being squeezed into the pane.
    inner.width = f.widths.board + 24;
    inner.grow = 1;
    ui.Column("task-across-board", inner, boardRow);
  }, fw::ScrollAxes{false, true});
  (void)across;
}

// The epic's head above its cards within one column's section of the list.
void listEpicHead(fw::Ui& ui, frame& f, const lane& l, size_t i, const std::string& key) {
  // The counts are those of this column alone, while the menu below acts on the whole lane: Give
  // Epic To gathers cards from all its columns.
  int needs = 0;
  for (const Card* c : l.cells[i]) needs += c->Ask.empty() ? 0 : 1;
  const int count = static_cast<int>(l.cells[i].size());
  fw::Style rs;
  rs.axis = fw::Axis::Row;
  rs.align_items = fw::Align::Center;
  fw::Node& row = ui.Row(key + "-row", rs, [&] {
    theme::HeadSpec h;
    h.Key = key;
    h.Title = l.name;
    h.Count = wording::Number(count);
    h.Needs = needsWords(needs);
    h.Label = l.name + ", " + tasksWords(count);
    h.Light = true;
    fw::Node& head = theme::GroupHead(ui, h);
    head.key = key;
    theme::ContextMenu(ui, head, [&f, &l](fw::Menu& m) { fill(m, laneMenu(f, l)); });
  });
  // The head takes drops for its lane (its epic), not for the column.
  dropOnLane(ui, f, row, l);
}

void narrowBoard(fw::Ui& ui, frame& f) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style ss;
  ss.grow = 1;
  ss.basis = 0;
  theme::ScrollFade(ui, "task-list", boardScroll(f, "task-list"), ss, 14, 16, t.Pane, [&] {
    const inScroll scrolled = enterScroll(f, "task-list");
    fw::Style col;
    col.padding = fw::Edges(0, 8, 12, 8);
    ui.Column("sections", col, [&] {
      for (size_t i = 0; i < f.d.Columns.size(); ++i) {
        const Column& c = f.d.Columns[i];
        fw::Style sec;
        if (i > 0) sec.margin.top = 4;
        fw::Node& section = ui.Column("task-section-" + c.ID, sec, [&] {
          columnHead(ui, f, i, true);
          if (f.s.columnFolded(c)) return;
          // The ids only say which neighbours are picked.
          Ids ids;
          // Filled in the order the rows are drawn in, lane by lane, since cardView finds a row's
          // neighbours by index. With no picks it stays empty and the copying is saved.
          if (!f.s.picks.none())
            for (const lane& l : f.b.lanes)
              for (const Card* card : l.cells[i]) ids.push_back(card->ID);
          // One context for the whole section, so the index runs on from one lane to the next.
          listContext list{&ids, 0};
          for (const lane& l : f.b.lanes) {
            // An epic without cards in this column gets neither a head nor a cell. The loop does
            // not look at a lane's fold, which matters on the wide board alone.
            if (l.cells[i].empty()) continue;
            const std::string lid = l.none ? std::string("none") : l.id;
            if (l.headed && !l.none) listEpicHead(ui, f, l, i, "task-lane-" + lid + "-" + c.ID);
            fw::Style cell;
            cell.Gap(2);
            fw::Node& cellNode = ui.Column("task-cell-" + lid + "-" + c.ID, cell, [&] {
              for (const Card* card : l.cells[i]) cardView(ui, f, *card, &list);
            });
            dropOnCell(ui, f, cellNode, i, l);
          }
        });
        dropOnColumn(ui, f, section, i);
        if (f.ghostAfter == static_cast<int>(i)) ghost(ui, f, false);
      }
    });
  });
}

void line(fw::Ui& ui, const std::string& key, const std::string& text, float inset,
          const std::function<void()>& clear, std::string_view clearLabel) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.align_items = fw::Align::Center;
  s.padding = fw::Edges(8, inset + 7, 8, inset + 10);
  s.Gap(4);
  s.shadows.push_back({0, 0.5f, 0, 0, t.Hairline});
  fw::Node& n = ui.Row(key, s, [&] {
    fw::Style w;
    w.shrink = 1;
    w.min_width = 0;
    w.grow = 1;
    ui.Text("text", text, theme::TextOf(11, 400, t.TextMuted, true), w);
    // An empty function means no button, as for the line that tells how much was found.
    if (clear) {
      fw::Node& b = theme::ClearButton(ui, clearLabel);
      b.key = key + "-clear";
      if (!b.on_click) b.on_click = [] {};
      if (ui.Events(b).clicked) clear();
    }
  });
  n.label = text;
}

// Acts on one queued key during a build, when Data and Actions can be used. Keys come from the
// pane's on_key, which lets through just the ones handled here, and from the filter's Escape. The
// last branch therefore takes whatever is left to be an arrow.
void onKey(frame& f, const fw::KeyEvent& e) {
  State& s = f.s;
  const auto visible = [&](const std::string& id) {
    return std::find(f.reading.begin(), f.reading.end(), id) != f.reading.end();
  };
  if (e.mods == fw::kCtrl && (e.key == "a" || e.key == "A")) {
    // Adds to the picks, and covers the cards in reading order rather than all of Data.
    for (const std::string& id : f.reading) s.picks.set(id, true);
  } else if (e.key == "Escape") {
    escape(s, f.d, f.act);
  } else if (e.key == "Enter") {
    // The cursor may be left on a card that is folded away or filtered out; Enter must not open
    // what cannot be seen.
    if (f.act.OnOpen && visible(s.cursor)) f.act.OnOpen(s.cursor);
  } else if (e.key == "Backspace") {
    if (!f.act.OnDelete) return;
    // The picks come first. The cursor's card is taken only when no visible card is picked, and
    // only if it is visible itself.
    Ids ids = s.chosen(f.reading);
    if (ids.empty() && visible(s.cursor)) ids = {s.cursor};
    if (!ids.empty()) f.act.OnDelete(ids);
  } else {
    const int dx = e.key == "Left" ? -1 : e.key == "Right" ? 1 : 0;
    const int dy = e.key == "Up" ? -1 : e.key == "Down" ? 1 : 0;
    // The lists are built anew for each key, so two arrows queued together make two steps. move
    // stands first in the condition because it has to run even when no card is open; when one is,
    // the open card follows the cursor.
    if (move(s, shown(s, f.d, f.b, f.wide), f.wide, dx, dy) && f.d.Open && f.act.OnOpen) f.act.OnOpen(s.cursor);
  }
}

fw::Node& pill(fw::Ui& ui, const std::string& key, std::string_view label, int kind) {
  fw::Node& b = theme::PillButton(ui, label, kind, false);
  b.key = key;
  if (!b.on_click) b.on_click = [] {};
  return b;
}

void pickedBar(fw::Ui& ui, frame& f, const Ids& ids) {
  const theme::Tokens& t = theme::For(ui);
  // Ids that the board does not know are skipped, so cards can be shorter than ids.
  std::vector<const Card*> cards;
  for (const std::string& id : ids)
    if (const auto c = f.b.cards.find(id); c != f.b.cards.end()) cards.push_back(c->second);
  // all_of is true for an empty range, so the test for empty keeps actions from being offered for
  // no cards at all.
  const auto every = [&](auto pred) { return !cards.empty() && std::all_of(cards.begin(), cards.end(), pred); };
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.height = 36;
  s.padding = fw::Edges(0, 6, 0, 16);
  s.Gap(6);
  s.align_items = fw::Align::Center;
  s.radius = 18;
  s.background = t.Control;
  s.border_width = 0.5f;
  s.border_color = t.Border;
  s.shadows.push_back({0, 8, 24, 0, t.Hairline});
  ui.Row("task-picked", s, [&] {
    fw::Style cs;
    cs.margin.right = 6;
    ui.Text("task-picked-count", wording::Number(static_cast<int64_t>(ids.size())) + " selected",
            theme::TextOf(12, 500, t.Text, true), cs);
    // The button is made inside the condition: without the callback the right side is not
    // evaluated and no button appears. Resolve below works the same way.
    if (f.act.OnNewEpic && ui.Events(pill(ui, "task-picked-epic", "New Epic…", 0)).clicked) f.act.OnNewEpic(ids);
    const bool someone =
        !f.d.Agents.empty() || (f.act.OnAddToSession && !f.d.Sessions.empty()) || f.act.OnAddAgent;
    // Give To needs every picked card to be givable; a single one that is not takes the button
    // away.
    if (f.act.OnGive && someone && every([](const Card* c) { return c->Give; })) {
      fw::Node& g = theme::PillButton(ui, "Give To ▾", 0, false);
      g.key = "task-picked-give";
      g.label = "Give To";
      // Whether this menu is open is kept in the State, where the button on a card uses a value of
      // its own unit.
      theme::MenuButton(ui, g, &f.s.barGive,
                        [&f, ids](fw::Menu& m) { fill(m, agentItems(f.s, f.d, f.act, f.now, ids)); });
    }
    if (f.act.OnStatus && every([](const Card* c) { return c->CanResolve; }) &&
        ui.Events(pill(ui, "task-picked-resolve", "Resolve", 0)).clicked)
      f.act.OnStatus(ids, "resolved");
    if (f.act.OnDelete) {
      fw::Node& d = pill(ui, "task-picked-delete", "Delete…", 2);
      d.label = "Delete " + wording::Number(static_cast<int64_t>(ids.size())) + " tasks…";
      d.tooltip = d.label + " (Ctrl+Backspace)";
      if (ui.Events(d).clicked) f.act.OnDelete(ids);
    }
    fw::Node& x = theme::IconButton(ui, "xmark", "Clear selection", false);
    x.key = "task-picked-clear";
    x.tooltip = "Clear selection (Esc)";
    if (!x.on_click) x.on_click = [] {};
    if (ui.Events(x).clicked) f.s.picks.clear();
  });
}

void pickedFloat(fw::Ui& ui, frame& f, const Ids& ids) {
  fw::Style s;
  s.absolute = true;
  // Pinned to both sides so that the bar can be centred in the pane's width.
  s.left = 0;
  s.right = 0;
  s.bottom = 12;
  s.axis = fw::Axis::Row;
  s.justify = fw::Justify::Center;
  fw::Node& n = ui.Row("task-picked-float", s, [&] { pickedBar(ui, f, ids); });
  // The row spans the pane, but only the bar takes the pointer; cards beside it can still be
  // clicked.
  n.hit_children_only = true;
}

void foot(fw::Ui& ui, frame& f, float inset) {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.shrink = 0;
  s.padding = fw::Edges(6, inset, 10, inset);
  ui.Row("task-foot", s, [&] {
    fw::Style r;
    r.axis = fw::Axis::Row;
    if (f.wide) {
      r.width = 240;
      r.shrink = 0;
    } else {
      r.grow = 1;
    }
    ui.Row("task-filter-row", r, [&] {
      theme::Filter filter;
      filter.Key = "task-filter";
      filter.Label = "Filter tasks";
      filter.Tip = "Filter comments and screens";
      // The request is cleared as it is read, so the field is focused once and not in every build.
      filter.Focus = std::exchange(f.s.FocusFilter, false);
      State* st = &f.s;
      // Escape on an empty query backs out like the pane's own Escape, in the next frame.
      filter.Escape = [st] { st->keys.push_back(fw::KeyEvent{true, "Escape", 0, 0, false}); };
      theme::FilterCapsule(ui, &f.s.Query, filter);
    });
  });
}

}  // namespace

// The handlers left on the nodes hold the State's address, so the State must outlive them and must
// not move. Queued names, keys and drops run against the board fetched at the start, before
// anything is drawn, so the picture already shows the cursor and picks they leave.
fw::Node& View(fw::Ui& ui, State& s, const Data& d, const Actions& act) {
  // The frame's time in milliseconds, turned into the clock the cards use. Ages, arrivals and the
  // notice's end are all measured against this one value.
  const Time now(std::chrono::duration_cast<Time::duration>(std::chrono::duration<double, std::milli>(ui.FrameTime())));
  s.trackArrivals(now, d);
  // Read before boardKept, so that the comparison at the end tells whether this call built the
  // board anew.
  const uint64_t builds = s.memo.builds;
  const board& kept = s.boardKept(d);
  const bool wide = Wide(s.width.Width(), d.Columns.size());
  // Kept with the board: a frame with nothing changed copies no ids.
  const std::shared_ptr<const Ids> order = s.orderKept(d, wide);
  frame f{s, d, act, kept, now, wide, *order, {}, s.standingKept(), -1, 12, {}, false, {}, {}, {}, {}, false, false};
  s.prunePicks(d);
  const bool ghost = static_cast<bool>(act.OnNewColumn) && std::any_of(d.Columns.begin(), d.Columns.end(),
                                                   [](const Column& c) { return c.Adds; });
  if (f.wide) {
    int folded = 0;
    for (const Column& c : d.Columns) folded += s.columnFolded(c) ? 1 : 0;
    f.widths = wideWidths(s.width.Width(), static_cast<int>(d.Columns.size()) - folded, folded, ghost);
  }
  // Without the affordance there is no naming row to finish, so the mode is ended here.
  if (!ghost) s.naming = false;
  for (size_t i = 0; ghost && i < d.Columns.size(); ++i)
    if (d.Columns[i].Adds) {
      // The first column with Adds gets the affordance; later ones are ignored.
      f.ghostAfter = static_cast<int>(i);
      break;
    }
  // The word is taken out of the State as it is read, so one submit makes one column.
  if (const std::string end = std::exchange(s.namingEnd, ""); !end.empty() && s.naming) {
    s.naming = false;
    // A name that searchOf reduces to nothing counts as empty: the row closes and no column is
    // made.
    const std::string name = searchOf(s.newName).empty() ? "" : s.newName;
    if (end == "submit" && !name.empty() && act.OnNewColumn) {
      act.OnNewColumn(std::string(text::TrimASCIISpace(name)));
    }
  }
  // The selection was changed from outside, so the cursor follows it. seen remembers it; without
  // that, each build would pull the cursor back and the arrow keys could not leave the selected
  // card.
  if (d.Selected != s.seen) {
    s.seen = d.Selected;
    s.cursor = d.Selected;
    // The board scrolls to the selected card only while it is open.
    if (d.Open) f.reveal = d.Selected;
  }
  f.picking = !s.chosen(f.reading).empty();
  if (!f.wide) f.numbers = numberRoom(d);
  // The build asked for at the end of this function makes sure this is reached on time.
  if (!s.notice.empty() && f.now >= s.noticeEnd) s.notice.clear();
  // The queue is emptied before the first key is handled, so a key queued while these run waits
  // for the next build.
  for (const fw::KeyEvent& e : std::exchange(s.keys, {})) onKey(f, e);
  for (auto& [ids, column, lane] : std::exchange(s.drops, {})) runDrop(s, d, act, f.b, f.now, {ids, column, lane});
  const float inset = f.wide ? 12 : 8;
  const theme::Tokens& t = theme::For(ui);
  fw::Style rs;
  rs.grow = 1;
  rs.align_self = fw::Align::Stretch;
  fw::Node& root = ui.Column("taskpane", rs, [&] {
    fw::Node& self = ui.Parent();
    s.width.Follow(ui, self);
    // The rect of the last layout, as this build has not been laid out yet. It is empty the first
    // time, and standIn then draws every card.
    f.pane = ui.Bounds(self);
    if (!s.notice.empty()) {
      fw::Style ns;
      ns.axis = fw::Axis::Row;
      ns.align_items = fw::Align::Center;
      ns.padding = fw::Edges(8, inset + 10);
      ns.Gap(5);
      ns.shadows.push_back({0, 0.5f, 0, 0, t.Hairline});
      fw::Node& n = ui.Row("task-notice", ns, [&] {
        theme::Icon(ui, "exclamationmark.circle.fill", 11, t.Tone(5).Text);
        ui.Text("text", s.notice, theme::TextOf(11, 400, t.Tone(5).Text, false));
        // The offer depends on the exact words of the notice, so a change to the text where it is
        // set must be made here too.
        if (s.notice == "No coding agents configured." && act.OnAddAgent) {
          fw::Node& b = theme::GhostButton(ui, "Add Agent…", false);
          b.key = "task-notice-add-agent";
          if (!b.on_click) b.on_click = [] {};
          if (ui.Events(b).clicked) {
            s.notice.clear();
            act.OnAddAgent();
          }
        }
      });
      n.label = s.notice;
    }
    if (!d.Scope.empty()) {
      std::function<void()> clear;
      // Copied only if given; an empty function leaves the line without its clear button.
      if (act.OnScopeClear) clear = act.OnScopeClear;
      line(ui, "task-scope", d.Scope, inset, clear, "Clear scope");
    }
    const std::string search = searchOf(s.Query);
    if (!search.empty())
      line(ui, "task-found",
           f.b.found > 0 ? wording::Number(f.b.found) + " found" : "No tasks match “" + s.Query + "”", inset, {},
           "");
    if (!s.giving.empty()) chooser(ui, f, inset);
    fw::Style body;
    body.grow = 1;
    body.basis = 0;
    fw::Node& bodyNode = ui.Column("task-body", body, [&] {
      if (d.Cards.empty()) {
        fw::Style es;
        es.grow = 1;
        es.align_items = fw::Align::Center;
        es.justify = fw::Justify::Center;
        es.padding = fw::Edges(8, inset + 10);
        es.Gap(4);
        ui.Column("task-empty", es, [&] {
          theme::Strong(ui, "No comments yet");
          if (act.OnAddComment) {
            fw::Node& b = theme::FooterPill(ui, "Add Comment", 1, false);
            b.key = "task-empty-add";
            b.style.margin.top = 8;
            if (!b.on_click) b.on_click = [] {};
            if (ui.Events(b).clicked) act.OnAddComment();
          }
        });
      } else if (f.b.found == 0) {
        // There are cards, but the filter matches none. The empty box takes the height of the
        // board, so the foot stays where it is.
        fw::Style g;
        g.grow = 1;
        ui.Box("task-none", g);
      } else if (f.wide) {
        wideBoard(ui, f);
      } else {
        narrowBoard(ui, f);
      }
      // Asked again here because the keys and drops handled above may have changed the picks. The
      // bar appears from two picks on.
      const Ids picked = s.chosen(f.reading);
      if (picked.size() >= 2) pickedFloat(ui, f, picked);
    });
    bodyNode.style.axis = fw::Axis::Column;
    foot(ui, f, inset);
  });
  root.label = "Tasks";
  root.focusable = true;
  // Taken after the cards have been drawn, since cardView fills it. It stays empty when no chosen
  // card was drawn.
  root.on_context_menu = std::move(f.cursorMenu);
  State* st = &s;
  // Decided now because the key handler has no Data or Actions. If there is nothing to back out
  // of, the pane leaves Escape unclaimed.
  const bool escapes = canEscape(s, d, act, f.reading);
  root.on_key = [st, escapes, del = static_cast<bool>(act.OnDelete)](const fw::KeyEvent& e) {
    if (!e.down) return false;
    // The modifiers must match exactly, so Shift with an arrow is not the pane's. The keys listed
    // below have to match the branches of onKey, whose last one treats any other key as an arrow.
    const bool shortcut = e.mods == fw::kCtrl, plain = e.mods == 0;
    const bool ours = (shortcut && (e.key == "a" || e.key == "A")) || (plain && e.key == "Escape" && escapes) ||
                      (plain && (e.key == "Up" || e.key == "Down" || e.key == "Left" || e.key == "Right" ||
                                 e.key == "Enter")) ||
                      (shortcut && e.key == "Backspace" && del);
    if (ours) st->keys.push_back(e);
    return ours;
  };
  // Stand-ins placed by an older layout are checked again once the board,
  // its folds or the scrolling moved the cards.
  if (f.stoodIn && (s.memo.builds != builds || f.moved)) ui.RebuildAfter(0);
  // What this build found being dragged, for the next one to draw. With no drag both are empty,
  // which ends the faded look and the count.
  s.dragLead = std::move(f.dragLead);
  s.dragging = std::move(f.dragging);
  // Ages on cards stay fresh.
  if (!d.Cards.empty()) ui.RebuildAfter(60000);
  // Asks for a build at the moment the notice runs out, as nothing else need cause one then. With
  // 2.5 seconds left the request is for 2500 milliseconds.
  if (!s.notice.empty())
    ui.RebuildAfter(std::chrono::duration<double, std::milli>(s.noticeEnd - f.now).count());
  return root;
}

}  // namespace tandrel::ui::taskpane
