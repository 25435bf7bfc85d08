// Live screens of an open project: walking by hand, the live display and previews, and play mode's
// transitions.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/live/preview.h"
#include "app/root/project.h"
#include "app/root/topic.h"
#include "app/root/workers.h"
#include "base/result.h"

namespace tandrel::app {

class LiveScreens final : public Topic {
 public:
  // Made after capturing: hooks walks by hand and previews onto its capture start.
  explicit LiveScreens(Project& p);
  // The preview's timers post nothing once the project closed, and the
  // mirror view goes unless a run still holds it (preview.cpp).
  void closing() override;

  // Live screens (live_origin.cpp). UI thread, no store access: empty when
  // Live can start on the frame, else the sentence for the person.
  std::string LiveUnavailable(const MapFrame& frame) const;
  // Play mode (play.cpp): a frame's transitions with the places of their
  // presses in their scenes, read on a worker (30 s); done runs on the UI
  // thread, always without an error.
  void LoadTransitions(std::string_view frame_id,
                       std::function<void(std::vector<app::Transition>, base::Status)> done);
  // Starts fn on a worker this topic owns and joins before the store goes.
  void mirrorWork(std::function<void()> fn);
  // Live previews (preview.cpp): the two steps that do real work, planning a
  // frame's preview on a worker and starting its mirror run; tests replace
  // them. UI thread.
  previewPlanFunc previewPlanner = previewPlan;
  previewStartFunc previewStarter = launchPreview;

 private:
  Project& p_;
  // Walking by hand (mirror.cpp): the question and launch workers of mirror
  // runs, each with its end flag, joined as the topic goes, before the store
  // and context go.
  Workers mirrorWorkers_;
};

inline LiveScreens& Project::live() const { return static_cast<LiveScreens&>(*live_); }

}  // namespace tandrel::app
