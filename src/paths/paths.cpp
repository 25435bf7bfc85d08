// The data and cache folder rules, and Go-compatible lexical path helpers.
#include "paths/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/format.h"

namespace tandrel::paths {
namespace {

// Unset and empty look alike to callers. The view points into the environment, so it has to be
// copied before the variable changes.
std::string_view envValue(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

// Looks up the real uid's entry in the account database; "" means no entry, no folder or a failed
// lookup.
std::string accountHome() {
  // sysconf may return -1 for no fixed limit, and then 16384 bytes are the starting size.
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  for (;;) {
    int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
    // ERANGE means the buffer was too small. From 16384 bytes it doubles six times to 1048576; a
    // further ERANGE then ends in "".
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return "";
    // pw_dir points into buf, so the copy made by the return is needed before buf goes away.
    return found->pw_dir;
  }
}

// Keeps the result absolute when no home is known. Since /dev/null is not a folder, nothing can be
// created below the fallback, and no files land in the working folder.
std::string home() {
  std::string h = HomeDir();
  return h.empty() ? "/dev/null/no-home-folder" : h;
}

// stat follows links, so a broken link counts as absent, as does a path that cannot be examined.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool isDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The names a Windows system opens as devices whatever folder they are in:
// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (also with a superscript digit),
// CONIN$ and CONOUT$; anything after a dot is ignored, as are trailing spaces.
bool reservedName(std::string_view element) {
  // Without a dot, find gives npos and the whole element is kept. "nul .txt" is cut to "nul " and
  // then to "nul", which is reserved.
  std::string_view base = element.substr(0, element.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  if (base.size() == 3) {
    for (std::string_view dev : {"CON", "PRN", "AUX", "NUL"}) {
      if (equalFoldASCII(base, dev)) return true;
    }
  }
  // The length is tested with >= because a superscript digit takes two bytes in UTF-8. "COM10"
  // leaves "10", which is neither one digit nor a superscript, so it is allowed.
  if (base.size() >= 4 &&
      (equalFoldASCII(base.substr(0, 3), "COM") || equalFoldASCII(base.substr(0, 3), "LPT"))) {
    std::string_view n = base.substr(3);
    return (n.size() == 1 && n[0] >= '1' && n[0] <= '9') || n == "\u00b9" || n == "\u00b2" ||
           n == "\u00b3";
  }
  return equalFoldASCII(base, "CONIN$") || equalFoldASCII(base, "CONOUT$");
}

}  // namespace

std::string DataDir() {
  if (std::string_view v = envValue("TANDREL_DATA_DIR"); !v.empty()) return std::string(v);
  const std::string base = Join(home(), "Library", "Application Support");
  std::string current = Join(base, "Tandrel");
  // Once anything stands at the current name, the earlier folder is no longer consulted.
  if (exists(current)) return current;
  std::string earlier = Join(base, "Ostmere");
  if (isDir(earlier)) return earlier;
  return current;
}

std::string CacheDir() {
  if (std::string_view v = envValue("TANDREL_CACHE_DIR"); !v.empty()) return std::string(v);
  return Join(home(), "Library", "Caches", "tandrel");
}

std::string ProjectsDir() { return Join(DataDir(), "projects"); }

std::string ProjectDir(std::string_view project_id) { return Join(ProjectsDir(), project_id); }

std::string ProjectDB(std::string_view project_id) {
  return Join(ProjectDir(project_id), "project.db");
}

std::string BlobDir(std::string_view project_id) {
  return Join(ProjectDir(project_id), "blobs", "sha256");
}

std::string BlobPath(std::string_view blob_dir, std::string_view hash) {
  // The guard also keeps substr(2) from throwing std::out_of_range on a hash under two bytes.
  if (hash.size() < 3) return Join(blob_dir, hash);
  return Join(blob_dir, hash.substr(0, 2), hash.substr(2));
}

bool IsBlobHash(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string ThumbDir(std::string_view key) { return Join(CacheDir(), "thumbs", key); }

std::string HomeDir() {
  // An unset or empty $HOME is not absolute either, so it falls through to the account database
  // just as a relative one does.
  if (std::string_view h = envValue("HOME"); IsAbs(h)) return std::string(h);
  if (std::string h = accountHome(); IsAbs(h)) return h;
  return "";
}

std::string TildePath(std::string_view path, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  if (home.empty() || home == "/") return std::string(path);
  if (path == home) return "~";
  // The byte after home must be "/", or "/home/anna" would be taken as lying below "/home/ana".
  // Neither path is cleaned first, so the comparison is purely textual.
  if (path.starts_with(home) && path.size() > home.size() && path[home.size()] == '/') {
    return "~" + std::string(path.substr(home.size()));
  }
  return std::string(path);
}

std::string TildePath(std::string_view path) { return TildePath(path, HomeDir()); }

bool IsLocal(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\' ||
      path.find('\0') != std::string_view::npos || path.find(':') != std::string_view::npos) {
    return false;
  }
  // Elements are checked as written, before cleaning, so "nul/../a" is refused although it cleans
  // to "a". Without a further "/", min turns npos into the path's end, and the next pos then ends
  // the loop.
  for (size_t pos = 0; pos <= path.size();) {
    size_t slash = std::min(path.find('/', pos), path.size());
    if (reservedName(path.substr(pos, slash - pos))) return false;
    pos = slash + 1;
  }
  std::string clean = Clean(path);
  // In a cleaned relative path ".." can stand only at the front, so these two tests find any climb
  // out. A name such as "..x" still passes.
  return clean != ".." && !clean.starts_with("../");
}

// Reads at r and appends to out, element by element. For "a/b/../../../c", out goes through "a",
// "a/b", "a", "" and "..", and ends as "../c".
std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  // out[0, dotdot) is what ".." may not remove: the root, or leading ".." elements.
  size_t dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      r++;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      r++;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        // Walks back to the separator before the last element and cuts there, so "a/b" becomes
        // "a". For "/a" the walk stops at dotdot, which is 1, and the root remains.
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') w--;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; r++) out.push_back(path[r]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

// Leading empty elements are skipped so that Join("", "x") does not turn into the absolute "/x".
// Later ones leave a double "/" that Clean removes.
std::string JoinAll(std::span<const std::string_view> elems) {
  std::string joined;
  bool started = false;
  for (std::string_view e : elems) {
    if (!started && e.empty()) continue;
    if (started) joined.push_back('/');
    joined.append(e);
    started = true;
  }
  return started ? Clean(joined) : std::string();
}

base::Result<std::string> Rel(std::string_view base_path, std::string_view target) {
  std::string base = Clean(base_path);
  const std::string targ = Clean(target);
  if (targ == base) return std::string(".");
  // "." has no elements to climb out of; left in place, it would be compared as a name.
  if (base == ".") base.clear();
  auto refuse = [&] {
    return base::Fail(base::Error("Rel: can't make " + std::string(target) + " relative to " +
                                  std::string(base_path)));
  };
  const bool base_rooted = !base.empty() && base[0] == '/';
  const bool targ_rooted = !targ.empty() && targ[0] == '/';
  if (base_rooted != targ_rooted) return refuse();

  // Step base[b0, bi) and targ[t0, ti) to the first elements that differ.
  const size_t bl = base.size(), tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  // For "/a/b" and "/a/c/d" the empty element before the root and then "a" agree, and the loop
  // stops at "b" against "c" with b0 and t0 both 3. It must stop, because the cleaned paths are
  // known to differ.
  for (;;) {
    while (bi < bl && base[bi] != '/') bi++;
    while (ti < tl && targ[ti] != '/') ti++;
    if (std::string_view(targ).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0)) {
      break;
    }
    if (bi < bl) bi++;
    if (ti < tl) ti++;
    b0 = bi;
    t0 = ti;
  }
  // Going back over a ".." would need the name of the folder left behind, which the text does not
  // give.
  if (std::string_view(base).substr(b0, bi - b0) == "..") return refuse();
  if (b0 == bl) return targ.substr(t0);

  // Elements of base are left: go up past each of them, then down to the target.
  std::string out = "..";
  // One ".." is already in out, so only separators are counted: a rest of "b/c" has one and gives
  // "../..".
  const auto seps = std::count(base.begin() + static_cast<std::ptrdiff_t>(b0), base.end(), '/');
  for (std::ptrdiff_t i = 0; i < seps; i++) out += "/..";
  // When the target is used up, as for "/a/b" to "/a", the climb alone is the answer.
  if (t0 != tl) out.append("/").append(targ, t0);
  return out;
}

std::string Dir(std::string_view path) {
  const size_t slash = path.rfind('/');
  // The slash is kept in the cut, so "/a" gives "/" and not the "." that Clean makes of an empty
  // string.
  return Clean(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (const size_t slash = path.rfind('/'); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  // Nothing is left only when the path was all slashes, since an empty path returned earlier.
  return path.empty() ? std::string("/") : std::string(path);
}

bool IsAbs(std::string_view path) { return !path.empty() && path.front() == '/'; }

base::Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  std::vector<char> buf(4096);
  // ERANGE means the working folder's path did not fit, so the buffer doubles and the call is
  // repeated; other errors are returned. An absolute path never gets this far.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return base::Fail(base::Errorf("getwd: %w", base::ErrnoError(errno)));
    buf.resize(buf.size() * 2);
  }
  return Join(std::string_view(buf.data()), path);
}

}  // namespace tandrel::paths
