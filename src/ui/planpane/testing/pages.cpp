// The "plan" gallery page.
#include "ui/planpane/testing/pages.h"

#include <cstdio>
#include <memory>

#include "ui/fw/testing/gallery.h"
#include "ui/theme/helpers.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::planpane::testing {
namespace {

store::Area area(std::string name, std::string objective, std::string band) {
  store::Area a;
  a.Name = std::move(name);
  a.Objective = std::move(objective);
  a.Band = std::move(band);
  return a;
}

store::Epic epic(std::string id, std::string name, std::string area, std::string horizon) {
  store::Epic e;
  e.ID = std::move(id);
  e.Name = std::move(name);
  e.Area = std::move(area);
  e.Horizon = std::move(horizon);
  return e;
}

}  // namespace

plan::Table PlanTable() {
  plan::Input in;
  in.Plan.Aspiration = "Anyone can report a problem in under a minute";
  in.Plan.Areas = {area("Sign-up", "3 steps to a first report", "Start"),
                   area("Onboarding", "", "Start"),
                   area("Reports", "6 → 4 steps to report a problem", "Work"),
                   area("Search", "Find any report by its words", "Work"),
                   area("Admin", "", ""),
                   area("Billing", "", "")};
  in.Epics = {epic("ep_1", "Email sign-up", "Sign-up", "now"),
              epic("ep_2", "Invite a team", "Sign-up", "next"),
              epic("ep_3", "Guided tour", "Onboarding", "later"),
              epic("ep_4", "Quick report", "Reports", "now"),
              epic("ep_5", "Attach a screenshot", "Reports", "now"),
              epic("ep_6", "Report templates", "Reports", "later"),
              epic("ep_7", "Saved searches", "Search", "next"),
              epic("ep_8", "Roles", "Admin", "later"),
              epic("ep_9", "Loose ideas", "", "later")};
  plan::Table t = plan::Build(in);
  for (plan::Row& r : t.Rows)
    if (r.Area == "Reports") {
      plan::Journey j;
      j.Code = "J1";
      j.Name = "Report a problem";
      r.Measured = plan::Measure{5, j};
    }
  return t;
}

void PlanPage(fw::Ui& ui, PlanPageState& state) {
  if (!state.actions.OnPlaceEpic) {
    state.data.Table = PlanTable();
    state.actions.OnPlaceEpic = [&state](const std::string& e, const std::string& a, plan::Column c) {
      const std::string line = "place " + e + " " + a + " " + std::string(plan::Title(c));
      state.calls.push_back(line);
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    };
  }
  theme::PushUiTheme(ui, theme::FrameworkTheme(theme::Set(theme::SetName::Light)));
  theme::PaintGround(ui);
  fw::Style s;
  s.grow = 1;
  ui.Column("page", s, [&] { View(ui, state.state, state.data, state.actions); });
  theme::PopUiTheme(ui);
}

void RegisterPlanPages() {
  fw::testing::RegisterGalleryPage({"plan", {1280, 720}, [](fw::testing::GalleryContext&) -> fw::Tree::View {
                                      auto state = std::make_shared<PlanPageState>();
                                      return [state](fw::Ui& ui) { PlanPage(ui, *state); };
                                    }});
}

}  // namespace tandrel::ui::planpane::testing
