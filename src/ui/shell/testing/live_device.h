// A stand-in for a live session's device in the shell's tests: the model
// calls the live view makes, recorded, with display frames the test queues,
// and a live view brought up on a screen of the open map.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/live/mirror.h"
#include "app/root/project.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/capture/live.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell::testing {

// A display frame of w × h pixels of one colour, with bytes of pixels
// (w × h × 4 unless given).
inline app::LiveFrame DisplayFrame(int64_t w, int64_t h, uint8_t fill, uint64_t seq = 1, int64_t bytes = -1) {
  auto f = std::make_unique<coreproto::DisplayFrame>();
  f->Image.Width = w;
  f->Image.Height = h;
  f->Image.Stride = w * 4;
  f->Image.Pix.assign(bytes >= 0 ? size_t(bytes) : size_t(w * h * 4), fill);
  f->W = w;
  f->H = h;
  f->Seq = seq;
  return f;
}

struct liveDevice {
  struct copyAsked {
    bool cut = false;
    std::function<void(std::string, base::Status)> done;
  };
  std::string unavailable;  // the model's reason Live can't start
  bool refuse = false;      // SendLive answers false
  std::vector<coreproto::DisplayInput> sent;
  std::deque<app::LiveFrame> frames;           // what the next takes give
  std::vector<const coreproto::DisplayFrame*> released;
  std::vector<app::LiveFrame> pool;            // what came back
  std::vector<copyAsked> copies;
  std::optional<app::MapFrame> latest;
  int opened = 0, closed = 0;

  void install(workspace& ws) {
    liveCalls c;
    c.unavailable = [this](app::Project&, const app::MapFrame&) { return unavailable; };
    c.open = [this](app::Project&, const app::MapFrame&) { ++opened; };
    c.close = [this](app::Project&) { ++closed; };
    c.take = [this](app::Project&) {
      if (frames.empty()) return app::LiveFrame();
      app::LiveFrame f = std::move(frames.front());
      frames.pop_front();
      return f;
    };
    c.release = [this](app::Project&, app::LiveFrame f) {
      released.push_back(f.get());
      pool.push_back(std::move(f));
    };
    c.send = [this](app::Project&, coreproto::DisplayInput in) {
      if (refuse) return false;
      sent.push_back(std::move(in));
      return true;
    };
    c.copy = [this](app::Project&, bool cut, std::function<void(std::string, base::Status)> done) {
      copies.push_back({cut, std::move(done)});
    };
    c.latest = [this](app::Project&, app::MapFrame& out) {
      if (!latest) return false;
      out = *latest;
      return true;
    };
    ws.captureChrome().liveModel = std::move(c);
  }

  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& in : sent) out.push_back(in.Kind == "key" ? "key " + in.Key : in.Kind);
    return out;
  }

  // The first screen of the platform on the lead map.
  static app::MapFrame screenOf(app::Project& p, const std::string& platform) {
    for (const app::MapFrame& f : p.Snapshot().Map->Frames)
      if (!f.Card && !f.FrameID.empty() && f.Platform == platform) return f;
    ADD_FAILURE() << "no " << platform << " screen on the map";
    return {};
  }

  // Live on that screen with the session running and its display ready,
  // one display frame of 60 × 120 drawn. Web screens never start Live in
  // this build, so their view is made as the start would make it.
  std::shared_ptr<liveView> liveOn(ShellHarness& h, app::Project& p, const std::string& platform) {
    const app::MapFrame f = screenOf(p, platform);
    workspace& ws = h.ws();
    if (platform == "web") {
      auto v = std::make_shared<liveView>();
      v->project = p.weak_from_this();
      v->frame = f.ID;
      v->pane = "map";
      v->platform = f.Platform;
      ws.captureChrome().live = v;
      ws.mapCanvas->cv->Select({f.ID});
    } else {
      ws.captureChrome().startLiveOn(p, "map", f);
    }
    app::MirrorState& m = app::Mirror(p);
    m.Running = true;
    m.LiveReady = true;
    frames.push_back(DisplayFrame(60, 120, 9));
    h.Frame();
    EXPECT_TRUE(ws.captureChrome().live && ws.captureChrome().live->bitmap);
    return ws.captureChrome().live;
  }
};

}  // namespace tandrel::ui::shell::testing
