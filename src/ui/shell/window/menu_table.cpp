// The command table as a frame reads it: MenuBar builds about 120 rows, so
// the table is kept until something it is built from changes. Besides the
// menu facts that is what MenuBar reads of the window and the model: the
// project and its version, the recent projects and which are gone, Back and
// Share, the host's hooks, the view settings, the editors and the boards.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/recents.h"
#include "app/root/window.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/menus.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

struct menuTableMemo {
  std::shared_ptr<const std::vector<Menu>> table;
  MenuState m;
  const app::Project* p = nullptr;
  int64_t version = 0, facts = 0;
  std::vector<app::Recent> recents;
  std::vector<bool> gone;
  std::string back, share, board;
  bool opening = false;
  bool updater = false, settings = false, blueprint = false, folder = false, trash = false;
  int minimap = 0;
  Appearance appearance = Appearance::System;
  bool full = false, noPreview = false;
  std::vector<outsideEditor> editors;
  std::shared_ptr<const void> boards;  // held, so a new list never takes its address
};

std::shared_ptr<const std::vector<Menu>> App::MenuTable() {
  if (!menuTable_) menuTable_ = std::make_shared<menuTableMemo>();
  menuTableMemo& k = *menuTable_;
  MenuState m = Menus();
  auto& p = ctl_->Project();
  const auto& recents = ctl_->Recents();
  std::shared_ptr<const void> boards;
  if (p) boards = p->Snapshot().Boards;
  auto goneSame = [&] {
    for (size_t i = 0; i < recents.size(); ++i)
      if (k.gone[i] != RecentMissing(recents[i].Path)) return false;
    return true;
  };
  const bool same =
      k.table && k.m == m && k.p == p.get() && (!p || k.version == p->Version) &&
      k.facts == facts_.refreshed && k.recents == recents && goneSame() && k.back == backName() &&
      k.share == ShareWhy() && k.opening == !ctl_->Opening.empty() &&
      k.updater == bool(opts_.Updater) && k.settings == bool(opts_.ShowSettings) &&
      k.blueprint == bool(opts_.ChooseBlueprint) && k.folder == bool(opts_.ChooseRepoFolder) &&
      k.trash == bool(opts_.Trash) && k.minimap == ws_->minimap && k.appearance == appearance &&
      k.full == fullScreen() && k.noPreview == window.NoPreview && k.editors == editors &&
      k.boards == boards && k.board == ws_->plan().boardShown();
  if (same) return k.table;
  k.table = std::make_shared<const std::vector<Menu>>(MenuBar());
  k.m = std::move(m);
  k.p = p.get();
  k.version = p ? p->Version : 0;
  k.facts = facts_.refreshed;
  k.recents = recents;
  k.gone.clear();
  for (const auto& r : recents) k.gone.push_back(RecentMissing(r.Path));
  k.back = backName();
  k.share = ShareWhy();
  k.opening = !ctl_->Opening.empty();
  k.updater = bool(opts_.Updater);
  k.settings = bool(opts_.ShowSettings);
  k.blueprint = bool(opts_.ChooseBlueprint);
  k.folder = bool(opts_.ChooseRepoFolder);
  k.trash = bool(opts_.Trash);
  k.minimap = ws_->minimap;
  k.appearance = appearance;
  k.full = fullScreen();
  k.noPreview = window.NoPreview;
  k.editors = editors;
  k.boards = std::move(boards);
  k.board = ws_->plan().boardShown();
  return k.table;
}

}  // namespace tandrel::ui::shell
