// The outline: a foldable tree over the virtual list. Items are the caller's
// numbers (-1 asks for the roots); rows are the open part of the tree, depth
// first. It binds the selected row, walks by keyboard (Up, Down, Home, End,
// Left folds or goes to the parent, Right unfolds or goes to the first
// child) and finds a row by typing the start of its label.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "ui/fw/controls/list.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

using OutlineItem = int64_t;

struct OutlineRow {
  OutlineItem item = -1;
  int depth = 0;
  int parent_row = -1;
  bool has_children = false, open = false;
};

struct OutlineSource;
struct OutlineInput;

class OutlineState {
 public:
  ListState list;

  bool IsOpen(const Key& key) const { return open_.contains(key.text()); }
  void SetOpen(const Key& key, bool open);
  bool AnyOpen() const { return !open_.empty(); }
  void CloseAll() { open_.clear(); }

  // The rows of the last build.
  const std::vector<OutlineRow>& Rows() const { return rows_; }
  // Whether input moved the selection since the build before this one (read
  // after this frame's Outline call).
  bool SelectionChanged() const { return changed_; }

 private:
  friend struct OutlineBuild;
  friend Node& Outline(Ui& ui, Key key, OutlineState& state, int& selected, const OutlineSource& source,
                       const Style& style);
  std::unordered_set<std::string> open_;
  std::vector<OutlineRow> rows_;
  bool changed_ = false, pending_change_ = false;
  std::string typed_;
  double typed_at_ = -1e9, now_ = 0;
  // Input since the last build, which the next build applies: the handlers
  // hold this queue, never the state or the bound row.
  std::shared_ptr<OutlineInput> input_;
};

struct OutlineSource {
  std::function<std::vector<OutlineItem>(OutlineItem)> children;  // -1: the roots
  std::function<Key(OutlineItem)> key;  // identity, also of folds (none: the number)
  std::function<std::string(OutlineItem)> label;                   // access label, type-to-find
  // Draws a row's content after the framework's indent and disclosure;
  // focused: the outline has the keyboard focus within it.
  std::function<void(Ui&, const OutlineRow&, bool selected, bool focused)> row;
  float indent = 12;
  // The selected row's fill while the outline has the focus, and without it.
  Color selection = Color::Rgb(0x2a7ae2);
  Color selection_quiet = Color::Rgb(0x000000, 0.1f);
  float selection_radius = 4;
  std::string access_label;
  float estimated_row_height = 22;
};

// Typing pauses longer than this start a new search.
inline constexpr double kTypeToFindPauseMs = 1000;

// The outline keyed key; selected is the bound row (-1: none). Clicks, keys
// and typing are applied to state and selected by the build after them.
Node& Outline(Ui& ui, Key key, OutlineState& state, int& selected, const OutlineSource& source, const Style& style);

}  // namespace tandrel::ui::fw
