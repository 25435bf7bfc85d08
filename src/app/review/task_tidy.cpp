// Clears the tasks folder's left-overs on the watch's first look.
#include "app/review/task_tidy.h"

#include <sys/stat.h>

#include "app/review/task_history.h"
#include "app/review/task_read.h"
#include "base/format.h"
#include "base/log.h"

namespace tandrel::app {

std::pair<std::string, bool> besideRandom(std::string_view name) {
  // The shortest match has 15 characters: a dot, one character of the name, a dot and 12 hex
  // digits, so ".x.0a1b2c3d4e5f" gives "x".
  if (!name.starts_with('.') || name.size() <= 14 || name[name.size() - 13] != '.') return {"", false};
  std::string_view digits = name.substr(name.size() - 12);
  if (digits.find_first_not_of("0123456789abcdef") != std::string_view::npos) return {"", false};
  return {std::string(name.substr(1, name.size() - 14)), true};
}

leftOver leftover(std::string_view name) {
  leftOver out;
  std::string_view ending = name.ends_with(".tmp") ? ".tmp" : name.ends_with(".old") ? ".old" : "";
  if (ending.empty()) return out;
  std::string_view rest = name.substr(0, name.size() - 4);
  // Tried first without a number. For ".12-fix.md.0a1b2c3d4e5f.3.old" this fails, as the last 12
  // characters of the rest hold a dot, and the ".3" is split off below.
  if (auto [from, ok] = besideRandom(rest); ok) return {from, std::string(ending), 0, true};
  if (ending != ".old") return out;
  size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) return out;
  std::string_view digits = rest.substr(dot + 1);
  // At most four digits, so stoi below cannot overflow.
  if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return out;
  }
  int n = std::stoi(std::string(digits));
  if (n < 1) return out;
  if (auto [from, ok] = besideRandom(rest.substr(0, dot)); ok) return {from, ".old", n, true};
  return out;
}

base::Status keepAside(const platform::Root& root, std::string_view aside, std::string_view name, int number) {
  taskRead r = TRY(readTaskFileUpTo(root, aside, kHistoryReadLimit));
  if (!r.found) return base::Ok();
  if (!r.whole) return base::Fail(base::Errorf("it is over %d MB, so it isn't moved", kHistoryMB));
  if (number == 0) number = TRY(freeHistory(root, name));
  auto [file, picture] = historyName(name, number);
  auto there = readTaskFileUpTo(root, file, kHistoryReadLimit);
  // A move may have stopped after writing the history file but before removing the set-aside one.
  // Then the text is already there, and moving it again would make a second history file for the
  // same result. A failed read counts as no match.
  if (there && there->found && there->whole && there->text == movedHistoryText(root, name, r.text, picture)) {
    return root.Remove(aside);
  }
  auto kept = asideToHistory(root, aside, name, number, false);
  if (!kept) return base::Fail(kept.error());
  return base::Ok();
}

void tidyTasks(const platform::Root& root) {
  for (std::string_view folder : {".", "images"}) {
    auto entries = root.ReadDir(folder);
    if (!entries) {
      // A tasks folder without images is normal, so only other errors are logged.
      if (!base::Is(entries.error(), base::ErrNotExist)) {
        base::Log("app", "read task cleanup folder %s: %v", folder, entries.error());
      }
      continue;
    }
    size_t n = 0;
    for (const platform::DirEntry& e : *entries) {
      if (++n > kTaskFolderEntries) break;
      if (e.Dir || e.Link) continue;
      leftOver l = leftover(e.Name);
      if (!l.is) continue;
      std::string path = folder == "." ? e.Name : std::string(folder) + "/" + e.Name;
      // The entry's flags rule out folders and links only; Lstat also rules out fifos, sockets and
      // whatever else is no regular file.
      auto st = root.Lstat(path);
      if (!st || !S_ISREG(st->st_mode)) continue;
      // An .old file that fits neither branch, such as a picture in images, stays where it is and
      // counts as done.
      base::Status done = base::Ok();
      if (l.ending == ".tmp") {
        done = root.Remove(path);
      } else if (folder == "." && l.from.ends_with(".md")) {
        done = keepAside(root, path, l.from, l.number);
      }
      if (!done) base::Log("app", "tasks folder, left over %s: %v", path, done.error());
    }
  }
}

}  // namespace tandrel::app
