// The lines text of an attribution record: comma-separated line numbers from
// 1, each optionally followed by "F" (ran fully) or "P" (partly), as 12F,13P,14.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/capture.h"

namespace tandrel::trace {

// Items in text order, repetitions kept; white space around items allowed and
// empty items skipped. A number without a letter has the status "?".
base::Result<std::vector<model::LineHit>> ParseLines(std::string_view text);

// The items joined by "," without spaces; only "F" and "P" are written after
// a number, any other status adds nothing.
std::string FormatLines(std::span<const model::LineHit> hits);

}  // namespace tandrel::trace
