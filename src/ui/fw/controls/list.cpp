#include "ui/fw/controls/list.h"

#include <algorithm>
#include <cmath>

#include "ui/fw/controls/scroll.h"

namespace tandrel::ui::fw {
namespace {
// Rows built in one frame at most, whatever their heights (rows of no height).
constexpr int kMostRows = 2000;
}  // namespace

void ListState::ScrollToRow(int row, ScrollAlign align) { request_ = Request{row, align, false, 0}; }
void ListState::ScrollToEnd() { request_ = Request{0, ScrollAlign::Top, true, 0}; }

bool ListState::ScrollBy(float dy) {
  if (dy == 0 || total_ <= viewport_ + 0.5f) return false;
  if (dy < 0 && offset_ <= 0 && wheel_ <= 0) return false;
  if (dy > 0 && at_end_ && wheel_ >= 0) return false;
  wheel_ += dy;
  return true;
}

// One build of one list: the row sums and the placement rules over a state.
struct ListBuild {
  ListState& s;
  const ListSpec& spec;
  int n = 0;
  float est = 24;

  Key KeyOf(int i) const {
    Key k = spec.key ? spec.key(i) : Key();
    return k.empty() ? Key(i) : k;
  }

  // --- heights: a Fenwick tree of measured heights and of how many are measured.
  void Rebuild() {
    s.sums_.assign(n + 1, 0);
    s.known_.assign(n + 1, 0);
    s.known_total_ = 0;
    s.known_count_ = 0;
    for (int i = 0; i < n; ++i) {
      if (s.heights_[i] < 0) continue;
      s.known_total_ += s.heights_[i];
      s.known_count_++;
      for (int j = i + 1; j <= n; j += j & -j) {
        s.sums_[j] += s.heights_[i];
        s.known_[j] += 1;
      }
    }
  }
  void Measure(int i, float h) {
    const float old = s.heights_[i];
    if (old == h) return;
    const double dh = h - std::max(0.0f, old);
    const int dk = old < 0 ? 1 : 0;
    s.heights_[i] = h;
    s.known_total_ += dh;
    s.known_count_ += dk;
    for (int j = i + 1; j <= n; j += j & -j) {
      s.sums_[j] += dh;
      s.known_[j] += dk;
    }
  }
  float Height(int i) const { return s.heights_[i] < 0 ? est : s.heights_[i]; }
  // The summed height of rows [0, i).
  double Prefix(int i) const {
    double sum = 0;
    int known = 0;
    for (int j = i; j > 0; j -= j & -j) {
      sum += s.sums_[j];
      known += s.known_[j];
    }
    return sum + (i - known) * static_cast<double>(est);
  }
  // The row holding height y of the rows (0 above them, the last below them).
  int RowAt(double y) const {
    if (n == 0 || y <= 0) return 0;
    int pos = 0, known = 0;
    double sum = 0;
    int step = 1;
    while (step * 2 <= n) step *= 2;
    for (; step > 0; step /= 2) {
      const int next = pos + step;
      if (next > n) continue;
      const double s2 = sum + s.sums_[next];
      const int k2 = known + s.known_[next];
      if (s2 + (next - k2) * static_cast<double>(est) <= y) {
        pos = next;
        sum = s2;
        known = k2;
      }
    }
    return std::min(pos, n - 1);
  }

  // --- identity: rows that came or went before the top row keep it in place.
  int Locate(uint64_t key, int near) const {
    near = std::clamp(near, 0, n - 1);
    for (int d = 0; near - d >= 0 || near + d < n; ++d) {
      if (near + d < n && KeyOf(near + d).hash() == key) return near + d;
      if (d > 0 && near - d >= 0 && KeyOf(near - d).hash() == key) return near - d;
    }
    return -1;
  }
  void Sync() {
    if (!s.started_) {
      s.started_ = true;
      s.heights_.assign(n, -1);
      s.pinned_end_ = spec.follow_end;
      s.anchor_ = 0;
      s.delta_ = 0;
      Rebuild();
      return;
    }
    const bool resized = static_cast<int>(s.heights_.size()) != n;
    if (n > 0 && s.anchor_key_ != 0 &&
        (resized || s.anchor_ >= n || KeyOf(s.anchor_).hash() != s.anchor_key_)) {
      const int at = Locate(s.anchor_key_, s.anchor_);
      if (at >= 0 && at != s.anchor_) {
        // Move the measured heights with the row, so rows after it keep theirs.
        const int from = std::min(s.anchor_, static_cast<int>(s.heights_.size()));
        if (at > s.anchor_) s.heights_.insert(s.heights_.begin() + from, at - s.anchor_, -1.0f);
        else s.heights_.erase(s.heights_.begin() + std::max(0, from - (s.anchor_ - at)), s.heights_.begin() + from);
        s.anchor_ = at;
      }
    }
    if (resized || static_cast<int>(s.heights_.size()) != n) {
      s.heights_.resize(n, -1);
      Rebuild();
    }
    s.anchor_ = std::clamp(s.anchor_, 0, std::max(0, n - 1));
  }

  // --- placement.
  struct Pad {
    float top = 0, bottom = 0;
  } pad;
  float view = 0;
  double Total() const { return pad.top + Prefix(n) + pad.bottom; }
  double Max() const { return std::max(0.0, Total() - view); }
  double OffsetNow() const { return pad.top + Prefix(s.anchor_) + s.delta_; }
  void SetOffset(double off) {
    off = std::clamp(off, 0.0, Max());
    s.anchor_ = RowAt(off - pad.top);
    s.delta_ = static_cast<float>(off - pad.top - Prefix(s.anchor_));
    s.pinned_end_ = false;
  }
  // Serves a request; true when it should be served again once the rows it
  // placed by estimate are measured.
  bool Serve(ListState::Request& r) {
    if (n == 0) return false;
    if (r.end) {
      if (spec.follow_end) s.pinned_end_ = true;
      else SetOffset(Max());
      return !spec.follow_end;
    }
    const int i = std::clamp(r.row, 0, n - 1);
    const double top = pad.top + Prefix(i), h = Height(i);
    switch (r.align) {
      case ScrollAlign::Top:
        s.pinned_end_ = false;
        s.anchor_ = i;
        s.delta_ = i == 0 ? -pad.top : 0;
        if (OffsetNow() > Max()) SetOffset(Max());
        return s.heights_[i] < 0;
      case ScrollAlign::Middle:
        SetOffset(top + h / 2 - view / 2);
        return true;
      case ScrollAlign::Nearest: {
        // The edge chosen first is kept while estimates settle.
        const double at = s.pinned_end_ ? Max() : OffsetNow();
        if (!r.bottom && (top < at || h > view)) {
          r.align = ScrollAlign::Top;
          return Serve(r);
        }
        if (r.bottom || top + h > at + view) {
          r.bottom = true;
          SetOffset(top + h - view);
          return true;
        }
        return false;
      }
    }
    return false;
  }
};

Node& VirtualList(Ui& ui, Key key, ListState& s, const ListSpec& spec, const Style& style) {
  Style outer = style;
  outer.padding = {};
  outer.clip = true;
  return ui.Box(std::move(key), outer, [&] {
    Node& self = ui.Parent();
    ListBuild b{s, spec, std::max(0, spec.count), 24, {}, 0};
    b.Sync();
    b.pad = {style.padding.top, style.padding.bottom};
    const std::optional<Rect> was = ui.Bounds(self);
    {
      // The rows the last build showed, measured by their elements.
      Node probe;
      for (const ListState::Shown& r : s.shown_) {
        if (r.row >= b.n || b.KeyOf(r.row).hash() != r.key) continue;
        probe.id = r.element;
        if (std::optional<Rect> at = ui.Bounds(probe)) b.Measure(r.row, at->h);
      }
      s.shown_.clear();
    }
    b.est = std::max(1.0f, s.known_count_ > 0 ? static_cast<float>(s.known_total_ / s.known_count_)
                                              : spec.estimated_row_height);
    b.view = was ? was->h : ui.WindowSize().h;
    bool again = !was;

    // 1. A request, or the wheel (which drops a request still settling), then the reach.
    std::optional<ListState::Request> serving;
    if (s.wheel_ != 0) {
      s.request_.reset();
      b.SetOffset((s.pinned_end_ ? b.Max() : b.OffsetNow()) + s.wheel_);
      s.wheel_ = 0;
    }
    if (s.request_) {
      ListState::Request r = *s.request_;
      s.request_.reset();
      if (b.Serve(r)) serving = r;
    }
    if (!s.pinned_end_ && b.OffsetNow() > b.Max()) b.SetOffset(b.Max());
    if (!s.pinned_end_ && b.OffsetNow() < 0) b.SetOffset(0);
    if (spec.follow_end && !s.pinned_end_ && b.Max() > 0 && b.OffsetNow() >= b.Max() - 0.5) s.pinned_end_ = true;
    // Rows that do not fill the view stand at its top, never at its end.
    const bool at_end = s.pinned_end_ && b.Total() > b.view;

    // 2. Which rows: from the top row down, or from the last row up.
    int first = 0, last = -1, unmeasured = 0;
    if (b.n > 0 && at_end) {
      double filled = b.pad.bottom;
      first = b.n;
      while (first > 0 && filled < b.view && b.n - first < kMostRows) filled += b.Height(--first);
      last = b.n - 1;
    } else if (b.n > 0) {
      first = s.anchor_;
      double filled = -s.delta_;
      last = first - 1;
      while (last + 1 < b.n && filled < b.view && last + 1 - first < kMostRows) filled += b.Height(++last);
    }

    // 3. Build them, each in a column keyed by its identity.
    Style rows;
    rows.absolute = true;
    rows.left = 0;
    rows.right = 0;
    rows.padding = Edges(0, style.padding.right, 0, style.padding.left);
    if (at_end) {
      rows.bottom = 0;
      rows.padding.bottom = b.pad.bottom;
      if (first == 0) rows.padding.top = b.pad.top;
    } else {
      rows.top = -s.delta_;
      if (last == b.n - 1) rows.padding.bottom = b.pad.bottom;
    }
    ui.Box("fw-list-rows", rows, [&] {
      for (int i = first; i <= last; ++i) {
        Key k = b.KeyOf(i);
        if (i == first) s.anchor_key_ = k.hash();
        auto build = [&] {
          detail::ScrollScope scope{nullptr, &s, i, ui.Theme<detail::ScrollScope>()};
          ui.PushTheme(&scope);
          if (spec.row) spec.row(ui, i);
          ui.PopTheme();
        };
        Node& row = spec.version ? ui.Kept(std::move(k), spec.version(i), Style{}, build)
                                 : ui.Column(std::move(k), Style{}, build);
        s.shown_.push_back({i, row.key.hash(), row.id});
        if (!ui.Bounds(row)) unmeasured++;
      }
    });
    // A request placed by estimate is served again once the rows it showed
    // are measured (at the start of the next build).
    if (serving && unmeasured > 0 && ++serving->tries < 8) s.request_ = serving;
    // Rows placed by estimate may leave the view short; a few frames settle
    // it (rows whose keys change every frame would never be measured).
    s.settling_ = unmeasured > 0 ? s.settling_ + 1 : 0;
    again = again || (unmeasured > 0 && s.settling_ <= 3);
    if (at_end) {
      // The top row of the end: where the view goes when it leaves the end.
      s.anchor_ = first;
      s.delta_ = static_cast<float>(b.Max() - b.pad.top - b.Prefix(first));
    }

    // 4. What the state answers until the next build.
    s.laid_out_ = was.has_value();
    s.first_ = b.n > 0 ? first : -1;
    s.last_ = b.n > 0 ? last : -1;
    s.viewport_ = b.view;
    s.total_ = static_cast<float>(b.Total());
    s.offset_ = static_cast<float>(at_end ? b.Max() : std::clamp(b.OffsetNow(), 0.0, b.Max()));
    s.at_end_ = at_end || s.offset_ >= b.Max() - 0.5;
    if (again) ui.RebuildAfter(0);
    // Rows fill the height of the last layout: one that gives the list
    // another height (a pane's table turning sideways) shows them again.
    else ui.RebuildUnlessHigh(self, static_cast<float>(b.view));
    self.on_wheel = [&s](const WheelEvent& e) { return s.ScrollBy(e.dy); };
    detail::ScrollBar(ui, s.viewport_, s.total_, s.offset_);
  });
}

}  // namespace tandrel::ui::fw
