// The product's icon and drawn name mark, and the three smallest sheets:
// about, help, and the question a core asks during a capture. Each sheet is
// a record the window shell owns and draws on every rebuild.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ui/fw/painter.h"
#include "ui/fw/ui.h"
#include "ui/theme/shortcuts.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::sheets {

// --- Icon and name mark ------------------------------------------------------

// The embedded 128 × 128 icon, decoded on first use and kept for the
// process; null when it does not decode.
std::shared_ptr<const fw::Bitmap> AppIconBitmap();
// The icon as an image size × size labelled "Tandrel's icon"; an empty
// element when the icon did not decode.
fw::Node& AppIcon(fw::Ui& ui, float size);
// Draws the icon's picture (the paw on its tile) into a 128 × 128 box: what
// the embedded PNG was made from.
void PaintAppIcon(fw::Painter& p);

// One outline command: "M" move, "L" line, "Q" quadratic (control point
// cx, cy); others are skipped.
struct outlineOp {
  char kind = 'M';
  float cx = 0, cy = 0, x = 0, y = 0;
};
using contour = std::vector<outlineOp>;
struct letter {
  float x = 0;  // offset in outline units
  std::vector<contour> contours;
};
// The seven letters of the name in outline units: y up from the baseline,
// capital height 700, the word 3151 wide.
const std::vector<letter>& NameLetters();
inline constexpr float kNameWidth = 3151, kNameCap = 700;
// The letters' outlines with each point at (x + (px + offset) × scale,
// baseline − py × scale), every contour closed.
fw::Path lettered(std::span<const letter> letters, float x, float baseline, float scale);
// The first four letters' colour: Text on a dark set, #1F2547 on a light one.
fw::Color nameSolid(const theme::Tokens& t);
// The last three letters' gradient, left to right.
const fw::Gradient& nameGradient();
// The name mark in a box size × 3151 / 1000 by 1.2 × size, read as "Tandrel".
fw::Node& AppName(fw::Ui& ui, const theme::Tokens& t, float size);

// --- About ---------------------------------------------------------------------

struct AboutSheet {
  bool Open = false;
  std::string Version;
  std::string DataDir;
  std::function<void(const std::string& path)> ShowFolder;  // reveals a folder
  std::string Home;  // the home folder for shortened paths; empty: $HOME
  void View(fw::Ui& ui);
};

// --- Help ----------------------------------------------------------------------

struct helpStep {
  std::string title, text, symbol;
};
// The five first steps, in order.
const std::vector<helpStep>& HelpSteps();
// One line of the shortcut list: the description, then a key cap per key.
fw::Node& shortcutRow(fw::Ui& ui, const theme::Tokens& t, const theme::Shortcut& s);

struct HelpSheet {
  bool Open = false;
  void View(fw::Ui& ui);
};

// --- Ask -----------------------------------------------------------------------

// A core's question during a capture; the shell keeps it while it is pending.
struct AskQuestion {
  std::string Prompt;
};

struct AskSheet {
  std::string Value;
  // Draws the pending question (none: nothing). answer gets a non-empty
  // typed value; stop declines, and dismissing the sheet declines too.
  void View(fw::Ui& ui, const std::shared_ptr<const AskQuestion>& q,
            const std::function<void(const std::string&)>& answer, const std::function<void()>& stop);

 private:
  std::weak_ptr<const AskQuestion> question;  // the one last drawn
  // The dialog's open flag: the build after a dismissal clears it, and
  // declines.
  bool open = true;
};

}  // namespace tandrel::ui::sheets
