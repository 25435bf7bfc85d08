// Previews of the one selected screen: what the window tells the model of
// the selection, and what it asks back for the chip and the picture. The
// model's preview session itself (started after the dwell, kept alive by
// input) is not built yet, so nothing here starts one.
#pragma once

#include <chrono>
#include <string>

#include "app/map.h"

namespace tandrel::app {

class Project;

inline constexpr std::chrono::milliseconds kPreviewDwell{400};

// The selection changed: a pending dwell is cancelled; a found Android frame
// captured on fixture data, with a stored frame and not a card, is armed
// until the dwell ends. UI thread.
void PreviewSelect(Project& p, bool found, const MapFrame& f);
// The canvas frame id a ready preview shows, else empty.
std::string PreviewFrame(Project& p);
// True while a preview is armed for that frame or is starting on it.
bool PreviewStartingOn(Project& p, const std::string& frame);
// Why the frame can't be previewed; empty when nothing is known against it.
std::string PreviewReason(Project& p, const std::string& frame);

}  // namespace tandrel::app
