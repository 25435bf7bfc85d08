/*
 * Builds a button showing the chosen label and hands MenuButton a callback that adds one item per
 * option. The open flag is stored against the button and shared by its key handler and the menu.
 * The label is filled in last, from the index as it stands after the menu call.
 */
#include "ui/fw/overlay/select.h"

#include <memory>

#include "ui/fw/overlay/menu.h"
#include "ui/fw/overlay/theme.h"

namespace tandrel::ui::fw {

Node& Select(Ui& ui, Key key, const std::vector<SelectOption>& options, int* selected,
             std::function<void(int)> on_change, std::string placeholder) {
  const OverlayTheme& th = OverlayThemeOf(ui);
  const int n = static_cast<int>(options.size());
  // Reads *selected afresh on each call; with 3 options, index 3 counts as none, as does a null
  // pointer.
  auto has = [&] { return selected && *selected >= 0 && *selected < n; };
  auto shown = [&] { return has() ? options[*selected].label : placeholder; };
  Style s;
  s.axis = Axis::Row;
  s.align_items = Align::Center;
  s.column_gap = 6;
  s.padding = Edges(4, 8);
  s.radius = 6;
  s.border_width = 0.5f;
  s.border_color = th.panel_border;
  s.background = th.panel;
  s.shrink = 0;
  TextStyle ts;
  ts.color = th.text;
  ts.wrap = false;
  TextStyle chevron = ts;
  chevron.color = th.muted;
  Node* value = nullptr;
  Node& button = ui.Box(std::move(key), s, [&] {
    value = &ui.Text("fw-select-value", "", ts);
    ui.Text("fw-select-chevron", "▾", chevron).a11y_hidden = true;
  });
  button.focusable = true;
  button.cursor = Cursor::Pointer;
  auto& open = ui.Value<std::shared_ptr<bool>>(button, "fw-select-open");
  // Shared ownership keeps the bool valid for as long as the key handler holds its copy.
  if (!open) open = std::make_shared<bool>(false);
  button.on_key = [open](const KeyEvent& e) {
    if (e.down && e.mods == 0 && (e.key == "Space" || e.key == "Enter" || e.key == "Down")) {
      *open = true;
      return true;
    }
    return false;
  };
  MenuOptions mo;
  mo.popover.offset = {0, 2};
  MenuButton(ui, button, open.get(), [&](Menu& m) {
    for (int i = 0; i < n; ++i) {
      MenuItem& it = m.Item(options[i].label).Check(has() && i == *selected);
      if (options[i].disabled) it.Disable(options[i].reason);
      // Holds the caller's pointer, so that int must outlive this handler. Choosing the checked
      // option again still calls on_change.
      it.OnChoose([selected, i, on_change] {
        if (selected) *selected = i;
        if (on_change) on_change(i);
      });
    }
  }, mo);
  // After the menu: a choice reported in this build shows at once.
  value->text = shown();
  value->text_style.color = has() ? th.text : th.muted;
  button.value = value->text;
  return button;
}

}  // namespace tandrel::ui::fw
