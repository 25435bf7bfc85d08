// The element tree that a view builds afresh every frame, and its build
// context `Ui`. Open this header first. A view is a function from plain state
// to elements; identity comes from keys, so per-element storage, focus and
// animations survive the rebuild. Tree (below) keeps that state between frames,
// lays the elements out (Yoga) and routes input to them. UI thread only.
#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "base/result.h"
#include "ui/fw/geometry.h"
#include "ui/fw/style.h"
#include "ui/fw/text.h"

namespace tandrel::ui::fw {

class Painter;
class Bitmap;
class Clipboard;

// An element's key among its siblings: a string, or any hashable value (a
// canvas frame's id). An empty Key means "by position".
class Key {
 public:
  Key() = default;
  Key(const char* s) : Key(std::string_view(s)) {}
  Key(std::string s);
  Key(std::string_view s) : Key(std::string(s)) {}
  template <class T>
    requires(!std::convertible_to<T, std::string_view> && requires(const T& v) { std::hash<T>{}(v); })
  Key(const T& v) : hash_(Mix(std::hash<T>{}(v), 0x9e3779b97f4a7c15ULL)), set_(true) {
    if constexpr (std::integral<T>) text_ = std::to_string(v);
    else text_ = "#" + std::to_string(hash_);
  }
  bool empty() const { return !set_; }
  uint64_t hash() const { return hash_; }
  // The key as the tree's queries and dumps name it.
  const std::string& text() const { return text_; }
  static uint64_t Mix(uint64_t a, uint64_t b);

 private:
  std::string text_;
  uint64_t hash_ = 0;
  bool set_ = false;
};

enum class ElementKind : uint8_t { Box, Stack, Text, Image, Custom };
enum class Role : uint8_t { None, Button, Toggle, Collapsible, Separator, Link, ListItem, Search, SearchField, Text, Image, Group };
enum class Cursor : uint8_t { Default, Pointer, Text, Grab, Grabbing, ResizeHorizontal, ResizeVertical, NotAllowed, Crosshair };

enum Modifier : int { kShift = 1, kCtrl = 2, kAlt = 4, kSuper = 8 };

// How far (points) a press on a drag source moves before it is a drag.
inline constexpr float kDragStart = 4;

struct KeyEvent {
  bool down = true;
  std::string key;   // the logical key: "a", "Enter", "F10", "ContextMenu"
  int physical = 0;  // the USB HID usage (SDL's scancode)
  int mods = 0;
  bool repeat = false;
};
// "Ctrl+Shift+K" as a key-down event; an unknown modifier is an error.
base::Result<KeyEvent> ParseChord(std::string_view chord);

struct PointerEvent {
  enum Kind : uint8_t { Down, Up, Move, Cancel };
  Kind kind = Move;
  Point at;
  int button = 1;
  int clicks = 1;
  int mods = 0;
};

struct WheelEvent {
  Point at;
  float dx = 0, dy = 0;  // points
  bool precise = false, momentum = false;
  int mods = 0;
};

// What happened to an element since the last build. Cleared after each build.
struct Interaction {
  bool clicked = false, double_clicked = false, hovered = false, pressed = false;
  bool dragging = false, drag_ended = false, press_cancelled = false;
  Point drag_delta;
};

struct FocusHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
};

using PaintFn = std::function<void(Painter&, const Rect&)>;

// The ring around the focused Tab stop while the keys came there from the
// keyboard: drawn `offset` outside its box, `width` wide.
struct FocusRing {
  uint64_t id = 0;  // the focused element
  Color color;
  float width = 2, offset = 1;
  // The element it goes around: the focused one, outside its box, or the
  // row it names as its ring's (Node::ring_row), inside that row's box.
  uint64_t around = 0;
  bool inside = false;
};

// One element of one frame. Views set its fields through the fluent setters.
struct Node {
  uint64_t id = 0;
  Key key;
  ElementKind kind = ElementKind::Box;
  Style style;
  Node* parent = nullptr;
  std::vector<Node*> children;
  int index = 0;  // among its siblings

  std::string text;
  // The whole text where Ui::Text cut it to what it can show (else null):
  // what a selectable text selects all of and copies.
  std::shared_ptr<const std::string> whole_text;
  TextStyle text_style;
  std::vector<Span> spans;
  std::shared_ptr<const Bitmap> bitmap;
  PaintFn paint;
  // A custom element's content size at a content width (< 0: unbounded), for
  // controls that lay out their own text; measured again when measure_key changes.
  std::function<Size(float width)> measure;
  uint64_t measure_key = 0;
  // Where such a control's first line of text stands: its baseline, from
  // the top of its content box (< 0: none, and a row aligning on baselines
  // takes its bottom edge).
  float content_baseline = -1;
  // Where an input method should show its candidates (window points).
  std::optional<Rect> caret;

  Role role = Role::None;
  std::string label, description, value, tooltip, disabled_reason;
  std::optional<bool> checked;
  bool selected = false, a11y_hidden = false, disabled = false, pass_through = false;
  bool focusable = false, auto_focus = false, keep_focus_on_press = false, text_input = false;
  bool drag_region = false;
  // A dialog: Tab and Shift+Tab wrap inside it, and when it goes it gives the
  // keyboard focus back to what held it when it came (Tree::Key, Tree::Build).
  bool focus_scope = false;
  // Focused, its ring goes around this element instead, inside its box: the
  // whole row that a focused part of it stands for, drawn whole where a
  // list's clip would cut a ring outside it (0: around the element itself).
  uint64_t ring_row = 0;
  bool hit_children_only = false;  // takes no input itself; its children do (the overlay layer)
  // A press on it (or inside it) that travels kDragStart is a drag: no click.
  bool drag_source = false;
  // A kept element's box (Ui::Kept): its children may be an earlier frame's.
  bool kept = false;
  // Records nothing, nor does anything it holds, and the paint does not walk
  // them: for elements that are there to be hit and read, never seen (the
  // map's frame elements, under a picture painted by one pass). Layout, hit
  // testing and the accessible tree take it as usual.
  bool unpainted = false;
  // Placed by its style alone, outside Yoga's tree: a box whose style is
  // absolute with left, top, width and height and no margins, min or max
  // sizes, under a parent without a border, where Yoga would put it. Such
  // elements coming and going under a kept box lay nothing out again (the
  // map's frame elements and their groups). A box holding any element not
  // placed so (or a kept box's slot) is laid out as usual.
  bool placed = false;
  Cursor cursor = Cursor::Default;
  // Placement by scale: its children (and all below them) are laid out at
  // their base size, in the box's own units, and placed scaled by this from
  // the box's top left, so a change of it alone lays none of them out again
  // and keeps kept elements among them. Their bounds, hit tests and painted
  // boxes are where they are placed, in window points; what they paint
  // inside their boxes (text, borders, radii, shadows) keeps its base size,
  // so it suits elements that paint nothing or plain fills. The box's own
  // size is as laid out: its children do not size it. Not within a kept
  // element's own elements (a KeptAround's slot is fine). 1: none.
  float place_scale = 1;
  // Placement by offset: the element, and all it holds, is placed this much
  // further than its layout puts it (in its parent's units, under any
  // placement by scale above it), so a change of it alone lays nothing out
  // again (a map's pan). Bounds, hit tests and painting follow it. 0, 0: none.
  Point place_offset{0, 0};

  std::function<void()> on_click, on_double_click, on_context_menu;
  std::function<bool(const KeyEvent&)> on_key;          // true: consumed
  std::function<void(std::string_view)> on_text;
  std::function<void(std::string_view text, int cursor)> on_compose;
  std::function<bool(const WheelEvent&)> on_wheel;      // true: consumed
  std::function<void(const PointerEvent&)> watch_pointer;  // sees, never consumes
  // Files dropped on the window from another program (Tree::Files).
  std::function<void(const std::vector<std::string>& paths)> on_files;
  // Drawn over the element's background and border, under its text (a
  // selection behind the glyphs); paint is drawn over the text.
  PaintFn paint_under;

  // Filled by the layout of this frame, in window points.
  Rect bounds;
  const TextLayout* layout = nullptr;

  Node& OnClick(std::function<void()> f) { on_click = std::move(f); return *this; }
  Node& OnKey(std::function<bool(const KeyEvent&)> f) { on_key = std::move(f); return *this; }
  Node& OnText(std::function<void(std::string_view)> f) { on_text = std::move(f); return *this; }
  Node& OnWheel(std::function<bool(const WheelEvent&)> f) { on_wheel = std::move(f); return *this; }
  Node& As(Role r) { role = r; return *this; }
  Node& Label(std::string s) { label = std::move(s); return *this; }
  Node& Tooltip(std::string s) { tooltip = std::move(s); return *this; }
  Node& Disable(std::string reason) { disabled = true; disabled_reason = std::move(reason); return *this; }
  Node& Focusable(bool on = true) { focusable = on; return *this; }
  Node& PassThrough(bool on = true) { pass_through = on; return *this; }
  bool Enabled() const { return !disabled; }
};

class Tree;

// The build context of one frame of one window.
class Ui {
 public:
  using Children = std::function<void()>;

  Node& Box(Key key, const Style& style, const Children& children = {});
  Node& Row(Key key, const Style& style, const Children& children = {});
  Node& Column(Key key, const Style& style, const Children& children = {});
  // Every child fills the stack (absolutely, at its four edges unless it sets its own).
  Node& Stack(Key key, const Style& style, const Children& children = {});
  Node& Text(Key key, std::string_view text, const TextStyle& text_style, const Style& style = {});
  Node& Image(Key key, std::shared_ptr<const Bitmap> bitmap, const Style& style);
  Node& Custom(Key key, const Style& style, PaintFn paint);
  // A kept element: a box whose children `children` builds only when what
  // they show may have changed, and that otherwise keeps the elements it
  // built before (their handlers, text, storage and layout) as they were.
  // They are built again when `version` changes, when the box's size after
  // the last layout differs from its size after the layout that followed
  // the last build, when the window's size, scale or appearance changed, and
  // for two frames whenever the pointer is over them, they hold the focus or
  // the held press, or an input event went to them. A build of them that
  // asked for animation or made per-frame requests (overlays, pointer
  // watchers, key filters, focus, drag sources and targets; see
  // BuildEveryFrame) is not kept; a build that asked to be built again
  // after some time is kept until then. `version` must change with anything
  // else they are built from, and their handlers may only hold what outlives
  // the frame.
  Node& Kept(Key key, uint64_t version, const Style& style, const Children& children);
  // A kept element with one part that is built every frame: `children`
  // builds the kept elements as Kept's do and opens the part's place with
  // Slot; `part` then builds that place's children, this frame's alone,
  // whether the elements around it were kept or built. What the part asks
  // of the frame (animation, per-frame requests) leaves the kept elements
  // kept; the pointer, focus, press or an input event within the part
  // still has them built again, as within any kept element.
  Node& KeptAround(Key key, uint64_t version, const Style& style, const Children& children,
                   const Children& part);
  // In a KeptAround's own build (not within a kept element inside it): the
  // box whose children the part builds. Anywhere else, or a second one in
  // the same build, it is a box like any other.
  Node& Slot(Key key, const Style& style);
  // What is being built now registers itself with this frame only: the kept
  // elements around it are built again next frame.
  void BuildEveryFrame();

  // The element whose children are being built (the window's root at the top).
  Node& Parent();

  // Per-element storage, kept while the element is built (dropped two frames
  // after it stops being built). A stored value of another type is replaced.
  template <class T>
  T& Value(const Node& n, std::string_view name, T init = T{}) {
    std::any& slot = Slot(n, name);
    if (!slot.has_value() || slot.type() != typeid(T)) slot = std::move(init);
    return *std::any_cast<T>(&slot);
  }
  // The element's bounds from the previous layout; none on its first frame.
  std::optional<Rect> Bounds(const Node& n) const;
  // What happened to it since the last build. Handlers of a view capture
  // values (ids, copies) or handles that outlive the frame, never the
  // address of the build's locals: what a click changes is read here, in
  // the build, into the element's storage (Value) or the pane's state. A
  // build that reads a click, double click, drag end or cancelled press is
  // followed at once by another (see BuildAgain).
  Interaction Events(const Node& n) const;
  // What this build did with input changes what it shows: the tree builds
  // once more before the frame is laid out for input and painted.
  void BuildAgain();
  // A critically damped spring towards target that settles in about
  // duration_ms; it jumps when reduce motion is on unless told to ignore it.
  float Spring(const Node& n, std::string_view name, float target, float duration_ms,
               bool ignore_reduce_motion = false);

  FocusHandle Handle(const Node& n) const { return {n.id}; }
  bool Focused(const Node& n) const;
  // Whether n holds the focus because Tab or Shift+Tab moved it there
  // (no press since): a one-line field so reached chooses its whole text.
  bool FocusedByTab(const Node& n) const;
  bool FocusWithin(const Node& n) const;
  void Focus(FocusHandle h);
  void Blur();
  // The element focused as this frame began (none: an empty handle).
  FocusHandle FocusedHandle() const;
  // For this build: what takes the keyboard focus whenever the build ends
  // with it on nothing (the focused pane's key owner), unless a dialog is
  // open. The last call wins.
  void SetFocusHome(FocusHandle h);
  // The home the last build named (none: an empty handle).
  FocusHandle FocusHome() const;

  // The frame and its window.
  double FrameTime() const;  // ms on the host's clock
  uint64_t FrameNumber() const;  // counts this tree's builds
  Size WindowSize() const;
  float Scale() const;
  bool Active() const;
  bool ReduceMotion() const;
  // The appearance the desktop asks for (the host's preferences).
  bool Dark() const;
  bool HighContrast() const;

  // Themes are compared by identity; the innermost pushed one wins.
  template <class T>
  const T* Theme() const {
    for (auto it = themes_.rbegin(); it != themes_.rend(); ++it)
      if (it->second == typeid(T)) return static_cast<const T*>(it->first);
    return nullptr;
  }
  template <class T>
  void PushTheme(const T* theme) { themes_.push_back({theme, typeid(T)}); }
  void PopTheme() { themes_.pop_back(); }

  // The program's services, as the host was given them.
  template <class T>
  T* Services() const { return services_type_ && *services_type_ == typeid(T) ? static_cast<T*>(services_) : nullptr; }

  // The window's clipboard, as the host or harness gave it (may be none).
  Clipboard* SystemClipboard() const;

  // Requests to the frame loop.
  void KeepAnimating();
  void RebuildAfter(double ms);
  // Built for n being `height` high (as its last layout had it): when this
  // frame's layout gives it another height, it is built once more, kept
  // elements around it too.
  void RebuildUnlessHigh(const Node& n, float height);
  // The same for a width: what decides from n's room (what to keep, what to
  // drop) is decided again once that room changes.
  void RebuildUnlessWide(const Node& n, float width);

  // The overlay layer: build runs now, its elements going into one layer
  // above the whole tree (the root's last child) that fills the window and
  // takes no input itself; they place themselves absolutely, in window
  // points. An overlay built inside another goes into the same layer.
  void Overlay(Children build);
  // Until the next build: f sees every pointer event, with the element it
  // hits, before the event is routed.
  void WatchAllPointers(std::function<void(const PointerEvent&, const Node* hit)> f);
  // Until the next build: f sees every key event before the focused element;
  // true consumes it. Filters run in asking order.
  void FilterKeys(std::function<bool(const KeyEvent&)> f);
  // The element of that identity if it was built this frame so far.
  const Node* Built(uint64_t id) const;
  // The window's tree, which outlives the build: a handler that may run
  // after its element went asks it what the last build holds.
  const Tree& Owner() const { return tree_; }
  // The deepest element the pointer was last over, when built this frame so far.
  const Node* Hovered() const;
  // How many wheel events some element took so far: what lay under the
  // pointer has moved since the count changed.
  uint64_t WheelsTaken() const;
  // The held press ends without a click once this build is done.
  void CancelPress();
  // Says text to assistive technology, once. Linux has no announcement
  // service here: the tree keeps the last ones for its accessible dump.
  void Announce(std::string_view text);

 private:
  friend class Tree;
  explicit Ui(Tree& tree) : tree_(tree) {}
  Node& Open(Key key, ElementKind kind, const Style& style);
  Node& Lay(Node& n, const Children& children);  // builds n's children
  void Close();
  Node& Keep(Key key, uint64_t version, const Style& style, const Children& children, const Children* part);
  std::any& Slot(const Node& n, std::string_view name);

  Tree& tree_;
  Node* current_ = nullptr;
  std::vector<std::pair<const void*, std::reference_wrapper<const std::type_info>>> themes_;
  void* services_ = nullptr;
  const std::type_info* services_type_ = nullptr;
};

struct FrameInfo {
  double time_ms = 0;
  Size size{800, 600};
  float scale = 1;
  bool active = true;
  bool reduce_motion = false;
  bool dark = false, high_contrast = false;  // the person's appearance (prefs.h)
};

// One window's tree across frames: builds it from the view, lays it out,
// and routes input on the last layout.
class Tree {
 public:
  using View = std::function<void(Ui&)>;
  explicit Tree(View view);
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  template <class T>
  void SetServices(T* services) { services_ = services; services_type_ = &typeid(T); }

  void SetClipboard(Clipboard* clipboard);

  // Builds and lays out one frame. A build whose view acted on an input
  // event (Ui::Events, Ui::BuildAgain) is built once more at once, so the
  // frame shows what the event did.
  void Build(const FrameInfo& frame);
  const Node* Root() const;
  uint64_t Frame() const;
  // The first element in tree order with that key (its text), or by id.
  const Node* Find(std::string_view key) const;
  const Node* FindId(uint64_t id) const;
  // The storage (Ui::Value) under that name of the element of that identity
  // in the last build, built or kept; none when it is not there.
  const std::any* ValueOf(uint64_t id, std::string_view name) const;
  // The deepest element under a point that takes input.
  const Node* HitTest(Point p) const;
  void ForEach(const std::function<void(const Node&, int depth)>& f) const;

  // Input on the last layout. Each returns the element whose handler ran.
  // Tab and Shift+Tab that no element on the way up from the focus takes
  // move the focus to the next or previous Tab stop (an enabled, shown field
  // or button) in tree order, within the innermost dialog around the focus,
  // else the window, wrapping at the ends.
  const Node* Pointer(const PointerEvent& e);
  const Node* Key(const KeyEvent& e);
  const Node* Text(std::string_view text);
  const Node* Compose(std::string_view text, int cursor);
  const Node* Wheel(const WheelEvent& e);
  // Files dropped from another program: offered to the element under the last
  // pointer position, then its ancestors; returns the one whose on_files ran.
  const Node* Files(const std::vector<std::string>& paths);
  // A press ends without a click: focus lost, a modal opened, a capture ended.
  void CancelPress();
  // The drag region a drag from p moves the window by (the press itself goes
  // to the tree), on the last layout: the innermost drag region around the
  // element there, unless an element that takes presses (a handler, focus, a
  // control's role) lies between, so buttons in a title strip stay buttons.
  const Node* DragRegionAt(Point p) const;

  const Node* FocusedNode() const;
  void Focus(FocusHandle h);
  void Blur();
  // The ring the painter draws: on the focused button, toggle, collapsible
  // or link that Tab can reach, while the last move of the keys was Tab's
  // and no press came since; none otherwise (a field draws its own).
  std::optional<FocusRing> FocusRingShown() const;

  // The last announcements (Ui::Announce), oldest first, across builds.
  static constexpr size_t kAnnouncementsKept = 8;
  const std::vector<std::string>& Announcements() const;

  // What the last build asked of the frame loop.
  bool WantsAnimation() const;
  std::optional<double> RebuildAfterMs() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  friend class Ui;
  void BuildOnce(const FrameInfo& frame);
  const Node* KeyTo(const KeyEvent& e);
  std::unique_ptr<Impl> impl_;
  void* services_ = nullptr;
  const std::type_info* services_type_ = nullptr;
};

}  // namespace tandrel::ui::fw
