// Where a job's records land on disk: the run folders of an output folder or
// of a level-0 core's `.tandrel/traces`, their trace files, and what is wrong
// with a folder that should have held one. Status lookups only: no link is
// followed, nothing is opened, and a folder that cannot be read yields nothing.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::corejob {

inline constexpr std::string_view kTraceName = "trace.ndjson";

// The path's own entry (a link not followed) is a folder.
bool isRealDir(std::string_view path);
// The path's own entry is a plain file: no folder, link, FIFO, socket or device.
bool isRegularFile(std::string_view path);

// The direct subfolders of `.tandrel/traces` in folder, by name; empty unless
// `.tandrel` and `.tandrel/traces` are both real folders.
std::vector<std::string> RunFolders(std::string_view folder);
// The regular `trace.ndjson` of each of those run folders.
std::vector<std::string> tracesUnder(std::string_view folder);
// The folder's own regular `trace.ndjson`, then that of each direct
// subfolder by name; empty when the folder is not a real folder.
std::vector<std::string> runFolderTraces(std::string_view folder);

// Person-facing texts, names escaped for display: the folder not being a real
// folder, a `trace.ndjson` (directly or one subfolder down) that is not a
// regular file, a link leading out of the folder.
std::vector<std::string> runFolderProblems(std::string_view folder);
// The first problem of the folders, in order, whose text names `trace.ndjson`.
std::string traceWriteProblem(std::span<const std::string> folders);

}  // namespace tandrel::corejob
