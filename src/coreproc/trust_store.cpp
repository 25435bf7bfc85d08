// The trust store: reading the grants file, the locked writer, checks,
// grants, revocations and the prune.
#include "coreproc/trust_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "base/format.h"
#include "base/json_codec.h"
#include "coreproc/discovery.h"
#include "filelock/filelock.h"
#include "model/now.h"
#include "paths/files.h"
#include "paths/paths.h"

namespace tandrel::coreproc {

// These member names are the format on disk, so renaming one loses that value from files already
// written. RevokedAt is left out while empty, and a record read without it counts as in force.
TANDREL_JSON_DEFINE(Grant, (Key, "key"), (Request, "request"), (GrantedAt, "grantedAt"),
                    (GrantedBy, "grantedBy", kOmitEmpty), (RevokedAt, "revokedAt", kOmitEmpty))
TANDREL_JSON_DEFINE(trustFile, (Schema, "schema"), (Grants, "grants", kEmptyAsArray))
TANDREL_JSON_DEFINE(GrantsPruned, (Superseded, "Superseded"), (LegacyRigs, "LegacyRigs"),
                    (MissingProject, "MissingProject"))

namespace {

// load() accepts this next to kTrustSchema, and update() writes back the schema it read, so an
// older file keeps its old name.
constexpr std::string_view kOldSchema = "ostmere.trust/1";

// Makes the folder and its missing parents, each readable only by the owner.
base::Status makePrivateDirs(const std::string& dir) {
  struct stat st;
  // stat follows links, so a link to a folder passes. A folder that already exists keeps its mode;
  // 0700 applies only to folders made here.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(base::PathErrno("mkdir", dir, ENOTDIR));
  }
  const std::string parent = paths::Dir(dir);
  // Parents come first: with only /a present, /a/b/trust makes b and then trust. A path that is
  // its own parent ends the recursion.
  if (parent != dir) TRY_STATUS(makePrivateDirs(parent));
  // EEXIST is accepted because another process may make the same folder between the stat above and
  // this call.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return base::Fail(base::PathErrno("mkdir", dir, errno));
  return base::Ok();
}

}  // namespace

TrustStore DefaultTrustStore() { return TrustStore(paths::Join(paths::DataDir(), "trust")); }

std::string TrustStore::Path() const { return paths::Join(folder_, "grants.json"); }

base::Result<trustFile> TrustStore::load() const {
  const std::string path = Path();
  struct stat st;
  // lstat does not follow links, so even a link to a good file is refused, and a FIFO is refused
  // before it is opened. If lstat fails, the read below decides which error it is.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return base::Fail(base::Errorf("trust: %s is not a regular file, so nothing counts as granted", path));
  }
  base::Result<std::string> bytes = paths::ReadRegularFile(path, kGrantsLimit);
  if (!bytes) {
    // Only a missing file means "no grants yet". Any other failure stays an error, so update()
    // stops before its write and leaves an unreadable file as it was.
    if (base::Is(bytes.error(), base::ErrNotExist)) return trustFile{std::string(kTrustSchema), std::nullopt};
    return base::Fail(bytes.error());
  }
  trustFile f;
  if (base::Status s = base::FromJson(*bytes, f); !s) {
    return base::Fail(base::Errorf("trust: %s is damaged, so nothing counts as granted: %w", path, s.error()));
  }
  if (f.Schema != kTrustSchema && f.Schema != kOldSchema) {
    return base::Fail(base::Errorf("trust: %s has schema %q, want %q, so nothing counts as granted", path,
                                   f.Schema, kTrustSchema));
  }
  return f;
}

// If the load or the change fails, nothing is written. The change must work on the trustFile it is
// handed, because that copy was read under the lock.
base::Status TrustStore::update(const std::function<base::Status(trustFile&)>& change) const {
  TRY_STATUS(makePrivateDirs(folder_));
  filelock::File lock = TRY(filelock::OpenLockFile(paths::Join(folder_, "lock"), 0600));
  // The steps run in a lambda so that each early return from a TRY still reaches lock.Close()
  // below.
  base::Status result = [&]() -> base::Status {
    TRY_STATUS(filelock::Lock(lock));
    trustFile f = TRY(load());
    TRY_STATUS(change(f));
    std::string text = TRY(base::ToJsonIndent(f, "", "  "));
    text.push_back('\n');
    return paths::WriteFileAtomic(Path(), text, 0600);
  }();
  base::Status closed = lock.Close();
  if (!closed) {
    if (!result) return base::Fail(base::Join({result.error(), closed.error()}));
    return closed;
  }
  return result;
}

// Two separate reasons to refuse: the request's own project holds the store's folder, or the
// folder lies in a repository. A request without a project is tested only for the second.
bool TrustStore::insideProject(const Request& request) const {
  const std::string folder = paths::Resolve(folder_);
  if (!request.Project.empty() && paths::Under(folder, request.Project)) return true;
  return insideARepo(folder);
}

// An error means the question could not be answered; a value with granted false means no matching
// grant is in force.
base::Result<CheckResult> TrustStore::Check(const Request& request) const {
  TRY_STATUS(request.validate());
  if (insideProject(request)) return base::Fail(ErrInsideProject);
  trustFile f = TRY(load());
  const std::string key = request.Key();
  for (const Grant& g : f.Grants.value_or(std::vector<Grant>{})) {
    // KeyMatches() recomputes the key from the stored request, so an edited record cannot lend its
    // key to another request.
    if (g.Key == key && g.Request.Gate == request.Gate && g.InForce() && g.KeyMatches()) {
      return CheckResult{g, true};
    }
  }
  return CheckResult{};
}

base::Result<Grant> TrustStore::Allow(const Request& request, std::string_view by) const {
  TRY_STATUS(request.validate());
  if (insideProject(request)) return base::Fail(ErrInsideProject);
  Grant g{request.Key(), request, model::Now(), std::string(by), ""};
  TRY_STATUS(update([&](trustFile& f) -> base::Status {
    std::vector<Grant> kept;
    for (Grant& old : f.Grants.value_or(std::vector<Grant>{})) {
      // Drops each earlier record with this key, revoked ones too, so the new grant is the only
      // one and stands last.
      if (old.Key != g.Key) kept.push_back(std::move(old));
    }
    kept.push_back(g);
    f.Grants = std::move(kept);
    return base::Ok();
  }));
  return g;
}

// The key is compared as stored, without KeyMatches(), so a record whose key does not fit its
// request can still be revoked. The file is rewritten even when nothing matched.
base::Status TrustStore::Revoke(std::string_view key) const {
  bool found = false;
  TRY_STATUS(update([&](trustFile& f) -> base::Status {
    if (!f.Grants) return base::Ok();
    for (Grant& g : *f.Grants) {
      if (g.Key == key && g.InForce()) {
        g.RevokedAt = model::Now();
        found = true;
      }
    }
    return base::Ok();
  }));
  if (!found) return base::Fail(ErrNoGrantInForce);
  return base::Ok();
}

base::Result<std::vector<Grant>> TrustStore::List() const {
  trustFile f = TRY(load());
  return f.Grants.value_or(std::vector<Grant>{});
}

base::Result<GrantsPruned> TrustStore::Prune(bool dry_run) const {
  // A dry run only reads and does not take the lock, so its counts can differ from those of a
  // later real prune.
  if (dry_run) {
    std::vector<Grant> grants = TRY(List());
    return pruneGrantsList(grants).second;
  }
  GrantsPruned counts;
  TRY_STATUS(update([&](trustFile& f) -> base::Status {
    auto [kept, c] = pruneGrantsList(f.Grants.value_or(std::vector<Grant>{}));
    f.Grants = std::move(kept);
    counts = c;
    return base::Ok();
  }));
  return counts;
}

std::string grantLogicalSlot(const Request& r) {
  // The slot leaves out the core's version and hash, so grants for successive versions share it.
  // The JSON array keeps the parts apart: {"a b"} and {"a", "b"} give different slots.
  if (r.Gate == "run-project" && r.Core && !r.Core->ID.empty() && !r.Project.empty()) {
    std::string out;
    base::JsonWriter w(out);
    w.BeginArray();
    w.String(r.Project);
    w.String(r.Core->ID);
    base::WriteJson(w, r.Argv);
    w.EndArray();
    return "project:" + out;
  }
  if (r.Gate == "install-core" && r.Core && !r.Core->ID.empty()) return "install:" + r.Core->ID;
  return "";
}

std::pair<std::vector<Grant>, GrantsPruned> pruneGrantsList(const std::vector<Grant>& grants) {
  std::map<std::string, size_t> winner;
  for (size_t i = 0; i < grants.size(); ++i) {
    const Grant& g = grants[i];
    if (!g.InForce()) continue;
    std::string slot = grantLogicalSlot(g.Request);
    if (slot.empty()) continue;
    auto it = winner.find(slot);
    // Times are compared as text, and on a tie the later entry in the list wins.
    if (it == winner.end() || grants[it->second].GrantedAt <= g.GrantedAt) winner[slot] = i;
  }
  std::vector<Grant> kept;
  GrantsPruned counts;
  for (size_t i = 0; i < grants.size(); ++i) {
    const Grant& g = grants[i];
    // Revoked records are kept and never counted; they took no part in choosing winners either.
    if (!g.InForce()) {
      kept.push_back(g);
      continue;
    }
    if (g.Request.Gate == "install-rig") {
      ++counts.LegacyRigs;
      continue;
    }
    struct stat st;
    // Only a path that does not exist drops the grant. Another stat failure, such as denied
    // permission, keeps it.
    if (!g.Request.Project.empty() && ::stat(g.Request.Project.c_str(), &st) != 0 &&
        (errno == ENOENT || errno == ENOTDIR)) {
      ++counts.MissingProject;
      continue;
    }
    std::string slot = grantLogicalSlot(g.Request);
    // The first pass recorded a winner for each non-empty slot of a grant in force, so this lookup
    // finds an entry. Coming last, it counts a grant only if no earlier case did.
    if (!slot.empty() && winner[slot] != i) {
      ++counts.Superseded;
      continue;
    }
    kept.push_back(g);
  }
  return {std::move(kept), counts};
}

}  // namespace tandrel::coreproc
