// Capture settings: their normal form and what a core is told, their reading
// and editing for any project (open or not), the recent commits offered as
// the capture commit, and the walk folders of walks.json.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/capture/capturing.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/project_settings.h"
#include "app/root/saves.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "coreproto/reports.h"
#include "gitx/repo.h"
#include "paths/files.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;

// walks.json.
struct WalksFile {
  std::map<std::string, std::string> Folders;
};
TANDREL_JSON_DEFINE(WalksFile, (Folders, "folders", kOmitEmpty))

bool declares(const std::vector<std::string>& declared, std::string_view name) {
  return std::find(declared.begin(), declared.end(), name) != declared.end();
}

}  // namespace

// Returns a normalized copy and leaves the object alone. Applying it twice gives the same result
// as once, so readers and writers can each call it. Zero numbers, an empty scheme and an empty
// device list stand for no choice, and options() sends nothing for them.
CaptureSettings CaptureSettings::held() const {
  CaptureSettings h = *this;
  // 1, 2.
  if (h.Crawl.Depth != 0) h.Crawl.Depth = std::clamp<int64_t>(h.Crawl.Depth, 1, 12);
  // Zero is skipped because clamping it would turn no choice into 1. Any other number is forced
  // into range: -9 becomes 1 and 100000 becomes 9999.
  if (h.Crawl.Steps != 0) h.Crawl.Steps = std::clamp<int64_t>(h.Crawl.Steps, 1, 9999);
  // After these two lines the value is 0, 2, 3 or 4: a single shard counts as no choice, and 9
  // becomes 4.
  if (h.Shards < 2) h.Shards = 0;
  if (h.Shards > 4) h.Shards = 4;
  // 3, 4. An older file's browser size becomes the device of that size.
  if (h.Devices.empty() && h.Browser.Width > 0) {
    // Width and height alone decide the match, and the first preset that fits is taken. A size
    // that fits none adds no device.
    for (const devices::Device& d : devices::Presets()) {
      if (d.Width == h.Browser.Width && d.Height == h.Browser.Height) {
        h.Devices.push_back(d.ID);
        break;
      }
    }
  }
  // Cleared only after the search above, which still reads the size. From here on the device list
  // alone carries it.
  h.Browser.Width = 0;
  h.Browser.Height = 0;
  h.Browser.Scale = 0;
  h.Browser.Touch = false;
  // 5.
  std::vector<std::string> kept;
  // The first mention of an id keeps its place, since MainDevice() goes by this order: tablet,
  // watch, phone, tablet becomes tablet, phone when watch is unknown.
  for (const std::string& id : h.Devices) {
    if (!devices::ByID(id).second) continue;
    if (std::find(kept.begin(), kept.end(), id) != kept.end()) continue;
    kept.push_back(id);
  }
  h.Devices = std::move(kept);
  // 6.
  if (h.Browser.Scheme != "light" && h.Browser.Scheme != "dark") h.Browser.Scheme.clear();
  return h;
}

bool CaptureSettings::Equal(const CaptureSettings& other) const { return *this == other; }

std::vector<devices::Device> CaptureSettings::Drawn() const { return devices::Sorted(Devices); }

// Reads the list as stored, without held(), so it has to skip unknown ids itself. The empty string
// means that no listed device is known.
std::string CaptureSettings::MainDevice() const {
  for (const std::string& id : Devices) {
    if (devices::ByID(id).second) return id;
  }
  return "";
}

// Normalizes for itself, so raw settings may be passed in: a depth of 40 goes out as 12. A choice
// whose setting the core did not declare is left out.
std::map<std::string, std::string> CaptureSettings::options(const std::vector<std::string>& declared) const {
  const CaptureSettings h = held();
  std::map<std::string, std::string> out;
  if (declares(declared, "crawl")) {
    if (h.Crawl.Depth > 0) out["crawlDepth"] = std::to_string(h.Crawl.Depth);
    if (h.Crawl.Steps > 0) out["crawlSteps"] = std::to_string(h.Crawl.Steps);
    out["crawlSeconds"] = "28800";
  }
  if (declares(declared, "browser") && !h.Browser.Scheme.empty()) out["colorScheme"] = h.Browser.Scheme;
  if (declares(declared, "devices")) {
    std::vector<devices::Device> drawn = h.Drawn();
    if (!drawn.empty()) {
      // Only the first device in drawing order is described here; Capturing::devicesFor gives the
      // whole list.
      for (auto& [k, v] : coreproto::DeviceOptions(drawn.front())) out[k] = v;
    }
  }
  if (declares(declared, "shards") && h.Shards > 0) out["shards"] = std::to_string(h.Shards);
  return out;
}

app::CaptureSettings App::CaptureSettings(std::string_view key) const { return settingsOf(key).Capture.held(); }

app::CaptureSettings App::SetCaptureSettings(std::string_view key, const app::CaptureSettings& s) {
  app::CaptureSettings h = s.held();
  // The normalized value is compared with the stored one, so asking for depth 40 when 12 is stored
  // saves nothing.
  if (!h.Equal(settingsOf(key).Capture)) editSettings(key, [&](Settings& st) { st.Capture = h; });
  return h;
}

std::string App::CaptureCommit(std::string_view key) const { return settingsOf(key).CaptureCommit; }

// Only the form is checked, not whether the commit exists: main is refused, while abcd passes.
// Empty is accepted and clears the choice.
base::Status App::SetCaptureCommit(std::string_view key, std::string_view commit) {
  // A text that names no commit would fail every capture after it.
  const bool id = commit.size() >= 4 && commit.size() <= 64 &&
                  std::all_of(commit.begin(), commit.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!commit.empty() && commit != "HEAD" && !id) {
    return base::Fail(base::Error("the capture commit must be HEAD or a commit id of 4 to 64 hexadecimal digits"));
  }
  if (settingsOf(key).CaptureCommit == commit) return base::Ok();
  editSettings(key, [&](Settings& st) { st.CaptureCommit = std::string(commit); });
  return base::Ok();
}

// The worker hands done to the UI thread whether or not git succeeds. A failure is logged and
// gives an empty list, so the caller still gets an answer.
void App::RecentCommits(std::string_view folder_in, std::function<void(std::vector<CommitChoice>)> done) {
  assertUI();
  work([this, folder = std::string(folder_in), done = std::move(done)] {
    auto [ctx, cancel] = base::WithTimeout(base::Background(), 30s);
    std::vector<CommitChoice> out;
    auto log = gitx::Log(ctx, folder, "HEAD", 30, 0, false, {});
    cancel();
    if (!log) {
      base::Log("app", "settings: the commits of %s: %v", folder, log.error());
    } else {
      for (const gitx::Commit& c : *log) out.push_back(CommitChoice{c.SHA, c.Subject});
    }
    postUI([done, out = std::move(out)]() mutable { done(std::move(out)); });
  });
}

std::string walksFile(std::string_view key) { return paths::Join(paths::ProjectDir(key), "walks.json"); }

std::vector<devices::Device> Capturing::devicesFor(const coreproc::Core& core) const {
  if (!core.Manifest) return {};
  const auto& declared = core.Manifest->Capabilities.Settings;
  if (std::find(declared.begin(), declared.end(), "devices") == declared.end()) return {};
  return p_.settings.Capture.held().Drawn();
}

void Capturing::SetCaptureWalk(std::string_view id) {
  if (p_.settings.CaptureWalk == id) return;
  p_.settings.CaptureWalk = std::string(id);
  p_.saveSettings();
}

// No value means that the key is not valid or the file could not be read. A damaged file still
// gives a map, holding what decoded and perhaps empty.
std::optional<std::map<std::string, std::string>> Capturing::walkFolders() const {
  if (!validProjectKey(p_.RootCommit)) return std::nullopt;
  auto content = readSettingsFile(walksFile(p_.RootCommit));
  if (!content) return std::nullopt;
  WalksFile f;
  (void)base::FromJson(*content, f);  // whatever decoded stays
  return f.Folders;
}

std::string Capturing::WalkFolder(std::string_view option) const {
  auto folders = walkFolders();
  if (!folders) return "";
  auto it = folders->find(std::string(option));
  return it == folders->end() ? "" : it->second;
}

// An empty folder removes the entry, and removing an absent one still succeeds and writes the
// file. The folder is checked before the write, so a refusal leaves the file as it was.
base::Status Capturing::SetWalkFolder(std::string_view option, std::string_view folder) {
  // 1, 2.
  if (!validProjectKey(p_.RootCommit)) return base::Fail(base::Error("project has no root commit"));
  WalksFile f;
  // Other walks' entries are read first because the whole file is replaced below.
  f.Folders = walkFolders().value_or(std::map<std::string, std::string>{});
  // 3, 4.
  if (!folder.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(std::string(folder), ec)) {
      return base::Fail(base::Errorf("%s is not a folder", folder));
    }
    f.Folders[std::string(option)] = std::string(folder);
  } else {
    f.Folders.erase(std::string(option));
  }
  // 5.
  std::string text = TRY(base::ToJsonIndent(f, "", "  "));
  std::error_code ec;
  std::filesystem::create_directories(paths::ProjectDir(p_.RootCommit), ec);
  return paths::WriteFileAtomic(walksFile(p_.RootCommit), text, 0600);
}

}  // namespace tandrel::app
