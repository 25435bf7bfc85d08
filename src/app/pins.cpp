// Placing the comment pins, the last step of filling a map.
#include "app/pins.h"

#include "app/journey_index.h"

namespace tandrel::app {

namespace {

// An empty text is not a number, so ids such as "st_~3" or "st_12~" are not taken for replays.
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

// Null both for an empty id and for one the view does not hold, so callers test the result before
// reading it.
const store::FrameView* viewFrame(const store::ProjectView& view, const std::string& id) {
  if (id.empty()) return nullptr;
  auto it = view.Frames.find(id);
  return it == view.Frames.end() ? nullptr : it->second.get();
}

}  // namespace

// The cut is at the first tilde and both sides must be digits: "st_12~3~4" leaves "3~4" after it,
// which is not decimal, so the id comes back whole.
std::string originalReplayStep(std::string_view step_id) {
  size_t tilde = step_id.find('~');
  if (tilde == std::string_view::npos) return std::string(step_id);
  std::string_view head = step_id.substr(0, tilde);
  if (head.size() >= 3 && head.starts_with("st_") && decimal(head.substr(3)) && decimal(step_id.substr(tilde + 1))) {
    return std::string(head);
  }
  return std::string(step_id);
}

// The id handed back is the map frame's own ID, not the stored frame's FrameID.
std::pair<std::string, bool> sameScreen(
    const store::FrameView* comment_frame,
    const std::unordered_map<std::string, std::vector<const MapFrame*>>& by_screen,
    const store::ProjectView& view) {
  if (!comment_frame) return {"", false};
  auto it = by_screen.find(comment_frame->ScreenID);
  if (it == by_screen.end() || it->second.empty()) return {"", false};
  std::string_view want = lastPart(comment_frame->StepID);
  std::string want_original = originalReplayStep(want);
  const MapFrame* fallback = nullptr;
  // An exact step ends the search at once, while a replay match is only remembered, since a later
  // frame may still be exact. For a comment on "a/st_12", a frame at "b/st_12~3" is the fallback
  // until one at "c/st_12" turns up.
  for (const MapFrame* f : it->second) {
    const store::FrameView* sf = viewFrame(view, f->FrameID);
    if (!sf) continue;
    std::string_view got = lastPart(sf->StepID);
    if (got == want) return {f->ID, true};
    if (!fallback && originalReplayStep(got) == want_original) fallback = f;
  }
  // With no step in common, the screen's first listed frame takes the pin.
  return {(fallback ? fallback : it->second.front())->ID, true};
}

void Map::placePins(const store::ProjectView& view, const std::map<std::string, std::string>& merged) {
  if (view.Comments.empty()) return;
  std::unordered_map<std::string, std::string> by_frame;
  for (const MapFrame& f : Frames) {
    if (!f.FrameID.empty()) by_frame.try_emplace(f.FrameID, f.ID);
  }
  // Added after the map's own frames, and try_emplace keeps the first entry, so a frame shown
  // itself wins over its merged place.
  for (const auto& [source, id] : merged) by_frame.try_emplace(source, id);

  // These tables point into Frames, which must not grow or move until the pins are placed.
  std::unordered_map<std::string, std::vector<const MapFrame*>> by_screen, by_base;
  for (const MapFrame& f : Frames) {
    if (f.Reference) continue;
    const store::FrameView* sf = viewFrame(view, f.FrameID);
    if (!sf || sf->ScreenID.empty()) continue;
    by_screen[sf->ScreenID].push_back(&f);
    if (Index) {
      if (auto it = Index->over.find(sf->ScreenID); it != Index->over.end()) by_base[it->second].push_back(&f);
    }
  }

  for (const store::CommentView& c : view.Comments) {
    std::string frame;
    if (auto it = by_frame.find(c.FrameID); it != by_frame.end()) {
      frame = it->second;
    } else {
      const store::FrameView* cf = viewFrame(view, c.FrameID);
      auto [on, ok] = sameScreen(cf, by_screen, view);
      if (ok) {
        frame = on;
      } else if (cf && Index) {
        // A sheet or cover whose sibling overlays of one base screen are shown.
        auto base = Index->over.find(cf->ScreenID);
        if (base != Index->over.end()) {
          auto listed = by_base.find(base->second);
          if (listed != by_base.end()) {
            // The siblings are listed under the comment's own screen id, because sameScreen looks
            // frames up by that id.
            std::unordered_map<std::string, std::vector<const MapFrame*>> one{{cf->ScreenID, listed->second}};
            std::tie(on, ok) = sameScreen(cf, one, view);
            if (ok) frame = on;
          }
        }
      }
    }
    // A comment with no frame to stand on gets no pin.
    if (frame.empty()) continue;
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
    Pins.push_back(std::move(p));
  }
}

}  // namespace tandrel::app
