// The canvas record: everything a Canvas keeps between frames, and the
// package's internal operations over it. UI thread only, unlocked; the one
// part other threads touch is the picture store (store.h).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "lod/tier.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/camera.h"
#include "ui/canvas/internal/palette.h"
#include "ui/canvas/store.h"
#include "ui/fw/loop.h"
#include "ui/fw/overlay/popover.h"
#include "ui/fw/painter.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {
struct PasteEvent;
}  // namespace tandrel::ui::fw

namespace tandrel::ui::canvas {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A card's text slot cut to fit, for a size and a room in 4-point steps.
struct cardCut {
  float size = 0;
  int32_t room = -1;
  std::string text;
};

struct frameState : Frame {
  int32_t img = -1;
  std::string key;      // element key: the id
  std::string bandKey;  // element key of its label band
  std::string access;
  double rowRoom = kInf;
  int32_t row = -1;
  bool rowProof = false;
  // Label caches: the title's width and cut per weight and 8-point room step,
  // the badge's widths once.
  float titleW = 0;
  int titleWeight = 0;
  int32_t titleRoom = -1;
  std::string titleCut;
  float badgeW = 0, badgeShortW = 0;
  std::vector<cardCut> cardCuts;  // slot 0 the title, i + 1 line i
  // Signs of the scene deltas of the last layer scroll: where tiles come next.
  std::array<int, 2> scrollDir{};
};

// Passes over many frames or edges ask for what they read this many ahead.
constexpr size_t kReadAhead = 8;

// Each ring part's share of the ring: by weight, none under an eighth while
// fewer than eight parts share it, equal when the weights say nothing.
std::vector<double> ringShares(const std::vector<RingPart>& parts);

// A card's corner radius in world units.
double cardRadiusOf(const Rect& r);
// A rectangle minus the rectangles lying on it, as pieces.
std::vector<Rect> uncovered(const Rect& r, const std::vector<Rect>& covers);

// Badge forms, from the fitting rules.
enum badgeForm : int { kNoBadge = 0, kBadgeDot = 1, kBadgeShort = 2, kBadgeFull = 3 };

struct badgeSpot {
  int32_t frame = -1;
  Rect at;  // element coordinates
};

// The part of a badge before its first " · "; "" when it has none.
std::string shortBadge(std::string_view text);

struct sectionState : Section {
  double room = kInf;
  int count = 0;
  int row = -1;
  std::vector<int32_t> heads;
  std::vector<int32_t> tops;
};

struct journeyState : Journey {
  std::vector<int32_t> steps;
  int count = 0;
  Rect box, own;
  bool shared = false;
  double room = kInf;
  int section = -1;
  std::string stepsText, detail;
  // Row-title caches: the name's width at a size, the detail's width for a text.
  bool proofSaid = false;
  float nameW = 0, nameSize = 0;
  float detailW = 0;
  std::string measured;
};

// One laid-out row title, in painter coordinates.
struct rowTitle {
  int journey = -1;
  float x = 0, base = 0, w = 0, size = 12;
  bool current = false, both = false;
  std::string detail;  // what follows the name when both
};

struct stuckRow {
  int journey = -1;
  float top = 0;
};

// One laid-out section title, in painter coordinates.
struct sectionPlate {
  int index = -1;
  float x = 0, base = 0, w = 0, size = 14;
  std::string text;
  std::string count;  // two spaces and the row count; "" when not shown
};

// The opacity of boxed panels' outline at a zoom: it fades in from 1.25 to 1.
float sectionEdge(double zoom);

// One run of the sticky plate's text; kind 0 plain, 1 section, 2 journey, 3 frame.
struct plateSpan {
  std::string text;
  float size = 12;
  int weight = 400;
  fw::Color color;
  int kind = 0;
};

// A placed crumb of the plate: kind 1 section (id its title), 2 journey, 3 frame.
struct crumbSpot {
  int kind = 0;
  std::string id;
  Rect section;
  fw::Rect box;  // window coordinates
  std::string text;
};

struct stuckPlate {
  bool shown = false;
  fw::Rect box;
  float x = 0;
  std::vector<plateSpan> spans;
  std::string chip;
  float chipW = 0;
  int32_t frame = -1;
  std::vector<crumbSpot> crumbs;
};

// How a row title sits in f points of room above its row: whether it shows,
// its name size, and how far above the row's top its box reaches.
struct titleReach {
  bool fits = false;
  float size = 12, reach = 0, above = 0;  // above: the row's top minus the baseline
};
titleReach rowTitleReach(double room);

// A world point.
struct pt {
  double x = 0, y = 0;
  friend bool operator==(const pt&, const pt&) = default;
};

// An arrow's cubic curve; for an elbow its polyline's first, second,
// second-to-last and last points.
struct route {
  pt p0, c1, c2, p3;
  pt point(double t) const;
  // A horizontal straight line.
  bool straight() const;
  // The unit direction at the end; (1, 0) when it has none.
  pt endTangent() const;
};

// One flattened piece of an arrow, from the paint origin (world units).
struct segment {
  float x = 0, y = 0, length = 0, deg = 0;
};

// Routes between two rectangles (world units).
route routeEdgeLane(const Rect& s, const Rect& t, double lane);
route loopRoute(const Rect& r);
route routeEdgeFrom(const Rect& s, const Rect& t, double lane, double startY);
std::vector<pt> elbowPath(const Rect& s, const Rect& t, double y0);
std::vector<pt> roundCorners(const std::vector<pt>& points, double radius);
Rect polyBounds(const std::vector<pt>& points);
pt alongPath(const std::vector<pt>& points, double d);
// A tap area usable as a tap spot.
bool validLeaves(const Rect& r);
// The piece count of a curve at a zoom: 4 doubling to 128.
int segmentsFor(double zoom, const route& r);
segment segmentFrom(pt a, pt b, pt origin);

struct edgeState : Edge {
  int32_t from = -1, to = -1;
  double lane = 0;
  route path;
  Rect box;  // the route's box (loops count in the content box)
  bool straight = false;
  pt tap;
  bool tapped = false;
  double startY = 0;
  std::vector<pt> poly;  // the elbow's rounded polyline
  // The flattening cache: pieces for a count and a paint origin; 0 is stale.
  std::vector<segment> segs;
  int segN = 0;
  double segOX = 0, segOY = 0;
  void flatten(int n, pt origin);
};

// An edge's route, box and pieces, asked for ahead of a paint's pass
// reaching it (an edge is a few hundred bytes, some 2,000 of them).
inline void readAhead(const edgeState& e) {
  __builtin_prefetch(&e.from);
  __builtin_prefetch(&e.straight);
  __builtin_prefetch(&e.segs);
}

// A pill's hit spot: the edge, the text shown, its box in element coordinates.
struct pillSpot {
  int32_t edge = -1;
  std::string text;
  Rect at;
};

// A frame's hotspot; (−1, −1) none.
struct hotRef {
  int32_t frame = -1, n = -1;
  friend bool operator==(const hotRef&, const hotRef&) = default;
};

// What the hover tip points at: a draft area's remove control, a pin, an
// arrow's edge, a hotspot, the frames whose badge, card or ring is meant, a
// crumb or a section title; since: when the aim was first painted (0 until then).
struct tipState {
  int32_t pin = -1, edge = -1, badge = -1, card = -1, ring = -1, crumb = -1, title = -1;
  hotRef hot;
  bool close = false;
  // Clicked: what it names is open now, so it says nothing until the aim moves.
  bool quiet = false;
  double since = 0;
  bool idle() const {
    return !close && pin < 0 && hot.frame < 0 && edge < 0 && badge < 0 && card < 0 && ring < 0 && crumb < 0 &&
           title < 0;
  }
  // The same aim, whenever it was first painted.
  bool aims(const tipState& o) const {
    return close == o.close && pin == o.pin && edge == o.edge && hot == o.hot && badge == o.badge &&
           card == o.card && ring == o.ring && crumb == o.crumb && title == o.title;
  }
};

// The tip by identity, to keep it on the same thing across a new scene.
struct tipSnapshot {
  std::string pin;
  std::string hotFrame;
  int hotN = -1;
  bool close = false;
  std::string badge, card, ring;
  std::optional<Edge> edge;
  int sameBefore = 0;  // identical edges before it
  int crumbKind = 0;
  std::string crumbID, title;
  double since = 0;
};

// The minimap: its offscreen content, the content box it shows and the map
// from world units to its points (x × scale + ox).
struct minimapState {
  std::shared_ptr<const fw::Surface> surface;
  int w = 0, h = 0;
  // Where the box's corner fell within a device pixel when the surface was
  // made (its content lies that far into it), and the surface's own size.
  double phaseX = 0, phaseY = 0;
  int surfaceW = 0, surfaceH = 0;
  bool dirty = true;
  uint64_t lastPaint = 0, draws = 0;
  bool dragging = false, shown = false;
  Rect content;
  palette pal{};
  double scale = 1, ox = 0, oy = 0;
  uint64_t node = 0;  // its element id in the last build
  double leaveFrom = -1;  // when it started fading out (frame time); −1: not leaving
  fw::Rect lastView;  // the view outline at the last paint (element points of the painter)
  bool viewShaded = false;
  void layout(const Rect& c, double bw, double bh);
};
// The minimap's height for a content box: 64 to 112.
double miniHeight(const Rect& content);

// The current step: journey −1 with index 0 is no step.
struct stepPos {
  int journey = -1;
  int index = 0;
  friend bool operator==(const stepPos&, const stepPos&) = default;
};

struct keptPlace {
  std::string id;
  double x = 0, y = 0, rank = 0;
};

struct fitKey {
  Viewport vp;
  Rect content;
  double foot = 0;
  friend bool operator==(const fitKey&, const fitKey&) = default;
};

// The pointer gesture under way.
struct dragState {
  int kind = 0;  // 0 none, 1 press, 2 pan, 3 move frames, 4 draw an area, 5 marquee
  int frame = -1;
  int pin = -1;
  double startX = 0, startY = 0, lastX = 0, lastY = 0;
  bool moved = false;
  int button = 0;  // 0 primary, 1 secondary, 2 middle
  int mods = 0;
  int clicks = 1;
  std::vector<int32_t> also;
  double wdx = 0, wdy = 0;
  bool quiet = false, boxed = false;
  double fx = 0, fy = 0, wx = 0, wy = 0;
  int close = -1;
  bool forDraft = false;
  bool plate = false;
  int32_t crumb = -1, title = -1;
  bool autoFitWas = false;
};

enum dragKind : int { kNone = 0, kPress = 1, kPan = 2, kMove = 3, kArea = 4, kMarquee = 5 };

// Where a pin's mark goes, in canvas points: a full disc or a dot, whether
// it was moved off its spot, the spot and the disc's centre.
struct pinMark {
  bool full = false, moved = false;
  double sx = 0, sy = 0, cx = 0, cy = 0;
};
// pic: the frame's picture rectangle on screen; areas and spot in picture
// fractions (taken into 0 to 1, NaN as 0).
pinMark markOf(const std::vector<Rect>& areas, bool draft, double fx, double fy, const Rect& pic);
// The reach a full disc moves off its spot by on a picture w points wide.
double pinReachOn(double w);
// A fraction as painted and hit: NaN as 0, within 0 to 1.
double unitFraction(double v);
// An area within the picture (fractions); empty when it has no finite size.
Rect unitArea(const Rect& a);

// The live frame and what is held on its device.
struct liveFrame {
  std::string frame;
  std::shared_ptr<const fw::Bitmap> bitmap, source;
  int width = 0, height = 0;
  LiveInput input;
  bool press = false;
  LiveEvent last;
  double fx = 0, fy = 0;
  std::string spaceText;
  bool spacePanned = false;
  std::set<std::pair<std::string, int>> keys;  // key and physical key
  bool onSurface() const { return width > 0 && height > 0; }
};

// An unsent edit or reply of a pin.
struct pinDraft {
  std::string text, words, from;
  bool editing = false, replying = false;
};

struct pinBoxState : pinDraft {
  PinBoxes hooks;
  bool open = false;
  std::string pin;
  int session = 0;
  bool focusText = false, focused = false, earlier = false;
  std::vector<std::string> chosen;
};

// The button over a comment field's corner.
struct fieldButton {
  std::string key, symbol, label, shortcut;
  bool enabled = false;
};
// A popover anchor: an invisible box at a screen rectangle of the canvas.
fw::Node& popoverAnchor(fw::Ui& ui, fw::Key key, double x, double y, double w, double h);
// The text input inside a prose area (what takes the focus), or the area itself.
fw::Node& inputOf(fw::Node& area);
// The glass panel look of the canvas's popovers.
fw::Style composerLook(fw::Ui& ui);
// The comment field with its corner button, which sets *send when clicked
// while enabled, as Ctrl+Enter in the field does outside a composition (the
// caller checks readiness). A set *focusRequest is cleared and focuses it.
// Its words are checked with spelling when given.
fw::Node& commentField(fw::Ui& ui, const std::string& key, std::string* text, std::string_view placeholder,
                       std::string_view label, bool* focusRequest, const fieldButton& button, bool* send,
                       const prose::SpellingEnv* spelling);

// The smoothing of one person's pointer, in world units.
struct pointerTrack {
  std::string over;
  double x = 0, y = 0;
  double moved = 0;
  double fromX = 0, fromY = 0, toX = 0, toY = 0;
  double start = 0;
  bool placed = false;
  // Where the pointer is drawn at a moment, and whether it still glides.
  std::tuple<double, double, bool> at(double now) const;
};
// The name tag's opacity after idle ms, and the wait until it changes (−1 never).
std::pair<double, double> restAlpha(double idle);

struct following {
  std::string id;
  View view;
  bool aimed = false;
};

struct hotState {
  hotRef hover;
  std::string hint;  // the frame whose hotspots flash
  double since = 0;  // when the flash was first painted
  bool swallow = false;
};

// The comment composer's draft.
struct composerState {
  bool open = false;
  int frame = -1;
  double x = 0, y = 0;
  std::vector<Rect> areas;
  std::string text;
  std::vector<Photo> photos;
  std::string kind;
  bool focusText = false, focused = false, draftPress = false;
  std::optional<ScrollState> scroll;
};

// The painter's handle on the canvas for one frame: the palette and the box.
struct Paint {
  const palette* pal = nullptr;
  fw::Rect box;
};

struct State {
  explicit State(Options o);
  ~State();

  // options
  Options opts;
  std::string emptyDefault;

  // scene
  std::vector<frameState> frames;
  // Beside frames, by index: what the passes over every frame, or every
  // frame in view, read of each each build (culling and wishes, picking the
  // pictures, the world's key, the kept frame groups' versions). A frame's
  // state spreads these over several cache lines; here a line holds more
  // than one frame's. The place, the card, dim, badge and hotspot flags and
  // the picture are copies, set by setScene and placeFrame alone, their only
  // writers; the ring flag likewise by setScene and the canvas's ring
  // setters; the tiers and what the element says live here only.
  struct framePlace {
    Rect rect;
    int32_t img = -1;
    bool card = false, dim = false, badge = false, hot = false;
    bool ring = false;  // a task ring with parts
    lod::Tier tier = -1;  // chosen for its width on the device
    lod::Tier draw = -1;  // wished and picked this build
    // What its element says (key, access label, badge), hashed once per
    // scene for the versions of the kept frame element groups.
    uint64_t says = 0;
  };
  std::vector<framePlace> places;
  // What each frame's element says, by index beside `places` (set with
  // them by setScene): a group of frame elements built again reads these in
  // a run instead of each frame's whole state, and its key is hashed once.
  struct frameSays {
    fw::Key key;
    std::string access, badge;
  };
  std::vector<frameSays> elementSays;
  // The frames by place, for the cull: a grid of cells over their box, each
  // listing in index order the frames it meets, so a build reads only the
  // frames near the view. Made again from `places` by the first cull after
  // they change (`stale`).
  struct placeGrid {
    bool stale = true;
    double x0 = 0, y0 = 0, cw = 1, ch = 1;
    int nx = 0, ny = 0;
    std::vector<int32_t> start;  // cell c's frames are at[start[c] .. start[c + 1])
    std::vector<int32_t> at;
    std::vector<int32_t> loose;  // spread over too many cells: tested every cull
    std::vector<uint64_t> seen;  // a bit per frame, the cull's own
    int cellX(double x) const { return static_cast<int>(std::clamp(std::floor((x - x0) / cw), 0.0, nx - 1.0)); }
    int cellY(double y) const { return static_cast<int>(std::clamp(std::floor((y - y0) / ch), 0.0, ny - 1.0)); }
  };
  placeGrid grid;
  void makeGrid();
  // Moves or reshapes frame i, keeping places in step.
  void placeFrame(int i, const Rect& r) {
    frames[i].Rect = r;
    places[i].rect = r;
    grid.stale = true;
  }
  std::unordered_map<std::string, int> index;
  std::vector<sectionState> sections;
  std::vector<edgeState> edges;
  std::vector<std::vector<int32_t>> edgesOf;
  // The edges that can have a tap (between two frames, with leaves to tap),
  // in edge order: a paint settles only theirs, the rest have none.
  std::vector<int32_t> tapEdges;
  // Each edge's box (as its `box`), side by side: a paint culls its edges
  // reading these alone, not the edges themselves.
  std::vector<Rect> edgeBoxes;
  std::vector<Pin> pins;
  std::vector<journeyState> journeys;

  // derived layout
  Rect content;
  double widest = 0;
  double shapeW = 0, shapeH = 0;

  // selection and step
  std::set<int> selected;
  std::vector<int32_t> selOrder;
  stepPos cur;
  double stepFrom = 0, stepTo = 0;
  bool pulse = false;
  double pulseFrom = 0;

  // view and camera
  Viewport vp;
  fw::Point vpAt;
  double scale = 2;
  Camera cam;
  std::unique_ptr<flight> fly;
  bool camSet = false;
  double handAt = -1;
  bool autoFit = true;
  fitKey fitFor;
  double foot = 0;
  std::function<void()> afterLayout;
  Camera lastCam;
  double lastBuild = 0, fastUntil = 0;
  double touched = 0;
  double now = 0;  // the frame time of the last build (ms)
  // The time at a paint (ms, on the frame clock): paints come without builds.
  std::function<double()> paintClock;
  double clockOffset = 0;
  double paintNow() const;
  bool beat = false;
  bool reduceMotion = false;

  // pointer, hover and modes
  dragState drag;
  int hover = -1, hoverPin = -1, hoverCrumb = -1, hoverTitle = -1, hoverArea = -1;
  bool hoverClose = false;
  bool ptrIn = false;
  double ptrX = 0, ptrY = 0;
  Camera hoverCam;
  double hoverDue = 0;
  bool hoverWait = false;
  bool space = false;
  bool comment = false, noComments = false;
  std::optional<fw::Color> groundBeneath;  // SetGroundBeneath
  bool groundPainted(const palette& pal) const;  // by the canvas itself
  bool wantFocus = false;
  bool focusedLast = false;

  // owner-fed marks
  std::string openPin, reading;
  std::optional<std::set<std::string>> found;
  std::array<int32_t, 3> commented{-1, -1, -1};

  // picture pipeline
  std::shared_ptr<Store> store;
  std::vector<int32_t> visible;

  // paint caches
  fw::Point paintedAt;
  uint64_t viewBuilt = 0;
  double fontSize = 0, ascent = 0;
  std::string fontName;
  MinimapMode miniMode = 0;
  bool dark = false;

  // frame controls
  struct {
    std::string frame;
    std::vector<FrameAction> actions;
    int index = -1;
    bool onLine = false, more = false, words = false;
    float x = 0, top = 0, w = 0;
    bool menuOpen = false;
  } bar;
  // --- the frame action bar (bar.cpp)
  float buttonWidth(bool words, const FrameAction& a);
  bool placeFrameBar();
  void buildFrameBar(fw::Ui& ui);
  // The room a section title at x has before the bar; ∞ when it is not in the way.
  double barTitleRoom(double x, double baseline, double size, double X, double Y) const;
  struct {
    std::string frame;
    FrameState state;
    int index = -1;
    double x = 0, top = 0, w = 0;
    bool dot = false;
  } chip;
  bool placeFrameState();
  void buildFrameState(fw::Ui& ui);

  // framework link
  fw::Loop* services = nullptr;
  bool bound = false;

  // --- redraw
  void redraw();

  // --- scene intake (scene.cpp)
  void setScene(const CanvasScene& s);

  // --- layout (layout.cpp)
  void recomputeContent();
  void measureRooms();
  double headroom(int s, double zoom) const;
  std::pair<Rect, double> contentBox() const;
  void markRows();
  void placeRows();
  void findTops();
  double rowRoom(int i) const;
  void measureShelves();
  void findHeads();
  void chooseShape();
  void applyBudget();

  // --- camera (camera.cpp)
  Camera usableCamera(double x, double y, double zoom) const;
  void setCamera(double x, double y, double zoom);
  void startFlight(double durMs, Camera to);
  void flyFor(double durMs, Camera to);
  void flyToward(std::function<Camera()> goal, bool animate);
  void moveTo(bool animate, Camera c);
  ZoomLimits limits() const;
  Camera fitOver(const Rect& box, ZoomLimits l) const;
  Camera fitBox(const Rect& box, ZoomLimits l) const;
  void fitAll(bool animate);
  void fitSelection(bool animate);
  bool fitRow(const std::string& id, bool animate);
  bool fitSection(int s, bool animate);
  Camera rowCamera(const Rect& box) const;
  Camera aimedCam() const;
  void zoomBy(double factor);
  void zoomTo(double zoom, bool animate);
  Camera zoomedAbout(Camera c, double z) const;
  int zoomFrame(const Camera& c) const;
  Camera frameInView(bool fixX, bool fixY, Camera c, const Rect& f) const;
  void whenLaidOut(std::function<bool()> f);
  void stayPut(double now, double oldW, double oldH, fw::Point oldAt);
  void keepChosenInView(bool animate, Camera old, double oldW, double oldH);
  Camera chosenInView(Camera c, Camera old, double oldW, double oldH) const;
  // The last selected frame kept inside the margins, when it was in view.
  Camera chosenFrameInView(Camera c, Camera old, double oldW, double oldH) const;
  // Where the open pin points now (its first area, or its point with no
  // size), in world units; and that spot kept in view as the view shrinks.
  std::optional<Rect> openSpot() const;
  // What a frame without a picture says: "No image yet", or that its picture
  // can't be shown once every one asked for failed; none while one is coming.
  static constexpr std::string_view kNoImage = "No image yet", kPictureFailed = "Picture can't be shown";
  std::optional<std::string_view> emptyWords(const frameState& f) const;
  Camera openSpotInView(Camera c, Camera old, double oldW, double oldH) const;
  // world ↔ screen (canvas points)
  double sx(double wx) const { return vp.W / 2 + (wx - cam.X) * cam.Zoom; }
  double sy(double wy) const { return vp.H / 2 + (wy - cam.Y) * cam.Zoom; }
  double wx(double sx) const { return cam.X + (sx - vp.W / 2) / cam.Zoom; }
  double wy(double sy) const { return cam.Y + (sy - vp.H / 2) / cam.Zoom; }
  Rect screen(const Rect& r) const { return {sx(r.X), sy(r.Y), r.W * cam.Zoom, r.H * cam.Zoom}; }

  // --- selection and stepping (select.cpp)
  std::vector<std::string> selection() const;
  void selectIDs(const std::vector<std::string>& ids);
  void setSelection(const std::vector<int32_t>& idx);
  void select(const std::vector<std::string>& ids);
  Rect selectRect(const dragState& d) const;
  std::vector<int32_t> touchedBy(const Rect& r) const;
  void endSelect(const dragState& d);
  int currentFrame() const;
  std::optional<Step> currentStep() const;
  struct target { int frame = -1; std::string journey; int index = 0; std::string id; stepPos step; };
  std::optional<target> stepTarget(int from, int delta) const;
  stepPos placeOf(int f) const;
  stepPos findPlace(const std::string& journey, const std::string& frame, int index) const;
  bool step(int delta, bool pan);
  bool stepKey(int delta, bool pan);
  void panToFrame(int f);
  void flyToFrame(int f);
  Camera frameCameraAt(const Rect& r, double want) const;
  Camera clearOfStuckTitles(bool tall, Camera c, const Rect& r, ZoomLimits l) const;

  // --- input (input.cpp)
  bool onPointer(const fw::PointerEvent& e);
  bool onWheel(const fw::WheelEvent& e);
  bool onKey(const fw::KeyEvent& e);
  bool pinch(double x, double y, double scale);
  bool pointerDown(const fw::PointerEvent& e, double x, double y);
  bool pointerMove(const fw::PointerEvent& e, double x, double y, bool held);
  bool pointerUp(double x, double y, bool cancelled);
  void beginDrag();
  void dragTo(double x, double y);
  void nudge(int i, double dx, double dy);
  void framesMoved(const dragState& d);
  void pressTaken(const dragState& d);
  void click(const dragState& d);
  void clickFrame(const dragState& d);
  bool keyDown(const fw::KeyEvent& e);
  bool dragCovers(int i, const std::function<bool(const Rect&)>& test) const;

  // --- the live frame (live.cpp)
  std::optional<liveFrame> liveNow;
  void setLive(const std::string& id, std::shared_ptr<const fw::Bitmap> bitmap,
               std::shared_ptr<const fw::Bitmap> source, int width, int height, LiveInput input);
  bool liveSelected() const;
  bool liveKey(const LiveEvent& e);
  bool livePointer(const LiveEvent& e, double x, double y);
  bool liveHeld(const LiveEvent& e, double x, double y);
  bool liveReach(const LiveEvent& e, double x, double y);
  std::pair<double, double> liveFractions(double x, double y) const;
  void drawLive(fw::Painter& p, const fw::Rect& box);
  void followLive();

  // --- comment pins (pins.cpp)
  std::vector<float> pinTags;  // from each disc's centre to its label's end, last paint
  int live = -1;               // the frame shown live, −1 none
  int pinIndex(const std::string& id) const;
  bool pinShown(const Pin& p) const;
  pinMark placePin(const Pin& p) const;
  Rect pinAbout(int frame, const Pin& p) const;
  void drawPins(fw::Painter& p, const palette& pal, const fw::Rect& box);
  float drawPin(fw::Painter& p, const palette& pal, const pinMark& m, fw::Color c, int number,
                std::string_view type, bool hovered, const fw::Rect& box);
  int pinAt(double x, double y) const;
  bool clickPin(const dragState& d);

  // --- the note editor (notes.cpp)
  struct noteEditState : NoteEdit {
    std::string text;
    bool open = false;
  };
  std::optional<noteEditState> noteEdit;
  bool noteSend = false;
  std::optional<fw::DismissReason> noteDismissed;
  void editNote(NoteEdit note);
  void endNoteEdit(bool keep);
  void buildNoteEdit(fw::Ui& ui);

  // --- comment areas (areas.cpp)
  std::optional<composerState> asideComposer;  // set aside while an area is drawn on another frame
  std::pair<bool, Rect> areaOf(const dragState& d) const;
  void endArea(const dragState& d);
  void restoreAside();
  std::pair<int, bool> draftAreaAt(double x, double y) const;
  void takeDraftArea(int i);
  void drawArea(fw::Painter& p, const Rect& world, fw::Color c, const fw::Rect& box);
  void drawAreas(fw::Painter& p, const palette& pal, const fw::Rect& box);

  // --- hotspots (hotspots.cpp)
  hotState hot;
  bool elementsLive() const;
  bool hotspotsLive(int frame) const;
  std::pair<bool, Rect> hotWorld(int frame, const Hot& h, const Rect& pic) const;
  bool hotPointOK(int frame, const Hot& h, double x, double y) const;
  std::pair<bool, Rect> hotBox(int frame, int n) const;
  bool fireHot(int frame, int n);
  std::string hotSays(int frame, int n, std::string_view sep) const;
  hotRef hotUnder() const;
  double hintFade(fw::Painter& p);
  void drawHotspots(fw::Painter& p, const palette& pal, const fw::Rect& box);
  void buildHotspots(fw::Ui& ui);

  // --- people's pointers and following (people.cpp)
  std::vector<Person> people;
  bool sharing = false;
  std::map<std::string, pointerTrack> tracks;
  following followed;
  int frameNear(double x, double y) const;
  Canvas::PointerAt pointerAt() const;
  std::pair<View, bool> showing() const;
  std::tuple<bool, Camera> cameraFor(const View& v) const;
  void stopFollowing();
  const Person* followedPerson() const;
  void followTrack(double now, const Rect& frame, const Person& p);
  void buildPeople(fw::Ui& ui);
  void keepFollowing(double now);
  void buildFollowed(fw::Ui& ui);
  void buildFollowedPill(fw::Ui& ui);

  // --- the pin popover (pinbox.cpp)
  pinBoxState pinBox;
  std::map<std::string, pinDraft> pinDrafts;
  bool pinBoxSend = false;
  std::optional<fw::DismissReason> pinBoxDismissed;
  bool openPinBox(const std::string& id);
  bool openPinBoxReply(const std::string& id);
  void closePinBox();
  void leavePinBox();
  bool pinDraftReady() const;
  void followPinBox(const PinBox& c);
  bool followsChoice(const std::string& frame);
  void buildPinBox(fw::Ui& ui);
  void pinBoxBody(fw::Ui& ui, const PinBox& c);

  // --- the comment composer (composer.cpp)
  composerState composer;
  ComposerPhotos photos;
  bool composerSend = false;  // the add button or Ctrl+Enter, for the next build
  std::optional<fw::DismissReason> composerDismissed;
  bool commentAt(double x, double y);
  void openComposer(int frame, std::vector<Rect> areas, double x, double y);
  void setDraftAreas(std::vector<Rect> areas);
  void discardComposer();
  void followComposer(const std::string& id);
  bool clickToComment(const dragState& d);
  int attachPhotos(const std::vector<Photo>& more);
  // A paste into the field that brings files or a picture: handed to the
  // owner's photo hooks, and true; text is left to the field.
  bool takePastedPhotos(const fw::PasteEvent& e, fw::Clipboard* clip);
  void sendComposer();
  void buildComposer(fw::Ui& ui);
  // Which side of its frame the popover goes: 0 right, 1 left, 2 below.
  int composerSide(double L, double R, double CL, double CR, double W) const;

  // --- scroll layers of saved scenes (layers.cpp)
  struct layerSet {
    std::string madeFor;  // the frame's State when it was attached
    std::shared_ptr<const uiscene::Scene> scene;
    Canvas::TileRefs tiles;
    std::unordered_map<std::string, int32_t> img;    // tile hash → image index
    std::unordered_map<std::string, lod::Tier> tier;  // tile hash → last tier chosen
    uint64_t used = 0;                                // layerUse when attached or last painted
  };
  // What a frame with scrolled layers paints: the scene's draws at its scroll
  // state, a bitmap or none for each.
  struct layerView {
    std::vector<uiscene::Draw> draws;
    std::vector<std::shared_ptr<const fw::Bitmap>> bmps;
    int loaded = 0;
  };
  std::map<std::string, layerSet> layers;  // by frame id
  uint64_t layerUse = 0;
  // By frame id and the frame's State; absent: as captured.
  std::map<std::pair<std::string, std::string>, ScrollState> scrolls;
  std::map<int, layerView> views;  // by frame index, rebuilt with the world
  const layerSet* setOf(int frame) const;
  const ScrollState& scrollOf(int frame) const;
  bool layerMoved(int frame) const;
  bool shownLayers(int frame) const;
  void putScroll(int frame, ScrollState st);
  void trimLayers(const std::string& keep);
  void pickLayers();
  std::optional<layerView> viewOf(int frame, layerSet& set);
  void warmLayers(int frame, layerSet& set);
  int32_t tileImage(layerSet& set, const std::string& hash);
  lod::Tier tileTier(layerSet& set, const std::string& hash, double px);
  void drawLayers(fw::Painter& p, const palette& pal, const fw::Rect& box);
  std::tuple<bool, double, double> scenePoint(int frame, const layerSet& set, double x, double y) const;
  std::pair<bool, Rect> followBox(int frame, const ScrollState& from, const ScrollState& to, const Rect& box) const;
  // The pin as it shows now under its frame's scroll state, and whether it shows.
  std::pair<Pin, bool> pinNow(const Pin& p) const;
  // The composer's draft as it shows now: its areas (one for each of the
  // draft's, zero where scrolled out of view), whether any shows, its point.
  struct draftView {
    std::vector<Rect> areas;
    bool ok = false;
    double x = 0, y = 0;
  };
  draftView draftNow() const;
  // A box drawn under the present scroll state, in the draft's recorded one.
  std::pair<bool, Rect> toDraft(const Rect& box) const;
  // The frame's scroll state while its layers are moved, else none.
  std::optional<ScrollState> dropScroll(int frame) const;

  // --- scrolling layers by hand (scrolling.cpp)
  struct scrollGesture {
    double last = 0;  // 0: no event yet
    bool momentum = false, precise = false;
    int frame = -1;
    std::string layerX, layerY;
    std::string quiet;  // the frame whose scrolling is not reported yet
  };
  struct captureEnd {
    std::string frame;
    Rect line;         // scene pixels; W or H is 0
    double until = 0;  // 0: no notice
  };
  scrollGesture sg;
  captureEnd capEnd;
  std::tuple<int, bool, double, double> layerPointer(double x, double y) const;
  std::pair<double, double> scrollDelta(int frame, const layerSet& set, const fw::WheelEvent& e) const;
  void scrolled(int frame, ScrollState st, double dx, double dy);
  void scrollStarts(int frame);
  void scrollQuiet(fw::Ui& ui, double now);
  std::pair<bool, Rect> captureBlock(const layerSet& set, const ScrollState& st, double x, double y, bool vertical,
                                     double delta) const;
  std::pair<bool, Rect> captureBlockLatched(const layerSet& set, const ScrollState& st, double dx, double dy) const;
  std::pair<bool, fw::Rect> captureLine(int frame, const Rect& line) const;
  void drawCaptureEnd(fw::Painter& p, const palette& pal, const fw::Rect& box);

  // --- inspector elements (elements.cpp)
  struct elemPick {
    std::string frame;
    double fx = 0, fy = 0;
    bool deep = false, twice = false;
    std::vector<std::string> selected;  // the frame ids selected at the click
  };
  struct elemState {
    std::string frame;  // whose element is selected; empty none
    int sel = -1;
    std::string hoverOn;
    int hover = -1;
    std::optional<elemPick> pending;  // a click waiting for its frame's tree
  };
  // By frame id; a null tree means the frame has none.
  std::map<std::string, std::shared_ptr<const Elements>> els;
  elemState el;
  std::string singleSelected() const;
  const Elements* treeOf(const std::string& frame) const;
  void setElements(const std::string& frame, std::shared_ptr<const Elements> tree);
  bool selectElement(const std::string& frame, int index);
  void setElement(const std::string& frame, int index, bool notify);
  std::tuple<bool, double, double> pictureAt(int frame, double x, double y) const;
  bool pickElement(const std::string& frame, const Elements& tree, bool deep, bool twice, double fx, double fy);
  std::pair<std::string, int> elementHoverAt(int frame, int pin, double x, double y) const;
  void elementSibling(const std::string& frame, const Elements& tree, int index, int step, bool wrap);
  void keepElements();
  void drawElements(fw::Painter& p, const palette& pal, const fw::Rect& box);

  // --- the annotation layer's calls (hotspots.cpp, areas.cpp, live.cpp,
  // elements.cpp, scrolling.cpp)
  std::pair<int, int> hotAt(int frame, double x, double y) const;
  bool mayDrawArea(int frame) const;
  bool liveInput(const LiveEvent& e);
  bool elementKey(const fw::KeyEvent& e);
  bool elementClick(const dragState& d);
  bool followHotspot(const dragState& d);
  void hintHotspots(const dragState& d);
  bool layerScroll(const fw::WheelEvent& e);
  void dropElement(bool report);
  void cancelLive();

  // --- hit tests and hover (world.cpp)
  int frameAt(double wx, double wy) const;
  void cullAndWish();
  void wishFrame(int i, bool fast);
  void requestPicture(int c, bool allowFull, bool only, const ImageRef& ref);
  bool hoverAt(double x, double y);
  // Whether element point (x, y) is on the sticky plate as last painted.
  bool onPlate(double x, double y) const;
  void clearHover();
  // The wait (ms) until the hover is due again, or −1.
  double trackHover(double now);
  bool veiled(int i) const;

  // --- the frame loop (view.cpp)
  fw::Node& view(fw::Ui& ui);
  void bind(fw::Ui& ui);
  void trackBox(double w, double h, double x, double y);
  void refit(double w, double h);
  void stepFlight(fw::Ui& ui);
  void trackMotion(fw::Ui& ui, double now);
  void buildEmpty(fw::Ui& ui);
  void buildWorld(fw::Ui& ui);
  // Frames by index a kept group of frame elements holds.
  static constexpr int kFrameGroup = 16;
  void heartbeat(fw::Painter& p, const fw::Rect& box);
  void onPaint(fw::Painter& p);
  fw::Cursor cursor() const;

  // --- frame painting (frames.cpp)
  // Parallel to visible: the picture picked for this paint, null for none;
  // its entry is held by the store's drawn list.
  std::vector<const std::shared_ptr<const fw::Bitmap>*> picked;
  // Parallel to visible: what the overlay's passes over the visible frames
  // may draw for each, so they pass most frames without reading their state.
  enum frameMark : uint8_t { kMarkEmpty = 1, kMarkCard = 2, kMarkBadge = 4 };
  std::vector<uint8_t> marks;
  Rect picRect(const frameState& f) const;
  bool tiny() const;
  bool rounded(double zoom) const;
  void drawWorld(fw::Painter& p, const fw::Rect& box);
  void keepShown();
  void refreshWorld();
  // The world layer: its content, what each frame shows in it, and its key.
  fw::TileLayer world;
  std::vector<std::shared_ptr<const fw::Bitmap>> shown;
  std::vector<int> shownTier;
  std::vector<char> seenNow;  // keepShown's frames in view, kept from build to build
  std::vector<int> finerShown;  // frames keepShown left with a picture finer than tier 0
  uint64_t worldKey = 0;
  bool worldMade = false;
  int worldBand = 0;  // the half octave of device zoom the world was recorded for
  bool worldBandSet = false;
  int worldBandFor(double deviceZoom);
  void drawFrame(fw::Painter& p, const palette& pal, int i, const std::shared_ptr<const fw::Bitmap>& bmp);
  void drawFrameEdges(fw::Painter& p, const palette& pal, const std::vector<int>& order);
  void drawRings(fw::Painter& p, const palette& pal, const fw::Rect& box);
  void drawOverlay(fw::Painter& p, const fw::Rect& box);
  void keepThumbnailsWarm();
  uint64_t warmNext = 0;

  // --- the sticky plate (stuck.cpp)
  stuckPlate stuck;
  int frameUnderPlate(const fw::Rect& box) const;
  std::pair<int, int> stuckNames(int frame, const fw::Rect& box);
  void buildPlateLine(const std::array<plateSpan, 5>& names);
  float plateLineWidth();
  float fitPlate(std::array<plateSpan, 5>& names, double room);
  void layoutStuck(const palette& pal, const fw::Rect& box);
  void drawStuck(fw::Painter& p, const palette& pal, const fw::Rect& box);
  // Whether a box in element coordinates meets the plate (widened 4 and 2).
  bool underPlate(double x0, double y0, double x1, double y1) const;

  // --- task rings (rings.cpp); the buffers are reused from paint to paint
  fw::Path ringPath;
  std::vector<fw::Point> ringPts;
  std::vector<float> ringLens;
  double ringExtra(int i) const;
  fw::Rect ringBox(const frameState& f, const Rect& s, double extra, float& radius) const;
  void ringOutline(const fw::Rect& b, float radius);
  fw::Point ringPointAt(float along) const;
  const fw::Path& partPath(float a, float b);
  void strokeRing(fw::Painter& p, const Ring& ring, const fw::Rect& b, float radius, double opacity);
  void drawTaskRings(fw::Painter& p, const fw::Rect& box);
  int ringAt(double x, double y) const;

  // --- text cards (cards.cpp)
  double cardOpacity(int i) const;
  std::string cutCard(frameState& f, size_t slot, const std::string& text, int weight, bool mono, float size,
                      double room);
  void drawCardBars(fw::Painter& p, const palette& pal, const frameState& f, double x, double y, double cw,
                    double ch, double z, double o);
  void drawCard(fw::Painter& p, const palette& pal, int i, double x, double y, double cw, double ch);
  void drawCards(fw::Painter& p, const palette& pal, const fw::Rect& box);

  // --- crumbs (crumbs.cpp)
  void placeCrumbs(int section, int journey);
  int crumbAt(double x, double y) const;
  std::pair<std::string, std::string> crumbIDs(const crumbSpot& c) const;
  void openCrumb(const crumbSpot& c, int mods);
  void goToCrumb(const crumbSpot& c);
  void buildCrumbs(fw::Ui& ui);
  void buildRowNames(fw::Ui& ui);

  // --- section titles and panels (sections.cpp)
  std::vector<sectionPlate> plates;
  std::vector<Rect> rules;  // painter coordinates, 1 point high
  std::vector<int32_t> stuckSections;
  Rect sectionOnScreen(int i, const fw::Rect& box) const;
  void layoutSectionTitles(const fw::Rect& box);
  bool fitSectionTitle(int i, sectionPlate& pl, const Rect& r, const fw::Rect& box);
  bool namedByRow(int i, const fw::Rect& box);
  double titleRoomRight(int i, const sectionPlate& pl, const Rect& r, const fw::Rect& box) const;
  void drawSectionRules(fw::Painter& p, const palette& pal, const fw::Rect& box);
  void drawSectionTitles(fw::Painter& p, const palette& pal);
  void drawSections(fw::Painter& p, const palette& pal, const fw::Rect& box);
  // The hovered section's place, behind its frames.
  void drawSectionPlace(fw::Painter& p, const fw::Rect& box);
  fw::Color placeFill, placePressed;  // taken at each build
  int sectionTitleAt(double x, double y) const;
  int sectionAt(const std::string& title, const Rect& r) const;

  // --- row titles (rowtitles.cpp)
  std::vector<rowTitle> rowTitles;
  std::vector<std::array<float, 4>> titlePlaced;  // left, top, right, bottom
  std::vector<stuckRow> stuckRows;
  bool mayTitleRow(int row, const Rect& view) const;
  float rowNameW(journeyState& j, float size);
  std::string rowDetail(int row) const;
  void layoutRowTitles(const fw::Rect& box);
  void placeRowTitles();
  void drawRowTitles(fw::Painter& p, const palette& pal);
  int journeyAt(double x, double y) const;
  bool sourceSaidByRow(const frameState& f) const;

  // --- arrow routes (routes.cpp)
  std::optional<pt> tapOf(const edgeState& e) const;
  void settleTap(int e);
  void reroute(int e);
  void rerouteFrom(int f);
  void spreadStarts(int f);
  void spreadSide(std::vector<int32_t>& group, const Rect& s);
  void routeAll();

  // --- arrow painting (arrows.cpp)
  // This paint's lines by colour, in strips kArrowStrip points tall down the view.
  static constexpr double kArrowStrip = 64;
  std::vector<fw::Path> arrowPaths, accentPaths;
  std::vector<int32_t> arrowsInView;  // this paint's edges meeting the view, in order
  int piecesFor(const edgeState& e, double zoom) const;
  void drawArrows(fw::Painter& p, const fw::Rect& box);
  void drawCurve(fw::Path& path, edgeState& e, const Rect& view, double pullBack, const fw::Rect& box);
  void drawTapDots(fw::Painter& p, const palette& pal, bool far, const Rect& view, const fw::Rect& box);
  void drawArrowHeads(fw::Painter& p, const palette& pal, const fw::Rect& box);
  Rect worldView() const;
  fw::Point onPixel(double x, double y) const;

  // --- arrow labels (pills.cpp)
  std::vector<pillSpot> pills, lastPills;
  std::vector<fw::Rect> pillBoxes;
  tipState tip;
  void drawEdgeLabels(fw::Painter& p, const palette& pal, const fw::Rect& box);
  std::pair<std::vector<std::string>, float> runLabel(int e);
  std::pair<std::vector<std::string>, float> pillLines(double room, std::string_view label);
  std::pair<double, double> gapSpan(const edgeState& e, const fw::Rect& box) const;
  std::tuple<bool, double, double> pillPlace(const edgeState& e, const fw::Rect& box, double pw, double ph) const;
  std::tuple<bool, double, double> elbowPillPlace(const edgeState& e, const fw::Rect& box, double pw,
                                                  double ph) const;
  bool pillClear(double x, double y, double pw, double ph, const fw::Rect& box) const;
  void drawPill(fw::Painter& p, const palette& pal, const std::vector<std::string>& lines, double x, double y,
                double pw, double ph, float textW);
  bool wholeLabel(int e) const;
  bool read(int f) const;
  void dropMovedLabelTip();
  int pillAt(double x, double y) const;

  // --- zoom pill, foot band and the floating controls' guard (hud.cpp)
  int zoomPct = 0;
  std::string zoomText;
  std::vector<uint64_t> controls;  // element ids of floating controls, this build
  bool miniOn = false;             // the minimap shows
  fw::Color tipFill, tipInk;       // the tip's colours, taken at each build
  std::optional<fw::Rect> tipBox;  // the tip drawn at the last paint
  const std::string& zoomLabel();
  void buildHUD(fw::Ui& ui);
  void buildFoot(fw::Ui& ui, const palette& pal);
  // The foot's gradient, worked out once into pixels of its size on the
  // device and copied each paint: a gradient is computed pixel by pixel in
  // every paint, and the foot lies in the bottom band, which sets the frame.
  struct footPixels {
    std::shared_ptr<const fw::Surface> surface;
    int w = 0, h = 0;
    fw::Gradient gradient;
  } footLook;
  static fw::Gradient footGradient(const palette& pal);
  // A floating control's glass (its shadows outside its box, its tint inside)
  // painted once into pixels at its size and place within a device pixel,
  // and copied each paint: the shadows' outside clip is costly in the
  // bottom band, and these controls look the same from paint to paint.
  struct glassPixels {
    std::vector<fw::Shadow> shadows;
    std::optional<fw::Glass> glass;
    float radius = 0;
    std::shared_ptr<const fw::Surface> surface;
    float w = 0, h = 0;
    double scale = 0, phaseX = 0, phaseY = 0;
    int pad = 0, surfaceW = 0, surfaceH = 0;
    std::vector<fw::Shadow> madeShadows;
    std::optional<fw::Glass> madeGlass;
    float madeRadius = 0;
  };
  glassPixels hudGlass, miniGlass;
  // Moves the element's glass look into g, to be painted by drawGlass.
  static void takeGlass(fw::Node& n, glassPixels& g);
  static void drawGlass(fw::Painter& p, const fw::Rect& box, glassPixels& g);
  void drawFoot(fw::Painter& p, const fw::Rect& box);
  bool inControl(const fw::Node* hit) const;
  bool onControlInput(const fw::PointerEvent& e);
  double hudSide() const;

  // --- the minimap (minimap.cpp)
  minimapState mini;
  bool miniFits() const;
  bool allInView(const Camera& c) const;
  Rect miniContent() const;
  fw::Rect miniBox() const;  // canvas points
  void buildMinimap(fw::Ui& ui);
  void paintMiniContent(const fw::Rect& box, double deviceScale);
  void paintMiniView(fw::Painter& p, const fw::Rect& box);
  bool onMinimapInput(const fw::PointerEvent& e, double x, double y);
  void centerFromMini(double x, double y);
  Camera clearOfMinimap(Camera c, const Rect& box, double pad, ZoomLimits l) const;

  // --- spotlights (spots.cpp); the scratch lists are reused from paint to paint
  std::optional<std::map<std::string, std::vector<Rect>>> spotlights;
  std::vector<fw::Rect> spotHoles, spotMarks;
  std::vector<std::pair<int, const std::vector<Rect>*>> spotFrames;  // in view, by index
  std::vector<float> spotYs;
  std::vector<std::pair<float, float>> spotXs;
  fw::Path spotPath;
  // Veiled frames' opacity: lower while spotlights are set.
  double veilAlpha() const { return spotlights ? 0.18 : 0.6; }
  bool setSpotlights(const std::optional<std::map<std::string, std::vector<Rect>>>& spots);
  fw::Rect onDevicePixels(const Rect& world, const fw::Rect& box) const;
  void paintSpotlightScrim(fw::Painter& p, const fw::Rect& frame, fw::Color colour);
  void drawSpotlights(fw::Painter& p, const palette& pal, const fw::Rect& box);
  void focusFrames(const std::set<std::string>& ids);
  void fitFrames(const std::set<std::string>& ids);

  // --- the hover tip (tip.cpp)
  bool aimTip(bool close, int pin, int edge, int badge, int card, int ring, hotRef hot);
  bool aimTip(int edge, int badge, int card, int ring) { return aimTip(false, -1, edge, badge, card, ring, {}); }
  // The screen box of the hotspot the tip names (canvas points).
  std::pair<bool, Rect> hotTipBox() const;
  void aimCrumbTip(int crumb);
  void aimTitleTip(int title);
  std::string tipText() const;
  void drawTip(fw::Painter& p, const fw::Rect& box);
  tipSnapshot tipNow() const;
  void keepTip(const tipSnapshot& saved);

  // --- frame labels, step chips and badges (labels.cpp)
  fw::LabelCache labelShapes{30};
  std::vector<badgeSpot> badgeSpots;
  const fw::LabelCache::Label& shape(std::string_view text, float size, int weight);
  float textWidth(std::string_view text, float size, int weight);
  void text(fw::Painter& p, std::string_view t, float size, int weight, fw::Color c, double x, double baseline);
  bool moving(int i) const;
  // The frame's badge repeats the proof its row's title already tells.
  bool proofSilenced(const frameState& f) const;
  void drawFrameLabels(fw::Painter& p, const palette& pal, const fw::Rect& box);
  void drawFrameMarks(fw::Painter& p, const palette& pal, const fw::Rect& box);
  void drawEmptyFrame(fw::Painter& p, const palette& pal, int i, const Rect& s, const fw::Rect& box);
  void trackPulse(fw::Painter& p);
  std::string stepChipText() const;
  void drawStepChip(fw::Painter& p, const palette& pal, const std::string& text, double x, double y, double w);
  float titleWidth(frameState& f, int weight);
  std::string fitTitle(frameState& f, int weight, double room);
  int badgeFits(frameState& f, int weight, double room);
  int sideBadgeForm(int row, int cur, double zoom);
  float badgeWidth(frameState& f, int form);
  float badgeChipW(frameState& f);
  float shortChipW(frameState& f);
  int badgeSpotAt(double x, double y) const;
  int badgeActs(double x, double y) const;
  int badgeGoes(double x, double y) const;
};

// A rectangle at least m on each side (within f), about r's centre, moved inside f.
fw::Rect clampMinMark(const fw::Rect& r, const fw::Rect& f, float m);

// The corner radius of a frame in world units.
double frameRadiusOf(const Rect& r);
// The picture's place in its frame for an aspect ratio (0: unknown).
Rect fitPicture(const Rect& r, double aspect);

// Whether a scroll of the layer along one axis pushes against a side where the
// capture stopped though the content went on.
bool capturedEnd(const uiscene::Scene& s, const ScrollState& st, int64_t layer, bool vertical, double delta);
// Where the layer's own content visibly ends on that side (scene pixels): a
// line of height 0 (vertical) or width 0, past the layers drawn over it.
Rect visibleEdge(const uiscene::Scene& s, const ScrollState& st, int64_t layer, bool vertical, double delta);
// Whether the scene's hit test at (x, y) lands on the layer or one inside it.
bool hitsLayer(const uiscene::Scene& s, const ScrollState& st, int64_t layer, double x, double y);

}  // namespace tandrel::ui::canvas
