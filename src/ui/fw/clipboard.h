// The window's clipboard as controls see it: text both ways and the types on
// offer, so a paste hook can tell a picture or a file list from text. The host
// gives its own (SDL and X11); tests give testing::FakeClipboard. UI thread only.
#pragma once

#include <string>
#include <vector>

namespace tandrel::ui::fw {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::string Text() = 0;
  virtual void SetText(const std::string& text) = 0;
  // MIME types on offer ("text/plain", "image/png", "text/uri-list").
  virtual std::vector<std::string> Types() = 0;
};

}  // namespace tandrel::ui::fw
