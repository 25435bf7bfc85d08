// The library's five C exports. Every argument and result is one 64-bit word,
// so the binding's typed calls match the native calling convention exactly.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "parse.h"
#include "version.h"
#include "vocabulary.h"

namespace {

constexpr uint64_t kInterfaceVersion = 6;

// Lives on the heap between calls: its address is the handle that parse returns, read copies from
// and free ends.
struct Result {
  std::vector<uint32_t> words;
};

std::string infoText(uint64_t item) {
  using namespace tandrel::ts;
  switch (item) {
    case 0: return TANDREL_TS_VERSION_TEXT;
    case 1: return DeclKindText();
    case 2: return NodeTypeText();
    case 3: return RefKindText();
    case 4: return MissingRulesText();
    default: return {};
  }
}

}  // namespace

#define TANDREL_TS_EXPORT extern "C" __attribute__((visibility("default")))

TANDREL_TS_EXPORT uint64_t tandrel_ts_abi(void) { return kInterfaceVersion; }

TANDREL_TS_EXPORT uint64_t tandrel_ts_parse(uint64_t lang, uint64_t src, uint64_t len,
                                            uint64_t /*flag*/, uint64_t timeout_ms,
                                            uint64_t memory_limit, uint64_t size_cell) {
  // ParseToWords narrows the length to 32 bits, so the largest accepted is 4294967294; a null
  // source passes only when empty.
  if (len > UINT32_MAX - 1 || size_cell == 0 || (src == 0 && len != 0)) return 0;
  try {
    auto* r = new Result;
    const std::string_view source(reinterpret_cast<const char*>(src), static_cast<std::size_t>(len));
    try {
      // An exception must not cross the C boundary, so a throw here frees the result and becomes
      // handle 0, with the size cell left unwritten.
      r->words = tandrel::ts::ParseToWords(static_cast<uint32_t>(lang), source, timeout_ms, memory_limit);
    } catch (...) {
      delete r;
      return 0;
    }
    *reinterpret_cast<uint64_t*>(size_cell) = r->words.size() * sizeof(uint32_t);
    // Nonzero even when the parse timed out or was refused, since the status is in the words; the
    // caller owns it until tandrel_ts_free.
    return reinterpret_cast<uint64_t>(r);
  } catch (...) {
    return 0;
  }
}

TANDREL_TS_EXPORT uint64_t tandrel_ts_read(uint64_t handle, uint64_t dst) {
  const auto* r = reinterpret_cast<const Result*>(handle);
  if (r == nullptr || dst == 0) return 0;
  // Copies everything, so dst needs room for the byte count parse stored: 3 words take 12 bytes.
  std::memcpy(reinterpret_cast<void*>(dst), r->words.data(), r->words.size() * sizeof(uint32_t));
  return 0;
}

TANDREL_TS_EXPORT uint64_t tandrel_ts_free(uint64_t handle) {
  // Handle 0 is a no-op; any other may be freed once.
  delete reinterpret_cast<Result*>(handle);
  return 0;
}

TANDREL_TS_EXPORT uint64_t tandrel_ts_info(uint64_t item, uint64_t buf, uint64_t cap) {
  try {
    const std::string text = infoText(item);
    // A 10-byte text with cap 9 copies nothing yet returns 10, so a call with buf 0 measures
    // first. No terminator is written.
    if (buf != 0 && text.size() <= cap) std::memcpy(reinterpret_cast<void*>(buf), text.data(), text.size());
    return text.size();
  } catch (...) {
    return 0;
  }
}
