// The per-user library of imported blueprints: one folder per version under
// the data folder's "blueprints", recorded in "blueprints.json" with the
// content hash every later Load checks again.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "blueprint/manifest.h"

namespace tandrel::blueprint {

inline constexpr std::string_view kLibrarySchema = "tandrel.blueprints/1";
inline constexpr int kMaxBlueprints = 64;
inline constexpr int kMaxArchiveFiles = 2000;
inline constexpr int64_t kMaxArchiveBytes = 64 << 20;

// One recorded blueprint version.
struct Entry {
  std::string ID;
  std::string Name;
  std::string Version;
  std::string Description;
  std::vector<std::string> Stacks;
  std::vector<std::string> Modules;
  std::string Source;
  std::string SHA256;
  std::string ImportedAt;
  bool operator==(const Entry&) const = default;
};
TANDREL_JSON_DECLARE(Entry);

// What every reader of an imported blueprint gets: the entry, its manifest and
// the folder that was just verified against the entry's hash.
struct LoadedBlueprint {
  blueprint::Entry Entry;
  blueprint::Manifest Manifest;
  std::string Dir;
};

std::string Dir();
std::string LibraryPath();
std::string Folder(std::string_view id, std::string_view version);

// Test seams of Import.
struct ImportHooks {
  // Runs just before the entry is recorded; its error fails the import there.
  std::function<base::Status()> BeforeRecord;
};

// Imports a folder, .zip, .tar.gz or .tgz. A failed import leaves no staging
// folder, the library file as it was and an earlier import of the same
// version loadable.
base::Result<Entry> Import(std::string_view source, const ImportHooks& hooks = {});
// Sorted by id, then by version in descending byte order.
base::Result<std::vector<Entry>> List();
// An empty version takes the first of the id in List order.
base::Result<LoadedBlueprint> Load(std::string_view id, std::string_view version);
// An empty version removes every version of the id.
base::Status Remove(std::string_view id, std::string_view version);

// The archive readers (also for other checked downloads): every entry passes
// the local-path rule as "archive entry"; at most 2,000 entries and 64 MiB.
base::Status unpackZip(std::string_view archive, std::string_view staging);
base::Status unpackTarGz(std::string_view archive, std::string_view staging);

}  // namespace tandrel::blueprint
