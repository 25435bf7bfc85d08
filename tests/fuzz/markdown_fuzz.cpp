// Arbitrary bytes as Markdown the desktop shows (plans, briefs, notes): its
// blocks, each block's parent drawn before it, and a heading's slug.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/fw/markdown.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto blocks = ui::fw::MarkdownBlocks(in);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto& b = blocks[i];
    if (b.parent >= static_cast<int>(i) || b.parent < -1) __builtin_trap();
    if (b.kind == ui::fw::BlockKind::Heading) (void)ui::fw::HeadingSlug(in.substr(0, 200));
  }
  return 0;
}
