// What an empty map says: the explanation of a search or code query that
// draws nothing, and the "No journeys yet" prompt with what a capture would
// do and its buttons.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "app/capture/capture_question.h"
#include "app/map/map.h"
#include "app/root/project.h"

namespace tandrel::ui::shell {

// Why the map is empty; empty when nothing explains it.
std::string emptyText(const app::Map& m);
// The code-query words for an empty map.
std::string ranEmpty(const app::Ran& r, size_t found);
// "Captures sign-in and checkout at 0123456."; empty without a question or commit.
std::string captureWillWords(const app::CaptureQuestion* q);
// Whether the empty canvas already prompts to capture.
bool canvasAsksToCapture(const app::Map& m);

// The empty state handed to a canvas.
struct emptyPrompt {
  std::string title, text;
  std::string action;
  std::function<void()> onAction;
  std::string secondary;
  std::function<void()> onSecondary;
};

// The commands the prompt's buttons run; any may be empty.
struct emptyCommands {
  std::function<void()> capture, captureOptions, setUpCapture, showPlan;
};

// The prompt for the project; q is the capture sheet's question, or none.
emptyPrompt mapEmpty(const app::Project& p, const app::CaptureQuestion* q, const emptyCommands& run);

class workspace;

// The lead map's empty prompt (map_empty.cpp): what a capture would do,
// asked once per project, and the commands of its buttons.
class EmptyMap {
 public:
  explicit EmptyMap(workspace& ws) : ws(ws) {}
  workspace& ws;

  // The empty canvas of this map already prompts to capture.
  bool mapAsksToCapture(const app::Map& m) const;
  // Asks once per project, quietly, what a capture would do, for the prompt.
  void askWhatCaptureWillDo(app::Project& p);

  bool willAsked = false;
  // The capture sheet's question, kept here until that sheet is.
  std::shared_ptr<const app::CaptureQuestion> captureQuestion;
  emptyCommands run;
};

}  // namespace tandrel::ui::shell
