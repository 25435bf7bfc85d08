// The ask sheet: a core's question during a capture, shown while the open
// project holds it; the person's answer, or a decline, goes back to the core.
#include <functional>
#include <memory>
#include <string>

#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/question.h"
#include "ui/sheets/about.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/window/app.h"

namespace tandrel::ui::shell {

bool SettingsSheets::askShowing() const {
  const auto& p = a.ctl().Project();
  return p && !a.Content && p->Question != nullptr;
}

void SettingsSheets::askSheetView(fw::Ui& ui) {
  auto p = a.ctl().Project();
  std::shared_ptr<const app::Question> q = p && !a.Content ? p->Question : nullptr;
  // One record per question, so the sheet keeps what was typed while the
  // same question stands and starts empty for another.
  if (q != askFor) {
    askFor = q;
    askShown = nullptr;
    if (q) {
      auto shown = std::make_shared<sheets::AskQuestion>();
      shown->Prompt = q->Prompt;
      askShown = shown;
    }
  }
  std::weak_ptr<app::Project> weak = p;
  // The question goes from the sheet as soon as it is answered or declined.
  auto settled = [weak, q] {
    if (auto pp = weak.lock(); pp && pp->Question == q) pp->Question = nullptr;
  };
  askSheet.View(
      ui, askShown,
      [q, settled](const std::string& value) {
        if (!q) return;
        q->Answer(value);
        settled();
      },
      [q, settled] {
        if (!q) return;
        q->Decline();
        settled();
      });
}

}  // namespace tandrel::ui::shell
