/*
 * Checks how anchored text is stored, quoted and found again after a file has changed. Texts
 * become File objects, BuildQuote cuts a quote with its surroundings from one, and WorkQuote
 * compares that quote with another file at a given line. The similarity tests then cover the
 * fallback of scoring near matches and choosing between windows of lines. The last two tests check
 * line hunks and path scores, which need no quote. The tests share no state and can run in any
 * order.
 */
#include "anchors/internal/source_file.h"

#include <gtest/gtest.h>

#include "anchors/internal/cascade.h"
#include "anchors/internal/quote.h"
#include "anchors/internal/similarity.h"

namespace tandrel::anchors::internal {
namespace {

// The view carries its own length, so a std::string with a NUL inside arrives whole; a plain
// literal would be cut at the NUL.
std::shared_ptr<File> file(std::string_view text) { return File::Make("id", "p.txt", text); }

TEST(File, BinaryLinesAndCleaning) {
  // Index 7999 is the 8000th byte, the last place where a NUL makes the file binary; one byte
  // further on it no longer counts. A binary file reports no lines.
  std::string nul_at_7999(7999, 'a');
  nul_at_7999 += '\0';
  EXPECT_TRUE(file(nul_at_7999)->binary());
  EXPECT_EQ(file(nul_at_7999)->lines(), 0);
  std::string nul_at_8000(8000, 'a');
  nul_at_8000 += '\0';
  EXPECT_FALSE(file(nul_at_8000)->binary());

  // A final line feed ends the last line and opens no new one, so "a\nb\n" has two lines.
  EXPECT_EQ(file("a\nb\n")->lines(), 2);
  EXPECT_EQ(file("a\n\nb")->lines(), 3);
  EXPECT_EQ(file("a\n\nb")->line(1), "");
  EXPECT_EQ(file("")->lines(), 0);
  // The carriage return stays part of the line, yet LineHash ignores it, so both styles of line
  // ending hash alike.
  auto crlf = file("a\r\nb\r\n");
  EXPECT_EQ(crlf->line(0), "a\r");
  EXPECT_EQ(LineHash(crlf->line(0)), LineHash("a"));
  auto ff = file("a\xff\n");
  EXPECT_EQ(ff->text(), "a\xef\xbf\xbd\n");
  // No-break space and line separator go as well as ASCII space. The literal is split before "b"
  // because b is a hex digit and would be read into the escape.
  EXPECT_EQ(StripSpace(" a\t\xc2\xa0" "b\xe2\x80\xa8 \n"), "ab");
}

TEST(File, FindBlockOnWholeLinesOnly) {
  EXPECT_EQ(file("ab\nb\nb\n")->findBlock("b"), (std::vector<int>{1, 2}));
  EXPECT_EQ(file("b c\n")->findBlock("b"), (std::vector<int>{}));
  EXPECT_EQ(file("x\ny\nx\ny\n")->findBlock("x\ny"), (std::vector<int>{0, 2}));
  EXPECT_EQ(file("x\n")->findBlock(""), (std::vector<int>{}));
}

TEST(Quote, CutsAndContext) {
  // Line feeds at 1000, 3000 and 4200 in a 5000-byte anchored text.
  std::string big = std::string(1000, 'a') + "\n" + std::string(1999, 'b') + "\n" +
                    std::string(1199, 'c') + "\n" + std::string(799, 'd');
  ASSERT_EQ(big.size(), 5000u);
  auto f = file(big + "\n");
  model::AnchorOrigin o;
  o.Range = {1, 4};
  o.Quote = BuildQuote(*f, 0, 3);
  // The quote is cut at a line feed: the one at 3000 is taken and the one at 4200 lies too far.
  // NormHash still covers the whole 5000 bytes, so a cut quote can be verified. A single long line
  // has no place to cut and leaves Exact empty.
  EXPECT_EQ(o.Quote.Exact.size(), 3000u);
  EXPECT_EQ(o.Quote.NormHash, NormHash(big));
  EXPECT_FALSE(QuoteComplete(o));
  EXPECT_EQ(BuildQuote(*file(std::string(5000, 'x')), 0, 0).Exact, "");

  auto small = file("l1\nl2\nl3\nl4\n");
  EXPECT_EQ(BuildQuote(*small, 0, 0).Prefix, "");
  EXPECT_EQ(BuildQuote(*small, 1, 1).Prefix, "l1\n");
  // The suffix starts with the line feed that ends the block and drops the file's final one, so
  // the last line has an empty suffix.
  EXPECT_EQ(BuildQuote(*small, 1, 1).Suffix, "\nl3\nl4");
  EXPECT_EQ(BuildQuote(*small, 3, 3).Suffix, "");

  // 603 bytes above, of which the last 512 are kept, starting on a character.
  auto pf = file(std::string(199, 'x') + "\xc3\xa9\n" + std::string(199, 'y') + "\xc3\xa9\n" +
                 std::string(199, 'z') + "\xc3\xa9\nanchor\n");
  const std::string prefix = BuildQuote(*pf, 3, 3).Prefix;
  EXPECT_LE(prefix.size(), 512u);
  // A UTF-8 continuation byte has the top bits 10: 0xA9 & 0xC0 is 0x80, so a prefix starting on
  // the second byte of a character fails here.
  EXPECT_NE(static_cast<unsigned char>(prefix[0]) & 0xC0, 0x80);
  EXPECT_TRUE(prefix.ends_with("\xc3\xa9\n"));
}

TEST(Quote, MatchesByHashesWhenCut) {
  auto origin_file = file("  alpha line\n  beta line\n");
  model::AnchorOrigin o;
  o.Range = {1, 2};
  o.Quote = BuildQuote(*origin_file, 0, 1);
  // The false marks the text as cut, so the match rests on the hashes, which ignore the changed
  // indentation. The whole quote below compares exact text in matchAt and needs linesAt to accept
  // the same lines.
  WorkQuote cut(o, "  alpha line", false);
  auto spaced = file("x\nalpha line   \n\tbeta line\n");
  EXPECT_TRUE(cut.matchAt(*spaced, 1));
  EXPECT_FALSE(cut.matchAt(*spaced, 0));
  WorkQuote whole(o, std::string(origin_file->block(0, 1)), true);
  EXPECT_FALSE(whole.matchAt(*spaced, 1));
  EXPECT_TRUE(whole.linesAt(*spaced, 1));

  o.Quote.Prefix = "x\ny\nz\n";
  WorkQuote ctx(o, std::string(origin_file->block(0, 1)), true);
  EXPECT_EQ(ctx.contextScore(*file("q\nz\n  alpha line\n  beta line\n"), 2), 1);
}

TEST(Similarity, SmallCasesAndBounds) {
  EXPECT_EQ(Similarity("", "", 0, 0), 1);
  EXPECT_EQ(Similarity("", "a", 0, 1), 0);
  EXPECT_EQ(Similarity("abc", "abc", 3, 3), 1);
  // Three edits over the longer length of 7. The last two arguments are lengths in characters, so
  // the two-byte letter below counts once: one edit in five gives 0.8.
  EXPECT_DOUBLE_EQ(Similarity("kitten", "sitting", 6, 7), 1 - 3.0 / 7);
  EXPECT_DOUBLE_EQ(Similarity("h\xc3\xa9llo", "hallo", 5, 5), 0.8);
  EXPECT_DOUBLE_EQ(LineSimilarity({"a", "b", "c"}, {"a", "x", "c"}), 2.0 / 3);
  EXPECT_DOUBLE_EQ(LineSimilarityFromEdges({"a", "b", "c"}, {"a", "x", "c"}), 2.0 / 3);
  EXPECT_EQ(LineSimilarity({}, {}), 1);
  EXPECT_EQ(LineSimilarity({"a"}, {}), 0);
}

TEST(Similarity, WindowsAndReflow) {
  model::AnchorOrigin o;
  o.Range = {1, 2};
  auto quote = [&](std::string t) { return WorkQuote(o, std::move(t), true); };
  auto f = file("int x =\n  compute(a,\n    b);\nother();\n");
  WorkQuote q = quote("int x = compute(a, b);\n");
  // Without white space the quote and the first three lines are the same characters, so the window
  // has size 3 and similarity 1. A negative start means that no window was found.
  Window w = Reflowed(*f, 0, f->lines() - 1, q, 0, nullptr);
  EXPECT_EQ(w.start, 0);
  EXPECT_EQ(w.size, 3);
  EXPECT_EQ(w.similarity, 1);
  // The same characters starting in the middle of a line are no reflow.
  auto mid = file("y; int x =\ncompute(a, b);\n");
  EXPECT_LT(Reflowed(*mid, 0, 1, q, 0, nullptr).start, 0);
  EXPECT_LT(BestWindow(*f, 0, 3, quote("a = b;"), 0, nullptr, 0.4).start, 0);  // 4 runes

  // Candidates never end on a blank line and stay within the length bounds.
  auto g = file("alpha beta gamma\n\nalpha beta delta\nzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz\n");
  WorkQuote q2 = quote("alpha beta gamma\n");
  // The quote has 14 characters without spaces. Similarity can't exceed the shorter length over
  // the longer, so 0.4 needs between 5.6 and 35 characters; the limits 5 and 36 enclose that
  // range.
  for (const WindowCeiling& c : WindowCeilings(*g, 0, 3, q2, nullptr, 0, 0.4)) {
    EXPECT_NE(g->line(c.start + c.size - 1), "");
    auto [text, runes] = g->normWindow(c.start, c.start + c.size - 1);
    EXPECT_GE(runes, 5u);
    EXPECT_LE(runes, 36u);
  }
  Window best = BestWindow(*g, 0, 3, quote("alpha beta delta!\n"), 0, nullptr, 0.4);
  EXPECT_EQ(best.start, 2);
  EXPECT_EQ(best.size, 1);

  // At equal similarity the size closer to the wanted 2 wins, even when its start is farther from
  // the wanted line. With equal sizes the nearer start wins, and at equal distance the earlier
  // one.
  EXPECT_TRUE(Better({3, 2, 0.5}, {1, 4, 0.5}, 2, 0));
  EXPECT_TRUE(Better({3, 2, 0.5}, {1, 2, 0.5}, 2, 3));
  EXPECT_TRUE(Better({1, 2, 0.5}, {3, 2, 0.5}, 2, 2));
  EXPECT_FALSE(Better({-1, 0, 0}, {-1, 0, 0}, 2, 2));
}

TEST(LineHunks, NumberedAsGitNumbersThem) {
  EXPECT_EQ(LineHunks(*file("a\nb\nc\n"), *file("a\nx\nc\n")), (std::vector<gitx::Hunk>{{2, 1, 2, 1}}));
  EXPECT_EQ(LineHunks(*file("a\nb\n"), *file("a\nx\nb\n")), (std::vector<gitx::Hunk>{{1, 0, 2, 1}}));
  EXPECT_EQ(LineHunks(*file("a\nb\nc\n"), *file("a\nc\n")), (std::vector<gitx::Hunk>{{2, 1, 1, 0}}));
}

TEST(PathAffinity, LeadingThenTrailingSegments) {
  // Three shared trailing segments score 2, the same as two. Identical paths also score 2, so
  // their segments aren't counted from both ends.
  EXPECT_EQ(PathAffinity("a/b/c/d", "q/b/c/d"), 2);
  EXPECT_EQ(PathAffinity("x/y/z", "p/y/z"), 2);
  EXPECT_EQ(PathAffinity("src/a.ts", "src/a.ts"), 2);
  EXPECT_EQ(PathAffinity("a.ts", "b.ts"), 0);
}

}  // namespace
}  // namespace tandrel::anchors::internal
