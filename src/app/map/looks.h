// The looks a project shows its screens in (a platform and a device each):
// the map look, one screen's or one board item's own look, the 50-step undo,
// the clean-up after a load, the no-look card; and the look index, which
// finds a frame's counterpart in another look, with the looks offered.
// Looks are plain values: every change builds a new one, so copies held by
// the undo list, snapshots and layout workers never change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/map/map.h"
#include "app/root/project_settings.h"
#include "coreproc/discovery.h"
#include "store/capture/project_view.h"
#include "store/collab/boards.h"

namespace tandrel::app {

class Project;

struct Snapshot;
// After a load, with the snapshot it gave (the first load runs before the
// project is installed, off the UI thread): the pruned looks saved when they
// changed; no undo, no count.
void pruneLooks(Project& p, const Snapshot& s);

inline constexpr size_t kLookUndo = 50;

// Board maps without items dropped.
Looks normalLooks(Looks l);
// The screen's look set, or removed for the zero look or the map look.
Looks withScreen(const Looks& l, const std::string& screen, const Look& look);
// The item's look set (kept even when it equals the map look) or removed.
Looks withItem(const Looks& l, const std::string& board, const std::string& item, const Look& look);
// Screen looks follow merges to the surviving screen (the first screen id in
// byte order wins a tie); looks of gone screens, boards and non-screen items
// are dropped; the map look stays.
Looks pruned(const Looks& l, const store::ProjectView& view, const std::vector<store::BoardContents>& boards);

// The look a frame was captured in.
Look lookOf(const store::FrameView& f);

// The card drawn where a screen was never captured in its chosen look.
MapCard noLookCard(std::string_view title, std::string_view platform, std::string_view device, bool capturable);

// "same", "step", "walk", or empty when nothing matched.
using LookMatch = std::string;

// Where a frame is in another look; built for one map input, read-only.
struct lookIndex {
  MapInput in;
  std::unordered_map<std::string_view, const model::Run*> runs;
  std::unordered_map<std::string_view, const store::JourneyView*> journeys;
  std::unordered_map<std::string_view, std::string_view> owner;  // after-frame id to journey id

  std::pair<const store::FrameView*, LookMatch> counterpart(const store::FrameView& f, const Look& look) const;
};

// The index holds pointers into the input's view, which it keeps alive.
std::shared_ptr<const lookIndex> newLookIndex(const MapInput& in);

struct OfferedLook {
  app::Look Look;
  bool Captured = false;
};

// Known devices first, by size; then unknown ids (the empty one too) by bytes.
int compareLookDevices(std::string_view a, std::string_view b);
// Captured looks, and every known device on each platform the core can
// capture when it takes devices; by platform rank, platform id and device.
std::vector<OfferedLook> offeredLooks(const store::ProjectView* view, const std::unordered_set<std::string>* hidden,
                                      const coreproc::Core* core);
// The two halves of offeredLooks: the captured looks (every frame walked, a
// pure function of the view, so it may run off the UI thread), each once in
// platform and device order; then those with the core's devices, ordered.
std::vector<Look> capturedLooks(const store::ProjectView* view, const std::unordered_set<std::string>* hidden);
std::vector<OfferedLook> offeredLooks(const std::vector<Look>& captured, const coreproc::Core* core);
// Whether the core has a target drawing the platform.
bool coreDraws(const coreproc::Core* core, std::string_view platform);

}  // namespace tandrel::app
