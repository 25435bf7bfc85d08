// The arrows' tap places, and the floating "Leads to" / "Next Screens" menu
// of a played card with the words of its rows.
#include "ui/shell/map/edge_taps.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "app/live/play.h"
#include "app/map/once.h"
#include "app/root/words.h"
#include "base/join.h"
#include "model/geometry.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/controls/buttons.h"
#include "ui/fw/controls/scroll.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/shell/map/play.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// Finds where an arrow starts on its source picture, words the rows of a played card's menu, and
// draws that menu over the map. Here taps are matched by stored frame id, and a tap whose words
// equal the arrow's action beats an earlier one that merely leads to the same frame. The menu
// starts from play.outcomes: outcomeView drops it once the canvas has moved on, copies it, and
// passes the copy to rows, which uses platformsDiffer and platformWords for the details. Choosing
// a row clears play.outcomes and hands the row's own outcome to followOutcome.
canvas::Rect edgeTaps::leaves(const std::string& from, const std::string& to, const std::string& action) const {
  auto target = stored.find(to);
  // A map frame may be listed with an empty stored id. Stopping here keeps it from matching an
  // outcome whose FrameID is empty too.
  if (target == stored.end() || target->second.empty()) return {};
  auto list = taps.find(from);
  if (list == taps.end()) return {};
  std::optional<canvas::Rect> first;
  for (const app::Transition& t : list->second) {
    // Written as !(x > 0) so that a NaN size is passed over along with zero and negative ones.
    if (t.Scrolled || !(t.Hot.W > 0) || !(t.Hot.H > 0)) continue;
    bool leads = std::any_of(t.Outcomes.begin(), t.Outcomes.end(),
                             [&](const app::OutcomeView& o) { return o.FrameID == target->second; });
    if (!leads) continue;
    canvas::Rect box{t.Hot.X, t.Hot.Y, t.Hot.W, t.Hot.H};
    if (t.Says == action) return box;
    // Kept only as the fallback; the loop goes on because a later tap may carry the action's exact
    // words.
    if (!first) first = box;
  }
  return first.value_or(canvas::Rect{});
}

// Sorting follows the translation into marks, so the order is that of the shown words and equal
// sets give equal strings, which platformsDiffer relies on. No platforms give "".
std::string platformWords(const std::vector<std::string>& platforms) {
  std::vector<std::string> names;
  for (const auto& p : platforms) names.push_back(app::PlatformMark(p));
  std::sort(names.begin(), names.end());
  return base::Join(names, ", ");
}

// Returns the action words that occur with more than one platform text, the ones a reader couldn't
// tell apart by name.
std::set<std::string> platformsDiffer(const std::vector<app::Way>& ways) {
  std::map<std::string, std::string> first;
  std::set<std::string> out;
  for (const app::Way& w : ways) {
    std::string words = platformWords(w.Platforms);
    // emplace leaves an existing entry alone, so each later way is compared with the first of its
    // words; one mismatch is enough.
    auto [it, fresh] = first.emplace(w.Says, words);
    if (!fresh && it->second != words) out.insert(w.Says);
  }
  return out;
}

std::vector<outcomeRow> rows(const outcomeMenu& m) {
  std::vector<outcomeRow> out;
  for (const app::Outcome& o : m.items) {
    outcomeRow r{o, o.Title.empty() ? "Screen" : o.Title, o.Journey};
    std::string match = o.Match == 2 ? "same picture" : o.Match == 3 ? "from another capture" : "";
    // The separator goes in only after a journey: "Shop" becomes "Shop · same picture", an empty
    // detail just "same picture".
    if (!match.empty()) r.detail += (r.detail.empty() ? "" : " · ") + match;
    out.push_back(std::move(r));
  }
  // Worked out over all ways before the loop, since the first of two like-named rows needs its
  // platforms as much as the second.
  const std::set<std::string> differ = platformsDiffer(m.ways);
  for (const app::Way& w : m.ways) {
    outcomeRow r{w.Outcome, w.Says, ""};
    r.detail = w.To == m.card ? "Stays on this screen"
                              : "→ " + (w.Outcome.Title.empty() ? std::string("Screen") : w.Outcome.Title);
    if (differ.contains(w.Says) && !w.Platforms.empty()) r.detail += " · " + platformWords(w.Platforms);
    out.push_back(std::move(r));
  }
  return out;
}

void ScreenPlayer::outcomeView(fw::Ui& ui, const std::string& pane, float width) {
  if (!play.outcomes || play.outcomes->cv != pane) return;
  // Comment mode, another selection (Escape clears it) or another filter
  // close it: its rows belong to the screen and the map it opened on.
  canvas::Canvas* c = ws.canvasNamed(pane);
  if (!c || c->CommentMode() || c->Selected() != play.outcomes->chosen ||
      outcomesFilter() != play.outcomes->filter) {
    play.outcomes.reset();
    return;
  }
  if (!ws.project()) return;
  // Escape closes the menu alone while the keyboard is in its pane: the
  // chosen screen and the inspector stay for the next one.
  if (ui.FocusWithin(ui.Parent()))
    ui.FilterKeys([this, pane](const fw::KeyEvent& e) {
      if (!e.down || e.key != "Escape" ||
          (e.mods & (fw::kCtrl | fw::kAlt | fw::kShift | fw::kSuper)) != 0)
        return false;
      // The filter runs on a later key press, when the menu may be gone or belong to another pane;
      // returning false leaves the key to others.
      if (!play.outcomes || play.outcomes->cv != pane) return false;
      play.outcomes.reset();
      ws.a.redraw();
      return true;
    });
  // A copy, because the handlers below reset play.outcomes while the rows are described from this
  // value.
  const outcomeMenu menu = *play.outcomes;
  const bool leads = !menu.items.empty();
  const theme::Tokens& tk = theme::For(ui);
  fw::Style wrap;
  wrap.absolute = true;
  wrap.left = wrap.right = 0;
  wrap.bottom = 100;
  wrap.align_items = fw::Align::Center;
  fw::Style s;
  s.padding = fw::Edges(6);
  // Keeps 32 units free in a narrow pane: 300 gives 268, 500 gives 360. At 32 or less no limit is
  // set, as it would be zero or negative.
  if (width > 32) s.max_width = std::min(360.f, width - 32);
  ui.Column("outcome-wrap", wrap, [&] {
    fw::Node& box = theme::OnGlass(ui, "outcome-menu", s, [&] {
      fw::Style head;
      head.axis = fw::Axis::Row;
      head.Gap(8);
      head.align_items = fw::Align::Center;
      head.padding = fw::Edges(2, 8, 4, 8);
      ui.Row("outcome-head", head, [&] {
        fw::TextStyle ts;
        ts.size = 12;
        ts.color = tk.TextMuted;
        fw::Style grow;
        grow.grow = 1;
        ui.Text("outcome-title", leads ? "Leads to" : "Next Screens", ts, grow);
        theme::PaneButton(ui, "outcome-close", "xmark", "Close", false, false, [this] { play.outcomes.reset(); });
      });
      fw::Style list;
      list.max_height = 320;
      fw::ScrollView(ui, "outcome-rows", nullptr, list, [&] {
        for (const outcomeRow& r : rows(menu)) {
          fw::Style bs;
          bs.padding = fw::Edges(5, 8);
          bs.radius = 5;
          bs.Gap(8);
          fw::ButtonOptions bo;
          bo.label = r.detail.empty() ? r.name : r.name + ", " + r.detail;
          // The click comes after this loop's row and menu are gone, so the handler owns copies.
          const app::Outcome o = r.o;
          const std::string cv = menu.cv, card = menu.card;
          bo.on_click = [this, cv, card, o] {
            // Cleared first, so whatever followOutcome does to play.outcomes stands.
            play.outcomes.reset();
            followOutcome(cv, card, o);
          };
          auto b = fw::BareButton(ui, "outcome-" + r.o.StepID, bs, bo, [&] {
            fw::TextStyle name;
            name.size = 12;
            name.weight = 500;
            name.color = tk.Text;
            name.wrap = false;
            ui.Text("outcome-name", r.name, name);
            if (!r.detail.empty()) {
              fw::TextStyle d;
              d.size = 11;
              d.color = tk.TextMuted;
              d.wrap = false;
              ui.Text("outcome-detail", r.detail, d);
            }
          });
          theme::HoverTint(ui, b.node, b.hovered);
        }
      });
    });
    box.Label(leads ? "Leads to" : "Next screens");
    theme::GlassSurface(ui, box, 15);
  }).hit_children_only = true;  // the map stays reachable around the menu
}

}  // namespace tandrel::ui::shell
