// The inspector's header and its closing.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/canvas/canvas.h"
#include "ui/fw/ui.h"
#include "ui/shell/map/inspector.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// The grip and the pane controls take the same pane id, "inspector", that closeInspector looks up
// in the tiling.
void ScreenInspector::inspectorHeader(fw::Ui& ui, app::Project& p) {
  const theme::Tokens& tk = theme::For(ui);
  auto t = inspectorTitle(p);
  theme::PaneHeader(ui, "inspector-header", [&] {
    ws.headerStart(ui, "inspector");
    auto parts = theme::PaneTitle(ui, "inspector-title-line", t.icon, t.title, t.detail, tk.TextMuted, tk.TextMuted);
    // PaneTitle can hand back no row or no name, so each part is tested before it is used.
    if (parts.row) parts.row->Label(t.title);
    if (parts.name) {
      ws.grip(ui, *parts.name, "inspector");
      parts.name->style.opacity = ws.resting("inspector") ? 0.55f : 1;
    }
    fw::Style spacer;
    spacer.grow = 1;
    ui.Box("pane-spacer", spacer);
    ws.paneControls(ui, "inspector", false);
    theme::PaneButton(ui, "inspector-close", "xmark", "Close", false, false,
                      [this] { closeInspector(); })
        .Tooltip("Close (Esc)");
  });
}

// Clears the selection first and changes the tiling second, so a close that can't take the pane
// away still deselects.
void ScreenInspector::closeInspector() {
  // The canvas lets go of the frame too, or it shows a selection the menus do not know.
  if (canvas::Canvas* cv = frameCanvas()) cv->Select({});
  ws.selected.clear();
  // An inspector that isn't tiled, or is the last pane left, ends here with just the selection
  // cleared.
  if (!ws.tiles.has("inspector") || shell::panes(ws.tiles.Root.get()).size() <= 1) return;
  if (ws.tiles.spec("inspector").first.Placed) ws.tiles.remember("inspector");
  else ws.tiles.remove("inspector");
  // focusOnShow runs before tiles.Focus is read, so the chosen pane and the key target both follow
  // the focus it leaves.
  ws.focusOnShow();
  ws.choosePane(ws.tiles.Focus);
  ws.keysTo = ws.tiles.Focus;
}

}  // namespace tandrel::ui::shell
