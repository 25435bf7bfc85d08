// Finding the outside code editors (Zed and VS Code) and opening a project's
// files or a folder in them. Files must lie inside the project's folder, also
// once links are followed; editors are started detached, with an argv and no
// shell, so they outlive the program.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tandrel::editors {

// Which editor: 1 is Zed, 2 is VS Code.
using Kind = int;
inline constexpr Kind kZed = 1;
inline constexpr Kind kVSCode = 2;
// "Zed", "VS Code", or "editor" for any other kind; every message names the
// editor this way.
std::string Name(Kind kind);

// A place to open. A file is a full path or relative to the project's folder;
// a line or column below 1 is written as 1.
struct Place {
  std::string File;
  int Line = 1;
  int Column = 1;
};

// A command line: the program's full path, then each argument on its own.
using Line = std::vector<std::string>;

// An editor found on this machine.
struct Editor {
  editors::Kind Kind = 0;
  std::string Path;  // its command-line program

  std::string Name() const { return editors::Name(Kind); }
  base::Result<Line> Command(std::string_view folder, std::span<const Place> places) const;
  base::Result<Line> FolderCommand(std::string_view folder) const;
  // Build the line and start it; "open in NAME: ..." when the line cannot be
  // built (nothing starts), "start NAME: ..." when the program cannot start.
  base::Status Open(std::string_view folder, std::span<const Place> places) const;
  base::Status OpenFolder(std::string_view folder) const;
};

// A known editor: its command on PATH and where it usually lies otherwise.
struct Known {
  editors::Kind Kind;
  std::string Command;
  std::string Usual;
};
// The known editors in search order (Zed, then VS Code). Zed's usual place
// is ~/.local/bin/zed under the current home folder.
std::vector<Known> KnownEditors();

using LookUp = std::function<base::Result<std::string>(std::string_view command)>;
using InstalledTest = std::function<bool(std::string_view path)>;

// The system's own command look-up over $PATH (absolute entries only).
base::Result<std::string> LookOnPath(std::string_view command);
// True when the path (links followed) is a regular file with an execute bit.
// Held in a variable so that a host can replace it.
extern InstalledTest Installed;

// The editors found, in table order: by the look-up first, else at their
// usual place when the installed test accepts it; possibly none.
std::vector<Editor> Find(const LookUp& look_up, const InstalledTest& installed);

// The cleaned full path of file when it names a plain file inside folder
// (a cleaned full path), also after links are followed in both; the
// unresolved path is the result.
base::Result<std::string> inside(std::string_view folder, std::string_view file);

}  // namespace tandrel::editors
