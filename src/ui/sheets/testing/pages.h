// The "capture" gallery page: the capture sheet over each fixture question,
// for the gallery program and the reference pictures.
#pragma once

#include <string>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/sheets/about.h"
#include "ui/sheets/addagent.h"
#include "ui/sheets/capture.h"

namespace tandrel::ui::sheets::testing {

struct CaptureFixture {
  std::string name;
  CaptureSheet sheet;
};
// Ready; needing core trust; five missing tools; a failed check with a fix;
// a mirror target; a plan with locked commands.
std::vector<CaptureFixture> CaptureFixtures();

// The fixtures' names along the top; the chosen one's sheet open over the page.
struct CapturePageState {
  std::vector<CaptureFixture> fixtures = CaptureFixtures();
  int shown = 0;
};
void CapturePage(fw::Ui& ui, CapturePageState& state);
// One fixture's sheet over a plain light page, for its picture.
void CaptureFixturePage(fw::Ui& ui, CaptureSheet& sheet);

// The "about", "help" and "ask" pages: each sheet open over a plain light
// page, with fixed contents.
struct SmallSheetsState {
  AboutSheet about;
  HelpSheet help;
  AskSheet ask;
  std::shared_ptr<const AskQuestion> question;
  SmallSheetsState();
};
void AboutPage(fw::Ui& ui, SmallSheetsState& state);
void HelpPage(fw::Ui& ui, SmallSheetsState& state);
void AskPage(fw::Ui& ui, SmallSheetsState& state);

// The "add-agent" page: the list page over a registry of five offers (one
// that can't be installed here, one chosen and loading); "Select" on
// another shows its consent page with a download in progress.
struct AddAgentPageState {
  AddAgentSheet sheet;
  AddAgentPageState();
};
void AddAgentPage(fw::Ui& ui, AddAgentPageState& state);

// A plain light page (the column "page") with body in it, for a sheet to
// open over.
void PlainPage(fw::Ui& ui, const fw::Ui::Children& body);

void RegisterSheetPages();
// The "flows", "share", "share-recovery", "join", "session", "session-guest",
// "update-0" to "update-9", "blueprint", "brief", "capture-agent" and
// "settings" pages (the last opens the settings window as a second window).
void RegisterMoreSheetPages();

}  // namespace tandrel::ui::sheets::testing
