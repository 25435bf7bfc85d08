/*
 * Checks the exact texts made for server calls and steps: tables pin literal strings, while sweeps
 * over edge values and random numbers compare the hand-written rounding, digit and trimming code
 * with what the standard library gives. RequestsWords stands in for AppendRequestsWords and
 * PutRequestsWords, which it runs through. The generators have fixed seeds, so a failure repeats
 * with the same build. Comparisons are byte for byte, so a changed separator or plural has to be
 * changed here too.
 */
#include "app/code/call_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "wording/wording.h"

namespace tandrel::app {
namespace {

TEST(CallWordsTest, DescribesOneCall) {
  struct Case {
    const char* name;
    ServerCall call;
    std::string endpoint, card, rows;
  };
  // Designated initializers must follow ServerCall's declaration order. The time part depends on
  // Ms > 0 before rounding, so 0.4 still reads "0 ms". 2.5 lies halfway and goes to the even 2,
  // 123456789.5 to the even 123456790. An infinite time is written by base::Sprintf as "+Inf", not
  // as printf writes it, so it is pinned here and kept out of the comparison with snprintf.
  std::vector<Case> cases = {
      {"every part",
       {.Controller = "Users", .Action = "update", .Method = "PATCH", .Path = "/users/1", .Requests = 3,
        .Statuses = {200, 500}, .Ms = 12.4, .Written = {"users"}},
       "PATCH /users/1", "×3 · 200, 500 · 12 ms · writes", "3 · 200, 500 · 12 ms"},
      {"one request and nothing else", {.Controller = "users", .Action = "create", .Requests = 1},
       "users#create", "", "1"},
      {"no requests", {.Controller = "a", .Action = "b"}, "a#b", "", "0"},
      {"an operation names it", {.Key = "G#x Feed", .Operation = "Feed", .Controller = "G", .Action = "x",
        .Method = "POST", .Path = "/graphql", .Requests = 2, .Ms = 0.4},
       "Feed", "×2 · 0 ms", "2 · 0 ms"},
      {"a path without method is trimmed", {.Controller = "a", .Action = "b", .Path = "/p", .Ms = 0.5},
       "/p", "0 ms", "0 · 0 ms"},
      {"spaces around method and path are trimmed, the inner kept",
       {.Controller = "a", .Action = "b", .Method = " GET", .Path = "/p  q\t", .Requests = 1, .Ms = 2.5},
       "GET /p  q", "2 ms", "1 · 2 ms"},
      {"halves round to even, large times whole", {.Controller = "a", .Action = "b", .Path = "/p", .Requests = 2,
        .Statuses = {404}, .Ms = 123456789.5}, "/p", "×2 · 404 · 123456790 ms", "2 · 404 · 123456790 ms"},
      {"a long endpoint", {.Controller = "a", .Action = "b", .Method = "DELETE",
        .Path = "/api/v1/accounts/12345/sessions/current", .Requests = 1},
       "DELETE /api/v1/accounts/12345/sessions/current", "", "1"},
      {"an endless time", {.Controller = "a", .Action = "b", .Requests = 1, .Ms = HUGE_VAL}, "a#b", "+Inf ms",
       "1 · +Inf ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EndpointName(c.call), c.endpoint);
    EXPECT_EQ(callWords(c.call), c.card);
    EXPECT_EQ(RequestsWords(c.call), c.rows);
  }
}

// The milliseconds are the whole number "%.0f" prints, halves to even, for
// any time: seeded times of every size, halves and their neighbours, around
// 2^52 and 2^53 where doubles turn whole, and past 2^63 where the words take
// the long way.
TEST(CallWordsTest, RoundsMillisecondsAsPrintfDoes) {
  // 0.49999999999999994 is the double just below 0.5: adding 0.5 and cutting the fraction would
  // give 1, but it must read 0. 4503599627370495.5 is the last double with a fraction. 9.0e18 is
  // the first time that RequestsWordsRoom turns away, 8.9e18 is still written in place.
  std::vector<double> times = {0.5, 1.5, 2.5, 3.5, 0.49999999999999994, 1e-300, 4503599627370495.5,
                               4503599627370496.0, 4503599627370497.0, 9007199254740993.0, 8.9e18, 9.0e18,
                               9.3e18, 1.2e19, 1e300};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 4000; ++i) {
    // Shifting by 0 to 63 bits spreads the values over all digit counts; unshifted numbers would
    // nearly all be huge.
    const double whole = double(rng() >> (rng() % 64));
    times.push_back(whole);
    times.push_back(whole + 0.5);
    // One step beside the half the tie rule no longer applies: the time must go to the nearer
    // whole number, even when that is odd.
    times.push_back(std::nextafter(whole + 0.5, 0.0));
    times.push_back(std::nextafter(whole + 0.5, HUGE_VAL));
    // 53 random bits fit a double exactly, and exponents from -60 to 19 take the times from tiny
    // fractions to almost 2^72.
    times.push_back(std::ldexp(double(rng() >> 11), int(rng() % 80) - 60));
  }
  for (double ms : times) {
    // A time of zero has no "ms" part at all, so the expected text below would not hold for it.
    if (!(ms > 0)) continue;
    char want[400];
    std::snprintf(want, sizeof want, "%.0f ms", ms);
    // With one request callWords leaves the count out, so the card is the time alone.
    const ServerCall c{.Controller = "a", .Action = "b", .Requests = 1, .Ms = ms};
    ASSERT_EQ(RequestsWords(c), std::string("1 · ") + want) << ms;
    ASSERT_EQ(callWords(c), want) << ms;
  }
}

// Counts and statuses read as std::to_string writes them, at every digit
// count and sign, and the endpoint is method and path joined and trimmed as
// plain string joining gives it, for texts of every short length.
TEST(CallWordsTest, WritesNumbersAndEndpointsAsThePlainWayDoes) {
  // putNumber writes 0 to 9999 digit by digit and hands the rest to std::to_chars; negative
  // numbers go there too, as their unsigned value is huge. INT64_MIN takes 20 characters with its
  // sign, all the room putNumber is promised.
  std::vector<int64_t> numbers = {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 99999, -1, -9, -10000,
                                  INT64_MAX, INT64_MIN};
  std::mt19937_64 rng(11);
  for (int i = 0; i < 2000; ++i) numbers.push_back(int64_t(rng() >> (rng() % 64)) * (i % 3 ? 1 : -1));
  for (int64_t n : numbers) {
    const ServerCall c{.Controller = "a", .Action = "b", .Requests = n, .Statuses = {n, n / 7}};
    const std::string statuses = std::to_string(n) + ", " + std::to_string(n / 7);
    ASSERT_EQ(RequestsWords(c), std::to_string(n) + " · " + statuses) << n;
    // The card shows the count only above 1, so -9 gives just its statuses, "-9, -1".
    ASSERT_EQ(callWords(c), n > 1 ? "×" + std::to_string(n) + " · " + statuses : statuses) << n;
  }
  const std::string text = " GET /api/v1/accounts/12345/sessions/current?x=1 ";
  // The path starts at one character because an empty one would give "a#b" instead. Long pieces
  // reach the end of text, where substr cuts them short and the closing space must be trimmed.
  for (size_t m = 0; m <= 20; ++m)
    for (size_t p = 1; p <= 40; ++p) {
      const ServerCall c{.Controller = "a", .Action = "b", .Method = text.substr(0, m), .Path = text.substr(m, p)};
      std::string want = c.Method + " " + c.Path;
      want.erase(0, want.find_first_not_of(" \t\n\v\f\r"));
      // When only spaces were joined, the first erase empties the string; here npos + 1 wraps to
      // 0, and erasing from 0 is still valid.
      want.erase(want.find_last_not_of(" \t\n\v\f\r") + 1);
      ASSERT_EQ(EndpointName(c), want) << m << " " << p;
    }
}

TEST(CallWordsTest, DescribesAStepsJoin) {
  struct Case {
    const char* name;
    StepCalls step;
    std::string join;
  };
  // Served is looked at first, so two requests by id without an answer still read as none. The
  // "of" form needs ByID equal to requests with no Unsure or ByWindow; otherwise the counts above
  // zero are listed.
  std::vector<Case> cases = {
      {"nothing served", {.ByID = 2, .requests = 2}, "None answered during this step"},
      {"all by id", {.Served = 4, .ByID = 4, .requests = 4}, "Joined: 4 of 4 by id"},
      {"by id and time", {.Served = 3, .ByID = 2, .ByWindow = 1, .requests = 3}, "Joined: 2 by id, 1 by time alone"},
      {"unsure", {.Served = 3, .ByID = 1, .Unsure = 2, .requests = 3}, "Joined: 1 by id, 2 maybe an earlier step's"},
      {"large counts are not grouped", {.Served = 5000, .ByID = 1500, .requests = 1500},
       "Joined: 1500 of 1500 by id"},
      {"from asserted events", {.Served = 2, .requests = 2, .Asserted = 2},
       "Joined: 2 from the step's asserted server events"},
      {"served, none tied", {.Served = 2, .requests = 3}, "Joined: 0 of 3 by id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JoinWords(c.step), c.join);
  }
}

// A step's coverage reads as the words' own counts give it, at every digit
// count, sign and grouping, and for one of a kind.
TEST(CallWordsTest, CountsCoverageAsTheWordsDo) {
  // INT64_MIN has no positive counterpart in int64_t while INT64_MIN + 1 has one, so both are
  // tried.
  const std::vector<int64_t> counts = {0, 1, -1, 2, 999, 1000, -1000, 12345, 999999, 1000000, 1234567890,
                                       INT64_MAX, INT64_MIN, INT64_MIN + 1};
  for (int64_t files : counts)
    for (int64_t lines : counts) {
      const StepCalls s{.Files = files, .Lines = lines};
      EXPECT_EQ(RanWords(s), wording::Count(files, "file") + " · " + wording::Count(lines, "line"))
          << files << " " << lines;
    }
}

TEST(CallWordsTest, NamesLateAnswers) {
  StepCalls s;
  EXPECT_EQ(LateWords(s), "");
  // The second call has a method and path, yet its controller and action are expected: LateWords
  // takes Name(), not EndpointName.
  s.Late = {{.Operation = "Feed", .Controller = "G", .Action = "x"},
            {.Controller = "Users", .Action = "show", .Method = "GET", .Path = "/u"}};
  // The number comes from late and the names from Late, so both have to be set together.
  s.late = 2;
  EXPECT_EQ(LateWords(s), "2 late answers for an earlier step: Feed, Users#show");
  s.Late.resize(1);
  s.late = 1;
  EXPECT_EQ(LateWords(s), "1 late answer for an earlier step: Feed");
}

}  // namespace
}  // namespace tandrel::app
