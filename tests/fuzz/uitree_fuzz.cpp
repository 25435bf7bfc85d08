// Arbitrary bytes as a UI tree document. A tree that parses is asked what
// the code views ask of it, written back, and must read back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "model/uitree.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto tree = model::ParseUITree(in);
  if (!tree) return 0;

  (void)model::Count(tree->Root ? &*tree->Root : nullptr);
  const double w = static_cast<double>(tree->Width), h = static_cast<double>(tree->Height);
  for (auto [x, y] : {std::pair{0.0, 0.0}, {w / 2, h / 2}, {w - 1, h - 1}, {-1.0, -1.0}}) {
    (void)tree->HitTest(x, y);
    (void)tree->SourceAt(x, y);
  }

  auto text = base::ToJson(*tree);
  if (!text) return 0;  // a number JSON cannot write
  auto again = model::ParseUITree(*text);
  if (!again || *again != *tree) __builtin_trap();
  return 0;
}
