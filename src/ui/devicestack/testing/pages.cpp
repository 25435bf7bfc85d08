/*
 * Makes a fixed set of sample devices into a stack with drawn pictures and shows it as a gallery
 * page. Stack fills the entries and, given a folder, writes their PNGs; StackPage keeps the
 * folder, the stack and the state that points into it, so it must outlive the nodes PageView
 * builds. The state's decoder and the view's callbacks meet in Say, whose log and the decode
 * counters share one mutex. The registered view holds its page by shared_ptr, so the folder goes
 * when the last copy of that view does.
 */
#include "ui/devicestack/testing/pages.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ui/canvas/store.h"
#include "ui/devicestack/devicestack.h"
#include "ui/fw/testing/gallery.h"
#include "ui/theme/tokens.h"
#include "uiscene/encode.h"

namespace tandrel::ui::devicestack::testing {

devices::Device Preset(std::string id, std::string name, std::string cls, int64_t w, int64_t h) {
  devices::Device d;
  d.ID = std::move(id);
  d.Name = std::move(name);
  d.Class = std::move(cls);
  d.Width = w;
  d.Height = h;
  d.Scale = 2;
  return d;
}

namespace {

struct preset {
  const char *id, *name, *cls;
  int64_t w, h;
  uint32_t tint;
};
constexpr preset kPresets[] = {
    {"pixel-8", "Pixel 8", "phone", 412, 915, 0x2F6FED},
    {"galaxy-s24", "Galaxy S24", "phone", 360, 780, 0x0B7285},
    {"iphone-15", "iPhone 15", "phone", 393, 852, 0x7A45D6},
    {"pixel-tablet", "Pixel Tablet", "tablet", 1280, 800, 0xA8470A},
    {"ipad-air", "iPad Air", "tablet", 820, 1180, 0xC2255C},
    {"desktop-1440", "Desktop", "desktop", 1440, 900, 0x657A0D},
};

// At 206 × 457 the tinted bar fills rows 0 to 44 and the dark block rows 153 to 208, columns 21 to
// 185; the rest is pale.
uiscene::Image screen(int w, int h, uint32_t tint) {
  uiscene::Image img = uiscene::Image::New(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      const bool bar =
          y<h / 10, block = y> h / 3 && y < h / 3 + h / 8 && x > w / 10 && x < w - w / 10;
      const uint32_t c = bar ? tint : block ? 0x17181B : 0xF4F1EA;
      p[0] = (c >> 16) & 0xff;
      p[1] = (c >> 8) & 0xff;
      p[2] = c & 0xff;
      p[3] = 0xff;
    }
  return img;
}

}  // namespace

DeviceStack Stack(int n, const std::string& dir) {
  DeviceStack s;
  s.ID = "screen-checkout";
  s.Name = "Checkout";
  s.Route = "/checkout";
  for (int i = 0; i < n; ++i) {
    const preset& p = kPresets[i % std::size(kPresets)];
    DeviceEntry e;
    e.Device = Preset(p.id, p.name, p.cls, p.w, p.h);
    // The seventh entry is a Pixel 8 again and becomes "pixel-8-6": ids name the picture files and
    // key the view's nodes, so they must differ.
    if (i >= static_cast<int>(std::size(kPresets))) e.Device.ID += "-" + std::to_string(i);
    e.Frame = "frame-" + std::to_string(i);
    e.StepID = "step-" + std::to_string(i);
    e.W = p.w;
    e.H = p.h;
    e.Frames = 1;
    // Neighbours get different commits, so a stack of two or more is of mixed commits.
    e.Commit = i % 2 ? "3f9c2a7d8e1b4c5d" : "a81b99c0d2e3f4a5";
    if (!dir.empty()) {
      e.Image = "img-" + e.Device.ID;
      e.Path = dir + "/" + e.Device.ID + ".png";
      if (auto png = uiscene::EncodePNG(
              screen(static_cast<int>(p.w / 2), static_cast<int>(p.h / 2), p.tint)))
        std::ofstream(e.Path, std::ios::binary) << *png;
    }
    s.Entries.push_back(std::move(e));
  }
  return s;
}

StackPage::StackPage(std::function<void()> redraw_fn) : redraw(std::move(redraw_fn)) {
  dir = "/tmp/tandrel-gallery-devicestack-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  // The pictures are written and the stack filled before New takes its address.
  stack = Stack(6, dir);
  state = New(&stack, "frame-0", [this](const std::string& path) {
    int now;
    {
      std::lock_guard l(mu);
      now = ++inflight;
      most = std::max(most, now);
    }
    // Say takes mu itself, so the block above must have let go of it; now keeps this decode's own
    // count.
    Say("decode " + std::filesystem::path(path).filename().string() + " " + std::to_string(now));
    // Decoding runs without the lock, so decodes may overlap and most can pass 1.
    auto img = canvas::DecodeFile(path);
    std::lock_guard l(mu);
    --inflight;
    return img;
  });
}

StackPage::~StackPage() {
  state.Close();
  state.pics.reset();  // joins the decodes before the folder goes
  // With an error code a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void StackPage::Say(const std::string& line) {
  {
    std::lock_guard l(mu);
    log.push_back(line);
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void PageView(fw::Ui& ui, StackPage& page) {
  theme::PushUiTheme(ui, theme::FrameworkTheme(theme::Set(theme::SetName::Light)));
  theme::PaintGround(ui);
  Actions act;
  act.OnBack = [&page] { page.Say("back"); };
  act.OnOpen = [&page](const DeviceEntry& e) { page.Say("open " + e.Device.ID); };
  fw::Style s;
  s.grow = 1;
  s.axis = fw::Axis::Row;
  ui.Row("page", s, [&] { View(ui, page.state, act, page.redraw); });
  theme::PopUiTheme(ui);
}

void RegisterDeviceStackPages() {
  fw::testing::RegisterGalleryPage(
      {"devicestack", {900, 640}, [](fw::testing::GalleryContext& ctx) -> fw::Tree::View {
         std::function<void()> redraw;
         // Without a host redraw stays empty, and View then sets no wake-up.
         if (fw::Host* host = ctx.host) redraw = [host] { host->Invalidate(); };
         auto page = std::make_shared<StackPage>(std::move(redraw));
         return [page](fw::Ui& ui) { PageView(ui, *page); };
       }});
}

}  // namespace tandrel::ui::devicestack::testing
