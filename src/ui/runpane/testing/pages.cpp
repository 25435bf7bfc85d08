/*
 * Builds made-up runs and draws two panes side by side, one live and one ended, for the gallery
 * and its picture test. EndedRun starts from LiveRun's feed and turns it into a finished run.
 * RunPage draws both with callbacks that just append to the state's log. The times count from a
 * fixed start instead of the clock, so the same data comes out at each call.
 */
#include "ui/runpane/testing/pages.h"

#include <memory>
#include <string>

#include "ui/fw/testing/gallery.h"
#include "ui/runpane/runpane.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::runpane::testing {

Data LiveRun(int n) {
  Data d;
  d.Agent = "Claude";
  d.Chip = "opus";
  d.Pass = "Pass 2 of 3";
  d.Phase = NeedsInput;
  const Time start(std::chrono::seconds(1'767'000'000));
  for (int i = 0; i < n; ++i) {
    Entry e;
    e.ID = std::to_string(i);
    e.At = start + std::chrono::seconds(i);
    switch (i % 10) {
      case 0: e.Kind = PassStart; e.Text = "Pass " + std::to_string(i / 10 + 1); break;
      case 1: e.Kind = Sent; e.Text = "Fix the failing checkout test and keep the receipt."; break;
      case 2: e.Kind = Said; e.Text = "Looking at **checkout.tsx** first; see [the notes](#notes)."; break;
      case 3: case 4: case 5:
        e.Kind = ToolCall;
        e.Tool = i % 10 - 2;
        // Calls come in threes, at entries ending in 3, 4 and 5. The middle one fails in every
        // third pass: entries 4, 34, 64 and so on.
        e.Status = i % 10 == 4 && i % 30 == 4 ? CallFailed : Done;
        e.Text = "Read src/checkout/file_" + std::to_string(i) + ".ts";
        break;
      default: e.Kind = Note; e.Text = "Note " + std::to_string(i); break;
    }
    d.Entries.push_back(std::move(e));
  }
  d.Ask = Ask{"May I run the test suite?", {{"allow", "Allow", AllowOnce}, {"always", "Always Allow", AllowAlways},
                                           {"reject", "Reject", RejectOnce}}};
  // The last entry is at start + n - 1 seconds, so Now falls six seconds after it.
  d.Now = start + std::chrono::seconds(n + 5);
  return d;
}

Data EndedRun() {
  Data d = LiveRun(12);
  // View draws a question whenever Ask is set, whatever the phase, so an ended run has to drop it.
  d.Ask.reset();
  d.Phase = Completed;
  d.NoReply = "Run ended";
  d.End = End{"The agent stopped after its last pass.", 4, 120, 18, "tandrel/fix-checkout", "main",
              "/home/dev/.tandrel/worktrees/shop/fix-checkout", {{"editor-1", "Open in Zed"}, {"finder", "Show Folder"}}};
  return d;
}

void RunPage(fw::Ui& ui, RunPageState& s) {
  theme::PushUiTheme(ui, theme::FrameworkTheme(theme::Set(theme::SetName::Light)));
  theme::PaintGround(ui);
  Actions act;
  act.OnAnswer = [&s](const std::string& id) { s.log.push_back("answer " + id); };
  act.OnReply = [&s](const std::string& text) { s.log.push_back("reply " + text); };
  act.OnStop = [&s] { s.log.push_back("stop"); };
  act.OnEnd = [&s](const std::string& id) { s.log.push_back("end " + id); };
  act.OnLink = [&s](const std::string& link) { s.log.push_back("link " + link); };
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.grow = 1;
  row.Gap(1);
  ui.Row("page", row, [&] {
    fw::Style pane;
    pane.grow = 1;
    // A zero basis with equal grow splits the width evenly, whatever the panes contain.
    pane.basis = 0;
    ui.Column("live", pane, [&] { View(ui, s.live_state, s.live, act); });
    ui.Column("ended", pane, [&] { View(ui, s.ended_state, s.ended, act); });
  });
  theme::PopUiTheme(ui);
}

void RegisterRunPanePages() {
  fw::testing::RegisterGalleryPage({"runpane", {960, 700}, [](fw::testing::GalleryContext&) -> fw::Tree::View {
                                      // The returned view shares ownership of the state, so scroll
                                      // position, folds and drafts last from frame to frame.
                                      auto state = std::make_shared<RunPageState>();
                                      return [state](fw::Ui& ui) { RunPage(ui, *state); };
                                    }});
}

}  // namespace tandrel::ui::runpane::testing
