// Tokens and fingerprints: identity elements hashed by role, label and grid
// cell under a tuning, the set hashes stored with frames, and screen ids.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "identity/elements.h"
#include "model/capture.h"
#include "model/geometry.h"

namespace re2 {
class RE2;
}

namespace tandrel::identity {

struct TokenSet {
  std::vector<uint64_t> Full;    // role, counted label and cell; ascending, distinct
  std::vector<uint64_t> Layout;  // role and cell; ascending, distinct

  // No usable element.
  bool Empty() const { return Layout.empty(); }
  bool operator==(const TokenSet&) const = default;
};

// How frames are compared. Zero fields mean the default, applied where tokens
// are made and never written back.
struct Tuning {
  double Threshold = 0;   // 0.65 when not in (0, 1]
  int64_t Columns = 0;    // 3 when not positive
  int64_t Rows = 0;       // 8 when not positive
  int64_t MaxLabel = 0;   // 50 when not positive
  bool IgnoreLabels = false;
  std::vector<model::Rect> IgnoreRegions;  // fractions of the screen
  std::vector<std::string> Masks;          // RE2; each match becomes "*"

  // The defaults applied: what tokens are made with.
  Tuning WithDefaults() const;
  // The tokens of a frame's elements. Masks that do not compile are skipped.
  TokenSet Tokens(std::span<const Element> elements) const;
  base::Status Validate() const;

  bool operator==(const Tuning&) const = default;
};

TANDREL_JSON_DECLARE(Tuning);

// The tuning with every default, as one record.
Tuning DefaultTuning();

// Content-aware, content-free and layout set hashes, and an empty fourth;
// all four empty without elements.
model::Fingerprints Fingerprints(std::span<const Element> elements);

// "scr_" and the first 16 hexadecimal digits of the key's SHA-256.
std::string ScreenID(std::string_view key);

// Inside the package:

using Masks = std::vector<std::shared_ptr<const re2::RE2>>;

// The masks that compile.
Masks compiledMasks(std::span<const std::string> masks);
// Tokens with a tuning whose defaults are already applied.
TokenSet tokens(const Tuning& t, const Masks& masks, std::span<const Element> elements);
// FNV-1a 64 over each part followed by 0x1F.
uint64_t tokenHash(std::span<const std::string_view> parts);
// FNV-1a 64 over each token's 8 bytes, least significant first, as 16 hex digits.
std::string setHash(std::span<const uint64_t> tokens);

}  // namespace tandrel::identity
