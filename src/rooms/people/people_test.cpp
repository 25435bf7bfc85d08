// People in a room: the one-line rule and the name check (also against
// Python's Unicode database), what the server sends about people cleaned or
// clamped, the roster and tick updates, and the outgoing presence.
#include "rooms/people/people.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <sstream>

#include "base/testing/programs.h"
#include "rooms/proto/session.pb.h"
#include "text/unicode.h"
#include "text/utf8.h"

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::people {
namespace {

// Checks the people functions mostly through tables of named cases, each giving an input and the
// exact value wanted. The text rules are also compared with the output of a Python script, a test
// that is skipped where python3 is not installed. The list test is one running story: a roster, a
// tick on its result, then a second roster on that, so its steps depend on their order. The
// helpers msgPerson and ptrs build the messages and the pointer lists that the functions take.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each row runs the whole of fold, drop and cut. The row with a lone hidden character fixes the
// order of the steps: folding sees U+200B as a word of its own, so the blanks on both sides remain
// once it is dropped.
TEST(OneLine, FoldsDropsAndCuts) {
  struct Case {
    std::string_view name;
    std::string in;
    size_t limit;
    std::string want;
  };
  // The broken UTF-8 literal is split after \xc3 because a hex escape takes in every hex digit
  // that follows, and the b would become part of it.
  const Case cases[] = {
      {"tab, newline and a run of blanks", "  a\tb\n c   ", 40, "a b c"},
      {"50 characters cut to 40", std::string(50, 'n'), 40, std::string(40, 'n')},
      {"cut counts characters", "\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9"},
      {"zero-width space dropped", "Al\u200Bice", 40, "Alice"},
      {"lone hidden character keeps both blanks", "a \u200B b", 40, "a  b"},
      {"bidi override dropped", "\u202Egnp.exe", 40, "gnp.exe"},
      {"broken UTF-8 and U+FFFD dropped", "a\xff\xc3" "b\uFFFDc", 40, "abc"},
      {"Unicode blanks fold", "a\u3000\u2028b\u00a0c", 40, "a b c"},
      {"only blanks", " \t\n ", 40, ""},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure's message, since all rows share the same expectation line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(oneLine(c.in, c.limit), c.want);
  }
}

TEST(Words, CleansServerSentencesWithoutALimit) {
  EXPECT_EQ(Words("The room is full. Try again later."), "The room is full. Try again later.");
  EXPECT_EQ(Words("Closed by\nthe owner \u202Eevil"), "Closed by the owner evil");
  // Far longer than the limits used for names and ids, so a cut slipped into Words would show
  // here.
  const std::string long_sentence(1000, 'w');
  EXPECT_EQ(Words(long_sentence), long_sentence);
}

TEST(CleanName, AcceptsOnlyPlainNamesOfOneTo40Characters) {
  struct Case {
    std::string_view name;
    std::string in;
    std::string want;
    bool ok;
  };
  const Case cases[] = {
      {"two words with runs of blanks", "  Ada   Lovelace  ", "Ada Lovelace", true},
      {"only blanks", "   ", "", false},
      {"40 characters", std::string(40, 'x'), std::string(40, 'x'), true},
      {"50 characters", std::string(50, 'x'), "", false},
      {"zero-width space", "Al\u200Bice", "", false},
      {"bidi control", "\u202EAda", "", false},
      {"invalid UTF-8", "Ad\xff", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [name, ok] = CleanName(c.in);
    EXPECT_EQ(name, c.want);
    EXPECT_EQ(ok, c.ok);
  }
}

// one_line.py works both rules out again from Python's own database, over every
// code point assigned there; texts holding one that utf8proc does not know are
// passed over.
TEST(OneLine, AgreesWithPythonsDatabase) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  auto out = base::testing::Output("python3 " + base::testing::ShellQuote(TANDREL_PEOPLE_TESTING "/one_line.py"));
  // Has to stop the test on failure, because the output is dereferenced next.
  ASSERT_TRUE(out.has_value()) << "one_line.py failed";
  std::istringstream in(*out);
  std::vector<std::string> differences;
  size_t compared = 0;
  // The script writes one JSON object per line: the input under "in", and the expected results
  // under "line", "short", "name" and "ok".
  for (std::string line; std::getline(in, line);) {
    const auto j = nlohmann::json::parse(line);
    const std::string s = j["in"];
    bool known = true;
    for (std::string_view rest = s; !rest.empty();) {
      const auto d = text::DecodeRune(rest);
      // Cn is the category of unassigned code points; a single one in the text is enough to pass
      // the whole text over.
      known = known && text::CategoryOf(d.rune) != text::Category::Cn;
      rest.remove_prefix(d.size);
    }
    if (!known) continue;
    ++compared;
    auto [name, ok] = CleanName(s);
    // The huge limit stands for no cut at all, while 7 makes the cut itself part of the
    // comparison.
    if ((oneLine(s, 1000000000) != j["line"] || oneLine(s, 7) != j["short"] || name != j["name"] ||
         ok != j["ok"]) &&
        differences.size() < 10) {
      // Only the first ten differing lines are kept, which bounds the failure output; one is
      // already enough to fail the test.
      differences.push_back(j.dump());
    }
  }
  // Without a lower bound, a script that printed little or nothing would leave no differences and
  // the test would pass.
  EXPECT_GT(compared, 200000u);
  EXPECT_EQ(differences, std::vector<std::string>{});
}

// The defaults let cases about names or ids leave out color and owner.
v1::Person msgPerson(std::string id, std::string name, uint32_t color = 0, bool owner = false) {
  v1::Person m;
  m.set_id(std::move(id));
  m.set_name(std::move(name));
  m.set_color(color);
  m.set_owner(owner);
  return m;
}

// The wanted colors are remainders of 64: 70 gives 6 and 65 gives 1. The long row shows that id
// and name have separate limits, 256 and 40 characters.
TEST(People, PersonOfCleansAndClamps) {
  struct Case {
    std::string_view name;
    v1::Person in;
    Person want;
  };
  const Case cases[] = {
      {"color 70 reads 6", msgPerson("p1", "Ada", 70, true), {"p1", "Ada", 6, true, {}}},
      {"color 65 reads 1", msgPerson("p1", "Ada", 65), {"p1", "Ada", 1, false, {}}},
      {"largest color", msgPerson("p1", "Ada", 4294967295u), {"p1", "Ada", 63, false, {}}},
      {"10,000-character name and id", msgPerson(std::string(10000, 'i'), std::string(10000, 'n')),
       {std::string(256, 'i'), std::string(40, 'n'), 0, false, {}}},
      {"bidi and zero-width", msgPerson("p\u200B1", "\u202EAda\u2066 L"), {"p1", "Ada L", 0, false, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(personOf(&c.in), c.want);
  }
  EXPECT_EQ(personOf(nullptr), Person{});
}

// Covers both ends of each range and the values that ordinary comparisons miss, NaN and the
// infinities. A place that is NaN reads 0, but a width that is NaN discards the whole view, as the
// rows for each show.
TEST(People, PresenceAndViewAreClamped) {
  // One byte on either side of the frame limit: 256 is kept, 257 is not.
  const std::string f256(256, 'f'), f257(257, 'f');
  struct Case {
    std::string_view name;
    std::string frame, over;
    double x, y;
    // With nullopt the message's view is never set, which is different from a view holding zeros.
    std::optional<v1::View> view;
    std::string following;
    Presence want;
  };
  auto view = [](std::string frame, double x, double y, double w, double h) {
    v1::View v;
    v.set_frame(std::move(frame));
    v.set_x(x);
    v.set_y(y);
    v.set_w(w);
    v.set_h(h);
    return v;
  };
  // Where the wanted value is {}, the whole presence must be empty, so a rejected view may leave
  // none of its numbers behind. The wanted 0.0009765625 is 1/1024, the smallest size.
  const Case cases[] = {
      {"NaN reads 0", "f", "o", kNaN, kNaN, std::nullopt, "", {"f", "o", 0, 0, {}, ""}},
      {"5000 and -5000", "f", "", 5000, -5000, std::nullopt, "", {"f", "", 1025, -1024, {}, ""}},
      {"infinities and 1e308", "f", "", kInf, -1e308, std::nullopt, "", {"f", "", 1025, -1024, {}, ""}},
      {"257-byte frame and over read empty, the rest stays", f257, f257, 0.5, 0.25, std::nullopt, "p2",
       {"", "", 0.5, 0.25, {}, "p2"}},
      {"256-byte frame stays", f256, "", 0, 0, std::nullopt, "", {f256, "", 0, 0, {}, ""}},
      {"following is one line", "", "", 0, 0, std::nullopt, " p\n2\u200B ", {"", "", 0, 0, {}, "p 2"}},
      {"view kept", "", "", 0, 0, view("v", 0.1, 0.2, 0.5, 0.5), "", {"", "", 0, 0, {"v", 0.1, 0.2, 0.5, 0.5}, ""}},
      {"view w 0 is none", "", "", 0, 0, view("v", 0.1, 0.2, 0, 0.5), "", {}},
      {"view w NaN is none", "", "", 0, 0, view("v", 0.1, 0.2, kNaN, 0.5), "", {}},
      {"view of a 257-byte frame is none", "", "", 0, 0, view(f257, 0, 0, 1, 1), "", {}},
      {"view without a frame is none", "", "", 0, 0, view("", 3, 3, 1, 1), "", {}},
      {"view sizes clamped", "", "", 0, 0, view("v", kNaN, 1e308, 2000, 0.000001), "",
       {"", "", 0, 0, {"v", 0, 1025, 1024, 0.0009765625}, ""}},
      {"view infinite size clamped", "", "", 0, 0, view("v", -kInf, 0, kInf, 1), "",
       {"", "", 0, 0, {"v", -1024, 0, 1024, 1}, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v1::Presence m;
    m.set_frame(c.frame);
    m.set_over(c.over);
    m.set_x(c.x);
    m.set_y(c.y);
    if (c.view) *m.mutable_view() = *c.view;
    m.set_following(c.following);
    EXPECT_EQ(presenceOf(&m), c.want);
  }
  EXPECT_EQ(presenceOf(nullptr), Presence{});
  EXPECT_EQ(viewOf(nullptr), View{});
}

// The pointers refer to the elements of v, so v must stay alive and unresized while they are used;
// the test keeps its vectors in named locals for that.
std::vector<const v1::Person*> ptrs(const std::vector<v1::Person>& v) {
  std::vector<const v1::Person*> out;
  for (const auto& p : v) out.push_back(&p);
  return out;
}

TEST(People, RosterKeepsPresenceAndTicksUpdateIt) {
  // Given out of order on purpose: sorting by name and then ID yields a, c, b.
  const std::vector<v1::Person> first = {msgPerson("b", "Bo"), msgPerson("a", "Ann"), msgPerson("c", "Ann")};
  std::vector<Person> list = withRoster({}, ptrs(first));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].ID, "a");  // same name: by id
  EXPECT_EQ(list[1].ID, "c");
  EXPECT_EQ(list[2].ID, "b");

  v1::Seen seen_b, seen_x, seen_c;
  seen_b.set_id("b");
  seen_b.mutable_presence()->set_frame("fb");
  seen_x.set_id("nobody");
  seen_x.mutable_presence()->set_frame("fx");
  seen_c.set_id("c");
  seen_c.mutable_presence()->set_x(kNaN);
  seen_c.mutable_presence()->set_frame("fc");
  // The unknown id stands between two known ones, so the tick must pass over it and still reach
  // the entry for c.
  const v1::Seen* seen[] = {&seen_b, &seen_x, &seen_c};
  // This copy is equal to the input of the tick only until list is assigned again, which makes the
  // old state available for the check below.
  const std::vector<Person> before = list;
  list = withTick(list, seen);
  EXPECT_EQ(before[2].Here, Presence{});  // a published list is never changed
  EXPECT_EQ(list[2].Here.Frame, "fb");
  EXPECT_EQ(list[1].Here.Frame, "fc");
  EXPECT_EQ(list[1].Here.X, 0);
  EXPECT_EQ(list[0].Here, Presence{});
  // A tick without entries must give back an equal list.
  EXPECT_EQ(withTick(list, {}), list);

  const std::vector<v1::Person> second = {msgPerson("c", "Cy"), msgPerson("d", "Di")};
  // Person c returns under a new name, so its presence can only have been found by ID; a and b are
  // missing from this roster and must disappear.
  list = withRoster(list, ptrs(second));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ID, "c");
  EXPECT_EQ(list[0].Name, "Cy");
  EXPECT_EQ(list[0].Here.Frame, "fc");  // kept through the roster
  EXPECT_EQ(list[1].Here, Presence{});  // new in the roster
}

// In UTF-8 "é" starts with byte 0xC3, above "z" (0x7A) and "Z" (0x5A), so the order is Z, z, é. A
// comparison by signed char or by language rules would order them differently.
TEST(People, SortIsByteByByte) {
  std::vector<Person> people = {{"1", "\u00e9", 0, false, {}}, {"2", "z", 0, false, {}}, {"3", "Z", 0, false, {}}};
  sortPeople(people);
  EXPECT_EQ(people[0].ID, "3");
  EXPECT_EQ(people[1].ID, "2");
  EXPECT_EQ(people[2].ID, "1");
}

TEST(OutgoingPresence, SentFirstThenOnlyWhenChanged) {
  Presence p{"f", "o", 0.5, 0.5, {}, ""};
  EXPECT_TRUE(presenceToSend(std::nullopt, p));
  EXPECT_FALSE(presenceToSend(p, p));
  Presence moved = p;
  moved.X = 0.6;
  EXPECT_TRUE(presenceToSend(p, moved));
  Presence viewed = p;
  // Only the nested view differs from p, so this holds only if the comparison reaches into View.
  viewed.View = {"f", 0, 0, 1, 1};
  EXPECT_TRUE(presenceToSend(p, viewed));

  v1::Presence m;
  presenceMessage(p, &m);
  EXPECT_FALSE(m.has_view());
  EXPECT_EQ(m.frame(), "f");
  EXPECT_EQ(m.over(), "o");
  presenceMessage(viewed, &m);
  ASSERT_TRUE(m.has_view());
  EXPECT_EQ(m.view().w(), 1);
  // Nothing is cleaned on the way out.
  Presence raw{std::string(300, 'f'), "", 5000, kNaN, {}, "a\nb"};
  presenceMessage(raw, &m);
  EXPECT_EQ(m.frame().size(), 300u);
  EXPECT_EQ(m.x(), 5000);
  EXPECT_TRUE(std::isnan(m.y()));
  EXPECT_EQ(m.following(), "a\nb");
}

}  // namespace
}  // namespace tandrel::rooms::people
