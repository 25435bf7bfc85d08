// Live previews of the one selected screen: a resting captured Android
// screen is brought to life after a short dwell as a preview mirror run,
// moved by a jump to another screen of the same commit, and ended by ten
// minutes without input, a capture, Live, a walk by hand, or the project's
// close. What the window tells the model of the selection, and what it asks
// back for the chip and the picture.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/map/map.h"
#include "app/root/project_settings.h"
#include "base/context.h"

namespace tandrel::coreproc {
struct Core;
}

namespace tandrel::app {

class Project;
struct CaptureQuestion;
struct LiveOrigin;
struct mirrorView;

inline constexpr std::chrono::milliseconds kPreviewDwell{400};
inline constexpr std::chrono::seconds kPreviewIdle{600};
inline constexpr size_t kPreviewReasonLine = 160;
inline constexpr std::chrono::seconds kPreviewJumpWait{120};
inline constexpr std::string_view kPreviewTarget = "android-host-mirror";

inline constexpr std::string_view kPreviewNotReplayable = "Its state can't be replayed exactly, so it stays a picture.";
inline constexpr std::string_view kPreviewNeedsTrust = "Start Live first: a preview runs only what you already allowed.";
inline constexpr std::string_view kPreviewNeedsTools = "A preview needs Java and Gradle on this computer.";

// The selection changed (want: the window has a screen to preview): the
// dwell starts again, and a found Android frame captured on fixture data,
// with a stored frame and not a card, is planned once it ends. UI thread.
void PreviewSelect(Project& p, bool want, const MapFrame& f);
// The canvas frame id a ready preview shows, else empty.
std::string PreviewFrame(Project& p);
// True while a plan is under way for that frame, or a preview of it runs but
// shows no frame yet.
bool PreviewStartingOn(Project& p, const std::string& frame);
// Why the frame can't be previewed; empty when nothing is known against it.
std::string PreviewReason(Project& p, const std::string& frame);
// A preview mirror run is running. Any thread: never makes a view.
bool previewRunning(const Project& p);
// Ends the running preview, then runs then (at once when none runs).
void PreemptPreview(Project& p, std::function<void()> then);
void StopPreview(Project& p);

// The run's side, UI thread: the first display frame was shown; an input
// went to the preview (the idle timer starts again); every mirror run's end,
// after its state was cleared; a preview run that failed to start.
void previewReady(Project& p);
void previewTouch(Project& p);
void previewEnded(mirrorView& v);
void previewFailed(mirrorView& v, const std::string& frame, std::string_view failure);
// The close: no timer of the preview fires any more.
void previewClosed(Project& p);

// What a plan is made from, copied on the UI thread.
struct previewAsk {
  const coreproc::Core* core = nullptr;
  std::string running;  // the running preview's commit, else empty
  MapFrame frame;
  CaptureSettings held;
  std::vector<std::string> approved;
};
// A plan: a non-empty reason means no preview; an origin without a question
// means the running preview can move there.
struct previewPlanned {
  std::shared_ptr<const LiveOrigin> origin;
  std::shared_ptr<const CaptureQuestion> question;
  std::string reason;
};
// Worker: the origin of the frame and, unless the running preview can move
// there, the question that starts one.
previewPlanned previewPlan(const base::Context& ctx, Project& p, const previewAsk& ask);

using previewPlanFunc = std::function<previewPlanned(const base::Context&, Project&, const previewAsk&)>;
using previewStartFunc = std::function<void(Project&, std::shared_ptr<const CaptureQuestion>)>;
// Starts a preview mirror run for the question, its panel not opened.
void launchPreview(Project& p, std::shared_ptr<const CaptureQuestion> q);

// The first line of a failure, cut to fit a reason.
std::string previewLine(std::string_view failure);

}  // namespace tandrel::app
