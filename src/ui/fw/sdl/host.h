// The window host: SDL2 windows, each showing one Tree, painted by the banded
// Renderer into a streaming texture; one UI thread runs the frame loop and
// the post queue. No SDL type appears here.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "ui/fw/loop.h"
#include "ui/fw/painter.h"
#include "ui/fw/prefs.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

struct WindowOptions {
  std::string title = "Tandrel";
  Size size{900, 600};
  Size min_size{0, 0};
  bool hidden = false;
  bool resizable = true;
  Color ground = Color::Rgb(0xffffff);
};

struct Insets {
  float top = 0, right = 0, bottom = 0, left = 0;
};

class Host;

class Window {
 public:
  uint32_t id() const { return id_; }
  Tree& tree() { return *tree_; }
  void SetTitle(const std::string& title);
  void SetMinimumSize(Size s);
  Rect Bounds() const;  // on the screen, in points
  void SetBounds(Rect r);
  bool Maximized() const;
  bool Minimized() const;
  bool FullScreen() const;
  bool Focused() const;
  void Maximize();
  void Minimize();
  void Restore();  // from maximized or minimized
  void SetFullScreen(bool on);
  void Raise();
  void Show();
  // The usable bounds of the display under a rectangle (the work area).
  Rect UsableBounds(Rect r) const;
  // Under an X11 window manager the manager draws the title bar outside us.
  Insets TitleBarInsets() const { return {}; }
  float Scale() const;
  Size ContentSize() const;
  // Closes the window from code; its on_closed runs.
  void Close();
  // What was last shown, read back from the renderer.
  base::Result<Picture> Shot() const;
  // What the last frame's list paints, rendered in-process.
  Picture Render() const;
  // When the first frame reached the screen, on the steady clock (the
  // system's monotonic clock, so another process can compare); zero before.
  std::chrono::steady_clock::time_point FirstPresented() const;
  int64_t FramesPresented() const;
  // The longest frame (build, layout, paint and present) since the last call,
  // which starts the record again: what a test reads to show no frame stalled.
  std::chrono::nanoseconds TakeLongestFrame();

  std::function<void()> on_closed;
  std::function<void(bool focused)> on_focus;
  std::function<void(Point)> on_move;
  std::function<void(Size)> on_resize;
  // Named lists the program tells its test driver about the window (the
  // kinds of pane it can show), answered with the window's tree.
  std::function<std::map<std::string, std::vector<std::string>>()> driver_lists;

  struct Impl;
  ~Window();

 private:
  friend class Host;
  Window() = default;
  uint32_t id_ = 0;
  std::unique_ptr<Tree> tree_;
  std::unique_ptr<Impl> impl_;
};

class Host {
 public:
  struct Options {
    int bands = 8;
    bool reduce_motion = false;  // on even when the preferences say off
    // Where dark, high contrast and reduce motion come from (outlives the
    // host); null: the desktop's (SystemPreferences), which the host owns.
    PreferenceSource* preferences = nullptr;
  };
  // Starts SDL's video (SDL_VIDEODRIVER=offscreen runs it without a display).
  static base::Result<std::unique_ptr<Host>> Start(Options options);
  ~Host();

  base::Result<Window*> Open(const WindowOptions& options, Tree::View view);
  std::vector<Window*> Windows();
  Window* Find(uint32_t id);

  // Any thread.
  bool Post(std::function<void()> closure) { return loop_.Post(std::move(closure)); }
  void Invalidate() { loop_.Invalidate(); }
  Loop& loop() { return loop_; }

  // Any thread: runs fn on the loop after the SDL events queued before it
  // and the frame they cause (the driver's way to wait for its events).
  void AfterEvents(std::function<void()> fn);

  // Runs the frame loop until Stop. on_ready runs first, on the loop.
  void Run();
  // Any thread: ends the loop after the current frame; later posts are dropped.
  void Stop();
  // Frames every window now (a frame build never runs posted closures).
  void Frame();
  double Now() const;
  // The preferences the next frame is built with; a change rebuilds every window.
  Preferences CurrentPreferences() const;

  // Clipboard: text through SDL; pictures and file lists read through X11
  // selections of our own.
  void SetClipboardText(const std::string& text);
  std::string ClipboardText() const;
  // The types on offer: "text/plain", "text/html", "image/png", "text/uri-list".
  std::vector<std::string> ClipboardTypes();
  base::Result<std::vector<uint8_t>> ClipboardPng();
  base::Status SetClipboardPng(std::vector<uint8_t> png);
  // Paths offered as text/uri-list (file:// addresses, one a line).
  base::Status SetClipboardFiles(const std::vector<std::string>& paths);
  base::Result<std::vector<std::string>> ClipboardFiles();

  std::function<void()> on_ready;
  // The program's own quit request handling; without one the loop stops.
  std::function<void()> on_quit_request;
  // A drop that no element under the pointer took (Node::on_files).
  std::function<void(Window&, std::vector<std::string> paths)> on_files_dropped;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  Host();
  void Wake();
  Loop loop_;
  std::unique_ptr<Impl> impl_;
};

// Starts the test driver when TANDREL_UI_DRIVE names a socket; nothing otherwise.
// It listens for JSON lines from peers of our own uid and answers each with one.
class Driver;
base::Result<std::unique_ptr<Driver>> StartDriverFromEnvironment(Host& host);
class Driver {
 public:
  virtual ~Driver() = default;
};

}  // namespace tandrel::ui::fw
