// The shell's side of shared sessions: the words of the faces capsule and of
// the join and leave notices, the peer colours, and the roster the notices
// compare with. The commands, the sheets' wiring, following and the
// per-frame people sync are in multiplayer.cpp.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/open/session.h"
#include "ui/canvas/types.h"
#include "ui/theme/tokens.h"

namespace tandrel::app {
class Project;
}

namespace tandrel::ui::shell {

// Person id to name.
using peopleNames = std::map<std::string, std::string>;

// The project last announced for and its people other than oneself.
struct roster {
  std::weak_ptr<const app::Project> project;
  peopleNames names;
  // The same people as (id, name) in the session's order, for the quick check.
  std::vector<std::pair<std::string, std::string>> order;
  // Its session had ended (the end was said).
  bool ended = false;
};

// How many faces the capsule shows before the count.
inline constexpr size_t kFacesShown = 5;

// The names in a whose ids are missing from b, sorted.
std::vector<std::string> absent(const peopleNames& a, const peopleNames& b);
// "Ada joined", "Ada and Bo joined", "3 people joined"; names as given (the
// notice draws their hidden characters as marks).
std::string peopleWords(const std::vector<std::string>& names, std::string_view verb);
// "Just you", "7 here", or "Ended" once the session has ended.
std::string sessionCountWords(const app::Session& s);
// A face's tooltip: "You", "Stop following Ada" or "Follow Ada".
std::string faceTip(const app::Session& s, const rooms::people::Person& p, bool followed);
// A face's accessibility label: the name, with ", owner" for the owner.
std::string faceLabel(const rooms::people::Person& p);
// The person's colour: the theme's peer palette at max(number, 0) mod 8.
canvas::Color peerColor(const theme::Tokens& t, int number);
// Whether a canvas that follows them keeps its own view: they follow me and
// my id sorts first.
bool holdsView(const rooms::people::Person& p, std::string_view me);

// The canvas persons of everyone but oneself, in the session's order,
// written over the list's earlier entries so their storage is reused.
void fillPersons(std::vector<canvas::Person>& out, const app::Session& s, const theme::Tokens& t);
// Whether the roster holds exactly the session's people other than oneself,
// in the session's order and by the same names.
bool rosterKept(const roster& r, const app::Session& s);

}  // namespace tandrel::ui::shell
