// The people in a room as the desktop application sees them: records cleaned
// from what the server sends, the roster and presence updates as pure
// functions over the list, this person's outgoing presence, and the one-line
// rule for every text the server sends.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::mp::v1 {
class Person;
class Presence;
class View;
class Seen;
}  // namespace tandrel::mp::v1

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::people {

// The rectangle of the map a person sees; an empty Frame means none known
// (and then every number is 0).
struct View {
  std::string Frame;
  double X = 0, Y = 0;  // -1024 to 1025
  double W = 0, H = 0;  // 1/1024 to 1024
  bool operator==(const View&) const = default;
};

struct Presence {
  std::string Frame;  // at most 256 bytes
  std::string Over;   // at most 256 bytes
  double X = 0, Y = 0;
  people::View View;
  std::string Following;  // one line, at most 256 characters
  bool operator==(const Presence&) const = default;
};

struct Person {
  std::string ID;    // one line, at most 256 characters
  std::string Name;  // one line, at most 40 characters
  int Color = 0;     // 0 to 63
  bool Owner = false;
  Presence Here;
  bool operator==(const Person&) const = default;
};

// The one-line form of a text from the server: white space folded to single
// blanks and trimmed, hidden characters and U+FFFD (broken UTF-8) dropped,
// then at most limit characters.
std::string oneLine(std::string_view s, size_t limit);

// A server's sentence (refusals, endings, status messages) made safe to show:
// oneLine without a limit, so a plain sentence passes unchanged.
std::string Words(std::string_view s);

// The display name the person typed in its clean form, and whether it may be
// used: 1 to 40 characters of valid UTF-8 with nothing hidden.
std::pair<std::string, bool> CleanName(std::string_view s);

// Records from the server's messages; a missing message gives the empty record.
Person personOf(const v1::Person* m);
Presence presenceOf(const v1::Presence* m);
View viewOf(const v1::View* m);

// By Name, then ID, byte by byte.
void sortPeople(std::vector<Person>& people);

// The list after a Welcome's or a Roster's people: one person per entry, each
// keeping the presence the current list had for its ID, sorted.
std::vector<Person> withRoster(const std::vector<Person>& current,
                               std::span<const v1::Person* const> roster);

// The list after a Tick: everyone an entry names gets its presence; order
// unchanged, unknown ids passed over.
std::vector<Person> withTick(const std::vector<Person>& current, std::span<const v1::Seen* const> seen);

// Whether the writer sends this presence: on the first look of a connection
// (nothing sent yet) and whenever it differs from the last one sent.
bool presenceToSend(const std::optional<Presence>& last_sent, const Presence& now);

// The outgoing Presence message, as set (nothing cleaned); a view only when
// its Frame is not empty.
void presenceMessage(const Presence& p, v1::Presence* out);

}  // namespace tandrel::rooms::people
