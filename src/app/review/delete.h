// Deleting comments with their task files (moved to the trash through the
// host's remove) and whole journeys with the walks, runs and blobs only they
// used; the outcomes the window shell reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tandrel::app {

// The outcome of a comment deletion.
struct CommentsDeleted {
  int64_t Comments = 0;  // comments the store deleted
  int64_t Tasks = 0;     // task files moved to the trash
  // What could not be moved, relative to the tasks folder: "images/…" for
  // pictures, bare names for task files.
  std::vector<std::string> Left;
  bool operator==(const CommentsDeleted&) const = default;
};

// The outcome of a journey deletion.
struct JourneysDeleted {
  int64_t Journeys = 0;  // journeys the store deleted
  int64_t Freed = 0;     // bytes of blobs the sweep removed; 0 without a sweep
  bool operator==(const JourneysDeleted&) const = default;
};

// The host's move of one file to the system's trash.
using removeFunc = std::function<base::Status(std::string_view path)>;

// One task file of a comment with its pictures, as paths in the tasks folder.
struct ownedTask {
  std::string name;
  std::vector<std::string> pictures;  // "images/…"
  bool operator==(const ownedTask&) const = default;
};

// DeleteWaits' reasons after the local-project refusal.
inline constexpr std::string_view kCaptureRunning = "A capture is running. Delete journeys once it ends";
inline constexpr std::string_view kWalkRunning = "A walk by hand is running. Delete journeys once it ends";
inline constexpr std::string_view kDeletingJourneys = "Journeys are being deleted";

// The task files of the comments in the repository's tasks folder: for each
// id its current file, then its earlier ones, each with its pictures; none
// without a tasks folder.
base::Result<std::vector<ownedTask>> taskFilesOf(std::string_view repo, const std::vector<std::string>& ids);

}  // namespace tandrel::app
