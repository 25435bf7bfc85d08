/*
 * Matches names against patterns and expands patterns into existing paths. GlobMatch first checks
 * the whole pattern with wellFormed and then walks pattern and name together in matchFrom; both
 * parse bracket classes through matchClass, so they agree on where a class ends. Glob splits its
 * pattern at the last "/", resolves the folder part by calling itself when that part has pattern
 * characters, and has matchIn list each resulting folder. Characters are decoded as UTF-8, so
 * steps are whole characters rather than bytes.
 */
#include "paths/glob.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "paths/paths.h"
#include "text/utf8.h"

namespace tandrel::paths {

namespace {

struct Rune {
  char32_t r;
  size_t size;
};
Rune runeAt(std::string_view s) {
  text::Decoded d = text::DecodeRune(s);
  return {d.rune, d.size};
}

// A class "[...]" at the front of g (after the "["): whether c is in it and
// where the class ends; ok false when it is malformed.
struct ClassMatch {
  bool ok = false;
  bool matched = false;
  size_t end = 0;  // bytes of g taken, the closing "]" included
};

// For g "a-c]x" and c 'b', the range takes three bytes, the "]" ends the loop, and the result is
// matched with end 4. The scan goes on after a hit because end has to be known whatever matched.
ClassMatch matchClass(std::string_view g, char32_t c) {
  ClassMatch out;
  size_t i = 0;
  bool negate = false;
  if (i < g.size() && g[i] == '^') {
    negate = true;
    ++i;
  }
  bool any = false;
  bool in = false;
  for (;;) {
    if (i >= g.size()) return out;  // unclosed
    // A "]" closes the class only after at least one entry. Before that it reaches readChar, which
    // refuses it, so "[]a]" is malformed.
    if (g[i] == ']' && any) break;
    // A class character: not "-" or "]" unless escaped.
    auto readChar = [&](char32_t& v) {
      if (i >= g.size() || g[i] == '-' || g[i] == ']') return false;
      // The index moves past the backslash, so the escaped character is read as it stands, even
      // "-" or "]".
      if (g[i] == '\\' && ++i >= g.size()) return false;
      Rune r = runeAt(g.substr(i));
      v = r.r;
      i += r.size;
      return true;
    };
    char32_t lo, hi;
    if (!readChar(lo)) return out;
    hi = lo;
    if (i < g.size() && g[i] == '-') {
      ++i;
      if (!readChar(hi)) return out;
      if (hi < lo) return out;
    }
    any = true;
    if (lo <= c && c <= hi) in = true;
  }
  out.ok = true;
  out.matched = in != negate;
  out.end = i + 1;
  return out;
}

// Checks the glob's form alone.
bool wellFormed(std::string_view g) {
  for (size_t i = 0; i < g.size();) {
    if (g[i] == '\\') {
      if (i + 1 >= g.size()) return false;
      i += 1 + runeAt(g.substr(i + 1)).size;
    } else if (g[i] == '[') {
      // The character 0 is a dummy: only ok and end are used here.
      ClassMatch m = matchClass(g.substr(i + 1), 0);
      if (!m.ok) return false;
      i += 1 + m.end;
    } else {
      i += runeAt(g.substr(i)).size;
    }
  }
  return true;
}

// Expects a pattern that passed wellFormed. A name matches only if pattern and name run out
// together, hence the final test for an empty rest.
bool matchFrom(std::string_view g, std::string_view s) {
  while (!g.empty()) {
    if (g[0] == '*') {
      while (!g.empty() && g[0] == '*') g.remove_prefix(1);
      if (g.empty()) return true;
      // Tries the rest of the pattern at successive character boundaries. For "*c" on "abc" the
      // tries at "abc" and "bc" fail and the one at "c" succeeds.
      for (size_t i = 0; i <= s.size();) {
        if (matchFrom(g, s.substr(i))) return true;
        if (i == s.size()) break;
        i += runeAt(s.substr(i)).size;
      }
      return false;
    }
    if (s.empty()) return false;
    Rune c = runeAt(s);
    if (g[0] == '?') {
      g.remove_prefix(1);
    } else if (g[0] == '[') {
      ClassMatch m = matchClass(g.substr(1), c.r);
      if (!m.ok || !m.matched) return false;
      g.remove_prefix(1 + m.end);
    } else {
      if (g[0] == '\\') g.remove_prefix(1);
      Rune p = runeAt(g);
      // The bytes are compared too, so different byte sequences that decode to the same rune value
      // do not match.
      if (p.r != c.r || g.substr(0, p.size) != s.substr(0, c.size)) return false;
      g.remove_prefix(p.size);
    }
    s.remove_prefix(c.size);
  }
  return s.empty();
}

// lstat looks at the link itself, so a dangling link counts as existing.
bool lexists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// stat follows links, so a link to a folder is searched like a folder.
bool matchIsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names in dir matching element, sorted; nullopt for a malformed element.
std::optional<std::vector<std::string>> matchIn(const std::string& dir, std::string_view element) {
  // Checked before the folder is touched, so a malformed element gives nullopt even when dir does
  // not exist; a missing or unreadable folder gives an empty list.
  if (!GlobWellFormed(element)) return std::nullopt;
  std::vector<std::string> out;
  if (!matchIsDir(dir)) return out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (GlobMatch(element, name)) out.emplace_back(name);
  }
  ::closedir(d);
  // readdir promises no order, so sorting is what makes the result repeatable.
  std::sort(out.begin(), out.end());
  for (std::string& name : out) name = dir == "." ? name : Join(dir, name);
  return out;
}

}  // namespace

bool GlobHasMeta(std::string_view pattern) {
  return pattern.find_first_of("*?[\\") != std::string_view::npos;
}

bool GlobWellFormed(std::string_view pattern) { return wellFormed(pattern); }

bool GlobMatch(std::string_view pattern, std::string_view name) {
  if (!GlobHasMeta(pattern)) return pattern == name;
  return wellFormed(pattern) && matchFrom(pattern, name);
}

std::vector<std::string> Glob(std::string_view pattern) {
  if (!GlobHasMeta(pattern)) {
    const std::string p(pattern);
    if (lexists(p)) return {p};
    return {};
  }
  const size_t slash = pattern.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? "." : pattern.substr(0, slash);
  const std::string_view element = pattern.substr(slash == std::string_view::npos ? 0 : slash + 1);
  if (slash == 0) dir = "/";
  std::vector<std::string> dirs;
  if (GlobHasMeta(dir)) {
    dirs = Glob(dir);
  } else {
    dirs = {std::string(dir)};
  }
  std::vector<std::string> out;
  for (const std::string& d : dirs) {
    auto names = matchIn(d, element);
    // The element is the same for all folders, so a malformed one already shows at the first
    // folder and nothing collected is lost.
    if (!names) return {};
    out.insert(out.end(), names->begin(), names->end());
  }
  return out;
}

}  // namespace tandrel::paths
