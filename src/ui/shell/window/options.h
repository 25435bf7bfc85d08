// What the App is made with: the host's hooks and settings (`Options`; an
// absent hook makes its feature do nothing), the outside editors offered
// for opening code, and where Back returns after the server's own project
// was opened.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/root/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "httpget/get.h"

namespace tandrel::updater {
class Manager;
}
namespace tandrel::ui::prose {
struct SpellingEnv;
}

namespace tandrel::ui::shell {

// Where Back returns after the server's own project was opened.
struct returnTo {
  std::string path;    // real path of the project that was left
  std::string frame;   // the map frame selected there
  std::string name;    // that project's name
  std::string server;  // real path of the server folder opened
  bool core = false;   // the server-calls map was showing
  bool left = false;   // the server's project has been reached
  bool asked = false;  // the server-calls map was asked for again on return
  bool going = false;  // Back was chosen and the old project is opening
};

// An outside editor offered for opening code.
struct outsideEditor {
  std::string Name;
  std::string Command;
  bool operator==(const outsideEditor&) const = default;
};

// The host's hooks and settings. An absent hook makes its feature do nothing.
struct Options {
  std::string Resources;
  std::function<std::string()> ChooseFolder;
  std::function<void(std::string_view)> Clipboard;
  bool NoDoctor = false;
  std::function<base::Status(const base::Context&)> FetchRegistry;
  std::optional<httpget::Client> DownloadClient;
  std::function<base::Result<std::string>(std::string_view program)> LookPath;
  std::string Person;
  std::function<std::string(std::string_view name)> ChooseRepoFolder;
  std::function<std::vector<std::string>()> ChoosePhotos;
  std::string Version;
  // The platform's spelling service and the worker its checks run on, shared
  // by every prose area; none: the areas mark and suggest nothing.
  const prose::SpellingEnv* Spelling = nullptr;
  std::function<void(std::string_view)> RevealFolder;
  std::function<base::Status(std::string_view)> Trash;
  std::function<void()> ShowSettings;
  std::function<std::string()> ChooseCaptureFolder;
  std::function<std::string()> ChooseBlueprint;
  std::function<void(std::string_view)> OpenPath;
  std::function<void(std::string_view)> OpenURL;
  std::function<void()> FocusMain;
  std::shared_ptr<updater::Manager> Updater;
  std::function<void(std::string_view title, std::string_view text)> Notify;
  std::function<base::Status(const std::vector<std::string>&)> Run;
  std::function<void()> OnRecents;
  std::function<void()> OnMenu;
  std::function<void(std::string_view)> OnTitle;
  std::function<void(bool)> OnProject;
  std::function<void()> ToggleFullScreen;
  std::function<bool()> FullScreen;
  std::optional<std::vector<outsideEditor>> Editors;

  // Optional hooks of the host's or a test's: while one is empty the shell
  // does the work its own way, or goes without what only the host can give.
  // The model's clock (the fake one in tests); empty: the real clock.
  std::shared_ptr<app::Clock> Clock;
  // Finds the installed outside editors.
  std::function<std::vector<outsideEditor>()> FindEditors;
  // The embedded web runtime's host program and library, or an error.
  std::function<base::Result<std::pair<std::string, std::string>>(std::string_view resources)>
      WebRuntime;
  // Writes the open comments' tasks in place of the shell's own question.
  std::function<void()> WriteOpenComments;
  // Takes keyboard focus off the focused element before its project closes
  // (the host's tree blur), so no key goes to a field of the closed project.
  std::function<void()> Blur;
};

// The editors the window offers: the host's list when it gives one or the
// tool doctor is off, else those found on this machine.
std::vector<outsideEditor> foundEditors(const Options& opts);

}  // namespace tandrel::ui::shell
