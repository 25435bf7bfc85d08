// The outliner used when no symbol parser runs: masked lines, per-language
// declaration patterns, block ends by indentation (Ruby: by "end").
#pragma once

#include <string_view>
#include <vector>

#include "anchors/outline.h"
#include "base/result.h"

namespace tandrel::anchors {

// Never fails: an unknown language or a binary file has no symbols.
base::Result<std::vector<Symbol>> FallbackOutliner(std::string_view path, std::string_view text);

}  // namespace tandrel::anchors
