// The components command: the UI components a project's captures show for
// one look, the finds, the words on finds, and with --since the comparison
// of two captures.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "components/index.h"

namespace tandrel::cli {

// The arguments after the command word; the exit status.
int runComponents(const std::vector<std::string>& args);

struct componentKindRow {
  std::string kind;
  std::string told;
  bool noComponent = false;
  int64_t places = 0;
  int64_t screens = 0;
  int64_t states = 0;
};
TANDREL_JSON_DECLARE(componentKindRow);

struct componentListRow {
  std::string name;
  bool own = false;
  int64_t places = 0;
  int64_t screens = 0;
  int64_t states = 0;
  int64_t level = 0;
  std::vector<componentKindRow> kinds;
};
TANDREL_JSON_DECLARE(componentListRow);

// The names with a component of that kind (any, when empty), in the index's
// order, at most limit (0: all), and how many matched.
std::pair<std::vector<componentListRow>, int64_t> buildComponentRows(const components::Index& index,
                                                                      std::string_view kind, int64_t limit);

}  // namespace tandrel::cli
