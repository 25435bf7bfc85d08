/*
 * Runs the main window from construction to shutdown: it builds the model and workspace, draws
 * each frame and carries out window commands behind guards. Work from other threads reaches the
 * App through post, which holds closures until SetPost supplies a poster. Closures that may run
 * late share the alive_ flag and test it before they touch the App. View tells the host of changed
 * menu, title and project state, then draws injected content, the project or the start page, in
 * that order of preference.
 */
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_words.h"

#include <filesystem>
#include <regex>

#include "app/capture/capture_setup.h"
#include "app/open/compose.h"
#include "app/root/problem.h"
#include "base/context.h"
#include "base/log.h"
#include "editors/editors.h"
#include "ui/fw/clipboard.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/version_records.h"
#include "ui/shell/window/welcome.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

Appearance appearanceNamed(std::string_view word) {
  if (word == "dark") return Appearance::Dark;
  if (word == "light") return Appearance::Light;
  return Appearance::System;
}

// System gives an empty word, which appearanceNamed turns back into System, so saved settings
// survive the round trip.
std::string_view name(Appearance a) {
  switch (a) {
    case Appearance::Light: return "light";
    case Appearance::Dark: return "dark";
    case Appearance::System: break;
  }
  return "";
}

int minimapNamed(std::string_view word) {
  if (word == "on") return 1;
  if (word == "off") return 2;
  return 0;
}

App::App(Options opts)
    : opts_(std::move(opts)), start_(std::make_unique<startPage>(*this)) {}

App::~App() {
  // Cleared before anything is torn down, so a closure that runs from here on returns without
  // touching members.
  alive_->store(false);
  records_.reset();
  start_->stopLooks();
  std::vector<std::jthread> dialogs;
  {
    std::lock_guard lock(dialogsMu_);
    dialogs.swap(dialogs_);
  }
  // The threads were swapped out so that the join happens without dialogsMu_ held. A dialog still
  // open holds up the destructor until it returns.
  dialogs.clear();  // joins: a dialog thread posts and ends
  // None when the model could not be made.
  if (ws_) ws_->settings().waitDetections();
  ws_.reset();
}

std::string realPath(const std::string& path) {
  std::error_code ec;
  // Canonical fails for a path that does not exist; the fallback only edits the text, so a missing
  // "/a/b/../c" becomes "/a/c".
  auto real = std::filesystem::canonical(path, ec);
  if (!ec) return real.string();
  return std::filesystem::path(path).lexically_normal().string();
}

std::vector<outsideEditor> foundEditors(const Options& opts) {
  // A given list wins even with NoDoctor set, and an empty one means no editors. NoDoctor comes
  // next and stops any search, then FindEditors, and last the search by LookPath or the default
  // look-up.
  if (opts.Editors) return *opts.Editors;
  if (opts.NoDoctor) return {};
  if (opts.FindEditors) return opts.FindEditors();
  editors::LookUp look = editors::LookOnPath;
  if (opts.LookPath) look = opts.LookPath;
  std::vector<outsideEditor> out;
  for (const auto& e : editors::Find(look, editors::Installed)) out.push_back({e.Name(), e.Path});
  return out;
}

base::Result<std::unique_ptr<App>> App::New(Options opts, MountMaker mounts) {
  std::unique_ptr<App> a(new App(std::move(opts)));
  a->clock_ = a->opts_.Clock ? a->opts_.Clock : app::NewRealClock();
  a->window = app::LoadWindowSettings();
  a->editors = foundEditors(a->opts_);
  // A host without the hook yields an error too, so the branch below handles both cases. Neither
  // stops the window from being made: only the problem text is set.
  auto runtime = a->opts_.WebRuntime ? a->opts_.WebRuntime(a->opts_.Resources)
                                     : base::Result<std::pair<std::string, std::string>>(
                                           std::unexpected(base::Error("no web runtime")));
  if (!runtime) {
    a->webLiveProblem = std::string(kNoWebLive);
    // The person reads the plain sentence; the log says what was missing.
    if (a->opts_.WebRuntime) a->logf("web live: %v", runtime.error());
  } else {
    a->cefHost = runtime->first;
    a->cefRuntime = runtime->second;
  }
  a->appearance = appearanceNamed(a->window.Appearance);
  a->panels = loadPanels(a->window);

  app::Options mo;
  App* self = a.get();
  // The flag is held by shared pointer and outlives the App, so a late call can test it before
  // using the raw self pointer.
  mo.Post = [self, alive = a->alive_](app::Closure f) {
    if (alive->load()) self->post(std::move(f));
  };
  mo.Resources = a->opts_.Resources;
  mo.NoDoctor = a->opts_.NoDoctor;
  mo.Person = a->opts_.Person;
  mo.FetchRegistry = a->opts_.FetchRegistry;
  mo.DownloadClient = a->opts_.DownloadClient;
  mo.LookPath = a->opts_.LookPath;
  mo.Clock = a->clock_;
  mo.OnRecents = [self] {
    self->start_->lookAtRecents();
    if (self->opts_.OnRecents) self->opts_.OnRecents();
  };
  auto ctl = app::NewApp(std::move(mo));
  if (!ctl) return std::unexpected(ctl.error());
  a->ctl_ = std::move(*ctl);
  a->ws_ = std::make_unique<workspace>(*a, mounts);
  // The workspace needs the model, and settings() below goes through the workspace, so the order
  // is model, workspace, then the update title.
  a->ws_->reset();
  a->ws_->minimap = minimapNamed(a->window.Minimap);
  a->menu.UpdateTitle = a->settings().updateTitle();
  a->CheckRecents();
  return a;
}

void App::SetRedraw(std::function<void()> f) {
  // An empty function is stored as a null pointer, which makes redraw do nothing.
  redraw_.store(f ? std::make_shared<const std::function<void()>>(std::move(f)) : nullptr);
}

void App::redraw() const {
  // The loaded pointer keeps the function alive during the call even if SetRedraw replaces it on
  // another thread.
  if (auto f = redraw_.load()) (*f)();
}

void App::post(app::Closure f) {
  std::unique_lock lock(postMu_);
  if (!postFn_) {
    pending_.push_back(std::move(f));
    return;
  }
  auto poster = postFn_;
  // The poster runs unlocked: it may run the closure at once, and a closure that posts again would
  // otherwise deadlock on postMu_.
  lock.unlock();
  poster(std::move(f));
}

void App::SetPost(std::function<void(app::Closure)> poster) {
  // Closures posted while the queue is handed over join the queue, and the
  // poster takes over only once it is empty: every closure reaches the
  // poster in the order it was posted, whichever thread posted it.
  for (;;) {
    std::vector<app::Closure> taken;
    {
      std::lock_guard lock(postMu_);
      // The emptiness check and the installation share one lock, so no closure can slip into the
      // queue between them and be stranded there.
      if (pending_.empty()) {
        postFn_ = poster;
        return;
      }
      taken.swap(pending_);
    }
    for (auto& f : taken) poster(std::move(f));
  }
}

void App::Start(std::string_view path) {
  ctl_->RefreshDoctor();
  if (!path.empty()) ctl_->Open(path);
}

void App::CheckRecents() {
  // Posted rather than run at once: New calls this before a poster is set, so the first look waits
  // in the queue for SetPost.
  post([this, alive = alive_] {
    if (alive->load()) start_->lookAtRecents();
  });
}

void App::Refocused() {
  CheckRecents();
  post([this, alive = alive_] {
    if (!alive->load()) return;
    if (auto& p = ctl_->Project()) p->captureSetup().refreshSetupPlace();
  });
}

void App::Close() {
  // With a poster the close runs as a posted closure; without one it happens on the calling thread
  // before this returns.
  std::unique_lock lock(postMu_);
  if (postFn_) {
    auto poster = postFn_;
    lock.unlock();
    poster([this, alive = alive_] {
      if (alive->load()) closeNow();
    });
    return;
  }
  closeNow();
}

void App::closeNow() {
  // The keys leave the closing project's fields.
  if (opts_.Blur) opts_.Blur();
  previewSeen.clear();
  ws_->close();
}

void App::Shutdown() {
  // One deadline covers both waits below: if the model takes 5 of the 8 seconds, the looks at
  // recent folders have 3 left.
  auto [ctx, cancel] = base::WithCancel(base::Background());
  auto timer = clock_->AfterFunc(kShutdownLimit, [cancel] { cancel(); });
  ctl_->Shutdown(ctx);
  for (const auto& path : start_->waitLooks(ctx)) logf("look at %s did not finish", path);
  timer->Stop();
  cancel();
  {
    std::lock_guard lock(postMu_);
    // Posts after the end are dropped.
    postFn_ = [](app::Closure) {};
    pending_.clear();
  }
}

bool App::SheetShowing() const {
  // An open host dialog counts as a sheet, so commands guarded by this do nothing until its answer
  // has come back.
  return choosing_.load() || about.Open || help.Open || (ws_ && ws_->settings().sheetShowing()) ||
         (ws_ && ws_->capture().agentSheetOpen()) || (ws_ && ws_->capture().captureSheetOpen());
}

void App::writeClipboard(std::string_view text) {
  // The host's hook wins. The system clipboard is known only once View has run, so without a hook,
  // text written before the first frame is dropped.
  if (opts_.Clipboard) opts_.Clipboard(text);
  else if (services_) services_->SetText(std::string(text));
}

void App::logLine(const std::string& line) const { base::LogLine("shell", line); }

template <class T>
void App::ask(std::function<T()> dialog, std::function<void(T)> answer) {
  bool was = false;
  // A second question while one is open is dropped, and its answer callback never runs.
  if (!choosing_.compare_exchange_strong(was, true)) return;
  std::lock_guard lock(dialogsMu_);
  std::erase_if(dialogs_, [](std::jthread& t) { return !t.joinable(); });
  dialogs_.emplace_back([this, dialog = std::move(dialog), answer = std::move(answer),
                         alive = alive_]() mutable {
    T got = dialog();
    if (!alive->load()) return;
    post([this, got = std::move(got), answer = std::move(answer), alive]() mutable {
      if (!alive->load()) return;
      // Released before the answer runs, so the callback may ask another dialog. An empty result,
      // such as a cancelled choice, only releases the flag.
      choosing_.store(false);
      if (!got.empty()) answer(std::move(got));
    });
  });
}

void App::askDialog(std::function<std::string()> dialog, std::function<void(std::string)> answer) {
  ask<std::string>(std::move(dialog), std::move(answer));
}

void App::askDialog(std::function<std::vector<std::string>()> dialog,
                    std::function<void(std::vector<std::string>)> answer) {
  ask<std::vector<std::string>>(std::move(dialog), std::move(answer));
}

bool App::canvasShown() const { return !Content && ctl_->Project() != nullptr; }

bool App::inDemo() const {
  auto& p = ctl_->Project();
  return p && p->Demo;
}

std::vector<std::string> App::PaneKinds() const {
  std::vector<std::string> out = {"map"};
  for (const auto& [kind, t] : ws_->paneKinds.all()) out.push_back(kind);
  return out;
}

void App::tellHost() {
  MenuState m = Menus();
  if (m != menu) {
    // Stored before the hook is posted, so a host that reads the state from its hook finds the new
    // one, and an unchanged menu posts nothing on later frames.
    menu = m;
    if (opts_.OnMenu) post([f = opts_.OnMenu] { f(); });
  }
  auto& p = ctl_->Project();
  // No project and a project without a name both show the product name.
  std::string t = p && !p->Name.empty() ? p->Name : "Tandrel";
  if (t != title) {
    title = t;
    if (opts_.OnTitle) post([f = opts_.OnTitle, t] { f(t); });
  }
  bool open = p != nullptr;
  if (open != projectOpen) {
    projectOpen = open;
    if (opts_.OnProject) post([f = opts_.OnProject, open] { f(open); });
  }
}

void App::themed(fw::Ui& ui) const {
  switch (appearance) {
    case Appearance::Light: theme::Force(ui, false); break;
    case Appearance::Dark: theme::Force(ui, true); break;
    case Appearance::System: theme::Apply(ui); break;
  }
}

namespace {

// Matches a fresh press only, so holding Ctrl+S toggles the sidebar once. Letters compare without
// case, because Shift can deliver "P" for "p".
bool chord(const fw::KeyEvent& e, std::string_view key, int mods) {
  if (!e.down || e.repeat) return false;
  std::string k = e.key;
  for (auto& c : k)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  // The modifiers must match exactly: Ctrl+Alt+F does not pass as Ctrl+F, so the order of the
  // checks in windowKeys does not matter.
  return k == key && (e.mods & (fw::kCtrl | fw::kAlt | fw::kShift | fw::kSuper)) == mods;
}

}  // namespace

void App::windowKeys(fw::Ui& ui) {
  ui.FilterKeys([this](const fw::KeyEvent& e) {
    auto run = [](const std::function<void()>& f) {
      if (f) f();
      // True even when the command's own guard refuses to act.
      return true;
    };
    if (chord(e, "f", fw::kCtrl)) return run([this] { FindCommand(); });
    if (chord(e, "f", fw::kCtrl | fw::kAlt)) return run([this] { FocusFilterCommand(); });
    if (chord(e, "s", fw::kCtrl)) return run([this] { ToggleSidebar(); });
    if (chord(e, "p", fw::kCtrl | fw::kShift)) return run([this] { CommandPalette(); });
    if (chord(e, "k", fw::kCtrl)) return run([this] { GoTo(); });
    return false;
  });
}

void App::View(fw::Ui& ui) {
  runChosen();
  // The theme is set before anything is painted, so the whole frame uses one appearance.
  themed(ui);
  services_ = ui.SystemClipboard();
  tellHost();
  windowKeys(ui);
  theme::PaintGround(ui);
  fw::Style col;
  col.grow = 1;
  ui.Column("window", col, [&] {
    fw::Style box;
    box.grow = 1;
    box.shrink = 1;
    box.min_height = 120;
    box.clip = true;
    // With a zero basis and grow 1, the height comes from the free space and not from the content,
    // down to the 120 minimum.
    box.basis = 0;
    ui.Column("content", box, [&] {
      auto p = ctl_->Project();
      if (Content) {
        Content(ui);
      } else if (p) {
        ws_->view(ui, p);
      } else {
        start_->view(ui);
      }
    });
  });
  sheetsView(ui);
  paletteView(ui);
}

void App::OpenProject() {
  if (!opts_.ChooseFolder || SheetShowing()) return;
  // A cancelled dialog never gets here, since ask drops empty answers, so the current project
  // stays open.
  askDialog(opts_.ChooseFolder, [this](std::string folder) { ctl_->Open(folder); });
}

void App::OpenDemo() {
  if (SheetShowing()) return;
  ctl_->OpenDemo();
}

void App::CloseProject() {
  if (SheetShowing()) return;
  if (opts_.Blur) opts_.Blur();
  // The workspace is reset while the model still holds the project it shows.
  ws_->reset();
  ctl_->CloseProject();
}

void App::SetAppearance(Appearance v) {
  appearance = v;
  // The change shows when themed next runs; the word is saved at once along with the other window
  // settings.
  window.Appearance = std::string(name(v));
  app::SaveWindowSettings(window);
}

void App::Capture() {
  if (SheetShowing() || inDemo() || !ctl_->Project()) return;
  ws_->capture().captureNow();
}

void App::CaptureOptions() {
  if (SheetShowing() || inDemo() || !ctl_->Project()) return;
  // While capture cannot start there is nothing to set: the window says why.
  if (auto why = captureBlocked(readinessOf(*ctl_->Project())); !why.empty()) {
    ws_->say("%s", why);
    return;
  }
  ws_->capture().openCapturePanel();
}

void App::ShowAddAgent() { settings().openAddAgent(false); }

SettingsFace& App::settings() const { return ws_->settings(); }

void App::TogglePanels() {
  if (SheetShowing() || !canvasShown()) return;
  panelsHidden = !panelsHidden;
}

void App::ToggleFullScreen() {
  if (opts_.ToggleFullScreen) opts_.ToggleFullScreen();
}

void App::ClearRecents() { ctl_->ClearRecents(); }

void App::ShowSettings() {
  if (opts_.ShowSettings) opts_.ShowSettings();
}

void App::ToggleSidebar() {
  if (!canvasShown()) return;
  // With all panels hidden, flipping sidebarHidden alone would show nothing. Both flags are
  // cleared instead, so one press brings the sidebar back even if it had been hidden by itself
  // before.
  if (panelsHidden) {
    panelsHidden = false;
    sidebarHidden = false;
  } else {
    sidebarHidden = !sidebarHidden;
  }
}

}  // namespace tandrel::ui::shell
