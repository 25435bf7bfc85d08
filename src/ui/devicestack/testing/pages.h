// The "devicestack" gallery page: one screen on six devices of three classes
// captured at two commits, its pictures written to a folder of the page's
// own and decoded through a counting decoder that logs what it reads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/devicestack/state.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::devicestack::testing {

devices::Device Preset(std::string id, std::string name, std::string cls, int64_t w, int64_t h);
// n entries cycling through phones, tablets and a desktop; pictures in dir
// when it is given (files "<id>.png"), none otherwise.
DeviceStack Stack(int n, const std::string& dir);

struct StackPage {
  explicit StackPage(std::function<void()> redraw);
  ~StackPage();
  StackPage(const StackPage&) = delete;
  StackPage& operator=(const StackPage&) = delete;

  std::string dir;
  DeviceStack stack;
  State state;
  std::function<void()> redraw;
  std::mutex mu;
  int inflight = 0, most = 0;
  std::vector<std::string> log;  // "decode <file> <in flight>", "open <id>", "back"
  void Say(const std::string& line);
};
void PageView(fw::Ui& ui, StackPage& page);

void RegisterDeviceStackPages();

}  // namespace tandrel::ui::devicestack::testing
