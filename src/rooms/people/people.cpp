// Cleaning what the server says about people, and the list's updates.
#include "rooms/people/people.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "agents/textsafe/textsafe.h"
#include "rooms/proto/session.pb.h"
#include "text/unicode.h"
#include "text/utf8.h"

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::people {

namespace {

// Turns wire messages about people into plain Person, Presence and View values, and derives new
// lists from old ones. Text passes through foldBlanks and then dropHidden, while coordinates and
// sizes are clamped. personOf leaves the presence empty: withRoster carries it over from the
// current list by ID, and withTick replaces it through presenceOf. Both return a fresh list and
// leave their input as it was. presenceToSend and presenceMessage serve the other direction and
// clean nothing.
constexpr size_t kLineLimit = 256;
constexpr size_t kNameLimit = 40;
constexpr size_t kFrameBytes = 256;

// Step 1 of oneLine: the words between white space joined by single blanks.
// Invalid bytes are no white space, so they stay inside words.
std::string foldBlanks(std::string_view s) {
  // For "  a b  " the leading blanks find out empty and set nothing, and the trailing one stays
  // pending and is never written, which trims both ends.
  std::string out;
  bool pending_blank = false;
  while (!s.empty()) {
    const text::Decoded d = text::DecodeRune(s);
    if (text::IsSpace(d.rune)) {
      pending_blank = !out.empty();
    } else {
      if (pending_blank) out += ' ';
      pending_blank = false;
      // The source bytes are copied, not the decoded rune, so a broken byte survives for CleanName
      // to find.
      out.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return out;
}

// Step 2 (and 3 with a limit): hidden characters and U+FFFD dropped.
std::string dropHidden(std::string_view s, size_t limit) {
  std::string out;
  size_t kept = 0;
  while (!s.empty() && kept < limit) {
    const text::Decoded d = text::DecodeRune(s);
    if (d.rune != text::kReplacement && !agents::textsafe::Hidden(d.rune)) {
      out.append(s.substr(0, d.size));
      ++kept;
    }
    s.remove_prefix(d.size);
  }
  return out;
}

// std::clamp would hand a NaN back unchanged, so it is caught first; infinities end at the bounds.
double clampPlace(double v) { return std::isnan(v) ? 0 : std::clamp(v, -1024.0, 1025.0); }

}  // namespace

std::string oneLine(std::string_view s, size_t limit) { return dropHidden(foldBlanks(s), limit); }

std::string Words(std::string_view s) { return dropHidden(foldBlanks(s), SIZE_MAX); }

std::pair<std::string, bool> CleanName(std::string_view s) {
  std::string joined = foldBlanks(s);
  size_t count = 0;
  for (std::string_view rest = joined; !rest.empty(); ++count) {
    const text::Decoded d = text::DecodeRune(rest);
    // A U+FFFD of one byte is broken UTF-8; hidden characters are refused.
    if ((d.rune == text::kReplacement && d.size == 1) || agents::textsafe::Hidden(d.rune)) {
      return {"", false};
    }
    rest.remove_prefix(d.size);
  }
  // Counted after folding, in characters and not bytes: "  Ada   Lovelace  " counts 12. Text of
  // blanks alone counts 0 and is refused.
  if (count < 1 || count > kNameLimit) return {"", false};
  return {std::move(joined), true};
}

View viewOf(const v1::View* m) {
  // NaN fails both comparisons, so a NaN size gives the empty view.
  if (m == nullptr || m->frame().empty() || m->frame().size() > kFrameBytes || !(m->w() > 0) ||
      !(m->h() > 0)) {
    return {};
  }
  constexpr double kMinSize = 1.0 / 1024;
  // An infinite size passes the checks above and becomes 1024; 0.000001 is raised to 1/1024.
  return {m->frame(), clampPlace(m->x()), clampPlace(m->y()), std::clamp(m->w(), kMinSize, 1024.0),
          std::clamp(m->h(), kMinSize, 1024.0)};
}

Presence presenceOf(const v1::Presence* m) {
  if (m == nullptr) return {};
  Presence p;
  // An overlong frame or over is left empty, not cut, and the other fields are still read.
  if (m->frame().size() <= kFrameBytes) p.Frame = m->frame();
  if (m->over().size() <= kFrameBytes) p.Over = m->over();
  p.X = clampPlace(m->x());
  p.Y = clampPlace(m->y());
  p.View = viewOf(m->has_view() ? &m->view() : nullptr);
  p.Following = oneLine(m->following(), kLineLimit);
  return p;
}

Person personOf(const v1::Person* m) {
  if (m == nullptr) return {};
  // The remainder is taken before the cast, so the largest color, 4294967295, becomes 63 and
  // always fits an int.
  return {oneLine(m->id(), kLineLimit), oneLine(m->name(), kNameLimit), static_cast<int>(m->color() % 64),
          m->owner(), {}};
}

void sortPeople(std::vector<Person>& people) {
  // std::string compares by unsigned bytes (char_traits<char>::compare).
  std::ranges::sort(people, [](const Person& a, const Person& b) {
    return std::tie(a.Name, a.ID) < std::tie(b.Name, b.ID);
  });
}

std::vector<Person> withRoster(const std::vector<Person>& current,
                               std::span<const v1::Person* const> roster) {
  std::map<std::string, const Presence*> here;
  // The map points into current, which must outlive it; for a repeated ID the first person's
  // presence counts.
  for (const Person& p : current) here.emplace(p.ID, &p.Here);
  std::vector<Person> next;
  next.reserve(roster.size());
  for (const v1::Person* m : roster) {
    Person p = personOf(m);
    if (auto it = here.find(p.ID); it != here.end()) p.Here = *it->second;
    next.push_back(std::move(p));
  }
  sortPeople(next);
  return next;
}

std::vector<Person> withTick(const std::vector<Person>& current, std::span<const v1::Seen* const> seen) {
  std::vector<Person> next = current;
  for (const v1::Seen* s : seen) {
    if (s == nullptr) continue;
    // An entry without a presence resets that person to the empty one, and of two entries for one
    // ID the later wins.
    const Presence p = presenceOf(s->has_presence() ? &s->presence() : nullptr);
    for (Person& person : next) {
      if (person.ID == s->id()) person.Here = p;
    }
  }
  return next;
}

bool presenceToSend(const std::optional<Presence>& last_sent, const Presence& now) {
  return !last_sent || !(*last_sent == now);
}

void presenceMessage(const Presence& p, v1::Presence* out) {
  // Clearing first keeps a reused message from carrying an older view.
  out->Clear();
  out->set_frame(p.Frame);
  out->set_over(p.Over);
  out->set_x(p.X);
  out->set_y(p.Y);
  out->set_following(p.Following);
  if (!p.View.Frame.empty()) {
    // Calling mutable_view already marks the view as present, so it must stay inside the
    // condition.
    v1::View* v = out->mutable_view();
    v->set_frame(p.View.Frame);
    v->set_x(p.View.X);
    v->set_y(p.View.Y);
    v->set_w(p.View.W);
    v->set_h(p.View.H);
  }
}

}  // namespace tandrel::rooms::people
