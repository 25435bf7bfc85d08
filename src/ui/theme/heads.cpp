// Group heads, disclosures and choice tracks.
#include "ui/theme/heads.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/painted.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::theme {
namespace {

// The value of a decimal integer (an optional sign and digits); none for any
// other text or one too large for 64 bits.
std::optional<int64_t> decimalInteger(std::string_view s) {
  // from_chars reads a minus and digits only; a plus before them is ours.
  if (s.starts_with('+') && !s.starts_with("+-")) s.remove_prefix(1);
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be read: "12+" stops at the plus and gives none, as do an empty text and
  // "+-3", whose plus was left in place above.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Measures with tabular digits and no wrapping, the way counts and ages are drawn, so "11" and
// "88" come out equally wide and a head's need does not jitter as a number ticks.
float tabularWidth(std::string_view text, float size) {
  fw::TextStyle ts;
  ts.size = size;
  ts.tabular = true;
  ts.wrap = false;
  return fw::TextSystem::ForThread().Layout(text, ts, 0)->Metrics().size.w;
}

// A count that reads as an integer becomes a rolling number, so "12" rolls and "+4" is written as
// 4. Other text, such as "12+", is drawn as it stands under the key "count-text".
void headCount(fw::Ui& ui, const HeadSpec& h, Color ink, int weight) {
  if (const auto value = decimalInteger(h.Count)) {
    RollingNumber(ui, *value, weight, 12, ink).key = h.Key + "-count";
    return;
  }
  fw::Style s;
  // Only the title may shrink in a head; the count keeps its full width.
  s.shrink = 0;
  fw::TextStyle ts = OneLineText(12, weight, ink);
  ts.tabular = true;
  ui.Text("count-text", h.Count, ts, s);
}

// Takes up the free width of the row, which pushes whatever is built after it to the right end.
void spacer(fw::Ui& ui) {
  fw::Style s;
  s.grow = 1;
  ui.Box("spacer", s);
}

void headAgo(fw::Ui& ui, const HeadSpec& h, Color ink) {
  fw::Style s;
  s.shrink = 0;
  fw::TextStyle ts = OneLineText(12, 0, ink);
  ts.tabular = true;
  ui.Text(h.Key + "-ago", h.Ago, ts, s);
}

}  // namespace

// Adds up the widths GroupHead will lay out, a gap of 4 between neighbours, and the side padding.
// A title 100 wide with a count 14 wide on a plain row needs 100 + 14 + 4 + 10 + 8 = 136. Parts,
// conditions and sizes must stay in step with GroupHead, or heads give way too early or too late.
float HeadNeeds(int weight, float size, const HeadSpec& h) {
  std::vector<float> items;
  items.push_back(TextWidth(h.Title, size, weight));
  if (h.FoldLead && (h.Foldable || h.LeadSlot)) items.push_back(12);
  if (!h.Icon.empty()) items.push_back(13);
  if (h.Foldable && !h.FoldLead) items.push_back(7);
  if (!h.Count.empty()) items.push_back(tabularWidth(h.Count, 12));
  // Counted on reactive rows too, where GroupHead leaves the note out, so such a head gives way a
  // little sooner.
  if (!h.Needs.empty()) items.push_back(tabularWidth("· " + h.Needs, 12));
  if (!h.Ago.empty()) {
    // Stands for the spacer: it has no width of its own here but still costs one more gap.
    items.push_back(0);
    items.push_back(tabularWidth(h.Ago, 12));
  } else if (h.Reactive && !h.Count.empty()) {
    items.push_back(0);
  }
  float sum = 0;
  for (float w : items) sum += w;
  // The title is pushed unconditionally, even when empty, so size() - 1 cannot wrap around.
  sum += 4 * static_cast<float>(items.size() - 1);
  // A PadEnd of 0 means the default of 8, the same reading as in GroupHead's padding.
  return sum + 10 + h.Indent + (h.PadEnd == 0 ? 8 : h.PadEnd);
}

fw::Node& FoldGlyph(fw::Ui& ui, bool open, Color color) {
  return Icon(ui, open ? "arrowtriangle.down.fill" : "arrowtriangle.right.fill", 7, color);
}

// Works on a copy of the spec because giving way may clear the count or shorten the title. It only
// shows Open and does not turn it over; the caller acts on a click of the returned row.
fw::Node& GroupHead(fw::Ui& ui, const HeadSpec& head) {
  const Tokens& t = For(ui);
  HeadSpec h = head;
  // 1. The row.
  fw::Style rs;
  rs.axis = fw::Axis::Row;
  rs.height = h.Light ? 26 : 30;
  rs.grow = 1;
  rs.shrink = 1;
  rs.min_width = 0;
  rs.padding = fw::Edges(0, h.PadEnd == 0 ? 8 : h.PadEnd, 0, 10 + h.Indent);
  rs.Gap(4);
  rs.justify = fw::Justify::Start;
  rs.align_items = fw::Align::Center;
  fw::Node* row_ptr = nullptr;
  // The body runs inside the Row call, before row_ptr is assigned, so within it the row has to be
  // reached through ui.Parent().
  row_ptr = &ui.Row(h.Key, rs, [&] {
    fw::Node& row = ui.Parent();
    const bool hovered = ui.Events(row).hovered;
    // 2. Inks and size, in order, Bright last.
    Color title_ink = t.TextMuted, ink = t.TextMuted;
    float size = 12;
    // At rest the count and age fade to the faint ink; under the pointer they keep the muted one
    // and the title is lifted instead.
    if (h.Reactive) {
      if (hovered) title_ink = t.TextBody;
      else ink = t.TextFaint;
      size = 13;
    }
    if (h.Band) {
      title_ink = t.TextBody;
      // Replaces the 26 or 30 set above, so a band is 36 high even when Light.
      row.style.height = 36;
      row.style.radius = 8;
      row.style.background = Mix(t.ListHead, t.Tone(h.Tone).Mark, 0.06f);
      size = 13;
    }
    if (h.Bright) {
      title_ink = t.Text;
      ink = t.TextBody;
    }
    const int weight = h.Light ? 400 : 500;
    // 3. Giving way.
    if (h.Reactive && h.Room > 0) {
      if (HeadNeeds(weight, size, h) > h.Room) {
        HeadSpec without = h;
        without.Count.clear();
        if (HeadNeeds(weight, size, without) <= h.Room) h.Count.clear();
      }
      // Runs after the count is settled, so the title gets the room a dropped count set free. With
      // Room 200 and 80 for everything else, Fit is asked for 120. It is called even when the
      // title already fits, so it should return such a title unchanged.
      if (h.Fit) {
        HeadSpec untitled = h;
        untitled.Title.clear();
        const float left = h.Room - HeadNeeds(weight, size, untitled);
        if (left > 0) h.Title = h.Fit(h.Title, size, weight, left);
      }
    }
    // 4. Lead, title, trail.
    if (h.FoldLead && (h.Foldable || h.LeadSlot)) {
      fw::Style ls;
      ls.width = 12;
      ls.shrink = 0;
      ls.align_items = fw::Align::Center;
      ls.justify = fw::Justify::Center;
      ui.Box("lead", ls, [&] {
        if (!h.Foldable) return;
        if (h.Reactive) FoldGlyph(ui, h.Open, ink);
        else Icon(ui, h.Open ? "chevron.down" : "chevron.right", 9, ink);
      });
    }
    if (!h.Icon.empty()) Icon(ui, h.Icon, 13, t.Tone(h.Tone).Mark).style.shrink = 0;
    fw::Style ts;
    ts.shrink = 1;
    // Lets layout squeeze the title below its text width when Fit is not set or there was no room
    // left to give it.
    ts.min_width = 0;
    ui.Text("title", h.Title, OneLineText(size, weight, title_ink), ts);
    if (h.Foldable && !h.FoldLead) FoldGlyph(ui, h.Open, ink).style.shrink = 0;
    // Plain rows keep the count and the needs note next to the title and push only the age to the
    // end. Reactive rows push both age and count to the end, age first, and do not read CountWarn.
    if (!h.Reactive) {
      if (!h.Count.empty()) {
        if (h.CountWarn) headCount(ui, h, t.Tone(4).Text, 500);
        else headCount(ui, h, ink, 0);
      }
      if (!h.Needs.empty()) {
        fw::Style ns;
        ns.shrink = 0;
        ui.Text("needs", "· " + h.Needs, OneLineText(12, 0, t.Tone(5).Text), ns);
      }
      if (!h.Ago.empty()) {
        spacer(ui);
        headAgo(ui, h, ink);
      }
    } else if (!h.Ago.empty() || !h.Count.empty()) {
      spacer(ui);
      if (!h.Ago.empty()) headAgo(ui, h, ink);
      if (!h.Count.empty()) headCount(ui, h, ink, 0);
    }
  });
  fw::Node& row = *row_ptr;
  if (h.Foldable) {
    row.role = fw::Role::Collapsible;
    row.checked = h.Open;
    row.focusable = true;
    row.cursor = fw::Cursor::Pointer;
    row.on_click = [] {};
  }
  row.label = h.Label;
  if (!h.Tip.empty()) TipAt(ui, row, row, h.Tip, h.TipWidth, false);
  return row;
}

// The corners are set around the origin in units of an eighth of the box width, turned, then moved
// to the box centre. In a 12 wide box the tip is (1.5, 0); at 90 degrees it becomes (0, 1.5),
// which points down because y grows downward.
fw::Path DisclosureArrow(fw::Rect box, float degrees) {
  const float g = box.w / 8, cx = box.x + box.w / 2, cy = box.y + box.h / 2;
  const double a = degrees * 3.14159265358979 / 180;
  const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
  auto turn = [&](float x, float y) { return fw::Point{x * c - y * s + cx, x * s + y * c + cy}; };
  fw::Path p;
  p.MoveTo(turn(-g, -2 * g)).LineTo(turn(g, 0)).LineTo(turn(-g, 2 * g));
  return p;
}

namespace {
// Applied after the row is built with an empty style, so that both kinds of disclosure share one
// look.
fw::Node& disclosureFace(fw::Node& n, std::string_view label) {
  n.style.axis = fw::Axis::Row;
  n.style.padding = fw::Edges(3, 6, 3, 3);
  n.style.radius = 5;
  n.style.Gap(3);
  n.style.align_items = fw::Align::Center;
  n.label = std::string(label);
  return n;
}

// Must run inside a row's body, since it takes ui.Parent() as the element whose ink it asks for.
void faceChildren(fw::Ui& ui, std::string_view label, float degrees) {
  Color ink = QuietInk(ui, ui.Parent());
  fw::Style as;
  as.width = as.height = 12;
  as.shrink = 0;
  // The ink and angle are captured by value, so painting does not depend on locals of this call.
  fw::Node& arrow = ui.Custom("arrow", as, [ink, degrees](fw::Painter& p, const fw::Rect& r) {
    fw::StrokeStyle st;
    st.width = 1.4f;
    p.StrokePath(DisclosureArrow(r, degrees), fw::Fill(ink), st);
  });
  arrow.a11y_hidden = true;
  ui.Text("label", label, OneLineText(12, 0, ink));
}
}  // namespace

fw::Node& Disclosure(fw::Ui& ui, fw::Key key, std::string_view label, bool& open) {
  fw::Node* out = nullptr;
  out = &ui.Row(std::move(key), {}, [&] {
    fw::Node& n = ui.Parent();
    // Turned over by the build that sees the click: the flag may be the
    // build's own (written back by the caller), gone when a handler runs.
    if (ui.Events(n).clicked) open = !open;
    // Reads the flag after the click was applied, so the arrow starts turning in that same build.
    // Progress 0.5 gives 45 degrees, halfway between right and down.
    const float progress = ui.Spring(n, "open", open ? 1 : 0, 200);
    faceChildren(ui, label, 90 * progress);
  });
  fw::Node& n = *out;
  disclosureFace(n, label);
  n.role = fw::Role::Collapsible;
  // Set after the body has run, so it already holds the flag as turned over by a click.
  n.checked = open;
  n.focusable = true;
  n.cursor = fw::Cursor::Pointer;
  n.on_click = [] {};
  return n;
}

// Looks like a closed disclosure but holds no flag: the arrow stays at 0 degrees, and the caller
// reads the click from the returned node.
fw::Node& DisclosureButton(fw::Ui& ui, std::string_view label, bool disabled) {
  fw::Node* out = nullptr;
  out = &ui.Row({}, {}, [&] { faceChildren(ui, label, 0); });
  fw::Node& n = *out;
  disclosureFace(n, label);
  n.role = fw::Role::Button;
  n.style.shrink = 0;
  n.focusable = !disabled;
  n.cursor = fw::Cursor::Pointer;
  if (disabled) {
    n.Disable("");
    n.style.opacity = 0.5f;
  } else {
    n.on_click = [] {};
  }
  return n;
}

void ChoiceTrackOff(fw::Ui& ui, std::string_view key, std::string_view label, const std::vector<Term>& options,
                    int& chosen, const std::vector<std::string>& off) {
  const Tokens& t = For(ui);
  // Segments compare with this copy and a click waits in picked, so one build shows one choice
  // throughout. A value outside the options marks no segment.
  const int shown = chosen;
  int picked = -1;
  fw::Style ts;
  ts.axis = fw::Axis::Row;
  ts.align_items = fw::Align::Stretch;
  ts.height = 24;
  ts.padding = 1;
  ts.Gap(1);
  ts.radius = 6;
  ts.background = t.Track;
  ts.shrink = 0;
  fw::Node& track = ui.Row(key, ts, [&] {
    for (size_t i = 0; i < options.size(); ++i) {
      // The list may be shorter than the options: {"", "Not yet"} for three options switches off
      // only the second.
      const std::string reason = off.size() > i ? off[i] : "";
      fw::Style ws;
      ws.axis = fw::Axis::Row;
      ws.align_items = fw::Align::Stretch;
      fw::Node& wrapper = ui.Row(static_cast<int>(i), ws, [&] {
        fw::Style ss;
        ss.axis = fw::Axis::Row;
        ss.padding = fw::Edges(0, 8);
        ss.radius = 5;
        ss.align_items = fw::Align::Center;
        fw::Node* seg_ptr = nullptr;
        seg_ptr = &ui.Row("segment", ss, [&] {
          fw::Node& seg = ui.Parent();
          Color ink = t.TextBody;
          if (!reason.empty()) {
            seg.Disable(reason);
            seg.description = reason;
            ink = t.TextFaint;
          } else if (!options[i].Help.empty()) {
            seg.tooltip = options[i].Help;
          }
          if (reason.empty() && ui.Events(seg).clicked) picked = static_cast<int>(i);
          // Comes after the disabled branch, so a chosen option that is switched off still shows
          // the chosen background and full ink.
          if (static_cast<int>(i) == shown) {
            seg.style.background = t.TrackChoice;
            if (!t.Dark) seg.style.shadows = {{0, 1, 2, 0, Hex(0x00000024)}};
            ink = t.Text;
          } else if (ui.Events(seg).hovered) {
            seg.style.background = t.Hover;
          }
          ui.Text("label", options[i].Label, OneLineText(12, 500, ink));
        });
        fw::Node& seg = *seg_ptr;
        seg.role = fw::Role::Button;
        seg.selected = static_cast<int>(i) == shown;
        seg.label = options[i].Label;
        seg.focusable = reason.empty();
        seg.cursor = fw::Cursor::Pointer;
        if (reason.empty()) seg.on_click = [] {};
      });
      // A switched-off segment has its reason as the tooltip of the wrapper around it; an enabled
      // one carries its Help on the segment itself.
      if (!reason.empty()) wrapper.tooltip = reason;
    }
  });
  track.label = std::string(label);
  track.role = fw::Role::Group;
  // Chosen in the build that sees the click; the tree builds again at once.
  if (picked >= 0) chosen = picked;
}

void ChoiceTrack(fw::Ui& ui, std::string_view key, std::string_view label, const std::vector<Term>& options,
                 int& chosen) {
  ChoiceTrackOff(ui, key, label, options, chosen, {});
}

}  // namespace tandrel::ui::theme
