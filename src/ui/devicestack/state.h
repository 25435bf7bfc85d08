// The device stack's view state: the entries and the one in front, the ring
// position the stack turns around, navigation by keys, wheel and clicks, the
// geometry of the stacked cards and the choice of picture size.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "devices/devices.h"
#include "ui/fw/ui.h"
#include "uiscene/image.h"

namespace tandrel::ui::devicestack {

// One device's capture of the screen.
struct DeviceEntry {
  devices::Device Device;
  std::string Frame, StepID;
  std::string Image;     // the picture's content hash
  std::string Path;      // the full picture's file
  int64_t W = 0, H = 0;  // picture pixels, 0 when unknown
  int64_t Frames = 0;
  std::string Commit;
  bool Unsized = false;
};

// One screen on every device it was captured on.
struct DeviceStack {
  std::string ID, Key, Name, Route, Platform;
  int64_t Platforms = 0;
  std::vector<DeviceEntry> Entries;
};

// An absent callback makes its key or gesture do nothing.
struct Actions {
  std::function<void()> OnBack;
  std::function<void(const DeviceEntry&)> OnOpen;
};

// One card's placement in the stage.
struct cardRect {
  double X = 0, Y = 0, W = 0, H = 0;  // H includes the 24-high name row
  double PicW = 0;
  double Alpha = 1, Dim = 0;
  bool Picture = false;
  double Depth = 0;
};

class pictures;

struct State {
  std::vector<DeviceEntry> entries;
  bool mixed = false;
  int cur = 0;
  int turn = 0;
  fw::FocusHandle stage;
  std::shared_ptr<pictures> pics;
  Actions act;
  bool want = true;
  float wheel = 0;
  double scale = 2;
  float stageH = 0;

  // Replaces the entries, keeping the same device in front when it is still there.
  void Set(const DeviceStack* stack, std::string_view frame);
  bool onInput(const fw::KeyEvent& e);
  bool scroll(const fw::WheelEvent& e);
  void go(int index);
  void step(int by);
  void Close();
};

// A state with a loader (the canvas's decoder unless one is given), then Set.
using Decoder = std::function<base::Result<uiscene::Image>(const std::string& path)>;
State New(const DeviceStack* stack, std::string_view frame, Decoder decode = {});

// A picture's width over its height; 6/13 (a portrait phone) when either is below 1.
double aspectOf(const DeviceEntry& e);
double ringDepth(int i, int n, double x);
std::vector<cardRect> layoutStack(const std::vector<double>& aspects, double w, double h, double x);
// The tier for a width in device pixels: the first thumbnail as wide, when
// the picture's thumbnails exist, else the full picture (3).
int tierOf(double width, bool cached);
int tierFor(double width, const DeviceEntry& e);
std::string pathOf(int tier, const DeviceEntry& e);

}  // namespace tandrel::ui::devicestack
