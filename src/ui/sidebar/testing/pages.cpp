// Fixture data and views of the sidebar's and the palette's gallery pages.
#include "ui/sidebar/testing/pages.h"

#include "ui/fw/testing/gallery.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::sidebar::testing {

// Builds fixed records in plain loops, so two runs give the same data, and wraps them in two
// pages. The sidebar page keeps a full copy and a working copy of the data; its action handlers
// change the working copy and raise its version, and the next frame draws from that. The palette
// page hands its fixed entries to the palette whenever it asks for commands. Registration ties
// each page to a name and a size.
Data FixtureData() {
  Data d;
  const char* const areas[] = {"Account", "Shop", "Search", "Settings", ""};
  const char* const verbs[] = {"Open", "Sign in", "Checkout", "Browse",
                               "Edit", "Share",   "Pay",      "Review"};
  int id = 0;
  for (int s = 0; s < 100; ++s) {
    Section sec;
    std::string area = areas[s % 5];
    // Every fifth section has no area, so its title is the bare flow name: s = 1 gives "Flow 2 ·
    // Shop", s = 4 gives "Flow 5".
    sec.Title = "Flow " + std::to_string(s + 1) + (area.empty() ? "" : " · " + area);
    for (int j = 0; j < 50; ++j, ++id) {
      Journey jr;
      jr.ID = "j" + std::to_string(id);
      const std::string base = std::string(verbs[j % 8]) + " " + std::to_string(j / 8 + 1);
      // Every fourth title extends the one just before it, giving the name tree something to nest:
      // j = 2 is "Checkout 1" and j = 3 is "Checkout 1 → Done". The verbs at index 3 and 7
      // therefore never appear.
      jr.Title = j % 4 == 3 ? std::string(verbs[(j - 1) % 8]) + " " +
                                  std::to_string((j - 1) / 8 + 1) + " → Done"
                            : base;
      jr.Steps = 3 + j % 5;
      jr.ProofWords = "reaches the last screen";
      jr.Walked = j % 9 != 0;
      jr.OnMap = j % 7 != 0;
      sec.Journeys.push_back(jr);
    }
    // Must match the bound of the journey loop above.
    sec.Count = 50;
    sec.Tests = s % 3;
    for (int t = 0; t < sec.Tests; ++t) {
      Journey test;
      test.ID = "t" + std::to_string(s) + "-" + std::to_string(t);
      test.Title = "Test " + std::to_string(t + 1);
      sec.TestRows.push_back(test);
    }
    d.Sections.push_back(std::move(sec));
  }
  d.Journeys = id;
  for (int r = 0; r < 200; ++r) {
    ScreenRoute route;
    route.Route = "/page/" + std::to_string(r);
    for (int k = 0; k < 10; ++k) {
      ScreenKey key;
      key.Key = route.Route + "#" + std::to_string(1000 + k);
      // Named screens of a route all share one name, and k = 0, 3, 6 and 9 have none, so the way
      // and step have to tell them apart.
      key.Name = k % 3 ? "Page " + std::to_string(r) : "";
      key.Way = {k % 2 ? "Home" : "Search", "Step " + std::to_string(k)};
      key.Step = k + 1;
      key.Only = "Web";
      key.Platforms = "Web";
      route.Keys.push_back(key);
    }
    d.Screens.push_back(std::move(route));
  }
  // The 200 routes with screens plus the 5 unreached ones below.
  d.Routes = 205;
  for (int u = 0; u < 5; ++u)
    d.Unreached.push_back({"/hidden/" + std::to_string(u), "Needs a login first.", {}});
  for (int b = 0; b < 60; ++b)
    d.Boards.push_back(
        {"b" + std::to_string(b), "Board " + std::to_string(b + 1), b % 4 ? "" : "Ann", ""});
  for (int c = 0; c < 30; ++c) {
    Comment cm;
    cm.ID = "c" + std::to_string(c);
    cm.Status = c % 4 == 0 ? "needs_review" : "open";
    // Reads the sections built above, so comments must come after them. For c = 5 this is the
    // third section, with journey j5 and key "/page/0#1002".
    cm.Flow = d.Sections[c % 3].Title;
    cm.Journeys = {"j" + std::to_string(c % 6)};
    cm.Route = "/page/" + std::to_string(c % 4);
    cm.Key = "/page/0#100" + std::to_string(c % 3);
    d.Comments.push_back(cm);
  }
  d.Journey = "j1";
  // Not 0, because the sidebar builds its rows anew on every frame while the version is 0.
  d.Version = 1;
  return d;
}

std::shared_ptr<std::vector<palette::Item>> FixtureEntries() {
  auto out = std::make_shared<std::vector<palette::Item>>();
  const char* const titles[] = {"Open Project…",
                                "Close Project",
                                "Find Screens That Ran…",
                                "Go to…",
                                "Show Map",
                                "Show Boards",
                                "New Board…",
                                "Capture Now",
                                "Settings…",
                                "Keyboard Shortcuts"};
  for (int i = 0; i < 10; ++i) {
    palette::Item it;
    it.Title = titles[i];
    it.Icon = i % 2 ? "rectangle.3.group" : "magnifyingglass";
    // Entries 0, 3, 6 and 9 get a shortcut: Ctrl+A, Ctrl+D, Ctrl+G and Ctrl+J.
    if (i % 3 == 0) it.Key = "Ctrl+" + std::string(1, static_cast<char>('A' + i));
    it.Disabled = i == 1;
    if (it.Disabled) it.Why = "No project is open";
    out->push_back(it);
  }
  palette::Item theme;
  theme.Title = "Appearance";
  theme.Detail = "Light, dark or the system's";
  for (const char* t : {"Light", "Dark", "System"}) {
    palette::Item s;
    s.Title = t;
    s.Checked = std::string(t) == "System";
    theme.Steps.push_back(s);
  }
  out->push_back(theme);
  return out;
}

// The handlers hold this page's address, so the page must stay where it was made and outlive them.
SidebarPage::SidebarPage() {
  actions.OnJourney = [this](const std::string& id) {
    data.Journey = id;
    ++data.Version;
  };
  actions.OnScreen = [this](const std::string& key) {
    data.Screen = key;
    ++data.Version;
  };
  actions.OnBoard = [this](const std::string& id) {
    data.Board = id;
    ++data.Version;
  };
  actions.OnSearch = [this](const std::string& text) {
    // Read before the full copy overwrites the data, which would set the version back to 1 and
    // could repeat one whose rows are still kept. At version 4, a search ends at 5.
    const uint64_t version = data.Version + 1;
    const std::string journey = data.Journey;
    data = all;
    data.Journey = journey;
    data.Version = version;
    data.Query = text;
    if (text.empty()) return;
    std::vector<Section> kept;
    for (Section s : data.Sections) {
      // The match is case-sensitive: "Pay 1" keeps two journeys in each section, "pay" keeps none,
      // and sections left empty are dropped.
      std::erase_if(s.Journeys,
                    [&](const Journey& j) { return j.Title.find(text) == std::string::npos; });
      s.TestRows.clear();
      if (!s.Journeys.empty()) kept.push_back(std::move(s));
    }
    data.Sections = std::move(kept);
  };
}

void SidebarPage::View(fw::Ui& ui) {
  theme::PaintGround(ui);
  const theme::Tokens& t = theme::For(ui);
  fw::Style page;
  page.grow = 1;
  page.background = t.Pane;
  ui.Column("page", page, [&] { sidebar::View(ui, state, data, actions); });
}

void PalettePage::View(fw::Ui& ui) {
  theme::PaintGround(ui);
  // Opens the palette again on the next frame after it closes, so the page is never blank.
  if (!palette.Showing()) palette.Open(palette::kCommands);
  auto entries_now = entries;
  palette.View(ui,
               [entries_now](palette::Kind k) -> std::shared_ptr<const std::vector<palette::Item>> {
                 return k == palette::kCommands ? entries_now : nullptr;
               });
}

void RegisterSidebarPages() {
  fw::testing::RegisterGalleryPage({"sidebar", {320, 720}, [](fw::testing::GalleryContext&) {
                                      auto page = std::make_shared<SidebarPage>();
                                      // The view holds the page by shared pointer, so its state
                                      // lasts from frame to frame.
                                      return fw::Tree::View([page](fw::Ui& ui) { page->View(ui); });
                                    }});
  fw::testing::RegisterGalleryPage({"palette", {900, 600}, [](fw::testing::GalleryContext&) {
                                      auto page = std::make_shared<PalettePage>();
                                      return fw::Tree::View([page](fw::Ui& ui) { page->View(ui); });
                                    }});
}

}  // namespace tandrel::ui::sidebar::testing
