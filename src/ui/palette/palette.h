// The modal go-to and command palette: one `Palette` value kept by the
// window shell, drawn every frame by `View` from the entries the shell
// lists for the open kind. A chosen action is never run inside `View`: it
// waits in the value until the shell takes it at the start of the next
// frame. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/fw/controls/list.h"
#include "ui/fw/ui.h"
#include "ui/palette/rank.h"

namespace tandrel::ui::palette {

enum Kind : int { kCommands = 0, kGoTo = 1 };

struct KindWords {
  std::string_view title, placeholder, none;
};
KindWords wordsFor(Kind kind);

// The caller's entries of a kind; null: that kind is not available now. The
// ranking memo keeps the list it was made from, so a list is compared by
// identity and a new list must be a new allocation.
using Entries = std::function<std::shared_ptr<const std::vector<Item>>(Kind)>;

struct rowsMemo {
  bool ok = false;
  std::shared_ptr<const std::vector<Item>> items;
  const std::vector<Item>* level = nullptr;  // the ranked level inside items
  std::string query;
  std::vector<row> rows;
  // The ranking of level kept while the person types in it.
  std::shared_ptr<Ranker> ranker;
};

class Palette {
 public:
  // Toggles: closes when showing that kind, else resets and opens in it.
  void Open(Kind kind);
  void Close() { open = false; }
  bool Showing() const { return open; }
  // The chosen action, once; the caller runs it at the start of a frame.
  std::function<void()> Take();
  void View(fw::Ui& ui, const Entries& entries);

  bool open = false;
  Kind kind = kCommands;
  std::string query;
  int chosen = -1;
  bool reveal = false;
  std::vector<std::string> steps;
  fw::ListState list;
  std::function<void()> pending;
  rowsMemo memo;

 private:
  // Rows picked by input since the last build (index, open beside); the
  // next build chooses them, so nothing runs while input is routed.
  std::optional<std::pair<int, bool>> click_, pick_;
};

// The key of a row: its ID, else its path and title joined by "/".
std::string rowKey(const row& r);

}  // namespace tandrel::ui::palette
