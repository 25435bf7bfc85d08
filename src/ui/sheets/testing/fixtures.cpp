// Fixture records of the flows, session, update, blueprint, agent and
// settings sheets.
#include "ui/sheets/testing/fixtures.h"

#include "ui/theme/tokens.h"
#include "uiscene/encode.h"

namespace tandrel::ui::sheets::testing {

std::shared_ptr<const FoundFlows> FixtureFlows() {
  auto d = std::make_shared<FoundFlows>();
  // The last record's sixth field is empty where the others hold p1 to p3, so the sheet also has a
  // flow without a picture to draw.
  d->Flows = {
      {"f1", "Sign in with email", "Reach the home screen as a returning user", 3, "Home", "p1", "ann@example.com"},
      {"f2", "Open settings", "Reach the settings screen", 1, "Settings", "p2", ""},
      {"f3", "Add a card to the basket", "Put a product in the basket", 4, "Basket", "p3", ""},
      {"f4", "Read the privacy notice", "Reach the privacy text", 2, "Privacy", "", ""},
  };
  d->Commit = "4f9c2a1b7e3d";
  d->Denied = 2;
  d->Left = 5;
  d->Unreached = 1;
  // Fixed text, not worked out from Flows: a change to the list above has to be repeated here by
  // hand.
  d->Words = "4 flows · 23 screens · 2 min";
  return d;
}

std::string FixtureFlowPicture(const std::string& key) {
  uiscene::Image img = uiscene::Image::New(390, 844);
  // The remainder is 0 to 159, so the shade runs from 60 to 219 and fits a byte; 255 - shade below
  // then stays within 36 to 195. std::hash may differ between standard libraries, so a key's
  // colour is steady within a run but not promised across builds.
  const uint8_t shade = static_cast<uint8_t>(60 + (std::hash<std::string>{}(key) % 160));
  for (int64_t y = 0; y < img.Height; ++y)
    for (int64_t x = 0; x < img.Width; ++x) {
      uint8_t* p = img.At(x, y);
      // The dark parts are a full-width band over rows 0 to 89 and a block over rows 701 to 759
      // and columns 41 to 349. The block's bounds are strict, so the pixel at x 40, y 730 still
      // takes the shade.
      const bool bar = y < 90 || (y > 700 && y < 760 && x > 40 && x < 350);
      p[0] = bar ? 40 : shade;
      p[1] = bar ? 60 : 200;
      p[2] = bar ? 120 : 255 - shade;
      p[3] = 255;
    }
  auto png = uiscene::EncodePNG(img);
  // An encoder failure comes back as an empty string, so the caller sees no error, only a picture
  // without bytes.
  return png ? *png : std::string();
}

SessionView FixtureSession(bool owner) {
  SessionView s;
  s.Name = "Shop";
  s.Me = "p2";
  auto person = [](std::string id, std::string name, int color, bool own) {
    rooms::people::Person p;
    p.ID = std::move(id);
    p.Name = std::move(name);
    p.Color = color;
    p.Owner = own;
    return p;
  };
  s.People = {person("p1", "Ann Lee", 0, true), person("p2", "Bo Chen", 11, false), person("p3", "Cy", 5, false),
              person("p4", "Dee Moss", -2, false)};
  if (owner) {
    // Parentheses matter here: they ask for 64 copies of 'a', while braces would make a string of
    // two characters.
    const std::string fp(64, 'a');
    s.Invite = {"rooms.example.com:443", fp, "0123456789abcdef0123456789abcdef0123", "fedcba9876543210fedcba9876543210fedc"};
    // OwnerLink starts as a copy of Invite and then gets its own Code, so the two agree in
    // everything else. For a guest this block is skipped and both stay as SessionView made them.
    s.OwnerLink = s.Invite;
    s.OwnerLink.Code = "00112233445566778899aabbccddeeff0011";
  }
  return s;
}

UpdateSnap FixtureUpdate(int status) {
  UpdateSnap s;
  s.Status = status;
  s.CurrentVersion = "1.4.2";
  s.Version = "1.5.0";
  s.Notes = "## New\n- The map opens twice as fast on large projects\n- Comments can be pinned to a region\n\n"
            "## Fixed\n- Captures no longer stop when a device sleeps";
  // Statuses 4, 7 and 8 add fields of their own; the others share the record above unchanged. Here
  // 18.4 of 42 million gives a download about 44 percent done.
  if (status == 4) {
    s.Downloaded = 18'400'000;
    s.Total = 42'000'000;
  }
  if (status == 7) {
    s.ManualReason = "This copy was installed by the system's package manager.";
    s.DownloadURL = "https://example.com/tandrel/1.5.0";
  }
  if (status == 8) s.Err = "The update's signature doesn't match the published key.";
  return s;
}

// Two rows share the ID "web", so it takes ID and version together to name a row, as the blueprint
// page does when it selects one. The last row leaves its description and second list empty to
// cover those cases.
std::vector<BlueprintRow> FixtureBlueprints() {
  return {
      {"web", "Web App", "1.2.0", "Commit rules, an AGENTS.md and gates for web apps", {"react", "node"}, {"e2e", "storybook"}, ""},
      {"web", "Web App", "2.0.0", "The same with stricter gates", {"react", "node", "deno"}, {"e2e"}, ""},
      {"mobile", "Mobile", "0.4.1", "", {"swift", "kotlin"}, {}, ""},
  };
}

std::vector<BriefAgent> FixtureAgents() {
  return {{"coder", "Coder", "Installed"}, {"pilot", "Pilot", "Installed"}, {"scout", "Scout", "From Zed"}};
}

// The default pass counts as the first, so the loop starts at 1: passes_ of 3 gives the default,
// "Pass 1" and "Pass 2", and 0 or 1 gives just the default. Fill comes last because it copies
// passes into the record.
SettingsFixture::SettingsFixture(int agents, int passes_) : agentCount(agents), passCount(passes_) {
  passes.push_back(DefaultPass());
  for (int i = 1; i < passCount; ++i) passes.push_back({"Pass " + std::to_string(i), "Check step " + std::to_string(i) + ".", i % 2 == 0});
  Fill();
}

// The callbacks change the fixture's own fields and not the record, so a choice shows up only
// after the next Fill. They and s.Updates hold this fixture's address: it must outlive their use,
// and a copy needs a Fill of its own first.
void SettingsFixture::Fill() {
  Settings& s = settings;
  s.General = {
      {"Appearance", "", {{"System", "Follow the desktop"}, {"Light", ""}, {"Dark", ""}}, choices[0],
       [this](int i) { choices[0] = i; }},
      {"Minimap", "", {{"Auto", "Shown on large maps"}, {"On", ""}, {"Off", ""}}, choices[1], [this](int i) { choices[1] = i; }},
  };
  updates.Version = "1.4.2";
  updates.StatusLine = "Checked 5 minutes ago";
  updates.ActionLabel = "Check for Updates…";
  updates.AutomaticChecks = checks;
  updates.CanAutoDownload = true;
  updates.AutomaticDownloads = downloads;
  updates.SetAutomaticChecks = [this](bool v) { checks = v; };
  updates.SetAutomaticDownloads = [this](bool v) { downloads = v; };
  s.Updates = &updates;
  AgentsPage& a = s.Agents;
  // The other fields are assigned afresh, but the rows are appended, so without this each Fill
  // would add the agents again.
  a.List.clear();
  for (int i = 0; i < agentCount; ++i) {
    AgentRow r;
    r.ID = "agent-" + std::to_string(i);
    r.Name = "Agent " + std::to_string(i);
    r.Version = "1." + std::to_string(i);
    // With six agents, agent-0 and agent-4 are not Own, agent-3 has an update and agent-5 has a
    // reason.
    r.Own = i % 4 != 0;
    if (i % 7 == 3) r.Update = "2.0";
    if (i % 11 == 5) r.Reason = "its command isn't on the PATH";
    a.List.push_back(r);
  }
  a.LeftOut = 2;
  a.LeftOutHelp = "Old Bot: needs a newer Tandrel\nWinBot: Its download has no checksum.";
  a.WorkIn = {"Workspace", "Where agents make their changes.", {{"Git worktree", ""}, {"Project folder", ""}}, workIn,
              [this](int i) { workIn = i; }};
  a.Passes = passes;
  // False just when the list is the single default pass, which is the state Reset goes back to.
  a.Changed = !(passes.size() == 1 && passes[0] == DefaultPass());
  a.Reset = [this] { passes = {DefaultPass()}; };
  a.SetPass = [this](int i, const PassRow& p) {
    // An index outside the list is ignored, so a late call made after Reset has shortened the list
    // can't write past its end.
    if (i >= 0 && i < static_cast<int>(passes.size())) passes[static_cast<size_t>(i)] = p;
  };
  s.Blueprints.List = FixtureBlueprints();
}

void SettingsWindow(fw::Ui& ui, SettingsFixture& f) {
  theme::PushUiTheme(ui, theme::FrameworkTheme(theme::Set(theme::SetName::Light)));
  // Refilling before View lets this build show what the callbacks changed since the last one.
  f.Fill();
  f.settings.View(ui);
  theme::PopUiTheme(ui);
}

}  // namespace tandrel::ui::sheets::testing
