// Opening a folder as a project: git finds the top folder and root commit,
// the store of that root commit is opened, the project record kept current
// and the first snapshot read. Every failure after the store opened releases
// what was made before it returns.
#include <sys/stat.h>

#include "app/agents/agent_runs.h"
#include "app/capture/capture_setup.h"
#include "app/capture/capturing.h"
#include "app/map/devices.h"
#include "app/map/looks.h"
#include "app/open/compose.h"
#include "app/open/project_open.h"
#include "app/review/comments_ops.h"
#include "app/review/task_ops.h"
#include "app/root/app.h"
#include "app/root/demo.h"
#include "app/root/local_writes.h"
#include "app/root/project.h"
#include "app/root/words.h"
#include "base/format.h"
#include "base/log.h"
#include "gitx/command.h"
#include "gitx/repo.h"
#include "paths/paths.h"
#include "project/project.h"
#include "store/capture/runs.h"
#include "store/engine/errors.h"

namespace tandrel::app {

base::Result<std::shared_ptr<Project>> openProject(const base::Context& ctx, App* app,
                                                   std::string_view path) {
  std::string abs = TRY(paths::Abs(path));
  struct stat st;
  if (::stat(abs.c_str(), &st) != 0) return base::Fail(base::PathErrno("stat", abs, errno));
  if (!S_ISDIR(st.st_mode)) return base::Fail(base::Errorf("%s is not a folder", abs));

  std::string root, root_commit;
  auto top = gitx::TopLevel(ctx, abs);
  if (!top) {
    root_commit = recentRootCommit(app->dataFile("recents.json"), abs);
    if (root_commit.empty()) return base::Fail(notARepository(abs, top.error()));
    base::Log("app", "git couldn't read %s (%v); opening it by its known root commit", abs, top.error());
    root = abs;
  } else {
    auto resolved = project::ResolveProject(ctx, *top);
    if (!resolved) {
      if (base::Is(resolved.error(), gitx::ErrNotFound)) return base::Fail(noCommits(*top, resolved.error()));
      return base::Fail(resolved.error());
    }
    root = resolved->Repo;
    root_commit = resolved->RootCommit;
  }
  return loadProject(ctx, app, std::move(root), std::move(root_commit), false);
}

base::Result<std::shared_ptr<Project>> openDemo(const base::Context& ctx, App* app) {
  const DemoBundle& bundle = *app->demo_;
  if (auto st = unpack(bundle); !st) return base::Fail(base::Errorf("unpack: %w", st.error()));
  return loadProject(ctx, app, paths::Join(paths::ProjectDir(bundle.ID), "source.git"), bundle.ID, true);
}

base::Result<std::shared_ptr<Project>> loadProject(const base::Context& ctx, App* app, std::string root,
                                                   std::string root_commit, bool demo) {
  // 1. The store; nothing else is made yet. A damaged one is left as it is
  // until the person chooses to set it aside, and so is the log of one that
  // is gone.
  if (auto gone = goneStore(paths::Base(root), paths::ProjectDB(root_commit))) return base::Fail(gone->Err());
  auto opened = store::Store::Open(ctx, root_commit);
  if (!opened) {
    if (auto pr = damagedStore(paths::Base(root), paths::ProjectDB(root_commit), opened.error())) {
      return base::Fail(pr->Err());
    }
    return base::Fail(opened.error());
  }
  auto st = *opened;

  // 2. The project, with a context of its own (not the open's).
  std::shared_ptr<Project> p = newProject(app);
  p->Root = root;
  p->RootCommit = root_commit;
  p->Name = paths::Base(root);
  p->Demo = demo;
  p->st_ = st;
  p->files_ = gitx::NewReader(root);
  auto [pctx, stop] = base::WithCancel(base::Background());
  p->ctx_ = pctx;
  p->stop_ = stop;
  p->settings = loadSettings(root_commit);
  for (const auto& [id, words] : p->settings.TasksNotKept) p->tasks().taskState->kept[id] = notKept{words, false};
  p->comments().linksFollowed_ = loadLinkState(root_commit);

  // 3. From here every failure releases the context, the git reader and the store.
  auto fail = [&](base::Error err) -> base::Result<std::shared_ptr<Project>> {
    p->stop_();
    // A store that opened but can't be read as ours is damaged all the same;
    // it is closed before the person may set it aside.
    std::optional<Problem> damaged = damagedStore(paths::Base(root), paths::ProjectDB(root_commit), err);
    std::vector<base::Error> errs{std::move(err)};
    if (auto s = p->files_->Close(); !s) errs.push_back(s.error());
    if (auto s = p->st_->Close(); !s) errs.push_back(s.error());
    p->closed_ = true;
    if (damaged) {
      for (size_t i = 1; i < errs.size(); ++i) base::Log("app", "close %s: %v", root, errs[i]);
      return base::Fail(damaged->Err());
    }
    return base::Fail(base::Join(std::move(errs)));
  };

  // 4. The project record.
  auto rec = store::GetProject(ctx, *st, root_commit);
  if (!rec) {
    if (!base::Is(rec.error(), store::ErrNotFound)) return fail(rec.error());
    model::Project fresh;
    fresh.ID = root_commit;
    fresh.RootCommit = root_commit;
    fresh.Name = p->Name;
    fresh.Path = root;
    if (auto s = store::PutProject(ctx, *st, fresh); !s) return fail(s.error());
  } else {
    if (!rec->Name.empty()) p->Name = rec->Name;
    if (rec->Path != root) {
      model::Project moved = *rec;
      moved.Path = root;
      if (auto s = store::PutProject(ctx, *st, moved); !s) base::Log("app", "keep where the project is: %v", s.error());
    }
  }

  // 5. Agent runs an earlier process left running.
  p->agents().recoverRuns(ctx);

  // 6. A set-up whose agent was working when the application quit.
  if (p->settings.SetupOf.Step == "agent" && !p->settings.SetupOf.Agent.empty()) {
    p->settings.SetupOf.Step = "brief";
    p->settings.SetupOf.Stopped = "Interrupted when Tandrel quit.";
  }

  // 7, 8. The first snapshot.
  MapChoices choices = app::choices(*p);
  auto snap = p->loadFirst(ctx, p->settings.MapCommit, choices);
  if (!snap) return fail(snap.error());
  p->snap_ = std::move(*snap);
  // Looks are pruned against the whole view only.
  if (!p->snap_.First) pruneLooks(*p, p->snap_);
  p->Version = 1;

  // A set-up test that failed on a configuration mended since is not shown again.
  p->captureSetup().forgetStaleFailure();

  // 9. An earlier capture that left the map partial.
  if (const auto& mp = p->settings.MapPartialOf) {
    p->capturing().Capture = partialStatus(*mp);
  }

  // 10. The latest crawl result.
  p->capturing().Found = LatestDiscovery(*p);

  // 11. Ingests an earlier process never ended, for the start to resume.
  if (auto left = store::IncompleteIngests(ctx, *st)) {
    p->capturing().leftLanding_ = std::move(*left);
  } else {
    base::Log("app", "runs left landing: %v", left.error());
  }
  p->writes_ = std::make_shared<LocalWrites>(st, p->Name);
  return p;
}

}  // namespace tandrel::app
