// The identity and workspace steps of provisioning. Everything here runs as
// root under the service's access lock.
#include "capturesvc/identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/format.h"
#include "base/random.h"
#include "base/sha256.h"
#include "platform/acl/acl.h"
#include "platform/process/unique_fd.h"

namespace tandrel::capturesvc {

namespace acl = platform::acl;
using platform::UniqueFd;

// The upper end is not part of the block: it runs from 0x70000000 to 0x7FFDFFFF, and the sum
// 0x7FFE0000 still fits in 32 bits.
bool IsLeaseUid(uid_t uid) { return uid >= kLeaseUidBase && uid < kLeaseUidBase + kLeaseUidSpan; }

std::string randomToken() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  // 26 groups of five bits need 130 bits, so 17 bytes (136 bits) are drawn and the last six go
  // unused.
  uint8_t bytes[17];
  base::RandomBytes(bytes);
  // 26 five-bit groups from the first 130 bits.
  std::string out;
  for (int i = 0; i < 26; ++i) {
    int bit = i * 5, v = 0;
    // Bits are taken from the high end of each byte, and a group may cross two bytes: the second
    // one starts at bit 5 and joins the last three bits of byte 0 with the first two of byte 1.
    // Five bits give 0 to 31, which never passes the end of the alphabet.
    for (int k = 0; k < 5; ++k, ++bit) v = v << 1 | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
    out.push_back(kAlphabet[v]);
  }
  return out;
}

std::string containerName(const std::string& token) { return "Tandrel.Capture." + token; }

// The same name gives the same uid each time, so the uid can be found again from the token. Two
// names can also share one uid, since a hash is folded into a smaller block.
uid_t profileUid(const std::string& name) {
  base::Sha256 h;
  h.Update(name);
  std::string hex = h.HexSum();
  uint32_t first = static_cast<uint32_t>(std::stoul(hex.substr(0, 8), nullptr, 16));
  // With first = 0x10000000 the remainder is 0x20000 and the uid 0x70020000. The remainder stays
  // below the span, so the result passes IsLeaseUid.
  return kLeaseUidBase + first % kLeaseUidSpan;
}

bool isPersonOrRoot(uid_t uid, const std::string& login_defs) {
  if (uid == 0) return true;
  // Each default holds until the file gives a usable value for its own key, so a missing file or a
  // file with one key still yields a full range.
  unsigned long min = 1000, max = 60000;
  std::ifstream f(login_defs);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream words(line);
    std::string key, value;
    if (!(words >> key >> value)) continue;
    char* end = nullptr;
    unsigned long v = std::strtoul(value.c_str(), &end, 0);
    // A value with anything after the number is ignored as a whole. Base 0 above also reads 0x as
    // hexadecimal and a leading 0 as octal.
    if (end == value.c_str() || *end != '\0') continue;
    if (key == "UID_MIN") min = v;
    if (key == "UID_MAX") max = v;
  }
  return uid >= min && uid <= max;
}

base::Status prepareCaptureRoot(const std::string& dir) {
  // 1. Made root's, 0711: leases reach their workspaces through it without
  // listing it. Missing ancestors (only under a test root) are made 0755.
  for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
    ::mkdir(dir.substr(0, slash).c_str(), 0755);
  }
  // The umask can take bits away from mkdir's mode, so a folder made here gets its exact mode by
  // chmod. One that existed is not touched, only checked below.
  if (::mkdir(dir.c_str(), 0711) == 0) {
    if (::chmod(dir.c_str(), 0711) != 0) return std::unexpected(base::PathErrno("chmod", dir, errno));
  } else if (errno != EEXIST) {
    return std::unexpected(base::PathErrno("mkdir", dir, errno));
  }
  // 2.
  char resolved[PATH_MAX];
  // The texts are compared, so a link at any level, a ".." or a trailing slash fails. This comes
  // before the type check, so a link is reported as redirected.
  if (::realpath(dir.c_str(), resolved) == nullptr || dir != resolved) {
    return std::unexpected(base::Error("the capture storage directory is redirected"));
  }
  // 3.
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(base::PathErrno("lstat", dir, errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(base::Error("capture storage must be a local directory"));
  // 4.
  bool extended = TRY(acl::HasExtended(dir));
  // The mask 07777 takes in the setuid, setgid and sticky bits, so 02711 fails just as 0755 does.
  if (st.st_uid != 0 || (st.st_mode & 07777) != 0711 || extended) {
    return std::unexpected(base::Error("capture storage has unexpected ownership or access rights"));
  }
  return base::Ok();
}

std::set<uid_t> namedUids(const std::string& dir) {
  std::set<uid_t> out;
  DIR* d = ::opendir(dir.c_str());
  // A folder that cannot be opened looks the same as one without entries. Below, an entry whose
  // access list cannot be read is passed over too.
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    auto users = acl::NamedUsers(dir + "/" + name);
    if (users) out.insert(users->begin(), users->end());
  }
  ::closedir(d);
  return out;
}

namespace {

// Letters and digits of the token alphabet alone also rule out ".", ".." and any slash, so a name
// that passes stays one path component. Up to 64 characters pass, though randomToken makes 26.
bool isToken(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char ch : name) {
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= '2' && ch <= '7'))) return false;
  }
  return true;
}

// The notes folder, made root's and 0700 when missing; a link or anything
// but a folder of root's fails.
base::Status openNotes(const std::string& notes) {
  if (::mkdir(notes.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(base::PathErrno("mkdir", notes, errno));
  struct stat st{};
  if (::lstat(notes.c_str(), &st) != 0) return std::unexpected(base::PathErrno("lstat", notes, errno));
  // An existing folder is judged, not changed: any right for group or others fails, as does
  // another owner. lstat above keeps a link from being judged by its target.
  if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 077) != 0) {
    return std::unexpected(base::Errorf("the capture lease notes %s are not root's alone", notes));
  }
  return base::Ok();
}

}  // namespace

std::string leaseNotes(const std::string& dir) { return dir + ".leases"; }

base::Status noteLease(const std::string& dir, const std::string& token) {
  const std::string notes = leaseNotes(dir);
  TRY_STATUS(openNotes(notes));
  const std::string path = notes + "/" + token;
  // O_EXCL makes a token that is noted already fail instead of sharing its note.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(base::PathErrno("create", path, errno));
  // The note must outlive a power loss as the workspace does.
  UniqueFd folder(::open(notes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The note is an empty file, so its name is all there is to keep, and that is stored in the
  // folder. Hence the folder is synced and not the file.
  if (!folder || ::fsync(folder.Get()) != 0) return std::unexpected(base::PathErrno("sync", notes, errno));
  return base::Ok();
}

base::Status dropLeaseNote(const std::string& dir, const std::string& token) {
  const std::string path = leaseNotes(dir) + "/" + token;
  // A note that is gone already counts as dropped, so a release can be repeated.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(base::PathErrno("remove", path, errno));
  return base::Ok();
}

std::vector<std::string> notedLeases(const std::string& dir) {
  std::vector<std::string> out;
  const std::string notes = leaseNotes(dir);
  struct stat st{};
  // No notes folder means no noted leases, as before the first lease. A link in its place is not
  // followed.
  if (::lstat(notes.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
  DIR* d = ::opendir(notes.c_str());
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    if (isToken(e->d_name)) out.emplace_back(e->d_name);
  }
  ::closedir(d);
  return out;
}

base::Status revokeTraversal(const std::string& workspace, uid_t uid) {
  std::vector<base::Error> errs;
  std::string folder = workspace;
  while (folder.size() > 1) {
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) break;
    // For "/a/b/w" the folders visited are "/a/b", "/a" and "/"; the workspace itself is not among
    // them.
    folder = slash == 0 ? "/" : folder.substr(0, slash);
    auto named = acl::NamedUsers(folder);
    if (!named || std::find(named->begin(), named->end(), uid) == named->end()) continue;
    // A failure is kept and the walk goes on, so one bad folder does not leave the entries above
    // it in place.
    if (auto r = acl::RemoveUser(folder, uid); !r) errs.push_back(r.error());
  }
  if (!errs.empty()) return std::unexpected(base::Join(std::move(errs)));
  return base::Ok();
}

base::Status makeWorkspace(const std::string& path, uid_t client, uid_t lease) {
  // A path that exists fails here, before the clean-up below can apply, so the rmdir there removes
  // only a folder this call made.
  if (::mkdir(path.c_str(), 0700) != 0) return std::unexpected(base::PathErrno("mkdir", path, errno));
  auto made = [&]() -> base::Status {
    // Owner and access list are set through one descriptor, so both land on the same folder
    // whatever happens to its name.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(base::PathErrno("open", path, errno));
    // Root keeps the folder, so the client can neither change its rights nor
    // delete it.
    if (::fchown(fd.Get(), 0, 0) != 0) return std::unexpected(base::PathErrno("chown", path, errno));
    std::vector<uid_t> users{client};
    // An access list may name a user once, so equal uids give a single entry.
    if (client != lease) users.push_back(lease);
    return acl::SetPrivate(fd.Get(), users);
  }();
  if (!made) ::rmdir(path.c_str());
  return made;
}

base::Status TraversalGrant::Revoke() {
  std::vector<base::Error> errs;
  for (const std::string& folder : added) {
    if (auto r = acl::RemoveUser(folder, uid); !r) errs.push_back(r.error());
  }
  // The list is emptied even after a failure, so a second Revoke does nothing.
  added.clear();
  if (!errs.empty()) return std::unexpected(base::Join(std::move(errs)));
  return base::Ok();
}

base::Status setTraversal(const std::string& folder, uid_t uid, TraversalGrant& grant) {
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(base::PathErrno("lstat", folder, errno));
  if (S_ISLNK(st.st_mode)) {
    return std::unexpected(base::Errorf("capture workspace ancestor %s is a symbolic link", folder));
  }
  // Nothing is recorded for a folder the uid can search already, so Revoke never removes an entry
  // that was there before the grant.
  if (TRY(acl::CanSearch(folder, uid))) return base::Ok();
  TRY_STATUS(acl::AddSearch(folder, uid));
  grant.added.push_back(folder);
  return base::Ok();
}

base::Status grantTraversal(const std::string& workspace, uid_t uid, TraversalGrant& grant) {
  // The uid is set before the first entry is added, so a grant that fails halfway can still be
  // revoked.
  grant.uid = uid;
  std::string folder = workspace;
  // The workspace must be an absolute path, since the walk ends only on reaching "/".
  while (folder != "/") {
    size_t slash = folder.rfind('/');
    folder = slash == 0 ? "/" : folder.substr(0, slash);
    TRY_STATUS(setTraversal(folder, uid, grant));
  }
  return base::Ok();
}

}  // namespace tandrel::capturesvc
