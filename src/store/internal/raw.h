// The one door from the store's operations to what a Store keeps inside: the
// engine's primitives on project.db, the derive lock and cache, the run
// commit cache, the bulk write's folders and a guest copy's fetch. Not for
// use outside src/store; other packages change project data only through the
// store's named operations.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/sync.h"
#include "store/engine/db.h"
#include "store/store.h"

namespace tandrel::store {

struct StoreInternals {
  static Db& db(Store& s) { return *s.db_; }
  static base::Chan<bool>& deriveLock(Store& s) { return s.deriveLock_; }
  static std::unique_ptr<Store::DeriveCache>& deriveCache(Store& s) { return s.deriveCache_; }
  static bool noteBlobFolders(Store& s, const std::string& folder, bool blob_dir_too) {
    return s.noteBlobFolders(folder, blob_dir_too);
  }
  static std::optional<std::string> knownRunCommit(const Store& s, std::string_view run_id) {
    return s.knownRunCommit(run_id);
  }
  static void keepRunCommit(Store& s, std::string_view run_id, std::string commit) {
    s.keepRunCommit(run_id, std::move(commit));
  }
  static void forgetRunCommit(Store& s, std::string_view run_id) { s.forgetRunCommit(run_id); }
  // A shared-session guest's copy: its blobs come from the host.
  static const Fetch& fetch(const Store& s) { return s.fetch_; }
  static void setFetch(Store& s, Fetch fetch) { s.setFetch(std::move(fetch)); }
};

// The engine under the store: write, writeTx, writeIf, writeBare, query and
// the rest of its primitives.
inline Db& dbOf(Store& s) { return StoreInternals::db(s); }

}  // namespace tandrel::store
