// Opening web links and files with the person's default programs, and
// showing a file in the file manager. Each starts `xdg-open` with one
// argument and no shell, detached, since the opened program outlives us.
#pragma once

#include <string>

#include "base/result.h"

namespace tandrel::platform::bus {
class Connection;
}

namespace tandrel::platform::desktop {

// Opens an http or https link in the browser; any other scheme fails with
// "not a web link".
base::Status OpenURL(const std::string& url);
// Opens an existing file or folder, made absolute first so that a name
// beginning with "-" is never read as an option.
base::Status OpenPath(const std::string& path);
// Shows the item selected in the file manager (FileManager1.ShowItems on the
// session bus, when given and answering), else opens its folder.
base::Status Reveal(bus::Connection* session, const std::string& path);

}  // namespace tandrel::platform::desktop
