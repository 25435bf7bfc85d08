// The system's cryptographic random source (ids, temporary names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tandrel::base {

// Fills the buffer from the kernel's random source; never fails short of a
// broken kernel, which aborts rather than hand out predictable ids.
void RandomBytes(std::span<uint8_t> out);
// n random bytes as 2n lower-case hex digits, high half first.
std::string RandomHex(size_t n);
uint64_t RandomU64();

}  // namespace tandrel::base
