/*
 * Builds a gallery page that drives the mirror panel from a drawn phone picture instead of a
 * device. RegisterMirrorPages hands the gallery a factory; each page it makes writes its picture
 * to disk, fills a running MirrorState and installs callbacks in ops. PageView passes panel, state
 * and ops to View on every build. The callbacks change that same state, so the next build reads
 * what an input did.
 */
#include "ui/mirror/testing/pages.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ui/fw/testing/gallery.h"
#include "ui/mirror/mirror.h"
#include "ui/theme/tokens.h"
#include "uiscene/encode.h"

namespace tandrel::ui::mirror::testing {

uiscene::Image PhoneScreen(int w, int h) {
  uiscene::Image img = uiscene::Image::New(w, h);
  // Fills the half-open box from (x0, y0) up to but not including (x1, y1), clipped to the image.
  // Later fills paint over earlier ones, so the background must come first.
  auto fill = [&](int x0, int y0, int x1, int y1, uint32_t rgb) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
        uint8_t* p = img.At(x, y);
        p[0] = (rgb >> 16) & 0xff;
        p[1] = (rgb >> 8) & 0xff;
        p[2] = rgb & 0xff;
        p[3] = 0xff;
      }
  };
  fill(0, 0, w, h, 0xF4F1EA);
  fill(0, 0, w, h / 10, 0x2F6FED);
  fill(w / 8, h / 2, w - w / 8, h / 2 + h / 12, 0x17181B);
  fill(w / 8, h / 3, w - w / 8, h / 3 + h / 20, 0xFFFFFF);
  return img;
}

std::shared_ptr<sheets::CaptureQuestion> Question() {
  auto q = std::make_shared<sheets::CaptureQuestion>();
  q->Commit = "3f9c2a7d8e1b4c5d6e7f8091a2b3c4d5e6f70819";
  q->Argv = {"npx", "expo", "run:android", "--variant", "debug"};
  q->Cwd = "/home/dev/shop";
  q->Copy = "/tmp/tandrel-walk-1/shop";
  q->RunDir = "/tmp/tandrel-walk-1/out";
  q->Declared = {"network: localhost only", "Declared by capture.json. Not enforced."};
  q->Notice = "Declared by capture.json. Not enforced.";
  q->Targets = {{"android", "Android emulator", "", "", true, true, "", {}}};
  q->Target = "android";
  return q;
}

MirrorPage::MirrorPage(Panel::Post post) : panel(std::move(post)) {
  // The process id keeps galleries running side by side out of each other's folder.
  dir = "/tmp/tandrel-gallery-mirror-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/frame-12.png";
  if (auto png = uiscene::EncodePNG(PhoneScreen(360, 800)))
    std::ofstream(path, std::ios::binary) << *png;
  state.Open = true;
  state.Running = true;
  state.Ready = true;
  state.Phase = "launch";
  state.Started = std::chrono::system_clock::now();
  // HitMirror dereferences Frame, so it must be set before any hit is asked for.
  state.Frame = MirrorFrame{12, path, "f12", 360, 800};
  state.Steps = 3;
  state.Timings = {{"tap", 840, true}};
  ops.HitMirror = [this](double x, double y) {
    MirrorHit h;
    h.X = x;
    h.Y = y;
    h.FrameSHA = state.Frame->SHA;
    // Matches the dark button of the 360 by 800 picture: y runs from 800 / 2 = 400 for 800 / 12 =
    // 66 pixels, x from 360 / 8 = 45 for 270.
    h.Found = y >= 400 && y < 466;
    if (h.Found) {
      h.Label = "Sign in";
      h.Bounds = {45, 400, 270, 66};
    }
    state.Pressed = h;
    return h;
  };
  ops.SendMirror = [this](const MirrorInput& in) {
    std::string line = "send " + in.Kind;
    if (in.Kind == "longPress") line += " " + std::to_string(in.DurationMs);
    if (in.Kind == "type") line += " " + in.Text;
    log.push_back(line);
    std::printf("%s\n", line.c_str());
    // Shows each line at once even when stdout is a buffered pipe.
    std::fflush(stdout);
    ++state.Steps;
  };
  ops.StopMirror = [this] {
    state.Running = false;
    state.Outcome = "stopped";
  };
  ops.CloseMirror = [this] { state.Open = false; };
}

MirrorPage::~MirrorPage() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir, ec);
}

void PageView(fw::Ui& ui, MirrorPage& page) {
  theme::PushUiTheme(ui, theme::FrameworkTheme(theme::Set(theme::SetName::Light)));
  theme::PaintGround(ui);
  fw::Style s;
  s.grow = 1;
  ui.Column("page", s);
  View(ui, page.panel, &page.state, page.ops);
  theme::PopUiTheme(ui);
}

void RegisterMirrorPages() {
  fw::testing::RegisterGalleryPage(
      {"mirror", {900, 820}, [](fw::testing::GalleryContext& ctx) -> fw::Tree::View {
         Panel::Post post;
         if (fw::Host* host = ctx.host)
           post = [host](std::function<void()> f) { host->Post(std::move(f)); };
         auto page = std::make_shared<MirrorPage>(std::move(post));
         // The view closure shares ownership of the page, so the page and its folder last as long
         // as the view does.
         return [page](fw::Ui& ui) { PageView(ui, *page); };
       }});
}

}  // namespace tandrel::ui::mirror::testing
