/*
 * Turns menu choices into calls on one Host and its windows. HostMenuBar gives the bar a way to
 * post its actions to the host and fills its roles from HostMenuRoles. The window roles look up
 * their window through Target when they run, not when they are made, and do nothing if no window
 * is open.
 */
#include "ui/fw/sdl/menu_roles.h"

#include <utility>

namespace tandrel::ui::fw {
namespace {
Window* Target(Host& host) {
  std::vector<Window*> wins = host.Windows();
  for (Window* w : wins)
    if (w->Focused()) return w;
  return wins.empty() ? nullptr : wins.front();
}
}  // namespace

std::string_view EditCommandChord(std::string_view command) {
  static const std::pair<std::string_view, std::string_view> kChords[] = {
      {"undo", "Ctrl+Z"}, {"redo", "Ctrl+Shift+Z"}, {"cut", "Ctrl+X"},     {"copy", "Ctrl+C"},
      {"paste", "Ctrl+V"}, {"delete", "Delete"},    {"selectAll", "Ctrl+A"}};
  for (const auto& [c, chord] : kChords)
    if (c == command) return chord;
  return {};
}

MenuRoles HostMenuRoles(Host& host) {
  // The callbacks keep this pointer, so the host must outlive the roles and a bar built from them.
  Host* h = &host;
  MenuRoles r;
  r.quit = [h] {
    if (h->on_quit_request) h->on_quit_request();
    else h->Stop();
  };
  r.close = [h] {
    if (Window* w = Target(*h)) w->Close();
  };
  r.toggle_full_screen = [h] {
    if (Window* w = Target(*h)) w->SetFullScreen(!w->FullScreen());
  };
  r.minimize = [h] {
    if (Window* w = Target(*h)) w->Minimize();
  };
  r.zoom = [h] {
    Window* w = Target(*h);
    if (!w) return;
    if (w->Maximized()) w->Restore();
    else w->Maximize();
  };
  r.edit = [h](std::string_view command) {
    Window* w = Target(*h);
    // An unknown command has an empty chord, which gives no key event, so nothing is sent.
    auto chord = ParseChord(EditCommandChord(command));
    if (!w || !chord) return;
    KeyEvent e = *chord;
    w->tree().Key(e);
    e.down = false;
    w->tree().Key(e);
    h->Invalidate();
  };
  return r;
}

MenuBar HostMenuBar(Host& host) {
  Host* h = &host;
  MenuBar bar([h](std::function<void()> f) { h->Post(std::move(f)); });
  bar.SetRoles(HostMenuRoles(host));
  return bar;
}

}  // namespace tandrel::ui::fw
