// What a task card shows, as plain rules the view draws from: the status's
// tone and symbol, the card mark and type mark, the card's words and labels,
// which of its own buttons it offers, and which fact pills fit its line.
// UI thread only; nothing here draws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/taskpane/board.h"

namespace tandrel::ui::taskpane {

// The theme tone and symbol of a comment status.
int statusTone(std::string_view status);
std::string_view statusSymbol(std::string_view status);

// The mark before a card's facts: none (empty symbol) while the state line
// speaks, else a written task file, a queued or a dismissed comment.
struct CardMark {
  std::string_view symbol, words;
  int tone = 0;
  bool mutedWords = false;  // the words in the muted colour, not the tone's
};
CardMark cardMark(const Card& c);

// "Bug", "Task", "Feature" with their tones; empty for any other type.
std::string_view typeName(std::string_view type);
int typeTone(std::string_view type);

// The first plain paragraph of the text, as written (a NUL kept, for the card
// to draw its mark); "No text" when there is none.
std::string cardWords(const Card& c);
// "Comment %d: %s".
std::string cardLabel(const Card& c);
// The screen, else "in " and the flow, else empty.
std::string screenWords(const Card& c);

// The card's title is cut: its words at 13 pt, weight 500, need more than
// two lines at the width a column of colW gives them.
bool titleCut(std::string_view words, float colW);

// An agent, a session to join, or a way to add an agent.
bool someoneToGive(const Data& d, const Actions& act);

// The card's own controls in this frame. Stop and Give To end the facts line
// only while the card is hovered (or its Give To menu was open); the state
// line is a View Run button for a live run without a question; the answers
// row (under a question) holds Retry, then View Run or Answer, else Reply.
struct CardControls {
  bool stop = false, giveTo = false;
  bool runLine = false;
  bool retry = false;
  std::string run;  // "View Run", "Answer" or empty
  bool reply = false;
};
CardControls controlsOf(const Card& c, const Data& d, const Actions& act, bool hovered);

// Which of the fact pills (screen words, then epic name) fit a card's line
// at colW: the first always, a later one only in the room that is left.
struct FactPills {
  std::vector<std::string> shown, hidden;
};
FactPills factPills(const Card& c, const std::string& epic, float colW);

}  // namespace tandrel::ui::taskpane
