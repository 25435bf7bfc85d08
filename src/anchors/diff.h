// The one line-diff engine of anchoring: Myers' difference algorithm in its
// linear-space form (the middle snake), over sequences of code points, and
// the edit distance read from its edit script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tandrel::anchors {

enum class EditOp : uint8_t { kEqual, kDelete, kInsert };

// A run of one kind of edit; runs of the same kind never follow each other.
struct Edit {
  EditOp op = EditOp::kEqual;
  size_t count = 0;
  bool operator==(const Edit&) const = default;
};

// An edit script turning a into b: every element of a is kept or deleted,
// every element of b kept or inserted, in order. Memory stays linear in the
// lengths whatever the difference; time grows with lengths times edits.
std::vector<Edit> DiffRunes(std::span<const char32_t> a, std::span<const char32_t> b);

// The sum, over each run of changes between two equal runs, of the larger
// of its inserted and deleted counts.
size_t EditDistance(std::span<const Edit> script);

}  // namespace tandrel::anchors
