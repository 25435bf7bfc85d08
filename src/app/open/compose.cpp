// Makes a project with every topic, in the order they stand on one another,
// before anything can reach one: the open, the join and their workers.
#include "app/open/compose.h"

#include "app/agents/agent_runs.h"
#include "app/capture/capture_setup.h"
#include "app/capture/capturing.h"
#include "app/code/code_views.h"
#include "app/live/live_screens.h"
#include "app/map/map_ops.h"
#include "app/open/project_open.h"
#include "app/open/sharing.h"
#include "app/review/board_ops.h"
#include "app/review/comments_ops.h"
#include "app/review/plan_ops.h"
#include "app/review/task_ops.h"

namespace tandrel::app {

base::Result<std::unique_ptr<App>> NewApp(Options opts) {
  auto made = App::New(std::move(opts));
  if (made) (*made)->openers_ = {openProject, openDemo};
  return made;
}

std::shared_ptr<Project> newProject(App* app) {
  std::shared_ptr<Project> p(new Project());
  p->app_ = app;
  p->loader_ = loadSnapshot;
  p->code_ = std::make_unique<CodeViews>(*p);
  p->map_ = std::make_unique<MapOps>(*p);
  p->capturing_ = std::make_unique<Capturing>(*p);
  p->captureSetup_ = std::make_unique<CaptureSetup>(*p);
  p->live_ = std::make_unique<LiveScreens>(*p);
  p->comments_ = std::make_unique<Comments>(*p);
  p->boardEdits_ = std::make_unique<BoardEdits>(*p);
  p->planEdits_ = std::make_unique<PlanEdits>(*p);
  p->tasks_ = std::make_unique<TaskFolder>(*p);
  p->agents_ = std::make_unique<AgentRuns>(*p);
  p->sharing_ = std::make_unique<Sharing>(*p);
  return p;
}

}  // namespace tandrel::app
