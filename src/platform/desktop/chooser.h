// Choosing a folder or files: the desktop portal's file chooser when one
// answers on the session bus, else zenity's file selection when it is
// installed, else a chooser of the program's own (a sheet in its main window,
// which the host hands in). All block, and are called off the UI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tandrel::platform::bus {
class Connection;
}

namespace tandrel::platform::desktop {

struct FileFilter {
  std::string name;                     // "Pictures"
  std::vector<std::string> patterns;    // "*.png", for zenity
  std::vector<std::string> mime_types;  // "image/png", for the portal
};

struct ChooserRequest {
  std::string title, message, button;
  bool folder = false;    // a folder, else files
  bool multiple = false;  // several files
  FileFilter filter;      // empty name: every file
};

// Chosen absolute paths; empty when the person cancelled.
using Chosen = std::vector<std::string>;
using ChooserFallback = std::function<base::Result<Chosen>(const ChooserRequest&)>;

class Chooser {
 public:
  // session: the bus the portal is asked on, or null. zenity: the program to
  // run; empty: "zenity" on PATH, when there is one.
  Chooser(bus::Connection* session, ChooserFallback own, std::string zenity = {});
  base::Result<Chosen> ChooseFolder(const std::string& title, const std::string& message,
                                    const std::string& button);
  base::Result<Chosen> ChooseFiles(const std::string& title, const std::string& message, const std::string& button,
                                   const FileFilter& filter);
  base::Result<Chosen> Choose(const ChooserRequest& request);

 private:
  bus::Connection* session_;
  ChooserFallback own_;
  std::string zenity_;
};

// An answer as the choosers give it: only absolute paths of existing
// entries with no line break or U+001F in them; anything else is refused.
base::Result<Chosen> CheckedAnswer(const Chosen& paths);

// The local path of a file:// URI, percent-decoded; empty for any other.
std::string PathOfFileURI(const std::string& uri);

// The first executable called name on PATH; empty when none.
std::string FindOnPath(const std::string& name);

}  // namespace tandrel::platform::desktop
