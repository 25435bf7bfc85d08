// The capture mount's pane kind as the window's cards ask of it: the
// capture log, whose header offers healing a failed capture and copying
// the log.
#include <cstdint>
#include <memory>
#include <string>

#include "app/capture/capture_state.h"
#include "app/capture/capturing.h"
#include "app/root/project.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/window/capture_words.h"
#include "ui/shell/window/pane_titles.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

namespace {

class captureLogKind final : public mountKind<CaptureChrome> {
 public:
  using mountKind::mountKind;
  std::string label() const override { return "Capture log pane"; }
  paneTitleWords title(app::Project& p, const std::string&, const paneSpec&) override {
    return {"Capture Log", p.capturing().Capture.What(), "list.bullet.rectangle"};
  }
  bool single() const override { return true; }
  bool tooled() const override { return true; }
  // The heal button shows after a capture that did not pass.
  uint64_t toolsVersion(app::Project& p, const theme::Tokens& tk) override {
    const app::CaptureState& c = p.capturing().Capture;
    const bool heal = !(c.Running || c.Outcome.empty() || c.Outcome == "passed" || p.Demo || readinessOf(p).guest);
    // The seed spells "log" in ASCII: each kept part starts from its own name.
    // Copy for Agent is off while no capture ran since the project opened.
    const bool logged = c.Logged();
    return mixVersion(mixVersion(mixVersion(uint64_t(0x6c6f67), &tk), &p), uint64_t(heal) | uint64_t(logged) << 1);
  }
  void tools(fw::Ui& ui, app::Project& p) override {
    m_.healCaptureButton(ui, p);
    m_.copyCaptureLog(ui, p);
  }
  void toolItems(fw::Menu& m, app::Project& p, const std::string&, const std::vector<std::string>& cut) override {
    m_.captureToolItems(m, p, cut);
  }
  void body(fw::Ui& ui, app::Project& p, const std::string&, const paneSpec&) override { m_.captureLogView(ui, p); }
};

}  // namespace

void CaptureChrome::addPaneKinds() { ws.paneKinds.add("capture", std::make_unique<captureLogKind>(*this)); }

}  // namespace tandrel::ui::shell
