// An epic's page: where it sits on the plan, its brief fields, planned
// screens, evidence, the journey it reworks and the decisions the person took
// when an agent asked; the Markdown brief handed to a coding agent; and the
// hand-off checklist of what the agent will be given. Pure; never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/collab.h"
#include "plan/inbox.h"
#include "plan/table.h"

namespace tandrel::plan {

// A question an agent asked in a comment's thread, with the person's answer.
struct Decision {
  std::string Comment;  // the comment's id
  std::string Question;
  std::string Answer;
  std::string Asker;
  std::string Answerer;
  std::string At;  // the answer's time
  bool operator==(const Decision&) const = default;
};

// Which part of the brief a checklist line is about.
enum class BriefPart : int { Summary = 0, Screens = 1, Exclusions = 2, Appetite = 3, Signals = 4 };

// One line of the hand-off checklist.
struct Get {
  BriefPart Part = BriefPart::Summary;
  std::string Words;
  bool Has = false;  // the brief has this part
  std::string So;    // what the agent will do
  bool operator==(const Get&) const = default;
};

struct Page : Epic {
  std::string Area;
  std::string Objective;
  plan::Column Column = plan::Column::Later;
  std::string Why;
  std::string Appetite;
  std::vector<std::string> NotDoing;  // one exclusion an entry
  std::vector<Screen> Screens;
  std::vector<Signal> Evidence;
  std::vector<std::string> CommentIDs;
  std::optional<Journey> Today;
  std::vector<Decision> Decisions;

  // The Markdown brief. People's and agents' words go in as quotes; the
  // single-line fields (names, area, objective, appetite, screen names and
  // keys, attributions) are put on one line, so that a line break in them
  // cannot start a section of the brief.
  std::string Brief() const;
  // The same brief appended to out.
  void AppendBrief(std::string& out) const;
  // Four or five lines: summary, screens, exclusions, appetite, and signals
  // when one is included.
  std::vector<Get> Gets() const;
  bool operator==(const Page&) const = default;
};

// None when no epic has the id.
std::optional<Page> BuildPage(std::string_view epic_id, const Input& in);
// The page of an epic the caller holds; the input's Epics are not read.
Page BuildPageOf(const store::Epic& epic, const Input& in);
// The same page written over one the caller keeps: its lists and texts are
// assigned where they are, so a page built again and again reuses their
// memory rather than allocating and freeing it each time.
void BuildPageInto(Page& page, const store::Epic& epic, const Input& in);

// The agent questions ("**Question**" first) in one comment's thread that
// somebody else answered before the next question.
std::vector<Decision> DecisionsOf(std::string_view comment_id,
                                  const std::vector<model::ThreadEntry>& entries);

// The text's lines, trimmed, empty ones left out.
std::vector<std::string> Lines(std::string_view text);

// Inside the package.

// Each line of the text as a quoted line of the brief ("  > "). Call it as
// plan::quoted: on a std::string, argument lookup would pick std::quoted.
std::string quoted(std::string_view text);
// Runs of white space, line breaks included, made one blank; both ends trimmed.
std::string oneLine(std::string_view text);

}  // namespace tandrel::plan
