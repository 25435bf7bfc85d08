// The map's device and the labels of devices: the map choices every build
// takes, the proof words and device names written into a new map before any
// other thread sees it, the journeys missing on the map's device, and the
// device stack (one screen as captured on every device).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/map/map.h"
#include "app/root/proof_words.h"
#include "devices/devices.h"

namespace tandrel::app {

class Project;
struct Snapshot;

// The first of the capture settings' devices that is a preset; empty when none is.
std::string MainDevice(const Project& p);
// The map look's device, else MainDevice.
std::string MapDevice(const Project& p);
// The current looks, the map's device and whether the stack core takes devices.
MapChoices choices(const Project& p);

// A preset's name, else the id before its first "-" with "x" read as " × ".
std::string DeviceName(std::string_view id);
// Names of the journeys with walks but none on the snapshot's device.
std::vector<std::string> OffDevice(const Snapshot& s);

// Proof words, then device labels, into a map no other thread sees yet.
void labelMap(Map& m, const FrameActions* kinds, const MapInput& in);
void labelFrames(Map& m, const store::ProjectView& view, const FrameActions& kinds);
void labelDevices(Map& m, const store::ProjectView& view, std::string_view device);

// The snapshot's words for a frame or row (its kinds, else computed).
std::string FrameWords(const Snapshot& s, const MapFrame& f);
std::string FrameMeaning(const Snapshot& s, const MapFrame& f);
std::string JourneyWords(const Snapshot& s, const MapJourney& j);

struct DeviceEntry {
  devices::Device Device;
  std::string Frame;
  std::string StepID;
  std::string Image;
  std::string Path;
  int64_t W = 0, H = 0;
  int64_t Frames = 0;
  std::string Commit;
  bool Unsized = false;

  app::Look Look(std::string_view platform) const;
  std::string Size() const;
};

struct DeviceStack {
  std::string ID, Key, Name, Route, Platform;
  int64_t Platforms = 0;
  std::vector<DeviceEntry> Entries;

  bool Single() const { return Entries.size() < 2; }
  bool Mixed() const;
  int64_t Index(std::string_view frame_id) const;
};

// Platform ids with frames in stack order: android, ios-presentation, ios, then the rest by bytes.
std::vector<std::string> platformsInOrder(const std::map<std::string, std::vector<const store::FrameView*>>& by);
std::vector<DeviceEntry> deviceEntries(const std::vector<const store::FrameView*>& frames,
                                       const store::FrameView* chosen, const MapInput& in);
int compareEntries(const DeviceEntry& a, const DeviceEntry& b);
// The stack of the screen with that identity key or id; none when no screen matches.
std::optional<DeviceStack> buildDevices(std::string_view screen, std::string_view frame_id, const MapInput& in);

}  // namespace tandrel::app
