/*
 * Tests the word tokeniser, the hunspell service, the fake service and the painted underlines. The
 * real service is measured against hunspell's own command-line program: both read the same
 * personal dictionary in a temporary home, and their findings are compared as pairs of word and
 * character offset. Those tests therefore need the program and an installed en_US dictionary.
 * Where the real service's posted answers matter, they go through a Loop, so nothing arrives until
 * the test drains or runs it.
 */
#include "ui/fw/spelling.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "ui/fw/loop.h"
#include "ui/fw/painter.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"
#include "ui/fw/testing/spelling.h"

namespace tandrel::ui::fw {
namespace {

using base::testing::ShellQuote;
using base::testing::TempDir;

// The first two sentences are prose with misspellings, curly apostrophes and accents; the last
// holds only runs the tokeniser must skip besides correct words. Tests cut at " See " to get the
// prose alone.
constexpr std::string_view kParagraph =
    "Thiss paragraph has a fiew mispelled words, and it’s writen with care. "
    "Naïve cafés recieve visitors; the colour of the sky is blue. "
    "See https://example.test/thiss or mail someone@exampel.test, call fooBar_baz() in v2beta.";

std::vector<std::string> Words(std::string_view text, const std::vector<WordRange>& ranges) {
  std::vector<std::string> out;
  for (const WordRange& r : ranges) out.emplace_back(text.substr(r.start, r.end - r.start));
  return out;
}

TEST(SpellWords, Tokeniser) {
  struct Case {
    std::string name, text;
    std::vector<std::string> words;
  };
  // The bad UTF-8 case decodes to two U+FFFD, neither letter nor digit, so the scan steps over
  // both and finds no word.
  const std::vector<Case> cases = {
      {"plain words and punctuation", "Hello, world! (yes)", {"Hello", "world", "yes"}},
      {"apostrophes inside words", "it's don’t 'quoted' rock'n'roll", {"it's", "don’t", "quoted", "rock'n'roll"}},
      {"letters of other scripts", "Grüße, naïve café; Привет", {"Grüße", "naïve", "café", "Привет"}},
      {"digits and underscores skip the run", "v2 abc123 snake_case ok", {"ok"}},
      {"camel case is an identifier", "fooBar FooBar Foobar", {"Foobar"}},
      {"URLs, addresses and paths skipped whole", "see https://x.test/abc a@b.test src/ui ok", {"see", "ok"}},
      {"hyphens split", "well-known", {"well", "known"}},
      {"empty and bad UTF-8", std::string("\xff\xfe"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Words(c.text, SpellWords(c.text)), c.words);
  }
}

// hunspell -a's findings for one line, as (word, character offset).
std::vector<std::pair<std::string, int>> HunspellProgram(const TempDir& home, std::string_view line) {
  // In the program's pipe mode the leading "^" marks the line as text, so a first character such
  // as "*" or "#" is not taken for a command.
  const std::string in = home.Write("in.txt", "^" + std::string(line) + "\n");
  // HOME points at the temporary directory, so the program reads the personal dictionary the test
  // put there and not that of the person running it.
  auto out = base::testing::Output("HOME=" + ShellQuote(home.Path()) + " hunspell -a -d en_US < " + ShellQuote(in));
  EXPECT_TRUE(out.has_value()) << "hunspell did not run";
  std::vector<std::pair<std::string, int>> found;
  std::istringstream ss(out.value_or(""));
  for (std::string l; std::getline(ss, l);) {
    std::istringstream ls(l);
    std::string tag, word;
    int n = 0, offset = 0;
    // A word with suggestions reads "& word count offset: ...", one without reads "# word offset",
    // so the offset is the second number in one and the first in the other. Lines for correct
    // words have other tags and are passed over.
    ls >> tag >> word;
    if (tag == "&") ls >> n >> offset;
    else if (tag == "#") ls >> offset;
    else continue;
    found.push_back({word, offset - 1});  // the offset counts the leading "^"
  }
  return found;
}

// Turns byte offsets into the character offsets the program reports, by counting the bytes before
// the word that are not UTF-8 continuation bytes: the three bytes of ’ add 1.
std::vector<std::pair<std::string, int>> AsCharacters(std::string_view text, const std::vector<SpellFinding>& f) {
  std::vector<std::pair<std::string, int>> out;
  for (const SpellFinding& s : f) {
    int chars = 0;
    for (int i = 0; i < s.start; ++i) chars += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    out.push_back({std::string(text.substr(s.start, s.end - s.start)), chars});
  }
  return out;
}

TEST(Hunspell, FlagsTheWordsTheHunspellProgramFlags) {
  TempDir home;
  auto service = NewHunspellService({.personal = home / ".hunspell_en_US", .post = {}});
  ASSERT_TRUE(service->Present());
  // The program has no notion of URLs or identifiers: compare on prose only.
  const std::string_view prose = kParagraph.substr(0, kParagraph.find(" See "));
  const auto mine = AsCharacters(prose, service->Check(prose));
  EXPECT_EQ(mine, HunspellProgram(home, prose));
  // Two empty lists would also compare equal, so this makes sure the comparison above had
  // something to compare.
  EXPECT_FALSE(mine.empty());
  for (const SpellFinding& f : service->Check(kParagraph)) EXPECT_FALSE(f.grammar);
  // Bad bytes before a word leave its offsets those of the text as given.
  const std::string bad = "\xff\xfe Thiss";
  // The two bad bytes take offsets 0 and 1 and the space 2, so the word is [3, 8); replacing each
  // bad byte by an encoded U+FFFD before counting would have moved it to 7.
  EXPECT_EQ(service->Check(bad), (std::vector<SpellFinding>{{3, 8, false, {}}}));
  // The skipped runs of the last sentence add nothing.
  EXPECT_EQ(service->Check(kParagraph).size(), mine.size());
}

TEST(Hunspell, SuggestionsForARange) {
  TempDir home;
  auto service = NewHunspellService({.personal = home / ".hunspell_en_US", .post = {}});
  const std::string text = "We recieve it.";
  struct Case {
    std::string name;
    int start, end;
    bool some;
  };
  // The first two rows ask for the same text and range, so the second is answered from the cache
  // and must give the same first suggestion. The rejected rows return before hunspell or the cache
  // is touched.
  const std::vector<Case> cases = {
      {"the misspelled word", 3, 10, true}, {"asked again (kept)", 3, 10, true}, {"past the end", 3, 99, false},
      {"empty", 3, 3, false},               {"negative", -1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = service->Suggestions(text, c.start, c.end);
    EXPECT_EQ(!got.empty(), c.some);
    if (c.some) {
      EXPECT_EQ(got.front(), "receive");
    }
  }
}

TEST(Hunspell, LearntWordsKeepInHunspellsPersonalDictionary) {
  TempDir home;
  const std::string personal = home / ".hunspell_en_US";
  const std::string text = "Tandrelish words are zorbly.";
  {
    auto service = NewHunspellService({.personal = personal, .post = {}});
    // Both "Tandrelish" and "zorbly" are unknown at first, which shows that the single finding
    // left after Learn is due to the learning.
    ASSERT_EQ(service->Check(text).size(), 2u);
    ASSERT_TRUE(service->Learn("Tandrelish").has_value());
    EXPECT_EQ(AsCharacters(text, service->Check(text)), (std::vector<std::pair<std::string, int>>{{"zorbly", 21}}));
  }
  std::ifstream in(personal);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "Tandrelish\n");
  struct stat st {};
  ASSERT_EQ(::stat(personal.c_str(), &st), 0);
  // The file did not exist before Learn, so its mode is the one given at creation: the words a
  // person has learnt are readable by that person alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // hunspell's own program reads the word back from the same file...
  EXPECT_EQ(HunspellProgram(home, text), (std::vector<std::pair<std::string, int>>{{"zorbly", 21}}));
  // ...and a new service reads the program's other entry forms as it does.
  home.Write(".hunspell_en_US", "Tandrelish\nzorbly/work\n*words\n");
  // The personal dictionary is read only in the constructor, so the rewritten file needs a new
  // service.
  auto again = NewHunspellService({.personal = personal, .post = {}});
  const std::string more = "Tandrelish words are zorbly, not zorblys.";
  const auto program = HunspellProgram(home, more);
  // The program's answer is the reference here; the line after pins it, so that the two cannot
  // agree on an unexpected result.
  EXPECT_EQ(AsCharacters(more, again->Check(more)), program);
  EXPECT_EQ(program, (std::vector<std::pair<std::string, int>>{{"zorblys", 33}}));
}

TEST(Hunspell, KnownWordsAreRightAndNeverKept) {
  TempDir home;
  const std::string personal = home / ".hunspell_en_US";
  const std::string text = "Tandrel read the project.";
  // Without the known list the name is flagged, so the empty result below comes from that list and
  // not from the dictionary.
  ASSERT_EQ(NewHunspellService({.personal = personal, .post = {}})->Check(text).size(), 1u);
  auto service = NewHunspellService({.personal = personal, .post = {}, .known = {"Tandrel"}});
  EXPECT_TRUE(service->Check(text).empty());
  // Known words go only to hunspell in memory; the personal file is created by Learn alone.
  EXPECT_FALSE(std::filesystem::exists(personal));
}

TEST(Hunspell, BadWordsAreNotLearnt) {
  TempDir home;
  const std::string personal = home / ".hunspell_en_US";
  auto service = NewHunspellService({.personal = personal, .post = {}});
  // Each of these would be lost or read back as something else from a file of one entry a line:
  // "*forbidden" as a refusal, "with/slash" as a word with a model.
  for (std::string_view w : {"", "two words", "line\nbreak", "*forbidden", "with/slash", "bad\xff"}) {
    SCOPED_TRACE(w);
    EXPECT_FALSE(service->Learn(w).has_value());
  }
  // Learn refuses before it opens the file, so not even an empty one is left behind.
  EXPECT_FALSE(std::filesystem::exists(personal));
}

TEST(Hunspell, WithoutADictionaryNothingShows) {
  TempDir home;
  Loop loop;
  auto service = NewHunspellService({.aff = home / "none.aff", .dic = home / "none.dic",
                                     .personal = home / ".hunspell_en_US",
                                     .post = [&](std::function<void()> f) { loop.Post(std::move(f)); }});
  EXPECT_FALSE(service->Present());
  EXPECT_TRUE(service->Check("Thiss").empty());
  EXPECT_TRUE(service->Suggestions("Thiss", 0, 5).empty());
  EXPECT_FALSE(service->Learn("word").has_value());
  bool answered = false;
  service->RequestCheck("Thiss", [&](std::vector<SpellFinding> f) { answered = f.empty(); });
  // The answer is known at once, yet it must wait in the loop until Drain runs it.
  EXPECT_FALSE(answered);
  loop.Drain([] {});
  EXPECT_TRUE(answered);
}

// An answer that came inside the request call would deadlock a caller that
// requests under the lock its answer takes; every answer is posted instead.
// The dictionary of the person's locale among those installed; English when
// the locale names none of them.
TEST(Hunspell, TheDictionaryOfTheLocale) {
  TempDir tmp;
  // Empty files are enough: HunspellFor looks at names and at whether the .aff is a regular file,
  // and never opens a dictionary.
  for (std::string_view name : {"de_AT", "de_DE", "en_GB", "en_US", "pt_BR"})
    for (std::string_view ext : {".aff", ".dic"}) std::ofstream(tmp.Path() + "/" + std::string(name) + std::string(ext)) << "";
  std::ofstream(tmp.Path() + "/fr_FR.dic") << "";  // no .aff: not installed
  struct Case {
    std::string_view name, locale, chosen;
  };
  const Case cases[] = {
      {"language and territory", "de_DE.UTF-8", "de_DE"},
      {"another territory of the language", "de_CH.UTF-8", "de_AT"},
      {"a language alone", "pt", "pt_BR"},
      {"a modifier", "en_GB.UTF-8@euro", "en_GB"},
      {"a language not installed", "fr_FR.UTF-8", "en_US"},
      {"the C locale", "C.UTF-8", "en_US"},
      {"none", "", "en_US"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For "de_CH.UTF-8" the codeset is cut off, "de_CH" is not installed, and the first name
    // starting with "de_" in sorted order is de_AT. For "C.UTF-8" the name becomes empty, which
    // leads straight to English.
    const HunspellOptions o = HunspellFor(c.locale, tmp.Path(), "/home/ann");
    EXPECT_EQ(o.dic, tmp.Path() + "/" + std::string(c.chosen) + ".dic");
    EXPECT_EQ(o.aff, tmp.Path() + "/" + std::string(c.chosen) + ".aff");
    EXPECT_EQ(o.personal, "/home/ann/.hunspell_" + std::string(c.chosen));
  }
  // English of another territory when en_US is missing; the English paths,
  // which make no service, when no dictionary is installed at all.
  TempDir gb;
  for (std::string_view ext : {".aff", ".dic"}) std::ofstream(gb.Path() + "/en_GB" + std::string(ext)) << "";
  // Neither ja_JP nor another "ja" is there, and en_US is missing too, so the search ends at the
  // first "en_" name.
  EXPECT_EQ(HunspellFor("ja_JP.UTF-8", gb.Path(), "").dic, gb.Path() + "/en_GB.dic");
  TempDir none;
  const HunspellOptions o = HunspellFor("de_DE.UTF-8", none.Path(), "");
  EXPECT_EQ(o.dic, none.Path() + "/en_US.dic");
  EXPECT_TRUE(o.personal.empty());
  EXPECT_FALSE(NewHunspellService(o)->Present());
}

TEST(Hunspell, AnswersArriveAfterTheRequestReturns) {
  TempDir home;
  // Declared before the service, so destroyed after it: the service's destructor joins the worker,
  // which may still be posting to this loop.
  Loop loop;
  auto service = NewHunspellService(
      {.personal = home / ".hunspell_en_US", .post = [&](std::function<void()> f) { loop.Post(std::move(f)); }});
  EXPECT_FALSE(service->OffersCompletion());
  std::mutex mu;
  std::string completion = "unset";
  std::vector<SpellFinding> findings;
  int answers = 0;
  {
    // Held across both requests. The answers lock the same non-recursive mutex, so one run inside
    // a request call would deadlock here.
    std::lock_guard lock(mu);
    service->RequestCompletion("Hel", 3, [&](std::string c) {
      std::lock_guard l(mu);
      completion = std::move(c);
      ++answers;
    });
    service->RequestCheck("Thiss is", [&](std::vector<SpellFinding> f) {
      std::lock_guard l(mu);
      findings = std::move(f);
      // Only this answer stops the loop, so the test counts on the completion's answer running
      // first: it is posted before the check is even queued.
      if (++answers == 2) loop.Stop();
    });
    // The worker may have finished the check by now, but its answer is only posted; it runs on
    // this thread once the loop does.
    EXPECT_EQ(answers, 0);
  }
  loop.Run([] {});
  EXPECT_EQ(completion, "");
  EXPECT_EQ(findings, (std::vector<SpellFinding>{{0, 5, false, {}}}));
}

TEST(FakeSpelling, KeepsSuggestionsPerTextAndRange) {
  testing::FakeSpelling fake({{"teh", {"the", "tech"}}});
  const std::string text = "teh cat teh";
  EXPECT_EQ(fake.Check(text), (std::vector<SpellFinding>{{0, 3, false, {}}, {8, 11, false, {}}}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fake.Suggestions(text, 0, 3), (std::vector<std::string>{"the", "tech"}));
  EXPECT_EQ(fake.suggestion_calls, 1);
  fake.Suggestions(text, 8, 11);
  fake.Suggestions("teh", 0, 3);
  // Three requests for one range cost one call; another range of the same text and then another
  // text cost one more each, which makes 3.
  EXPECT_EQ(fake.suggestion_calls, 3);
  ASSERT_TRUE(fake.Learn("teh").has_value());
  EXPECT_TRUE(fake.Check(text).empty());
  bool answered = false;
  fake.RequestCompletion("x", 1, [&](std::string) { answered = true; });
  EXPECT_FALSE(answered);
  // One closure was waiting, the completion's: the fake, like the real service, holds the answer
  // back until posted work is run.
  EXPECT_EQ(fake.RunPosted(), 1u);
  EXPECT_TRUE(answered);
}

TEST(SpellMarkedText, MisspellingsAreUnderlined) {
  TempDir home;
  auto service = NewHunspellService({.personal = home / ".hunspell_en_US", .post = {}});
  const std::string text(kParagraph.substr(0, kParagraph.find(" See ")));
  const auto findings = service->Check(text);
  testing::Harness h([&](Ui& ui) {
    Style page;
    page.padding = Edges(12);
    page.background = Color::Rgb(0xffffff);
    page.grow = 1;
    ui.Column("page", page, [&] {
      TextStyle ts;
      ts.size = 14;
      SpellMarkedText(ui, "prose", text, ts, findings, Color::Rgb(0xd0312d));
    });
  }, {420, 80});
  h.Step(2);
  Painter p;
  PaintTree(h.tree(), p);
  size_t waves = 0;
  // Adds 1 for each stroked path in the display list; the text itself is not drawn as one, so
  // these are the underlines.
  for (const auto& op : p.list().ops) waves += std::holds_alternative<DisplayList::StrokePath>(op);
  // At least, not exactly: a finding that wraps over two lines is drawn as two waves.
  EXPECT_GE(waves, findings.size());
  EXPECT_TRUE(testing::ExpectPicture("spelling-underline", p.list(), 420, 80));
}

}  // namespace
}  // namespace tandrel::ui::fw
