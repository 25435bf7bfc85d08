// The "thread" and "tasks" gallery pages.
#include "ui/taskpane/testing/pages.h"

#include <cstdio>
#include <memory>

#include "ui/fw/testing/gallery.h"
#include "ui/taskpane/pane.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::taskpane::testing {
namespace {

// Fills a comment panel and a task board with fixed sample data and offers both as gallery pages.
// RegisterTaskPages hands the gallery one factory per page; each factory makes a state that its
// view closure shares, so what the user does lasts from frame to frame. The views draw through
// page, which wraps the body in the light theme. Ages are counted from this fixed instant instead
// of the clock, so they come out the same in each run.
const Time kNow = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{12};

// The push and the pop must stay paired around the Column: the body is built under the light
// theme, and what is built afterwards gets back the theme it had.
void page(fw::Ui& ui, const fw::Ui::Children& body) {
  theme::PushUiTheme(ui, theme::FrameworkTheme(theme::Set(theme::SetName::Light)));
  theme::PaintGround(ui);
  fw::Style s;
  s.grow = 1;
  ui.Column("page", s, body);
  theme::PopUiTheme(ui);
}

// An empty state leaves Current unset, which is how an unchecked link looks. Otherwise Current
// starts with the same path and line as Origin, so a caller that wants the two to differ changes
// one side afterwards.
model::Anchor link(std::string id, std::string state, std::string path, int64_t line) {
  model::Anchor a;
  a.ID = std::move(id);
  a.Role = "renders";
  a.Origin.Path = path;
  a.Origin.Range.Start = line;
  a.Origin.Quote.Exact = "    <Button onPress={save}>\n      Save\n    </Button>\n";
  if (!state.empty()) {
    a.Current = model::AnchorCurrent{};
    a.Current->State = std::move(state);
    a.Current->Path = path;
    a.Current->Range.Start = line;
    a.Current->Commit = "9f2c4e1a7b3d5f6e8c9a0b1c2d3e4f5a6b7c8d9e";
    a.Current->CheckedAt = "2026-03-01T11:00:00Z";
  }
  return a;
}

}  // namespace

comments::Item ThreadItem() {
  comments::Item it;
  model::Comment& c = it.Comment;
  c.ID = "c42";
  c.Status = "open";
  c.Type = "bug";
  c.Author = "Ana Ruiz";
  c.AuthorID = "ana";
  c.Text = "The **Save** button is cut off on small screens.\n\nIt should wrap under the title instead.";
  c.CreatedAt = "2026-03-01T09:00:00Z";
  c.Areas.resize(1);
  c.Element = model::CommentElement{};
  c.Element->Role = "button";
  c.Element->Label = "Save";
  // The replies run oldest first and all lie before kNow (12:00): they are 170, 120 and 30 minutes
  // old, so no age turns negative.
  c.Thread = {{"Ana Ruiz", "Also on the settings page.", "2026-03-01T09:10:00Z", false, "ana"},
              {"Claude", "I moved the button into the header row. See `Header.tsx`.", "2026-03-01T10:00:00Z", false, ""},
              {"Ben", "Looks right on my phone.", "2026-03-01T11:30:00Z", true, "ben"}};
  it.Screen = "Settings";
  it.Journey = "Onboarding";
  it.Anchors = {link("l1", "anchored", "src/ui/Header.tsx", 12), link("l2", "moved", "src/ui/Save.tsx", 40),
                link("l3", "changed", "src/ui/Form.tsx", 8), link("l4", "stale", "src/ui/Layout.tsx", 3),
                link("l5", "orphaned", "src/ui/Old.tsx", 20), link("l6", "", "src/ui/New.tsx", 5)};
  it.Anchors[1].Origin.Range.Start = 12;
  it.Task = comments::Task{"c42-save-button.md", true,
                           "Moved the Save button into the header row so it wraps under the title.\n\n"
                           "- `Header.tsx`: the button sits in the title row\n- `Form.tsx`: removed the old footer"};
  it.Give = true;
  return it;
}

comments::Actions QuietActions() {
  comments::Actions a;
  auto none = [](const std::string&) {};
  a.Reply = [](const std::string&, const std::string&) {};
  a.WriteTask = a.Resolve = a.Dismiss = a.CopyLink = a.Delete = a.RevealTask = none;
  a.Give = [](const std::string&, const std::string&) {};
  a.CheckLinks = [] {};
  a.Close = [] {};
  return a;
}

Data TasksData() {
  Data d;
  d.Columns = {{"open", "Open", "", 0, "open"},
               {"working", "With Agent", "", 1, "working"},
               {"review", "Completed", "", 2, "needs_review"},
               {"later", "Later", "", 0, "open", true},
               {"done", "Resolved", "", 0, "resolved"}};
  d.Epics = {{"e1", "Onboarding"}, {"e2", "Checkout"}, {"e3", "Settings"}};
  d.Agents = {{"claude", "Claude"}, {"codex", "Codex"}};
  d.Version = 1;
  const char* texts[] = {"The Save button is cut off", "Price shows two decimals", "Back arrow does nothing",
                         "Title overlaps the status bar", "Empty cart shows a spinner forever"};
  // The remainders spread the cards evenly: each column gets 80, and every fourth card has no
  // epic. Card t7 lands in "review" (7 % 5 = 2) without an epic (7 % 4 = 3); t8 lands in "later"
  // with epic e3.
  for (int i = 0; i < 400; ++i) {
    Card c;
    c.ID = "t" + std::to_string(i);
    c.Column = d.Columns[static_cast<size_t>(i % 5)].ID;
    c.Epic = i % 4 == 3 ? "" : d.Epics[static_cast<size_t>(i % 3)].ID;
    c.Number = i + 1;
    c.Text = texts[i % 5];
    c.Screen = "Screen " + std::to_string(i % 7);
    c.Status = d.Columns[static_cast<size_t>(i % 5)].Status;
    // Each card is one minute older than the one before, so no two share a time; t399 is 6 h 39
    // min before kNow.
    c.When = kNow - std::chrono::minutes(i);
    if (i % 37 == 0) c.Ask = "Which colour should it use?";
    c.Give = c.CanResolve = c.CanDismiss = true;
    // Some of every kind of card: typed, written, given to an agent with a
    // live run and its progress, authored.
    const char* types[] = {"bug", "task", "feature", ""};
    // Dividing by 5 first gives one type to a whole round of five cards, one in each column: t5 to
    // t9 are all "task".
    c.Type = types[(i / 5) % 4];
    if (i % 5 == 0 && i % 3 == 0) c.TaskFile = c.Status == "open";
    if (c.Column == "working") {
      c.Agent = i % 2 ? "Codex" : "Claude";
      c.AgentID = i % 2 ? "codex" : "claude";
      // A card that waits on a question shows no live line; in this column those are t111 and
      // t296.
      if (c.Ask.empty()) c.Live = "Editing CartView.swift";
      c.Pass = i % 3 == 0 ? "2 of 3" : "";
      // i % 7 runs from 0 to 6, so Done never passes Total, and both ends occur: t21 has 0 of 6,
      // t6 has 6 of 6.
      c.Done = i % 7;
      c.Total = 6;
      c.Session = c.Stop = true;
    }
    if (i % 6 == 1) {
      c.Author = i % 12 == 1 ? "Ada Lovelace" : "Grace Hopper";
      c.AuthorColor = i % 8;
    }
    d.Cards.push_back(std::move(c));
  }
  return d;
}

void ThreadPage(fw::Ui& ui, ThreadPageState& state) {
  // Setup runs once, as repeating it each frame would put the sample back over the user's changes.
  // SetItems comes before Open so that the comment is in the panel when it is opened by its ID.
  if (!state.ready) {
    state.ready = true;
    state.panel.SetItems({ThreadItem()});
    state.panel.Open("c42");
    state.panel.SetAgents({{"claude", "Claude"}});
    state.panel.opened["links:c42"] = true;
  }
  page(ui, [&] { state.panel.View(ui, kNow); });
}

void TasksPage(fw::Ui& ui, TasksPageState& state) {
  // Installed once and kept in the state that it captures by reference. A copy of the state would
  // carry a handler that still changes the first one, so the state has to stay where it is.
  if (!state.actions.OnMove)
    state.actions.OnMove = [&state](const Ids& ids, const std::string& column) {
      ++state.moves;
      // The Xvfb test reads the calls from the gallery's output.
      std::string line = "move";
      for (const std::string& id : ids) line += " " + id;
      std::printf("%s to %s\n", line.c_str(), column.c_str());
      // Output to a pipe is held in a buffer; without the flush a reader that waits for this line
      // might not get it until the program ends.
      std::fflush(stdout);
      for (Card& c : state.data.Cards)
        if (std::find(ids.begin(), ids.end(), c.ID) != ids.end()) c.Column = column;
      ++state.data.Version;
      return std::string();
    };
  // Set again on every frame, so the lanes stay on whatever happened to the flag in between.
  state.state.Lanes = true;
  page(ui, [&] { View(ui, state.state, state.data, state.actions); });
}

void RegisterTaskPages() {
  fw::testing::RegisterGalleryPage({"thread", {520, 900}, [](fw::testing::GalleryContext&) -> fw::Tree::View {
                                      auto state = std::make_shared<ThreadPageState>();
                                      return [state](fw::Ui& ui) { ThreadPage(ui, *state); };
                                    }});
  fw::testing::RegisterGalleryPage({"tasks", {1440, 900}, [](fw::testing::GalleryContext&) -> fw::Tree::View {
                                      auto state = std::make_shared<TasksPageState>();
                                      return [state](fw::Ui& ui) { TasksPage(ui, *state); };
                                    }});
}

}  // namespace tandrel::ui::taskpane::testing
