// A lease's identity and private folders: the token, the lease uid derived
// from its name, the storage folder check, the workspace and the search
// entries on the workspace's ancestors.
#pragma once

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"

namespace tandrel::capturesvc {

// The block of uids leases take (one systemd leaves unused).
inline constexpr uid_t kLeaseUidBase = 0x70000000;
inline constexpr uid_t kLeaseUidSpan = 0x0FFE0000;
bool IsLeaseUid(uid_t uid);

// 26 characters of upper-case base32, 130 random bits.
std::string randomToken();
// "Tandrel.Capture." and the token.
std::string containerName(const std::string& token);
// The lease uid of a name: the block's base plus the first four bytes of the
// name's SHA-256, modulo the block's size.
uid_t profileUid(const std::string& name);

// Whether a connecting uid may take a lease: root or a person's uid
// (UID_MIN to UID_MAX of the login definitions, 1000 to 60000 without them).
bool isPersonOrRoot(uid_t uid, const std::string& login_defs = "/etc/login.defs");

// Makes the storage folder (root's, 0711) when missing and checks it: a real
// folder whose resolved path is itself, owner 0, mode exactly 0711, no access
// entries beyond the mode. Nothing is repaired.
base::Status prepareCaptureRoot(const std::string& dir);

// The uids named in the access lists of the folders directly under the
// storage folder (left by a crash or a kept workspace).
std::set<uid_t> namedUids(const std::string& dir);

// Makes the workspace 0700, root's, with access and default entries giving the
// client and the lease uid rwx; on its own failure it removes the folder. A
// path that exists already fails and is left alone.
base::Status makeWorkspace(const std::string& path, uid_t client, uid_t lease);

// The notes of live leases: an empty file per lease, named by its token, in
// the folder beside the storage folder (DIR.leases, root's, 0700). A lease is
// noted once its workspace exists and its note goes last at release, so the
// notes an instance leaves when it is killed name every lease it did not undo.
std::string leaseNotes(const std::string& dir);
base::Status noteLease(const std::string& dir, const std::string& token);
base::Status dropLeaseNote(const std::string& dir, const std::string& token);
// The noted tokens; a name that is not a token is left out.
std::vector<std::string> notedLeases(const std::string& dir);

// Removes the search entries of uid from every ancestor of the workspace,
// from its parent up to "/": what grantTraversal added for a lease whose
// grant was lost with the instance that made it. Ancestors naming no such
// entry are left as they are.
base::Status revokeTraversal(const std::string& workspace, uid_t uid);

// The undo of a traversal grant: the entries added, in the order added.
struct TraversalGrant {
  uid_t uid = 0;
  std::vector<std::string> added;
  base::Status Revoke();
};

// Gives uid search of every ancestor of the workspace from its parent up to
// "/": where the uid cannot search a folder by mode and access list, an entry
// u:UID:--x is added and remembered. A symbolic link fails with "capture
// workspace ancestor %s is a symbolic link"; what was added so far stays in the
// grant for the caller to revoke.
base::Status grantTraversal(const std::string& workspace, uid_t uid, TraversalGrant& grant);
// One folder's step of grantTraversal.
base::Status setTraversal(const std::string& folder, uid_t uid, TraversalGrant& grant);

}  // namespace tandrel::capturesvc
