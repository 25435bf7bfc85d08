// The shell's side of the self-updater: the words each state of the update
// manager shows in the menus' update command, the settings' Updates section
// and its status line, and the plain copy of the manager's snapshot the
// update sheet draws. The App's operations over them are in update.cpp.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "ui/sheets/settings.h"
#include "ui/sheets/update.h"
#include "updater/manager.h"

namespace tandrel::ui::shell {

// The update command's title; no snapshot: the host gave no update manager.
std::string updateMenuTitleOf(const updater::Snapshot* s);
// The Updates section's status line at now.
std::string updateStatusLine(std::chrono::system_clock::time_point now, const updater::Snapshot& s);
// The Updates section's words and looks; its actions are left empty. version:
// the host's version text, shown when the manager knows none.
sheets::UpdatesSection updatesSectionOf(std::chrono::system_clock::time_point now, const updater::Snapshot& s,
                                        std::string_view version);
// The snapshot as the sheet's plain values.
sheets::UpdateSnap sheetSnapOf(const updater::Snapshot& s);

// What a restart stops, in the order the reasons are asked.
inline constexpr std::string_view kRestartStopsCapture = "A capture is running. Restarting now will stop it.";
inline constexpr std::string_view kRestartStopsWalk = "Record by hand is running. Restarting now will stop it.";
inline constexpr std::string_view kRestartStopsAgentRun =
    "A coding agent task is still running. Restarting now will stop it.";
inline constexpr std::string_view kRestartStopsAgentInstall =
    "An agent installation is in progress. Restarting now will stop it.";

}  // namespace tandrel::ui::shell
