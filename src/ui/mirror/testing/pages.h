// The "mirror" gallery page: a walk by hand running on a fixture device
// picture, whose fake model operations log every input they are sent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/mirror/records.h"

namespace tandrel::ui::mirror::testing {

// A phone screen of w by h pixels: a header bar and a "Sign in" button.
uiscene::Image PhoneScreen(int w, int h);
// A capture question with a command, folders, a core grant and declared lines.
std::shared_ptr<sheets::CaptureQuestion> Question();

struct MirrorPage {
  // Writes the fixture picture into a folder of its own, removed with the page.
  explicit MirrorPage(Panel::Post post);
  ~MirrorPage();
  MirrorPage(const MirrorPage&) = delete;
  MirrorPage& operator=(const MirrorPage&) = delete;

  std::string dir;
  Panel panel;
  MirrorState state;
  Ops ops;
  std::vector<std::string> log;  // "send tap", "send longPress 730", ...
};
void PageView(fw::Ui& ui, MirrorPage& page);

void RegisterMirrorPages();

}  // namespace tandrel::ui::mirror::testing
