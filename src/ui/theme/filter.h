// The filter capsule at the top of lists, which shows a recognised query as
// a token chip instead of the text, and the inline field input for values
// edited in place. UI thread, inside the frame being built.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ui/fw/ui.h"

namespace tandrel::ui::theme {

// Editing state of a capsule, kept by the caller.
struct FilterEdit {
  bool open = false;   // the input shows (the query is being edited)
  bool enter = false;  // focus the input on the next frame
  bool end = false;    // put the caret after the last character on the next frame
  void Open() { open = enter = true; }
  void Refill() { open = enter = end = true; }
};

struct FilterToken {
  std::string word, value, tip;
  bool ok = false;
};

struct Filter {
  std::string Key, Label, Tip;
  std::string Placeholder;  // empty: "Filter"
  std::function<void()> Lead;  // none: the filter symbol
  bool Focus = false;
  std::function<void()> Escape;  // Escape in an empty input
  float TipWidth = 0;
  std::function<FilterToken(std::string_view query)> Token;
  FilterEdit* Edit = nullptr;
};

// True when the query changed since the capsule's last frame (typed, cleared
// by the clear button or Escape, or from the chip).
bool FilterCapsule(fw::Ui& ui, std::string* query, const Filter& filter);

// The editing element bound to text: a text area of 1 to 12 lines, or one line.
fw::Node& FieldInput(fw::Ui& ui, std::string* text, bool multi_line, float font_size);

}  // namespace tandrel::ui::theme
