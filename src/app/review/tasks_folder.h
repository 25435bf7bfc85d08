// The repository's tasks folder opened as a confined handle, and the few file
// operations every task writer goes through: a folder made inside it, a file
// staged under a hidden random name and renamed onto its final name, never
// onto a folder, a link or another special file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "platform/confined/root.h"

namespace tandrel::app {

// A place in the tasks folder that cannot be written; the error's payload
// (base::As<notWritable>), its text "WHERE isn't writable: CAUSE".
struct notWritable {
  std::string where;
};
base::Error notWritableError(std::string_view where, const base::Error& err);

// The repository's agents/tasks folder; with create the folders are made
// when missing. "agents" or "agents/tasks" as a link or a file fails.
base::Result<platform::Root> openTasks(std::string_view repo, bool create);
// Makes the subfolder name unless a folder is there already.
base::Status mkdirIn(const platform::Root& root, std::string_view name);
// Writes bytes into a new hidden file beside final_name; the hidden name.
base::Result<std::string> stageInRoot(const platform::Root& root, std::string_view final_name,
                                      std::string_view bytes);
// Fails with why name is no plain file (a link, a folder, ...); fine for a
// regular file or nothing there.
base::Status notPlain(const platform::Root& root, std::string_view name);
// Renames a staged file onto its final name, which must be missing or a plain file.
base::Status commitInRoot(const platform::Root& root, std::string_view hidden, std::string_view final_name);
// Puts a staged file in place of the plain file at final_name in one
// exchange, then asks was_read of what came out (under the hidden name):
// true when it is the file the staged one was made from, which is removed.
// Otherwise the file that came out goes back in place, and so does each
// newer save an agent made meanwhile, until what comes out is what was put
// in; the staged file is then gone and the answer is false. A missing
// final_name is false too.
base::Result<bool> swapInRoot(const platform::Root& root, std::string_view hidden, std::string_view final_name,
                              const std::function<bool(std::string_view)>& was_read);
// "dir/.base." + 12 random lower-case hex digits + ending.
std::string hiddenBeside(std::string_view name, std::string_view ending);

}  // namespace tandrel::app
