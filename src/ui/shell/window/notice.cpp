// The notice line: one passing message at a time in a glass bubble, 6 s, or
// 10 s with an action, in the canvas pane that hosts it or over the tiles;
// one that says what was kept stays until dismissed. Every word is drawn:
// the bubble grows a line at a time instead of cutting them.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/root/clock.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

namespace {

bool holds(const fw::Node& n, const fw::Node* part) {
  if (&n == part) return true;
  return std::any_of(n.children.begin(), n.children.end(), [&](const fw::Node* c) { return holds(*c, part); });
}

// Every node under n lets input through but part (and what it holds).
void letThrough(fw::Node& n, const fw::Node* part) {
  if (&n == part) return;
  if (!part || !holds(n, part)) {
    n.pass_through = true;
    return;
  }
  n.hit_children_only = true;
  for (fw::Node* c : n.children) letThrough(*c, part);
}

}  // namespace

std::string sentences(const std::vector<std::string>& list) {
  if (list.empty()) return "";
  if (list.size() == 1) return list[0];
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ". ";
    out += list[i];
  }
  if (out.empty() || out.back() != '.') out += ".";
  return out;
}

void workspace::setNotice(std::string words) {
  notice = std::move(words);
  noticeIn.clear();
  noticeAt = a.clock().Now();
  noticeHelp.clear();
  noticeAct.reset();
  noticeStays = false;
}

void workspace::sayKept(std::string words) {
  setNotice(std::move(words));
  noticeStays = true;
  // The handler holds its own copy of this function, so clearing the notice
  // from it is safe.
  noticeAct = noticeAction{"Dismiss", [this] {
                             notice.clear();
                             noticeAct.reset();
                             noticeStays = false;
                           }};
}

std::chrono::milliseconds workspace::noticeFor() const {
  // A year: no person waits it out, and it converts to any clock's duration.
  if (noticeStays) return std::chrono::hours(24 * 365);
  return noticeAct ? std::chrono::seconds(10) : std::chrono::seconds(6);
}

bool workspace::noticeShowing() const {
  return !notice.empty() && a.clock().Now() - noticeAt < noticeFor();
}


std::string noticeHostAmong(const std::vector<std::string>& shown, std::string_view in, std::string_view lead,
                            const std::function<bool(const std::string&)>& canvas) {
  for (std::string_view want : {in, lead})
    if (!want.empty() && std::find(shown.begin(), shown.end(), want) != shown.end()) return std::string(want);
  for (const auto& id : shown)
    if (canvas(id)) return id;
  return "";
}

std::string workspace::noticeHost() const {
  return noticeHostAmong(shell::panes(shownTiles.get()), noticeIn, leadID(),
                         [this](const std::string& id) { return canvasPane(id); });
}

std::string workspace::leadHost() const {
  return noticeHostAmong(shell::panes(shownTiles.get()), "", leadID(),
                         [this](const std::string& id) { return canvasPane(id); });
}

void workspace::noticeView(fw::Ui& ui, float w, float inset, float foot) {
  if (notice.empty()) return;
  auto left = noticeFor() - std::chrono::duration_cast<std::chrono::milliseconds>(
                                a.clock().Now() - noticeAt);
  if (left <= std::chrono::milliseconds(0)) return;
  if (!noticeStays) ui.RebuildAfter(double(left.count()));
  float room = w - 2 * (12 + inset);
  float lift = room >= 320 ? 11 : 52;
  // Above what the pane keeps along its bottom edge (a board's tools bar).
  if (foot > 0) lift = std::max(lift, foot + 8);
  float most = room >= 320 ? room : w - 32;
  fw::Style s;
  s.absolute = true;
  s.bottom = lift;
  s.align_self = fw::Align::Center;
  s.padding = noticeAct ? fw::Edges(5, 6, 5, 14) : fw::Edges(7, 14);
  if (most > 0) s.max_width = most;
  s.axis = fw::Axis::Row;
  s.Gap(10);
  s.align_items = fw::Align::Center;
  fw::Style wrap;
  wrap.absolute = true;
  wrap.left = wrap.right = wrap.bottom = 0;
  wrap.align_items = fw::Align::Center;
  const fw::Node* button = nullptr;
  fw::Node& whole = ui.Column("notice-wrap", wrap, [&] {
    fw::Node& bubble = theme::OnGlass(ui, "canvas-notice", s, [&] {
      fw::TextStyle ts;
      ts.size = 12;
      ts.color = theme::For(ui).Text;
      fw::Node& words = ui.Text("notice-words", notice, ts);
      if (!noticeHelp.empty()) words.Tooltip(noticeHelp);
      if (noticeAct) {
        auto act = noticeAct->act;
        // The button keeps its size; the words wrap into the room left.
        fw::Style keep;
        keep.shrink = 0;
        button = &ui.Box("notice-action", keep, [&] {
          theme::ControlButton(ui, noticeAct->label, noticeAct->label, false, 12)
              .OnClick([act] {
                if (act) act();
              });
        });
      }
    });
    theme::GlassSurface(ui, bubble, 15);
  });
  // Only the button takes input: a drag or a click over the words and the
  // bubble's ground reaches what lies under them.
  letThrough(whole, button);
}

}  // namespace tandrel::ui::shell
