// Tables the window shell sets once at start and other parts of the window
// read: scale names, the parts of a task ring, the default task board
// columns, the version pattern and the delays of the memory release.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::ui::shell {

// "gap" → "Gaps" … by scale kind; empty for an unknown kind.
std::string_view scaleName(std::string_view kind);

// A part of a task ring: the comment statuses it counts, its tone, its words.
struct ringPart {
  std::vector<std::string> has;
  int tone = 0;
  std::string words;
};
const std::vector<ringPart>& ringParts();

// A column of the Tasks pane's board.
struct taskColumn {
  std::string ID, Title, Help;
  int Tone = 0;
  std::string Status;
};
const std::vector<taskColumn>& defaultTaskColumns();

// The first version number in a text ("1.2", "10.0.3"), or empty.
std::string versionIn(std::string_view text);

// The delays of the memory release are kReleaseDelays (workspace.h).

}  // namespace tandrel::ui::shell
