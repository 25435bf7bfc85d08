/*
 * Builds fixture records for the five set-up pages and draws them together with the sidebar
 * stepper as one gallery page. RegisterSetupPages creates a shared SetupPageState that the
 * returned view keeps alive, and SetupPage redraws from it in each frame. The page value doubles
 * as the index into that state's arrays, so their order has to match the page constants. Edits to
 * the form and the brief are written back to the pane they came from, so typing shows in the next
 * frame, while the other actions are appended to the log.
 */
#include "ui/setup/testing/pages.h"

#include <chrono>
#include <memory>

#include "ui/fw/testing/gallery.h"
#include "ui/setup/setup.h"
#include "ui/theme/painted.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::setup::testing {

// Starts from records common to all pages, then adds what the asked page needs. Fields left alone
// keep their defaults, so a brief fixture has no failures and a failed one has no agent.
Data Fixture(int page) {
  using namespace std::chrono;
  Data d;
  d.Page = page;
  d.Root = "/home/dev/shop";
  d.Name = "shop";
  d.Facts = {{"Project", "/home/dev/projects/clients/acme/storefront/shop", "", false, true},
             {"Stack", "Next.js 14 with React 18", "package.json", false, false},
             {"Flows", "12 routes, 3 sign-in screens", "app/", false, false},
             {"Data", "No seed data found", "", true, false}};
  d.Guide = true;
  d.Agents = {"Claude Code", "Codex", "Gemini"};
  d.AgentsKnown = true;
  d.Form.Services = "Postgres on 5432, Redis";
  d.Form.SignIn = "Use the demo account in .env.example";
  d.Form.Never = {"build/", "vendor/payments"};
  d.Brief =
      "# Set up capture for shop\n\nWrite a capture configuration and script.\n\n"
      "## Services and dependencies\n\nPostgres on 5432, Redis.\n\n## Sign-in\n\nUse the demo account.\n\n"
      "## Hard to reach\n\nNothing noted.\n\n## Journeys\n\nCheckout, search.\n";
  // A fixed clock keeps the drawn times the same on every run. Started lies 3 min 20 s before it,
  // which the stepper shows as "3 min".
  const Time now = Time(seconds(1'800'000'000));
  d.Now = now;
  d.Started = now - minutes(3) - seconds(20);
  d.Journeys = "3 of 3 journeys passed";
  if (page == PageBrief) d.Stopped = "The agent stopped: it ran out of turns.";
  if (page == PageWorking) {
    d.Agent = "Claude Code";
    d.Session = true;
    d.Screens = 1204;
    d.JourneysCount = 3;
    d.Demo = true;
    // The plan has one finished item, one in progress and one with an empty status, so each look
    // appears in one picture.
    d.Plan = {{"Read the project's routes", "completed"},
              {"Write capture.json", "in_progress"},
              {"Write the sign-in script", ""}};
  }
  if (page == PageFailed) {
    d.Checks = {{"pass", "Build", ""},
                {"fail", "Sign-in", "No element matched \"#email\" after 10 s"},
                {"warn", "Checkout", "Slow: 14 s"},
                {"skip", "Search", "Needs the search service"}};
    d.Failures = {"Sign-in: no element matched \"#email\"", "Checkout timed out"};
  }
  if (page == PageReady) {
    d.Agent = "Claude Code";
    d.Check = "Captured 42 screens in 3 journeys";
    d.Session = true;
  }
  return d;
}

// The theme pushed here must be popped at the end, or it would stay in force for whatever is drawn
// after this page.
void SetupPage(fw::Ui& ui, SetupPageState& s) {
  theme::PushUiTheme(ui, theme::FrameworkTheme(theme::Set(theme::SetName::Light)));
  theme::PaintGround(ui);
  Actions act;
  // Makes a callback that records its word. It holds s by reference, and keeping the bare pointer
  // is fine because the words are string literals.
  auto log = [&s](const char* what) { return [&s, what] { s.log.push_back(what); }; };
  act.OnBrief = log("brief");
  act.OnFound = log("found");
  act.OnGuide = log("guide");
  act.OnAddAgent = log("add agent");
  act.OnSkip = log("skip");
  act.OnViewMap = log("view map");
  act.OnFolder = log("folder");
  act.OnCopy = log("copy");
  act.OnTask = log("task");
  act.OnGive = log("give");
  act.OnStop = log("stop");
  act.OnSession = log("session");
  act.OnDemo = log("demo");
  act.OnCheck = log("check");
  act.OnStopCheck = log("stop check");
  fw::Style grid;
  grid.axis = fw::Axis::Row;
  grid.grow = 1;
  grid.Gap(1);
  ui.Row("page", grid, [&] {
    fw::Style side;
    side.width = 180;
    side.padding = fw::Edges(16);
    ui.Column("sidebar", side, [&] { Stepper(ui, s.data[PageWorking]); });
    fw::Style cols;
    cols.grow = 1;
    cols.basis = 0;
    cols.Gap(1);
    auto pane = [&](int i) {
      fw::Style p;
      p.grow = 1;
      p.basis = 0;
      p.min_width = 0;
      p.min_height = 0;
      // Each pane gets its own copy of the actions, since OnForm and OnOwn must write to the
      // records of that pane and no other.
      Actions a = act;
      a.OnForm = [&s, i](const SetupForm& form) { s.data[i].Form = form; };
      a.OnOwn = [&s, i](const std::string& own) {
        s.data[i].Own = !own.empty();
        if (!own.empty()) s.data[i].Brief = own;
      };
      ui.Column("pane-" + std::to_string(i), p, [&] { View(ui, s.states[i], s.data[i], a); });
    };
    for (const auto& group : {std::vector<int>{PageFound, PageWorking}, std::vector<int>{PageBrief},
                              std::vector<int>{PageFailed, PageReady}}) {
      ui.Column({}, cols, [&] {
        for (int i : group) pane(i);
      });
    }
  });
  theme::PopUiTheme(ui);
}

void RegisterSetupPages() {
  fw::testing::RegisterGalleryPage({"setup", {1500, 900}, [](fw::testing::GalleryContext&) -> fw::Tree::View {
                                      auto state = std::make_shared<SetupPageState>();
                                      return [state](fw::Ui& ui) { SetupPage(ui, *state); };
                                    }});
}

}  // namespace tandrel::ui::setup::testing
