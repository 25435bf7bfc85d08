// Task rings: the coloured ring around a map frame that carries comments,
// one part per group of comment states (red, amber, blue, grey), and the key
// that tells when rings and pins must be put on a canvas again without a new
// scene.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/map/map.h"
#include "app/root/project.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/shell/window/task_state.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// "1 asks you", "2 ask you, 1 stopped", "1 stopped"; empty when both are 0.
std::string needYouWords(int asks, int stopped);

// The ring of one frame from its pins, in pin order.
canvas::Ring ringOf(const theme::Tokens& tk, const std::vector<const app::MapPin*>& pins,
                    const taskLookup& tasks, const std::set<std::string>& asking);

// A ring for every frame id that has at least one pin.
std::map<std::string, canvas::Ring> cardRings(const theme::Tokens& tk, const taskLookup& tasks,
                                              const std::set<std::string>& asking, const app::Map& m);

// Puts the map's pins and rings on a canvas without a new scene; frames
// without a ring get none.
void markTasks(canvas::Canvas& cv, const theme::Tokens& tk, const taskLookup& tasks,
               const std::set<std::string>& asking, const app::Map& m);

class workspace;

// Each comment's task state, the comments agents ask about now and the
// task watch's counter: the open project's own (taskSeams), which tests
// replace; and the key they make together, which moves whenever the marks
// must be put on the canvases again.
class TaskMarks {
 public:
  explicit TaskMarks(workspace& ws) : ws(ws) {}
  workspace& ws;

  // Fills the seams from the open project.
  void taskSeams();
  int64_t marksSeen(app::Project& p);

  taskLookup taskFor;
  std::function<std::set<std::string>()> askingNow;
  std::function<int64_t()> tasksSeen;
  std::string asking;  // the asked-about comments, sorted, as one text
  int64_t askingMoves = 0;
};

}  // namespace tandrel::ui::shell
