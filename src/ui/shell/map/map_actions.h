// The map actions, drawn in one map pane's header only: the demo chips, the
// line of a project being opened and the map toolbar with its switch to the
// server-calls map. UI thread.
#pragma once

#include <string>

#include "app/root/project.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::shell {

class workspace;

class MapActions {
 public:
  explicit MapActions(workspace& ws) : ws(ws) {}
  workspace& ws;

  // The pane whose header holds them: the "map" pane when on show, else the
  // first shown map pane, else none.
  std::string actionsPane() const;
  void mapActions(fw::Ui& ui, app::Project& p, const app::Snapshot& snap);
  void mapToolbar(fw::Ui& ui, app::Project& p, const app::Snapshot& snap);
};

}  // namespace tandrel::ui::shell
