// Fixture capture questions for the sheets' tests, benchmark and gallery
// page: ready, needing core trust, missing tools, a failed check with a fix,
// a mirror target, a plan with locked commands, and a large one.
#pragma once

#include <memory>

#include "ui/sheets/capture.h"
#include "ui/sheets/records.h"

namespace tandrel::ui::sheets::testing {

CaptureQuestion ReadyQuestion();
CaptureQuestion CoreTrustQuestion();
CaptureQuestion MissingToolsQuestion(int problems);
CaptureQuestion MirrorQuestion();
CaptureQuestion LockedPlanQuestion();
// A question of many walks, tool rows and plan commands (the benchmark's).
CaptureQuestion LargeQuestion(int walks, int tools, int commands);
// A walk picker question: fixture and real whole-app walks, two flows (A, B)
// and a walk recorded by hand.
CaptureQuestion PickerQuestion();

// A sheet showing the question as checked for the list's commit.
CaptureSheet SheetFor(CaptureQuestion q, std::string project = "Shop");

}  // namespace tandrel::ui::sheets::testing
