// Makes the pane states of every mount folder for a new workspace: the one
// place that knows all of them.
#include "ui/shell/window/mount.h"

#include <memory>

#include "ui/shell/review/review_panes.h"
#include "ui/shell/settings/settings_sheets.h"

namespace tandrel::ui::shell {

void makeMounts(workspace& ws) {
  ws.reviewPanes_ = std::make_unique<ReviewPanes>();
  ws.settingsSheets_ = std::make_unique<SettingsSheets>();
}

}  // namespace tandrel::ui::shell
