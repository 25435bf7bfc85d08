// The gallery page of the window shell: the real shell::App over the real
// model, its data under TANDREL_DATA_DIR and the project folder named by
// TANDREL_GALLERY_PROJECT opened at start, so each slice of the shell can be
// driven in a real window before the desktop program exists.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "base/log.h"
#include "ui/fw/sdl/host.h"
#include "ui/fw/sdl/menu_roles.h"
#include "ui/fw/testing/gallery.h"
#include "ui/shell/mounts/mounts.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/app_menu.h"
#include "ui/shell/window/settings_face.h"

namespace fw = tandrel::ui::fw;
namespace shell = tandrel::ui::shell;

namespace tandrel::gallery {
namespace {

// Shuts the model down when the page's view goes with its window.
struct ShellHolder {
  std::unique_ptr<shell::App> app;
  ~ShellHolder() {
    if (app) app->Shutdown();
  }
};

fw::Tree::View ShellPage(fw::testing::GalleryContext& ctx) {
  auto holder = std::make_shared<ShellHolder>();
  shell::Options opts;
  opts.NoDoctor = true;
  // "demo" opens the bundled demo from the resources folder named here.
  const char* resources = std::getenv("TANDREL_GALLERY_RESOURCES");
  if (resources) opts.Resources = resources;
  // Settings… opens the settings window as a second window of the page (or
  // raises the one open), until the desktop program hosts it.
  std::weak_ptr<ShellHolder> weak = holder;
  if (fw::Host* host = ctx.host) {
    auto open = std::make_shared<uint32_t>(0);
    opts.ShowSettings = [host, weak, open] {
      if (fw::Window* w = *open ? host->Find(*open) : nullptr) {
        w->Raise();
        return;
      }
      fw::WindowOptions o;
      o.title = "Tandrel Settings";
      o.size = {840, 680};
      auto w = host->Open(o, [weak](fw::Ui& ui) {
        if (auto h = weak.lock(); h && h->app) h->app->settings().settingsView(ui);
      });
      if (w) *open = (*w)->id();
      else base::Log("gallery", "shell: the settings window: %v", w.error());
    };
  }
  auto a = shell::App::New(std::move(opts), shell::makeMounts);
  if (!a) {
    base::Log("gallery", "shell: %v", a.error());
    return [](fw::Ui&) {};
  }
  holder->app = std::move(*a);
  if (fw::Host* host = ctx.host) {
    holder->app->SetRedraw([host] { host->Invalidate(); });
    holder->app->SetPost([host](tandrel::app::Closure f) {
      auto shared = std::make_shared<tandrel::app::Closure>(std::move(f));
      host->Post([shared] { (*shared)(); });
    });
  }
  // TANDREL_GALLERY_SETTINGS set: the settings window opens at start too.
  if (const char* settings = std::getenv("TANDREL_GALLERY_SETTINGS"); settings && *settings)
    holder->app->ShowSettings();
  const char* project = std::getenv("TANDREL_GALLERY_PROJECT");
  if (project && std::string_view(project) == "demo") {
    holder->app->Start("");
    holder->app->OpenDemo();
  } else {
    holder->app->Start(project ? project : "");
  }
  return [holder](fw::Ui& ui) { holder->app->View(ui); };
}

// The start page as the program shows it: no project opened at start, the
// demo of the resources folder named by TANDREL_GALLERY_RESOURCES, the
// command table as the window's menu strip, and the window titled as the
// shell says.
struct StartHolder : ShellHolder {
  std::optional<fw::MenuBar> bar;
};

fw::Tree::View StartPage(fw::testing::GalleryContext& ctx) {
  auto holder = std::make_shared<StartHolder>();
  shell::Options opts;
  opts.NoDoctor = true;
  if (const char* res = std::getenv("TANDREL_GALLERY_RESOURCES")) opts.Resources = res;
  fw::Host* host = ctx.host;
  StartHolder* self = holder.get();
  auto remake = [self, host] {
    if (!self->app || !self->bar) return;
    self->bar->Set(shell::AppMenu(*self->app, [host] {
      if (host) host->Invalidate();
    }));
  };
  opts.OnMenu = remake;
  opts.OnRecents = remake;
  opts.OnTitle = [host](std::string_view title) {
    if (!host) return;
    for (fw::Window* w : host->Windows()) w->SetTitle(std::string(title));
  };
  auto a = shell::App::New(std::move(opts), shell::makeMounts);
  if (!a) {
    base::Log("gallery", "start: %v", a.error());
    return [](fw::Ui&) {};
  }
  holder->app = std::move(*a);
  if (host) {
    holder->bar.emplace(fw::HostMenuBar(*host));
    holder->app->SetRedraw([host] { host->Invalidate(); });
    holder->app->SetPost([host](tandrel::app::Closure f) {
      auto shared = std::make_shared<tandrel::app::Closure>(std::move(f));
      host->Post([shared] { (*shared)(); });
    });
  } else {
    holder->bar.emplace();
  }
  remake();
  holder->app->Start("");
  return [holder](fw::Ui& ui) {
    fw::Style col;
    col.grow = 1;
    ui.Column("app", col, [&] {
      holder->bar->Strip(ui);
      fw::Style body;
      body.grow = 1;
      body.shrink = 1;
      body.basis = 0;
      ui.Column("shell", body, [&] { holder->app->View(ui); });
    });
  };
}

}  // namespace

void RegisterShellPages() {
  fw::testing::RegisterGalleryPage({"shell", {1280, 800}, ShellPage});
  fw::testing::RegisterGalleryPage({"start", {1280, 800}, StartPage});
}

}  // namespace tandrel::gallery
