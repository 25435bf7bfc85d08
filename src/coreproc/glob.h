// The detect rules' pattern grammar: "/"-separated segments, "**" for any
// number of whole segments, and one-segment globs (* ? [...] and \, as
// paths::GlobMatch reads them).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tandrel::coreproc {

inline constexpr int kMaxPatternSegments = 32;

// None, or an error whose text is the problem message.
base::Status validateGlob(std::string_view pattern);
// Pattern segments against path segments, "**" taking any number of them.
bool matchSegments(std::span<const std::string_view> pattern, std::span<const std::string_view> path);
std::vector<std::string_view> splitSlash(std::string_view s);
// The same into a list the caller reuses.
void splitSlashInto(std::string_view s, std::vector<std::string_view>& out);

}  // namespace tandrel::coreproc
