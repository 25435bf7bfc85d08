// The map canvas: one zoomable, custom-painted element that shows a scene of
// frames (screens), sections, edges and journeys, keeps a camera that fits,
// zooms and flies, decodes screenshots on its own worker threads and answers
// the pointer, wheel and keys through its Callbacks. Open this header first;
// the value types are in types.h.
//
// The owner (the window shell) creates one per map pane with New, hands it a
// whole scene with SetScene whenever its map changes, asks for its element
// with View on every rebuild, and calls Close when the pane goes. Every
// operation runs on the UI thread; the canvas's decode workers only wake the
// window (Invalidate of the fw::Loop the tree's services name).
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/canvas/types.h"
#include "ui/fw/painter.h"
#include "ui/fw/ui.h"
#include "uiscene/scene.h"

namespace tandrel::ui::canvas {

struct State;

class Canvas {
 public:
  explicit Canvas(Options opts);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // The canvas's root element ("tandrel-canvas"), built as the next child of
  // the element being filled; runs the frame's work. Once per rebuild.
  fw::Node& View(fw::Ui& ui);

  // Replaces the scene; selection, step and kept places carry over by id.
  void SetScene(const CanvasScene& scene);
  void SetEmpty(std::string title, std::string text, std::string action, std::function<void()> on_action,
                std::string secondary, std::function<void()> on_secondary);
  // "" restores the default text; another text hides the title and actions.
  void SetEmptyText(std::string text);
  void SetOpenPin(std::string pin);
  // None: no search; frames outside a set are veiled.
  void SetFound(std::optional<std::set<std::string>> ids);
  void SetCommentMode(bool on);
  bool CommentMode() const;
  void SetNoComments(bool b);
  // The colour the host has painted under the whole canvas (a pane card of
  // the map's ground). Where it is the canvas's own ground, opaque, the
  // canvas leaves its ground to it rather than painting it again; nullopt
  // (the default) has the canvas paint it.
  void SetGroundBeneath(std::optional<fw::Color> color);
  void SetReading(std::string journey);
  void SetFoot(double points);
  void SetFrameBar(std::string frame, std::vector<FrameAction> actions);
  void SetFrameState(std::string frame, FrameState state);
  void SetMinimapMode(MinimapMode mode);
  // Each frame's task ring by id; frames without an entry get none.
  void SetRings(const std::map<std::string, Ring>& rings);
  // The same from a list of frame ids with their rings (a ring may stand for
  // many frames), where a frame that already has the ring listed keeps it
  // untouched: putting the rings again costs the frames whose ring changed.
  // A frame listed twice takes its last ring.
  void MarkRings(const std::vector<std::pair<std::string_view, const Ring*>>& rings);
  // The place of each id among the frames of the scene, or -1 where no frame
  // has it; good until the next SetScene.
  std::vector<int> FramesAt(const std::vector<std::string_view>& ids) const;
  // Puts rings on frames by place, each listed frame taking its ring (a
  // place out of range is passed over); no other frame is touched.
  void MarkRingsAt(const std::vector<std::pair<int, const Ring*>>& rings);
  // What the owner last handed over as marks (pins and rings), kept here so
  // its next hand-over can send only what changed since. Every call that puts
  // pins or rings another way (SetScene, SetRings, MarkRings, MarkRingsAt,
  // SetPins, MarkPins, AddPin) empties it: what it held no longer says what
  // the canvas shows. The owner puts it back after handing over.
  std::any& MarksHanded() { return handed_; }
  // Puts the comment pins again in place: mark gets the held list, may change
  // any pin where it stands (not the list's length) and says whether it
  // changed one. Costs only the pins that differ, where SetPins takes a list.
  void MarkPins(const std::function<bool(std::vector<Pin>& held)>& mark);
  // Where the current search matched inside frames (fractions of each
  // picture), by frame id; none when the search has no spots.
  void SetSpotlights(std::optional<std::map<std::string, std::vector<Rect>>> spots);
  // Brings the frames into view unless one of them already is.
  void FocusFrames(const std::set<std::string>& ids);
  // Flies to the frames: to the one, or a fit of several.
  void FitFrames(const std::set<std::string>& ids);
  // How much of the bottom edge, from the left, the canvas's own controls take.
  double HUDSide() const;
  // What its pane keeps along its bottom edge (SetFoot), in points.
  double Foot() const;
  // Stops the decode workers; a picture decoded afterwards is dropped.
  void Close();

  // Camera.
  canvas::Camera Camera() const;
  void SetCamera(double x, double y, double zoom);
  void FlyTo(double x, double y, double zoom);
  void FitAll(bool animate);
  // Whether the camera still follows the whole content (no pan, zoom or
  // flight since the last fit).
  bool FitsAll() const;
  // Whether the camera stands where a fit or a move put it, rather than where
  // a new canvas starts or where it waits for its first layout.
  bool CameraPlaced() const;
  void FitSelection(bool animate);
  bool FitRow(const std::string& journey, bool animate);
  void ZoomBy(double factor);
  void ZoomTo(double zoom, bool animate);
  bool FlyToFrame(const std::string& id);

  // Selection and stepping.
  void Select(const std::vector<std::string>& ids);
  std::vector<std::string> Selected() const;
  // The current step, when there is one.
  std::optional<Step> CurrentStep() const;
  // One frame back (negative) or on along the current step's journey: that
  // frame becomes the only selection and the camera flies to it. False,
  // with nothing changed, past either end or without a step.
  bool StepBy(int delta);

  // Hit tests, in the canvas element's points.
  // The id of the topmost frame at a screen point, "" when none.
  std::string FrameAt(double x, double y) const;
  // The id of the journey whose row title is at a point, and whether there is one.
  std::pair<std::string, bool> JourneyAt(double x, double y) const;
  // The journey or frame id of the plate's crumb at a point (a section crumb
  // is not reported), and whether there is one.
  struct CrumbHit {
    std::string journey, frame;
    bool ok = false;
  };
  CrumbHit CrumbAt(double x, double y) const;
  // Whether a point lies on the sticky plate while it shows.
  bool OnPlate(double x, double y) const;
  // Whether the frame exists, and its rectangle on screen now.
  std::pair<bool, Rect> FrameOnScreen(const std::string& id) const;

  // Comment pins, painted in list order (later ones over earlier ones).
  void SetPins(std::vector<Pin> pins);
  void AddPin(Pin pin);
  std::vector<Pin> Pins() const;
  // The id of the topmost pin whose disc or label is at a point, "" when none.
  std::string PinAt(double x, double y) const;

  // The comment composer: opens at a point of a picture frame; false when
  // comments are off, a draft with text is open or no picture is there.
  bool CommentAt(double x, double y);
  bool Composing() const;
  void SetComposerPhotos(ComposerPhotos photos);
  // Adds photos to the open composer; how many did not fit.
  int AttachPhotos(const std::vector<Photo>& photos);

  // The pin popover: the thread of one pin, with an edit or reply field whose
  // unsent text is kept per pin.
  void SetPinBoxes(PinBoxes hooks);
  bool OpenPinBox(const std::string& pin);
  bool OpenPinBoxReply(const std::string& pin);
  std::string PinBoxOpen() const;
  bool PinBoxReplying() const;

  // Opens the note editor; one already open ends first, not kept.
  void EditNote(NoteEdit note);
  bool EditingNote() const;

  // Other people of a shared session (without this person), every rebuild.
  void SetPeople(std::vector<Person> people);
  // This person's pointer: the frame under it (or the nearest) and its
  // fractions there, not clamped; found false off the canvas.
  struct PointerAt {
    std::string frame;
    bool found = false;
    double fx = 0, fy = 0;
  };
  PointerAt Pointer() const;
  // What this canvas shows, relative to a frame; while following, the
  // followed person's view.
  std::pair<canvas::View, bool> Showing() const;
  void FollowPerson(const std::string& id);
  void StopFollowing();
  std::string Followed() const;

  // The live frame: shows the source (refreshed in place by the owner, of
  // width × height pixels, 1 to 4096 each) instead of its picture and
  // forwards the pointer and keys on it to input. A size out of range, an
  // unknown frame or a text card clears it, as does an empty id.
  void SetLiveSurface(const std::string& frame, std::shared_ptr<const fw::Bitmap> source, int width, int height,
                      LiveInput input);
  // The same with a still picture in place of a source.
  void SetLiveBitmap(const std::string& frame, std::shared_ptr<const fw::Bitmap> bitmap, LiveInput input);
  // The live frame's id, "" when none.
  std::string Live() const;

  // Inspector elements: the tree of a frame (none: the frame has none); a
  // pick waiting for it runs now. The selected element is set back without
  // a report, and true only on the single selected frame with a tree.
  void SetElements(const std::string& frame, std::shared_ptr<const Elements> tree);
  bool HasElements(const std::string& frame) const;
  bool SelectElement(const std::string& frame, int index);
  std::pair<std::string, int> SelectedElement() const;

  // Scroll layers of saved scenes (layers.cpp): a frame's layer set, made
  // for the stored frame it shows (its State), and its layers' scroll state.
  // A scrolled frame paints its layers' tiles over its picture; the wheel
  // scrolls the single selected frame's layers and reports OnScrolled once
  // scrolling goes quiet.
  using TileRefs = std::function<ImageRef(const std::string& hash)>;
  // A null scene drops the frame's set; an unknown frame or a text card is ignored.
  void SetLayers(const std::string& frame, std::shared_ptr<const uiscene::Scene> scene, TileRefs tiles);
  // The State the frame's layer set was made for, and whether it has one.
  std::pair<std::string, bool> LayersFor(const std::string& frame) const;
  // A copy of the frame's scroll state; empty when it shows its captured offsets.
  ScrollState Scroll(const std::string& frame) const;
  // None returns every layer to its captured offset.
  void SetScroll(const std::string& frame, std::optional<ScrollState> state);
  // Whether any layer of the frame is away from its captured offset.
  bool Scrolled(const std::string& frame) const;

  // The package's own record, for its implementation and tests.
  State& state() { return *s_; }
  const State& state() const { return *s_; }

 private:
  std::unique_ptr<State> s_;
  std::any handed_;
};

std::unique_ptr<Canvas> New(Options opts);

}  // namespace tandrel::ui::canvas
