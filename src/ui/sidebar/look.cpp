// The shared look of sidebar rows: the head row, the plain button row, the
// fills behind chosen, hovered and picked rows, the two inks of a row and
// the fold slot, and "Open in New Pane".
#include "app/map/journey_index.h"
#include "ui/palette/clicks.h"
#include "ui/sidebar/rows.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"
#include "ui/theme/menus.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/surfaces.h"

namespace tandrel::ui::sidebar {
namespace {

// An absolute box behind its parent that lets input pass; top and bottom
// insets of 1 cover the parent's height exactly.
fw::Node& fillLayer(fw::Ui& ui, float top, float bottom, float left) {
  fw::Style s;
  s.absolute = true;
  s.left = left - 1;
  // The right edge is fixed one unit past the parent, so callers can indent a fill from the left
  // only. An inset of 1 puts an edge at offset 0, and an inset of 0 puts it one unit outside.
  s.right = -1;
  s.top = top - 1;
  s.bottom = bottom - 1;
  fw::Node& n = ui.Box("fill", s);
  n.pass_through = true;
  n.a11y_hidden = true;
  return n;
}

}  // namespace

// A width of 320 leaves 296, while a width of 0 gives 0 rather than -24.
float tipRoom(float width) { return width > 0 ? width - 24 : 0; }

// The result is the tone that rowFill and rowInk take: 0 for not chosen, 1 for chosen, 2 for
// chosen but away. Being away changes nothing for a row that is not chosen.
int chosenOf(bool chosen, bool away) { return !chosen ? 0 : away ? 2 : 1; }

void rowFill(Frame& f, fw::Node& row, int tone, float left) {
  const bool hovered = f.ui.Events(row).hovered;
  // A plain row at rest shows no fill: no element for it.
  if (tone == 0 && !hovered) return;
  fw::Node& l = fillLayer(f.ui, 1, 1, left);
  l.style.radius = 8;
  if (tone == 1)
    theme::ChosenFill(f.ui, l);
  else if (hovered)
    l.style.background = f.t.Hover;
  // Tone 2 at rest is an outline alone. When hovered it has already taken the hover background
  // above and keeps the border too.
  if (tone == 2) {
    l.style.border_width = 0.5f;
    l.style.border_color = f.t.Border;
  }
}

// Tone is tested before hover, so hovering changes the inks of a tone 0 row only.
std::pair<fw::Color, fw::Color> rowInk(Frame& f, const fw::Node& row, int tone) {
  if (tone == 1) return {f.t.Text, f.t.TextMutedOnFill};
  if (tone == 2) return {f.t.Text, f.t.TextMuted};
  if (f.ui.Events(row).hovered) return {f.t.TextBody, f.t.TextMuted};
  return {f.t.TextMuted, f.t.TextFaint};
}

fw::TextStyle rowName(fw::Color ink) { return theme::OneLineText(13, 500, ink); }

void pickedFill(Frame& f, bool above, bool below) {
  // A picked neighbour drops the inset on that side to 0, so the fill reaches one unit further and
  // meets the next one. With only the row above picked, the top offset is -1 and the bottom offset
  // 0.
  fw::Node& l = fillLayer(f.ui, above ? 0 : 1, below ? 0 : 1, 0);
  l.style.background = f.t.Selection;
  // A band of picked rows rounds only its outer corners.
  l.style.corners = fw::Corners::Ends(above ? 0 : 8, below ? 0 : 8);
}

void foldSlot(Frame& f, bool folded) {
  fw::Style s;
  s.width = 16;
  s.shrink = 0;
  s.align_items = fw::Align::Center;
  s.justify = fw::Justify::Center;
  f.ui.Box("fold", s, [&] {
    theme::Icon(f.ui, folded ? "arrowtriangle.right.fill" : "arrowtriangle.down.fill", 7,
                f.t.TextMuted);
  });
}

fw::Node& item(fw::Ui& ui, fw::Key key, std::string_view label, const fw::Ui::Children& children) {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.min_height = 30;
  s.padding = {0, 9, 0, 9};
  s.Gap(8);
  s.align_items = fw::Align::Center;
  s.border_width = 1;
  s.border_color = fw::Color{};
  fw::Node& n = ui.Row(key, s, children);
  n.role = fw::Role::Button;
  n.label = std::string(label);
  n.cursor = fw::Cursor::Pointer;
  return n;
}

headDrawn groupHead(Frame& f, headSpec h) {
  h.room = tipRoom(f.s.width.Width());
  // The first matching case wins: a first, stacked or tight head gets no margin even inside an
  // area, a nested one gets 4, and a plain top-level one gets 12.
  const float m = h.first || h.stacked || h.tight ? 0 : h.inArea || h.level > 0 ? 4 : 12;
  // Inside an area the indent stays 19 whatever the level; elsewhere level 2 gives 38.
  const float indent = h.inArea ? 19 : 19 * h.level;
  headDrawn out;
  fw::Style rs;
  rs.axis = fw::Axis::Row;
  rs.height = 30;
  rs.margin.top = m;
  rs.align_items = fw::Align::Center;
  f.ui.Row(h.key + "-head", rs, [&] {
    fw::Node& self = f.ui.Parent();
    if (!h.picked && !h.quiet && f.ui.Events(self).hovered) {
      fw::Node& l = fillLayer(f.ui, 1, 1, indent);
      l.style.radius = 8;
      l.style.background = f.t.Hover;
    }
    if (h.picked) {
      // The margin lies outside the row, so a negative inset stretches the fill up across it. With
      // a margin of 12 the top offset becomes -13, which closes the gap to the picked row above.
      fw::Node& l = fillLayer(f.ui, h.pickedAbove ? -m : 0, 0, 0);
      l.style.background = f.t.Selection;
      l.style.radius = h.pickedAbove || h.pickedBelow ? 0 : 8;
    }
    // Measured before the head is built, because the title's room must already exclude the mark
    // that follows it.
    const float mark_room = h.live > 0 ? markRoom(h.live, h.waiting) : 0;
    theme::HeadSpec th;
    th.Key = h.key;
    th.Title = h.title;
    th.Count = h.count;
    th.Label = h.label;
    th.Tip = h.help;
    th.Foldable = h.folds;
    th.Open = h.open;
    th.FoldLead = !h.quiet;
    th.LeadSlot = h.held && !h.quiet;
    th.Reactive = !h.quiet;
    th.Indent = indent;
    th.Room = h.room > 0 ? h.room - mark_room : 0;
    th.Bright = h.picked;
    th.Ago = h.ago;
    th.PadEnd = h.live > 0 ? 4 : 10;
    th.TipWidth = h.room;
    if (h.cut)
      th.Fit = [cut = h.cut](std::string_view t, float size, int weight, float room) {
        // Size and weight swap places between the two signatures. Both are numbers, so a wrong
        // order could still compile.
        return cut(t, weight, size, room);
      };
    out.head = &theme::GroupHead(f.ui, th);
    // Its ring goes round the whole row, the comment mark beside it too.
    out.head->ring_row = self.id;
    if (h.live > 0) {
      out.mark =
          commentMark(f.ui, f.t, h.key + "-mark", h.live, h.waiting, h.markName, h.picked, h.room);
      fw::Style sp;
      sp.width = 6;
      sp.shrink = 0;
      f.ui.Box("mark-gap", sp);
    }
  });
  return out;
}

void newPaneMenu(Frame& f, fw::Node& n, NewPane kind, const std::string& subject) {
  if (!f.actions->OnNewPane) return;
  auto actions = f.actions;
  // The lambda holds its own copies of the actions, kind and subject, so it does not refer back to
  // the frame.
  theme::ContextMenu(f.ui, n, [actions, kind, subject](fw::Menu& m) {
    if (theme::MenuItem(m, "Open in New Pane", "rectangle.split.2x1").chosen)
      actions->OnNewPane(kind, subject);
  });
}

// True means the click was used up by opening a pane. The test is on the Alt bit, so Alt with
// Shift counts as well; without a handler the result is false even with Alt held.
bool newPane(Frame& f, fw::Node&, NewPane kind, const std::string& subject, int mods) {
  if (!f.actions->OnNewPane || !(mods & fw::kAlt)) return false;
  f.actions->OnNewPane(kind, subject);
  return true;
}

}  // namespace tandrel::ui::sidebar
