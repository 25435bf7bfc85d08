// The journey map's layout: the records that go in (journeys of steps) and come
// out (placed thumbnails, arrows, sections, walks), and Compute, which lays one
// out. A placement depends on the arguments alone; any thread may call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tandrel::layout {

// Map units: one canvas pixel at zoom 1. X grows to the right, Y downwards.
struct Rect {
  double X = 0, Y = 0, W = 0, H = 0;

  double Right() const { return X + W; }
  double Bottom() const { return Y + H; }
  struct Point {
    double X, Y;
  };
  Point Center() const { return {X + W * 0.5, Y + H * 0.5}; }
  // Rectangles that only touch do not intersect.
  bool Intersects(const Rect& o) const {
    return X < o.X + o.W && o.X < X + W && Y < o.Y + o.H && o.Y < Y + H;
  }
  double Aspect() const { return H <= 0 ? 0 : W / H; }
  bool operator==(const Rect&) const = default;
};

// A step's texts are views: the caller keeps them (a project's load, a text
// arena beside the journeys) for as long as it uses the journey, so making
// and freeing a step copies none.
struct Step {
  std::string_view Frame;   // captured frame shown; empty when none
  std::string_view Screen;  // screen the frame shows; empty when unknown
  std::string_view Action;  // what led here from the previous step
  int64_t Width = 0, Height = 0;  // picture size; below 1 is unknown
  double Below = 0;               // room to keep free under the frame
};

struct Journey {
  std::string ID;
  std::string Title;
  std::string Section;  // journeys with equal texts share a section
  std::vector<Step> Steps;
};

struct Frame {
  std::string ID;
  std::string Source;
  std::string Screen;
  layout::Rect Rect;
  bool Reference = false;
  std::string RefOf;
  int64_t Section = 0;
};

struct Edge {
  std::string From, To;
  std::string Label;
  std::string Action;
};

struct Section {
  std::string Title;
  layout::Rect Rect;
  double Room = 0;
};

struct Walk {
  std::string ID;
  std::string Title;
  std::vector<std::string> Frames;
};

struct Placement {
  std::vector<Frame> Frames;
  std::vector<Section> Sections;
  std::vector<Edge> Edges;
  std::vector<Walk> Walks;
  std::map<std::string, std::string> Merged;
  Rect Bounds;
};

// The JSON form of journeys (the map tool's files, the tests' fixtures), which
// owns its texts; Viewing gives the layout journeys.
struct StepText {
  std::string Frame, Screen, Action;
  int64_t Width = 0, Height = 0;
  double Below = 0;
};

struct JourneyText {
  std::string ID;
  std::string Title;
  std::string Section;
  std::vector<StepText> Steps;
};

// Journeys with the texts their steps view, copied side by side in one
// buffer in step order, as a project's load lays its texts out.
struct HeldJourneys {
  std::vector<Journey> Journeys;
  std::unique_ptr<char[]> Texts;
};
HeldJourneys Viewing(const std::vector<JourneyText>& texts);

TANDREL_JSON_DECLARE(Rect);
TANDREL_JSON_DECLARE(StepText);
TANDREL_JSON_DECLARE(JourneyText);
TANDREL_JSON_DECLARE(Frame);
TANDREL_JSON_DECLARE(Edge);
TANDREL_JSON_DECLARE(Section);
TANDREL_JSON_DECLARE(Walk);
TANDREL_JSON_DECLARE(Placement);

// Lays the journeys out. whole: whole sections on shelves fitted to a canvas
// of canvas_width by canvas_width / aspect (the application's mode); otherwise
// sections packed in columns toward the aspect. An unusable aspect means 1.6;
// a canvas width of 113 or less, or not finite, means 720.
// Each thread keeps the working arrays of its calls, emptied, for its next
// one (there is no object of the caller's to own them): a call then neither
// takes fresh pages nor gives any back. They stay as big as the thread's
// largest layout needed (about 200 bytes per step: 82 MB after a 400,000-step
// map), until the thread ends.
Placement Compute(const std::vector<Journey>& journeys, bool whole, double aspect,
                  double canvas_width);

// The same layout into out, in place of what out held: frames, arrows,
// sections, walks and merged names are written over those an earlier call
// left there, their strings keeping their room, and what is left over is cut
// off. A caller that lays maps out again and again and passes its last
// Placement back then takes no fresh memory for the answer: a fresh one is
// mostly new pages (a 400,000-step map's Frames alone are 38 MB, which glibc
// maps from the kernel anew unless its heap holds that much free).
void Compute(const std::vector<Journey>& journeys, bool whole, double aspect,
             double canvas_width, Placement& out);

}  // namespace tandrel::layout
