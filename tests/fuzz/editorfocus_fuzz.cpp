// Arbitrary bytes as the editor focus file, read the way Read reads it (the
// file's JSON decoded); what decodes must encode, and the encoding must read
// back to the same focus.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "editorfocus/focus.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (size > editorfocus::kMaxFileSize) return 0;
  editorfocus::Focus focus;
  if (!base::FromJson(in, focus)) return 0;
  auto text = editorfocus::Encode(focus);
  if (!text) __builtin_trap();
  editorfocus::Focus again;
  if (!base::FromJson(*text, again) || !(again == focus)) __builtin_trap();
  return 0;
}
