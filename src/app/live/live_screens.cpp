// The live screens' topic: hooked onto capturing when it is made.
#include "app/live/live_screens.h"

#include "app/capture/capturing.h"
#include "app/live/mirror.h"

namespace tandrel::app {

LiveScreens::LiveScreens(Project& p) : p_(p) {
  // The hooks hold the project, which outlives every topic.
  Capturing::LiveHooks& hooks = p_.capturing().live;
  hooks.walking = [&p] { return mirrorRunning(p); };
  hooks.walk = [&p](std::shared_ptr<const CaptureQuestion> q) { StartMirror(p, std::move(q)); };
  hooks.previewing = [&p] { return previewRunning(p); };
  hooks.preemptPreview = [&p](std::function<void()> then) { PreemptPreview(p, std::move(then)); };
}

}  // namespace tandrel::app
