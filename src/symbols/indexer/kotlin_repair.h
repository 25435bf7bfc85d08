// The Kotlin declaration repair: pairs the parsing library's declaration
// records with the program's own scanner's, and where the library's tree has
// errors adds what it missed, gives declarations in doubt the scanner's
// extent, nests everything by extent and moves references to the
// declarations that now contain them.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "treesitter/file.h"

namespace tandrel::symbols::indexer {

// Mends `file` in place and gives the number of declarations added or
// changed and the source bytes those changes cover. With a count of 0 the
// File is as it was. A budget of 0 is the scanner's default.
std::pair<int64_t, int64_t> repairKotlin(std::string_view src, treesitter::File& file, int64_t budget);

}  // namespace tandrel::symbols::indexer
