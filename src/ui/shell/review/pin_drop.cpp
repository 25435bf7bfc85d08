// Saving a comment drawn on a canvas, with a provisional pin while it saves,
// and the notice of its links to code once the reload shows it.
#include "ui/shell/map/map_panes.h"
#include "ui/shell/review/pin_drop.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/map/map.h"
#include "app/review/comments.h"
#include "app/review/comments_ops.h"
#include "app/root/pending.h"
#include "app/root/project.h"
#include "base/format.h"
#include "base/result.h"
#include "model/capture.h"
#include "model/collab.h"
#include "model/geometry.h"
#include "store/capture/project_view.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/shell/map/play.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/thumbs.h"

namespace tandrel::ui::shell {

// The tree matters only when there are no anchors: it tells a screen where no link was found from
// one that could not have any. One anchor gets its own wording for the singular.
std::string savedWords(int64_t number, const std::vector<model::Anchor>& anchors, bool hasTree) {
  if (anchors.size() == 1) return base::Sprintf("Comment %d saved with 1 link to code", number);
  if (anchors.size() > 1)
    return base::Sprintf("Comment %d saved with %d links to code", number, static_cast<int64_t>(anchors.size()));
  if (hasTree) return base::Sprintf("Comment %d saved with no links to code", number);
  return base::Sprintf("Comment %d saved. This screen has no element tree, so no code is linked.", number);
}

std::string joinedSavedWords(int64_t number) {
  return base::Sprintf("Comment %d saved. Joined sessions link no comments to code.", number);
}

void ReviewPanes::wirePins(canvas::Options& o, const std::string& pane) {
  o.OnPinDrop = [this, pane](const canvas::PinDrop& d) { dropPin(pane, d); };
  o.OnPinClick = [this, pane](const std::string& pin) {
    if (auto* cv = ws.canvasNamed(pane)) openPinOn(*cv, pin);
  };
}

// Puts a provisional pin on the canvas at once, then saves the comment, asks for its links to code
// and leaves the notice to showSaved. A missing project, canvas, map or frame ends the drop before
// anything is changed.
void ReviewPanes::dropPin(const std::string& pane, const canvas::PinDrop& d) {
  auto p = ws.project();
  canvas::Canvas* cv = ws.canvasNamed(pane);
  if (!p || !cv) return;
  auto m = ws.mapPanes().player.mapOn(*p, pane);
  if (!m) return;
  // The drop names its frame by map key, while the stored view and the saved comment use the
  // frame's FrameID.
  auto [frame, found] = m->Frame(d.Frame);
  if (!found) return;
  const app::MapFrame* f = &frame;
  auto snap = p->Snapshot();
  int64_t top = 0;
  bool hasTree = false;
  // With no view loaded the pin gets number 1 and the screen counts as having no tree.
  if (snap.View) {
    // The highest number counts, not how many comments there are, since deletions leave gaps: with
    // 1, 2 and 7 present the pin shows 8.
    for (const auto& c : snap.View->Comments) top = std::max(top, c.Number);
    if (auto it = snap.View->Frames.find(f->FrameID); it != snap.View->Frames.end() && it->second)
      hasTree = it->second->Tree && !it->second->Tree->Blob.empty();
  }
  canvas::Pin pin;
  pin.ID = std::string(kDraftPin);
  pin.Frame = d.Frame;
  pin.X = d.X;
  pin.Y = d.Y;
  pin.Number = static_cast<int>(top + 1);
  // An unknown type leaves the pin unmarked, but the draft below carries it on as given, so the
  // save decides whether to accept it.
  if (d.Type == "bug" || d.Type == "task" || d.Type == "feature") pin.Type = d.Type;
  pin.Areas = d.Areas;
  pin.Scroll = d.Scroll;
  cv->AddPin(pin);

  app::CommentDraft draft;
  draft.FrameID = f->FrameID;
  draft.X = d.X;
  draft.Y = d.Y;
  for (const auto& r : d.Areas) draft.Areas.push_back({r.X, r.Y, r.W, r.H});
  if (d.Scroll)
    for (const auto& [layer, at] : *d.Scroll) draft.Scroll[layer] = at;
  draft.Text = d.Text;
  for (const auto& ph : d.Photos) draft.Photos.push_back({ph.Blob, ph.Mime, ph.W, ph.H, ph.Name});
  draft.Type = d.Type;
  std::weak_ptr<app::Project> weak = p;
  p->comments().AddComment(draft, [this, weak, pane, hasTree](base::Status err, model::Comment c) {
    auto p = weak.lock();
    if (!err) {
      // Every provisional pin of the canvas goes: the reload brings back the
      // comments that were saved.
      if (auto* cv = ws.canvasNamed(pane)) {
        auto pins = cv->Pins();
        std::erase_if(pins, [](const canvas::Pin& x) { return x.ID == kDraftPin; });
        cv->SetPins(std::move(pins));
      }
      ws.say("The comment wasn't saved: %v", err.error());
      return;
    }
    if (!p) return;
    std::string id = c.ID;
    // The links are asked for only after the save, because the lookup needs the comment's new ID.
    p->comments().Anchors(id, [this, weak, id, hasTree](std::vector<model::Anchor> got, base::Status err) {
      auto p = weak.lock();
      if (!p || p != ws.project()) return;
      std::function<std::string(int64_t)> words;
      // The comment is already saved at this point, so a failed lookup only drops the links from
      // the notice.
      if (!err) {
        words = [](int64_t n) { return base::Sprintf("Comment %d saved", n); };
      } else {
        anchors[id] = got;
        loadAreaLinks(*p, id);
        if (app::isGuest(*p)) words = [](int64_t n) { return joinedSavedWords(n); };
        else words = [got, hasTree](int64_t n) { return savedWords(n, got, hasTree); };
      }
      // The words are kept as a function of the number, which showSaved fills in from the
      // snapshot. The pin's number was only a forecast.
      saved = savedNotice{id, std::move(words)};
      // The snapshot may already hold the comment. If it does not, the notice stays in `saved` for
      // a later call.
      showSaved(*p);
    });
  });
}

// Announces the saved comment once the snapshot contains it and then selects its ticket. Until
// then it returns with `saved` untouched, so it can be called after each reload.
void ReviewPanes::showSaved(app::Project& p) {
  if (!saved) return;
  auto snap = p.Snapshot();
  if (!snap.View) return;
  for (const auto& c : snap.View->Comments) {
    if (c.ID != saved->id) continue;
    ws.say("%s", saved->words(c.Number));
    // Clearing comes after the words are used, since it destroys them, and it keeps the notice
    // from being said twice. From here on the ID must come from c.
    saved.reset();
    ticketOf(c.ID);
    return;
  }
}

}  // namespace tandrel::ui::shell
