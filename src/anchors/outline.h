// What the engine asks of an outliner: a file's declarations, each with its
// lines and the index of the declaration around it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "model/collab.h"

namespace tandrel::anchors {

// Wrapped by an outliner that can make no outline of a file; never retried.
inline const base::Error ErrNoOutline = base::Sentinel("anchors: no outline for this file");

struct Symbol {
  std::string Name;
  std::string Kind;  // "function", "class", "interface", "object", "module" ...
  model::LineRange Range;  // from 1, both included
  int Parent = -1;         // index of the enclosing symbol, -1 at the top
  bool operator==(const Symbol&) const = default;
};

// Takes a repository path and the file's text.
using Outliner =
    std::function<base::Result<std::vector<Symbol>>(std::string_view path, std::string_view text)>;

}  // namespace tandrel::anchors
