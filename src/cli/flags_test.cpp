/*
 * Checks the option parser through its public calls: a table of command lines is parsed against
 * one small set of options, and two further tests compare the written messages and the option
 * listing. Each test builds its own FlagSet and Options and passes both to define, which ties them
 * together before Parse or Defaults is called. The Options must stay alive through the parse,
 * since the set writes straight into its fields.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

namespace tandrel::cli {
namespace {

using namespace std::chrono_literals;

// The options every case parses against.
struct Options {
  std::string db;
  bool json = false;
  int64_t jobs = 0;
  std::chrono::nanoseconds wait{};
};

// The defaults given here are repeated in Case below, so a change to one needs the same change
// there. The backquoted word in the first usage text becomes the value word of the listing, "-db
// file".
void define(FlagSet& f, Options& o) {
  f.StringVar(&o.db, "db", "graph.db", "the `file` of the graph");
  f.BoolVar(&o.json, "json", false, "print JSON");
  f.IntVar(&o.jobs, "jobs", 4, "parse workers");
  f.DurationVar(&o.wait, "wait", 0s, "how long to wait");
}

TEST(FlagSet, ParsesTheOptionSyntax) {
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    std::string err;  // "" parses
    // These members hold the expected outcome and start at the defaults from define, so a row
    // states only what differs. Rows are positional: one that expects jobs to be 16 has to repeat
    // db and json first.
    std::string db = "graph.db";
    bool json = false;
    int64_t jobs = 4;
    std::chrono::nanoseconds wait{};
    std::vector<std::string> rest = {};
  };
  // 0x10 is read as hexadecimal and gives 16. 9223372036854775808 is one more than int64_t can
  // hold, so it is reported as out of range and not as a parse error.
  const Case cases[] = {
      {"nothing", {}, ""},
      {"one or two dashes", {"-json", "--db", "x.db"}, "", "x.db", true},
      {"value after =", {"--db=x.db", "-jobs=0x10"}, "", "x.db", false, 16},
      {"empty value after =", {"--db="}, "", ""},
      {"switch takes only =value", {"--json", "false"}, "", "graph.db", true, 4, 0s, {"false"}},
      {"switch =false", {"--json=false"}, ""},
      {"switch =1", {"--json=1"}, "", "graph.db", true},
      {"stops at the first positional", {"a", "--json"}, "", "graph.db", false, 4, 0s, {"a", "--json"}},
      {"-- ends the options", {"--", "--json"}, "", "graph.db", false, 4, 0s, {"--json"}},
      {"lone dash is positional", {"-", "--json"}, "", "graph.db", false, 4, 0s, {"-", "--json"}},
      {"a value may look like an option", {"--db", "--json"}, "", "--json"},
      {"durations", {"--wait", "1m30s"}, "", "graph.db", false, 4, 90s},
      {"negative int", {"--jobs", "-3"}, "", "graph.db", false, -3},
      {"help", {"-h"}, "flag: help requested"},
      {"help, one dash long", {"-help"}, "flag: help requested"},
      {"help, two dashes short", {"--h"}, "flag: help requested"},
      {"unknown", {"--nope"}, "flag provided but not defined: -nope"},
      {"number as option", {"-5"}, "flag provided but not defined: -5"},
      {"three dashes", {"---x"}, "bad flag syntax: ---x"},
      {"dash equals", {"-=x"}, "bad flag syntax: -=x"},
      {"missing value", {"--db"}, "flag needs an argument: -db"},
      {"bad int", {"--jobs", "four"}, "invalid value \"four\" for flag -jobs: parse error"},
      {"int range", {"--jobs", "9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -jobs: value out of range"},
      {"bad duration", {"--wait", "soon"}, "invalid value \"soon\" for flag -wait: parse error"},
      {"bad boolean", {"--json=yes"}, "invalid boolean value \"yes\" for -json: parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new set and new options, because Parse leaves values and remaining arguments
    // behind in them.
    FlagSet f("index");
    Options o;
    define(f, o);
    base::Status s = f.Parse(c.args);
    if (!c.err.empty()) {
      // A failed ASSERT ends the whole test, not just this row; error() may only be read once the
      // status is known to be a failure.
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    EXPECT_EQ(o.db, c.db);
    EXPECT_EQ(o.json, c.json);
    EXPECT_EQ(o.jobs, c.jobs);
    EXPECT_EQ(o.wait, c.wait);
    EXPECT_EQ(f.Args(), c.rest);
  }
}

TEST(FlagSet, WritesItsMessageThenTheUsage) {
  StringStream text;
  stickyWriter w(text);
  FlagSet f("index");
  Options o;
  define(f, o);
  f.SetOutput(&w);
  ASSERT_FALSE(f.Parse({"--nope"}).has_value());
  // The listing comes from Defaults itself, so this pins the order of message, heading and
  // listing, while the exact listing text is left to the next test.
  EXPECT_EQ(text.Text(), "flag provided but not defined: -nope\nUsage of index:\n" + f.Defaults());
}

// Options are defined out of order to show the sorting. A one-letter switch keeps its help on the
// same line, a line break in the help is indented again, and false, empty and zero defaults are
// not shown.
TEST(FlagSet, ListsOptionsInNameOrder) {
  FlagSet f("gc");
  Options o;
  define(f, o);
  bool v = false, dry = true;
  std::string empty;
  f.BoolVar(&v, "v", false, "log more");
  f.BoolVar(&dry, "dry-run", true, "count only,\nremove nothing");
  f.StringVar(&empty, "name", "", "a name");
  EXPECT_EQ(f.Defaults(),
            "  -db file\n"
            "    \tthe file of the graph (default \"graph.db\")\n"
            "  -dry-run\n"
            "    \tcount only,\n"
            "    \tremove nothing (default true)\n"
            "  -jobs int\n"
            "    \tparse workers (default 4)\n"
            "  -json\n"
            "    \tprint JSON\n"
            "  -name string\n"
            "    \ta name\n"
            "  -v\tlog more\n"
            "  -wait duration\n"
            "    \thow long to wait\n");
}

}  // namespace
}  // namespace tandrel::cli
