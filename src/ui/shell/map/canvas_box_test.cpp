// Alt-click in a map pane: on a screen's picture it picks that screen (and
// asks for the code that drew the point); on a pin or on the frame a live
// view is driving, it does nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/fw/painter.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/testing/shop.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::ShellTest;

TEST_F(ShellTest, AltClickOnAPinOrOnTheLiveFrameDoesNothing) {
  std::string repo = testing::LandShop(tmp_, {"and1"});
  ShellHarness h(tmp_);
  auto p = testing::OpenMap(h, repo);
  auto& ws = h.ws();
  ASSERT_TRUE(ws.mapCanvas && ws.mapCanvas->cv);
  canvas::Canvas& cv = *ws.mapCanvas->cv;
  auto map = p->Snapshot().Map;
  app::MapFrame f;
  for (const auto& m : map->Frames)
    if (!m.FrameID.empty() && !m.Card && m.W > 0 && m.H > 0) {
      f = m;
      break;
    }
  ASSERT_FALSE(f.ID.empty());
  const auto pins = testing::WriteComments(*p, f.FrameID, 1);
  ASSERT_EQ(pins.size(), 1u);
  testing::WaitForComments(h, *p, 1);
  // The inspector closed: picking a screen the Alt-click way opens it.
  auto closeInspector = [&] {
    ws.mapPanes().inspector.closeInspector();
    ws.inspectorOpen = false;
    for (int i = 0; i < 3; ++i) h.Frame();
  };
  closeInspector();
  ASSERT_FALSE(ws.mapPanes().inspector.inspectorShown());
  fw::LabelCache labels;
  fw::Painter painter(&labels);
  // The canvas re-fits when its pane's size settles; each click is aimed
  // where the screen is drawn now: on its pin, or off the pin on its picture.
  auto altClickOn = [&](bool onPin) {
    auto [cx, cy] = f.Rect.Center();
    cv.SetCamera(cx, cy, 1);
    for (int i = 0; i < 3; ++i) h.Frame();
    fw::PaintTree(h.ui().tree(), painter);
    auto [there, box] = cv.FrameOnScreen(f.ID);
    ASSERT_TRUE(there);
    double x = box.X + box.W / 2, y = box.Y + box.H * 0.75;
    if (onPin) {
      x = -1;
      for (double py = box.Y; py < box.Bottom() && x < 0; py += 1)
        for (double px = box.X; px < box.Right(); px += 1)
          if (!cv.PinAt(px, py).empty()) {
            x = px, y = py;
            break;
          }
      ASSERT_GE(x, 0) << "no pin drawn on the screen";
    } else {
      ASSERT_TRUE(cv.PinAt(x, y).empty());
      ASSERT_EQ(cv.FrameAt(x, y), f.ID);
      ASSERT_FALSE(cv.OnPlate(x, y));
    }
    auto canvasBox = h.ui().Find("canvas-box");
    ASSERT_TRUE(canvasBox);
    fw::PointerEvent e;
    e.kind = fw::PointerEvent::Down;
    e.mods = fw::kAlt;
    e.at = {float(canvasBox->bounds.x + x), float(canvasBox->bounds.y + y)};
    h.ui().Pointer(e);
    e.kind = fw::PointerEvent::Up;
    h.ui().Pointer(e);
  };
  using live = std::pair<std::string, std::string>;
  const auto kept = ws.mapPanes().live.liveOn;
  struct Case {
    const char* name;
    bool onPin;
    std::optional<live> liveOn;  // none: no live view
    bool traced;                 // the screen picked and its code asked for
  } cases[] = {
      {"the picture beside the pin", false, std::nullopt, true},
      {"the frame the live view drives", false, live{"map", f.ID}, false},
      {"the same frame live in another pane", false, live{"pane-2", f.ID}, true},
      {"another frame live in this pane", false, live{"map", "another-frame"}, true},
      // Last: the canvas answers a pin itself, with its thread in a pane.
      {"the pin", true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ws.mapPanes().live.liveOn = nullptr;
    if (c.liveOn) ws.mapPanes().live.liveOn = [l = *c.liveOn] { return l; };
    ws.notice.clear();
    altClickOn(c.onPin);
    EXPECT_EQ(ws.mapPanes().inspector.inspectorShown(), c.traced);
    std::vector<std::string> kinds;
    for (const auto& id : shell::panes(ws.tiles.Root.get())) kinds.push_back(ws.tiles.spec(id).first.Kind);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "journey"), 0);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "thread"), c.onPin ? 1 : 0);
    if (c.traced) {
      EXPECT_EQ(ws.selected, f.ID);
      // The code lookup answers with where the point was drawn, or why not.
      EXPECT_TRUE(testing::DrawUntil(h, [&] { return !ws.notice.empty(); }, "the code lookup's answer"));
    }
    ws.mapPanes().live.liveOn = nullptr;
    closeInspector();
  }
  ws.mapPanes().live.liveOn = kept;
}

}  // namespace
}  // namespace tandrel::ui::shell
