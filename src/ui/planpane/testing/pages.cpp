// The "plan" gallery page.
#include "ui/planpane/testing/pages.h"

#include <cstdio>
#include <memory>

#include "ui/fw/testing/gallery.h"
#include "ui/theme/helpers.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::planpane::testing {

store::Area AreaOf(std::string name, std::string objective, std::string band) {
  store::Area a;
  a.Name = std::move(name);
  a.Objective = std::move(objective);
  a.Band = std::move(band);
  return a;
}

// The area argument repeats an area's Name, so renaming an area means renaming it in its epics
// too; an empty string leaves the epic in no area. The horizons used below are "now", "next" and
// "later".
store::Epic EpicOf(std::string id, std::string name, std::string area, std::string horizon) {
  store::Epic e;
  e.ID = std::move(id);
  e.Name = std::move(name);
  e.Area = std::move(area);
  e.Horizon = std::move(horizon);
  return e;
}

plan::Input PlanInput() {
  plan::Input in;
  in.Plan.Aspiration = "Anyone can report a problem in under a minute";
  // The names act as keys: epics and captured screens repeat them, and PlanTable looks for
  // "Reports". Three areas have an empty objective, and Billing has no epic at all, so the sample
  // covers those cases as well.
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
  // The first value of each entry is the id that planned screens and signals refer to, as "s_home"
  // is by both es_1 and sg_1.
  in.Captured = {{"s_home", "Home", "Reports"}, {"s_report", "New report", "Reports"},
                 {"s_signup", "Sign up", "Sign-up"}, {"s_search", "Search results", "Search"}};
  // A changed or kept screen names the captured screen it starts from in Screen; the two new ones
  // leave that field unset. "Sent" carries nothing but an id, a kind and a name, the barest
  // planned screen in the sample.
  store::EpicScreen home;
  home.ID = "es_1";
  home.Kind = store::ScreenKind(store::kScreenChanged);
  home.Name = "Home";
  home.Screen = "s_home";
  home.Spec.Change = "A report button in the header";
  home.Spec.On = "Report button\nRecent reports";
  store::EpicScreen form;
  form.ID = "es_2";
  form.Kind = store::ScreenKind(store::kScreenNew);
  form.Name = "Quick report form";
  form.Spec.On = "One text field\nAttach screenshot";
  form.Spec.From = "Home, Report button";
  store::EpicScreen done;
  done.ID = "es_3";
  done.Kind = store::ScreenKind(store::kScreenNew);
  done.Name = "Sent";
  store::EpicScreen list;
  list.ID = "es_4";
  list.Kind = store::ScreenKind(store::kScreenKept);
  list.Name = "Search results";
  list.Screen = "s_search";
  // The details go to the epic found by id, not by position, so epics can be reordered above. ep_4
  // has to stay, because EpicPage builds its page from the same id.
  for (store::Epic& e : in.Epics)
    if (e.ID == "ep_4") {
      e.Why = "Anyone who hits a problem can tell us in a few taps, without leaving the screen.";
      e.Appetite = "3 days";
      e.NotDoing = "Offline reports\nVoice notes";
      e.Screens = {home, form, done, list};
    }
  const auto signal = [](std::string id, std::string text, std::string screen, std::string source, std::string epic,
                         bool agent, std::string at) {
    store::Signal g;
    g.ID = std::move(id);
    g.Text = std::move(text);
    g.Screen = std::move(screen);
    g.Source = std::move(source);
    g.EpicID = std::move(epic);
    g.Included = true;
    g.Author.Kind = agent ? "agent" : "person";
    g.Author.Name = agent ? "Claude" : "Ann";
    g.CreatedAt = std::move(at);
    return g;
  };
  // Only sg_1 and sg_2 name an epic; the other five form the inbox. They hold the awkward cases:
  // sg_4 opens with blank lines and runs over two more, sg_5 points at a screen that is not among
  // the captured ones, and sg_7 has a time that is no time. Against the clock PlanPage sets, sg_3
  // is two and a half hours old, sg_4 one day, sg_5 two days and sg_6 fifteen.
  in.Signals = {
      signal("sg_1", "Reporting takes too many taps", "s_home", "support mail", "ep_4", false, "2026-03-01T09:00:00Z"),
      signal("sg_2", "The form loses the text when the app sleeps", "", "", "ep_4", true, "2026-03-02T09:00:00Z"),
      signal("sg_3", "Sign-up asks for the password twice", "s_signup", "interview", "", false,
             "2026-03-07T09:30:00Z"),
      signal("sg_4", "\n\nSearch finds nothing for partial words\nTried 'repo' for 'report'", "s_search", "", "",
             true, "2026-03-06T12:00:00Z"),
      signal("sg_5", "Dark mode is too dim on the report list", "s_gone", "", "", false, "2026-03-05T12:00:00Z"),
      signal("sg_6", "Can I attach two screenshots?", "", "forum", "", false, "2026-02-20T12:00:00Z"),
      signal("sg_7", "Report button is hard to find", "s_home", "", "", false, "not a time"),
  };
  return in;
}

std::vector<Signal> InboxOf(const plan::Input& in) {
  std::vector<Signal> out;
  for (const plan::Signal& g : plan::Inbox(in)) {
    Signal s;
    // Assigns just the base part of the pane's signal, so whatever the pane's type adds keeps its
    // default. The order given by plan::Inbox is kept.
    static_cast<plan::Signal&>(s) = g;
    out.push_back(std::move(s));
  }
  return out;
}

plan::Table PlanTable() {
  plan::Table t = plan::Build(PlanInput());
  // The measure is put in after the build, on the row found by area name. The objective there
  // reads "6 → 4 steps", and 5 lies between the two ends.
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
  // Runs in the first frame only: the callback set here is also the mark that the state is filled.
  // A caller that sets OnPlaceEpic beforehand therefore gets none of the sample data.
  if (!state.actions.OnPlaceEpic) {
    const plan::Input in = PlanInput();
    state.data.Table = PlanTable();
    // The callback is stored inside the state it refers to, so the state must keep its address; a
    // copy's callback would still write to the original's calls.
    state.actions.OnPlaceEpic = [&state](const std::string& e, const std::string& a, plan::Column c) {
      const std::string line = "place " + e + " " + a + " " + std::string(plan::Title(c));
      state.calls.push_back(line);
      std::printf("%s\n", line.c_str());
      // Output to a pipe is buffered, so the flush lets a reading program see each drop at once.
      std::fflush(stdout);
    };
    state.empty.data.Table = state.data.Table;
    state.empty.state.ShowInbox(true);
    state.five.data.Table = state.data.Table;
    state.five.data.Inbox = InboxOf(in);
    // A fixed clock keeps the ages of the signals the same on every run. The parsed value is used
    // unchecked, so the literal must stay a valid time.
    state.five.data.Now = *theme::ParseTime("2026-03-07T12:00:00Z");
    state.five.state.ShowInbox(true);
  }
  // Pushed before anything is drawn and popped at the end, so that the ground, the borders and the
  // three views share the light theme and nothing drawn afterwards inherits it.
  theme::PushUiTheme(ui, theme::FrameworkTheme(theme::Set(theme::SetName::Light)));
  theme::PaintGround(ui);
  fw::Style s;
  s.grow = 1;
  s.axis = fw::Axis::Row;
  ui.Row("page", s, [&] {
    fw::Style ts;
    // The table keeps its 860 points and the inboxes take the rest: on the registered 1440 by 900
    // page that leaves 580 across, split into 200 points of height for the empty inbox and 700 for
    // the full one.
    ts.width = 860;
    ts.shrink = 0;
    ui.Column("table", ts, [&] { View(ui, state.state, state.data, state.actions); });
    fw::Style rs;
    rs.grow = 1;
    rs.basis = 0;
    rs.min_width = 0;
    rs.border_width = 0.5f;
    rs.border_color = theme::For(ui).Hairline;
    ui.Column("inboxes", rs, [&] {
      fw::Style es;
      es.height = 200;
      es.shrink = 0;
      ui.Column("empty", es, [&] { View(ui, state.empty.state, state.empty.data, state.empty.actions); });
      fw::Style fs;
      fs.grow = 1;
      fs.basis = 0;
      fs.min_height = 0;
      fs.border_width = 0.5f;
      fs.border_color = theme::For(ui).Hairline;
      ui.Column("five", fs, [&] { View(ui, state.five.state, state.five.data, state.five.actions); });
    });
  });
  theme::PopUiTheme(ui);
}

void EpicPage(fw::Ui& ui, EpicPageState& state) {
  // Fills the state once; the Page pointer set below marks it as done.
  if (!state.data.Page) {
    const plan::Input in = PlanInput();
    state.data.Table = PlanTable();
    // Fills the base part from the plan, then the lines below add what the pane's own type holds.
    // The result is dereferenced unchecked, which relies on PlanInput containing ep_4.
    static_cast<plan::Page&>(state.page) = *plan::BuildPage("ep_4", in);
    state.page.Map = {{"s_home", "Home", 4, {}}, {"s_report", "New report", 2, {}}, {"s_search", "Search results", 1, {}}};
    state.page.CardRows = {{"c1", 12, "Add the report button to the header", "Home", "resolved"},
                           {"c2", 13, "Keep the typed words when the app sleeps", "Quick report form", "working"},
                           {"c3", 14, "Which icon should the button use?", "Home", "blocked"}};
    // These totals are written by hand, not counted from CardRows, so a row added or given another
    // status above needs them adjusted.
    state.page.Cards.All = 3;
    state.page.Cards.Resolved = 1;
    state.page.Cards.Waiting = 1;
    state.page.Gives = 2;
    planpane::Run run;
    run.Agent = "Claude";
    run.Alive = true;
    run.Waiting = true;
    run.Done = 5;
    run.Total = 12;
    run.Asks = "Should the report button sit left or right of the search field?";
    run.Branch = "epic/quick-report";
    state.page.Run = run;
    // Points into the same state object, which must therefore not be copied or moved once filled.
    state.data.Page = &state.page;
    state.data.Agents = {{"claude", "Claude"}, {"codex", "Codex"}};
    state.data.Now = *theme::ParseTime("2026-03-07T12:00:00Z");
    // Done in the first frame only, so later frames leave the view's state as the user has changed
    // it.
    state.state.Show("ep_4");
  }
  theme::PushUiTheme(ui, theme::FrameworkTheme(theme::Set(theme::SetName::Light)));
  theme::PaintGround(ui);
  fw::Style s;
  s.grow = 1;
  ui.Column("page", s, [&] { View(ui, state.state, state.data, state.actions); });
  theme::PopUiTheme(ui);
}

void RegisterPlanPages() {
  fw::testing::RegisterGalleryPage({"plan", {1440, 900}, [](fw::testing::GalleryContext&) -> fw::Tree::View {
                                      // Each opening of the page gets a fresh state, and the
                                      // returned view shares ownership of it. That keeps the state
                                      // alive between frames and at one address, as the callback
                                      // and the Page pointer inside it need.
                                      auto state = std::make_shared<PlanPageState>();
                                      return [state](fw::Ui& ui) { PlanPage(ui, *state); };
                                    }});
  fw::testing::RegisterGalleryPage({"epic", {1280, 900}, [](fw::testing::GalleryContext&) -> fw::Tree::View {
                                      auto state = std::make_shared<EpicPageState>();
                                      return [state](fw::Ui& ui) { EpicPage(ui, *state); };
                                    }});
}

}  // namespace tandrel::ui::planpane::testing
