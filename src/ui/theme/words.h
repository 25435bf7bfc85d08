// The words and labels shown across the interface: relative and absolute
// times, link counts, clipped and quoted excerpts of outside text, plain
// paragraphs of Markdown, distinguishing path labels, front-cut text, shell
// command lines. All pure but
// CutHead (it measures text on the UI thread) and the plain-paragraph memo.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/ui.h"

namespace tandrel::ui::theme {

using Time = std::chrono::system_clock::time_point;

// RFC 3339 with or without fractional seconds ("2026-03-07T09:30:00Z",
// "2026-03-07T09:30:00.25+01:00"); nullopt when it does not parse.
std::optional<Time> ParseTime(std::string_view text);

// Day and month words come from the local time zone. The zero Time is the
// epoch's (Time{}).
std::string Ago(Time now, Time t);
std::string AgoStamp(Time now, std::string_view t);
std::string ShortAgo(Time now, Time t);
std::string AgoWords(Time now, Time t);
std::string Day(Time now, Time t);
std::string EditedHelp(std::string_view t);

std::string LinksWords(int count, int in_place);
std::string LineWalkByHand(std::string_view commit);
std::string TrustLabel(std::string_view action, bool trusted);
// The first character upper-cased (Unicode simple mapping); unchanged when
// empty or not starting with valid UTF-8.
std::string Capitalized(std::string_view s);

// Outside text on one line, at most limit characters as drawn (each hidden
// character as its mark, which the framework draws) with "…" at a cut; a
// hidden character is kept or cut whole.
std::string Clipped(std::string_view text, int limit);
// Clipped, with curly double quotes made straight.
std::string Quoted(std::string_view text, int limit);

// The plain paragraphs of a Markdown text joined with line breaks, through a
// process-wide memo that clears itself whole past 4 MiB of keys.
std::string PlainParagraphs(std::string_view markdown);
// The first of those paragraphs; empty when there is none.
std::string PlainText(std::string_view markdown);
inline constexpr std::size_t kPlainParagraphsMemoBytes = 4 * 1024 * 1024;
struct MemoSize {
  std::size_t entries = 0, key_bytes = 0;
};
MemoSize PlainParagraphsMemo();

std::vector<std::string> PathLabels(const std::vector<std::string>& paths);
std::vector<std::string> CompactPathLabels(const std::vector<std::string>& paths);

// The text, or "…" and its tail, fitting width at the font size in the
// default font. UI thread.
std::string CutHead(const fw::Ui& ui, std::string_view text, float font_size, float width);

std::string ShellQuote(std::string_view arg);
std::string ShellWords(const std::vector<std::string>& args);

// Whether the character starting at byte pos of text is hidden (drawn as its
// mark by every element; views never mark text themselves).
bool HiddenAt(std::string_view text, std::size_t pos);

}  // namespace tandrel::ui::theme
