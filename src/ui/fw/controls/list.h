// The virtual list: only the rows in view are built, each keyed by its row
// identity so that rows keep their element state when rows come and go;
// rows may differ in height (measured once built, estimated until then); it
// scrolls to a row (into view, to the top or to the middle) and can follow
// its end. The caller holds the ListState across frames.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

enum class ScrollAlign : uint8_t { Nearest, Top, Middle };

struct ListSpec;

class ListState {
 public:
  // Requests, served by the next build.
  void ScrollToRow(int row, ScrollAlign align = ScrollAlign::Nearest);
  void ScrollToTop() { ScrollToRow(0, ScrollAlign::Top); }
  void ScrollToEnd();

  // As of the last build.
  bool LaidOut() const { return laid_out_; }
  bool AtEnd() const { return at_end_; }
  int FirstVisible() const { return first_; }  // -1: no rows
  int LastVisible() const { return last_; }
  float Offset() const { return offset_; }
  float ContentHeight() const { return total_; }
  float ViewportHeight() const { return viewport_; }
  // The wheel's way in (applied by the next build); true when it can move.
  bool ScrollBy(float dy);

 private:
  friend struct ListBuild;
  friend Node& VirtualList(Ui& ui, Key key, ListState& state, const ListSpec& spec, const Style& style);
  struct Request {
    int row = 0;
    ScrollAlign align = ScrollAlign::Nearest;
    bool end = false, bottom = false;
    int tries = 0;
  };
  std::optional<Request> request_;
  float wheel_ = 0;
  // Where the view stands: the row at its top and how far below that row's
  // top the view begins; or pinned to the end (follow mode at its end).
  int anchor_ = 0;
  uint64_t anchor_key_ = 0;
  float delta_ = 0;
  bool pinned_end_ = false, started_ = false;
  int settling_ = 0;  // frames in a row with rows not yet measured
  // Measured heights by row (negative: not yet) and their Fenwick sums.
  std::vector<float> heights_;
  std::vector<double> sums_;
  std::vector<int> known_;
  double known_total_ = 0;
  int known_count_ = 0;
  // The rows of the last build: index, identity and element, measured
  // before the next build places anything.
  struct Shown {
    int row;
    uint64_t key, element;
  };
  std::vector<Shown> shown_;
  // The last build.
  bool laid_out_ = false, at_end_ = false;
  int first_ = -1, last_ = -1;
  float offset_ = 0, total_ = 0, viewport_ = 0;
};

struct ListSpec {
  int count = 0;
  // Row i's identity (an empty key: its index).
  std::function<Key(int)> key;
  // Builds row i's content (inside a column the list keys by the identity).
  std::function<void(Ui&, int)> row;
  // When set, each row's column is a kept element (Ui::Kept) of row i's
  // version: a row whose version, width and interaction stand is not built.
  std::function<uint64_t(int)> version;
  // While scrolled to its end, new rows keep it there.
  bool follow_end = false;
  // The height assumed for rows not built yet, until some are measured.
  float estimated_row_height = 24;
};

// The list keyed key, laid out by style (its vertical padding is the space
// before the first row and after the last; its horizontal padding insets
// the rows). It takes no height from its rows: give it one, or let it grow.
// The state must outlive the frame.
Node& VirtualList(Ui& ui, Key key, ListState& state, const ListSpec& spec, const Style& style);

}  // namespace tandrel::ui::fw
