// Blueprints from the window: the library's entries as the sheet's and the
// settings page's rows. The App's side (the import through the folder
// dialog, the project blueprint sheet, the stack detection in the
// background and the Blueprints page's data) is in blueprint.cpp.
#pragma once

#include <vector>

#include "blueprint/library.h"
#include "ui/sheets/blueprints.h"

namespace tandrel::ui::shell {

std::vector<sheets::BlueprintRow> blueprintRows(const std::vector<blueprint::Entry>& list);

}  // namespace tandrel::ui::shell
