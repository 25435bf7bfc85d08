// The small operations on a run folder: run ids, artifact files and the size
// of a PNG picture.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace tandrel::recorder {

// "r_<unix seconds>_<8 random hex digits>".
std::string newRunID();
// Writes the file atomically with mode 0600 and gives its SHA-256 in hex.
base::Result<std::string> writeArtifactAtomic(std::string_view path, std::string_view bytes);
// Width and height from the PNG header; 0 and 0 for anything else.
std::pair<int64_t, int64_t> pngSize(std::span<const uint8_t> bytes);

}  // namespace tandrel::recorder
