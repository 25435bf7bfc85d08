// Outside editors: the places a step gives, the repositories' folders, the
// launch on a worker of its own with its words posted back, and choosing a
// server repository's folder.
#include "ui/shell/map/editor_links.h"

#include <iterator>
#include <optional>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "app/code/code_views.h"
#include "app/code/step_code.h"
#include "app/map/map.h"
#include "app/root/project.h"
#include "app/root/repos.h"
#include "app/root/words.h"
#include "base/error.h"
#include "base/format.h"
#include "gitx/diff.h"
#include "model/capture.h"
#include "model/collab.h"
#include "paths/paths.h"
#include "ui/shell/map/inspector.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/merged.h"
#include "ui/shell/map/play.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

namespace {

// Turns the code recorded for a step, or a note's anchor, into file places and opens them in an
// outside editor. The inspector's methods gather places and end in openInEditor, which starts a
// worker thread that finds each repository's folder and calls launch. Words for the user travel
// back through App::post and are dropped if the inspector is gone or another project is open. The
// order of this table is the rank that tierRank returns and stepPlaces sorts by.
constexpr std::string_view kTiers[] = {"handler", "state", "presenter", "composable", "shell", "async", "server"};

// A path that can't be read counts as no folder; stat follows links, so a link to a folder passes.
bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The index in kTiers, from 0 for "handler" to 6 for "server", or -1 for a tier that isn't listed.
int tierRank(std::string_view tier) {
  for (size_t i = 0; i < std::size(kTiers); ++i)
    if (kTiers[i] == tier) return int(i);
  return -1;
}

// Prefers the attribution's own line, else takes the smallest positive one of its lines: 0, 40 and
// 12 give 12. The result is 0 when no line is known.
int64_t lineOf(const model::Attribution& a) {
  if (a.Line >= 1) return a.Line;
  int64_t best = 0;
  for (const auto& h : a.Lines)
    if (h.Line > 0 && (best == 0 || h.Line < best)) best = h.Line;
  return best;
}

// Takes only attributions with a file and an empty Repo, the project's own code. Each file appears
// once, at the line of its best-ranked attribution, and the list stops at kMostPlaces.
std::vector<codePlace> stepPlaces(const app::StepCode& code) {
  std::vector<const model::Attribution*> own;
  for (const auto& a : code.Attributions)
    if (a.Repo.empty() && !a.File.empty()) own.push_back(&a);
  // Stable, so attributions of one tier keep their recorded order, which decides the line of a
  // file listed twice in that tier.
  std::stable_sort(own.begin(), own.end(), [](const model::Attribution* x, const model::Attribution* y) {
    return tierRank(x->Tier) < tierRank(y->Tier);
  });
  std::vector<codePlace> out;
  std::vector<std::string_view> seen;
  for (const model::Attribution* a : own) {
    if (out.size() >= kMostPlaces) break;
    if (std::find(seen.begin(), seen.end(), a->File) != seen.end()) continue;
    seen.push_back(a->File);
    out.push_back({"", a->File, lineOf(*a)});
  }
  return out;
}

// The kind is found by comparing names with editors::Name; a name matching neither keeps kind 0,
// and the command is carried over as it is.
editors::Editor editorOf(const outsideEditor& e) {
  editors::Kind kind = 0;
  if (e.Name == editors::Name(editors::kZed)) kind = editors::kZed;
  else if (e.Name == editors::Name(editors::kVSCode)) kind = editors::kVSCode;
  return {kind, e.Command};
}

std::string editorName(const outsideEditor& e) { return editors::Name(editorOf(e).Kind); }

// Gives the folder and whether it can be used. An empty repo means the project's root, which isn't
// checked here. With nothing kept, the repository's own name is tried as a path.
std::pair<std::string, bool> repoFolder(const std::string& root, const std::string& kept, const std::string& repo) {
  if (repo.empty()) return {root, true};
  std::string folder = kept.empty() ? repo : kept;
  // A relative text would be read against the program's own folder.
  return {folder, paths::IsAbs(folder) && isFolder(folder)};
}

// With run set, the command line is built and handed to it instead of being opened here; a failure
// to build it is returned without calling run.
base::Status launch(const outsideEditor& e, const std::function<base::Status(const std::vector<std::string>&)>& run,
                    const std::string& folder, const std::vector<editors::Place>& places) {
  editors::Editor ed = editorOf(e);
  if (run) {
    auto line = ed.Command(folder, places);
    if (!line) return base::Fail(line.error());
    return run(*line);
  }
  return ed.Open(folder, places);
}

std::string unknownFolderWords(std::string_view repo, std::string_view folder) {
  return base::Sprintf("%s's code isn't at %s. Select its folder with Map › Choose Server Folder…",
                       app::RepoName(repo), app::TildePath(folder));
}

editorLaunches::~editorLaunches() {
  // Set before the joins: a message already posted holds a bare this, and it reads this flag
  // before touching the inspector.
  alive->store(false);
  threads.clear();  // joins
}

// The loaded step may lag behind the selected one, so its id must match stepID. The attribution
// test is the one stepPlaces uses.
bool ScreenInspector::ranOwnCode() const {
  if (!inspect.step || inspect.step->Step.ID != inspect.stepID) return false;
  for (const auto& at : inspect.step->Attributions)
    if (at.Repo.empty() && !at.File.empty()) return true;
  return false;
}

void ScreenInspector::openStepCode(const outsideEditor& e) {
  if (!inspect.step || inspect.step->Step.ID != inspect.stepID) return;
  openInEditor(e, stepPlaces(*inspect.step));
}

void ScreenInspector::openCode(const std::vector<codePlace>& places) {
  if (ws.a.editors.empty()) {
    ws.say("%s", kNoEditor);
    return;
  }
  openInEditor(ws.a.editors.front(), places);
}

void ScreenInspector::openInEditor(const outsideEditor& e, const std::vector<codePlace>& places) {
  auto p = ws.project();
  if (!p || places.empty()) return;
  // Weak, so a running launch doesn't keep a closed project alive; the worker gets copies of the
  // root and commit it needs.
  std::weak_ptr<app::Project> weak = p;
  auto alive = launches.alive;
  App* app = &ws.a;
  // Called on the worker, so it only posts; the project and the inspector are looked at when the
  // posted function runs.
  auto sayBack = [this, app, weak, alive](std::string words) {
    app->post([this, weak, alive, words = std::move(words)] {
      if (!alive->load()) return;
      auto now = ws.project();
      if (now && now == weak.lock()) ws.say("%s", words);
    });
  };
  // Drops finished launches before adding one. Erasing joins the thread, which is brief since done
  // is set as its last step.
  std::erase_if(launches.threads, [](const launchThread& t) { return t.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  launches.threads.push_back(
      {done, std::jthread([e, places, root = p->Root, key = p->RootCommit, run = ws.a.opts().Run, sayBack, done] {
         // One launch per repository, in order of first appearance: places in "", "srv", "" make
         // two launches, the first with two files.
         std::vector<std::string> repos;
         for (const auto& pl : places)
           if (std::find(repos.begin(), repos.end(), pl.Repo) == repos.end()) repos.push_back(pl.Repo);
         for (const auto& repo : repos) {
           // Stays empty when the stored folders can't be loaded or don't list the repository, and
           // repoFolder then falls back to the repository's name.
           std::string kept;
           if (!repo.empty())
             if (auto all = app::loadRepoFolders(key))
               if (auto it = all->find(repo); it != all->end()) kept = it->second;
           auto [folder, ok] = repoFolder(root, kept, repo);
           // The first failure ends the whole run, so the user gets at most one message per
           // request.
           if (!ok) {
             sayBack(unknownFolderWords(repo, folder));
             break;
           }
           std::vector<editors::Place> list;
           // Lines are 64-bit here and int in the editor's place, so they are clamped first: -5
           // becomes 0. The column is 1 throughout.
           for (const auto& pl : places)
             if (pl.Repo == repo) list.push_back({pl.File, int(std::clamp<int64_t>(pl.Line, 0, INT32_MAX)), 1});
           if (auto st = launch(e, run, folder, list); !st) {
             sayBack(base::Sprintf("Couldn't open it in %s: %s", editorName(e), st.error().Message()));
             break;
           }
         }
         done->store(true);
       })});
}

// The chooser's answer can come after the project was closed or replaced; then the user is told
// and nothing is stored.
bool ScreenInspector::stillOpen(app::Project& p, const std::string& repo) {
  if (!p.Closed() && ws.project().get() == &p) return true;
  ws.say("The folder chosen for %s wasn't kept: %s closed while you chose it", app::RepoName(repo), p.Name);
  return false;
}

void ScreenInspector::chooseRepo(const std::string& repo) {
  auto p = ws.project();
  if (!ws.a.opts().ChooseRepoFolder || !p || ws.a.SheetShowing() || ws.a.choosing()) return;
  std::string name = app::RepoName(repo);
  auto chooser = ws.a.opts().ChooseRepoFolder;
  std::weak_ptr<app::Project> weak = p;
  // Held by the answer's callback, so the project still exists for stillOpen to look at, and the
  // weak pointer can still be locked after it.
  std::shared_ptr<app::Project> held = p;
  ws.a.askDialog([chooser, name] { return chooser(name); },
              [this, weak, held, repo, name](std::string folder) {
                if (!stillOpen(*held, repo)) return;
                auto pp = weak.lock();
                ws.mapPanes().merged.folders.drop();
                if (auto st = pp->SetRepoFolder(repo, folder); !st) {
                  ws.say("Couldn't keep where %s is: %s", name, st.error().Message());
                  return;
                }
                // Follows only a stored folder. The selected step is then chosen again, so that
                // its code is asked for after the move.
                pp->code().RepoMoved(repo);
                auto [f, ok] = ws.mapPanes().player.frameOf(ws.selected);
                if (ok) pp->code().ChooseStep(f.StepID, f.FrameID);
                ws.say("%s's code is now in %s", app::Capitalized(name), app::TildePath(folder));
              });
}

// Uses the anchor's current place unless it is absent, orphaned or has no path. Path and line
// switch together, so a line is never paired with the other place's file.
void ScreenInspector::showAnchor(const model::Anchor& an) {
  std::string path = an.Origin.Path;
  int64_t line = an.Origin.Range.Start;
  if (an.Current && an.Current->State != "orphaned" && !an.Current->Path.empty()) {
    path = an.Current->Path;
    line = an.Current->Range.Start;
  }
  openCode({{"", gitx::UnquotePath(path), line}});
}

}  // namespace tandrel::ui::shell
