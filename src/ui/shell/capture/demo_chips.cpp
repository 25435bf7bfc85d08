/*
 * Draws the chips of the demo's map pane and picks the words of the parked project's pill. With
 * the demo open, the parked project, if there is one, is read into a plain keptSetup, and that
 * value alone decides the pill's words, tone and tip. No result is stored between draws, so the
 * pill follows the set-up as it moves on.
 */
#include "ui/shell/capture/demo_chips.h"

#include <functional>
#include <memory>
#include <optional>

#include "app/agents/run_book.h"
#include "app/capture/capture_setup.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/project_settings.h"
#include "ui/fw/controls/buttons.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// The record gives the name, agent and step; a set-up run, when there is one, overrides the agent
// if it carries a name. Without a run, live and waiting stay false.
keptSetup keptOf(const app::Project& parked) {
  app::Setup record = parked.captureSetup().Setup();
  keptSetup k{.name = parked.Name, .agent = record.Agent, .step = record.Step};
  if (auto run = parked.captureSetup().SetupRun()) {
    if (!run->AgentName.empty()) k.agent = run->AgentName;
    k.live = app::Alive(run->RunView.State);
    k.waiting = run->RunView.Waiting;
  }
  return k;
}

parkedPillWords parkedPill(const keptSetup& k) {
  parkedPillWords out;
  out.tip = "Back to " + k.name;
  std::string agent = k.agent.empty() ? "The agent" : k.agent;
  // The step is asked before the run: step "ready" with a live, waiting run gives "is ready" and
  // tone 3, not "needs input" and tone 4.
  if (k.step == "check") {
    out.words = k.name + ": capture test failed";
    out.tone = 5;
  } else if (k.step == "ready") {
    out.words = k.name + " is ready";
    out.tone = 3;
  } else if (k.live && k.waiting) {
    out.words = agent + " needs input on " + k.name;
    out.tone = 4;
  } else {
    out.words = agent + " is setting up " + k.name;
    out.tone = 1;
  }
  return out;
}

void CaptureChrome::demoChips(fw::Ui& ui, const theme::Tokens& tk, app::Project& p) {
  if (!p.Demo) return;
  fw::Style keep;
  keep.shrink = 0;
  ui.Box("demo-badge", keep, [&] { theme::Pill(ui, kDemoBadge); });
  const std::shared_ptr<app::Project>& parked = ws.a.ctl().Parked();
  if (!parked) return;
  const parkedPillWords pill = parkedPill(keptOf(*parked));
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.height = 22;
  s.padding = fw::Edges(0, 10);
  s.radius = 999;
  s.Gap(6);
  s.align_items = fw::Align::Center;
  s.justify = fw::Justify::Center;
  s.shrink = 1;
  s.min_width = 0;
  s.border_width = 0.5f;
  s.border_color = tk.Hairline;
  fw::ButtonOptions o;
  o.label = pill.words;
  o.tooltip = pill.tip;
  // The parked project comes back and the demo closes.
  o.on_click = [this] { ws.a.ctl().Unpark(); };
  auto b = fw::BareButton(ui, "parked-pill", s, o, [&] {
    theme::Dot(ui, pill.tone);
    fw::TextStyle ts;
    ts.size = 11;
    ts.weight = 500;
    ts.color = tk.TextBody;
    ts.wrap = false;
    fw::Style ws;
    ws.shrink = 1;
    ws.min_width = 0;
    // Hidden from accessibility because the button's label already carries the same words.
    ui.Text("parked-pill-words", pill.words, ts, ws).a11y_hidden = true;
  });
  theme::HoverTint(ui, b.node, b.hovered);
}

}  // namespace tandrel::ui::shell
