/*
 * Runs linkNote over a table of checks, one for each outcome and wording, and compares the text
 * and the error. Further checks cover the fields the table leaves out and the two helpers called
 * directly.
 */
#include "ui/shell/review/link_notes.h"

#include <gtest/gtest.h>

namespace tandrel::ui::shell {
namespace {

TEST(LinkNote, WordsEachStateOfTheCheck) {
  std::string full = "0123456789abcdef0123456789abcdef01234567";
  // Starts from a finished check at HEAD and lets each case change only what it is about. The end
  // time is needed: without it, a check that is neither running nor failed gives an empty note.
  auto check = [](auto f) {
    app::LinkCheck c;
    c.Commit = "HEAD";
    c.Ended = "2026-03-07T09:30:00Z";
    f(c);
    return c;
  };
  struct noteCase {
    std::string name;
    app::LinkCheck check;
    std::string text, err;
  };
  // A note has either a text or an error, or neither when the check never ran or has no end time.
  // The case after a capture uses the full 40-digit hash and expects its first 7 digits, with "the
  // map's" before them because Why is "map".
  std::vector<noteCase> cases = {
      {"moved, gone and a failure", check([](app::LinkCheck& c) {
         c.Links = 3;
         c.Comments = {"a", "b"};
         c.Updated = {{"x1", "moved"}, {"x2", "orphaned"}};
         c.Failed = 1;
       }),
       "Checked 3 links in 2 comments at HEAD: 1 moved, 1 gone; 1 couldn't be checked.", ""},
      {"after a capture, no changes", check([&](app::LinkCheck& c) {
         c.Commit = full;
         c.Why = "map";
         c.Links = 1;
         c.Comments = {"a"};
       }),
       "Checked 1 link in 1 comment at the map's 0123456: no changes.", ""},
      {"several failures", check([](app::LinkCheck& c) {
         c.Links = 5;
         c.Comments = {"a"};
         c.Failed = 3;
       }),
       "Checked 5 links in 1 comment at HEAD: no changes; 3 couldn't be checked.", ""},
      {"no links", check([](app::LinkCheck& c) { c.Comments = {"a"}; }), "No open comments have code links to check.",
       ""},
      {"running", check([](app::LinkCheck& c) {
         c.Running = true;
         c.Links = 4;
         c.Comments = {"a", "b", "c"};
       }),
       "Checking 4 links in 3 comments at HEAD…", ""},
      {"error only", check([](app::LinkCheck& c) {
         c.Links = 4;
         c.Err = "git broke";
       }),
       "", "Couldn't check links: git broke"},
      {"a branch and an error with hidden characters", check([](app::LinkCheck& c) {
         c.Commit = "fix\u202eup";
         c.Running = true;
         c.Links = 1;
         c.Comments = {"a"};
       }),
       "Checking 1 link in 1 comment at fix\u202Eup…", ""},
      {"an error with hidden characters", check([](app::LinkCheck& c) { c.Err = "no file \u202eevil"; }), "",
       "Couldn't check links: no file \u202Eevil"},
      {"unknown state after the known ones", check([](app::LinkCheck& c) {
         c.Links = 3;
         c.Comments = {"a"};
         c.Updated = {{"x1", "stale"}, {"x2", "stale"}, {"x3", "zapped"}};
       }),
       "Checked 3 links in 1 comment at HEAD: 2 best guess, 1 zapped.", ""},
      {"never ran", app::LinkCheck{}, "", ""},
      {"no end time", check([](app::LinkCheck& c) {
         c.Ended.clear();
         c.Links = 2;
       }),
       "", ""},
  };
  for (const auto& c : cases) {
    auto n = linkNote(c.check);
    EXPECT_EQ(n.Text, c.text) << c.name;
    EXPECT_EQ(n.Err, c.err) << c.name;
  }
  // The first case has two updated anchors, x1 and x2, so the note marks two, and the comments are
  // passed on in order. An end time that differs from the default shows that it was parsed.
  auto n = linkNote(cases[0].check);
  EXPECT_EQ(n.Updated.size(), 2u);
  EXPECT_EQ(n.Comments, (std::vector<std::string>{"a", "b"}));
  EXPECT_NE(n.Ended, comments::Time{});
}

TEST(LinkNote, MovedWordsKeepTheBadgeOrder) {
  EXPECT_EQ(movedWords({}), "no changes");
  // The order follows the badge table and not the counts: 1 in place comes before 3 changed and 2
  // gone.
  EXPECT_EQ(movedWords({{"orphaned", 2}, {"anchored", 1}, {"changed", 3}}), "1 in place, 3 changed, 2 gone");
  // Zero takes the plural, and thousands get a comma.
  EXPECT_EQ(linkScope(1200, 0), "1,200 links in 0 comments");
}

}  // namespace
}  // namespace tandrel::ui::shell
