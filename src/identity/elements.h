// Identity elements: a frame's UI tree flattened into the few elements that
// tell its screen apart (like rows collapsed into one), and the compact stored
// form of such a list.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "model/uitree.h"

namespace tandrel::identity {

// The largest decompressed stored element list.
inline constexpr int64_t kMaxElementsBytes = 64 << 20;

struct Element {
  std::string Role;   // normalised
  std::string Label;  // normalised and digit-masked; empty inside repeated rows
  int64_t X = 0;      // centre, in thousandths of the reference width
  int64_t Y = 0;      // centre, in thousandths of the reference height
  bool operator==(const Element&) const = default;
};

TANDREL_JSON_DECLARE(Element);

// The elements of a tree in extraction order; empty without a tree, a root or
// a size. The tree may be null.
std::vector<Element> Elements(const model::UITree* tree);

// Raw DEFLATE (level 1) of the list's JSON; no bytes for an empty list.
base::Result<std::vector<uint8_t>> EncodeElements(std::span<const Element> elements);
// Reads what EncodeElements wrote; at most kMaxElementsBytes of JSON.
base::Result<std::vector<Element>> DecodeElements(std::span<const uint8_t> bytes);

}  // namespace tandrel::identity
