// A driver for session tests: it answers from fields the test sets, records
// every call by name, and lets a test hook into the settle wait.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/format.h"
#include "recorder/driver.h"

namespace tandrel::recorder::testing {

// The smallest PNG header pngSize reads: 8 signature bytes, the IHDR chunk's
// length and name, then width and height.
inline std::vector<uint8_t> tinyPNG(uint32_t w, uint32_t h) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  }
  b.insert(b.end(), {8, 6, 0, 0, 0});
  return b;
}

class FakeDriver : public Driver, public HoverDriver {
 public:
  // What the next answers are; the test changes them between steps.
  std::string url = "http://127.0.0.1:3000/";
  std::string title = "Home";
  bool fail_screenshot = false;
  bool fail_click = false;
  std::optional<model::UITree> tree;
  std::vector<browser::Element> elements;
  DriverEvents events;  // handed out by the TakeEvents after the action
  std::vector<ScriptCoverage> coverage;
  std::function<void()> on_settle;
  // Sees the step's context; its status is the wait's.
  std::function<base::Status(const base::Context&)> on_settle_ctx;

  std::atomic<int> closes{0};
  std::optional<base::Clock::time_point> click_deadline;  // of the last Click's context

  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::map<std::string, std::string> Headers() {
    std::lock_guard lock(mu_);
    return headers_;
  }
  std::vector<std::string> Uploaded() {
    std::lock_guard lock(mu_);
    return uploaded_;
  }

  base::Status Back(const base::Context&) override { return note("Back"); }
  base::Status Click(const base::Context& ctx, const browser::Selector&) override {
    (void)note("Click");
    click_deadline = ctx.Deadline();
    if (fail_click) return base::Fail(base::Errorf("no element matches the selector"));
    return base::Ok();
  }
  base::Status Close() override {
    ++closes;
    return note("Close");
  }
  base::Result<std::vector<browser::Element>> Elements(const base::Context&) override {
    (void)note("Elements");
    return elements;
  }
  base::Result<std::optional<model::UITree>> ExtractTree(const base::Context&) override {
    (void)note("ExtractTree");
    return tree;
  }
  base::Status Fill(const base::Context&, const browser::Selector&, const std::string&) override {
    return note("Fill");
  }
  base::Status Key(const base::Context&, const std::string&) override { return note("Key"); }
  base::Result<int64_t> Navigate(const base::Context&, const std::string& to) override {
    (void)note("Navigate " + to);
    url = to;
    return 200;
  }
  base::Status RegisterSecret(const base::Context&, const std::string&) override { return note("RegisterSecret"); }
  base::Result<std::vector<uint8_t>> Screenshot(const base::Context&) override {
    (void)note("Screenshot");
    if (fail_screenshot) return base::Fail(base::Errorf("screenshot failed"));
    return tinyPNG(1280, 800);
  }
  base::Status Scroll(const base::Context&, double, double) override { return note("Scroll"); }
  base::Status Select(const base::Context&, const browser::Selector&, const std::string&) override {
    return note("Select");
  }
  base::Status SetCookie(const base::Context&, const CookieSpec& c) override { return note("SetCookie " + c.URL); }
  base::Status SetExtraHeaders(const base::Context&, const std::map<std::string, std::string>& h) override {
    std::lock_guard lock(mu_);
    headers_ = h;
    calls_.push_back("SetExtraHeaders");
    return base::Ok();
  }
  base::Result<std::vector<ScriptCoverage>> TakeCoverage(const base::Context&) override {
    (void)note("TakeCoverage");
    std::vector<ScriptCoverage> out;
    if (++coverage_takes_ % 2 == 0) out = coverage;  // the step's second take holds its coverage
    return out;
  }
  DriverEvents TakeEvents() override {
    (void)note("TakeEvents");
    DriverEvents out;
    if (++event_takes_ % 2 == 0) out = events;
    return out;
  }
  base::Result<std::string> Title(const base::Context&) override { return title; }
  base::Result<std::string> URL(const base::Context&) override { return url; }
  base::Status Upload(const base::Context&, const browser::Selector&, const std::vector<std::string>& files) override {
    std::lock_guard lock(mu_);
    uploaded_ = files;
    calls_.push_back("Upload");
    return base::Ok();
  }
  base::Status WaitSettled(const base::Context& ctx, std::chrono::milliseconds) override {
    (void)note("WaitSettled");
    if (on_settle) on_settle();
    if (on_settle_ctx) return on_settle_ctx(ctx);
    return base::Ok();
  }
  base::Status Hover(const base::Context&, const browser::Selector&) override { return note("Hover"); }

 private:
  base::Status note(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
    return base::Ok();
  }

  std::mutex mu_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> headers_;
  std::vector<std::string> uploaded_;
  int coverage_takes_ = 0;
  int event_takes_ = 0;
};

}  // namespace tandrel::recorder::testing
