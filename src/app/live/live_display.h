// The live display of a mirror run: the core's loopback stream of RGBA
// frames with a pool of pictures and one latest slot, the person's input
// written back as JSON lines, and the device's clipboard.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/root/post.h"
#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "coreproto/display.h"

namespace tandrel::store {
struct ProjectView;
}

namespace tandrel::app {

struct Map;
struct MapFrame;

// The map frame of the live run's newest stored after-frame ("after" or
// "settled", of that run); false and an empty frame when there is none.
bool latestLiveFrame(const store::ProjectView* view, const Map* map, std::string_view run_id, MapFrame& out);

// What a display needs of the mirror run that owns it.
struct LiveRun {
  // A call of the run's core session ("mirror/display", "mirror/clipboard").
  std::function<base::Result<base::RawJson>(const base::Context&, std::string_view verb,
                                            const base::RawJson& params)>
      Call;
  std::string JobID;            // the run's mirror job: a run makes its display once the job runs
  base::Context Context;        // the project's: the display ends with it
  PostFunc Post;                // to the UI thread
  // UI thread: ends the mirror run; the sentence, when not empty, is its error.
  std::function<void(std::string sentence)> Stop;
  // UI thread: a frame at or past the floor can be taken (the state's LiveReady).
  std::function<void()> Shown;
  bool InputOnly = false;  // the origin asked for native rendering ("liveRenderer" "cef")
  // The writer's thread, with the display's context, before the writer first
  // takes inputs: a test holds the writer there to order it after a stop.
  std::function<void(const base::Context&)> WriterStarts;
};

inline constexpr size_t kLiveInputQueue = 64;
inline constexpr size_t kLiveAndroidText = 1024;
inline constexpr std::string_view kLiveAsciiOnly =
    "This emulator currently accepts plain ASCII text, up to 1024 bytes at once.";
inline constexpr std::string_view kLiveKeepTyped =
    "This device can show typed text in its system keyboard. Choose Keep typed text in captures to type here.";

// The sentence refusing typed text the device cannot take (one of the two
// above), or empty. text_safe_only: the newest device frame says the device
// shows typed text only in captures that keep it.
std::string liveTypingRefusal(std::string_view platform, bool text_safe_only, const coreproto::DisplayInput& in);

// A frame taken from the display; the window hands it back when drawn.
using LiveFrame = std::unique_ptr<coreproto::DisplayFrame>;

// Pictures to read the next frames into; offered to and taken from without
// waiting, and holding at most three.
class framePool {
 public:
  LiveFrame take();
  void offer(LiveFrame f);  // dropped when full

 private:
  std::mutex mu_;
  std::array<LiveFrame, 3> slots_;
};

// One authenticated display connection.
struct displayClient {
  int conn = -1;
  std::atomic<coreproto::DisplayFrame*> latest{nullptr};  // owned; none after a take
  std::atomic<uint64_t> latestSeq{0};                     // the sequence last put there
  std::atomic<bool> queued{false};
  framePool free;
  bool ordered = false;  // input-only: inputs carry sequence numbers
  std::atomic<uint64_t> floor{0};
  std::function<void()> shows;

  std::mutex mu;  // guards inputs, nextSequence, woken, ended and endBy
  std::vector<coreproto::DisplayInput> inputs;
  uint64_t nextSequence = 0;
  bool woken = false;
  bool ended = false;  // no input is queued any more; what waits is still sent
  std::chrono::steady_clock::time_point endBy;  // when the writer gives up on what waits
  std::condition_variable wake;

  ~displayClient();
  base::Status read(const base::Context& ctx);
  base::Status readNative(const base::Context& ctx);
  // Sends queued inputs in order until the end, then what was queued before it.
  base::Status write();
  void showFrom(uint64_t floor);
};

// The answer of "mirror/display", checked, and its connection.
struct dialedDisplay {
  int conn = -1;
  bool inputOnly = false;
};
base::Result<dialedDisplay> dialLiveDisplay(const base::Context& ctx, const LiveRun& run);

// Owned by one mirror run; every method but the constructor runs on the UI thread.
class LiveDisplay : public std::enable_shared_from_this<LiveDisplay> {
 public:
  static std::shared_ptr<LiveDisplay> Make(LiveRun run);
  ~LiveDisplay();

  // Starts the connection once; never after End.
  void startLiveDisplay();
  // The newest frame at or past the floor, not yet taken; none otherwise.
  LiveFrame TakeLiveFrame();
  void ReleaseLiveFrame(LiveFrame f);
  // Queues an input; false when it is refused or the run is stopped.
  bool SendLive(coreproto::DisplayInput in);
  // done(text, error) is always called on the UI thread.
  void CopyLive(bool cut, std::function<void(std::string, base::Status)> done);
  void showFrom(uint64_t floor);
  // The run stopped or its job ended: the inputs queued before are sent (each
  // within the write limit, all within one from the end), the connection
  // closes quietly and every worker is joined.
  void End();

  bool Connected();
  // Inputs waiting for the writer.
  size_t Waiting();

 private:
  explicit LiveDisplay(LiveRun run) : run_(std::move(run)) {}
  base::Status followLiveDisplay();
  void liveError(base::Error err);
  std::shared_ptr<displayClient> client();

  LiveRun run_;
  std::atomic<bool> stopped_{false};
  bool started_ = false;
  base::Context ctx_;
  base::CancelFunc cancel_;
  std::mutex mu_;  // guards display_; never held with a client's mutex
  std::shared_ptr<displayClient> display_;
  std::jthread worker_;
  std::vector<std::jthread> copies_;
};

}  // namespace tandrel::app
