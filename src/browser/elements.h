// Finding the element a selector names, in the page or through the
// accessibility tree, and listing the page's accessible elements.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "browser/launch.h"
#include "browser/selector.h"

namespace tandrel::browser {

// A remote object for one DOM element in the page's current execution context.
struct ElementHandle {
  std::string object_id;
};

// The element a selector names; none (without an error) when nothing matches.
base::Result<std::optional<ElementHandle>> Resolve(const base::Context& ctx, const Page& page,
                                                   const Selector& sel);

// The page's accessible elements in document order (open shadow roots after
// the document, breadth first; frames and closed roots left out).
base::Result<std::vector<Element>> Elements(const base::Context& ctx, const Page& page);

}  // namespace tandrel::browser
