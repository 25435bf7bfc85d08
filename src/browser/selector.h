// How a recorded step names a page element, and one accessible element of a
// page as the recorder lists them. These are the browser's own records, apart
// from the model's selectors and the components' elements.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"

namespace tandrel::browser {

struct Selector {
  std::string CSS;
  std::string Role;
  std::string Name;  // with Role only
  std::string Label;
  std::string Text;
  std::string TestID;
  std::string Placeholder;
  bool Exact = false;
  int64_t Index = 0;  // "nth": 0 the default choice, n > 0 position n, negative from the end

  // Names nothing unless one of CSS, Role, Label, Text, TestID or Placeholder is set.
  bool Empty() const {
    return CSS.empty() && Role.empty() && Label.empty() && Text.empty() && TestID.empty() && Placeholder.empty();
  }
  bool operator==(const Selector&) const = default;
};
TANDREL_JSON_DECLARE(Selector);

struct Element {
  std::string Role;
  std::string Name;   // white space runs made single, ends trimmed
  int64_t Index = 0;  // earlier elements of the list with the same Role and Name
  bool Disabled = false;
  std::string Href;    // of the nearest link around it, as written
  std::string Target;  // of that link
  bool operator==(const Element&) const = default;
};

}  // namespace tandrel::browser
