// The capture log pane's drawing pieces: the headline, sections and log
// blocks, one timeline step with its lines, and the log file's tail. Each
// draws from a copy of the capture state taken at the start of the body.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/capture/capture_state.h"
#include "app/root/clock.h"
#include "ui/fw/ui.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// The headline row: symbol, words and what the capture did; journeys is the map's journey count.
void captureEndLine(fw::Ui& ui, const theme::Tokens& tk, int64_t journeys,
                    const app::CaptureState& c);
// A titled section with an optional caption over its body.
void logSection(fw::Ui& ui, fw::Key key, std::string_view title, std::string_view caption,
                const std::function<void()>& body);
// Text in a well, 11-pt monospace.
void logBlock(fw::Ui& ui, const theme::Tokens& tk, fw::Key key, std::string_view text);
// One step of the timeline with its lines.
void captureStep(fw::Ui& ui, const theme::Tokens& tk, const app::CaptureState& c,
                 const app::CaptureStep& step, app::WallTime now);
// One line of a step: its time and text in the level's colour.
void captureLine(fw::Ui& ui, const theme::Tokens& tk, fw::Key key, app::WallTime at,
                 std::string_view level, std::string_view text);
// A time as "09:05:03" in faint monospace, 56 px wide.
void logTime(fw::Ui& ui, const theme::Tokens& tk, app::WallTime at);
// The log file's name, caption, "Show in Folder" and its kept lines.
void captureFile(fw::Ui& ui, const theme::Tokens& tk, const app::CaptureLog& log,
                 const std::function<void(const std::string&)>& reveal);
// The tone and duration words of a timeline step.
struct stepLook {
  int tone = 0;
  std::string took;
  bool operator==(const stepLook&) const = default;
};
stepLook stepLookOf(const app::CaptureState& c, const app::CaptureStep& step, app::WallTime now);

}  // namespace tandrel::ui::shell
