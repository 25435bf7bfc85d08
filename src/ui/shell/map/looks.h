// Device looks on the shell's side: the look facts of a selection, the
// five look rows and their submenus of offered looks, the notice with Undo,
// and the capture actions of a card drawn where a screen has no capture in
// the asked look. The looks themselves belong to the project. UI thread.
#pragma once

#include <string>
#include <string_view>

#include "app/root/project.h"

namespace tandrel::ui::shell {


// Why a capture cannot start now, or empty.
std::string captureBlocked(const app::Project& p);

}  // namespace tandrel::ui::shell
