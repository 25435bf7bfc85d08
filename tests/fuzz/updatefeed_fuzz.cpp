// Arbitrary bytes as the update feed's manifest, and its texts through the
// version, note and time readers. An accepted manifest's version must compare
// equal to itself, and a time that parses must write back to one that parses
// to the same instant.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/feed.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto m = updater::ParseManifest(in)) {
    if (updater::CompareVersions(m->Version, m->Version) != 0) __builtin_trap();
    (void)updater::CompareVersions(m->Version, "1.2.3");
    (void)updater::ParseNotes(m->Notes);
    if (auto t = updater::ParseTime(m->Date)) {
      auto again = updater::ParseTime(updater::FormatTime(t));
      if (!again || *again != *t) __builtin_trap();
    }
  }
  (void)updater::ValidVersion(in);
  (void)updater::ValidateURL(in);
  (void)updater::ParseNotes(in);
  (void)updater::SanitizeNotes(in);
  (void)updater::ParseTime(in);
  return 0;
}
