// An in-memory clipboard for tests: text and the types a test says are on offer.
#pragma once

#include <string>
#include <vector>

#include "ui/fw/clipboard.h"

namespace tandrel::ui::fw::testing {

class FakeClipboard : public Clipboard {
 public:
  std::string Text() override { return text; }
  void SetText(const std::string& t) override {
    text = t;
    types = {"text/plain"};
  }
  std::vector<std::string> Types() override { return types; }

  std::string text;
  std::vector<std::string> types;
};

}  // namespace tandrel::ui::fw::testing
