// What the comment-anchoring engine takes from an outline source: a file's
// symbols as a tree of named line ranges, and the error that says a file has
// none.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace tandrel::anchors {

// Lines count from 1.
struct LineRange {
  int64_t Start = 0;
  int64_t End = 0;
  bool operator==(const LineRange&) const = default;
};

struct Symbol {
  std::string Name;
  std::string Kind;
  LineRange Range;
  int64_t Parent = -1;  // the enclosing entry's position, -1 at the top
  bool operator==(const Symbol&) const = default;
};

// A failure holding it means the file has no symbols; any other failure is
// a passing one, and the file is outlined again on the next need.
extern const base::Error ErrNoOutline;

using Outliner =
    std::function<base::Result<std::vector<Symbol>>(std::string_view path, std::string_view src)>;

}  // namespace tandrel::anchors
