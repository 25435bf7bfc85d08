// libacl behind the small access-list interface; every acl_t is freed on
// every path.
#include "platform/acl/acl.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "base/format.h"

namespace tandrel::platform::acl {
namespace {

// Called by unique_ptr only for a non-null handle, so an Acl left empty by a failed call frees
// nothing.
struct AclFree {
  void operator()(void* p) const { acl_free(p); }
};
using Acl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// Reads errno at the moment of the call, so it must run before any other call that could overwrite
// the value.
base::Error fail(std::string_view op, const std::string& path) {
  return base::PathErrno(op, path, errno);
}

// The mask is written only beside named entries, because a list that has them is invalid without
// one. For users {1000} the text is "u::rwx,g::---,o::---,u:1000:rwx,m::rwx"; for no users it is
// the three base entries alone, which amount to mode 0700.
std::string listText(const std::vector<uid_t>& users) {
  std::string text = "u::rwx,g::---,o::---";
  for (uid_t u : users) text += ",u:" + std::to_string(u) + ":rwx";
  if (!users.empty()) text += ",m::rwx";
  return text;
}

base::Result<Acl> readAccess(const std::string& path) {
  Acl a(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
  if (!a) return std::unexpected(fail("read access list", path));
  return a;
}

// acl_calc_mask sets the mask to the union of the owning group, named user and named group
// entries. With g::--- and a new u:UID:--x it becomes --x; without that step a narrower old mask
// could cancel the new entry.
base::Status writeAccess(const std::string& path, acl_t a) {
  if (acl_calc_mask(&a) != 0 || acl_set_file(path.c_str(), ACL_TYPE_ACCESS, a) != 0) {
    return std::unexpected(fail("write access list", path));
  }
  return base::Ok();
}

}  // namespace

base::Status SetPrivate(int dir_fd, const std::vector<uid_t>& users) {
  std::string self = "/proc/self/fd/" + std::to_string(dir_fd);
  Acl a(acl_from_text(listText(users).c_str()));
  if (!a) return std::unexpected(fail("make access list", self));
  // The same list is applied twice, access first. If the default list then fails, the access list
  // has already been replaced.
  if (acl_set_fd(dir_fd, a.get()) != 0) return std::unexpected(fail("write access list", self));
  // The default list has no descriptor call; the folder's own fd link names it.
  if (acl_set_file(self.c_str(), ACL_TYPE_DEFAULT, a.get()) != 0) {
    return std::unexpected(fail("write default access list", self));
  }
  return base::Ok();
}

base::Result<bool> HasExtended(const std::string& path) {
  int r = acl_extended_file_nofollow(path.c_str());
  if (r < 0) return std::unexpected(fail("read access list", path));
  return r == 1;
}

base::Result<std::vector<uid_t>> NamedUsers(const std::string& path) {
  Acl a = TRY(readAccess(path));
  std::vector<uid_t> out;
  acl_entry_t e;
  // acl_get_entry gives 1 for an entry, 0 at the end and -1 on error, so the loop ends on either
  // of the last two.
  for (int id = ACL_FIRST_ENTRY; acl_get_entry(a.get(), id, &e) == 1; id = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(e, &tag) == 0 && tag == ACL_USER) {
      // The qualifier is an allocated copy, which has to be released separately from the list.
      auto* q = static_cast<uid_t*>(acl_get_qualifier(e));
      if (q != nullptr) {
        out.push_back(*q);
        acl_free(q);
      }
    }
  }
  return out;
}

base::Result<bool> CanSearch(const std::string& path, uid_t uid) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(fail("stat", path));
  // The owner is settled by the owner bit alone: neither the mask nor a named entry for the same
  // uid can change the answer.
  if (st.st_uid == uid) return (st.st_mode & S_IXUSR) != 0;
  Acl a = TRY(readAccess(path));
  // The kernel's order: a named user entry (under the mask), then the owning
  // group and named groups (under the mask), then others.
  bool named = false, user_x = false, group_match = false, group_x = false, mask_x = true, other_x = false;
  acl_entry_t e;
  for (int id = ACL_FIRST_ENTRY; acl_get_entry(a.get(), id, &e) == 1; id = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    acl_permset_t perms;
    if (acl_get_tag_type(e, &tag) != 0 || acl_get_permset(e, &perms) != 0) continue;
    bool x = acl_get_perm(perms, ACL_EXECUTE) == 1;
    auto qualifier = [&]() -> id_t {
      auto* q = static_cast<id_t*>(acl_get_qualifier(e));
      id_t v = q != nullptr ? *q : static_cast<id_t>(-1);
      if (q != nullptr) acl_free(q);
      return v;
    };
    switch (tag) {
      case ACL_USER:
        if (qualifier() == uid) named = true, user_x = x;
        break;
      case ACL_GROUP_OBJ:
        // The group id is compared with uid because the caller's gid is taken to equal it. Group
        // entries are joined with "or": one matching group that grants search is enough.
        if (st.st_gid == uid) group_match = true, group_x = group_x || x;
        break;
      case ACL_GROUP:
        if (qualifier() == uid) group_match = true, group_x = group_x || x;
        break;
      case ACL_MASK:
        mask_x = x;
        break;
      case ACL_OTHER:
        other_x = x;
        break;
      default:
        break;
    }
  }
  // The first class that matches decides, even when it refuses. With u:UID:r-- on a folder of mode
  // 0711 the answer is false, although others may search.
  if (named) return user_x && mask_x;
  if (group_match) return group_x && mask_x;
  return other_x;
}

base::Status AddSearch(const std::string& path, uid_t uid) {
  Acl a = TRY(readAccess(path));
  // acl_create_entry may move the list and update raw, so ownership is given up first and the
  // current pointer is taken back below, on failure too.
  acl_t raw = a.release();
  acl_entry_t e;
  acl_permset_t perms;
  bool ok = acl_create_entry(&raw, &e) == 0 && acl_set_tag_type(e, ACL_USER) == 0 &&
            acl_set_qualifier(e, &uid) == 0 && acl_get_permset(e, &perms) == 0 &&
            acl_clear_perms(perms) == 0 && acl_add_perm(perms, ACL_EXECUTE) == 0 &&
            acl_set_permset(e, perms) == 0;
  a.reset(raw);
  if (!ok) return std::unexpected(fail("make access list", path));
  return writeAccess(path, a.get());
}

base::Status RemoveUser(const std::string& path, uid_t uid) {
  Acl a = TRY(readAccess(path));
  bool named_left = false;
  std::vector<acl_entry_t> drop;
  acl_entry_t e, mask{};
  bool has_mask = false;
  for (int id = ACL_FIRST_ENTRY; acl_get_entry(a.get(), id, &e) == 1; id = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(e, &tag) != 0) continue;
    if (tag == ACL_MASK) mask = e, has_mask = true;
    if (tag != ACL_USER && tag != ACL_GROUP) continue;
    auto* q = static_cast<id_t*>(acl_get_qualifier(e));
    // An entry whose qualifier cannot be read is not taken for uid's; it counts as a named entry
    // that stays.
    bool mine = tag == ACL_USER && q != nullptr && *q == uid;
    if (q != nullptr) acl_free(q);
    if (mine) {
      drop.push_back(e);
    } else {
      named_left = true;
    }
  }
  // Deletion waits until the scan is over, so the loop never steps through a list that is being
  // changed.
  for (acl_entry_t d : drop) acl_delete_entry(a.get(), d);
  if (!named_left && has_mask) {
    // Without named entries the mask would stand for the group bits; taking it
    // away gives the mode back exactly.
    acl_delete_entry(a.get(), mask);
    // Written directly rather than through writeAccess, whose acl_calc_mask would put a mask back.
    if (acl_set_file(path.c_str(), ACL_TYPE_ACCESS, a.get()) != 0) {
      return std::unexpected(fail("write access list", path));
    }
    return base::Ok();
  }
  // The mask is computed afresh from what remains: dropping u:A:rwx beside u:B:--x and g::---
  // narrows it from rwx to --x.
  return writeAccess(path, a.get());
}

}  // namespace tandrel::platform::acl
