// At most one pending question, the pane that draws it, its layer, and the
// question card every question draws (the delete question's among them).
#include "ui/shell/settings/asks.h"

#include <utility>

#include "ui/fw/controls/selectable.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::shell {

float questionWidth(float w) { return w <= 32 || w - 32 >= 360 ? 360 : w - 32; }

fw::Node& question::view(fw::Ui& ui, const std::function<void()>& buttons, float w) const {
  fw::Style s;
  s.absolute = true;
  s.bottom = 18;
  s.align_self = fw::Align::Center;
  s.width = questionWidth(w);
  s.padding = fw::Edges(14, 14, 12, 14);
  s.Gap(12);
  fw::Node& card = theme::OnGlass(ui, key, s, [&] {
    fw::Style first;
    first.axis = fw::Axis::Row;
    first.Gap(10);
    first.align_items = fw::Align::Start;
    ui.Row(key + "-row", first, [&] {
      fw::Style tile;
      tile.margin = fw::Edges(1, 0, 0, 0);
      ui.Box(key + "-icon", tile, [&] { theme::IconTile(ui, icon, tone); });
      fw::Style words;
      words.grow = 1;
      words.shrink = 1;
      words.min_width = 0;
      words.Gap(3);
      ui.Column(key + "-words", words, [&] {
        ui.Box(key + "-title", fw::Style{}, [&] { theme::Strong(ui, title).text_style.max_lines = 2; });
        if (!body.empty()) ui.Box(key + "-body", fw::Style{}, [&] { theme::Muted(ui, body); });
        if (!code.empty()) {
          fw::TextStyle ts;
          ts.size = 12;
          ts.family = fw::Family::Mono;
          ts.color = theme::For(ui).Text;
          fw::Selectable(ui, ui.Text(key + "-code", theme::ShowHidden(code), ts));
        }
      });
    });
    fw::Style last;
    last.axis = fw::Axis::Row;
    last.Gap(8);
    last.justify = fw::Justify::End;
    last.align_items = fw::Align::Center;
    ui.Row(key + "-buttons", last, [&] {
      if (buttons) buttons();
    });
  });
  theme::GlassSurface(ui, card, 12);
  card.Label(label);
  return card;
}

void workspace::deleteAskView(fw::Ui& ui, app::Project& p, float w) {
  auto q = deleteNow(p);
  if (!q) return;
  // The question card of every in-window question: its own filled surface,
  // so the pane's rows or the map's title never show through it.
  question card{"delete-ask", q->title, "trash.fill", 5, q->title, q->body, ""};
  auto run = q->run;
  fw::Node& n = card.view(
      ui,
      [&] {
        ui.Box("delete-ask-cancel", fw::Style{}, [&] {
          theme::FooterPill(ui, "Cancel", 0, false).OnClick([this] { reviewPanes().deleting.reset(); });
        });
        ui.Box("delete-ask-delete", fw::Style{}, [&] {
          fw::Node& del = theme::FooterPill(ui, "Delete", 2, false);
          // Only when the question first shows: then the keyboard is the person's.
          if (!std::exchange(reviewPanes().deleting->focused, true)) ui.Focus(ui.Handle(del));
          del.OnClick([this, run] {
            reviewPanes().deleting.reset();
            run();
          });
        });
      },
      w);
  n.OnKey([this](const fw::KeyEvent& e) {
    if (!e.down || e.key != "Escape") return false;
    reviewPanes().deleting.reset();
    return true;
  });
}

bool workspace::questionUp() const { return settingsSheets().ask || settingsSheets().giving || reviewPanes().deleting; }

void workspace::hostQuestion() {
  if (questionUp() && !settingsSheets().askUp) settingsSheets().askPane = tiles.Focus;
  settingsSheets().askUp = questionUp();
}

void workspace::dropAsks() {
  settingsSheets().ask.reset();
  settingsSheets().giving.reset();
  reviewPanes().deleting.reset();
  plan().dropBoardPrompt();
}

void workspace::resetAsks() {
  settingsSheets().giving.reset();
  settingsSheets().ask.reset();
  settingsSheets().askPane.clear();
  settingsSheets().askUp = false;
}

std::string workspace::askHost() const {
  // Deleting journeys or boards is asked where the notices show.
  if (reviewPanes().deleting && (!reviewPanes().deleting->journeys.empty() || !reviewPanes().deleting->boards.empty())) return noticeHost();
  if (!settingsSheets().askPane.empty()) {
    auto [s, ok] = tiles.spec(settingsSheets().askPane);
    if (ok && (s.Kind == "ticket" || s.Kind == "tasks") && geo.panes.contains(settingsSheets().askPane) && visible(settingsSheets().askPane))
      return settingsSheets().askPane;
  }
  return noticeHost();
}

void workspace::asksView(fw::Ui& ui, app::Project& p, float w) {
  plan().askView(ui, p, w);
  deleteAskView(ui, p, w);
  plan().giveAskView(ui, p, w);
}

void workspace::paneAsks(fw::Ui& ui, app::Project& p, const std::string& id) {
  if (!questionUp()) return;
  if (askHost() != id) return;
  auto r = geo.panes.find(id);
  float w = r == geo.panes.end() ? 0 : r->second.W;
  fw::Style layer;
  layer.absolute = true;
  layer.left = layer.right = layer.top = layer.bottom = 0;
  layer.align_items = fw::Align::Center;
  ui.Column("pane-asks", layer, [&] { asksView(ui, p, w); }).hit_children_only = true;
}

}  // namespace tandrel::ui::shell
