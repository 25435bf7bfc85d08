// tandrel-gallery: hosts one registered gallery page by name in a real window
// (or renders it in-process with --picture), for screenshot and driver tests.
// Built with the tests, never installed.
//   tandrel-gallery --page NAME [--size WxH] [--picture FILE] | --list
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log.h"
#include "ui/fw/painter.h"
#include "ui/fw/sdl/host.h"
#include "ui/fw/testing/gallery.h"
#include "ui/inspector/testing/pages.h"
#include "ui/planpane/testing/pages.h"
#include "ui/runpane/testing/pages.h"
#include "ui/setup/testing/pages.h"
#include "ui/sheets/testing/pages.h"
#include "ui/sidebar/testing/pages.h"
#include "ui/taskpane/testing/pages.h"
#include "ui/taskpane/testing/window_page.h"
#include "ui/theme/testing/pages.h"
// The walk-by-hand panel and the device stack.
#include "ui/devicestack/testing/pages.h"
#include "ui/mirror/testing/pages.h"

namespace fw = tandrel::ui::fw;

namespace tandrel::gallery {
void RegisterFrameworkPages();
void RegisterOverlayPages();
void RegisterListPages();
void RegisterFrameworkContentPages();
void RegisterControlsPages();
void RegisterProsePages();
void RegisterCanvasPages();
void RegisterShellPages();
}

int main(int argc, char** argv) {
  tandrel::gallery::RegisterFrameworkPages();
  tandrel::gallery::RegisterOverlayPages();
  tandrel::gallery::RegisterListPages();
  tandrel::gallery::RegisterFrameworkContentPages();
  tandrel::gallery::RegisterControlsPages();
  tandrel::ui::theme::testing::RegisterThemePages();
  tandrel::gallery::RegisterProsePages();
  tandrel::gallery::RegisterCanvasPages();
  tandrel::ui::sheets::testing::RegisterSheetPages();
  tandrel::gallery::RegisterShellPages();
  tandrel::ui::sidebar::testing::RegisterSidebarPages();
  tandrel::ui::inspector::testing::RegisterInspectorPages();
  tandrel::ui::runpane::testing::RegisterRunPanePages();
  tandrel::ui::taskpane::testing::RegisterTaskPages();
  tandrel::ui::taskpane::testing::RegisterWindowPage();
  tandrel::ui::planpane::testing::RegisterPlanPages();
  // The capture set-up page.
  tandrel::ui::setup::testing::RegisterSetupPages();
  // The walk-by-hand panel and the device stack.
  tandrel::ui::mirror::testing::RegisterMirrorPages();
  tandrel::ui::devicestack::testing::RegisterDeviceStackPages();
  std::string page_name, picture;
  fw::Size size{0, 0};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--page") {
      page_name = next();
    } else if (a == "--picture") {
      picture = next();
    } else if (a == "--size") {
      int w = 0, h = 0;
      if (std::sscanf(next().c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
        std::fprintf(stderr, "tandrel-gallery: --size wants WxH\n");
        return 2;
      }
      size = {static_cast<float>(w), static_cast<float>(h)};
    } else if (a == "--list") {
      for (const auto& n : fw::testing::GalleryPageNames()) std::printf("%s\n", n.c_str());
      return 0;
    } else {
      std::fprintf(stderr, "usage: tandrel-gallery --page NAME [--size WxH] [--picture FILE] | --list\n");
      return 2;
    }
  }
  const fw::testing::GalleryPage* page = fw::testing::FindGalleryPage(page_name);
  if (!page) {
    std::fprintf(stderr, "tandrel-gallery: no page %s (see --list)\n", page_name.c_str());
    return 2;
  }
  if (size.w == 0) size = page->size;

  if (!picture.empty()) {
    fw::testing::GalleryContext ctx;
    fw::Tree tree(page->make(ctx));
    fw::FrameInfo info;
    info.size = size;
    tree.Build(info);
    // Frames that asked for another at once (a list measuring its rows) settle first.
    for (int i = 0; i < 8 && tree.RebuildAfterMs() == 0.0; ++i) tree.Build(info);
    fw::LabelCache labels;
    fw::Painter p(&labels);
    fw::PaintTree(tree, p);
    fw::Renderer r(8);
    auto st = r.Render(p.list(), static_cast<int>(size.w), static_cast<int>(size.h)).WritePng(picture);
    if (!st) {
      std::fprintf(stderr, "tandrel-gallery: %s\n", st.error().Message().c_str());
      return 1;
    }
    return 0;
  }

  auto host = fw::Host::Start({});
  if (!host) {
    std::fprintf(stderr, "tandrel-gallery: %s\n", host.error().Message().c_str());
    return 1;
  }
  fw::testing::GalleryContext ctx{host->get()};
  fw::WindowOptions o;
  o.title = "Tandrel gallery: " + page_name;
  o.size = size;
  auto win = (*host)->Open(o, page->make(ctx));
  if (!win) {
    std::fprintf(stderr, "tandrel-gallery: %s\n", win.error().Message().c_str());
    return 1;
  }
  // Views that wake the window from their own threads (the map canvas's
  // decode workers) find the loop among the tree's services.
  (*win)->tree().SetServices(&(*host)->loop());
  (*win)->on_closed = [h = host->get()] { h->Stop(); };
  auto driver = fw::StartDriverFromEnvironment(**host);
  if (!driver) {
    std::fprintf(stderr, "tandrel-gallery: %s\n", driver.error().Message().c_str());
    return 1;
  }
  (*host)->Run();
  driver->reset();
  return 0;
}

// cairo keeps the fonts it has seen (and their fontconfig patterns) in static
// caches until the process ends; the leak check is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so.1\n"; }
