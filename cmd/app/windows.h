// The program's two windows as the framework's host makes them: the main
// window (the shell's view) and the settings window, with their sizes, and
// the main window seen as a PlaceWindow for its remembered places.
#pragma once

#include <string>

#include "cmd/app/window_state.h"
#include "ui/fw/sdl/host.h"

namespace tandrel::cmd_app {

inline constexpr std::string_view kMainTitle = "Tandrel";
inline constexpr std::string_view kSettingsTitle = "Settings";
inline constexpr std::string_view kMainStateKey = "main";
inline constexpr std::string_view kSettingsStateKey = "settings-app";

// The main window's options: the start page's 900 × 600 (least 720 × 600),
// or in self-check mode 1440 × 900 (least 948 × 600), hidden.
ui::fw::WindowOptions mainWindowOptions(bool selfcheck);
// The settings window's: 840 × 680, least 440 × 240.
ui::fw::WindowOptions settingsWindowOptions();

// What a key pressed in the settings window, which has no menu strip, does
// of the strip's window items: Ctrl+W is its Close Window, Ctrl+Q its Quit.
enum class WindowKey { None, Close, Quit };
WindowKey windowKeyOf(const ui::fw::KeyEvent& e);

// A framework window as the places see it; the window outlives it.
class HostPlaceWindow : public PlaceWindow {
 public:
  explicit HostPlaceWindow(ui::fw::Window& win) : win_(win) {}
  Bounds GetBounds() override;
  void SetBounds(Bounds b) override;
  bool Maximized() override { return win_.Maximized(); }
  bool FullScreen() override { return win_.FullScreen(); }
  bool Minimized() override { return win_.Minimized(); }
  void Maximize() override { win_.Maximize(); }
  void SetMinimumSize(int w, int h) override;
  Bounds WorkAreaFor(Bounds r) override;

 private:
  ui::fw::Window& win_;
};

}  // namespace tandrel::cmd_app
