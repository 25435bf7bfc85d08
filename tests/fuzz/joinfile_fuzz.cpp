// Arbitrary bytes as a core's join file ("tandrel.join/1"), as the behaviour
// index reads it beside a step: decoded into its record, which writes back
// to JSON that decodes to the same record, and taken into the server
// effects the way the index takes one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "behavior/effects.h"
#include "coreproto/messages.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  coreproto::JoinFile f;
  if (base::FromJson(in, f)) {
    auto text = base::ToJson(f);
    if (text) {
      coreproto::JoinFile back;
      if (!base::FromJson(*text, back)) __builtin_trap();
      auto again = base::ToJson(back);
      if (!again || *again != *text) __builtin_trap();
    }
  }
  behavior::effectsAcc acc;
  acc.addJoinFile("st_1", in);
  acc.addJoinFile("st_2", in);
  (void)acc.finish();
  return 0;
}
