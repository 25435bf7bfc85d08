// Arbitrary bytes as a blueprint archive (zip by its magic bytes, else
// tar.gz) unpacked into an empty folder of a scratch root, as an import
// stages it: nothing may be written beside it, and no link may lead out. What
// unpacks has its manifest read and its tree hashed.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "blueprint/library.h"
#include "blueprint/manifest.h"
#include "fuzz_support.h"
#include "paths/files.h"
#include "paths/paths.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Scratch scratch;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  scratch.Reset(in);
  if (::mkdir(scratch.Dest().c_str(), 0755) != 0) __builtin_trap();

  base::Status got = in.starts_with("PK") ? blueprint::unpackZip(scratch.Input(), scratch.Dest())
                                          : blueprint::unpackTarGz(scratch.Input(), scratch.Dest());
  scratch.Check();
  if (got) {
    // Read as an import reads it: the archive may have made the manifest's
    // name a folder.
    auto text = paths::ReadRegularFile(paths::Join(scratch.Dest(), blueprint::kManifestFile),
                                       16 << 20);
    if (text)
      if (auto m = blueprint::Parse(*text)) (void)m->ValidateInDir(scratch.Dest());
    (void)blueprint::TreeSHA256(scratch.Dest());
  }
  scratch.Clear();
  return 0;
}
