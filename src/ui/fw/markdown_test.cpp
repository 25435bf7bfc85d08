/*
 * Checks the Markdown parse, the heading slugs, the Markdown view and the code view. The parse
 * tests call MarkdownBlocks directly and read its flat block list; one of them compares that list
 * with what markdown-it gives under node. The view tests hand Harness a build function, step it,
 * and then look up nodes in its tree, send it clicks, drags, wheel turns and keys, or paint it for
 * a picture. The build functions capture text and settings by reference, so a test can change
 * either between steps. Nodes are pointers into the tree, so points are worked out from them
 * before input is sent.
 */
#include "ui/fw/markdown.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"

namespace tandrel::ui::fw {
namespace {

using testing::Harness;

// Binary mode keeps the bytes as they are on disk, line endings included. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// TANDREL_TESTDATA must be set in the environment, and rel is taken relative to the directory it
// names.
std::string Testdata(const std::string& rel) { return std::string(std::getenv("TANDREL_TESTDATA")) + "/" + rel; }

// The block list as markdown-it names its block tokens; a tight list's
// paragraphs are hidden there, so they are left out here too.
std::string KindsOf(const std::vector<MarkdownBlock>& blocks) {
  // One name per line in document order, with no depth: the comparison covers which blocks open
  // and in what order, not how they nest.
  std::string out;
  for (const MarkdownBlock& b : blocks) {
    std::string name;
    switch (b.kind) {
      // An empty name is what drops the block at the end of the loop. Lists carry the tight flag
      // too but are named either way, since markdown-it hides just the paragraphs.
      case BlockKind::Paragraph: name = b.tight ? "" : "paragraph"; break;
      // Level 2 gives "h2", the same form as the tag the script prints for a heading.
      case BlockKind::Heading: name = "h" + std::to_string(b.level); break;
      case BlockKind::Quote: name = "blockquote"; break;
      case BlockKind::BulletList: name = "bullet_list"; break;
      case BlockKind::OrderedList: name = "ordered_list"; break;
      case BlockKind::ListItem: name = "list_item"; break;
      case BlockKind::Code: name = "code"; break;
      case BlockKind::Html: name = "html_block"; break;
      case BlockKind::Rule: name = "hr"; break;
      case BlockKind::Table: name = "table"; break;
      case BlockKind::TableHead: name = "thead"; break;
      case BlockKind::TableBody: name = "tbody"; break;
      case BlockKind::TableRow: name = "tr"; break;
      case BlockKind::TableCell: name = b.header ? "th" : "td"; break;
    }
    if (!name.empty()) out += name + "\n";
  }
  return out;
}

// Prints one name per opening token, each with its newline, in the format KindsOf builds. Fenced
// and indented code both become "code", because the parse has one kind for the two. The html
// option is needed for html_block tokens to appear at all. The file to read is the first argument
// after the script.
constexpr const char* kMarkdownIt = R"(
const md = require("markdown-it")({ html: true });
const text = require("fs").readFileSync(process.argv[2], "utf8");
const out = [];
for (const t of md.parse(text, {})) {
  if (t.type === "paragraph_open" && t.hidden) continue;
  if (t.type === "heading_open") out.push(t.tag);
  else if (t.type.endsWith("_open")) out.push(t.type.slice(0, -5));
  else if (t.type === "fence" || t.type === "code_block") out.push("code");
  else if (t.type === "html_block" || t.type === "hr") out.push(t.type);
}
process.stdout.write(out.map((s) => s + "\n").join(""));
)";

TEST(MarkdownBlocks, SampleHasTheBlocksMarkdownItGives) {
  const std::string sample = Testdata("markdown/sample.md");
  base::testing::TempDir dir;
  const std::string script = dir.Write("blocks.js", kMarkdownIt);
  // The script lies in a temporary directory, where require would find no markdown-it by itself,
  // so NODE_PATH points node at the modules.
  auto want = base::testing::Output("NODE_PATH=" + base::testing::ShellQuote(TANDREL_NODE_MODULES) + " node " +
                                    base::testing::ShellQuote(script) + " " + base::testing::ShellQuote(sample));
  ASSERT_TRUE(want.has_value()) << "markdown-it did not run";
  // Two empty lists would compare equal, so an empty output has to stop the test here.
  ASSERT_FALSE(want->empty());
  EXPECT_EQ(KindsOf(MarkdownBlocks(ReadFile(sample))), *want);
}

TEST(MarkdownBlocks, InlinePartsAndDetails) {
  // The backslash before the newline makes a hard break, which InlineText gives as one space: "A
  // next". The last list is there for its start number and for an item that is no task.
  auto blocks = MarkdownBlocks(
      "Some *em* and **strong** `co  de` [go](https://x.test/a?b=1&amp;c) ~~old~~ &copy; &#x41;\\\nnext\n\n"
      "- [x] done\n- [ ] open\n\n```js title\nlet a;\n\nlet b;\n```\n\n3. three\n");
  ASSERT_GE(blocks.size(), 1u);
  const MarkdownBlock& p = blocks[0];
  EXPECT_EQ(p.InlineText(), "Some em and strong co  de go old © A next");
  ASSERT_EQ(p.links.size(), 1u);
  // The entity in the address is decoded on its way into links, so "&amp;" arrives as a plain "&".
  EXPECT_EQ(p.links[0], "https://x.test/a?b=1&c");
  struct Want {
    std::string text;
    InlineKind kind;
    uint8_t marks;
  };
  // Marks are compared whole, not bit by bit: "go" must carry kLink and nothing else. A hard break
  // has no text of its own, hence the empty string.
  const std::vector<Want> parts = {
      {"em", InlineKind::Text, kEmphasis}, {"strong", InlineKind::Text, kStrong},
      {"co  de", InlineKind::Code, 0},     {"go", InlineKind::Text, kLink},
      {"old", InlineKind::Text, kStrike},  {"", InlineKind::HardBreak, 0},
  };
  for (const Want& w : parts) {
    SCOPED_TRACE(w.text);
    bool seen = false;
    for (const MarkdownInline& in : p.inlines)
      seen = seen || (in.text == w.text && in.kind == w.kind && in.marks == w.marks);
    EXPECT_TRUE(seen);
  }

  std::vector<TaskState> tasks;
  // Both pointers point into blocks, which must not change while they are in use. With several
  // blocks of a kind the last one would win; the input has one of each.
  const MarkdownBlock* code = nullptr;
  const MarkdownBlock* ordered = nullptr;
  for (const MarkdownBlock& b : blocks) {
    if (b.kind == BlockKind::ListItem) tasks.push_back(b.task);
    if (b.kind == BlockKind::Code) code = &b;
    if (b.kind == BlockKind::OrderedList) ordered = &b;
  }
  // Two items come from the bullet list and the third from the ordered one, which has no checkbox
  // and so stays None.
  EXPECT_EQ(tasks, (std::vector<TaskState>{TaskState::Done, TaskState::Open, TaskState::None}));
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->info, "js title");
  // The blank line in the middle is kept as an empty entry, while the newline before the closing
  // fence adds no fourth one.
  EXPECT_EQ(code->lines, (std::vector<std::string>{"let a;", "", "let b;"}));
  ASSERT_NE(ordered, nullptr);
  EXPECT_EQ(ordered->start, 3);
}

TEST(MarkdownBlocks, HostileInputStaysWhole) {
  struct Case {
    std::string name;
    std::string text;
    // The kind whose greatest depth in the list is held against min_depth.
    BlockKind deepest;
    int min_depth;
  };
  std::string table = "|";
  std::string rule = "|";
  for (int i = 0; i < 1000; ++i) {
    table += " c" + std::to_string(i) + " |";
    rule += "---|";
  }
  // The right side is built before anything is appended, while table still has no newline: find
  // gives npos and substr the whole header row. The result is a header, a rule with as many cells,
  // and one body row.
  table += "\n" + rule + "\n" + table.substr(0, table.find('\n')) + "\n";
  // Depth counts the blocks open around a block. A paragraph inside 10,000 quotes is at 10,000,
  // and a cell is at 3, under the table, its head or body, and its row. Texts with a NUL are given
  // their length, since a string made from the literal alone would end at the NUL.
  const std::vector<Case> cases = {
      {"10,000 nested quotes", std::string(10000, '>') + " deep", BlockKind::Paragraph, 10000},
      {"a table of 1,000 columns", table, BlockKind::TableCell, 3},
      {"bad UTF-8 and NUL", std::string("a\xff\xfe b\0c", 8), BlockKind::Paragraph, 0},
      // The parser hands a line's end from outside the text, after the
      // indentation it wrote itself.
      {"a fence whose last line is a blank", "```\n ", BlockKind::Code, 0},
      {"a NUL after a code line's indentation", std::string("      \0x\n", 9), BlockKind::Code, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto blocks = MarkdownBlocks(c.text);
    ASSERT_FALSE(blocks.empty());
    // Where min_depth is 0 this check cannot fail, so those cases rest on the parse coming back
    // with at least one block.
    int depth = 0;
    for (const MarkdownBlock& b : blocks)
      if (b.kind == c.deepest) depth = std::max(depth, b.depth);
    EXPECT_GE(depth, c.min_depth);
  }
}

// A NUL comes out of the parse as the NUL it was (never U+FFFD), in a
// paragraph, inline code and a code block alike, for every view to mark.
TEST(MarkdownBlocks, ANulStaysANul) {
  // The explicit lengths count the NUL as one byte: "a\0b" is 3, with its two backticks 5, and
  // inside the fence 11.
  struct Case {
    const char* name;
    std::string text, want;
    BlockKind kind;
  } cases[] = {
      {"a paragraph", std::string("a\0b", 3), std::string("a\0b", 3), BlockKind::Paragraph},
      {"inline code", std::string("`a\0b`", 5), std::string("a\0b", 3), BlockKind::Paragraph},
      {"a code block", std::string("```\na\0b\n```", 11), std::string("a\0b", 3), BlockKind::Code},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Inline code is a part of a paragraph, so the first two cases read InlineText, while a code
    // block keeps its text in lines. If no block of the kind turns up, got stays empty and the
    // comparison fails.
    std::string got;
    for (const MarkdownBlock& b : MarkdownBlocks(c.text))
      if (b.kind == c.kind) got = b.kind == BlockKind::Code ? (b.lines.empty() ? "" : b.lines[0]) : b.InlineText();
    EXPECT_EQ(got, c.want);
  }
}

TEST(MarkdownBlocks, HeadingSlugs) {
  struct Case {
    std::string heading, slug;
  };
  // Other ASCII punctuation is dropped but each space becomes a dash, and dashes are not merged:
  // "C++ & you" loses "++" and "&" and keeps both spaces, giving "c--you". Bytes from 0x80 up pass
  // unchanged, so "ü" and "ß" survive and just the "G" is lowered.
  const std::vector<Case> cases = {
      {"Usage", "usage"}, {"Usage notes!", "usage-notes"}, {"C++ & you", "c--you"}, {"snake_case 2", "snake_case-2"},
      {"Grüße", "grüße"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    EXPECT_EQ(HeadingSlug(c.heading), c.slug);
  }
}

// Size and line height are set here so that the picture and the scroll tests do not hang on the
// defaults for them.
MarkdownSettings Settings() {
  MarkdownSettings s;
  s.font_size = 14;
  s.line_height = 1.6f;
  return s;
}

TEST(MarkdownView, SampleMatchesItsPicture) {
  const std::string text = ReadFile(Testdata("markdown/sample.md"));
  const MarkdownSettings s = Settings();
  Harness h([&](Ui& ui) {
    Style st;
    st.padding = Edges(16);
    st.background = Color::Rgb(0xffffff);
    MarkdownContent(ui, "md", text, s, st, [](std::string_view) {});
  }, {560, 900});
  h.Step(2);
  // The alert's quote shows its title, not its marker.
  EXPECT_TRUE(h.FindText("Note").has_value());
  EXPECT_TRUE(h.FindText("Alerts take their own colour.").has_value());
  Painter p;
  PaintTree(h.tree(), p);
  // Width and height are the ones the harness was given above; the two have to change together.
  EXPECT_TRUE(testing::ExpectPicture("markdown-sample", p.list(), 560, 900));
}

TEST(MarkdownView, LinkClicksReachTheHandlerOnly) {
  std::vector<std::string> clicked;
  MarkdownSettings s = Settings();
  Harness h([&](Ui& ui) {
    Style st;
    st.height = 400;
    MarkdownView(ui, "md", "Go [there](https://example.test/x) now.\n\nPlain words here.", s, st,
                 [&](std::string_view t) { clicked.emplace_back(t); });
  });
  h.Step(3);
  // The link's text begins after "Go "; click inside it, then on plain words.
  const Node* para = nullptr;
  h.tree().ForEach([&](const Node& n, int) {
    if (!para && n.kind == ElementKind::Text && n.text.starts_with("Go ")) para = &n;
  });
  ASSERT_NE(para, nullptr);
  ASSERT_NE(para->layout, nullptr);
  // Each click builds a frame, so both points are taken first.
  const Rect at = para->layout->CaretAt(5), plain = para->layout->CaretAt(1);
  const Point link{para->bounds.x + at.x + 1, para->bounds.y + at.y + at.h / 2};
  const Point words{para->bounds.x + plain.x + 1, para->bounds.y + plain.y + plain.h / 2};
  h.ClickAt(link);
  EXPECT_EQ(clicked, (std::vector<std::string>{"https://example.test/x"}));
  h.ClickAt(words);
  // The count is still 1 because the click on plain words added nothing.
  EXPECT_EQ(clicked.size(), 1u);
}

// Falls as the view scrolls down: 0 at the top, negative after that. A missing element gives 0
// too, so a check for 0 does not prove that the content is there.
float ContentTop(Harness& h) {
  auto c = h.Find("content");
  return c ? c->bounds.y : 0;
}

TEST(MarkdownView, AnchorVersionScrollsToTheHeading) {
  std::string text = "# Top\n\n";
  // The filler before each heading puts it far below the 300 high view, and the filler after it
  // leaves enough room to scroll the heading right up to the top.
  for (int i = 0; i < 60; ++i) text += "Paragraph " + std::to_string(i) + " of filler text.\n\n";
  text += "## Usage notes\n\n";
  for (int i = 0; i < 30; ++i) text += "Closing paragraph " + std::to_string(i) + ".\n\n";
  text += "> A quote opens with text.\n>\n> ### Inside a quote\n\n";
  for (int i = 0; i < 30; ++i) text += "Last paragraph " + std::to_string(i) + ".\n\n";
  MarkdownSettings s = Settings();
  Harness h([&](Ui& ui) {
    Style st;
    st.height = 300;
    MarkdownView(ui, "md", text, s, st, [](std::string_view) {});
  });
  h.Step(3);
  EXPECT_EQ(ContentTop(h), 0);

  // The anchor is "#" and the heading's slug, as HeadingSlug makes it from "Usage notes".
  s.anchor = "#usage-notes";
  s.anchor_version = 1;
  h.Step(3);
  auto heading = h.FindText("Usage notes");
  ASSERT_TRUE(heading.has_value());
  EXPECT_NEAR(heading->bounds.y, 0, 1);
  EXPECT_LT(ContentTop(h), -500);

  // Scrolled away by the wheel, the same version does not scroll back; a new one does.
  ASSERT_TRUE(h.Wheel("md", 0, -150).has_value());
  h.Step(1);
  // The wheel moved the content down by 150, so the heading, which was at the top, now stands at
  // 150.
  EXPECT_NEAR(h.FindText("Usage notes")->bounds.y, 150, 1);
  // The anchor is unchanged; the new version number alone asks for the scroll again.
  s.anchor_version = 2;
  h.Step(2);
  EXPECT_NEAR(h.FindText("Usage notes")->bounds.y, 0, 1);

  // A heading inside a quote comes to the top too.
  s.anchor = "#inside-a-quote";
  s.anchor_version = 3;
  h.Step(4);
  ASSERT_TRUE(h.FindText("Inside a quote").has_value());
  EXPECT_NEAR(h.FindText("Inside a quote")->bounds.y, 0, 1);

  // An anchor that names no heading leaves the view where it is.
  s.anchor = "#nowhere";
  s.anchor_version = 4;
  // Read after the settings change but before the step that builds with them, so it is the
  // position the view had for the previous anchor.
  const float before = ContentTop(h);
  h.Step(2);
  EXPECT_EQ(ContentTop(h), before);
}

TEST(MarkdownView, ANewTextIsParsedAndMeasuredAnew) {
  std::string text;
  for (int i = 0; i < 80; ++i) text += "Old paragraph " + std::to_string(i) + ".\n\n";
  MarkdownSettings s = Settings();
  Harness h([&](Ui& ui) {
    Style st;
    st.height = 300;
    MarkdownView(ui, "md", text, s, st, [](std::string_view) {});
  });
  h.Step(3);
  ASSERT_TRUE(h.Wheel("md", 0, 400).has_value());
  h.Step(1);
  // A shorter text: the scroll is held within it and the old blocks are gone.
  text = "# New heading\n\nOne paragraph.\n";
  // The new text is shorter than the view, which leaves 0 as the one valid scroll position, so the
  // heading must be at the top although the old text was scrolled by 400.
  h.Step(3);
  ASSERT_TRUE(h.FindText("New heading").has_value());
  EXPECT_NEAR(h.FindText("New heading")->bounds.y, 0, 1);
  EXPECT_FALSE(h.FindText("Old paragraph 3.").has_value());
}

TEST(MarkdownView, HostileTextIsShownOrCut) {
  std::string big;
  while (big.size() < (1 << 20)) big += "A line of a long paragraph that goes on.\n\nAnother *short* one.\n\n";
  std::string table = "|";
  std::string rule = "|";
  for (int i = 0; i < 1000; ++i) {
    table += " c" + std::to_string(i) + " |";
    rule += "---|";
  }
  // As the right side is built first, the table on it is still the header row alone, and it serves
  // again as the body row.
  table += "\n" + rule + "\n" + table + "\n";
  struct Case {
    std::string name;
    std::string text;
    bool cut;  // a "…" shows where the view stopped
  };
  const std::vector<Case> cases = {
      {"1 MB of paragraphs", big, true},
      {"10,000 nested quotes", std::string(10000, '>') + " deep", true},
      {"a table of 1,000 columns", table, true},
      {"one paragraph of 1 MB", std::string(1 << 20, 'x'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkdownSettings s = Settings();
    Harness h([&](Ui& ui) {
      Style st;
      st.height = 600;
      MarkdownView(ui, "md", c.text, s, st, [](std::string_view) {});
    });
    h.Step(3);
    // None of the inputs holds a "…", so one found at the end of a text was put there by the view.
    bool cut = false;
    h.tree().ForEach([&](const Node& n, int) { cut = cut || n.text == "…" || n.text.ends_with("…"); });
    EXPECT_EQ(cut, c.cut);
  }
}

// A fenced block of 40 lines in a message 300 wide shows all 40: its code
// element holds them and is painted with them (laid out at its box's width,
// as the painter lays it out).
TEST(MarkdownView, AFencedBlockShowsAllItsLines) {
  std::string md = "Steps:\n\n```\n";
  for (int i = 1; i <= 40; ++i) md += "step(" + std::to_string(i) + ");  // the " + std::to_string(i) + "th\n";
  md += "```\n";
  MarkdownSettings s;
  Harness h(
      [&](Ui& ui) {
        // The column is 300 wide in a window of 900, so the block has to fit the column and not
        // the window.
        Style col;
        col.width = 300;
        MarkdownContent(ui, "message", md, s, col, {});
      },
      {900, 600});
  h.Step(2);
  // The code view "code" holds the text "code".
  const Node* view = h.tree().Find("code");
  ASSERT_NE(view, nullptr);
  const Node* code = nullptr;
  // View and text share the key "code", so the text is looked for among the view's children by
  // kind as well as key.
  for (const Node* c : view->children)
    if (c->kind == ElementKind::Text && c->key.text() == "code") code = c;
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(TextLines(code->text), 40u);
  const float inner = code->bounds.w - code->style.padding.left - code->style.padding.right;
  // Laid out at the width left inside the padding, a wrapped line would raise the count above 40
  // and a lost one would lower it.
  EXPECT_EQ(TextSystem::ForThread().Layout(code->text, code->text_style, inner)->Metrics().lines, 40);
  // Each line needs at least the font size in height, so a box cut short would fall below this.
  EXPECT_GE(code->bounds.h, 40 * code->text_style.size);
}

// Inline HTML someone wrote is drawn as the words it is, tags and all.
TEST(MarkdownView, InlineHtmlIsDrawnAsWritten) {
  MarkdownSettings s;
  Harness h([&](Ui& ui) { MarkdownContent(ui, "md", "The <Button> on the lamp page, <b>bold</b>.\n", s, {}, {}); });
  h.Step(2);
  EXPECT_TRUE(h.FindText("The <Button> on the lamp page, <b>bold</b>.").has_value());
  // The parse gives the two tags as Html parts around the text "b", and InlineText joins all three
  // unchanged.
  EXPECT_EQ(MarkdownBlocks("a <i>b</i>\n")[0].InlineText(), "a <i>b</i>");
}

// The first text element under the view whose text starts so.
const Node* TextStarting(Harness& h, std::string_view start) {
  // Stays null when no text matches. The pointer belongs to the harness's tree, so callers take
  // their points from it before they send input.
  const Node* found = nullptr;
  h.tree().ForEach([&](const Node& n, int) {
    if (!found && n.kind == ElementKind::Text && n.text.starts_with(start)) found = &n;
  });
  return found;
}

// A point just right of the caret at index, halfway down its line. The node must have been laid
// out, which callers assert first.
Point InText(const Node& n, int index) {
  const Rect c = n.layout->CaretAt(index);
  return {n.bounds.x + c.x + 0.5f, n.bounds.y + c.y + c.h / 2};
}

// Selectable blocks: a drag over a paragraph or across the lines of a fenced
// block selects what it crossed, and Ctrl+C copies it; a drag that starts on
// a link selects and follows nothing. Without the setting nothing is copied.
TEST(MarkdownView, SelectableBlocksCopyWhatADragCrosses) {
  const std::string md = "Go [there](https://example.test/x) now.\n\n```\nalpha();\n\tbeta();\ngamma();\n```\n";
  struct Case {
    std::string_view name, start;
    // Caret positions in the element's text; the copy runs from one up to, but not including, the
    // character after the other.
    int from, to;
    bool selectable;
    std::string_view copied;
  };
  // In "Go there now." 3 to 12 spans "there now" and begins on the link, which is the drag that
  // must follow nothing. In the code the newline is character 8 and the tab 9, so 0 to 15 ends
  // just after the "(" of the second line.
  const Case cases[] = {
      {"over words and a link", "Go ", 3, 12, true, "there now"},
      {"across code lines, the tab as written", "alpha", 0, 15, true, "alpha();\n\tbeta("},
      {"not selectable", "alpha", 0, 14, false, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> followed;
    MarkdownSettings s;
    s.selectable = c.selectable;
    Harness h([&](Ui& ui) {
      Style col;
      col.width = 400;
      MarkdownContent(ui, "md", md, s, col, [&](std::string_view t) { followed.emplace_back(t); });
    });
    h.Step(2);
    const Node* n = TextStarting(h, c.start);
    ASSERT_NE(n, nullptr);
    ASSERT_NE(n->layout, nullptr);
    const Point from = InText(*n, c.from), to = InText(*n, c.to);
    h.Pointer({PointerEvent::Move, from});
    h.Pointer({PointerEvent::Down, from});
    // Four moves in equal quarters, the last of them landing on the point where the button is
    // released.
    for (int i = 1; i <= 4; ++i)
      h.Pointer({PointerEvent::Move, {from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4}});
    h.Pointer({PointerEvent::Up, to});
    h.Step();
    h.clipboard().text = "<none>";
    (void)h.Key("Ctrl+C");
    EXPECT_EQ(h.clipboard().text, c.copied);
    EXPECT_TRUE(followed.empty());
  }
  // A plain click on a selectable link still follows it.
  std::vector<std::string> followed;
  MarkdownSettings s;
  s.selectable = true;
  Harness h([&](Ui& ui) { MarkdownContent(ui, "md", md, s, {}, [&](std::string_view t) { followed.emplace_back(t); }); });
  h.Step(2);
  const Node* n = TextStarting(h, "Go ");
  ASSERT_NE(n, nullptr);
  ASSERT_NE(n->layout, nullptr);
  // Caret 5 lies inside "there", which covers 3 to 8.
  h.ClickAt(InText(*n, 5));
  EXPECT_EQ(followed, (std::vector<std::string>{"https://example.test/x"}));
}

TEST(CodeView, LinesNumbersAndDiffColours) {
  // The second line ends in "\r\n" and must lose both characters, and the newline at the very end
  // must not start a fourth line.
  std::vector<CodeLine> lines = PlainCodeLines("int a;\nint b;\r\nint c;\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].text, "int b;");
  lines[0].diff = DiffLine::Deleted;
  lines[1].diff = DiffLine::Added;
  lines[2].tokens = {{0, 3, TokenKind::Keyword}, {4, 5, TokenKind::Plain}};
  CodeViewSettings s;
  s.background = Color::Rgb(0xffffff);
  CodeViewOptions o;
  o.line_numbers = true;
  o.first_line = 9;
  o.active_line = 3;
  Harness h([&](Ui& ui) { CodeView(ui, "code", lines, s, o, Style{}); }, {240, 80});
  h.Step(2);
  auto numbers = h.Find("numbers");
  ASSERT_TRUE(numbers.has_value());
  // Numbering starts at first_line, and all numbers sit in one text, padded to the widest: 9 gets
  // a leading space because 10 and 11 have two digits.
  EXPECT_EQ(numbers->text, " 9\n10\n11");
  Painter p;
  PaintTree(h.tree(), p);
  EXPECT_TRUE(testing::ExpectPicture("code-view", p.list(), 240, 80));
}

}  // namespace
}  // namespace tandrel::ui::fw
