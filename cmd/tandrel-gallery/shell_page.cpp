// The gallery page of the window shell: the real shell::App over the real
// model, its data under TANDREL_DATA_DIR and the project folder named by
// TANDREL_GALLERY_PROJECT opened at start, so each slice of the shell can be
// driven in a real window before the desktop program exists.
#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/log.h"
#include "ui/fw/sdl/host.h"
#include "ui/fw/testing/gallery.h"
#include "ui/shell/app.h"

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
  auto a = shell::App::New(std::move(opts));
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
  const char* project = std::getenv("TANDREL_GALLERY_PROJECT");
  if (project && std::string_view(project) == "demo") {
    holder->app->Start("");
    holder->app->OpenDemo();
  } else {
    holder->app->Start(project ? project : "");
  }
  return [holder](fw::Ui& ui) { holder->app->View(ui); };
}

}  // namespace

void RegisterShellPages() { fw::testing::RegisterGalleryPage({"shell", {1280, 800}, ShellPage}); }

}  // namespace tandrel::gallery
