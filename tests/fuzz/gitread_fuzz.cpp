// Arbitrary bytes as what `git cat-file --batch` answers, read in uneven
// pieces through a small buffer: replies one after another as the object
// reader takes them (a limit that the input's first byte picks, so larger
// objects are read through), then the same bytes as lines cut at a length.
// A reply's content is exactly its header's size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "git_pieces.h"
#include "gitx/reader.h"
#include "gitx/reading.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const int64_t limit = size > 0 ? data[0] * 16 : 0;
  {
    fuzz::GitPieces src(in);
    gitx::BufferedReader r(src, 64);
    for (int i = 0; i < 256; ++i) {
      auto obj = gitx::ReadBatchReply(r, "HEAD:x", limit);
      if (!obj) {
        if (base::Is(obj.error(), gitx::ErrUnexpectedEOF)) break;
        continue;
      }
      if (!obj->Data || static_cast<int64_t>(obj->Data->size()) != obj->Size || obj->Size > limit) __builtin_trap();
    }
  }
  fuzz::GitPieces src(in);
  gitx::BufferedReader r(src, 16);
  std::string line;
  for (;;) {
    bool ended = false;
    auto more = r.ReadLine(line, 40, &ended);
    if (!more || !*more) break;
    if (line.size() > 40) __builtin_trap();
    (void)gitx::ParseBatchHeader(line);
  }
  return 0;
}
