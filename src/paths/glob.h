// File-name patterns: star, question mark and bracket classes, matched one
// path element at a time (no recursive wildcard). fnmatch is not used: it
// treats leading dots, escapes and unclosed brackets otherwise.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::paths {

// Whether one path element matches one pattern element as a whole: "*" any
// run of characters, "?" one character, "[abc]", "[a-z]", "[^a-z]" a class,
// "\\c" c itself. A malformed pattern (an unclosed class, a reversed range, a
// trailing "\\") matches nothing.
bool GlobMatch(std::string_view pattern, std::string_view name);
// Whether pattern holds any of "*", "?", "[" and "\\".
bool GlobHasMeta(std::string_view pattern);
// Whether pattern is well formed (what GlobMatch needs to match anything).
bool GlobWellFormed(std::string_view pattern);

// The existing paths (links not followed) that pattern names, in byte order
// per folder; an element without pattern characters is taken as it stands.
// A malformed pattern or an unreadable folder gives no paths.
std::vector<std::string> Glob(std::string_view pattern);

}  // namespace tandrel::paths
