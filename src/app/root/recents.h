// recents.json: the projects the person opened, newest first, at most 12;
// also the memory of which folder belongs to which root commit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tandrel::app {

inline constexpr size_t kMaxRecents = 12;

struct Recent {
  std::string Path;
  std::string Name;
  std::string RootCommit;
  std::string OpenedAt;  // UTC, RFC 3339 without fraction digits, "Z"
  bool operator==(const Recent&) const = default;
};
TANDREL_JSON_DECLARE(Recent);

// A quick look at a recent project's store.
struct Glance {
  std::string Commit;  // of the newest captured run
  std::chrono::system_clock::time_point At{};  // its start; zero when unreadable
  int64_t Comments = 0;  // neither resolved nor dismissed
};

// The list in file (through the saver): empty when there is none; a file
// that does not decode logs "app: recents: ERR" and gives the empty list.
std::vector<Recent> loadRecents(const std::string& file);
void saveRecents(const std::string& file, const std::vector<Recent>& list);
// The list with the project at its head: the same path (as text) dropped, 12 kept.
std::vector<Recent> rememberIn(const std::vector<Recent>& list, std::string_view path,
                               std::string_view name, std::string_view root_commit,
                               std::chrono::system_clock::time_point now);
// The root commit remembered for a folder, matched as text or by real path.
std::string recentRootCommit(const std::string& file, std::string_view path);
// Links resolved; when that fails, the path cleaned.
std::string realPath(std::string_view path);
// Looks at the entry's store within 5 s; none for no root commit or any failure.
std::optional<Glance> GlanceOf(const Recent& r);
// The entry's folder cannot be found.
bool Missing(const Recent& r);

// "2006-01-02T15:04:05Z"-style text, with an optional fraction of up to nine
// digits and "Z" or an offset; none when it does not read.
std::optional<std::chrono::system_clock::time_point> parseRFC3339(std::string_view text);

}  // namespace tandrel::app
