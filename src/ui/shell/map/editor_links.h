// Opening code in an outside editor (Zed or VS Code): which editors the
// window knows, the places a step's attributions give, the folder each
// place's repository lives in, and the launch with its failure words. The
// workspace's operations over these are in editor_links.cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <string_view>
#include <utility>
#include <vector>

#include "app/code/step_code.h"
#include "base/result.h"
#include "editors/editors.h"
#include "ui/shell/window/app.h"

namespace tandrel::app {
class Project;
}

namespace tandrel::ui::shell {

// One place of code: the repository (empty for the project's own), the file
// and the line (0 or less when unknown).
struct codePlace {
  std::string Repo, File;
  int64_t Line = 0;
  bool operator==(const codePlace&) const = default;
};

// A step's places: its own repository's attributions with a file, sorted by
// tier, one per file, at most this many.
inline constexpr size_t kMostPlaces = 12;
std::vector<codePlace> stepPlaces(const app::StepCode& code);
// The rank of a tier in "handler", "state", … "server"; -1 for another tier.
int tierRank(std::string_view tier);
// The attribution's line, else the smallest positive line among its hits.
int64_t lineOf(const model::Attribution& a);

// "Zed", "VS Code" or "editor".
std::string editorName(const outsideEditor& e);
editors::Editor editorOf(const outsideEditor& e);

// The folder of a repository for the project (root, kept folder, else the
// text as a path), and whether it is an existing folder.
std::pair<std::string, bool> repoFolder(const std::string& root, const std::string& kept, const std::string& repo);
// Starts the editor on the folder's places, through the host's run hook when
// there is one.
base::Status launch(const outsideEditor& e, const std::function<base::Status(const std::vector<std::string>&)>& run,
                    const std::string& folder, const std::vector<editors::Place>& places);
std::string unknownFolderWords(std::string_view repo, std::string_view folder);

// The launches running on their own threads; their words are posted back
// only while the workspace that started them lives.
struct launchThread {
  std::shared_ptr<std::atomic<bool>> done;
  std::jthread t;
};
struct editorLaunches {
  editorLaunches() = default;
  editorLaunches(const editorLaunches&) = delete;
  editorLaunches& operator=(const editorLaunches&) = delete;
  ~editorLaunches();
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  std::vector<launchThread> threads;
};

inline constexpr std::string_view kNoEditor = "No supported editor found. Install Zed or VS Code.";

}  // namespace tandrel::ui::shell
