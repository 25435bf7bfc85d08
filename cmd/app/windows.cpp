#include "cmd/app/windows.h"

#include <cctype>
#include <cmath>

namespace tandrel::cmd_app {
namespace {

Bounds toBounds(ui::fw::Rect r) {
  return {static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)), static_cast<int>(std::lround(r.w)),
          static_cast<int>(std::lround(r.h))};
}

ui::fw::Rect toRect(Bounds b) {
  return {static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.w), static_cast<float>(b.h)};
}

}  // namespace

ui::fw::WindowOptions mainWindowOptions(bool selfcheck) {
  ui::fw::WindowOptions o;
  o.title = std::string(kMainTitle);
  o.size = selfcheck ? ui::fw::Size{1440, 900} : ui::fw::Size{900, 600};
  o.min_size = selfcheck ? ui::fw::Size{948, 600} : ui::fw::Size{720, 600};
  // The title-bar style and the "sidebar" material have no Linux meaning:
  // the window manager draws the frame and the theme's ground fills the
  // window. A hidden window has no taskbar entry either.
  o.hidden = selfcheck;
  return o;
}

ui::fw::WindowOptions settingsWindowOptions() {
  ui::fw::WindowOptions o;
  o.title = std::string(kSettingsTitle);
  o.size = {840, 680};
  o.min_size = {440, 240};
  return o;
}

WindowKey windowKeyOf(const ui::fw::KeyEvent& e) {
  if (!e.down || e.repeat || e.mods != ui::fw::kCtrl || e.key.size() != 1) return WindowKey::None;
  switch (std::tolower(static_cast<unsigned char>(e.key[0]))) {
    case 'w': return WindowKey::Close;
    case 'q': return WindowKey::Quit;
    default: return WindowKey::None;
  }
}

Bounds HostPlaceWindow::GetBounds() { return toBounds(win_.Bounds()); }

void HostPlaceWindow::SetBounds(Bounds b) {
  // A maximized window takes new bounds only once it is restored.
  if (win_.Maximized()) win_.Restore();
  win_.SetBounds(toRect(b));
}

void HostPlaceWindow::SetMinimumSize(int w, int h) {
  win_.SetMinimumSize({static_cast<float>(w), static_cast<float>(h)});
}

Bounds HostPlaceWindow::WorkAreaFor(Bounds r) { return toBounds(win_.UsableBounds(toRect(r))); }

}  // namespace tandrel::cmd_app
