// What the in-window menu bar's standard items do on this host.
#pragma once

#include "ui/fw/overlay/menubar.h"
#include "ui/fw/sdl/host.h"

namespace tandrel::ui::fw {

// quit: the program's quit request (the host stops without one); close:
// closes the focused window; togglefullscreen, Minimize and Zoom act on the
// focused window (Zoom maximizes, or restores a maximized one); the edit
// commands reach the focused element of the focused window as their keys
// ("copy" as Ctrl+C). Without a focused window the first open one is meant.
MenuRoles HostMenuRoles(Host& host);

// A menu bar whose chosen actions run on the host's loop after the frame.
MenuBar HostMenuBar(Host& host);

// The key an edit command is sent as; empty for an unknown command.
std::string_view EditCommandChord(std::string_view command);

}  // namespace tandrel::ui::fw
