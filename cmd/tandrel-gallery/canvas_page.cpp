// The "map" page: the map canvas over a fixture map of Chromium screenshots
// (testdata/canvas, found through TANDREL_TESTDATA or the source tree), with
// a line that lists the canvas's OnSelect and OnStep calls for the driver.
// The "map-overlay" page: a two-section map with labelled and tapped arrows,
// a text card, task rings and spotlights.
// The "map-comments" page: fixture pins with a thread each, the comment
// composer (its PinDrop logged and pinned back with AddPin, photos chosen
// or pasted logged), a live frame fed by a thread of its own, and a saved
// scene on f2 whose feed scrolls under the wheel once f2 alone is selected
// (OnScrolled logged).
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/join.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/testing/feed.h"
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

// A moving test pattern for the live frame, painted by its own thread; the
// UI thread copies the newest one into the surface in place.
class LiveFeed {
 public:
  static constexpr int kW = 180, kH = 320;
  LiveFeed() : pixels_(kW * kH * 4) {
    worker_ = std::jthread([this](std::stop_token stop) {
      std::vector<uint8_t> px(kW * kH * 4);
      for (int t = 0; !stop.stop_requested(); t++) {
        for (int y = 0; y < kH; y++)
          for (int x = 0; x < kW; x++) {
            uint8_t* p = &px[(y * kW + x) * 4];
            const bool bar = ((y + 4 * t) / 20) % 2 == 0;
            p[0] = bar ? 40 : 230;
            p[1] = static_cast<uint8_t>(x * 255 / kW);
            p[2] = bar ? 200 : 60;
            p[3] = 255;
          }
        {
          std::lock_guard lock(mu_);
          pixels_.swap(px);
          fresh_ = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  // Copies a new picture into the surface when one came; whether it did.
  bool Refresh(fw::Bitmap& surface) {
    std::lock_guard lock(mu_);
    if (!fresh_) return false;
    fresh_ = false;
    return surface.Update(pixels_, false).has_value();
  }

 private:
  std::mutex mu_;
  std::vector<uint8_t> pixels_;
  bool fresh_ = false;
  std::jthread worker_;
};

}  // namespace

void RegisterCanvasPages() {
  fw::testing::RegisterGalleryPage({"map-comments", {1100, 760}, [](fw::testing::GalleryContext&) -> fw::Tree::View {
    struct CommentsPage : CanvasPage {
      std::map<std::string, canvas::PinBox> boxes;
      int next = 3;
      std::shared_ptr<fw::Bitmap> surface;
      std::unique_ptr<LiveFeed> feed;
      int liveInputs = 0;
    };
    auto page = std::make_shared<CommentsPage>();
    const canvas::testing::FixtureShape shape = page->Shape("comments", 8);
    CommentsPage* p = page.get();
    canvas::Options o;
    o.OnPinDrop = [p](const canvas::PinDrop& d) {
      p->calls.push_back("PinDrop " + d.Frame + " " + d.Text);
      canvas::Pin pin;
      pin.ID = "c" + std::to_string(p->next);
      pin.Frame = d.Frame;
      pin.X = d.X;
      pin.Y = d.Y;
      pin.Number = p->next++;
      pin.Type = d.Type;
      pin.Areas = d.Areas;
      p->boxes[pin.ID] = canvas::PinBox{d.Text, "", true, "", true, {}};
      p->canvas->AddPin(pin);
    };
    o.OnPinClick = [p](const std::string& id) { p->canvas->OpenPinBox(id); };
    o.OnScrolled = [p](const std::string& id) { p->calls.push_back("scrolled " + id); };
    page->canvas = canvas::New(std::move(o));
    canvas::PinBoxes hooks;
    hooks.Content = [p](const std::string& id) -> std::pair<canvas::PinBox, bool> {
      auto it = p->boxes.find(id);
      if (it == p->boxes.end()) return {{}, false};
      return {it->second, true};
    };
    hooks.OnEdit = [p](const std::string& id, const std::string&, const std::string& text) {
      p->calls.push_back("edit " + id);
      p->boxes[id].Text = text;
      p->boxes[id].Edited = "Edited just now";
    };
    hooks.OnReply = [p](const std::string& id, const std::string& text) {
      p->calls.push_back("reply " + id);
      p->boxes[id].Replies.push_back({"You", "now", text});
    };
    page->canvas->SetPinBoxes(hooks);
    canvas::ComposerPhotos photos;
    photos.Most = 10;
    photos.Choose = [p] { p->calls.push_back("Choose"); };
    photos.Files = [p](const std::vector<std::string>& paths) { p->calls.push_back("Files " + base::Join(paths, ",")); };
    photos.Pasted = [p](const std::vector<uint8_t>& png) {
      p->calls.push_back("Pasted " + std::to_string(png.size()));
    };
    page->canvas->SetComposerPhotos(photos);
    if (auto scene = canvas::testing::FixtureMap(shape)) {
      canvas::Pin a, b;
      a.ID = "c1";
      a.Frame = "f1";
      a.X = 0.3;
      a.Y = 0.2;
      a.Number = 1;
      a.Type = "bug";
      b.ID = "c2";
      b.Frame = "f2";
      b.Number = 2;
      b.Areas = {{0.1, 0.4, 0.5, 0.2}};
      scene->Pins = {a, b};
      page->boxes["c1"] = canvas::PinBox{"The button label is cut off", "", false, "An agent is working on it", true,
                                         {{"Ann", "2h", "Seen on the small screen"}, {"Bo", "1h", "Same here"},
                                          {"Ann", "5m", "Fixed in the next build?"}, {"Bo", "now", "Yes"}}};
      page->boxes["c2"] = canvas::PinBox{"Make this area scroll", "", true, "", true, {}};
      for (canvas::Frame& f : scene->Frames)
        if (f.ID == "f2") f.State = "f2-feed";
      page->canvas->SetScene(*scene);
      if (auto feed = canvas::testing::FeedScene(*scene, "f2"))
        page->canvas->SetLayers("f2", feed->scene, feed->tiles);
      else
        p->calls.push_back("feed: " + feed.error().Message());
      std::vector<uint8_t> px(LiveFeed::kW * LiveFeed::kH * 4, 255);
      if (auto bmp = fw::Bitmap::FromRgba(LiveFeed::kW, LiveFeed::kH, px, false)) {
        page->surface = *bmp;
        page->feed = std::make_unique<LiveFeed>();
        page->canvas->SetLiveSurface("f5", page->surface, LiveFeed::kW, LiveFeed::kH,
                                     [p](const canvas::LiveEvent&, double, double) {
                                       p->liveInputs++;
                                       return true;
                                     });
      }
    } else {
      p->calls.push_back("fixture: " + scene.error().Message());
    }
    return [page](fw::Ui& ui) {
      // The surface is refreshed in place; the canvas paints it again.
      if (page->feed && page->surface) page->feed->Refresh(*page->surface);
      ui.RebuildAfter(100);
      fw::Style col;
      col.grow = 1;
      ui.Column("map-comments-page", col, [&] {
        fw::TextStyle ts{.size = 11};
        fw::Style line;
        line.height = 18;
        line.padding = fw::Edges(2, 8);
        ui.Text("map-log", page->calls.empty() ? std::string("-") : base::Join(page->calls, "; "), ts, line);
        page->canvas->View(ui);
      });
    };
  }});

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
