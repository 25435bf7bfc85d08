// The "window" gallery page: three panes of the main window side by side.
#include "ui/taskpane/testing/window_page.h"

#include <memory>

#include "ui/fw/testing/gallery.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::taskpane::testing {
namespace {

// One pane as the shell places it: a rounded card that clips what it holds.
void pane(fw::Ui& ui, const char* key, float width, bool empty, const fw::Ui::Children& body) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style s;
  s.radius = 12;
  s.clip = true;
  s.background = t.Pane;
  s.border_width = 0.5f;
  s.border_color = t.Hairline;
  // A positive width is kept as it is; 0 takes what the others leave. At 1440 wide that is 1440 -
  // 16 (padding) - 16 (two gaps) - 300 - 420 = 688. The zero basis and minimum keep wide contents
  // from pushing the pane past its share.
  if (width > 0) {
    s.width = width;
    s.shrink = 0;
  } else {
    s.grow = 1;
    s.basis = 0;
    s.min_width = 0;
  }
  // With empty set, body is never called, so only the card itself is built.
  ui.Column(key, s, empty ? fw::Ui::Children([] {}) : body);
}

}  // namespace

void WindowPage(fw::Ui& ui, WindowPageState& s) {
  theme::PushUiTheme(ui, theme::FrameworkTheme(theme::Set(theme::SetName::Light)));
  theme::PaintGround(ui);
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.grow = 1;
  row.Gap(8);
  row.padding = fw::Edges(8);
  ui.Row("window", row, [&] {
    pane(ui, "window-sidebar", 300, s.empty, [&] { s.side.View(ui); });
    pane(ui, "window-inspector", 420, s.empty, [&] { inspector::testing::InspectorPage(ui, s.inspector); });
    // TasksPage pushes and pops the light theme once more; the pairs nest, so the pop below still
    // ends this page's own push.
    pane(ui, "window-tasks", 0, s.empty, [&] { TasksPage(ui, s.tasks); });
  });
  theme::PopUiTheme(ui);
}

void RegisterWindowPage() {
  fw::testing::RegisterGalleryPage({"window", {1440, 900}, [](fw::testing::GalleryContext&) -> fw::Tree::View {
                                      auto state = std::make_shared<WindowPageState>();
                                      return [state](fw::Ui& ui) { WindowPage(ui, *state); };
                                    }});
}

}  // namespace tandrel::ui::taskpane::testing
