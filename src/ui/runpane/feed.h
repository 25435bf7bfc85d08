// The feed's text and time functions and the offered options and actions,
// shared by the pane's rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/runpane/records.h"

namespace tandrel::ui::runpane {

// Invalid UTF-8 made U+FFFD, then at most n characters and "…".
std::string clip(std::string_view s, size_t n);
// A block of outside text: clipped to 65,536 characters.
std::string words(std::string_view s);
// What was sent to an agent, as its words were written: the task's marks of
// hidden characters ("⟦U+202E⟧") are those characters again, drawn as their
// marks once like any text, and the backslashes with which the task
// escaped its own lines are left out, while the quoted comment and code in
// backticks keep every backslash they were written with; clipped as words are.
std::string sentWords(std::string_view s);
// The same text for the Markdown view: the marks made characters as there,
// the task's escapes kept for the view to read.
std::string sentMarkdown(std::string_view s);
// A Markdown text's folded form: the words its view draws (each block's
// text, code lines as written) run together into one paragraph, with none
// of its marks ("#", "```"), so a cut to three lines is three lines of words.
std::string markdownWords(std::string_view markdown);
// One line of outside text, at most n characters.
std::string oneLine(std::string_view s, int n);
// Blank lines removed.
std::string squeeze(std::string_view s);
// "12 sec", "3 min", "2 h"; empty for 0 or less.
std::string took(int64_t nanoseconds);
// Local HH:MM:SS; empty for an unset time.
std::string clock(Time t);
// The question's offered options, allow kinds first, at most eight.
std::vector<Option> options(const Data& d);
// The first allow-once option, else the first allow-always one; -1: none.
int primaryOption(const std::vector<Option>& options);
// The end report's offered actions, at most six.
std::vector<Action> actions(const Data& d);
std::string branch(const End& e);
std::string_view phaseWord(int phase);
int phaseTone(int phase);
std::string_view toolSymbol(int tool);

}  // namespace tandrel::ui::runpane
