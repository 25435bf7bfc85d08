// The brief and capture-agent sheets, drawn by one builder.
#include "ui/sheets/agents.h"

#include "ui/sheets/walk.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/words.h"

namespace tandrel::ui::sheets {
namespace {

// Both views fill an agentLaunch from their record, word the title and start label, and pass it to
// agentLaunchSheet, which draws the picker, the command, the workspace track and the footer. The
// launch lives for a single build but points into the record for the open flag, the agent list and
// the question, so the record has to outlive the build. Agent and workspace choices are reported
// through choose while the sheet is being built; Start and Cancel act later, from click handlers.
// A null question means the command isn't known yet, and the sheet then draws fewer rows and a
// disabled Start.
constexpr int kAgentNameLimit = 48;
// Serves as both label and id of the menu's last item; agentPicker compares the picked id with it,
// so the two must stay the same text.
constexpr std::string_view kAddAgent = "Add Agent…";

// The workspace track's choice: a click lands between frames in track; the
// next build sees it differ from what it showed and reports it.
struct worksChoice {
  // A shown of -1 marks a track that was never drawn, so the first build copies the record's state
  // instead of reporting a change.
  int track = -1, shown = -1;
};

}  // namespace

std::string agentDisplayName(const std::vector<BriefAgent>& agents, const std::string& id) {
  for (const BriefAgent& a : agents)
    if (a.ID == id) return theme::Clipped(a.Name, kAgentNameLimit);
  return "an agent";
}

// The order carries meaning: agentLaunchSheet treats index 1 as the project folder and index 0 as
// the worktree.
const std::vector<theme::Term>& WorkspaceTerms() {
  static const std::vector<theme::Term> terms = {
      {"Git worktree", "Isolated branch; leaves your working tree untouched."},
      {"Project folder", "Edits files directly in your checkout."},
  };
  return terms;
}

void agentPicker(fw::Ui& ui, const agentLaunch& l) {
  const std::string& P = l.prefix;
  if (l.agents->empty()) {
    ui.Row(P + "-no-agent", centredRow(8), [&] {
      fw::Node& m = theme::Muted(ui, "No coding agents configured yet.");
      m.style.grow = 1;
      m.style.shrink = 1;
      // The handler copies the callback because l is a local of the view and is gone by the time a
      // click lands.
      rowPill(ui, P + "-add-agent", kAddAgent).on_click = [fn = l.add_agent] {
        if (fn) fn();
      };
    });
    return;
  }
  std::string face;
  std::vector<selectItem> items;
  // Points at the previous agent's group, so a heading appears where the group changes. Groups
  // Installed, Installed, From the registry give headings on items 0 and 2; a group that isn't
  // adjacent would get its heading twice.
  const std::string* group = nullptr;
  for (const BriefAgent& a : *l.agents) {
    const std::string name = theme::Clipped(a.Name, kAgentNameLimit);
    // The first agent with the chosen id supplies the face; an id that isn't in the list leaves it
    // empty.
    if (a.ID == l.agent && face.empty()) face = name;
    selectItem it{a.ID, name, "", "", false, false};
    if (!group || *group != a.Group) it.headingBefore = a.Group;
    group = &a.Group;
    items.push_back(std::move(it));
  }
  selectItem add{std::string(kAddAgent), std::string(kAddAgent), "", "", false, false};
  add.ruleBefore = true;
  items.push_back(std::move(add));
  // The pick is acted on after the row is closed and the walk over the agents is done, since the
  // callbacks may change the record that l.agents points to.
  std::string picked;
  ui.Row(P + "-agent-pick", centredRow(8), [&] {
    picked = popUpSelect(ui, P + "-agents", "Agent", P + "-agent-name", face, "", l.agent, 220, items);
  });
  if (picked.empty()) return;
  if (picked == kAddAgent) {
    if (l.add_agent) l.add_agent();
  } else if (l.choose) {
    // Passes the current folder flag along, so changing the agent keeps the workspace choice.
    l.choose(picked, l.folder);
  }
}

void agentLaunchSheet(fw::Ui& ui, const agentLaunch& l) {
  const std::string& P = l.prefix;
  const LaunchQuestion* q = l.question;
  panel(
      ui, P + "-sheet", l.open,
      [&] {
        head(ui, l.title, "");
        group(ui, P + "-group", "", [&](card& c) {
          formRow(ui, c, P + "-agent-row", "Agent", [&] { agentPicker(ui, l); });
          if (q) formRow(ui, c, P + "-runs-row", "Runs", [&] { codeIn(ui, P + "-runs", theme::ShellWords(q->Argv)); });
          formRow(ui, c, P + "-works-row", "Workspace", [&] {
            ui.Row({}, centredRow(8), [&] {
              // Kept in the ui's store between builds. The shared_ptr keeps track at one address
              // even if the stored pointer itself is moved.
              auto& works = ui.Value<std::shared_ptr<worksChoice>>(ui.Parent(), "works");
              if (!works) works = std::make_shared<worksChoice>();
              const int cur = l.folder ? 1 : 0;
              // With shown 0, a click sets track to 1; the next build finds them different, sets
              // shown to 1 and calls choose with folder true. Updating shown first means one click
              // is reported once.
              if (works->track != works->shown && works->shown >= 0) {
                works->shown = works->track;
                if (l.choose) l.choose(l.agent, works->track == 1);
              } else {
                // With no click pending the record wins, so a choice its owner didn't take up
                // springs back on a later build.
                works->track = works->shown = cur;
              }
              theme::ChoiceTrackOff(ui, P + "-works", "Workspace", WorkspaceTerms(), works->track, {});
              if (!q) return;
              if (!q->Branch.empty()) {
                theme::Caption(ui, "branch " + q->Branch).key = P + "-works-where";
              } else {
                fw::Node& w = theme::Caption(ui, shortPath(q->Where));
                w.key = P + "-works-where";
                w.tooltip = q->Where;
              }
            });
          });
          if (q && !l.task.empty()) field(ui, c, "Task", l.task, false);
        });
        errorGroup(ui, P + "-error", l.err);
      },
      [&] {
        fw::Node& cancel = theme::FooterPill(ui, "Cancel", 0, false);
        cancel.key = P + "-cancel";
        // Captures the pointer to the record's Open flag, not the launch, so the record must still
        // exist when the click lands.
        cancel.on_click = [open = l.open] { *open = false; };
        // The last argument disables the pill: nothing can be started until the question is there.
        fw::Node& go = theme::FooterPill(ui, l.start_label, 1, !q);
        go.key = P + "-start";
        if (q && !q->Trusted) go.tooltip = "Trusts this agent command for this project. You'll only be asked once.";
        if (q) {
          go.on_click = [fn = l.start] {
            if (fn) fn();
          };
          // The sheet's default: Return starts, also after a pick in the list.
          go.auto_focus = true;
        }
      },
      600);
}

// Open, Agents and Question are passed as pointers into this record, the rest as copies. Title,
// start label and task are left for the calling view to fill in.
agentLaunch agentSheetRecord::launchOf(std::string prefix, const ChooseAgentFn& choose,
                                      const std::function<void()>& start, const std::function<void()>& add_agent) {
  agentLaunch l;
  l.prefix = std::move(prefix);
  l.open = &Open;
  l.agents = &Agents;
  l.agent = Agent;
  l.folder = Folder;
  l.question = Question.get();
  l.err = Err;
  l.choose = choose;
  l.start = start;
  l.add_agent = add_agent;
  return l;
}

void BriefSheet::View(fw::Ui& ui, const ChooseAgentFn& choose, const std::function<void()>& start,
                      const std::function<void()>& add_agent) {
  if (!Open) return;
  // A choice made while the sheet is built asks again, which drops the
  // record's question; the rest of this build still draws it.
  const std::shared_ptr<const LaunchQuestion> held = Question;
  agentLaunch l = launchOf("brief", choose, start, add_agent);
  l.title = "Start " + agentDisplayName(Agents, Agent) + " in " + Project + "?";
  l.start_label = "Start Agent";
  agentLaunchSheet(ui, l);
}

void CaptureAgentSheet::View(fw::Ui& ui, const ChooseAgentFn& choose, const std::function<void()>& start,
                             const std::function<void()>& add_agent) {
  if (!Open) return;
  const std::shared_ptr<const LaunchQuestion> held = Question;  // as in BriefSheet::View
  agentLaunch l = launchOf("capture-agent", choose, start, add_agent);
  const std::string who = agentDisplayName(Agents, Agent);
  // Any kind other than "explore" gets the heal wording.
  if (Kind == "explore") {
    l.title = "Explore new screens with " + who + "?";
    l.start_label = "Start Exploring";
  } else {
    l.title = "Heal capture with " + who + "?";
    l.start_label = "Heal Capture";
  }
  // Without a question, or with an empty summary, the task stays empty and no Task row is drawn.
  if (Question) l.task = Question->Summary;
  agentLaunchSheet(ui, l);
}

}  // namespace tandrel::ui::sheets
