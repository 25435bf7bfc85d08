// One parse from source bytes to the result buffer's words.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tandrel::ts {

// Parses `source` as language number `lang` (0-5) within the limits (0: none)
// and returns the buffer. Throws std::bad_alloc only when even the status
// buffer cannot be made.
std::vector<uint32_t> ParseToWords(uint32_t lang, std::string_view source, uint64_t timeout_ms,
                                   uint64_t memory_limit);

}  // namespace tandrel::ts
