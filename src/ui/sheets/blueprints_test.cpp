// The blueprint sheet and page: which row is selected, what attach sends,
// the footer's buttons per state, and the page's rows.
#include "ui/sheets/blueprints.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/sheets/testing/probe.h"

namespace tandrel::ui::sheets {
namespace {

using fw::testing::Harness;
using testing::PillText;

// kWeb1 and kWeb2 share the id "web", so only the version tells them apart. kWeb1 also lists a
// blank stack between two real ones: the attach tests expect it to be dropped, while the page test
// expects it in the detail text.
const BlueprintRow kWeb1{"web", "Web", "1.0", "Rules for web apps", {"react", "  ", "node"}, {"e2e"}, "aa"};
const BlueprintRow kWeb2{"web", "Web", "2.0", "", {"react"}, {}, "bb"};
const BlueprintRow kGo{"go", "Go", "0.3", "", {}, {}, "cc"};

// The order of the result follows the names, not the map: a std::map iterates a before b, yet the
// second case expects b, a. A name the map lacks counts as off, and a name that is on in the map
// but not in the list is ignored.
TEST(Blueprints, ActiveKeys) {
  struct Case {
    std::vector<std::string> names;
    std::map<std::string, bool> on;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {{"a", "b"}, {{"a", true}, {"b", false}}, {"a"}},
      {{"b", "a"}, {{"a", true}, {"b", true}}, {"b", "a"}},
      {{"  ", "a"}, {{"  ", true}, {"a", true}}, {"a"}},
      {{"a", "a"}, {{"a", true}}, {"a"}},
      {{"a"}, {}, {}},
      {{}, {{"a", true}}, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(activeKeys(cases[i].names, cases[i].on), cases[i].want);
  }
  // Attached outranks selected: a row that is both gets 3, not 1.
  EXPECT_EQ(BlueprintSheet::itemTone(true, true), 3);
  EXPECT_EQ(BlueprintSheet::itemTone(true, false), 1);
  EXPECT_EQ(BlueprintSheet::itemTone(false, false), 0);
}

// Records what the sheet's callbacks report. Each entry of attached is one attach call, flattened
// into a single list of words.
struct Sent {
  std::vector<std::string> picks, applied;
  int detaches = 0, imports = 0;
  std::vector<std::vector<std::string>> attached;
};

// The callbacks hold a reference to the caller's sent, so it must outlive the returned sheet. They
// only record: a pick does not move SelectedID and an attach does not set AttachedID, so a test
// that needs the new state sets it itself.
BlueprintSheet sheetOf(Sent& sent) {
  BlueprintSheet s;
  s.Open = true;
  s.ProjectName = "shop";
  s.Library = {kWeb1, kWeb2, kGo};
  s.OnImport = [&sent] { ++sent.imports; };
  s.OnSelect = [&sent](const std::string& id, const std::string& v) { sent.picks.push_back(id + "@" + v); };
  s.OnAttach = [&sent](const std::string& id, const std::string& v, const std::vector<std::string>& st,
                       const std::vector<std::string>& mo) {
    std::vector<std::string> all{id + "@" + v};
    all.insert(all.end(), st.begin(), st.end());
    all.push_back("|");
    all.insert(all.end(), mo.begin(), mo.end());
    sent.attached.push_back(all);
  };
  s.OnDetach = [&sent] { ++sent.detaches; };
  s.OnApply = [&sent](const std::string& id) { sent.applied.push_back(id); };
  return s;
}

TEST(Blueprints, SheetStates) {
  struct Case {
    std::string name;
    std::string sel_id, sel_ver, att_id, att_ver;
    std::map<std::string, bool> stacks;
    bool agents, applying;
    std::string selected_key;  // "" none
    std::string attach;        // "" absent; else its words
    bool attach_off;
    bool modules, apply;
  };
  // An empty version picks web 1.0, the first row with that id. A blank stack that is on does not
  // count as a choice, so attach is shown but disabled. Web 2.0 beside an attached web 1.0 still
  // reads "Attach Blueprint", because id and version must both match for "Save Blueprint"; it has
  // no modules, so that group is absent. Version 9.9 matches no row, which leaves no selection, no
  // groups and no attach button.
  const std::vector<Case> cases = {
      {"first of the id", "web", "", "", "", {{"react", true}}, true, false, "bp-item-web-1.0-pick", "Attach Blueprint", false, true,
       false},
      {"only a blank stack on", "web", "1.0", "", "", {{"  ", true}}, true, false, "bp-item-web-1.0-pick", "Attach Blueprint",
       true, true, false},
      {"re-attach the attached", "web", "1.0", "web", "1.0", {{"node", true}}, true, false, "bp-item-web-1.0-pick",
       "Save Blueprint", false, true, true},
      {"another version", "web", "2.0", "web", "1.0", {{"react", true}}, true, false, "bp-item-web-2.0-pick",
       "Attach Blueprint", false, false, true},
      {"no agents", "web", "1.0", "web", "1.0", {{"react", true}}, false, false, "bp-item-web-1.0-pick", "Save Blueprint",
       false, true, false},
      {"gone", "web", "9.9", "", "", {}, true, false, "", "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sent sent;
    BlueprintSheet s = sheetOf(sent);
    s.SelectedID = c.sel_id;
    s.SelectedVersion = c.sel_ver;
    s.AttachedID = c.att_id;
    s.AttachedVersion = c.att_ver;
    s.Stacks = c.stacks;
    if (c.agents) s.Agents = {{"coder", "Coder"}};
    Harness h([&](fw::Ui& ui) { s.View(ui); }, {900, 1000});
    h.Step(2);
    EXPECT_EQ(h.Find("sheet-subtitle")->text, "Project: shop");
    int shown_selected = 0;
    for (const char* k : {"bp-item-web-1.0-pick", "bp-item-web-2.0-pick", "bp-item-go-0.3-pick"}) {
      const bool is = PillText(h, k) == "Selected";
      shown_selected += is;
      EXPECT_EQ(is, k == c.selected_key) << k;
      // The selected row's pill is disabled, so the current choice can't be picked again.
      EXPECT_EQ(h.Find(k)->enabled, !is) << k;
    }
    EXPECT_EQ(shown_selected, c.selected_key.empty() ? 0 : 1);
    EXPECT_EQ(h.Find("bp-stacks").has_value(), !c.selected_key.empty());
    EXPECT_EQ(h.Find("bp-modules").has_value(), c.modules);
    EXPECT_EQ(h.Find("bp-attach").has_value(), !c.attach.empty());
    if (!c.attach.empty()) {
      EXPECT_EQ(PillText(h, "bp-attach"), c.attach);
      EXPECT_EQ(h.Find("bp-attach")->enabled, !c.attach_off);
    }
    // Apply depends on an attachment and an agent, not on the selection: it is expected with web
    // 2.0 selected while 1.0 is attached, and absent once there are no agents.
    EXPECT_EQ(h.Find("bp-apply").has_value(), c.apply);
    EXPECT_EQ(h.Find("bp-detach").has_value(), !c.att_id.empty());
    EXPECT_EQ(h.Find("bp-item-web-1.0-attached").has_value(), c.att_ver == "1.0");
  }
}

TEST(Blueprints, SwitchesFeedAttach) {
  Sent sent;
  BlueprintSheet s = sheetOf(sent);
  s.SelectedID = "web";
  s.SelectedVersion = "1.0";
  s.Stacks = {{"react", true}, {"  ", true}};
  s.Agents = {{"coder", "Coder"}};
  Harness h([&](fw::Ui& ui) { s.View(ui); }, {900, 1000});
  h.Step(2);
  // The harness draws s by reference, so each switch click changes the sheet's own maps. Neither
  // node nor e2e has a map entry beforehand; the click has to create it.
  ASSERT_TRUE(h.Click("bp-stacks-node-switch"));
  ASSERT_TRUE(h.Click("bp-modules-e2e-switch"));
  ASSERT_TRUE(h.Click("bp-attach"));
  ASSERT_EQ(sent.attached.size(), 1u);
  // react and node come in the blueprint's own order, and the blank stack that was on in the map
  // is gone.
  EXPECT_EQ(sent.attached[0], (std::vector<std::string>{"web@1.0", "react", "node", "|", "e2e"}));
  ASSERT_TRUE(h.Click("bp-item-go-0.3-pick"));
  EXPECT_EQ(sent.picks, std::vector<std::string>{"go@0.3"});
  ASSERT_TRUE(h.Click("bp-import-btn"));
  EXPECT_EQ(sent.imports, 1);
  // Apply and detach need an attachment, and the recording callback made none. The test sets it
  // and steps once so that the footer is rebuilt with the button.
  s.AttachedID = "web";
  s.AttachedVersion = "1.0";
  h.Step(1);
  ASSERT_TRUE(h.Click("bp-apply"));
  EXPECT_EQ(sent.applied, std::vector<std::string>{"coder"});
  s.Applying = true;
  h.Step(1);
  EXPECT_EQ(PillText(h, "bp-apply"), "Applying…");
  EXPECT_FALSE(h.Find("bp-apply")->enabled);
  // Done closes the sheet by clearing Open itself; no callback takes part.
  ASSERT_TRUE(h.Click("bp-done"));
  EXPECT_FALSE(s.Open);
}

// With no project name and no library the subtitle is the general sentence, and the footer keeps
// Done but offers no attach. The import button of the empty state appears only when OnImport is
// set.
TEST(Blueprints, EmptyLibrary) {
  for (bool can_import : {true, false}) {
    SCOPED_TRACE(can_import);
    BlueprintSheet s;
    s.Open = true;
    if (can_import) s.OnImport = [] {};
    Harness h([&](fw::Ui& ui) { s.View(ui); }, {900, 800});
    h.Step(2);
    EXPECT_EQ(h.Find("sheet-subtitle")->text,
              "Attach a blueprint so every agent run follows its commit rules, AGENTS.md, skills and gates.");
    EXPECT_EQ(h.Find("bp-library-empty-title")->text, "No blueprints imported yet");
    EXPECT_EQ(h.Find("bp-import-empty").has_value(), can_import);
    EXPECT_FALSE(h.Find("bp-attach"));
    EXPECT_TRUE(h.Find("bp-done"));
  }
}

TEST(Blueprints, Page) {
  BlueprintsPage p;
  p.List = {kWeb1, kGo};
  p.Error = "That folder has no blueprint.json.";
  std::vector<std::string> removed;
  p.Remove = [&](const std::string& id, const std::string& v) { removed.push_back(id + "@" + v); };
  Harness h([&](fw::Ui& ui) {
    p.headEnd(ui);
    p.page(ui);
  }, {700, 600});
  h.Step(2);
  // The detail joins the id with the non-empty groups, so kGo, which has neither stacks nor
  // modules, shows just "go". The names are not filtered here, hence the three spaces between the
  // commas for the blank stack.
  EXPECT_EQ(h.Find("settings-blueprint-web-1.0-detail")->text, "web · Stacks: react,   , node · Modules: e2e");
  EXPECT_EQ(h.Find("settings-blueprint-go-0.3-detail")->text, "go");
  EXPECT_EQ(h.Find("settings-blueprint-go-0.3-remove")->label, "Remove Go");
  EXPECT_EQ(h.Find("settings-blueprints-error")->tooltip, p.Error);
  ASSERT_TRUE(h.Click("settings-blueprint-go-0.3-remove"));
  EXPECT_EQ(removed, std::vector<std::string>{"go@0.3"});
  // Calling an empty std::function would throw, so this click also shows that the page doesn't
  // call Import when it is unset.
  ASSERT_TRUE(h.Click("settings-blueprints-import"));  // no import function: nothing happens
  p.List.clear();
  h.Step(1);
  EXPECT_EQ(h.Find("settings-blueprints-none-line")->text, "No blueprints imported yet.");
}

}  // namespace
}  // namespace tandrel::ui::sheets
