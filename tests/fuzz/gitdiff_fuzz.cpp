// Arbitrary bytes as `git diff` output, read in uneven pieces; the changes it
// accepts are put into a line map and every hunk's lines mapped through it.
// Also a path through git's unquoting and quoting: quoting then unquoting
// gives the path back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "git_pieces.h"
#include "gitx/diff.h"
#include "gitx/reading.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  fuzz::GitPieces src(in);
  if (auto files = gitx::ParseDiff(src)) {
    gitx::LineMap m = gitx::NewLineMap("base", "target", *files);
    for (const auto& f : m.Files) {
      (void)m.Path(f.OldPath);
      (void)m.FileAt(f.NewPath);
      for (const auto& h : f.Hunks) {
        (void)m.MapRange(f.OldPath, h.OldStart, h.OldStart + h.OldCount);
        (void)m.MapLine(f.OldPath, h.OldStart);
        (void)m.MapRange(f.OldPath, 1, h.OldStart > 0 ? h.OldStart : 1);
      }
    }
  }
  std::string plain = gitx::UnquotePath(in);
  if (gitx::UnquotePath(gitx::QuotePath(in)) != in) __builtin_trap();
  (void)plain;
  return 0;
}
