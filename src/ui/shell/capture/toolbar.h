// The drawing pieces the capture chrome shares: the capsule button of the
// Capture, Stop and Capture Log buttons, its worded face, the popovers' bar
// buttons and content frame, and the stop ring with its progress.
#pragma once

#include <functional>
#include <string_view>

#include "app/capture/capture_state.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::shell {

// A plain button keyed key; height 0: no own height or border (inside the
// header capsule).
fw::Node& capsuleButton(fw::Ui& ui, fw::Key key, std::string_view label, float height,
                        const std::function<void(fw::Node&)>& face);
// The icon, then the words at 12 pt in colour.
void wordedFace(fw::Ui& ui, std::string_view words, const std::function<void()>& icon,
                fw::Color colour);
// A control button of the popovers, keyed key.
fw::Node& barButton(fw::Ui& ui, fw::Key key, std::string_view label, bool disabled);
// What a bar button takes beside its label's width: its padding and border.
inline constexpr float kBarButtonRoom = 2 * 10 + 2 * 0.5f;
// The content frame of the two popovers: the glass surface and the on-glass theme.
void barPopover(fw::Ui& ui, float width, fw::Key key, std::string_view title,
                const std::function<void()>& body);
// The 16 x 16 ring of the Stop button; its value is the progress ("0.25").
fw::Node& stopRing(fw::Ui& ui, double progress, fw::Color colour);
// How far the capture is, 0..1, for the ring and the progress row.
double captureProgressValue(const app::CaptureState& c);

}  // namespace tandrel::ui::shell
