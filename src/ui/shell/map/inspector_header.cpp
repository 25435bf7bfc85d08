// The inspector's header and its closing.
#include "ui/shell/map/inspector.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

void workspace::inspectorHeader(fw::Ui& ui, app::Project& p) {
  const theme::Tokens& tk = theme::For(ui);
  auto t = inspectorTitle(p);
  theme::PaneHeader(ui, "inspector-header", [&] {
    headerStart(ui, "inspector");
    auto parts = theme::PaneTitle(ui, "inspector-title-line", t.icon, t.title, t.detail, tk.TextMuted, tk.TextMuted);
    if (parts.row) parts.row->Label(t.title);
    if (parts.name) {
      grip(ui, *parts.name, "inspector");
      parts.name->style.opacity = resting("inspector") ? 0.55f : 1;
    }
    fw::Style spacer;
    spacer.grow = 1;
    ui.Box("pane-spacer", spacer);
    paneControls(ui, "inspector", false);
    theme::PaneButton(ui, "inspector-close", "xmark", "Close", false, false,
                      [this] { closeInspector(); })
        .Tooltip("Close (Esc)");
  });
}

void workspace::closeInspector() {
  selected.clear();
  if (!tiles.has("inspector") || shell::panes(tiles.Root.get()).size() <= 1) return;
  if (tiles.spec("inspector").first.Placed) tiles.remember("inspector");
  else tiles.remove("inspector");
  focusOnShow();
  choosePane(tiles.Focus);
  keysTo = tiles.Focus;
}

}  // namespace tandrel::ui::shell
