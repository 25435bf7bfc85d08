// Run ids, artifact writes and PNG header sizes.
#include "recorder/run_folder.h"

#include <array>
#include <chrono>
#include <cstring>

#include "base/format.h"
#include "base/hex.h"
#include "base/random.h"
#include "base/sha256.h"
#include "paths/files.h"

namespace tandrel::recorder {

// Small helpers with no shared state that name a run from the clock plus random bytes, store an
// artifact while handing back its digest, and read a picture's size from its leading bytes.
std::string newRunID() {
  std::array<uint8_t, 4> bytes{};
  base::RandomBytes(bytes);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return base::Sprintf("r_%d_%s", static_cast<int64_t>(now.count()), base::LowerHex(bytes));
}

base::Result<std::string> writeArtifactAtomic(std::string_view path, std::string_view bytes) {
  base::Sha256 sum;
  sum.Update(bytes);
  TRY_STATUS(paths::WriteFileAtomic(path, bytes, 0600));
  return sum.HexSum();
}

std::pair<int64_t, int64_t> pngSize(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Width fills bytes 16 to 19 and height 20 to 23, so 24 bytes are the least both reads need. The
  // size test comes first because the two compares read up to byte 15.
  if (bytes.size() < 24 || std::memcmp(bytes.data(), kSignature, 8) != 0 ||
      std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
    return {0, 0};
  }
  auto be32 = [&](size_t at) {
    return (int64_t{bytes[at]} << 24) | (int64_t{bytes[at + 1]} << 16) | (int64_t{bytes[at + 2]} << 8) |
           int64_t{bytes[at + 3]};
  };
  return {be32(16), be32(20)};
}

}  // namespace tandrel::recorder
