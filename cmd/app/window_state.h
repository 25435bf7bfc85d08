// The main window's two remembered places, one for the start page ("start")
// and one for an open project ("main"), and every other window's place, kept
// in window-state.json in the data folder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "base/json.h"
#include "base/result.h"

namespace tandrel::cmd_app {

// A window's place as the host keeps it; the pixel fields are the host's own.
struct Place {
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool Maximized = false, FullScreen = false;
  int PixelX = 0, PixelY = 0, PixelWidth = 0, PixelHeight = 0;
  friend bool operator==(const Place&, const Place&) = default;
};
TANDREL_JSON_DECLARE(Place);

using Places = std::map<std::string, Place>;

struct Bounds {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// What the places need of the main window; the program's host implements it
// over the framework's window, tests over a fake.
class PlaceWindow {
 public:
  virtual ~PlaceWindow() = default;
  virtual Bounds GetBounds() = 0;
  virtual void SetBounds(Bounds b) = 0;
  virtual bool Maximized() = 0;
  virtual bool FullScreen() = 0;
  virtual bool Minimized() = 0;
  virtual void Maximize() = 0;
  virtual void SetMinimumSize(int w, int h) = 0;
  // The usable area of the display that best matches r; zero when unknown.
  virtual Bounds WorkAreaFor(Bounds r) = 0;
};

// Runs fire once, on its own thread, when restarted and not restarted again
// within the delay. The real one owns its thread; tests fire by hand.
class RestTimer {
 public:
  virtual ~RestTimer() = default;
  virtual void Restart(std::function<void()> fire) = 0;
};
std::unique_ptr<RestTimer> NewRestTimer(std::chrono::milliseconds delay = std::chrono::milliseconds(300));

class WindowStates {
 public:
  // post runs a closure on the UI thread (the rest timer's only way in).
  WindowStates(std::string path, std::function<void(std::function<void()>)> post,
               std::unique_ptr<RestTimer> timer = NewRestTimer());

  // The host's place store: every place once, the start page's under "main".
  base::Result<Places> Load();
  // The host's places, "main" standing for the shown one, written atomically.
  base::Status Save(const Places& places);

  // Switches the main window between its start-page and project places.
  void Show(PlaceWindow& win, bool project);
  // The main window's move and resize handler.
  void Moved(PlaceWindow& win);
  // Records bounds at rest under the shown place.
  void Rested(Bounds b);
  // "main" while a project shows, else "start".
  std::string Shown() const { return project_ ? "main" : "start"; }
  const Places& Kept() const { return kept_; }

 private:
  std::string path_;
  std::function<void(std::function<void()>)> post_;
  std::unique_ptr<RestTimer> timer_;
  bool project_ = false;
  Places kept_;
};

// Puts the window at b, pulled into the work area of its display and shrunk
// to fit it, then maximized when asked.
void placeWindow(PlaceWindow& win, Bounds b, bool maximized);
// Sets the window's size to at least the minimum.
void keepMinimumSize(PlaceWindow& win, int min_w, int min_h);

}  // namespace tandrel::cmd_app
