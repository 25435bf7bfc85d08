// Preparing the capture question on a worker and handing it to the UI thread;
// the question's trust, its walk choices, and the command and folders shown.
#include "app/capture/capture_question.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <memory>

#include "app/capture/capture_setup.h"
#include "app/capture/capturing.h"
#include "app/capture/discovery.h"
#include "app/capture/walk_sheet.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "app/root/runes.h"
#include "base/format.h"
#include "base/log.h"
#include "corehost/host.h"
#include "gitx/command.h"
#include "gitx/repo.h"
#include "netfence/folders.h"
#include "paths/paths.h"

namespace tandrel::app {

// Gathers on a worker what a person must read before a capture, then lets the UI thread ask and
// change the choices. PrepareCapture copies settings, runs prepareCapture on the worker and posts
// the question or its error back. A project's own configuration takes precedence over the core;
// otherwise the commit is resolved, a core session tells what trust is needed, and targets are
// found before the walks built on them. The chosen walk and target are held as ids, and the
// methods that pick a walk set both together.
bool CaptureQuestion::Trusted() const {
  if (!Needed.empty()) return false;
  // Grants() applies the same condition, so a walk grant listed there also keeps the question
  // untrusted.
  if (const app::CaptureWalk* w = ChosenWalk(); w && !lookWithWay && !w->Grants.empty()) return false;
  return UnapprovedHosts.empty();
}

std::vector<coreproc::Request> CaptureQuestion::Grants() const {
  // The core's requests come first, then the walk's, with duplicates kept. Unapproved hosts are
  // not in this list, so it can be empty while Trusted() is false.
  std::vector<coreproc::Request> out = Needed;
  if (const app::CaptureWalk* w = ChosenWalk(); w && !lookWithWay) out.insert(out.end(), w->Grants.begin(), w->Grants.end());
  return out;
}

// The pointer leads into Walks and holds only until Walks changes. It is null when Walk is empty
// or names no entry.
const app::CaptureWalk* CaptureQuestion::ChosenWalk() const {
  if (Walk.empty()) return nullptr;
  for (const app::CaptureWalk& w : Walks) {
    if (w.ID == Walk) return &w;
  }
  return nullptr;
}

// An unknown id returns false and leaves the current walk and target as they were.
bool CaptureQuestion::ShowWalk(std::string_view id) {
  for (const app::CaptureWalk& w : Walks) {
    if (w.ID != id) continue;
    Walk = w.ID;
    Target = w.Target;
    return true;
  }
  return false;
}

bool CaptureQuestion::ChooseDrawing(std::string_view platform) {
  const app::CaptureWalk* pick = nullptr;
  for (const app::CaptureWalk& w : Walks) {
    if (w.Mirror || std::ranges::find(w.Draws, platform) == w.Draws.end()) continue;
    // The first ready walk wins; without one, the first listed match is taken. With A not ready
    // and B ready the pick is B, and with neither ready it is A.
    if (w.Ready) {
      pick = &w;
      break;
    }
    if (!pick) pick = &w;
  }
  if (!pick) return false;
  Walk = pick->ID;
  Target = pick->Target;
  return true;
}

// Takes the most specific check that has run: the walk's own, then its target's, then the
// project's. Without a chosen walk it starts at the chosen target.
ProjectDoctor CaptureQuestion::WalkTools() const {
  auto targetTools = [&](std::string_view id) -> const ProjectDoctor* {
    for (const CaptureTarget& t : Targets) {
      if (t.ID == id) return t.Tools.Ran ? &t.Tools : nullptr;
    }
    return nullptr;
  };
  if (const app::CaptureWalk* w = ChosenWalk()) {
    if (w->Tools.Ran) return w->Tools;
    if (const ProjectDoctor* d = targetTools(w->Target)) return *d;
    return Tools;
  }
  if (const ProjectDoctor* d = targetTools(Target)) return *d;
  return Tools;
}

std::string CaptureQuestion::CoreID() const {
  if (!core || !core->Manifest) return "";
  return core->Manifest->ID;
}

std::string noCommitWords(std::string_view commit) {
  constexpr size_t kShown = 80;
  std::string shown(runes::Prefix(commit, kShown));
  // The mark takes the place of the last character: 81 characters become 79 plus "…", while
  // exactly 80 stay whole.
  if (shown.size() < commit.size()) shown = std::string(runes::Prefix(commit, kShown - 1)) + "…";
  return base::Sprintf("No commit named %q in this repository.", shown);
}

std::string commitSubject(const base::Context& ctx, std::string_view repo, std::string_view commit) {
  // The closing "--" makes git read the commit as a revision and not as a file path.
  auto out = gitx::Run(ctx, repo, {"log", "-1", "--format=%s", std::string(commit), "--"});
  if (!out) return "";
  std::string_view s = *out;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::vector<std::string> absCommand(const coreproc::Core& core) {
  if (!core.Manifest) return {};
  std::vector<std::string> argv = core.Manifest->Command();
  // "bin/core" is joined to the core's folder, while a bare name such as "node" stays as it is, to
  // be looked up by name.
  if (!argv.empty() && !paths::IsAbs(argv[0]) && argv[0].find('/') != std::string::npos) {
    argv[0] = paths::Join(core.Dir, argv[0]);
  }
  return argv;
}

std::string App::captureCopy(const coreproc::Core& core, std::string_view commit) const {
  const std::string id = core.Manifest ? core.Manifest->ID : "";
  // 1.
  if (id == "nextjs") {
    // When no storage directory can be had, the choice falls through to the folders below.
    if (auto dir = netfence::StorageDirectory(); dir && !dir->empty()) return *dir;
  }
  // 2, 3.
  if (core.Manifest && core.Manifest->Level == 2) return paths::Join(coreCache_, id);
  // Each pair of commit and core gets its own folder: commit "4f2a" with core "web" gives
  // "4f2a-web". A level 2 core, handled above, uses one folder for all commits.
  return paths::Join(captureRoot_, std::string(commit) + "-" + id);
}

std::vector<app::CaptureWalk> Capturing::captureWalks(const base::Context& ctx, const coreproc::Core* core,
                                               corehost::Session* session, const std::vector<CaptureTarget>& targets,
                                               bool trusted, const coreproto::DetectResult& found,
                                               const app::CaptureSettings& settings) const {
  std::vector<app::CaptureWalk> out;
  // 1.
  if (found.Walks.empty()) return out;
  // 2.
  walkSheet sheet = newWalkSheet(p_, ctx, core, session, trusted, found.Walks, settings);
  // 3. For an id offered twice the later target counts.
  std::map<std::string_view, const CaptureTarget*> byID;
  for (const CaptureTarget& t : targets) byID[t.ID] = &t;
  // 4.
  for (const coreproto::Walk& w : found.Walks) {
    for (const std::string& id : w.Targets) {
      auto it = byID.find(id);
      // A walk yields one choice per known target that is not a mirror: targets "a", "b" and an
      // unknown "c" give two choices. Mirrors are added once each below.
      if (it == byID.end() || it->second->Mirror) continue;
      out.push_back(sheet.choice(w, *it->second));
    }
  }
  // 5.
  for (const CaptureTarget& t : targets) {
    // Walks by hand follow the core's own walks, and are reached only when the core reported at
    // least one walk.
    if (t.Mirror && t.ID != "android-host-mirror") out.push_back(walkByHand(t));
  }
  return out;
}

base::Result<CaptureQuestion> Capturing::prepareCapture(const base::Context& ctx, const coreproc::Core* core,
                                                        std::string_view commit,
                                                        const app::CaptureSettings& settings,
                                                        const std::vector<std::string>& approved) {
  // A folder moved away while open has no configuration to find: say so,
  // not that none was made.
  if (std::error_code ec; !std::filesystem::is_directory(p_.Root, ec)) {
    return base::Fail(Problem{base::Sprintf(kProjectFolderGone, p_.Root), "", ""}.Err());
  }
  // 1. The project's own configuration wins; a broken one is never passed over.
  auto config = recorder::Discover(p_.Root, p_.RootCommit);
  // An error here means a configuration was found but could not be used. Finding none is a success
  // with an empty value, which goes on to the core below.
  if (!config) return base::Fail(Problem{"Invalid capture.json: " + config.error().Message(), "", ""}.Err());
  if (*config) {
    auto found = std::make_shared<const recorder::DiscoveredConfig>(std::move(**config));
    // This runs on a worker, so the pointer is stored atomically for other threads that load it
    // the same way.
    std::atomic_store(&projectCapture_, found);
    return prepareProjectCapture(ctx, std::move(found), commit, approved);
  }
  // 2.
  if (!core) return base::Fail(Problem{std::string(kNoCaptureSetup), "", ""}.Err());
  // 3.
  auto resolved = gitx::RevParse(ctx, p_.Root, std::string(commit) + "^{commit}");
  // The "^{commit}" suffix makes git peel a tag to its commit and fail for a tree or blob. Missing
  // git gets its own message; other failures are logged and shown as an unknown commit.
  if (!resolved) {
    if (auto missing = gitMissing(resolved.error())) return base::Fail(missing->Err());
    base::Log("app", "resolve %q: %v", commit, resolved.error());
    return base::Fail(Problem{noCommitWords(commit), "", ""}.Err());
  }
  // 4.
  if (!p_.app_->supervisor()) return base::Fail(base::Error("app: no core supervisor"));
  const std::string id = core->Manifest ? core->Manifest->ID : "";
  auto options = std::make_shared<const coreproto::StringMap>(
      coreproto::StringMap{{"keptFlows", RecipeFile(p_.RootCommit, id)}});
  std::shared_ptr<corehost::Session> session =
      TRY(p_.app_->supervisor()->Session(*core, corehost::Project{p_.Root, "", options, std::nullopt}));
  // 5.
  CaptureQuestion q;
  q.Needed = TRY(session->TrustNeeded("capture", base::RawJson{}));
  const bool trusted = q.Needed.empty();
  // 6.
  bool shown = false;
  // The command and folder shown come from the request itself, so what is read is what gets
  // granted. If several requests have this gate, the last one is shown.
  for (const coreproc::Request& r : q.Needed) {
    if (r.Gate != "run-project") continue;
    q.Argv = r.Argv;
    q.Cwd = r.Cwd;
    shown = true;
  }
  if (!shown) {
    q.Argv = absCommand(*core);
    q.Cwd = p_.Root;
    // With no such request pending, the command is worked out the same way a request would be. If
    // that fails, no command is shown.
    if (auto r = coreproc::projectRequest(base::Background(), *core, p_.Root, q.Argv, p_.Root)) {
      q.Argv = r->Argv;
      q.Cwd = r->Cwd;
    } else {
      q.Argv.clear();
    }
  }
  // 7.
  q.Core = core->Manifest ? core->Manifest->DisplayName() : "";
  // The resolved commit is kept, not the text asked for, so a branch or HEAD that moves later does
  // not change what is captured.
  q.Commit = *resolved;
  q.Subject = commitSubject(ctx, p_.Root, q.Commit);
  q.Copy = p_.app_->captureCopy(*core, q.Commit);
  q.RunDir = paths::Join(paths::CacheDir(), "runs");
  if (core->Manifest) q.Declared = core->Manifest->Disclosure();
  q.Notice = std::string(kCaptureNotice);
  q.Tools = p_.app_->projectDoctor(core, p_.Root);
  // The question does not own the core, which must outlive it.
  q.core = core;
  // 8.
  TargetsFound targets = captureTargets(ctx, core, session.get(), trusted, q.Tools);
  q.Targets = std::move(targets.targets);
  q.TargetsNote = std::move(targets.note);
  coreproto::DetectResult found = std::move(targets.found);
  // 9.
  if (!trusted) {
    // Before trust, the walks and their targets come from this separate discovery. If it fails,
    // the targets and walks found in step 8 stay.
    if (auto walks = discoverWalks(ctx, core, session.get(), settings)) {
      q.Targets = describeTargets(*core, walks->Targets, q.Tools);
      q.TargetsNote = "Walk by hand shows once you trust this project.";
      found = std::move(*walks);
    }
  }
  // 10.
  for (const CaptureTarget& t : q.Targets) {
    // A mirror is chosen only when no other target is ready: a ready mirror listed before a ready
    // simulator still loses to it. With nothing ready, Target stays empty.
    if (t.Ready && !t.Mirror) {
      q.Target = t.ID;
      break;
    }
  }
  if (q.Target.empty()) {
    for (const CaptureTarget& t : q.Targets) {
      if (t.Ready) {
        q.Target = t.ID;
        break;
      }
    }
  }
  // 11.
  q.Walks = captureWalks(ctx, core, session.get(), q.Targets, trusted, found, settings);
  // 12.
  if (!trusted) {
    for (app::CaptureWalk& w : q.Walks) {
      // Only walks that trust would open are held back: those ready, or short of just their
      // folder. A walk unavailable for another reason keeps its own explanation.
      if (w.Needs.empty() || w.Plan || !(w.Ready || w.missingFolder())) continue;
      w.Ready = false;
      w.AwaitsTrust = true;
      w.Missing = "Opens once this project is trusted";
      w.MissingHelp = "Your first capture of another walk trusts it.";
    }
  }
  // 13.
  q.Walk = firstWalk(q.Walks);
  // The chosen walk's target replaces the one picked in step 10, which stands only when no walk is
  // chosen.
  if (const app::CaptureWalk* w = q.ChosenWalk()) q.Target = w->Target;
  return q;
}

// Must be called on the UI thread. For a guest, done runs before this returns; otherwise it runs
// later through post. It gets either a question with a good status, or null with an error.
void Capturing::PrepareCapture(std::string_view commit_in,
                               std::function<void(std::shared_ptr<CaptureQuestion>, base::Status)> done) {
  p_.app_->assertUI();
  // 1.
  if (isGuest(p_)) {
    done(nullptr, base::Fail(base::Error("Requires a local project. Leave this shared session and open the project locally.")));
    return;
  }
  // 2.
  std::string commit(commit_in);
  // An empty argument means the saved choice: HEAD when Latest is set, otherwise the saved commit,
  // and HEAD again if that is empty too.
  if (commit.empty()) commit = p_.settings.Capture.Latest ? "HEAD" : p_.settings.CaptureCommit;
  if (commit.empty()) commit = "HEAD";
  // 3. The worker works on copies of what belongs to the UI thread.
  const coreproc::Core* core = p_.Core;
  app::CaptureSettings held = p_.settings.Capture.held();
  std::vector<std::string> approved = p_.settings.AllowedHosts;
  // Where a passed set-up is gets read with the question: the repository may
  // have moved since it was last read (a commit, a merge).
  const uint64_t placing = p_.captureSetup().askSetupPlace();
  app::Setup setup = p_.settings.SetupOf;
  // 4.
  p_.startMapWorker([this, core, commit, held, approved, placing, setup, done = std::move(done)]() mutable {
    base::Result<CaptureQuestion> q = prepareCapture(p_.ctx_, core, commit, held, approved);
    std::shared_ptr<CaptureQuestion> out;
    base::Status st;
    if (q) {
      out = std::make_shared<CaptureQuestion>(std::move(*q));
    } else {
      st = base::Fail(q.error());
    }
    SetupPlace place = readSetupPlace(p_.ctx_, setup, p_.Root, p_.RootCommit);
    p_.post([this, done = std::move(done), out = std::move(out), st = std::move(st), placing,
             place = std::move(place)]() mutable {
      // A set-up waiting on its branch is what there is to say, not that there is none.
      const Problem* none = st ? nullptr : base::As<Problem>(st.error());
      // Only the "no setup" failure is reworded, and only when the place has something to say;
      // other errors pass through unchanged.
      if (none && none->Words == kNoCaptureSetup && !place.Words.empty()) {
        st = base::Fail(Problem{place.Words, "", ""}.Err());
      }
      // The number taken before the worker started goes back with the place, tying the answer to
      // its request. This comes before done, so done already sees the new place.
      p_.captureSetup().setupPlaced(placing, std::move(place));
      done(out, st);
    });
  });
}

}  // namespace tandrel::app
