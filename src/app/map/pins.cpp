// Placing the comment pins, the last step of filling a map.
#include "app/map/pins.h"

#include "app/map/journey_index.h"
#include "app/map/text_table.h"

namespace tandrel::app {

namespace {

// Plain digits only: an empty text, a sign or a space gives false.
bool decimal(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string_view lastPart(std::string_view id) {
  size_t at = id.rfind('/');
  return at == std::string_view::npos ? id : id.substr(at + 1);
}

// Null for an empty id, an unknown id and an entry that holds no frame alike.
const store::FrameView* pinnedFrame(const store::ProjectView& view, const std::string& id) {
  if (id.empty()) return nullptr;
  auto it = view.Frames.find(id);
  return it == view.Frames.end() ? nullptr : it->second.get();
}

// Map frames by a screen id, listed side by side in the order added: one
// flat table and one list, not a node and a list a screen.
class screenFrames {
 public:
  explicit screenFrames(size_t n) : numbers_(n) { added_.reserve(n); }

  void add(std::string_view screen, ShownFrame f) {
    // Screens are numbered 0, 1, 2 in the order first added; a screen seen before keeps its
    // number.
    const int64_t number = *numbers_.emplace(screen, static_cast<int64_t>(numbers_.size())).first;
    added_.emplace_back(static_cast<uint32_t>(number), f);
  }

  // Lists the added frames by screen; add no more after.
  void list() {
    // A counting sort. Screens numbered 0, 1, 0 give the counts 0, 2, 1 and then the starts 0, 2,
    // 3, so screen n owns the places from start_[n] up to start_[n + 1].
    start_.assign(numbers_.size() + 1, 0);
    for (const auto& a : added_) ++start_[a.first + 1];
    for (size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
    listed_.resize(added_.size());
    // A moving copy of the starts, so start_ itself stays intact for of(). Filling in the order
    // added keeps map order within a screen.
    std::vector<uint32_t> next(start_.begin(), start_.end() - 1);
    for (const auto& [number, f] : added_) listed_[next[number]++] = f;
  }

  // Valid only after list(), which fills start_. An unknown screen gives an empty span.
  std::span<const ShownFrame> of(std::string_view screen) {
    const int64_t* at = numbers_.find(screen);
    if (!at) return {};
    const auto n = static_cast<size_t>(*at);
    return std::span<const ShownFrame>(listed_.data() + start_[n], listed_.data() + start_[n + 1]);
  }

 private:
  textTable numbers_;
  std::vector<std::pair<uint32_t, ShownFrame>> added_;
  std::vector<uint32_t> start_;
  std::vector<ShownFrame> listed_;
};

}  // namespace

std::string originalReplayStep(std::string_view step_id) {
  size_t tilde = step_id.find('~');
  if (tilde == std::string_view::npos) return std::string(step_id);
  std::string_view head = step_id.substr(0, tilde);
  // Both sides of the first "~" must be numbers: "st_~3", "st_12~x" and "st_12~3~4" all come back
  // unchanged.
  if (head.size() >= 3 && head.starts_with("st_") && decimal(head.substr(3)) && decimal(step_id.substr(tilde + 1))) {
    return std::string(head);
  }
  return std::string(step_id);
}

std::pair<std::string, bool> sameScreen(const store::FrameView* comment_frame, std::span<const ShownFrame> on_screen) {
  if (!comment_frame || on_screen.empty()) return {"", false};
  std::string_view want = lastPart(comment_frame->StepID);
  std::string want_original = originalReplayStep(want);
  const MapFrame* fallback = nullptr;
  for (const auto& [f, sf] : on_screen) {
    std::string_view got = lastPart(sf->StepID);
    if (got == want) return {f->ID, true};
    // Only the first replay match is remembered, and the search goes on since an exact match
    // further along still wins. For "st_12~3" among "st_7" and "st_12" the second is chosen.
    if (!fallback && originalReplayStep(got) == want_original) fallback = f;
  }
  // With no step in common the screen's first frame serves, so a known comment frame and a
  // non-empty list always give a result.
  return {(fallback ? fallback : on_screen.front().first)->ID, true};
}

void Map::placePins(const store::ProjectView& view, const std::map<std::string, std::string>& merged) {
  // The qualifier is needed: inside the member, the plain name would find the member itself. With
  // nothing stored, the frames are looked up by id.
  app::placePins(*this, view, merged, {});
}

MapPin CommentPin(const store::CommentView& c, std::string frame) {
  MapPin p;
  p.ID = c.ID;
  p.Frame = std::move(frame);
  p.X = c.Pin.X;
  p.Y = c.Pin.Y;
  p.Number = c.Number;
  p.Status = c.Status;
  p.Type = c.Type;
  p.Text = c.Text;
  p.Author = c.Author;
  p.Areas = c.Areas;
  p.Scroll = c.Scroll;
  return p;
}

void placePins(Map& m, const store::ProjectView& view, const std::map<std::string, std::string>& merged,
               std::span<const store::FrameView* const> stored) {
  if (view.Comments.empty()) return;
  const std::vector<MapFrame>& frames = m.Frames;
  // stored is read by the same index as frames, so a list of another length is ignored as a whole.
  if (stored.size() != frames.size()) stored = {};
  // Flat tables over views of the frames' own texts, which outlive the pass:
  // the first frame of each source, and the frames of each screen (and of
  // each base screen) side by side in map order.
  textTable by_frame(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    // Frames without a source are left out, so a comment with an empty frame id cannot land on one
    // here.
    if (!frames[i].FrameID.empty()) by_frame.emplace(frames[i].FrameID, static_cast<int64_t>(i));
  }
  screenFrames by_screen(frames.size()), by_base(m.Index ? frames.size() : 0);
  for (size_t i = 0; i < frames.size(); ++i) {
    const MapFrame& f = frames[i];
    // A reference frame can still take comments on its own source through by_frame, but does not
    // stand in for other frames of its screen.
    if (f.Reference) continue;
    const store::FrameView* sf = stored.empty() ? pinnedFrame(view, f.FrameID) : stored[i];
    if (!sf || sf->ScreenID.empty()) continue;
    by_screen.add(sf->ScreenID, {&f, sf});
    if (m.Index) {
      if (auto it = m.Index->over.find(sf->ScreenID); it != m.Index->over.end()) by_base.add(it->second, {&f, sf});
    }
  }
  // Both lists must be closed after the last add and before the first of() below.
  by_screen.list();
  by_base.list();

  for (const store::CommentView& c : view.Comments) {
    std::string frame;
    // From the closest place to the loosest: the frame itself, the frame it was merged into, then
    // a frame of the same screen.
    if (const int64_t* at = by_frame.find(c.FrameID)) {
      frame = frames[static_cast<size_t>(*at)].ID;
    } else if (auto it = merged.find(c.FrameID); it != merged.end()) {
      frame = it->second;
    } else {
      const store::FrameView* cf = pinnedFrame(view, c.FrameID);
      auto [on, ok] = sameScreen(cf, cf ? by_screen.of(cf->ScreenID) : std::span<const ShownFrame>{});
      if (ok) {
        frame = on;
      } else if (cf && m.Index) {
        // A sheet or cover whose sibling overlays of one base screen are shown.
        if (auto base = m.Index->over.find(cf->ScreenID); base != m.Index->over.end()) {
          std::tie(on, ok) = sameScreen(cf, by_base.of(base->second));
          if (ok) frame = on;
        }
      }
    }
    // A comment with no place on this map gets no pin.
    if (frame.empty()) continue;
    m.Pins.push_back(CommentPin(c, std::move(frame)));
  }
}

}  // namespace tandrel::app
