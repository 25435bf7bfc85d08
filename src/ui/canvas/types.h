// The map canvas's public value types: what an owner hands in (the scene,
// options, callbacks, tuning) and what the canvas reports back. Everything
// here is copied by value; the canvas keeps its own copies.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lod/thumbs.h"
#include "lod/tier.h"
#include "ui/fw/geometry.h"
#include "ui/fw/ui.h"
#include "ui/theme/thumbs.h"
#include "uiscene/geometry.h"

namespace tandrel::ui::prose {
struct SpellingEnv;
}

namespace tandrel::ui::canvas {

using Color = fw::Color;

// A world rectangle. W or H not positive: empty everywhere.
struct Rect {
  double X = 0, Y = 0, W = 0, H = 0;

  double Right() const { return X + W; }
  double Bottom() const { return Y + H; }
  std::pair<double, double> Center() const { return {X + W / 2, Y + H / 2}; }
  bool Empty() const { return !(W > 0) || !(H > 0); }
  bool Contains(double x, double y) const { return X <= x && x < X + W && Y <= y && y < Y + H; }
  // Touching edges do not intersect.
  bool Intersects(const Rect& o) const { return X < o.X + o.W && o.X < X + W && Y < o.Y + o.H && o.Y < Y + H; }
  // Empty rectangles are ignored.
  Rect Union(const Rect& o) const;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The view: the world point at the centre, and points per world unit.
struct Camera {
  double X = 0, Y = 0, Zoom = 1;
  friend bool operator==(const Camera&, const Camera&) = default;
};

struct Viewport {
  double W = 0, H = 0;
  bool Valid() const { return W > 0 && H > 0; }
  friend bool operator==(const Viewport&, const Viewport&) = default;
};

// A limit of 0 or less means none on that side.
struct ZoomLimits {
  double Min = 0, Max = 0;
  double Clamp(double z) const;
};

// A frame's picture: tiers 0 to 2 (thumbnails) and 3 (the full picture).
struct ImageRef {
  std::string Hash;
  std::array<std::string, 4> Paths;
  bool Remote = false;  // missing tiers are asked for through RequestImage
  friend bool operator==(const ImageRef&, const ImageRef&) = default;
};
ImageRef ImageFromSet(const lod::ThumbSet& set);

struct CardLine {
  std::string Text, Detail;
  bool Mono = false, Muted = false, Warn = false, Title = false;
};

// A text card shown instead of a picture.
struct Card {
  std::string Title;
  std::vector<CardLine> Lines;
  Color Tone;
  bool Quiet = false;
  std::string Tip;
};

struct RingPart {
  canvas::Color Color;
  double Weight = 0;
};

// A task ring around a frame.
struct Ring {
  std::vector<RingPart> Parts;
  std::string Tip;
};

// A recorded tap on a frame's picture: the tapped box (fractions of the
// picture), the scroll layer it happened in with its box in that layer's
// content (scene pixels), the words for it and how many outcomes it had.
struct Hot {
  canvas::Rect Box;
  std::string Layer;
  canvas::Rect In;
  std::string Says;
  int Outcomes = 0;
};

// One screen on the map.
struct Frame {
  std::string ID;
  canvas::Rect Rect;
  ImageRef Image;
  std::string Title;
  std::string Badge, BadgeHelp, BadgeTo;
  bool BadgeActs = false;
  bool Dim = false;
  Color BadgeColor;
  std::optional<canvas::Card> Card;  // none: a picture frame
  std::string State;
  std::vector<canvas::Hot> Hot;
  canvas::Ring Ring;
};

// A titled area of the map. Room: a width the layout reserved for it.
struct Section {
  std::string Title;
  canvas::Rect Rect;
  double Room = 0;
  bool Boxed = false;
};

// A transition arrow; Leaves is the tap area on the source picture (fractions).
struct Edge {
  std::string From, To, Label, Action;
  Rect Leaves;
};

// One row of steps.
struct Journey {
  std::string ID, Title;
  std::vector<std::string> Frames;
  std::string Detail, Proof, Device;
  bool SideBySide = false;
};

// The scroll position of a frame's layers, by layer name.
using ScrollState = uiscene::State;

// A comment pin on a frame's picture.
struct Pin {
  std::string ID, Frame;
  double X = 0, Y = 0;      // picture fractions
  std::vector<Rect> Areas;  // when any, the disc sits off the first one
  int Number = 0;           // shown when above 0
  std::string Type{};       // "bug", "task", "feature" or ""
  canvas::Color Color{};    // all zero: the palette's accent
  std::string Tip{};
  std::optional<ScrollState> Scroll{};
};

using Photo = theme::Photo;

// A comment sent from the composer. Spot and areas are in the scroll state Scroll.
struct PinDrop {
  std::string Frame;
  double X = 0, Y = 0;
  std::string Text;  // trimmed, never empty
  std::vector<canvas::Photo> Photos;
  std::string Type;
  std::vector<Rect> Areas;
  std::optional<ScrollState> Scroll;
};

// One reply of a comment's thread, worded by the owner.
struct PinReply {
  std::string Author, When, Text;
};

// The pin popover's content for one pin.
struct PinBox {
  std::string Text;
  std::string Edited;  // set: the comment was edited; the mark's tip
  bool Editable = false;
  std::string Held;  // why it cannot be edited
  bool CanReply = false;
  std::vector<PinReply> Replies;  // oldest first
};

// The pin popover's hooks; without Content no popover opens.
struct PinBoxes {
  // The pin's content, and false when the comment no longer exists. Must
  // answer at once from what the owner already holds.
  std::function<std::pair<PinBox, bool>(const std::string& pin)> Content;
  std::function<void(const std::string& pin, const std::string& from, const std::string& text)> OnEdit;
  std::function<void(const std::string& pin, const std::string& text)> OnReply;
};

// A view of the map relative to a frame, so that it means the same on
// canvases of other layouts and sizes: the centre as fractions of the frame's
// rectangle, and the visible size in units of the frame's size.
struct View {
  std::string Frame;
  double X = 0, Y = 0, W = 0, H = 0;
  friend bool operator==(const View&, const View&) = default;
};

// Another person in a shared session.
struct Person {
  std::string ID, Name;
  canvas::Color Color;
  bool Owner = false;
  std::string Frame;  // the frame they selected
  std::string Over;   // the frame under their pointer; "" off the map
  double X = 0, Y = 0;  // the pointer as fractions of Over's rectangle
  canvas::View View;
  bool Holds = false;  // followers leave their camera alone
};

// A note's text to edit over its world rectangle; Done gets the final text
// and whether the person meant to keep it, exactly once.
struct NoteEdit {
  Rect At;
  std::string Text;
  std::function<void(const std::string& text, bool keep)> Done;
};

// The composer's photo hooks; an absent hook leaves its control out.
struct ComposerPhotos {
  theme::Thumbs* Thumbs = nullptr;
  int Most = 0;  // 0 or less: no limit
  std::function<void()> Choose;
  std::function<void(const std::vector<std::string>& paths)> Files;
  std::function<void(const std::vector<uint8_t>& png)> Pasted;
};

// One input event forwarded to a live frame's device.
struct LiveEvent {
  enum Kind : uint8_t { Key, Text, Compose, Pointer, Wheel };
  Kind kind = Pointer;
  fw::KeyEvent key;
  std::string text;  // Text and Compose
  int cursor = 0;    // Compose
  fw::PointerEvent pointer;
  fw::WheelEvent wheel;
  bool cancelled = false;  // a pointer-up that lets go of everything held
};
// The owner's input function: the event and where it falls as fractions of
// the frame's picture (outside 0 to 1 while a held press leaves it); true
// when the device took it.
using LiveInput = std::function<bool(const LiveEvent& e, double fx, double fy)>;

// The largest live surface on either side, in pixels.
inline constexpr int kMaxLiveSide = 4096;

struct Step {
  std::string Journey;
  int Index = 0;
  std::string Frame;
  friend bool operator==(const Step&, const Step&) = default;
};

struct Crumb {
  std::string Journey, Frame;
};

struct FrameAction {
  std::string Key, Symbol, Name, Help, Label, Shortcut;
  bool Off = false, Failed = false;
  std::function<void()> Do;
};

// 0 plain, 1 good, 2 bad.
using FrameLook = uint8_t;

struct FrameState {
  std::string Text, Help;
  FrameLook Look = 0;
  bool Busy = false;
  std::function<void()> Do;  // set: the chip is clickable
};

// 0 automatic, 1 always, 2 never.
using MinimapMode = int;

struct CanvasScene {
  std::vector<Frame> Frames;
  std::vector<Section> Sections;
  std::vector<Edge> Edges;
  std::vector<Pin> Pins;
  std::vector<Journey> Journeys;
  // None keeps the current selection; set (even empty) replaces it.
  std::optional<std::vector<std::string>> Selected;
  // Old frame id → new id for frames that changed identity.
  std::map<std::string, std::string> IDChanges;
};

// One node of a frame's element tree: its name, its bounds as fractions of
// the frame's picture (all zero without bounds), the node it is nested in
// (−1 at the top level).
struct Element {
  std::string Name;
  Rect Box;
  int Parent = -1;
};

// A frame's element tree, as the owner loaded it.
class Elements {
 public:
  virtual ~Elements() = default;
  // The elements under the point (picture fractions), outermost first.
  virtual std::vector<int> At(double fx, double fy) const = 0;
  // The children of the element, in order; for −1 the top-level elements.
  virtual std::vector<int> Children(int index) const = 0;
  virtual canvas::Element Element(int index) const = 0;
  virtual int Len() const = 0;
};

// Functions the canvas calls on its owner; each may be empty.
struct Callbacks {
  std::function<void(const std::vector<std::string>& ids)> OnSelect;
  std::function<void(const PinDrop&)> OnPinDrop;
  std::function<void(const Step&)> OnStep;
  std::function<void(const std::string& id)> OnOpen;
  std::function<void(const std::string& id, const Rect& to)> OnFrameMoved;
  std::function<void(const std::string& pin)> OnPinClick, OnPinOptionClick;
  std::function<void(const std::string& text)> OnNotice;
  std::function<void(const std::string& id, int element)> OnElement, OnDeep;
  std::function<bool(const Crumb&)> OnCrumb;
  std::function<void(const std::string& id, int hotspot)> OnHot;
  std::function<void(const std::string& id)> OnBadge;
  std::function<void(const std::string& id)> OnScrolled;
};

// Performance knobs; zero means automatic.
struct Tuning {
  lod::Budget Budget{};            // all zero: computed from the view
  int DecodeWorkers = 0;           // ≤ 0: processors − 2, within 2 to 6
  int64_t UploadBytesPerFrame = 0; // ≤ 0: 16 MiB
  int UploadsPerFrame = 0;         // ≤ 0: 64
  bool ReleasePixels = false;
  lod::Tier ReleaseFrom = 0;
  bool NoKeepWarm = false;
  bool NoHeartbeat = false;
  double PainterBelow = 0;  // 0: never
  bool NoShadows = false;
  bool SquareCorners = false;
  bool Zero() const;
};

inline constexpr int64_t kDefaultUploadBytes = 16 * 1024 * 1024;
inline constexpr int kDefaultUploads = 64;

// The decode workers for a machine with this many processors.
int DecodeWorkersFor(int processors);
// The tuning New keeps: defaults for a zero record, then the upload limits.
Tuning TuningWithDefaults(Tuning t);

struct Options : Callbacks {
  canvas::Tuning Tuning;
  std::string EmptyTitle, EmptyText;
  std::string EmptyAction;
  std::function<void()> OnEmptyAction;
  std::string EmptySecondaryAction;
  std::function<void()> OnEmptySecondaryAction;
  std::function<void(const std::string& hash, lod::Tier tier)> RequestImage;
  bool AskedFocus = false;  // the owner manages focus
  // Spelling for the composer's, the pin popover's and the notes' text; none: no marks.
  const prose::SpellingEnv* Spelling = nullptr;
};

}  // namespace tandrel::ui::canvas
