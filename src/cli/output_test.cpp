/*
 * Checks the shared command conventions at two levels: in process against string and failing
 * streams, and through a helper program started as a child with real descriptors. The in-process
 * tests put a sticky writer over a stream, or a flag set over local variables, call the function
 * under test and compare text, status or error with a table row. The child-process test covers
 * what a string stream can't show: full and closed standard streams and the exit status they lead
 * to. Rows are independent, since each builds its own streams, flags and variables.
 */
#include "cli/output.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "cli/testing/program.h"

namespace tandrel::cli {
namespace {

// A stream that fails, or writes short, from its n-th write on.
class FlakyStream : public Stream {
 public:
  enum class Mode { kFail, kShort };
  FlakyStream(Mode mode, int good) : mode_(mode), good_(good) {}
  base::Result<size_t> Write(std::string_view bytes) override {
    // Counts failed and short attempts too, so a test can tell a write that was tried from one
    // that was skipped.
    ++writes_;
    // With good 1, the first write is accepted whole and the second and later ones fail or are
    // cut.
    if (writes_ <= good_) return bytes.size();
    if (mode_ == Mode::kFail) return base::Fail(base::Error("write /dev/full: no space left"));
    // Reports success with too few bytes: "second\n" has 7, so 3 are claimed, and the caller has
    // to notice the gap itself.
    return bytes.size() / 2;
  }
  int writes_ = 0;

 private:
  Mode mode_;
  int good_;
};

TEST(StickyWriter, KeepsTheFirstFailureAndWritesNoMore) {
  struct Case {
    std::string_view name;
    FlakyStream::Mode mode;
    std::string_view want;
  };
  const Case cases[] = {
      {"failing", FlakyStream::Mode::kFail, "write /dev/full: no space left"},
      {"short", FlakyStream::Mode::kShort, "short write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlakyStream s(c.mode, 1);
    stickyWriter w(s);
    // The line has to reach the stream as a single write: only one good write is allowed, so a
    // separate one for a space or the newline would already fail here.
    w.Println("first", 1, true);
    EXPECT_FALSE(w.Err().has_value());
    w.Printf("%s\n", "second");
    ASSERT_TRUE(w.Err().has_value());
    EXPECT_EQ(w.Err()->Message(), c.want);
    w.Print("third");
    auto again = w.Write("fourth");
    EXPECT_FALSE(again.has_value());
    EXPECT_EQ(s.writes_, 2);  // the later writes were not attempted
  }
}

TEST(StickyWriter, PrintlnPutsSpacesBetween) {
  StringStream text;
  stickyWriter w(text);
  w.Println("a", 2, "c");
  w.Println();
  EXPECT_EQ(text.Text(), "a 2 c\n\n");
}

struct Item {
  std::string Name;
  std::vector<int> Counts;
};
// Keys come out in the order of these calls, which the expected texts repeat; an empty Counts is
// written as null.
void WriteJson(base::JsonWriter& w, const Item& item) {
  w.BeginObject();
  w.Key("name");
  w.String(item.Name);
  w.Key("counts");
  base::WriteJson(w, item.Counts);
  w.EndObject();
}

TEST(WriteJSON, IndentsAndLeavesHTMLCharacters) {
  struct Case {
    Item item;
    std::string want;
  };
  // The second row holds a literal backslash before u003c: turning escapes back into "<" by blind
  // replacement would corrupt it. The third shows that U+2028 keeps its escape although the HTML
  // characters lose theirs.
  const Case cases[] = {
      {{"<b>Tom & Jerry</b>", {1, 2}},
       "{\n  \"name\": \"<b>Tom & Jerry</b>\",\n  \"counts\": [\n    1,\n    2\n  ]\n}\n"},
      {{"\\u003c stays text", {}}, "{\n  \"name\": \"\\\\u003c stays text\",\n  \"counts\": null\n}\n"},
      {{"line\u2028break\"", {}}, "{\n  \"name\": \"line\\u2028break\\\"\",\n  \"counts\": null\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.Name);
    StringStream text;
    stickyWriter w(text);
    ASSERT_TRUE(writeJSON(w, c.item).has_value());
    EXPECT_EQ(text.Text(), c.want);
  }
}

TEST(ParseFolderFlags, MixesOptionsAndFolders) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> folders;
    std::string db = "";
    bool json = false;
    std::string err = "";
  };
  // An option that needs a value takes the next word whatever it looks like, so in the third row
  // "--json" becomes the db value and json stays false. A lone "-" is a folder, but "-5" is read
  // as an option.
  const Case cases[] = {
      {{"./repo", "--json"}, {"./repo"}, "", true},
      {{"--json", "./repo"}, {"./repo"}, "", true},  // a switch takes no positional
      {{"--db", "--json", "./repo"}, {"./repo"}, "--json"},
      {{"a", "--db=x", "b"}, {"a", "b"}, "x"},
      {{"a", "--", "-b"}, {"a", "-b"}},
      {{"-", "--json"}, {"-"}, "", true},
      {{"a", "-5"}, {"a"}, "", false, "flag provided but not defined: -5"},
      {{"a", "--db"}, {"a"}, "", false, "flag needs an argument: -db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    FlagSet f("index");
    std::string db;
    bool json = false;
    f.StringVar(&db, "db", "", "graph file");
    f.BoolVar(&json, "json", false, "JSON");
    std::vector<std::string> folders;
    base::Status s = parseFolderFlags(f, c.args, folders);
    EXPECT_EQ(folders, c.folders);  // also when the options fail
    if (!c.err.empty()) {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    EXPECT_EQ(db, c.db);
    EXPECT_EQ(json, c.json);
  }
}

TEST(CheckPositionals, AnswersWithTheStatus) {
  const std::string usage = "usage: tandrel revoke <key>\n\nExit status: 0 on success.\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // Here options end at the first positional, unlike in parseFolderFlags: "k1 --json" counts as
  // two positionals and fails, while "--json k1" passes. Help is answered before the count is
  // checked, so "-h k1" gives 0.
  const Case cases[] = {
      {{"k1"}, -1, "", ""},
      {{"--json", "k1"}, -1, "", ""},
      {{}, 2, "", "tandrel revoke: name one grant's key\n\n" + usage},
      {{"k1", "k2"}, 2, "", "tandrel revoke: name one grant's key\n\n" + usage},
      {{"--help"}, 0, usage, ""},
      {{"-h", "k1"}, 0, usage, ""},
      {{"--nope"}, 2, "", "tandrel revoke: flag provided but not defined: -nope\n\n" + usage},
      {{"k1", "--json"}, 2, "", "tandrel revoke: name one grant's key\n\n" + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    StringStream out_text, err_text, parser_text;
    stickyWriter out(out_text), err(err_text), parser(parser_text);
    FlagSet f("revoke");
    bool json = false;
    f.BoolVar(&json, "json", false, "JSON");
    // Gives the parser a stream of its own, so that anything it printed itself would show up there
    // and not be mistaken for err text.
    f.SetOutput(&parser);
    EXPECT_EQ(checkPositionals(f, c.args, 1, "name one grant's key", usage, out, err), c.status);
    EXPECT_EQ(out_text.Text(), c.out);
    EXPECT_EQ(err_text.Text(), c.err);
    EXPECT_EQ(parser_text.Text(), "");  // the parser's own output is silenced
  }
}

// The conventions as a terminal or a script meets them, in a process of its own.
TEST(Conventions, StatusesAndStreams) {
  const std::string usage =
      "usage: tandrel peer [--json] <name>\n\nExit status: 0 on success, 2 on a usage mistake.\n";
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    testing::Streams streams;
    int status;
    std::string out, err;
  };
  // A full standard output turns 0 into 1 without a message, while the usage mistake keeps its 2
  // although its text can't be written either.
  const Case cases[] = {
      {"folders then options", {"folders", "a", "--project", "/r", "b"}, {}, 0, "/r: a\n/r: b\n", ""},
      {"json", {"folders", "--json", "a<b"}, {}, 0,
       "{\n  \"project\": \".\",\n  \"folders\": [\n    \"a<b\"\n  ]\n}\n", ""},
      {"help on standard output", {"folders", "x", "--help"}, {}, 0, usage, ""},
      {"usage mistake", {"folders", "--nope"}, {}, 2, "",
       "tandrel peer: flag provided but not defined: -nope\n\n" + usage},
      {"standard output full", {"folders", "a"}, testing::Streams::OutTo("/dev/full"), 1, "", ""},
      {"standard output closed", {"folders", "--json", "a"}, testing::Streams::OutClosed(), 1, "",
       "tandrel peer: write: Bad file descriptor\n"},
      {"a usage mistake keeps its status", {"one"}, testing::Streams::ErrTo("/dev/full"), 2, "", ""},
      {"one positional", {"one", "x"}, {}, 0, "x\n", ""},
      {"help with output closed", {"one", "-h"}, testing::Streams::OutClosed(), 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Ran ran = testing::Run(CLI_PEER, c.args, {}, c.streams);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, c.err);
  }
}

}  // namespace
}  // namespace tandrel::cli
