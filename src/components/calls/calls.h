// Where the code at a commit calls and declares a component's name, and
// which lines of those declarations drew each of its states in the captured
// steps.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "components/index.h"
#include "components/state_code.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::components::calls {

// Where a call of the name stands.
struct Place {
  std::string File;
  int64_t Line = 0;
  bool operator==(const Place&) const = default;
};

// A declaration bearing the name: its first and last line.
struct Span {
  std::string File;
  int64_t From = 0;
  int64_t To = 0;
  bool operator==(const Span&) const = default;
};

// A call place and whether a captured frame drew the component from it.
struct Declared {
  calls::Place Place;
  bool Drawn = false;
};

class Info {
 public:
  std::vector<Place> Calls;         // in the order files and entries were met
  std::vector<Span> Declarations;

  // One entry per call place, in order.
  std::vector<Declared> Against(const std::set<std::pair<std::string, int64_t>>& drawn) const;
  // One sorted list of lines per state of the component; all empty, without
  // reading the store, for fewer than two states or no declarations.
  base::Result<std::vector<std::vector<Line>>> StateCode(const base::Context& ctx, store::Store& s,
                                                         const Component& c) const;
};

// The calls and declarations of name in the files of the commit's tree that
// have a parser language, are at most 4 MiB and hold the name's bytes. Fails
// when the parsing library cannot be had or git fails.
base::Result<Info> Inspect(const base::Context& ctx, std::string_view repo, std::string_view commit,
                           std::string_view name);

// Each step of the map with the lines of the spans that ran in it, or, when
// none did, those that ran last before it in its run.
base::Result<std::map<std::string, std::set<Line>>> walkedTo(
    const base::Context& ctx, store::Store& s, const std::map<std::string, std::vector<std::string>>& steps_by_frame,
    const std::vector<Span>& spans);

}  // namespace tandrel::components::calls
