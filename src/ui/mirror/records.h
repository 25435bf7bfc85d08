// The walk-by-hand panel's records: the device-mirror state the project
// model owns and the panel only reads, the inputs the panel sends back, the
// model's mirror operations, and the panel's own view state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "ui/fw/ui.h"
#include "ui/sheets/records.h"
#include "ui/theme/helpers.h"
#include "uiscene/image.h"

namespace tandrel::ui::mirror {

using Time = std::chrono::system_clock::time_point;

// The newest mirrored device frame.
struct MirrorFrame {
  int64_t Seq = 0;
  std::string Image;  // the picture file
  std::string SHA;
  int64_t W = 0, H = 0;  // picture pixels
};

// The element resolved under a press, in picture pixels.
struct MirrorHit {
  double X = 0, Y = 0;
  std::string FrameSHA;
  bool Found = false;
  std::string Label;
  fw::Rect Bounds;
};

// One sent input's round trip.
struct MirrorTiming {
  std::string Kind;
  int64_t Ms = 0;
  bool Settled = false;
};

// One input for the device. Kind is "tap", "longPress", "swipe", "type" or "back".
struct MirrorInput {
  std::string Kind;
  MirrorHit Hit;
  fw::Point To;  // a swipe's end, picture pixels
  int64_t DurationMs = 0;
  std::string Text;
  bool Safe = false;
  std::string DeviceType;  // "mouse" or "keyboard"
  Time Pressed;
};

// The project's device-mirror record. The model replaces the record for a
// new walk; the panel compares records by identity.
struct MirrorState {
  bool Open = false;
  bool Asking = false;
  std::shared_ptr<const sheets::CaptureQuestion> Question;
  bool Running = false;
  std::string Phase, Message;
  std::vector<std::string> Log;
  Time Started;  // zero before the walk starts
  std::optional<MirrorFrame> Frame;
  bool Ready = false;
  bool Sending = false;
  MirrorHit Pressed;
  int64_t Steps = 0;
  std::vector<MirrorTiming> Timings;
  std::string Outcome;
  std::string Err;
};

// The project model's mirror operations, called on the UI thread. An absent
// operation does nothing.
struct Ops {
  std::function<MirrorHit(double x, double y)> HitMirror;
  std::function<void(const MirrorInput&)> SendMirror;
  std::function<void(const sheets::CaptureQuestion&)> StartMirror;
  std::function<void()> StopMirror, OpenMirror, CloseMirror;
};

// The pointer press held on the device picture.
struct press {
  MirrorHit hit;
  float x = 0, y = 0;  // box units
  Time at;
  bool moved = false;
  double scaleX = 1, scaleY = 1;  // picture pixels per box unit
};

struct walkKey {
  const MirrorState* state = nullptr;  // compared, never read
  Time started;
  bool on = false;
  friend bool operator==(const walkKey&, const walkKey&) = default;
};

// The panel's view state; one per window, made with the window's post
// function. UI thread only, except that background decodes post results.
class Panel {
 public:
  using Post = std::function<void(std::function<void()>)>;
  using Clock = std::function<Time()>;
  // No post function: no frame picture is ever loaded.
  explicit Panel(Post post = {}, Clock now = {});
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  Post post;
  Clock now;
  std::map<std::string, std::shared_ptr<const fw::Bitmap>> bitmaps;
  std::map<std::string, bool> loading;
  std::string shown, wanted, failed, retried;
  double retryAt = 0;  // frame clock ms; 0: no retry scheduled
  uint64_t frames = 0;
  std::optional<press> held;
  std::string text;
  bool safe = false;
  walkKey walk;
  bool whatRuns = false;
  const sheets::CaptureQuestion* runsFor = nullptr;  // compared, never read
  bool showLog = false;
  theme::Measured window, panel, runs;

  // Drops every picture; a result still on its way is discarded.
  void forgetFrames();
  // Drops the press, the typed text and the safe flag.
  void forget();
  // The decoded picture of a frame file, or none while it loads or after it failed.
  std::shared_ptr<const fw::Bitmap> bitmap(const std::string& path);
  // Schedules the one retry of a failed picture (frame clock ms).
  void retryFailed(fw::Ui& ui, const std::string& path, bool running);
  // Where a finished decode lands (UI thread).
  void landed(const std::string& path, uint64_t generation, base::Result<uiscene::Image> result);

 private:
  struct tasks;
  std::shared_ptr<bool> alive_;
  std::unique_ptr<tasks> tasks_;
};

}  // namespace tandrel::ui::mirror
