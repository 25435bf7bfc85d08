// The "capture" gallery page.
#include "ui/sheets/testing/pages.h"

#include <memory>

#include "ui/fw/testing/gallery.h"
#include "ui/sheets/testing/questions.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::sheets::testing {
// The light set applies to what is built between the push and the pop, so the two calls must stay
// paired around the column.
void PlainPage(fw::Ui& ui, const fw::Ui::Children& body) {
  theme::PushUiTheme(ui, theme::FrameworkTheme(theme::Set(theme::SetName::Light)));
  theme::PaintGround(ui);
  fw::Style s;
  s.grow = 1;
  s.padding = 12;
  s.Gap(8);
  ui.Column("page", s, body);
  theme::PopUiTheme(ui);
}

// Order and names both count: CapturePageState starts at index 0, which is "ready", and
// CapturePage builds button keys from the names, so they have to be unique.
std::vector<CaptureFixture> CaptureFixtures() {
  std::vector<CaptureFixture> out;
  out.push_back({"ready", SheetFor(ReadyQuestion())});
  out.push_back({"core-trust", SheetFor(CoreTrustQuestion())});
  out.push_back({"missing-tools", SheetFor(MissingToolsQuestion(5))});
  // Starting from a ready sheet keeps the project and cache folder; dropping the question then
  // leaves the error and its fix as the result of the check.
  CaptureSheet failed = SheetFor(ReadyQuestion());
  failed.Question.reset();
  failed.Err = "couldn't find the commit \"relase/2.0\" in this repository";
  failed.ErrFix = "git fetch origin release/2.0";
  out.push_back({"failed-check", std::move(failed)});
  out.push_back({"mirror", SheetFor(MirrorQuestion())});
  CaptureSheet locked = SheetFor(LockedPlanQuestion());
  // WhatRuns belongs to the sheet and not to the question, so LockedPlanQuestion can't set it.
  locked.WhatRuns = true;
  out.push_back({"locked-plan", std::move(locked)});
  return out;
}

void CaptureFixturePage(fw::Ui& ui, CaptureSheet& sheet) {
  PlainPage(ui, [&] {
    theme::Muted(ui, "Behind the sheet");
    // Set on every build, so a sheet that was closed is open again at the next one and the picture
    // can't come out without it.
    sheet.Open = true;
    sheet.View(ui, {});
  });
}

// Unlike CaptureFixturePage, this leaves Open alone while drawing: a sheet the user closes stays
// closed until its button is pressed. The first one shows at once because SheetFor makes sheets
// open.
void CapturePage(fw::Ui& ui, CapturePageState& state) {
  PlainPage(ui, [&] {
    fw::Style row;
    row.axis = fw::Axis::Row;
    row.Gap(8);
    ui.Row("fixtures", row, [&] {
      for (std::size_t i = 0; i < state.fixtures.size(); ++i) {
        fw::Node& b = theme::PillButton(ui, state.fixtures[i].name, static_cast<int>(i) == state.shown ? 1 : 0, false);
        b.key = "fixture-" + state.fixtures[i].name;
        // The index is captured by value because the loop is over by the time a click arrives. The
        // state is captured by reference, so it must outlive the built nodes; the registered page
        // keeps it in a shared pointer.
        b.on_click = [&state, i] {
          state.shown = static_cast<int>(i);
          state.fixtures[i].sheet.Open = true;
        };
      }
    });
    // With no fixtures, or with shown out of range, the page is just the row of buttons. Casting
    // the size to int keeps the comparison signed, so a negative shown is handled as such.
    if (state.shown >= 0 && state.shown < static_cast<int>(state.fixtures.size())) {
      CaptureSheet& s = state.fixtures[state.shown].sheet;
      CaptureFuncs f;
      // Gives the sheet a copy function to call that leaves the clipboard untouched.
      f.copy = [](const std::string&) {};
      s.View(ui, f);
    }
  });
}

SmallSheetsState::SmallSheetsState() {
  about.Version = "1.4.2";
  about.DataDir = "/home/ann/.local/share/tandrel";
  about.Home = "/home/ann";
  about.ShowFolder = [](const std::string&) {};
  // Made once here and handed to the sheet on each build, so the sheet gets the same question
  // object every time.
  question = std::make_shared<AskQuestion>(AskQuestion{"Enter the one-time code sent to ann@example.com"});
}

void AboutPage(fw::Ui& ui, SmallSheetsState& state) {
  PlainPage(ui, [&] {
    theme::Muted(ui, "Behind the sheet");
    state.about.Open = true;
    state.about.View(ui);
  });
}

void HelpPage(fw::Ui& ui, SmallSheetsState& state) {
  PlainPage(ui, [&] {
    theme::Muted(ui, "Behind the sheet");
    state.help.Open = true;
    state.help.View(ui);
  });
}

void AskPage(fw::Ui& ui, SmallSheetsState& state) {
  PlainPage(ui, [&] {
    theme::Muted(ui, "Behind the sheet");
    // This sheet takes its question as an argument, and the page sets no Open flag. Both callbacks
    // are empty, so answering or cancelling leaves the question in the state for the next build.
    state.ask.View(ui, state.question, [](const std::string&) {}, [] {});
  });
}

AddAgentPageState::AddAgentPageState() {
  sheet.Offers = {
      {"coder", "Coder", "2.1.0", "Writes patches from task files", "Runs with npx", ""},
      {"pilot", "Pilot", "0.9.4", "Pairs with you in the terminal", "Downloads a binary", ""},
      {"reviewer", "Reviewer", "1.2", "Reads a change and leaves comments where it is unsure", "Runs with uvx", ""},
      {"winbot", "WinBot", "1.0", "A native agent", "Downloads a binary",
       "WinBot can't be installed: Its download has no checksum."},
      {"scout", "Scout", "", "Explores the app before a capture", "Runs with npx", ""},
  };
  // Has to be the ID of one of the offers above.
  sheet.Choosing = "reviewer";
}

void AddAgentPage(fw::Ui& ui, AddAgentPageState& state) {
  PlainPage(ui, [&] {
    theme::Muted(ui, "Behind the sheet");
    state.sheet.Open = true;
    AddAgentFuncs f;
    // Fills the consent page from the offer whose ID matches and freezes the download at 1.2 of
    // 4.8 million, a quarter done. Nothing here moves the numbers on.
    f.choose = [&state](const std::string& id) {
      for (const AddOffer& o : state.sheet.Offers)
        if (o.ID == id)
          state.sheet.Consent = AddConsent{o.Name, o.Version, "Ann Example", "https://example.com/" + o.ID, "MIT",
                                           "", "https://example.com/" + o.ID + ".tar.gz", "", "~/.local/share/tandrel/agents",
                                           ""};
      state.sheet.Installing = true;
      state.sheet.Done = 1'200'000;
      state.sheet.Total = 4'800'000;
    };
    // Takes the sheet of a newly made state, which drops the consent and progress and brings back
    // the offers with "reviewer" chosen. The next build opens it again.
    f.cancel = [&state] { state.sheet = AddAgentPageState().sheet; };
    state.sheet.View(ui, f);
  });
}

void RegisterSheetPages() {
  RegisterMoreSheetPages();
  // What is registered is a factory: each call makes new state, so two openings of a page don't
  // share changes. The returned view holds the shared pointer and with it keeps the state alive.
  fw::testing::RegisterGalleryPage({"add-agent", {900, 760}, [](fw::testing::GalleryContext&) -> fw::Tree::View {
                                      auto state = std::make_shared<AddAgentPageState>();
                                      return [state](fw::Ui& ui) { AddAgentPage(ui, *state); };
                                    }});
  using View = void (*)(fw::Ui&, SmallSheetsState&);
  // The three pages have one signature, so one loop registers them. Spelling out the pair's type
  // on the first entry lets the others be plain braces, and view is captured by value because it
  // ends with its pass of the loop.
  for (auto [name, view] : {std::pair<const char*, View>{"about", AboutPage}, {"help", HelpPage}, {"ask", AskPage}})
    fw::testing::RegisterGalleryPage({name, {900, 760}, [view](fw::testing::GalleryContext&) -> fw::Tree::View {
                                        auto state = std::make_shared<SmallSheetsState>();
                                        return [state, view](fw::Ui& ui) { view(ui, *state); };
                                      }});
  fw::testing::RegisterGalleryPage({"capture", {900, 760}, [](fw::testing::GalleryContext&) -> fw::Tree::View {
                                      auto state = std::make_shared<CapturePageState>();
                                      return [state](fw::Ui& ui) { CapturePage(ui, *state); };
                                    }});
}

}  // namespace tandrel::ui::sheets::testing
