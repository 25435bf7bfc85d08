// The walk-by-hand panel ("Record by Hand"): floats over the window, follows
// the project's mirror state, shows the capture question, the start phases,
// the device picture with input forwarding, and the end of the walk.
// Open this header first; records.h holds the state it reads.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/mirror/records.h"

namespace tandrel::ui::mirror {

// Draws the panel for this frame; state is the open project's mirror state,
// none without an open project.
void View(fw::Ui& ui, Panel& panel, const MirrorState* state, const Ops& ops);

// The picture box for a frame of w by h pixels, and picture pixels per unit.
struct Box {
  float w = 0, h = 0;
  double scaleX = 1, scaleY = 1;
};
Box BoxFor(int64_t w, int64_t h);

// The input for a released press at (x, y) in box units, held until `at`;
// none without a press, for another button or a cancelled release.
std::optional<MirrorInput> released(const std::optional<press>& p, const fw::PointerEvent& up,
                                    fw::Point at_box, Time at);

// The status line's words and its help tip.
std::string statusWords(const MirrorState& s);
std::string timingWords(const MirrorState& s);
// An error as a sentence: trimmed, capitalised, a full stop unless it ends one.
std::string sentence(std::string_view err);
// Whole minutes and two-digit seconds of a duration, rounded to seconds.
std::string clock(std::chrono::milliseconds d);

// What keeps a walk from starting ("" when nothing does) and the checks to show.
std::pair<std::string, std::vector<sheets::DoctorRow>> lacks(const sheets::CaptureQuestion& q);
std::string declaredText(const sheets::CaptureQuestion& q);
// The room the open What runs body may take, from the last measured sizes.
float runsRoom(const Panel& p);

}  // namespace tandrel::ui::mirror
