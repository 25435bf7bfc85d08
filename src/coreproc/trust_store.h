// The person's grants, kept in "grants.json" of the trust folder: checked by
// key, recorded and revoked by writers that hold "lock" for their whole read,
// change and write, and never counted while the folder lies in a project.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "coreproc/grant_request.h"

namespace tandrel::coreproc {

inline const base::Error ErrInsideProject =
    base::Sentinel("trust: the app's data folder is inside a project, so no grant can count here");
inline const base::Error ErrNoGrantInForce = base::Sentinel("no grant in force has this key");

inline constexpr std::string_view kTrustSchema = "tandrel.trust/1";
inline constexpr int64_t kGrantsLimit = 64 << 20;

struct Grant {
  std::string Key;
  coreproc::Request Request;
  std::string GrantedAt;
  std::string GrantedBy;
  std::string RevokedAt;

  bool InForce() const { return RevokedAt.empty(); }
  // Its key is the key of its own request: a stored key is never trusted.
  bool KeyMatches() const { return Key == Request.Key(); }
  bool operator==(const Grant&) const = default;
};
TANDREL_JSON_DECLARE(Grant);

// The grants file; a missing or null list stays null until something is added.
struct trustFile {
  std::string Schema;
  std::optional<std::vector<Grant>> Grants;
};
TANDREL_JSON_DECLARE(trustFile);

struct GrantsPruned {
  int64_t Superseded = 0;
  int64_t LegacyRigs = 0;
  int64_t MissingProject = 0;
  int64_t Total() const { return Superseded + LegacyRigs + MissingProject; }
  bool operator==(const GrantsPruned&) const = default;
};
TANDREL_JSON_DECLARE(GrantsPruned);

struct CheckResult {
  Grant grant;
  bool granted = false;
};

// What the core host asks about grants.
class Gatekeeper {
 public:
  virtual ~Gatekeeper() = default;
  virtual base::Result<CheckResult> Check(const Request& request) const = 0;
};

class TrustStore : public Gatekeeper {
 public:
  explicit TrustStore(std::string folder) : folder_(std::move(folder)) {}

  const std::string& Folder() const { return folder_; }
  std::string Path() const;

  base::Result<CheckResult> Check(const Request& request) const override;
  base::Result<Grant> Allow(const Request& request, std::string_view by) const;
  base::Status Revoke(std::string_view key) const;
  base::Result<std::vector<Grant>> List() const;
  base::Result<GrantsPruned> Prune(bool dry_run) const;

  base::Result<trustFile> load() const;
  // Under the lock: read, change, write whole.
  base::Status update(const std::function<base::Status(trustFile&)>& change) const;
  bool insideProject(const Request& request) const;

 private:
  std::string folder_;
};

// The store in the data folder's "trust" folder.
TrustStore DefaultTrustStore();

// The kept grants and what was removed.
std::pair<std::vector<Grant>, GrantsPruned> pruneGrantsList(const std::vector<Grant>& grants);
// What a grant is for, apart from the exact code: "project:[...]", "install:ID" or empty.
std::string grantLogicalSlot(const Request& request);

}  // namespace tandrel::coreproc
