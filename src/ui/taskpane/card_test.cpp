// What a task card offers: its own buttons in each state, its mark, words
// and fact pills.
#include "ui/taskpane/card.h"

#include <gtest/gtest.h>

#include <functional>

namespace tandrel::ui::taskpane {
namespace {

// Checks the functions that decide what a card shows, with no view built: the tests fill a Card,
// call functions such as controlsOf, cardMark, cardWords and factPills, and compare the results.
// Three tests run tables of named cases, where a case states just what differs from a baseline;
// SCOPED_TRACE puts its name into a failure. summary flattens a CardControls into words in a fixed
// order, so one string comparison proves both which of the listed controls are on and which are
// off.
std::string summary(const CardControls& c) {
  std::string out;
  auto add = [&out](bool on, const char* what) {
    // The space goes in front of the second and later words, so no controls give "" and two give
    // "retry view-run".
    if (on) out += (out.empty() ? "" : " ") + std::string(what);
  };
  add(c.stop, "stop");
  add(c.giveTo, "give");
  add(c.runLine, "run-line");
  add(c.retry, "retry");
  // run is a label, not a flag. A text other than these two would add nothing to the summary.
  add(c.run == "View Run", "view-run");
  add(c.run == "Answer", "answer");
  add(c.reply, "reply");
  return out;
}

TEST(Card, ButtonsByState) {
  struct Case {
    const char* name;
    std::function<void(Card&, Data&, Actions&)> set;
    bool hovered;
    const char* want;
  } cases[] = {
      {"a plain card offers nothing", [](Card&, Data&, Actions&) {}, true, ""},
      {"a givable card while hovered", [](Card& c, Data&, Actions&) { c.Give = true; }, true, "give"},
      {"not hovered: no end-of-line button", [](Card& c, Data&, Actions&) { c.Give = c.Stop = true; }, false, ""},
      {"Stop wins over Give To", [](Card& c, Data&, Actions&) { c.Give = c.Stop = true; }, true, "stop"},
      {"no one to give to", [](Card& c, Data& d, Actions&) { c.Give = true; d.Agents.clear(); }, true, ""},
      {"a session to join is someone",
       [](Card& c, Data& d, Actions&) {
         // With the agents cleared, the session is what keeps Give To on. The next case holds the
         // same session but takes OnAddToSession away, and the button goes.
         c.Give = true;
         d.Agents.clear();
         d.Sessions = {{"s1", "Claude", "2 tasks"}};
       },
       true, "give"},
      {"sessions without OnAddToSession are no one",
       [](Card& c, Data& d, Actions& a) {
         c.Give = true;
         d.Agents.clear();
         d.Sessions = {{"s1", "Claude", "2 tasks"}};
         a.OnAddToSession = nullptr;
       },
       true, ""},
      {"Add Agent is someone",
       [](Card& c, Data& d, Actions& a) {
         c.Give = true;
         d.Agents.clear();
         a.OnAddAgent = [] {};
       },
       true, "give"},
      {"Stop without OnStop falls back to Give To",
       [](Card& c, Data&, Actions& a) {
         // Both flags are set as in the case where Stop wins; the missing callback alone turns
         // "stop" into "give".
         c.Give = c.Stop = true;
         a.OnStop = nullptr;
       },
       true, "give"},
      {"a live run that can be opened",
       [](Card& c, Data&, Actions&) {
         // This case runs with hovered false: the state line's button does not wait for the
         // pointer, unlike Stop and Give To.
         c.Live = "Editing login.swift";
         c.Session = true;
       },
       false, "run-line"},
      {"a live run without OnSession", [](Card& c, Data&, Actions& a) {
         c.Live = "Editing";
         c.Session = true;
         a.OnSession = nullptr;
       },
       false, ""},
      {"a question in a run: Answer, and the line is no button",
       [](Card& c, Data&, Actions&) {
         // Live and Session are set as in the "run-line" case; adding Ask moves the way into the
         // run from the line to the Answer button.
         c.Ask = "Which colour?";
         c.Live = "Waiting";
         c.Session = true;
       },
       false, "answer"},
      {"a question without a run: Reply", [](Card& c, Data&, Actions&) { c.Ask = "Which colour?"; }, false, "reply"},
      {"a question without OnOpen: nothing",
       [](Card& c, Data&, Actions& a) {
         c.Ask = "Which colour?";
         a.OnOpen = nullptr;
       },
       false, ""},
      {"a failed run with its agent listed: Retry and View Run",
       [](Card& c, Data&, Actions&) {
         // Retry needs a failed status, Give, and an AgentID found in d.Agents. The two cases
         // below each break one of the last two.
         c.Status = "failed";
         c.Ask = "Build failed";
         c.Give = c.Session = true;
         c.AgentID = "cl";
       },
       false, "retry view-run"},
      {"a failed run whose agent is gone: no Retry, and no Reply",
       [](Card& c, Data&, Actions&) {
         c.Status = "failed";
         c.Ask = "Build failed";
         c.Give = true;
         c.AgentID = "gone";
       },
       false, ""},
      {"a failed card that cannot be given: no Retry",
       [](Card& c, Data&, Actions&) {
         c.Status = "failed";
         c.Ask = "Build failed";
         c.AgentID = "cl";
         c.Session = true;
       },
       false, "view-run"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The baseline is an open card, one agent "cl" and the callbacks the cases rely on, so most
    // cases take something away. OnAddAgent stays unset until the case about it.
    Card c;
    c.ID = "a";
    c.Status = "open";
    Data d;
    d.Agents = {{"cl", "Claude"}};
    Actions a;
    a.OnOpen = a.OnStop = a.OnSession = [](const std::string&) {};
    a.OnGive = a.OnAddToSession = [](const Ids&, const std::string&) { return std::string(); };
    // Runs after the defaults are in place, so a case can null a callback or clear the agents.
    k.set(c, d, a);
    EXPECT_EQ(summary(controlsOf(c, d, a, k.hovered)), k.want);
  }
}

TEST(Card, MarkWordsAndLabel) {
  struct Case {
    const char* name;
    std::function<void(Card&)> set;
    std::string_view symbol, words;
  } cases[] = {
      {"a written task file on an open card", [](Card& c) { c.TaskFile = true; }, "circle.dashed", "Task written"},
      {"a queued card", [](Card& c) { c.Status = "sent"; }, "arrow.up.circle", "Queued"},
      {"a dismissed card", [](Card& c) { c.Status = "dismissed"; }, "circle.slash", "Dismissed"},
      {"the state line speaks instead",
       [](Card& c) {
         // TaskFile alone gave a mark in the first case. Here Ask and Live are both set, and
         // symbol and words must both come back empty.
         c.TaskFile = true;
         c.Ask = "Which?";
         c.Live = "Working";
       },
       "", ""},
      {"a task file on a resolved card", [](Card& c) {
         c.TaskFile = true;
         c.Status = "resolved";
       },
       "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Card c;
    c.Status = "open";
    k.set(c);
    const CardMark m = cardMark(c);
    EXPECT_EQ(m.symbol, k.symbol);
    EXPECT_EQ(m.words, k.words);
  }
  Card c;
  c.Number = 3;
  for (const char* text : {"", "---", "![](a.png)"}) {
    // None of these leaves a word once the markup is gone: an empty text, a rule, and an image
    // without a description.
    c.Text = text;
    EXPECT_EQ(cardLabel(c), "Comment 3: No text") << text;
  }
  // The emphasis marks are taken out and the second paragraph is left off.
  c.Text = "First *half*\n\nSecond half";
  EXPECT_EQ(cardWords(c), "First half");
  // A NUL stays a NUL, for the card to draw its mark, not U+FFFD.
  c.Text = std::string("a\0b *c*", 7);
  // Both lengths are spelled out because a string made from the bare literal would end at the NUL,
  // after "a".
  EXPECT_EQ(cardWords(c), std::string("a\0b c", 5));
  // Screen is still empty here, so the flow stands in for it. Once Screen is set below it wins,
  // though Flow is still there.
  c.Flow = "Checkout";
  EXPECT_EQ(screenWords(c), "in Checkout");
  c.Screen = "Cart";
  EXPECT_EQ(screenWords(c), "Cart");
}

// A comment of 100,000 characters, in words or as one unbroken word: its
// title is cut (more than two lines) and its words are those of its start,
// as for the same comment a few thousand characters long.
TEST(Card, ALongCommentsTitleIsCutFromItsStart) {
  // The phrase is 29 characters long, so the loop ends after 3,449 rounds with 100,021 characters.
  std::string prose;
  while (prose.size() < 100000) prose += "the gift card total is wrong ";
  struct Case {
    const char* name;
    std::string text;
    bool cut;
  };
  const Case cases[] = {{"prose", prose, true}, {"one word", std::string(100000, 'x'), true},
                        {"a few words", "Gift card total", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Card c;
    c.Text = k.text;
    const std::string words = cardWords(c);
    EXPECT_EQ(titleCut(words, 300), k.cut);
    // At most the first 1,000 bytes are compared, as cardWords may give back less than the whole
    // comment.
    EXPECT_TRUE(k.text.starts_with(words.substr(0, 1000)));
    Card shorter;
    // For "a few words" the cut at 5,000 leaves the whole text, so that case compares like with
    // like.
    shorter.Text = k.text.substr(0, 5000);
    EXPECT_EQ(titleCut(cardWords(shorter), 300), k.cut);
  }
}

TEST(Card, FactPillsFitTheLine) {
  Card c;
  c.Number = 12;
  c.Screen = "Login";
  struct Case {
    const char* name;
    std::string screen, epic;
    float colW;
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {"one pill is simply shown", "Login", "", 204, {"Login"}, {}},
      {"an epic named like the screen but for case is one pill", "Login", "LOGIN", 340, {"Login"}, {}},
      {"both fit a wide column", "Login", "Onboarding", 340, {"Login", "Onboarding"}, {}},
      {"the second does not fit a narrow column", "A rather long screen name", "Onboarding", 240,
       {"A rather long screen name"}, {"Onboarding"}},
      {"no screen: the epic alone", "", "Onboarding", 204, {"Onboarding"}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The card is shared by the cases; Screen is the one field they reset, and Number stays 12
    // throughout.
    c.Screen = k.screen;
    const FactPills p = factPills(c, k.epic, k.colW);
    EXPECT_EQ(p.shown, k.shown);
    // Pills that do not fit must be reported here, not just left out of shown.
    EXPECT_EQ(p.hidden, k.hidden);
  }
}

}  // namespace
}  // namespace tandrel::ui::taskpane
