// Finding the server's own project and reading its store without changing it.
#include "app/code/core_project.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <utility>

#include "app/code/code_views.h"
#include "app/root/actions.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "app/root/project_settings.h"
#include "app/root/recents.h"
#include "app/root/repos.h"
#include "app/root/words.h"
#include "base/format.h"
#include "gitx/repo.h"
#include "paths/paths.h"
#include "store/blobs.h"
#include "store/capture/runs.h"
#include "store/engine/errors.h"

namespace tandrel::app {

// Finds the project a server repo has on this computer, reads its store and files which server
// steps reached each endpoint, so that client calls can be matched to them. coreProject goes from
// repo to root commit to database and reuses a cached record while the database's stamp is the
// same; otherwise readCoreProject opens the store and readOpen passes each walk to addWalk, which
// fills Reaches and runs. ReachesOf answers from those two tables, with serverRun::records judging
// the walk and CoreReach::holds the call. What goes wrong on the way ends up in the record's Why
// and WhyHelp.
int64_t CoreProject::OwnJourneys() const {
  int64_t n = 0;
  for (const CoreJourney& j : Journeys) n += j.Driven ? 0 : 1;
  return n;
}

// Takes what follows the last slash: "a/b/3" gives "3", and "3" stays as it is. The result is a
// view into the argument and must not outlive it.
std::string_view stepKey(std::string_view step_id) {
  size_t slash = step_id.rfind('/');
  return slash == std::string_view::npos ? step_id : step_id.substr(slash + 1);
}

// Wall time of the start, and that plus the furthest step offset on the monotonic clock. With
// MonoStart 1000 and a last step ending at 4500, the end is 3500 ms after the start. A start that
// doesn't parse gives two zero times, which records takes as unknown.
std::pair<wallTime, wallTime> runSpan(const std::vector<store::StepView>& steps, const model::Run& run) {
  auto start = parseRFC3339(run.WallStart);
  if (!start) return {};
  int64_t ms = 0;
  // Starting from 0 keeps a step time below the run's start from putting the end before the start.
  for (const store::StepView& s : steps) ms = std::max({ms, s.MonoStart - run.MonoStart, s.MonoEnd - run.MonoStart});
  return {*start, *start + std::chrono::milliseconds(ms)};
}

clientWalk clientWalkOf(const store::Walk& walk, const ServerCalls& calls,
                        const std::unordered_map<std::string, const model::Run*>& runs,
                        const store::JourneyView& journey) {
  clientWalk w;
  w.journey = walk.JourneyID.empty() ? journey.ID : walk.JourneyID;
  for (const store::StepView& s : walk.Steps) {
    // Added before the lookup of calls, so a step that called nothing still counts as walked.
    w.steps.insert(std::string(stepKey(s.ID)));
    auto it = calls.steps.find(s.ID);
    if (it == calls.steps.end()) continue;
    for (const auto* list : {&it->second.Calls, &it->second.Late}) {
      for (const ServerCall& c : *list) {
        for (const std::string& id : c.RequestIDs) {
          // Empty ids are left out, or two requests without an id would seem to be the same one.
          if (!id.empty()) w.ids.insert(id);
        }
      }
    }
  }
  auto run = runs.find(walk.RunID);
  std::tie(w.start, w.end) = runSpan(walk.Steps, run == runs.end() || !run->second ? model::Run{} : *run->second);
  return w;
}

// Tells whether this server run took place during the client's walk. Request ids decide alone when
// the run has some; without them the run must be driven, belong to the same journey, have its
// steps among the walk's and overlap it in time.
bool serverRun::records(const clientWalk* walk) const {
  if (walk == nullptr) return false;
  if (!ids.empty()) {
    for (const std::string& id : ids) {
      if (walk->ids.contains(id)) return true;
    }
    return false;
  }
  if (!driven || journey.empty() || journey != walk->journey || steps.empty()) return false;
  // Only the run's steps are looked up, so the walk may have more: a run of 1 and 3 fits a walk of
  // 1, 2 and 3, but not the other way round.
  for (const std::string& k : steps) {
    if (!walk->steps.contains(k)) return false;
  }
  // With either time unknown, the journey and steps are enough.
  if (start == wallTime{} || walk->start == wallTime{}) return true;
  // Spans that only touch count as overlapping: one ending at 10:05 fits one starting at 10:05.
  return !(start > walk->end) && !(walk->start > end);
}

// Compares request ids when both sides have them, and then a miss is final. The step key is asked
// only when one side has no ids. The text says which of the two matched.
std::pair<bool, std::string> CoreReach::holds(std::string_view client_step_key, const ServerCall& call) const {
  if (!requestIDs.empty() && !call.RequestIDs.empty()) {
    for (const std::string& id : requestIDs) {
      if (std::find(call.RequestIDs.begin(), call.RequestIDs.end(), id) != call.RequestIDs.end()) {
        return {true, "request id"};
      }
    }
    return {false, ""};
  }
  if (stepKey(StepID) == client_step_key) return {true, "step"};
  return {false, ""};
}

std::vector<CoreReach> CoreProject::ReachesOf(std::string_view client_step_key, const clientWalk* walk,
                                              const ServerCall& call) const {
  std::vector<CoreReach> out;
  auto reaches = Reaches.find(call.Key);
  if (reaches == Reaches.end()) return out;
  for (const CoreReach& r : reaches->second) {
    auto run = runs.find(r.RunID);
    const bool known = run != runs.end();
    if (known && run->second.records(walk)) {
      auto [same, by] = r.holds(client_step_key, call);
      // The run did record this walk, so a reach that doesn't match belongs to a different call
      // and is dropped, not listed as a mere reach of the endpoint.
      if (!same) continue;
      // The mark goes on the copy in out; the record itself is shared and stays as it was read.
      CoreReach& got = out.emplace_back(r);
      got.SameRequests = true;
      got.SameBy = by;
    } else {
      CoreReach& got = out.emplace_back(r);
      if (known) got.Driven = run->second.driven;
    }
  }
  return out;
}

namespace {

// Pads the nanoseconds to nine digits: 5 s and 42 ns give "5.000000042".
std::string mtimeText(const struct stat& st) {
  return base::Sprintf("%d.%09d", static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec));
}

bool isDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The requests of a server step: its "rails-window" entry when it has one
// (even an empty one), else its action's asserted server events.
std::vector<ServerCall> callsOf(serverRun& run, const std::map<std::string, std::vector<JoinRequest>>& windows,
                                const store::StepView& step) {
  std::vector<JoinRequest> reqs;
  if (auto it = windows.find(step.ID); it != windows.end()) {
    reqs = it->second;
  } else if (step.Action) {
    reqs = eventRequests(step.Action->AssertedEvents);
  }
  std::vector<ServerCall> calls;
  for (const JoinRequest& r : reqs) {
    addRequest(calls, false, r);
    // Gathers the ids on the run as a side effect; records depends on them.
    if (!r.RequestID.empty()) run.ids.insert(r.RequestID);
  }
  return calls;
}

CoreReach reachOf(store::Store& st, const std::unordered_map<std::string, std::string>& screens,
                  const store::JourneyView& journey, const store::StepView& step, const ServerCall& call) {
  CoreReach r;
  r.Journey = journey.ID;
  r.JourneyName = journey.Name.empty() ? journey.ID : journey.Name;
  r.RunID = step.RunID;
  r.StepID = step.ID;
  r.Seq = step.Seq;
  r.Action = ActionSentence(step.Action);
  r.Requests = call.Requests;
  r.requestIDs = call.RequestIDs;
  auto screenOf = [&](const store::FrameView& f) {
    auto it = screens.find(f.ScreenID);
    return it == screens.end() ? std::string() : it->second;
  };
  // The frame after the step is preferred; the one before it is used only when the first has no
  // image blob.
  for (auto [frame, at] : {std::pair{step.After.get(), "after"}, std::pair{step.Before.get(), "before"}}) {
    if (frame == nullptr || !frame->Image || frame->Image->Blob.empty()) continue;
    r.FrameID = frame->ID;
    r.At = at;
    r.Screen = screenOf(*frame);
    // A blob kept inline in the database has no file, and this store is
    // never written to.
    std::string file = paths::BlobPath(st.BlobDir(), frame->Image->Blob);
    struct stat is;
    if (::stat(file.c_str(), &is) == 0 && S_ISREG(is.st_mode)) r.Image = std::move(file);
    break;
  }
  // The picture may have come from the frame before, or from none; the screen after the step can
  // still give a name.
  if (r.Screen.empty() && step.After) r.Screen = screenOf(*step.After);
  return r;
}

serverRun addWalk(CoreProject& core, store::Store& st, const std::map<std::string, std::vector<JoinRequest>>& windows,
                  const std::unordered_map<std::string, std::string>& screens, const store::JourneyView& journey,
                  const store::Walk& walk, const model::Run& of) {
  serverRun run;
  run.driven = walk.Facets.Platform == "server";
  run.journey = walk.JourneyID.empty() ? journey.ID : walk.JourneyID;
  std::tie(run.start, run.end) = runSpan(walk.Steps, of);
  for (const store::StepView& step : walk.Steps) {
    run.steps.insert(std::string(stepKey(step.ID)));
    for (const ServerCall& call : callsOf(run, windows, step)) {
      auto& reaches = core.Reaches[call.Key];
      // The list is empty only at the first reach of a key, so Endpoints gets each key once, in
      // the order met.
      if (reaches.empty()) core.Endpoints.push_back(call.Key);
      reaches.push_back(reachOf(st, screens, journey, step, call));
    }
  }
  // Stored after the loop, since callsOf is still adding request ids to run until then.
  core.runs[walk.RunID] = run;
  return run;
}

base::Status readOpen(const base::Context& ctx, CoreProject& core, store::Store& st, std::string_view root_commit) {
  if (auto project = store::GetProject(ctx, st, root_commit)) {
    core.Path = project->Path;
    core.ProjectName = project->Name;
  } else if (!base::Is(project.error(), store::ErrNotFound)) {
    // A store with no project row is accepted, and Path and ProjectName are then left unset; other
    // errors end the read.
    return base::Fail(project.error());
  }
  store::ProjectView view = TRY(store::LoadProject(ctx, st));
  core.Found = true;
  core.Runs = static_cast<int64_t>(view.Runs.size());
  for (const model::Run& r : view.Runs) {
    if (std::find(core.Commits.begin(), core.Commits.end(), r.Commit) == core.Commits.end()) {
      core.Commits.push_back(r.Commit);
    }
  }
  const std::string name = ServerName(core.Repo);
  // Only explains the empty page; the read goes on, as journeys may exist without runs.
  if (view.Runs.empty()) {
    core.Why = name + " has no captures in Tandrel yet.";
    core.WhyHelp = "Capture it, to see which of its screens reach these endpoints.";
  }
  auto windows = TRY(windowsByStep(ctx, st));
  std::unordered_map<std::string, std::string> screens;
  for (const store::ScreenView& s : view.Screens) screens.emplace(s.ID, s.Name);
  // Keys and pointers both refer into view.Runs, so view must stay unchanged while this map is
  // used.
  std::unordered_map<std::string_view, const model::Run*> runs;
  for (const model::Run& r : view.Runs) runs.emplace(r.ID, &r);
  const model::Run none;
  for (const store::JourneyView& j : view.Journeys) {
    // A journey counts as driven only when it has walks and each of them is.
    bool driven = !j.Walks.empty();
    for (const store::Walk& w : j.Walks) {
      auto run = runs.find(w.RunID);
      // addWalk must stay on the left of the &&: on the right it would be skipped after the first
      // walk that isn't driven, and the reaches of the later walks would be lost.
      driven = addWalk(core, st, windows, screens, j, w, run == runs.end() ? none : *run->second).driven && driven;
    }
    core.Journeys.push_back(CoreJourney{j.Name, driven});
  }
  return base::Ok();
}

}  // namespace

// Builds the cache key from the root commit, the database's modification time and, when the
// write-ahead log has content, the log's time and size. Zero bytes keep the parts from running
// together. Empty means the database file can't be found.
std::string storeStamp(std::string_view root_commit, const std::string& db_path) {
  struct stat db;
  if (::stat(db_path.c_str(), &db) != 0) return "";
  std::string key(root_commit);
  key += '\0';
  key += mtimeText(db);
  // An empty log holds nothing beyond the main file; SQLite makes one when
  // a read-only connection opens a file that has none, which must not make
  // the next load read again.
  struct stat wal;
  if (::stat((db_path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) {
    key += '\0';
    key += mtimeText(wal);
    key += '\0';
    key += std::to_string(static_cast<int64_t>(wal.st_size));
  }
  return key;
}

base::Result<std::map<std::string, std::vector<JoinRequest>>> windowsByStep(const base::Context& ctx,
                                                                           store::Store& st) {
  store::EvidenceFilter f;
  f.Kind = "rails-window";
  std::map<std::string, std::vector<JoinRequest>> out;
  for (const model::Evidence& ev : TRY(store::ListEvidence(ctx, st, f))) {
    if (ev.StepID.empty() || ev.Blob.empty()) continue;
    auto bytes = store::ReadBlob(ctx, st, ev.Blob);
    // An unreadable blob makes no entry, so unless other evidence does, callsOf falls back to the
    // step's asserted events.
    if (!bytes) continue;
    // Makes the entry before the requests are known: a window without requests leaves an empty
    // list, which callsOf takes as the answer.
    auto& reqs = out[ev.StepID];
    for (JoinRequest& r :
         windowRequests(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
      reqs.push_back(std::move(r));
    }
  }
  return out;
}

base::Status readCoreProject(const base::Context& ctx, CoreProject& core, std::string_view root_commit) {
  const std::string key(root_commit);
  // Another project's store: read-only, so nothing of it changes, no lock is
  // held and its stamp stays what it was.
  auto st = TRY(store::Store::openAt(ctx, paths::ProjectDB(key), paths::BlobDir(key), store::OpenMode::kReadOnly));
  base::Status read = readOpen(ctx, core, *st, root_commit);
  // Closed before the outcome of the read is looked at, so a failed read doesn't leave the store
  // open. When both fail, both errors are reported.
  base::Status closed = st->Close();
  if (!read && !closed) return base::Fail(base::Join({read.error(), closed.error()}));
  if (!read) return read;
  return closed;
}

// Returns a record on each path, not an error: when there is nothing to read, Why and WhyHelp hold
// the reason.
std::shared_ptr<const CoreProject> coreProject(const base::Context& ctx, Project& p, std::string_view repo) {
  auto core = std::make_shared<CoreProject>();
  core->Repo = std::string(repo);
  core->Name = RepoName(repo);
  const std::string name = ServerName(repo);

  const std::string folder = p.RepoFolder(repo);
  const std::string recents = p.recentsFile();
  // The recents are asked first, by folder and then by repo; git is run only when neither is
  // listed there.
  std::string root = recentRootCommit(recents, folder);
  if (root.empty() && folder != repo) root = recentRootCommit(recents, repo);
  if (root.empty()) {
    if (!isDir(folder)) {
      core->Why = name + " isn't on this computer.";
      core->WhyHelp = "No folder at " + TildePath(folder) + ", so Tandrel can't tell whether " + name +
                      " is a project here.";
      return core;
    }
    auto got = gitx::RootCommit(ctx, folder);
    if (!got) {
      core->Why = "Couldn't read " + name + "'s folder.";
      core->WhyHelp = "git couldn't read " + TildePath(folder) + ": " + PlainError(got.error());
      return core;
    }
    root = *got;
  }
  // Checked before a store is opened, so the project doesn't read itself as its own server.
  if (root == p.RootCommit) {
    core->Why = name + " is this project.";
    return core;
  }
  // The root commit names a store file: nothing but a project key may.
  if (!validProjectKey(root)) {
    core->Why = "Couldn't read " + name + "'s folder.";
    core->WhyHelp = base::Sprintf("git gave %q as its root commit", root);
    return core;
  }
  core->RootCommit = root;
  const std::string db = paths::ProjectDB(root);
  // Taken before the read: if the store is written to meanwhile, the kept stamp is the older one
  // and the next call reads again.
  const std::string stamp = storeStamp(root, db);
  if (stamp.empty()) {
    core->Why = name + " isn't open in Tandrel.";
    core->WhyHelp = "Open a clone of it and capture it, to see which of its screens reach these endpoints.";
    return core;
  }
  {
    // Released before the read, so a slow store doesn't hold up other callers. Two calls may then
    // both read, and the later one's record stays in the cache.
    std::lock_guard lock(p.code().core.mu);
    if (auto it = p.code().core.entries.find(repo); it != p.code().core.entries.end() && it->second.key == stamp) {
      return it->second.core;
    }
  }
  p.code().core.reads.fetch_add(1);
  if (auto st = readCoreProject(ctx, *core, root); !st) {
    // A new record, because the failed read may have filled core in part. It isn't cached, so the
    // next call tries again.
    auto fresh = std::make_shared<CoreProject>();
    fresh->Repo = core->Repo;
    fresh->Name = core->Name;
    fresh->RootCommit = root;
    fresh->Why = "Couldn't read " + name + "'s project.";
    if (const auto* v = base::As<store::SchemaVersions>(st.error())) {
      fresh->WhyHelp = base::Sprintf(
          "store: %s's project is at schema version %d and this Tandrel reads %d; open it once to bring it up to "
          "date",
          name, v->file, v->reads);
    } else {
      fresh->WhyHelp = st.error().Message();
    }
    return fresh;
  }
  std::lock_guard lock(p.code().core.mu);
  p.code().core.entries[std::string(repo)] = coreCache::cachedCore{stamp, core};
  return core;
}

// The checks below rely on this for a Calls that isn't null.
bool Snapshot::CallsServer() const { return Calls && !Calls->steps.empty(); }

std::string Snapshot::Server() const {
  if (!CallsServer() || Calls->server.empty()) return "";
  return ServerName(Calls->server);
}

std::shared_ptr<const CoreProject> Snapshot::ServerProject() const {
  return CallsServer() ? Calls->core : nullptr;
}

void CodeViews::RepoMoved(std::string_view repo) {
  p_.app_->assertUI();
  // CallsServer comes first because the second test goes through Calls. A move of a repo other
  // than this snapshot's server needs no reload.
  if (!p_.snap_.CallsServer() || p_.snap_.Calls->server != repo) return;
  p_.reload();
}

}  // namespace tandrel::app
