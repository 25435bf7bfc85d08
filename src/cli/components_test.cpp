// The components and component commands as their users meet them: usage
// texts and refusals, the listing, finds and words on finds, one component's
// detail, and comparing the captures at two commits.
#include <filesystem>

#include "cli/testing/captured.h"

namespace tandrel::cli {
namespace {

namespace fs = std::filesystem;
using gitx::testing::Sh;
using testing::tandrel;

// Compared whole with the help output and also expected after each usage mistake that prints help,
// so a change to the command's wording has to be made here too.
const std::string kComponentHelp =
    "usage: tandrel component NAME [--project DIR] [--kind K] [--platform P] [--device D] [--read] [--json]\n"
    "\n"
    "Shows one component as the captured screens show it: each kind of thing it draws, the places a\n"
    "capture saw draw it, the places the code calls it at the captured commit and which of those no\n"
    "capture drew, each state it was seen in with a screenshot that shows it and the lines of its own\n"
    "code that draw that state and no other, and what needs a look.\n"
    "\n"
    "  --project DIR    repository path (default \".\")\n"
    "  --kind K         only this kind, as tandrel components gave it\n"
    "  --platform P     platform look (default: commonest look)\n"
    "  --device D       device id within platform (default: commonest on platform)\n"
    "  --read           first read the screenshots no reader read yet, as tandrel components --read\n"
    "  --json           print the result as JSON\n"
    "\n"
    "Exit status: 0 on success, 1 on error or a component no capture saw, 2 on a usage mistake.\n";

// The key has CancelButton first, while the find's own line lists SaveButton first, so the two
// orders must not be mixed up in the expected texts.
const std::string kFindKey = "alike: button/CancelButton, button/SaveButton";

class ComponentsTest : public testing::CapturedTest {
 protected:
  // The project flag goes in after the command word, which has to stay first: "op", "Tap(save)"
  // becomes "op", "--project", the repository, "Tap(save)". The list must not be empty, as begin()
  // + 1 would then be out of range.
  testing::Ran in(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--project", repo_});
    return tandrel(args);
  }
  // The listing's text with its freshness line, which names a commit, left out.
  static std::string unfresh(std::string text) {
    const size_t at = text.find("freshness: ");
    // Erases up to and including the line's newline. If the line were last with no newline, npos +
    // 1 wraps to 0 and the count becomes huge, which erase cuts to the end of the text.
    if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    return text;
  }
};

TEST_F(ComponentsTest, UsageAndRefusals) {
  testing::Ran help = tandrel({"components", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: tandrel components [--project DIR] [--read] [--at REV] [--since REV] "
                                   "[--platform P] [--device D] [--kind K] [--finds] [--limit N] [--json]\n"
                                   "       tandrel components [--project DIR] --intend KEY --reason WHY | "
                                   "--unintend KEY\n\n"))
      << help.out;
  EXPECT_TRUE(help.out.ends_with("\n  --json           print the result as JSON\n\n"
                                 "Exit status: 0 on success, 1 on error, 2 on a usage mistake.\n"));
  // The checks above fix only the start and the end of the help; the line count catches a line
  // added or dropped between them.
  EXPECT_EQ(std::count(help.out.begin(), help.out.end(), '\n'), 23);
  testing::Ran component_help = tandrel({"component", "-h"});
  EXPECT_EQ(component_help.status, 0);
  EXPECT_EQ(component_help.out, kComponentHelp);

  // One message serves every wrong mix of the three flags, including a reason made only of blanks.
  const std::string intend = "tandrel components: --intend takes a --reason, and --unintend neither\n";
  const std::string name_one =
      "tandrel component: name one component, as tandrel components gave it\n\n" + kComponentHelp;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Two shapes of refusal are covered. A value that parses but is not allowed, such as a limit of
  // -1, gives one line; a command line that cannot be parsed, such as a limit of "many" or an
  // extra argument, also gets the help after a blank line.
  const Case cases[] = {
      {{"components", "--device", "pixel-8"}, "tandrel components: --device requires --platform\n"},
      {{"components", "--kind", "Button"},
       "tandrel components: kind must be one of button, row, field, checkbox, tab, chip, text, picture, card, "
       "bar or sheet\n"},
      {{"components", "--limit", "-1"}, "tandrel components: limit must be 0 or greater\n"},
      {{"components", "--intend", kFindKey}, intend},
      {{"components", "--intend", kFindKey, "--reason", " \t "}, intend},
      {{"components", "--reason", "why"}, intend},
      {{"components", "--unintend", kFindKey, "--reason", "why"}, intend},
      {{"components", "--intend", kFindKey, "--reason", "why", "--unintend", kFindKey}, intend},
      {{"components", "extra"}, "tandrel components: unexpected argument\n\n" + help.out},
      {{"components", "--limit", "many"},
       "tandrel components: invalid value \"many\" for flag -limit: parse error\n\n" + help.out},
      {{"component"}, name_one},
      {{"component", "SaveButton", "CancelButton"}, name_one},
      {{"component", "SaveButton", "--device", "pixel-8"}, "tandrel component: --device requires --platform\n"},
      {{"component", "--kind", "Button", "SaveButton"},
       "tandrel component: kind must be one of button, row, field, checkbox, tab, chip, text, picture, card, "
       "bar or sheet\n"},
      {{"component", "SaveButton", "--bogus"},
       "tandrel component: flag provided but not defined: -bogus\n\n" + kComponentHelp},
  };
  // None of these cases names a project, and each must still end with status 2 and nothing on
  // standard output. The last argument labels a failure.
  for (const Case& c : cases) {
    testing::Ran ran = tandrel(c.args);
    EXPECT_EQ(ran.status, 2) << c.args.back();
    EXPECT_EQ(ran.err, c.err) << c.args.back();
    EXPECT_EQ(ran.out, "");
  }
  // The same word means different things to the two commands. For components it is an unexpected
  // argument, status 2; for component it is a valid name that nothing has captured yet, status 1.
  // The second run puts the flags after the name and checks that the message still opens with the
  // command's own name.
  for (const std::string command : {"components", "component"}) {
    testing::Ran none = tandrel({command, "--project", repo_, "SaveButton"});
    EXPECT_EQ(none.status, command == "components" ? 2 : 1) << none.err;
    testing::Ran uncaptured = tandrel({command, "SaveButton", "--project", repo_});
    EXPECT_TRUE(uncaptured.err.starts_with("tandrel " + command + ": ")) << uncaptured.err;
  }
}

// The capture with default arguments gives three screens on which CancelButton has two states and
// SaveButton one. The exact column spacing is part of what is checked, so a change to a print
// format shows up here.
TEST_F(ComponentsTest, ListingAndFinds) {
  capture();
  const std::string listed =
      "look: android  picturesRead=true  unread=0  components=2  noKind=1  finds=1\n"
      "  CancelButton                 button                     1 place     3 screens   2 states own\n"
      "  SaveButton                   button                     1 place     3 screens   1 state own\n";
  // Kept apart from the listing because the later checks put a heading line between the two once
  // the find has a reason recorded.
  const std::string finds =
      "  alike           SaveButton, CancelButton looks=1\n"
      "                  key alike: button/CancelButton, button/SaveButton\n";
  testing::Ran ran = in({"components", "--finds"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find("\nfreshness: up to date at "), std::string::npos) << ran.out;
  EXPECT_EQ(unfresh(ran.out), listed + "\nfinds:\n" + finds);
  // Compares the whole text, freshness line included, so the order of components and finds must
  // not vary between runs.
  EXPECT_EQ(in({"components", "--finds"}).out, ran.out) << "the same on a second run";
  EXPECT_EQ(unfresh(in({"components"}).out), listed);

  // The count is taken before the limit: 2 components with a limit of 1 still give a count of 2,
  // and "more" holds the 1 left out.
  testing::Ran limited = in({"components", "--limit", "1", "--json"});
  ASSERT_EQ(limited.status, 0) << limited.err;
  EXPECT_NE(limited.out.find("\"count\": 2,\n  \"freshness\""), std::string::npos) << limited.out;
  EXPECT_NE(limited.out.find("\"more\": 1,"), std::string::npos);
  EXPECT_EQ(limited.out.find("SaveButton"), std::string::npos) << "neither listed nor a find without --finds";
  EXPECT_EQ(limited.out.find("\"finds\""), std::string::npos);
  // The kind filter narrows the components only. No component is a text here, so the list is null
  // and the count 0, yet the find between the two buttons is still given.
  testing::Ran text_kind = in({"components", "--kind", "text", "--finds", "--json"});
  EXPECT_TRUE(text_kind.out.starts_with("{\n  \"approximate\": \"\",\n  \"components\": null,\n  \"count\": 0,\n"
                                        "  \"finds\": [\n"))
      << text_kind.out;
  // A limit of 0 is accepted, unlike -1, and the summary line keeps its finds=1 although the kind
  // filter leaves no component.
  EXPECT_EQ(unfresh(in({"components", "--kind", "text", "--limit", "0"}).out),
            "look: android  picturesRead=true  unread=0  components=0  noKind=1  finds=1\n");

  // A word on the find is kept, moves it last in the text and shows in JSON;
  // it records nothing else, even with --read and --json.
  testing::Ran meant = in({"components", "--intend", kFindKey, "--reason", "  both save  ", "--json", "--read"});
  EXPECT_EQ(meant.status, 0) << meant.err;
  EXPECT_EQ(meant.out + meant.err, "");
  EXPECT_EQ(unfresh(in({"components", "--finds"}).out),
            listed + "\nfinds:\n  meant: both save\n" + finds);
  // The reason is the last field of the find in JSON, right after looks, and the field is absent
  // while no reason is recorded.
  EXPECT_NE(in({"components", "--finds", "--json"}).out.find("\"looks\": 1,\n      \"intended\": \"both save\"\n"),
            std::string::npos);
  for (int i = 0; i < 2; ++i) {
    testing::Ran gone = in({"components", "--unintend", kFindKey});
    EXPECT_EQ(gone.status, 0) << "taking back a word there is not is quiet: " << gone.err;
    EXPECT_EQ(gone.out + gone.err, "");
  }
  // Taking the reason back must restore the earlier text exactly, with no "meant" heading left
  // behind.
  EXPECT_EQ(unfresh(in({"components", "--finds"}).out), listed + "\nfinds:\n" + finds);
  // A key of 2001 characters is refused with status 1, not with the 2 of a usage mistake. Only the
  // start of the message is checked.
  testing::Ran long_key = in({"components", "--intend", std::string(2001, 'k'), "--reason", "why"});
  EXPECT_EQ(long_key.status, 1);
  EXPECT_TRUE(long_key.err.starts_with("tandrel components: ")) << long_key.err;
}

TEST_F(ComponentsTest, ReadFirst) {
  // The last argument leaves the pictures unread. Three screens give unread=2 because two of them
  // have the same blue picture.
  capture("android-1", {testing::kBlue, testing::kBlue, testing::kRed}, testing::Tree(), false);
  EXPECT_EQ(unfresh(in({"components"}).out),
            "look: android  picturesRead=false  unread=2  components=0  noKind=0  finds=0\n");
  // Until the pictures are read there are no components at all, so even a name the capture does
  // contain is reported as not seen.
  testing::Ran unseen = in({"component", "SaveButton"});
  EXPECT_EQ(unseen.status, 1);
  testing::Ran seen = in({"component", "SaveButton", "--read"});
  EXPECT_EQ(seen.status, 0) << seen.err;
  EXPECT_TRUE(seen.out.starts_with("SaveButton in android\n")) << seen.out;
  // The component command above already read both pictures and the result was kept, so this run
  // has 0 left to read. The limit of 1 trims the rows but leaves components=2 in the summary.
  EXPECT_EQ(unfresh(in({"components", "--read", "--limit", "1"}).out),
            "read: 0 pictures\n"
            "look: android  picturesRead=true  unread=0  components=2  noKind=1  finds=1\n"
            "  CancelButton                 button                     1 place     3 screens   2 states own\n");
}

// The screenshot paths cannot be known beforehand, so they are cut out of the output, checked to
// be real files and then put back into the expected text.
TEST_F(ComponentsTest, OneComponent) {
  capture();
  testing::Ran ran = in({"component", "CancelButton"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  // Each path stands on its own line after nine blanks. Adding 10 skips the newline and the blanks
  // and lands on the leading slash. If the first search fails, first + 1 wraps to 0 and the second
  // fails too, so testing second covers both.
  const size_t first = ran.out.find("\n         /"), second = ran.out.find("\n         /", first + 1);
  ASSERT_NE(second, std::string::npos) << ran.out;
  const std::string shot0 = ran.out.substr(first + 10, ran.out.find('\n', first + 1) - first - 10);
  const std::string shot2 = ran.out.substr(second + 10, ran.out.find('\n', second + 1) - second - 10);
  EXPECT_TRUE(fs::is_regular_file(shot0)) << shot0;
  EXPECT_TRUE(fs::is_regular_file(shot2)) << shot2;
  // The button is blue on two screens and red on one, hence two states with 2 and 1 screens. The
  // escape character in the file name must come out as the visible text \x1b, not as the raw byte.
  EXPECT_EQ(ran.out,
            "CancelButton in android\n"
            "\nbutton (by name) own  level 0  1 place  3 screens  2 states\n"
            "  place  src/cancel\\x1b.kt:4  3 screens\n"
            "  state    2 screens  100x40 fill #3366cc ink #3366cc  android-1/s0/after\n"
            "         " +
                shot0 +
                "\n"
                "  state    1 screen   100x40 fill #cc3333 ink #cc3333  android-1/s2/after\n"
                "         " +
                shot2 +
                "\n"
                "\ncalled in the code at " +
                gitx::testing::ShOut(repo_, "git rev-parse --short=7 HEAD") +
                ": 0 calls, 0 never drawn by a capture\n"
                "\nfinds:\n"
                "  alike           SaveButton, CancelButton looks=1\n"
                "                  key alike: button/CancelButton, button/SaveButton\n");
  EXPECT_EQ(in({"component", "CancelButton"}).out, ran.out) << "the same on a second run";

  testing::Ran json = in({"component", "SaveButton", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // A prefix check that stops where the finds begin. The box holds x, y, width and height, so its
  // last two numbers repeat w and h. The screenshot is the one cut out for CancelButton's first
  // state, since both buttons were seen in frame android-1/s0/after.
  EXPECT_TRUE(json.out.starts_with(R"({
  "look": {
    "Platform": "android",
    "Device": ""
  },
  "name": "SaveButton",
  "kinds": [
    {
      "kind": "button",
      "told": "name",
      "own": true,
      "level": 0,
      "screens": 3,
      "places": [
        {
          "file": "src/save.kt",
          "line": 9,
          "screens": 3
        }
      ],
      "states": [
        {
          "screens": 3,
          "w": 100,
          "h": 40,
          "filled": true,
          "fill": "#3366cc",
          "ink": "#3366cc",
          "frameId": "android-1/s0/after",
          "box": [
            20,
            20,
            100,
            40
          ],
          "screenshot": ")" + shot0 + R"(",
          "fromApp": {
            "untrusted": true,
            "screen": "Screen 0"
          }
        }
      ]
    }
  ],
  "declared": {
    "commit": ")" + gitx::testing::ShOut(repo_, "git rev-parse HEAD") + R"(",
    "calls": [],
    "undrawn": 0
  },
  "finds": [
)")) << json.out;

  // Four ways to miss: wrong letter case, a kind the component does not have, a control character
  // in the name, and a look with no capture. All share one message, in which the name is made
  // printable and the look is the one searched.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"component", "savebutton"}, {"component", "SaveButton", "--kind", "row"},
        {"component", "Save\x1b"}, {"component", "SaveButton", "--platform", "ios"}}) {
    testing::Ran none = in(args);
    EXPECT_EQ(none.status, 1) << args[1];
    EXPECT_EQ(none.out, "");
    const std::string look = args.back() == "ios" ? "ios" : "android";
    const std::string name = args[1] == "Save\x1b" ? "Save\\x1b" : args[1];
    EXPECT_EQ(none.err, "tandrel component: no component named " + name + " was seen in " + look +
                            "; tandrel components lists those that were\n");
  }
}

// The code at the captured commit: where it calls the name, which of those
// calls no capture drew, and the lines that ran only for each state. The
// second step runs nothing of the declaration and is credited with what ran
// before it; line 12 lies outside the declaration.
TEST_F(ComponentsTest, CodeBehindStates) {
  gitx::testing::WriteFile(repo_ + "/src/ui.kt",
                           "fun Home() {\n"
                           "    SaveButton()\n"
                           "    CancelButton()\n"
                           "}\n"
                           "fun CancelButton() {\n"
                           "    if (red) {\n"
                           "        paintRed()\n"
                           "    } else {\n"
                           "        paintBlue()\n"
                           "    }\n"
                           "}\n"
                           "// CancelButton in a comment\n");
  Sh(repo_, "git add -A && git commit -qm ui");
  capture("android-1", {testing::kBlue, testing::kBlue, testing::kRed}, testing::Tree(), true,
          {"5,6,9", "", "5,6,7,12"});
  testing::Ran ran = in({"component", "CancelButton"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  EXPECT_NE(ran.out.find("  android-1/s0/after\n         /"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("\n         code src/ui.kt:9\n  state    1 screen "), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("  android-1/s2/after\n         /"), std::string::npos);
  EXPECT_NE(ran.out.find("\n         code src/ui.kt:7\n\ncalled in the code at " +
                             gitx::testing::ShOut(repo_, "git rev-parse --short=7 HEAD") +
                             ": 1 calls, 1 never drawn by a capture\n"
                             "  never drawn src/ui.kt:3\n"),
            std::string::npos)
      << ran.out;
  testing::Ran json = in({"component", "CancelButton", "--json"});
  EXPECT_NE(json.out.find("\"code\": [\n            \"src/ui.kt:7\"\n          ],\n          \"fromApp\""),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"calls\": [\n      {\n        \"file\": \"src/ui.kt\",\n        \"line\": 3,\n"
                          "        \"drawn\": false\n      }\n    ],\n    \"undrawn\": 1\n"),
            std::string::npos);

  // One state: no code for it, and no store reading.
  testing::Ran one = in({"component", "SaveButton"});
  EXPECT_EQ(one.out.find("         code "), std::string::npos) << one.out;
  EXPECT_NE(one.out.find(": 1 calls, 1 never drawn by a capture\n  never drawn src/ui.kt:2\n"), std::string::npos)
      << "called at src/ui.kt:2, drawn only from src/save.kt:9: " << one.out;

  // Run directly, not through in(), because this run needs its own environment. With the library
  // path naming no file the command still succeeds: it prints a warning and leaves out both the
  // calls and the code lines of each state.
  testing::Ran missing = testing::Run(TANDREL_PROGRAM, {"component", "CancelButton", "--project", repo_},
                                      {"TANDREL_TS_LIBRARY=" + (tmp_ / "no-such-libtandrel-ts.so")});
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_TRUE(missing.err.starts_with("tandrel component: the calls the code declares: ")) << missing.err;
  EXPECT_EQ(missing.out.find("called in the code"), std::string::npos);
  EXPECT_EQ(missing.out.find("code src/"), std::string::npos);
}

// The operation's trigger: the button its steps tapped, found by the tap's
// bounds in the tree of the frame before each step.
TEST_F(ComponentsTest, OperationTriggers) {
  // These bounds are the same as SaveButton's box in the captured tree, x 20, y 20, 100 by 40, and
  // that match is how the tap finds its button.
  model::ActionTarget save;
  save.Ref = "save";
  save.Label = "Save";
  save.Bounds = model::Rect{20, 20, 100, 40};
  capture("android-1", {testing::kBlue, testing::kBlue, testing::kRed}, testing::Tree(), true, {}, save);
  testing::Ran ran = in({"op", "Tap(save)"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  // Three taps hit the same button at the same place, but they started on two different screens,
  // so they stay apart as 2x and 1x and are not summed to 3x.
  EXPECT_NE(ran.out.find("\ntriggers:\n"
                         "     2x  SaveButton (button) at src/save.kt:9  slot=save\n"
                         "     1x  SaveButton (button) at src/save.kt:9  slot=save\n"),
            std::string::npos)
      << "one binding per screen the taps started on: " << ran.out;
  testing::Ran json = in({"op", "Tap(save)", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find(R"("triggers": [
    {
      "Component": "SaveButton",
      "Kind": "button",
      "Container": "Home",
      "File": "src/save.kt",
      "Line": 9,
      "Slot": "save",)"),
            std::string::npos)
      << json.out;
  // Steps of 2 belongs to the 2x row of the text output.
  EXPECT_NE(json.out.find(R"("Steps": 2,
      "Labels": [
        "Save"
      ])"),
            std::string::npos);
}

// Two commits: the second adds lines above the save button's call and
// renames the lower button.
TEST_F(ComponentsTest, ComparingTwoCaptures) {
  std::string lines;
  for (int i = 1; i <= 20; ++i) lines += "line " + std::to_string(i) + "\n";
  gitx::testing::WriteFile(repo_ + "/src/save.kt", lines);
  Sh(repo_, "git commit -qam 'twenty lines'");
  capture("android-1");
  // Comparing a capture with itself must give no changes. It also shows that a name such as HEAD
  // is printed as the commit it stands for.
  testing::Ran same = in({"components", "--since", "HEAD"});
  ASSERT_EQ(same.status, 0) << same.err;
  const std::string first = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
  const std::string short_first = first.substr(0, 7);
  EXPECT_EQ(same.out, "compared: " + short_first + " with " + short_first +
                          " in android on the 3 screens both show (0 only before, 0 only after), 0 changes\n");

  gitx::testing::WriteFile(repo_ + "/src/save.kt", "a\nb\nc\n" + lines);
  Sh(repo_, "git commit -qam 'three lines above'");
  const std::string second = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
  // Only two screens this time, with the pictures left unread, so that the next run is refused
  // before --read is tried.
  capture("android-2", {testing::kBlue, testing::kBlue}, testing::Tree("SaveButton", "src/save.kt", 12, "DismissButton"),
          false);
  // The earlier commit is given by ten characters and loads without trouble; the refusal names the
  // later one, in full.
  testing::Ran unread = in({"components", "--since", first.substr(0, 10)});
  EXPECT_EQ(unread.status, 1);
  EXPECT_EQ(unread.err, "tandrel components: no capture at " + second +
                            " has its pictures read in android; capture it, or run with --read\n");

  testing::Ran ran = in({"components", "--since", first.substr(0, 10), "--read"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "compared: " + short_first + " with " + second.substr(0, 7) +
                         " in android on the 2 screens both show (1 only before, 0 only after), 2 changes\n"
                         "  gone     button    CancelButton                 1 state gone, 0 new; 1 place gone, 0 new\n"
                         "      - 100x40 fill #3366cc ink #3366cc  android-1/s0/after\n"
                         "      - src/cancel\\x1b.kt:4\n"
                         "  new      button    DismissButton                0 states gone, 1 new; 0 places gone, 1 new\n"
                         "      + 100x40 fill #3366cc ink #3366cc  android-2/s0/after\n"
                         "      + src/cancel\\x1b.kt:4\n");
  testing::Ran json = in({"components", "--since", "HEAD~1", "--at", "HEAD", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(json.out.starts_with("{\n  \"after\": \"" + second + "\",\n  \"before\": \"" + first +
                                   "\",\n  \"changes\": [\n    {\n      \"change\": \"gone\",\n"))
      << json.out;
  // The comparison's state rows are never given a screenshot path, and the field is left out when
  // it has no value.
  EXPECT_EQ(json.out.find("\"screenshot\""), std::string::npos);
  EXPECT_NE(json.out.find("  \"screens\": 2,\n  \"screensAfterOnly\": 0,\n  \"screensBeforeOnly\": 1\n}\n"),
            std::string::npos);

  // Revisions reach git only as revisions: an option-like one names no file.
  const std::string planted = tmp_ / "planted";
  // Written with an equals sign so that the whole rest is the flag's value. It matches no capture,
  // and as no platform was asked for either, the look in the message is "(any)".
  testing::Ran option = in({"components", "--since=--output=" + planted});
  EXPECT_EQ(option.status, 1);
  EXPECT_EQ(option.err, "tandrel components: no capture at --output=" + planted +
                            " has its pictures read in (any); capture it, or run with --read\n");
  // Had git taken the text as its own --output option, it would have created this file.
  EXPECT_FALSE(fs::exists(planted));
  // Here the earlier capture loads and settles the look, so the message says android where the one
  // above says "(any)".
  testing::Ran nothing_after = in({"components", "--since", first, "--at", "0000000"});
  EXPECT_EQ(nothing_after.status, 1);
  EXPECT_EQ(nothing_after.err,
            "tandrel components: no capture at 0000000 has its pictures read in android; capture it, or run with "
            "--read\n");
}

}  // namespace
}  // namespace tandrel::cli
