// The "plan" gallery page.
#include "ui/planpane/testing/pages.h"

#include <cstdio>
#include <memory>

#include "ui/fw/testing/gallery.h"
#include "ui/theme/helpers.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::planpane::testing {

store::Area AreaOf(std::string name, std::string objective, std::string band) {
  store::Area a;
  a.Name = std::move(name);
  a.Objective = std::move(objective);
  a.Band = std::move(band);
  return a;
}

store::Epic EpicOf(std::string id, std::string name, std::string area, std::string horizon) {
  store::Epic e;
  e.ID = std::move(id);
  e.Name = std::move(name);
  e.Area = std::move(area);
  e.Horizon = std::move(horizon);
  return e;
}

plan::Table PlanTable() {
  plan::Input in;
  in.Plan.Aspiration = "Anyone can report a problem in under a minute";
  in.Plan.Areas = {AreaOf("Sign-up", "3 steps to a first report", "Start"),
                   AreaOf("Onboarding", "", "Start"),
                   AreaOf("Reports", "6 → 4 steps to report a problem", "Work"),
                   AreaOf("Search", "Find any report by its words", "Work"),
                   AreaOf("Admin", "", ""),
                   AreaOf("Billing", "", "")};
  in.Epics = {EpicOf("ep_1", "Email sign-up", "Sign-up", "now"),
              EpicOf("ep_2", "Invite a team", "Sign-up", "next"),
              EpicOf("ep_3", "Guided tour", "Onboarding", "later"),
              EpicOf("ep_4", "Quick report", "Reports", "now"),
              EpicOf("ep_5", "Attach a screenshot", "Reports", "now"),
              EpicOf("ep_6", "Report templates", "Reports", "later"),
              EpicOf("ep_7", "Saved searches", "Search", "next"),
              EpicOf("ep_8", "Roles", "Admin", "later"),
              EpicOf("ep_9", "Loose ideas", "", "later")};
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
