// The "map" page: the map canvas over a fixture map of Chromium screenshots
// (testdata/canvas, found through TANDREL_TESTDATA or the source tree), with
// a line that lists the canvas's OnSelect and OnStep calls for the driver.
// The "map-overlay" page: a two-section map with labelled and tapped arrows,
// a text card, task rings and spotlights.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/join.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/testing/fixture.h"
#include "ui/canvas/testing/overlay.h"
#include "ui/fw/testing/gallery.h"

namespace tandrel::gallery {

namespace canvas = ui::canvas;
namespace fw = ui::fw;

namespace {

// A page's canvas, what it logged, and the folder of its fixture pictures,
// closed and removed with the page.
struct CanvasPage {
  std::unique_ptr<canvas::Canvas> canvas;
  std::vector<std::string> calls;
  std::string dir, error;
  ~CanvasPage() {
    if (canvas) canvas->Close();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  // A fixture of n frames in rows of four, its pictures in a folder of this
  // gallery's own.
  canvas::testing::FixtureShape Shape(const std::string& name, int n) {
    const char* data = std::getenv("TANDREL_TESTDATA");
    canvas::testing::FixtureShape shape;
    shape.testdata = data ? data : TANDREL_SOURCE_TESTDATA;
    shape.dir = dir = "/tmp/tandrel-gallery-" + name + "-" + std::to_string(::getpid());
    shape.frames = n;
    shape.perRow = 4;
    return shape;
  }
};

}  // namespace

void RegisterCanvasPages() {
  fw::testing::RegisterGalleryPage({"map", {1100, 760}, [](fw::testing::GalleryContext&) -> fw::Tree::View {
    auto page = std::make_shared<CanvasPage>();
    const canvas::testing::FixtureShape shape = page->Shape("map", 16);
    canvas::Options o;
    CanvasPage* p = page.get();
    o.OnSelect = [p](const std::vector<std::string>& ids) {
      p->calls.push_back("select " + (ids.empty() ? std::string("-") : base::Join(ids, ",")));
    };
    o.OnStep = [p](const canvas::Step& s) {
      p->calls.push_back("step " + s.Journey + " " + std::to_string(s.Index) + " " + s.Frame);
    };
    page->canvas = canvas::New(std::move(o));
    if (auto scene = canvas::testing::FixtureMap(shape)) page->canvas->SetScene(*scene);
    else p->calls.push_back("fixture: " + scene.error().Message());
    return [page](fw::Ui& ui) {
      fw::Style col;
      col.grow = 1;
      ui.Column("map-page", col, [&] {
        fw::TextStyle ts{.size = 11};
        fw::Style line;
        line.height = 18;
        line.padding = fw::Edges(2, 8);
        ui.Text("map-log", page->calls.empty() ? std::string("-") : base::Join(page->calls, "; "), ts, line);
        page->canvas->View(ui);
      });
    };
  }});
  fw::testing::RegisterGalleryPage({"map-overlay", {1100, 760}, [](fw::testing::GalleryContext&) -> fw::Tree::View {
    auto page = std::make_shared<CanvasPage>();
    const canvas::testing::FixtureShape shape = page->Shape("overlay", 8);
    page->canvas = canvas::New(canvas::Options{});
    if (auto fix = canvas::testing::OverlayMap(shape)) {
      page->canvas->SetScene(fix->scene);
      page->canvas->SetRings(fix->rings);
      page->canvas->SetSpotlights(fix->spots);
      page->canvas->Select({"f1"});
    } else {
      page->error = "fixture: " + fix.error().Message();
    }
    return [page](fw::Ui& ui) {
      fw::Style col;
      col.grow = 1;
      ui.Column("map-overlay-page", col, [&] {
        if (!page->error.empty()) ui.Text("map-overlay-error", page->error, fw::TextStyle{.size = 11});
        page->canvas->View(ui);
      });
    };
  }});
}

}  // namespace tandrel::gallery
