// The round help button the map sidebar places, its update dot and its menu:
// help, settings, updates, about and the version.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/fw/controls/buttons.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/ui.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/settings_face.h"
#include "ui/theme/helpers.h"
#include "ui/theme/menus.h"
#include "ui/theme/shortcuts.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// Help and About go through ShowHelp and ShowAbout, which do nothing while a sheet is showing, so
// these rows need no guard of their own.
void App::helpItems(fw::Menu& m) {
  theme::MenuItem(m, "Tandrel Help", "questionmark.circle").OnChoose([this] { ShowHelp(); });
  // This local hides the settings() method for the rest of the function, so later calls need
  // this->settings().
  auto& settings = theme::MenuItemKey(m, "Settings…", "gearshape", theme::KeyFor("Settings…"));
  // Without a ShowSettings option the row stays in place but disabled, whereas the update row
  // below is left out when there is no Updater.
  if (opts_.ShowSettings) settings.OnChoose([this] { ShowSettings(); });
  else settings.Disable();
  m.Separator();
  if (opts_.Updater)
    theme::MenuItem(m, this->settings().updateTitle(), "arrow.down.circle").OnChoose([this] {
      this->settings().OpenUpdateSheet();
    });
  theme::MenuItem(m, "About Tandrel", "info.circle").OnChoose([this] { ShowAbout(); });
  if (!opts_.Version.empty()) m.Item("Version " + opts_.Version).Disable();
}

fw::Node& App::helpButton(fw::Ui& ui) {
  const theme::Tokens& t = theme::For(ui);
  // Read once, so the tooltip and the dot agree within a frame.
  const bool attention = settings().hasUpdateAttention();
  fw::Style s;
  s.width = s.height = 28;
  // Half of the 28 side, which makes the button a circle.
  s.radius = 14;
  s.align_items = fw::Align::Center;
  s.justify = fw::Justify::Center;
  s.shrink = 0;
  fw::ButtonOptions o;
  o.label = "Help";
  o.tooltip = attention ? "Update available — help and settings" : "Help and settings";
  auto b = fw::BareButton(ui, "help-menu", s, o, [&] {
    theme::Mark(ui, "mark", 16);
    if (attention) {
      fw::Style dot;
      // Out of the flow, so the dot does not push the centred mark aside.
      dot.absolute = true;
      dot.top = 1;
      dot.right = 1;
      dot.width = dot.height = 8;
      dot.radius = 4;
      dot.background = t.AccentFill;
      dot.border_width = 1.5f;
      dot.border_color = t.Ground;
      // Hidden from accessibility because the tooltip already tells of the update in words.
      ui.Box("help-update-dot", dot).a11y_hidden = true;
    }
  });
  theme::HoverTint(ui, b.node, true);
  theme::MenuButton(ui, b.node, &helpOpen, [this](fw::Menu& m) { helpItems(m); });
  return b.node;
}

}  // namespace tandrel::ui::shell
