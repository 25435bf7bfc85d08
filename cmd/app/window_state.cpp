/*
 * Keeps window places in a JSON map and moves the main window between its start-page place and its
 * project place. Load fills kept_ from the file, Show and Rested update the entry of the page
 * shown, and Save merges the host's places into the same map and rewrites the file. The host knows
 * the main window only as "main", so Load and Save translate that key through Shown(). Nothing
 * locks kept_ or project_: the timer's thread reaches them only through post_, so every other call
 * belongs on the UI thread too.
 */
#include "cmd/app/window_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "paths/files.h"

namespace tandrel::cmd_app {

TANDREL_JSON_DEFINE(Place, (X, "x"), (Y, "y"), (Width, "width"), (Height, "height"),
                    (Maximized, "maximized", kOmitEmpty), (FullScreen, "fullScreen", kOmitEmpty),
                    (PixelX, "pixelX", kOmitEmpty), (PixelY, "pixelY", kOmitEmpty),
                    (PixelWidth, "pixelWidth", kOmitEmpty), (PixelHeight, "pixelHeight", kOmitEmpty))

namespace {

constexpr int kStartW = 900, kStartH = 600, kProjectW = 1440, kProjectH = 900;
constexpr int kStartMinW = 720, kProjectMinW = 948, kMinH = 600;
// Far above any real file of places; a larger one is refused unread.
constexpr off_t kMaxFile = 1 << 20;

// The file's bytes: a regular file (never a link, a FIFO or a device, which
// could point elsewhere or block) of a sane size; nullopt when missing.
base::Result<std::optional<std::string>> readPlaces(const std::string& path) {
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK lets a FIFO without a writer open at
  // once, to be refused by the check of its type.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return base::Fail(base::Errorf("open %s: %s", path, std::strerror(errno)));
  }
  struct stat st {};
  std::string text;
  base::Status ok = [&]() -> base::Status {
    // Asks about the open descriptor, not the path, so the checks hold for the very file that is
    // read.
    if (::fstat(fd, &st) != 0) return base::Fail(base::Errorf("stat %s: %s", path, std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return base::Fail(base::Errorf("%s is not a regular file", path));
    if (st.st_size > kMaxFile) return base::Fail(base::Errorf("%s is too large", path));
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
      ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      // Zero means the file shrank after fstat; errno is not set then, hence the text of its own.
      if (n <= 0) return base::Fail(base::Errorf("read %s: %s", path, n == 0 ? "short file" : std::strerror(errno)));
      got += static_cast<size_t>(n);
    }
    return {};
  }();
  ::close(fd);
  if (!ok) return base::Fail(ok.error());
  return std::optional<std::string>(std::move(text));
}

class ThreadTimer : public RestTimer {
 public:
  explicit ThreadTimer(std::chrono::milliseconds delay) : delay_(delay) {
    thread_ = std::jthread([this](std::stop_token stop) {
      std::unique_lock lock(mu_);
      while (!stop.stop_requested()) {
        if (!fire_) {
          cv_.wait(lock, stop, [&] { return fire_ != nullptr; });
          continue;
        }
        const auto due = due_;
        // With a delay of 300 ms and restarts at 0 and 200, the wait for 300 finds due_ at 500 and
        // starts over, so fire runs at 500. A stop also ends the wait with due_ unchanged, and the
        // next line keeps that from firing early.
        if (cv_.wait_until(lock, stop, due, [&] { return due_ != due; })) continue;  // restarted
        if (stop.stop_requested()) return;
        auto fire = std::move(fire_);
        fire_ = nullptr;
        // fire runs without the lock, so it may call Restart itself and never holds up a Restart
        // from another thread.
        lock.unlock();
        fire();
        lock.lock();
      }
    });
  }
  void Restart(std::function<void()> fire) override {
    std::lock_guard lock(mu_);
    fire_ = std::move(fire);
    due_ = std::chrono::steady_clock::now() + delay_;
    cv_.notify_all();
  }

 private:
  std::chrono::milliseconds delay_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::function<void()> fire_;
  std::chrono::steady_clock::time_point due_;
  // Declared last, so it is destroyed first: it asks for the stop and joins while the mutex and
  // condition still exist. fire must therefore not destroy its own timer.
  std::jthread thread_;
};

}  // namespace

std::unique_ptr<RestTimer> NewRestTimer(std::chrono::milliseconds delay) {
  return std::make_unique<ThreadTimer>(delay);
}

void placeWindow(PlaceWindow& win, Bounds b, bool maximized) {
  if (Bounds area = win.WorkAreaFor(b); area.w > 0 && area.h > 0) {
    // Shrinking comes first, since clamp needs an upper limit no lower than the lower one. In an
    // area of (0, 40, 1920, 1040), 1440 × 900 at (-170, -50) lands at (0, 40).
    b.w = std::min(b.w, area.w);
    b.h = std::min(b.h, area.h);
    b.x = std::clamp(b.x, area.x, area.x + area.w - b.w);
    b.y = std::clamp(b.y, area.y, area.y + area.h - b.h);
  }
  win.SetBounds(b);
  if (maximized) win.Maximize();
}

void keepMinimumSize(PlaceWindow& win, int min_w, int min_h) {
  Bounds b = win.GetBounds();
  if (b.w >= min_w && b.h >= min_h) return;
  b.w = std::max(b.w, min_w);
  b.h = std::max(b.h, min_h);
  win.SetBounds(b);
}

WindowStates::WindowStates(std::string path, std::function<void(std::function<void()>)> post,
                           std::unique_ptr<RestTimer> timer)
    : path_(std::move(path)), post_(std::move(post)), timer_(std::move(timer)) {}

base::Result<Places> WindowStates::Load() {
  kept_.clear();
  auto text = readPlaces(path_);
  if (!text) return base::Fail(base::Errorf("read the window's places: %w", text.error()));
  if (!*text) return Places{};
  if (base::Status parsed = base::FromJson(**text, kept_); !parsed) {
    kept_.clear();
    return base::Fail(base::Errorf("read the window's places: %w", parsed.error()));
  }
  Places out = kept_;
  // Both own entries leave the copy, and the shown one returns as "main". Before any Show that is
  // the start page's.
  out.erase("start");
  out.erase("main");
  if (auto it = kept_.find(Shown()); it != kept_.end()) out["main"] = it->second;
  return out;
}

base::Status WindowStates::Save(const Places& places) {
  for (const auto& [given_key, given] : places) {
    const std::string key = given_key == "main" ? Shown() : given_key;
    Place place = given;
    if (auto it = kept_.find(key); place.Maximized && it != kept_.end() && it->second.Width > 0 &&
                                   it->second.Height > 0) {
      // The bounds to come back to when the window is no longer maximized.
      place.X = it->second.X;
      place.Y = it->second.Y;
      place.Width = it->second.Width;
      place.Height = it->second.Height;
    }
    // Keys the host did not pass stay as they were, so the hidden page's place survives the save.
    kept_[key] = place;
  }
  auto text = base::ToJsonIndent(kept_, "", "  ");
  if (!text) return base::Fail(base::Errorf("save the window's places: encode: %w", text.error()));
  if (base::Status wrote = paths::WriteFileAtomic(path_, *text, 0600); !wrote)
    return base::Fail(base::Errorf("save the window's places: %w", wrote.error()));
  return {};
}

void WindowStates::Show(PlaceWindow& win, bool project) {
  if (project_ == project) return;
  if (!win.FullScreen()) {
    if (win.Maximized()) {
      // Only the flag: the current bounds are the maximized ones and would overwrite those to come
      // back to. An entry first made here has no size and counts as unusable below.
      kept_[Shown()].Maximized = true;
    } else if (Bounds b = win.GetBounds(); b.w > 0 && b.h > 0) {
      Place& p = kept_[Shown()];
      p.X = b.x, p.Y = b.y, p.Width = b.w, p.Height = b.h;
      p.Maximized = false;
    }
  }
  // Flipped only after the old page's place is recorded, because Shown() follows it.
  project_ = project;
  const int min_w = project ? kProjectMinW : kStartMinW;
  win.SetMinimumSize(min_w, kMinH);
  if (win.FullScreen()) return;

  auto it = kept_.find(Shown());
  if (it == kept_.end() || it->second.Width <= 0 || it->second.Height <= 0) {
    const Bounds now = win.GetBounds();
    Place made;
    made.Width = project ? kProjectW : kStartW;
    made.Height = project ? kProjectH : kStartH;
    made.Maximized = project;
    // Centred on the current window: from (100, 100, 900, 600), a project gets x = 100 + (900 -
    // 1440) / 2 = -170 and y = 100 + (600 - 900) / 2 = -50.
    made.X = now.x + (now.w - made.Width) / 2;
    made.Y = now.y + (now.h - made.Height) / 2;
    it = kept_.insert_or_assign(Shown(), made).first;
  }
  const Place target = it->second;
  if (win.Maximized() && target.Maximized) return;

  placeWindow(win, {target.X, target.Y, std::max(target.Width, min_w), std::max(target.Height, kMinH)},
              target.Maximized);
}

void WindowStates::Moved(PlaceWindow& win) {
  timer_->Restart([this, &win] {
    // The window's state is read when the posted closure runs, not when it moved. Both this and
    // win must outlive the closures still waiting.
    post_([this, &win] {
      if (win.Maximized() || win.FullScreen() || win.Minimized()) return;
      if (Bounds b = win.GetBounds(); b.w > 0 && b.h > 0) Rested(b);
    });
  });
}

void WindowStates::Rested(Bounds b) {
  Place& p = kept_[Shown()];
  p.X = b.x, p.Y = b.y, p.Width = b.w, p.Height = b.h;
  p.Maximized = false;
}

}  // namespace tandrel::cmd_app
