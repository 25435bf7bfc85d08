// Comment marks: counted from the comments on every frame, worded, sized
// and drawn as a small dot and number on the row they point at.
#include <set>

#include "app/map/journey_index.h"
#include "ui/palette/clicks.h"
#include "ui/sidebar/rows.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::sidebar {
namespace {

// A waiting comment adds to both numbers, so waiting never exceeds live. markWords relies on this
// when it compares the two.
void count(std::map<std::string, mark>& m, const std::string& name, bool waits) {
  mark& k = m[name];
  ++k.live;
  if (waits) ++k.waiting;
}

}  // namespace

sidebar::marks marksOf(const std::vector<Comment>& comments) {
  sidebar::marks out;
  for (const Comment& c : comments) {
    // Any status other than these two counts as live, including ones this code does not know.
    if (c.Status == "dismissed" || c.Status == "resolved") continue;
    const bool waits = c.Status == "needs_review";
    if (!c.Flow.empty()) {
      count(out.flow, c.Flow, waits);
      // The same comment counts again under its area, so an area's number is the sum over the
      // flows in it.
      std::string area = app::SectionArea(c.Flow).second;
      if (!area.empty()) count(out.area, area, waits);
    }
    // A comment that lists one journey twice still counts once for it.
    std::set<std::string> seen;
    for (const std::string& j : c.Journeys)
      if (!j.empty() && seen.insert(j).second) count(out.journey, j, waits);
    if (!c.Route.empty()) count(out.route, c.Route, waits);
    if (!c.Key.empty()) count(out.variant, c.Key, waits);
  }
  return out;
}

// With 3 live in Search, 1 waiting reads "3 comments in Search, 1 completed", and 3 waiting reads
// "3 completed comments in Search". Zero waiting is tested first, so 0 and 0 takes the plain
// wording.
std::string markWords(int live, int waiting, std::string_view name) {
  const std::string suffix = name.empty() ? "" : " in " + std::string(name);
  if (waiting == 0) return wording::Count(live, "comment") + suffix;
  if (waiting == live) return wording::Count(waiting, "completed comment") + suffix;
  return wording::Count(live, "comment") + suffix + ", " + wording::Number(waiting) + " completed";
}

float markRoom(int live, int waiting) {
  if (live <= 0) return 0;
  // This style must match the count text in commentMark, and the sum below must follow its padding
  // and gap. Otherwise groupHead reserves the wrong width beside the title.
  fw::TextStyle st;
  st.size = 12;
  st.tabular = true;
  st.weight = waiting > 0 ? 500 : 400;
  st.wrap = false;
  return fw::TextSystem::ForThread().Layout(wording::Number(live), st, 0)->Metrics().size.w + 14 +
         4 + 6;
}

bool commentMark(fw::Ui& ui, const theme::Tokens& t, const std::string& key, int live, int waiting,
                 std::string_view name, bool on_fill, float width) {
  const std::string words = markWords(live, waiting, name);
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.height = 20;
  s.padding = {0, 4, 0, 4};
  s.Gap(4);
  s.radius = 5;
  s.align_items = fw::Align::Center;
  s.shrink = 0;
  // Waiting decides the ink before the fill does, so a mark with waiting comments keeps its tone
  // on a picked row.
  const fw::Color ink = waiting > 0 ? t.Tone(4).Text : on_fill ? t.TextMutedOnFill : t.TextMuted;
  fw::Node& n = ui.Row(key, s, [&] {
    theme::Dot(ui, waiting > 0 ? 4 : 0);
    fw::TextStyle ts;
    ts.size = 12;
    ts.weight = waiting > 0 ? 500 : 400;
    ts.color = ink;
    ts.tabular = true;
    ts.wrap = false;
    // Hidden from accessibility because the button's label already says the number in words.
    ui.Text("count", wording::Number(live), ts).a11y_hidden = true;
  });
  n.role = fw::Role::Button;
  n.label = words;
  n.cursor = fw::Cursor::Pointer;
  // The mark takes its own clicks (the row under it does not see them); the
  // caller reads the click in the next build.
  n.on_click = [] {};
  theme::TipAt(ui, n, n, words, width, true);
  theme::HoverTint(ui, n, ui.Events(n).hovered);
  return ui.Events(n).clicked;
}

}  // namespace tandrel::ui::sidebar
