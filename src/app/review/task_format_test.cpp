/*
 * Renders task files and their single phrases from fixed input and compares the text with what is
 * expected. The document cases start from the record example() builds, change a few fields, and
 * search the rendered Markdown for fragments that must or must not be there; one compares the
 * whole output with a stored file. The table cases call the small text functions directly and put
 * the row's name or input into the failure message. A change of wording can break both the
 * fragments here and the stored file, which are updated separately.
 */
#include "app/review/task_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tandrel::app {
namespace {

// Dates are read in the local time zone; every case here runs in UTC.
class TaskFormat : public ::testing::Test {
 protected:
  // tzset makes the C library take up the new TZ, and the 1 lets UTC replace a zone set outside.
  // Without this, a comment made at 14:02Z would print as the next day on a machine ten hours
  // ahead.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// Leaves Current unset, so the anchor counts as not checked since the capture. An empty commit
// makes the place fall back to the task's own commit, as the "one line, capture commit" row shows.
model::Anchor tie(std::string path, int64_t first, int64_t last, std::string commit,
                  std::string role = "renders") {
  model::Anchor a;
  a.Role = std::move(role);
  a.Origin.Path = std::move(path);
  a.Origin.Range = {first, last};
  a.Origin.Commit = std::move(commit);
  return a;
}

// The label is padded on purpose: the expected words say “Save”, so they also prove that the label
// is trimmed.
model::CommentElement saveButton() {
  model::CommentElement e;
  e.Role = "button";
  e.Label = " Save ";
  return e;
}

model::AnchorCurrent current(std::string commit, std::string path, int64_t line, std::string state) {
  model::AnchorCurrent c;
  c.Commit = std::move(commit);
  c.Path = std::move(path);
  c.Range = {line, line};
  c.State = std::move(state);
  return c;
}

// The example of a task file: a bug with a photo, a reply, two steps and a tie.
taskInput example() {
  taskInput in;
  in.Number = 12;
  in.Comment.ID = "c_12";
  in.Comment.Text = "The Save button is cut off";
  in.Comment.Type = "bug";
  in.Comment.Author = "Ada";
  in.Comment.CreatedAt = "2025-03-05T14:02:03.123456789Z";
  in.Comment.Photos.resize(1);
  in.Comment.Photos[0].Blob = "b1";
  in.Comment.Photos[0].Mime = "image/png";
  // Outside text with a line break and doubled spaces; written raw, it would split the Markdown
  // line it stands on.
  in.Comment.Photos[0].Name = "Cut off  on\nmy phone";
  in.Comment.Thread.resize(1);
  in.Comment.Thread[0].Author = "Grace";
  in.Comment.Thread[0].Text = "Also on  the\ttablet";
  in.Comment.Areas = {{.X = 10, .Y = 20, .W = 100, .H = 40}};
  in.Comment.Element = saveButton();
  in.Screen = "Checkout";
  in.Journey = "Buy a book";
  in.Steps = {"Launch the app (seed 7)", "Tap “Buy” → CheckoutActivity"};
  in.Commit = "0123456789abcdef0123456789abcdef01234567";
  in.Anchors = {tie("app/src/main/Checkout.kt", 40, 52, "")};
  in.Anchors[0].Origin.Symbol.emplace().Path = "CheckoutScreen/SaveButton";
  in.Picture = "images/12-the-save-button-is-cut-off.png";
  in.Photos = {"images/12-the-save-button-is-cut-off.photo-1.png"};
  in.Proof = "native-tap";
  in.Data = "fixture";
  in.Action = "tap";
  in.Facets.Platform = "android";
  in.Facets.Renderer = "emulator-34";
  in.Facets.Seed = "7";
  in.Facets.Locale = "en_GB";
  in.Facets.FrozenClock = true;
  return in;
}

// Reads bytes as they are, so line endings count in the comparison. A file that cannot be opened
// gives an empty string, which then fails the comparison.
std::string readTaskFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST_F(TaskFormat, ExampleMatchesTheGoldenFile) {
  std::string golden = std::string(std::getenv("TANDREL_TESTDATA")) + "/app/task_example.md";
  std::string got = taskMarkdown(example());
  // With the variable set, even to nothing, the stored file is rewritten first. The temporary
  // stream closes at the end of this statement, so the read below sees the complete new file and
  // the case passes once the write has worked.
  if (std::getenv("TANDREL_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << got;
  EXPECT_EQ(got, readTaskFile(golden));
}

// "HEAD" is not a hexadecimal commit, so it must vanish everywhere: from the front matter, from
// the capture words and from the words about places. The closed status adds a note above the
// quoted comment and replaces the closing instructions.
TEST_F(TaskFormat, ClosedCommentAndBadCommit) {
  taskInput in = example();
  in.Status = "closed";
  in.Commit = "HEAD";
  in.Comment.Type = "question";
  std::string md = taskMarkdown(in);
  EXPECT_NE(md.find("status: closed\n"), std::string::npos);
  EXPECT_EQ(md.find("commit:"), std::string::npos);
  EXPECT_EQ(md.find("type:"), std::string::npos);
  EXPECT_NE(md.find("# Comment 12: The Save button is cut off\n\nClosed: the person closed this comment, so it "
                    "needs no work. Change nothing for it.\n\n> The Save"),
            std::string::npos);
  EXPECT_NE(md.find("\n## When you're done\n\nNothing: the person closed this comment."), std::string::npos);
  EXPECT_EQ(md.find("captured at"), std::string::npos);
  EXPECT_EQ(md.find("Places as of"), std::string::npos);
}

// Text of nothing but white space still needs a heading and a quote, so the heading says "(no
// words)" and the quote is a bare mark.
TEST_F(TaskFormat, EmptyTextLostScreenAndNoJourney) {
  taskInput in = example();
  in.Comment.Text = " \n\t ";
  in.Journey.clear();
  in.Steps.clear();
  in.Lost = "The scrolled list could not be drawn again.";
  std::string body = taskBody(in);
  EXPECT_NE(body.find("# Comment 12 (bug): (no words)\n\n>\n\nAda, 5 Mar 2025\n"), std::string::npos) << body;
  EXPECT_NE(body.find("On the “Checkout” screen.\n"), std::string::npos);
  EXPECT_NE(body.find("![The screen as captured, with no mark](images/"), std::string::npos);
  EXPECT_NE(body.find("\nThe scrolled list could not be drawn again. The comment was made with the screen "
                      "scrolled, so the picture"),
            std::string::npos);
  EXPECT_NE(body.find("It marks 1 area. Words in quotes"), std::string::npos);
  // With the scrolled screen lost, the picture carries no mark. The area is still counted, but
  // words pointing to an outline would send the reader looking for something that isn't drawn.
  EXPECT_EQ(body.find("outlined"), std::string::npos);
}

TEST_F(TaskFormat, OutsideNamesStayText) {
  taskInput in = example();
  in.Screen = "a<b>&\"c\"\u2028\x01";
  in.Comment.Text = "# [x](http://e) <b>";
  std::string md = taskMarkdown(in);
  EXPECT_NE(md.find("screen: \"a\\u003cb\\u003e\\u0026\\\"c\\\"\\u2028\\u0001\"\n"), std::string::npos) << md;
  EXPECT_NE(md.find("On the “a\\<b>&\"c\" ” screen"), std::string::npos);
  // The leading "#" is stripped as a title mark. Escaping the square brackets is enough to stop
  // the link, so the parentheses stay as they are.
  EXPECT_NE(md.find("# Comment 12 (bug): \\[x\\](http://e) \\<b>\n"), std::string::npos);
}

TEST_F(TaskFormat, ControlsAndBidiOverridesInTheCommentShowAsMarks) {
  taskInput in = example();
  // The NUL is added as a single char because a string built from a literal would end there. The
  // "\r\n" must come out as a plain line break with no mark, and the tab must survive.
  in.Comment.Text = std::string("Pay") + '\0' + " here\x1b[2J now\r\nsee \u202Egnp.exe\u202C ok\tfine";
  in.Comment.Thread[0].Text = "also\x07 \u2066this\u2069";
  in.Comment.Author = "Mal \u202Eyrt\u202C";
  in.Comment.Thread[0].Author = "Gr\u200Bace";
  std::string md = taskMarkdown(in);
  for (char c : {'\0', '\x1b', '\x07', '\r'}) EXPECT_EQ(md.find(c), std::string::npos) << int(c);
  EXPECT_EQ(md.find("\u202E"), std::string::npos);
  EXPECT_NE(md.find("# Comment 12 (bug): Pay⟦U+0000⟧ here⟦U+001B⟧\\[2J now\n"), std::string::npos) << md;
  // The quoted body keeps "[" bare, while the heading above escapes it.
  EXPECT_NE(md.find("> Pay⟦U+0000⟧ here⟦U+001B⟧[2J now\n> see ⟦U+202E⟧gnp.exe⟦U+202C⟧ ok\tfine\n"), std::string::npos)
      << md;
  EXPECT_NE(md.find("- Gr⟦U+200B⟧ace: also⟦U+0007⟧ ⟦U+2066⟧this⟦U+2069⟧\n"), std::string::npos) << md;
  EXPECT_NE(md.find("\nMal ⟦U+202E⟧yrt⟦U+202C⟧, "), std::string::npos) << md;
}

TEST(TaskText, Rules) {
  struct Case {
    std::string_view name;
    std::string got;
    std::string want;
  };
  // The results are computed while the table is built, before the loop runs. The limit of
  // cleanLine counts the ellipsis: "abcdef" at 5 keeps four letters plus "…", while "abcde" fits
  // whole. Escapes come after the cut, so "a*b*c" passes a limit of 5 though its output is longer.
  // In the offset row, 23:30 at -02:00 is 01:30 UTC on the next day, hence 6 Mar.
  const Case cases[] = {
      {"escape all eleven", markdownEscape("\\`*_[]<#|!~"), "\\\\\\`\\*\\_\\[\\]\\<\\#\\|\\!\\~"},
      {"leading quote mark", markdownEscape(" \t> a > b"), " \t\\> a > b"},
      {"later quote mark", markdownEscape("a > b"), "a > b"},
      {"clean spaces", cleanLine("  a \n\t b\u3000c  ", 10), "a b c"},
      {"clean curly quotes", cleanLine("“Save”", 10), "\"Save\""},
      {"clean hidden", cleanLine("a\u200bb\u2028c", 10), "ab c"},
      {"clean cut", cleanLine("abcdef", 5), "abcd…"},
      {"clean fits", cleanLine("abcde", 5), "abcde"},
      {"clean escapes last", cleanLine("a*b*c", 5), "a\\*b\\*c"},
      {"code span", codeSpan("a`b\nc\td\u200b"), "`a'b c d`"},
      {"yaml empty", quoteYAML(""), "\"\""},
      {"yaml controls", quoteYAML("\b\f\n\r\t\x1f"), "\"\\b\\f\\n\\r\\t\\u001f\""},
      {"yaml invalid utf-8", quoteYAML("a\xff"), "\"a\\ufffd\""},
      {"title marks", titleLine("##\n > - \n## > Fix *it*"), "Fix *it*"},
      {"title none", titleLine("#\n>"), ""},
      {"day", dayOf("2025-03-05T23:59:59Z"), "5 Mar 2025"},
      {"day offset", dayOf("2025-03-05T23:30:00-02:00"), "6 Mar 2025"},
      {"day fraction", dayOf("2025-12-01T00:00:00.5Z"), "1 Dec 2025"},
      {"day bad", dayOf("yesterday"), ""},
      {"commit", commitID("AbC4"), "AbC4"},
      {"commit short", commitID("abc"), ""},
      {"commit word", commitID("HEAD"), ""},
      {"locale pt_BR", LocaleName("pt_BR"), "Portuguese"},
      {"locale zh-Hant", LocaleName("zh-Hant"), "zh-Hant"},
      {"locale NB", LocaleName("NB-no"), "Norwegian"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// The title limit is 80 characters with the ellipsis included: 81 letters become 79 plus "…", and
// exactly 80 stay uncut.
TEST(TaskText, Title) {
  taskInput in;
  in.Number = 3;
  in.Comment.Text = std::string(81, 'a');
  EXPECT_EQ(taskHeading(in), "# Comment 3: " + std::string(79, 'a') + "…\n\n");
  in.Comment.Text = std::string(80, 'a');
  EXPECT_EQ(taskHeading(in), "# Comment 3: " + std::string(80, 'a') + "\n\n");
}

TEST(TaskText, Slug) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Words are kept whole or dropped. The 39 letters plus "-y" would make 41 bytes, so "y" goes; a
  // first word of 41 bytes leaves nothing, which gives "comment". Four words of ten letters need
  // 43 bytes with their hyphens, so three remain, at 32. The "404" row stops at its sixth word,
  // and an apostrophe splits a word in two.
  const Case cases[] = {
      {"Crème brûlée – très bon!", "creme-brulee-tres-bon"},
      {"Fix the 404 page now, please, it's urgent", "fix-the-404-page-now-please"},
      {"日本語のテキスト", "comment"},
      {"don't", "don-t"},
      {"", "comment"},
      {"   ", "comment"},
      {"Æsir Œuvre STRASSE Straße þorn", "aesir-oeuvre-strasse-strasse-thorn"},
      {"naïve café日本", "naive-cafe"},
      {"a" + std::string(40, 'b'), "comment"},
      {std::string(39, 'x') + " y", std::string(39, 'x')},
      {"aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd", "aaaaaaaaaa-bbbbbbbbbb-cccccccccc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(slug(c.text), c.want);
  }
}

TEST(TaskText, MarkedWords) {
  model::Comment c;
  model::Rect r{.X = 1, .Y = 1, .W = 2, .H = 2};
  struct Case {
    std::string_view name;
    bool outlined;
    size_t areas;
    bool element;
    std::string_view want;
  };
  // A lone outlined area is "the area", but without an outline the words say "the first area" even
  // for one. Without an element the sentence needs its own subject, "The comment".
  const Case cases[] = {
      {"pin, element", true, 0, true, "The pin is on the “Save” button."},
      {"pin, nothing", true, 0, false, ""},
      {"one outlined", true, 1, true, "The area's centre is on the “Save” button. It marks 1 area, outlined in the picture."},
      {"two outlined", true, 2, true,
       "The first area's centre is on the “Save” button. It marks 2 areas, outlined in the picture."},
      {"outlined, no element", true, 3, false, "The comment marks 3 areas, outlined in the picture."},
      {"not outlined", false, 1, true, "The first area's centre is on the “Save” button. It marks 1 area."},
      {"not outlined, no element", false, 2, false, "The comment marks 2 areas."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c.Areas.assign(k.areas, r);
    // The comment is shared by all rows, so the element of the row before has to go first.
    c.Element.reset();
    if (k.element) c.Element = saveButton();
    EXPECT_EQ(markedWords(k.outlined, c), k.want);
  }
}

TEST(TaskText, CodeLinesAndPlaces) {
  const std::string full = "0123456789abcdef0123456789abcdef01234567";
  model::Anchor moved = tie("a.kt", 10, 12, "");
  moved.Current = current("fedcba9876", "b.kt", 20, "changed");
  model::Anchor orphan = tie("c.kt", 5, 5, "abcdef0123");
  orphan.Current = current("9999999999", "", 0, "orphaned");
  struct Case {
    std::string_view name;
    std::vector<model::Anchor> anchors;
    std::string commit;
    std::vector<std::string> lines;
    std::string places;
  };
  // "0123456" is the start of the full commit, so the second row counts as one shared commit and
  // its lines name none. Unrelated commits are named line by line, cut to seven digits. A changed
  // anchor is told at its new place, b.kt:20; an orphaned one has no new place, so its origin is
  // shown. The unknown role "x y" comes through as written.
  const Case cases[] = {
      {"one line, capture commit",
       {tie("a.kt", 10, 10, "")},
       full,
       {"`a.kt:10`: draws the pinned element"},
       "Places as of 0123456, the commit the screen was captured at. Your checkout may have moved them."},
      {"range and short form of the same commit",
       {tie("a.kt", 10, 12, full), tie("b.kt", 3, 3, "0123456", "handles-action")},
       full,
       {"`a.kt:10`: draws the pinned element (lines 10–12)", "`b.kt:3`: ran in the step that opened this screen"},
       "Places as of 0123456, the commit the screen was captured at. Your checkout may have moved them."},
      {"two unrelated commits",
       {tie("a.kt", 1, 1, "aaaaaaaaaa", "mentions"), tie("b.kt", 2, 2, "bbbbbbbbbb", "x y")},
       full,
       {"`a.kt:1` at aaaaaaa: named in the comment", "`b.kt:2` at bbbbbbb: x y"},
       "Each place is at the commit its line names. The screen was captured at 0123456."},
      {"re-checked elsewhere",
       {moved},
       full,
       {"`b.kt:20`: draws the pinned element; edited since the capture"},
       "Places as Tandrel last found them, at fedcba9. The screen was captured at 0123456."},
      {"gone",
       {orphan},
       "",
       {"`c.kt:5`: gone by 9999999; this is where it was at abcdef0"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(taskLinks(c.anchors, false, c.commit), c.lines);
    EXPECT_EQ(placesWords(c.anchors, c.commit), c.places);
  }
}

TEST(TaskText, PictureWords) {
  struct Case {
    std::string_view name;
    std::string platform, renderer, data;
    std::string_view start;
  };
  const Case cases[] = {
      {"android emulator fixture", "android", "emulator", "fixture",
       "The picture is Android's, drawn on an emulator with fixture data ("},
      {"ios host test", "ios", "host-jvm", "", "The picture is the app's iOS code without SwiftUI's part, drawn in a test on this computer ("},
      {"ios simulator", "ios", "simulator", "staging",
       "The picture is the real iOS app's, drawn on an iOS simulator with the staging server's data ("},
      {"presentation", "ios-presentation", "skiko", "local-core",
       "The picture is the iOS presentation: Android's renderer drawing the shared code's iOS screen, with a "
       "local server's data and no device ("},
      {"web", "web", "chromium", "other", "The picture is web's, drawn in a headless browser ("},
      {"no platform", "", "", "fixture", "The picture, with fixture data ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taskInput in;
    in.Proof = "native-tap";
    in.Facets.Platform = c.platform;
    in.Facets.Renderer = c.renderer;
    in.Data = c.data;
    // Compares only up to the opening bracket, so the run details after it are not checked here.
    EXPECT_TRUE(pictureWords(in).starts_with(c.start)) << pictureWords(in);
  }
  EXPECT_EQ(pictureWords(taskInput{}), "");
  // The role and seed are trimmed and the role gets a capital; the facets left empty add no words
  // and no separator.
  model::Facets f;
  f.Locale = "sv";
  f.Role = " admin ";
  f.Seed = " 7 ";
  f.FrozenClock = true;
  EXPECT_EQ(runWords(f),
            "seed 7 · Admin · Swedish · frozen clock");
}

}  // namespace
}  // namespace tandrel::app
