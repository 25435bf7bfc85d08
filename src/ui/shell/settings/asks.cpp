// At most one pending question, the pane that draws it, its layer, and the
// question card every question draws (the delete question's among them).
#include "ui/shell/settings/asks.h"

#include <map>
#include <optional>
#include <utility>

#include "ui/fw/controls/selectable.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/tile_layout.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// Draws the pending question as a card inside one pane and gives that card the keys. hostQuestion
// notes the focused pane when a question comes up, askHost turns that note into the pane to draw
// in, and paneAsks adds the layer when the id it is given is that pane. The state they share is
// ask, giving and the review panes' deleting, which questionUp tests together. A delete question's
// buttons and Escape end it by clearing deleting, so the next draw finds nothing to show.
void takeKeys(fw::Ui& ui, fw::Node& card, fw::FocusHandle default_button, bool& focused,
              std::function<void()> cancel) {
  card.focus_scope = true;
  // The focus is looked for before it is asked for, so the flag turns true in a later call that
  // finds it within the card. From then on the button is not given the focus again, or a Tab to
  // Cancel would be undone by the next draw.
  if (!focused) {
    if (ui.FocusWithin(card)) focused = true;
    else ui.Focus(default_button);
  }
  card.OnKey([cancel = std::move(cancel)](const fw::KeyEvent& e) {
    if (!e.down || e.key != "Escape") return false;
    cancel();
    return true;
  });
}

// Keeps 32 free in a narrow host and stops at 360 in a wide one: 300 gives 268, 392 and above give
// 360. A host of 32 or less, such as the 0 paneAsks passes for a pane without geometry, also gives
// 360, since the subtraction would leave no width or a negative one.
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
          fw::Selectable(ui, ui.Text(key + "-code", code, ts));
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

void SettingsSheets::deleteAskView(fw::Ui& ui, app::Project& p, float w) {
  auto q = ws.reviewPanes().deleteNow(p);
  if (!q) return;
  // The question card of every in-window question: its own filled surface,
  // so the pane's rows or the map's title never show through it.
  question card{"delete-ask", q->title, "trash.fill", 5, q->title, q->body, ""};
  auto run = q->run;
  // Filled inside the buttons callback, which runs before view returns, so takeKeys below gets the
  // handle of the button just drawn.
  fw::FocusHandle deleteButton;
  fw::Node& n = card.view(
      ui,
      [&] {
        ui.Box("delete-ask-cancel", fw::Style{}, [&] {
          theme::FooterPill(ui, "Cancel", 0, false).OnClick([this] { ws.reviewPanes().deleting.reset(); });
        });
        ui.Box("delete-ask-delete", fw::Style{}, [&] {
          fw::Node& del = theme::FooterPill(ui, "Delete", 2, false);
          deleteButton = ui.Handle(del);
          del.OnClick([this, run] {
            // The pending question is cleared before run is called. The handler holds its own copy
            // of run, so the reset can't take it away, and a new delete question set by run would
            // not be wiped.
            ws.reviewPanes().deleting.reset();
            run();
          });
        });
      },
      w);
  takeKeys(ui, n, deleteButton, ws.reviewPanes().deleting->focused, [this] { ws.reviewPanes().deleting.reset(); });
}

bool SettingsSheets::questionUp() const { return ask || giving || ws.reviewPanes().deleting; }

void SettingsSheets::hostQuestion() {
  // Records the focus only on the step from no question to one. A question that replaces another
  // without a gap keeps the first one's pane, even if the focus has moved since.
  if (questionUp() && !askUp) askPane = ws.tiles.Focus;
  askUp = questionUp();
}

void SettingsSheets::dropAsks() {
  ask.reset();
  giving.reset();
  ws.reviewPanes().deleting.reset();
  ws.plan().dropBoardPrompt();
}

// Unlike dropAsks, this also forgets the host pane, and it leaves the delete question and the
// board prompt alone.
void SettingsSheets::resetAsks() {
  giving.reset();
  ask.reset();
  askPane.clear();
  askUp = false;
}

std::string SettingsSheets::askHost() const {
  // Deleting journeys or boards is asked in the lead canvas pane.
  const auto& deleting = ws.reviewPanes().deleting;
  if (deleting && (!deleting->journeys.empty() || !deleting->boards.empty())) return ws.leadHost();
  // The noted pane may have been closed, hidden or changed to another type since the question
  // came, so it is checked on each call; if it no longer qualifies, the question moves to the lead
  // pane instead of vanishing.
  if (!askPane.empty()) {
    const paneType* t = ws.typeOf(askPane);
    if (t && t->hostsAsks() && ws.geo.panes.contains(askPane) && ws.visible(askPane))
      return askPane;
  }
  return ws.leadHost();
}

void SettingsSheets::asksView(fw::Ui& ui, app::Project& p, float w) {
  ws.plan().askView(ui, p, w);
  deleteAskView(ui, p, w);
  ws.plan().giveAskView(ui, p, w);
}

void SettingsSheets::paneAsks(fw::Ui& ui, app::Project& p, const std::string& id) {
  if (!questionUp()) return;
  if (askHost() != id) return;
  auto r = ws.geo.panes.find(id);
  float w = r == ws.geo.panes.end() ? 0 : r->second.W;
  fw::Style layer;
  layer.absolute = true;
  layer.left = layer.right = layer.top = layer.bottom = 0;
  layer.align_items = fw::Align::Center;
  // The layer covers the whole pane, so only its children take hits; otherwise it would catch
  // clicks meant for the pane around the card.
  ui.Column("pane-asks", layer, [&] { asksView(ui, p, w); }).hit_children_only = true;
}

}  // namespace tandrel::ui::shell
