/*
 * Puts the owner's calls on the canvas through to the one State that holds everything, and sets
 * that State up and closes it. Many setters just store a value and ask for a redraw, often after
 * checking that something changed; the view then reads the values when it is next built. Frames
 * are named by id outside and by place in the frames list inside, with the index translating. The
 * rings are also kept as a flag in places, which runs parallel to frames and has to be updated
 * with them.
 */
#include "ui/canvas/canvas.h"

#include <thread>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

// The three thumbnail files come first and the source last; the order is what tells them apart.
ImageRef ImageFromSet(const lod::ThumbSet& set) {
  ImageRef r;
  r.Hash = set.Hash;
  r.Paths = {set.Files[0], set.Files[1], set.Files[2], set.Source};
  return r;
}

bool Tuning::Zero() const {
  return Budget == lod::Budget{} && DecodeWorkers == 0 && UploadBytesPerFrame == 0 && UploadsPerFrame == 0 &&
         !ReleasePixels && ReleaseFrom == 0 && !NoKeepWarm && !NoHeartbeat && PainterBelow == 0 && !NoShadows &&
         !SquareCorners;
}

// Leaves two processors free, within 2 to 6 workers: 4 processors give 2, 6 give 4 and 16 give 6.
// A count of 0, which the standard library returns when it cannot tell, gives 2.
int DecodeWorkersFor(int processors) { return std::clamp(processors - 2, 2, 6); }

// Fills in the upload limits wherever they are missing. The worker count is filled only for an
// all-default tuning, so with a partly set one it may still be 0, and State's constructor covers
// that.
Tuning TuningWithDefaults(Tuning t) {
  if (t.Zero()) {
    t.UploadBytesPerFrame = kDefaultUploadBytes;
    t.UploadsPerFrame = kDefaultUploads;
    t.DecodeWorkers = DecodeWorkersFor(static_cast<int>(std::thread::hardware_concurrency()));
  }
  if (t.UploadBytesPerFrame <= 0) t.UploadBytesPerFrame = kDefaultUploadBytes;
  if (t.UploadsPerFrame <= 0) t.UploadsPerFrame = kDefaultUploads;
  return t;
}

// 6 percent of the shorter side, up to 8 for a frame wider than it is high and 16 otherwise. A
// frame of 100 by 300 gets 6; one of 390 by 844 would get 23.4 and is held to 16.
double frameRadiusOf(const Rect& r) {
  const double most = r.W > r.H ? 8 : 16;
  return std::min(most, 0.06 * std::min(r.W, r.H));
}

// The tuning is completed before the store is made from it. The default title applies only when
// the owner gave neither a title nor a text.
State::State(Options o) : opts(std::move(o)) {
  opts.Tuning = TuningWithDefaults(opts.Tuning);
  if (opts.EmptyTitle.empty() && opts.EmptyText.empty()) opts.EmptyTitle = "No screens yet";
  // Kept apart from EmptyText so that SetEmptyText can go back to it and SetEmpty can tell an
  // override from the default.
  emptyDefault = opts.EmptyText;
  const int workers = opts.Tuning.DecodeWorkers > 0
                          ? opts.Tuning.DecodeWorkers
                          : DecodeWorkersFor(static_cast<int>(std::thread::hardware_concurrency()));
  store = std::make_shared<Store>(opts.Tuning, workers);
}

// The store is shared, so letting go of it here need not end it, and it is closed explicitly.
// After Canvas::Close this is a second call, which the store has to bear.
State::~State() { store->Close(); }

// Does nothing until the canvas is bound to services.
void State::redraw() {
  if (bound && services) services->Invalidate();
}

Canvas::Canvas(Options opts) : s_(std::make_unique<State>(std::move(opts))) {}
Canvas::~Canvas() = default;

std::unique_ptr<Canvas> New(Options opts) { return std::make_unique<Canvas>(std::move(opts)); }

fw::Node& Canvas::View(fw::Ui& ui) { return s_->view(ui); }
void Canvas::SetScene(const CanvasScene& scene) {
  // The setters here that change the scene, the rings or the pins drop handed_ first; a new one of
  // that kind has to do the same.
  handed_.reset();
  s_->setScene(scene);
}

void Canvas::SetEmpty(std::string title, std::string text, std::string action, std::function<void()> on_action,
                      std::string secondary, std::function<void()> on_secondary) {
  State& s = *s_;
  // The callbacks are replaced before the check for a change, because functions cannot be compared
  // and the new ones may hold other state.
  s.opts.OnEmptyAction = std::move(on_action);
  s.opts.OnEmptySecondaryAction = std::move(on_secondary);
  if (title == s.opts.EmptyTitle && text == s.emptyDefault && action == s.opts.EmptyAction &&
      secondary == s.opts.EmptySecondaryAction)
    return;
  // Read before emptyDefault changes. A text given through SetEmptyText stays in place, and the
  // new default waits until that text is cleared.
  const bool overridden = s.opts.EmptyText != s.emptyDefault;
  s.opts.EmptyTitle = std::move(title);
  s.opts.EmptyAction = std::move(action);
  s.opts.EmptySecondaryAction = std::move(secondary);
  s.emptyDefault = text;
  if (!overridden) s.opts.EmptyText = std::move(text);
  s.redraw();
}

// An empty text means going back to the default from SetEmpty.
void Canvas::SetEmptyText(std::string text) {
  State& s = *s_;
  if (text.empty()) text = s.emptyDefault;
  if (text == s.opts.EmptyText) return;
  s.opts.EmptyText = std::move(text);
  s.redraw();
}

void Canvas::SetOpenPin(std::string pin) {
  if (pin == s_->openPin) return;
  // The popover on another pin gives way, keeping its draft; an emptied
  // open pin closes only the popover that was on it.
  State& s = *s_;
  if (s.pinBox.open && s.pinBox.pin != pin && (!pin.empty() || s.pinBox.pin == s.openPin)) s.leavePinBox();
  // Replaced after the check above, which compares the popover with the pin that was open until
  // now.
  s_->openPin = std::move(pin);
  s_->redraw();
}

// No set and an empty set are different states, so the comparison looks at presence before
// content.
void Canvas::SetFound(std::optional<std::set<std::string>> ids) {
  if (ids.has_value() == s_->found.has_value() && (!ids || *ids == *s_->found)) return;
  s_->found = std::move(ids);
  s_->redraw();
}

// Turning the mode on has no effect while comments are barred. When it does come on, live input in
// a frame is cancelled.
void Canvas::SetCommentMode(bool on) {
  s_->comment = on && !s_->noComments;
  if (s_->comment) s_->cancelLive();
  s_->redraw();
}
bool Canvas::CommentMode() const { return s_->comment; }

void Canvas::SetNoComments(bool b) {
  s_->noComments = b;
  if (b) s_->comment = false;
}

void Canvas::SetGroundBeneath(std::optional<fw::Color> color) { s_->groundBeneath = color; }

void Canvas::SetReading(std::string journey) {
  if (journey == s_->reading) return;
  s_->reading = std::move(journey);
  s_->redraw();
}

// The fits read this height to keep content above the footer. Storing it does not move the camera
// by itself.
void Canvas::SetFoot(double points) {
  if (points == s_->foot) return;
  s_->foot = points;
  s_->redraw();
}

// Stores without asking for a redraw, so the actions appear at the next build. They may be set
// before the frame is selected: placeFrameBar compares the id with the selection each time.
void Canvas::SetFrameBar(std::string frame, std::vector<FrameAction> actions) {
  s_->bar.frame = std::move(frame);
  s_->bar.actions = std::move(actions);
}

void Canvas::SetFrameState(std::string frame, FrameState state) {
  s_->chip.frame = std::move(frame);
  s_->chip.state = std::move(state);
}

void Canvas::SetMinimapMode(MinimapMode mode) {
  if (mode == s_->miniMode) return;
  s_->miniMode = mode;
  s_->redraw();
}

// Ends whatever is open and then goes silent. Live input, the pin popover and a note edit are
// ended while the owner's callbacks are still in place, and the popover's hooks are dropped only
// after it has closed. The assignment to the Callbacks base empties that part of the options and
// leaves the others.
void Canvas::Close() {
  s_->cancelLive();
  s_->liveNow.reset();
  s_->live = -1;
  s_->composer = composerState{};
  s_->composerDismissed.reset();
  s_->closePinBox();
  s_->pinBox.hooks = PinBoxes{};
  if (s_->noteEdit) s_->endNoteEdit(false);
  // Nothing is reported once the owner has closed the canvas.
  static_cast<Callbacks&>(s_->opts) = Callbacks{};
  s_->store->Close();
}

Camera Canvas::Camera() const { return s_->cam; }
// Following is stopped first, so that the followed person's view does not take the camera back.
void Canvas::SetCamera(double x, double y, double zoom) {
  s_->stopFollowing();
  s_->setCamera(x, y, zoom);
}
// Unusable parts are replaced before the flight starts, since the flight takes its target as
// given.
void Canvas::FlyTo(double x, double y, double zoom) { s_->startFlight(0, s_->usableCamera(x, y, zoom)); }
void Canvas::FitAll(bool animate) { s_->fitAll(animate); }
void Canvas::FitSelection(bool animate) { s_->fitSelection(animate); }
bool Canvas::FitRow(const std::string& journey, bool animate) { return s_->fitRow(journey, animate); }
void Canvas::ZoomBy(double factor) { s_->zoomBy(factor); }
void Canvas::ZoomTo(double zoom, bool animate) { s_->zoomTo(zoom, animate); }

bool Canvas::FitsAll() const { return s_->autoFit; }
// An automatic fit counts as placed once it was made for a valid view; any other camera counts
// unless a move still waits for layout.
bool Canvas::CameraPlaced() const {
  const State& s = *s_;
  return s.autoFit ? s.fitFor.vp.Valid() : !s.afterLayout;
}

// Returns false for an unknown frame or before layout, and queues nothing, unlike FitRow. The goal
// finds the frame by id each time, so it follows a frame that moves and holds the last place of
// one that is removed.
bool Canvas::FlyToFrame(const std::string& id) {
  State& s = *s_;
  auto it = s.index.find(id);
  if (it == s.index.end() || !s.vp.Valid()) return false;
  Rect last = s.frames[it->second].Rect;
  s.flyToward(
      [&s, id, last]() mutable {
        if (auto f = s.index.find(id); f != s.index.end()) last = s.frames[f->second].Rect;
        return s.fitBox(last, s.limits());
      },
      true);
  return true;
}

void Canvas::Select(const std::vector<std::string>& ids) { s_->select(ids); }
std::vector<std::string> Canvas::Selected() const { return s_->selection(); }
std::optional<Step> Canvas::CurrentStep() const { return s_->currentStep(); }
bool Canvas::StepBy(int delta) { return s_->step(delta, false); }

// An empty string stands for no frame, and also for a view or zoom with which a point cannot be
// converted.
std::string Canvas::FrameAt(double x, double y) const {
  const State& s = *s_;
  if (!s.vp.Valid() || !(s.cam.Zoom > 0)) return "";
  const int i = s.frameAt(s.wx(x), s.wy(y));
  return i < 0 ? "" : s.frames[i].ID;
}

std::pair<std::string, bool> Canvas::JourneyAt(double x, double y) const {
  const int j = s_->journeyAt(x, y);
  if (j < 0) return {"", false};
  return {s_->journeys[j].ID, true};
}

// Replaces the rings of every frame: one that is missing from the map loses its ring.
void Canvas::SetRings(const std::map<std::string, Ring>& rings) {
  handed_.reset();
  for (size_t i = 0; i < s_->frames.size(); i++) {
    frameState& f = s_->frames[i];
    auto it = rings.find(f.ID);
    f.Ring = it == rings.end() ? Ring{} : it->second;
    s_->places[i].ring = !f.Ring.Parts.empty();
  }
  s_->mini.dirty = true;
  s_->redraw();
}

namespace {

// Compares the parts in order, so the same parts in another order count as a change. The tip is
// passed apart from the ring.
bool sameRing(const Ring& held, const Ring& r, std::string_view tip) {
  if (held.Parts.size() != r.Parts.size()) return false;
  for (size_t i = 0; i < r.Parts.size(); ++i)
    if (held.Parts[i].Color != r.Parts[i].Color || held.Parts[i].Weight != r.Parts[i].Weight) return false;
  return held.Tip == tip;
}

}  // namespace

// Comes to the same rings as SetRings, but writes only the frames that differ and redraws only if
// one did. The ring pointers must not be null, and the ids must stay alive during the call, as the
// table refers back to the list.
void Canvas::MarkRings(const std::vector<std::pair<std::string_view, const Ring*>>& rings) {
  handed_.reset();
  State& s = *s_;
  // The list in a small open table of its own (hash, place in the list), so
  // each frame finds its ring by a probe that rarely leaves the table.
  size_t n = 16;
  while (n < 2 * rings.size()) n *= 2;
  // The size is a power of two, so the mask does the work of a remainder. It is at least twice the
  // list (20 rings give 64), so there is always a free entry to end a probe.
  const size_t mask = n - 1;
  struct entry {
    size_t hash = 0;
    int32_t at = -1;
  };
  std::vector<entry> table(n);
  const std::hash<std::string_view> hash;
  // Returns the entry holding the id, or the free one where it belongs; filling the table and
  // looking up share it.
  auto probe = [&](std::string_view id, size_t h) -> entry& {
    for (size_t i = h & mask;; i = (i + 1) & mask)
      if (table[i].at < 0 || (table[i].hash == h && rings[table[i].at].first == id)) return table[i];
  };
  size_t listed = 0;  // different ids
  for (size_t k = 0; k < rings.size(); ++k) {
    const size_t h = hash(rings[k].first);
    entry& e = probe(rings[k].first, h);
    // Counted before the entry is overwritten, so a repeated id counts once, and its last ring
    // wins.
    listed += e.at < 0;
    e = {h, int32_t(k)};
  }
  static const Ring kNone;
  bool changed = false;
  // A tip without parts counts as a ring too; without that, an old tip could be passed over and
  // stay.
  auto holds = [](const Ring& r) { return !r.Parts.empty() || !r.Tip.empty(); };
  // The frame's listed ring, or none; whether the frame is listed.
  auto mark = [&](size_t i) {
    frameState& f = s.frames[i];
    const entry& e = probe(f.ID, hash(f.ID));
    const Ring* r = e.at >= 0 ? rings[e.at].second : &kNone;
    const std::string_view tip = e.at >= 0 ? std::string_view(r->Tip) : std::string_view();
    if (!sameRing(f.Ring, *r, tip)) {
      f.Ring.Parts = r->Parts;
      f.Ring.Tip.assign(tip);
      s.places[i].ring = !f.Ring.Parts.empty();
      changed = true;
    }
    return e.at >= 0;
  };
  // Frames holding a ring first: when they are all the listed ids, no other
  // frame takes one and the rest are passed over.
  std::vector<char> had(s.frames.size());
  // The first pass also clears the rings of frames no longer listed. If three ids are listed and
  // three holders are among them, the second pass is skipped; an id that matches no frame makes it
  // run.
  size_t found = 0;
  for (size_t i = 0; i < s.frames.size(); ++i)
    if ((had[i] = holds(s.frames[i].Ring))) found += mark(i);
  if (found < listed)
    for (size_t i = 0; i < s.frames.size(); ++i)
      if (!had[i]) mark(i);
  if (!changed) return;
  s.mini.dirty = true;
  s.redraw();
}

// Gives places for MarkRingsAt, in the order of the ids and with -1 for an unknown one. They hold
// only until the frames change. One string is reused as the key, which saves an allocation for
// each id.
std::vector<int> Canvas::FramesAt(const std::vector<std::string_view>& ids) const {
  std::vector<int> out;
  out.reserve(ids.size());
  std::string key;
  for (std::string_view id : ids) {
    key.assign(id);
    auto it = s_->index.find(key);
    out.push_back(it == s_->index.end() ? -1 : it->second);
  }
  return out;
}

// Touches only the listed frames; the others keep their rings, unlike with MarkRings. Places out
// of range are skipped, so a -1 from FramesAt can be passed on as it is. The ring pointers must
// not be null.
void Canvas::MarkRingsAt(const std::vector<std::pair<int, const Ring*>>& rings) {
  handed_.reset();
  State& s = *s_;
  bool changed = false;
  for (const auto& [i, r] : rings) {
    if (i < 0 || size_t(i) >= s.frames.size()) continue;
    Ring& held = s.frames[size_t(i)].Ring;
    const std::string_view tip = r->Tip;
    if (sameRing(held, *r, tip)) continue;
    held.Parts = r->Parts;
    held.Tip.assign(tip);
    s.places[size_t(i)].ring = !held.Parts.empty();
    changed = true;
  }
  if (!changed) return;
  s.mini.dirty = true;
  s.redraw();
}

void Canvas::SetSpotlights(std::optional<std::map<std::string, std::vector<Rect>>> spots) {
  s_->setSpotlights(spots);
}
void Canvas::FocusFrames(const std::set<std::string>& ids) { s_->focusFrames(ids); }
void Canvas::FitFrames(const std::set<std::string>& ids) { s_->fitFrames(ids); }
double Canvas::HUDSide() const { return s_->hudSide(); }

double Canvas::Foot() const { return s_->foot; }

Canvas::CrumbHit Canvas::CrumbAt(double x, double y) const {
  const int k = s_->crumbAt(x, y);
  if (k < 0) return {};
  auto [journey, frame] = s_->crumbIDs(s_->stuck.crumbs[k]);
  if (journey.empty() && frame.empty()) return {};
  return {journey, frame, true};
}

bool Canvas::OnPlate(double x, double y) const {
  const State& s = *s_;
  if (!s.stuck.shown) return false;
  // The plate's box is kept in painted coordinates, so the point is moved there from the view's
  // own. The left and top edges belong to the plate, the right and bottom ones do not.
  const double px = x + s.paintedAt.x, py = y + s.paintedAt.y;
  const fw::Rect& b = s.stuck.box;
  return b.x <= px && px < b.x + b.w && b.y <= py && py < b.y + b.h;
}

std::pair<bool, Rect> Canvas::FrameOnScreen(const std::string& id) const {
  auto it = s_->index.find(id);
  if (it == s_->index.end()) return {false, {}};
  return {true, s_->screen(s_->frames[it->second].Rect)};
}

void Canvas::SetPins(std::vector<Pin> pins) {
  handed_.reset();
  s_->pins = std::move(pins);
  // The hovered pin is held as a place in the list, which means nothing in a new one.
  s_->hoverPin = -1;
  s_->redraw();
}

// Lets the caller edit the pins in place, with its answer saying whether anything changed. The
// hovered place is kept as long as the number of pins stays the same.
void Canvas::MarkPins(const std::function<bool(std::vector<Pin>&)>& mark) {
  handed_.reset();
  const size_t had = s_->pins.size();
  if (!mark(s_->pins)) return;
  if (s_->pins.size() != had) s_->hoverPin = -1;
  s_->redraw();
}

void Canvas::AddPin(Pin pin) {
  handed_.reset();
  // Adding at the end moves no other pin, so the hovered place still holds.
  s_->pins.push_back(std::move(pin));
  s_->redraw();
}

std::vector<Pin> Canvas::Pins() const { return s_->pins; }

std::string Canvas::PinAt(double x, double y) const {
  const int i = s_->pinAt(x, y);
  return i < 0 ? std::string() : s_->pins[i].ID;
}

void Canvas::SetPinBoxes(PinBoxes hooks) { s_->pinBox.hooks = std::move(hooks); }
bool Canvas::OpenPinBox(const std::string& pin) { return s_->openPinBox(pin); }
bool Canvas::OpenPinBoxReply(const std::string& pin) { return s_->openPinBoxReply(pin); }
std::string Canvas::PinBoxOpen() const { return s_->pinBox.open ? s_->pinBox.pin : std::string(); }
bool Canvas::PinBoxReplying() const { return s_->pinBox.open && s_->pinBox.replying; }

void Canvas::EditNote(NoteEdit note) { s_->editNote(std::move(note)); }
bool Canvas::EditingNote() const { return s_->noteEdit.has_value(); }

// Sharing is turned on even by an empty list.
void Canvas::SetPeople(std::vector<Person> people) {
  s_->people = std::move(people);
  s_->sharing = true;
}
Canvas::PointerAt Canvas::Pointer() const { return s_->pointerAt(); }
std::pair<View, bool> Canvas::Showing() const { return s_->showing(); }
void Canvas::FollowPerson(const std::string& id) {
  s_->followed = following{id, {}, false};
  s_->redraw();
}
void Canvas::StopFollowing() { s_->stopFollowing(); }
std::string Canvas::Followed() const { return s_->followed.id; }

// This and SetLiveBitmap share one path and differ in which picture is null. A source comes with
// its size here, while a bitmap is passed with 0 by 0.
void Canvas::SetLiveSurface(const std::string& frame, std::shared_ptr<const fw::Bitmap> source, int width,
                            int height, LiveInput input) {
  s_->setLive(frame, nullptr, std::move(source), width, height, std::move(input));
}
void Canvas::SetLiveBitmap(const std::string& frame, std::shared_ptr<const fw::Bitmap> bitmap, LiveInput input) {
  s_->setLive(frame, std::move(bitmap), nullptr, 0, 0, std::move(input));
}
void Canvas::SetElements(const std::string& frame, std::shared_ptr<const Elements> tree) {
  s_->setElements(frame, std::move(tree));
}
bool Canvas::HasElements(const std::string& frame) const { return s_->els.contains(frame); }
bool Canvas::SelectElement(const std::string& frame, int index) { return s_->selectElement(frame, index); }
std::pair<std::string, int> Canvas::SelectedElement() const { return {s_->el.frame, s_->el.sel}; }
std::string Canvas::Live() const { return s_->liveNow ? s_->liveNow->frame : std::string(); }

bool Canvas::CommentAt(double x, double y) { return s_->commentAt(x, y); }
bool Canvas::Composing() const { return s_->composer.open; }
void Canvas::SetComposerPhotos(ComposerPhotos photos) { s_->photos = std::move(photos); }
int Canvas::AttachPhotos(const std::vector<Photo>& photos) { return s_->attachPhotos(photos); }

}  // namespace tandrel::ui::canvas
