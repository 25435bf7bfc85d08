// The component and scale tools: the components a look's captured screens
// are made of, one component in full, the scale the screens keep, and one
// frame as the elements it shows, from its read picture or from its UI tree.
#include <algorithm>
#include <set>
#include <utility>

#include "behavior/bindings.h"
#include "components/calls/calls.h"
#include "components/kept/kept.h"
#include "components/look_row.h"
#include "components/scale.h"
#include "components/state_code.h"
#include "mcpserver/checks.h"
#include "mcpserver/kept_frame.h"
#include "mcpserver/plain_error.h"
#include "mcpserver/read_common.h"
#include "mcpserver/schema.h"
#include "mcpserver/tool_binding.h"
#include "model/uitree.h"
#include "store/blobs.h"
#include "store/capture/frame_parts.h"
#include "store/capture/runs.h"
#include "store/engine/errors.h"
#include "store/store.h"

namespace tandrel::mcpserver {

// ---- records ----

struct ListComponentsIn {
  std::string platform;
  std::string device;
  std::string kind;
  // Stays 0 when the call names no limit. listComponents passes it to checkLimit together with the
  // default of 100 and the top of 400, so those two numbers must agree with the help text below.
  int64_t limit = 0;
};
TANDREL_MCP_DECLARE(ListComponentsIn);

// The two arguments that pick a look, shared by the three tools that take one. The record using it
// must have members called platform and device; the macro is undefined after the last such record.
#define TANDREL_LOOK_IN_FIELDS                                                                   \
  (platform, "platform", 0, "the platform, such as android; with none, the look most frames are of"), \
      (device, "device", 0,                                                                      \
       "the device's id, such as phone; needs platform; when omitted with platform, uses the "  \
       "commonest device on that platform")

TANDREL_MCP_DEFINE(ListComponentsIn, TANDREL_LOOK_IN_FIELDS,
                   (kind, "kind", 0,
                    "only this kind: button, row, field, checkbox, tab, chip, text, picture, card, "
                    "bar or sheet"),
                   (limit, "limit", 0, "most components to list, 1 to 400, default 100"))

struct GetComponentIn {
  std::string platform;
  std::string device;
  std::string kind;
  // Required, but it may be an empty string: a component that no code names is listed that way,
  // and getComponent finds it by its kind and the empty name.
  std::string name;
};
TANDREL_MCP_DECLARE(GetComponentIn);
TANDREL_MCP_DEFINE(GetComponentIn, TANDREL_LOOK_IN_FIELDS,
                   (kind, "kind", kRequired, "the component's kind, as list_components gave it"),
                   (name, "name", kRequired, "the component's name, as list_components gave it"))

struct GetScaleIn {
  std::string platform;
  std::string device;
  std::string measure;
  int64_t limit = 0;
};
TANDREL_MCP_DECLARE(GetScaleIn);
TANDREL_MCP_DEFINE(GetScaleIn, TANDREL_LOOK_IN_FIELDS,
                   (measure, "measure", 0, "only this measure: gap, corner, text, fill or ink"),
                   (limit, "limit", 0, "most odd places to list for a measure, 1 to 200, default 10"))

#undef TANDREL_LOOK_IN_FIELDS

struct GetScreenComponentsIn {
  std::string frame_id;
  std::string screen_id;
  // Only matters for a frame that no loaded look shows. A frame whose picture was read is answered
  // from the look even when this is true.
  bool tree_only = false;
  int64_t limit = 0;
};
TANDREL_MCP_DECLARE(GetScreenComponentsIn);
TANDREL_MCP_DEFINE(
    GetScreenComponentsIn,
    (frame_id, "frame_id", 0, "a frame id, as get_screen, get_component or get_scale gave it"),
    (screen_id, "screen_id", 0, "a screen id; the screen's best frame is read"),
    (tree_only, "tree_only", 0,
     "when true, read elements directly from the frame's UI tree even if pictures have not been "
     "read in Tandrel yet"),
    (limit, "limit", 0, "most elements to list, 1 to 400, default 150"))

struct LookOut {
  std::string platform;
  std::string device;
  // Filled by loadedLook from the loaded look, clipped to the length allowed for a reply.
  std::string approximate;
};
TANDREL_MCP_DECLARE(LookOut);
TANDREL_MCP_DEFINE(LookOut, (platform, "platform", kOmit), (device, "device", kOmit),
                   (approximate, "approximate", kOmit))

struct ComponentRow {
  std::string kind;
  std::string name;
  std::string told;
  bool own = false;
  bool noComponent = false;
  int64_t places = 0;
  int64_t screens = 0;
  int64_t states = 0;
  int64_t level = 0;
  // Other kinds seen under the same name, without this row's own kind, which componentRow filters
  // out.
  std::vector<std::string> alsoKinds;
};
TANDREL_MCP_DECLARE(ComponentRow);
TANDREL_MCP_DEFINE(ComponentRow, (kind, "kind"), (name, "name"), (told, "told"), (own, "own"),
                   (noComponent, "noComponent", kOmit), (places, "places"), (screens, "screens"),
                   (states, "states"), (level, "level"), (alsoKinds, "alsoKinds", kOmit))

struct SaidApp {
  // Words taken from the captured app are kept apart in a fromApp object that carries this mark,
  // so a reader can treat them as data. No code here sets it to false; a new record with app words
  // needs the same shape.
  bool untrusted = true;
  std::vector<std::string> words;
};
TANDREL_MCP_DECLARE(SaidApp);
TANDREL_MCP_DEFINE(SaidApp, (untrusted, "untrusted"), (words, "words"))

struct FindRow {
  std::string what;
  std::vector<std::string> components;  // null when no name passed
  int64_t looks = 0;
  std::optional<SaidApp> fromApp;
  // Left empty when the name of any component in the find could not be given, even if the others
  // could.
  std::string key;
  std::string intended;
};
TANDREL_MCP_DECLARE(FindRow);
TANDREL_MCP_DEFINE(FindRow, (what, "what"), (components, "components"), (looks, "looks", kOmit),
                   (fromApp, "fromApp", kOmit), (key, "key", kOmit), (intended, "intended", kOmit))

struct PlaceRow {
  std::string file;
  int64_t line = 0;
  int64_t screens = 0;
};
TANDREL_MCP_DECLARE(PlaceRow);
TANDREL_MCP_DEFINE(PlaceRow, (file, "file"), (line, "line"), (screens, "screens"))

struct BoxOut {
  double x = 0, y = 0, w = 0, h = 0;
};
TANDREL_MCP_DECLARE(BoxOut);
TANDREL_MCP_DEFINE(BoxOut, (x, "x"), (y, "y"), (w, "w"), (h, "h"))

struct StateApp {
  bool untrusted = true;
  std::vector<std::string> words;
  std::string screen;
};
TANDREL_MCP_DECLARE(StateApp);
TANDREL_MCP_DEFINE(StateApp, (untrusted, "untrusted"), (words, "words", kOmit),
                   (screen, "screen", kOmit))

struct StateRow : components::LookRow {
  // The look fields, from screens to picture, come from the LookRow base. The define below lists
  // them next to these, so in the reply they all sit at one level.
  std::string frameId;
  BoxOut box;
  std::optional<ImageFile> screenshot;
  // Matched to its state by position, so it stays empty when the code could not be read or has no
  // entry for that state.
  std::vector<std::string> code;
  StateApp fromApp;
};
TANDREL_MCP_DECLARE(StateRow);
TANDREL_MCP_DEFINE(StateRow, (screens, "screens"), (w, "w"), (h, "h"), (line, "line", kOmit),
                   (filled, "filled"), (fill, "fill", kOmit), (ink, "ink", kOmit),
                   (outlined, "outlined", kOmit), (edge, "edge", kOmit), (radius, "radius", kOmit),
                   (picture, "picture", kOmit), (frameId, "frameId", kOmit), (box, "box"),
                   (screenshot, "screenshot", kOmit), (code, "code", kOmit), (fromApp, "fromApp"))

struct ComponentOpApp {
  bool untrusted = true;
  std::string key;
  std::string slot;
  std::vector<std::string> outcomes;
};
TANDREL_MCP_DECLARE(ComponentOpApp);
TANDREL_MCP_DEFINE(ComponentOpApp, (untrusted, "untrusted"), (key, "key"), (slot, "slot", kOmit),
                   (outcomes, "outcomes", kOmit))

struct ComponentOpRow {
  std::string operationId;
  std::string category;
  int64_t steps = 0;
  int64_t screens = 0;
  std::string file;
  int64_t line = 0;
  std::string exampleFrameId;
  ComponentOpApp fromApp;
};
TANDREL_MCP_DECLARE(ComponentOpRow);
TANDREL_MCP_DEFINE(ComponentOpRow, (operationId, "operationId"), (category, "category"),
                   (steps, "steps"), (screens, "screens"), (file, "file", kOmit),
                   (line, "line", kOmit), (exampleFrameId, "exampleFrameId", kOmit),
                   (fromApp, "fromApp"))

struct DeclaredRow {
  std::string file;
  int64_t line = 0;
  bool drawn = false;
};
TANDREL_MCP_DECLARE(DeclaredRow);
TANDREL_MCP_DEFINE(DeclaredRow, (file, "file"), (line, "line"), (drawn, "drawn"))

struct DeclaredOut {
  std::string commit;
  std::vector<DeclaredRow> calls;
  // Counts the calls past the listed ones, while undrawn below counts over the whole set, listed
  // or not. The two can overlap and must not be added up.
  int64_t more = 0;
  int64_t undrawn = 0;
};
TANDREL_MCP_DECLARE(DeclaredOut);
TANDREL_MCP_DEFINE(DeclaredOut, (commit, "commit"), (calls, "calls", kArray), (more, "more", kOmit),
                   (undrawn, "undrawn"))

struct KeptRow {
  std::string value;
  // Given by get_scale only; the short scale in get_screen_components lists the values without
  // their shares.
  double share = 0;
};
TANDREL_MCP_DECLARE(KeptRow);
TANDREL_MCP_DEFINE(KeptRow, (value, "value"), (share, "share"))

struct OddRow {
  std::string file;
  int64_t line = 0;
  std::string value;
  int64_t screens = 0;
  std::string frameId;
  BoxOut box;
  std::optional<ImageFile> screenshot;
};
TANDREL_MCP_DECLARE(OddRow);
TANDREL_MCP_DEFINE(OddRow, (file, "file"), (line, "line"), (value, "value"), (screens, "screens"),
                   (frameId, "frameId", kOmit), (box, "box"), (screenshot, "screenshot", kOmit))

struct MeasureRow {
  std::string name;
  std::string unit;
  std::vector<KeptRow> kept;
  std::vector<OddRow> odd;
  int64_t more = 0;
};
TANDREL_MCP_DECLARE(MeasureRow);
TANDREL_MCP_DEFINE(MeasureRow, (name, "name"), (unit, "unit"), (kept, "kept", kArray),
                   (odd, "odd", kArray), (more, "more"))

struct DepartRow {
  std::string measure;
  std::string value;
};
TANDREL_MCP_DECLARE(DepartRow);
TANDREL_MCP_DEFINE(DepartRow, (measure, "measure"), (value, "value"))

struct ElementTriggerRow {
  std::string operationId;
  std::string category;
  int64_t steps = 0;
  NamedAppField fromApp;
};
TANDREL_MCP_DECLARE(ElementTriggerRow);
TANDREL_MCP_DEFINE(ElementTriggerRow, (operationId, "operationId"), (category, "category"),
                   (steps, "steps"), (fromApp, "fromApp"))

struct WordsApp {
  bool untrusted = true;
  std::string words;
};
TANDREL_MCP_DECLARE(WordsApp);
TANDREL_MCP_DEFINE(WordsApp, (untrusted, "untrusted"), (words, "words"))

struct ElementRow {
  // The element's position in the frame's full element list, not in this reply. Elements that are
  // left out make gaps in these numbers.
  int64_t at = 0;
  // The at of the nearest ancestor that is also in the reply, or -1 when there is none. It never
  // points at an element the reader can't find.
  int64_t in = -1;
  std::string kind;
  std::string name;
  bool own = false;
  bool noComponent = false;
  std::string file;
  int64_t line = 0;
  int64_t level = 0;
  // This and screens describe the component the element belongs to, not the element, and stay 0
  // for an element that has none.
  int64_t places = 0;
  int64_t screens = 0;
  BoxOut box;
  int64_t w = 0, h = 0, radius = 0;
  std::string fill;
  std::string ink;
  std::vector<DepartRow> departs;
  std::vector<ElementTriggerRow> triggers;
  std::optional<WordsApp> fromApp;
};
TANDREL_MCP_DECLARE(ElementRow);
TANDREL_MCP_DEFINE(ElementRow, (at, "at"), (in, "in"), (kind, "kind", kOmit), (name, "name"),
                   (own, "own", kOmit), (noComponent, "noComponent", kOmit), (file, "file", kOmit),
                   (line, "line", kOmit), (level, "level"), (places, "places", kOmit),
                   (screens, "screens", kOmit), (box, "box"), (w, "w", kOmit), (h, "h", kOmit),
                   (radius, "radius", kOmit), (fill, "fill", kOmit), (ink, "ink", kOmit),
                   (departs, "departs", kOmit), (triggers, "triggers", kOmit),
                   (fromApp, "fromApp", kOmit))

struct ScaleRow {
  std::string measure;
  std::string unit;
  std::vector<std::string> kept;
};
TANDREL_MCP_DECLARE(ScaleRow);
TANDREL_MCP_DEFINE(ScaleRow, (measure, "measure"), (unit, "unit"), (kept, "kept", kArray))

struct ListComponentsOut {
  LookOut look;
  std::vector<ComponentRow> components;
  int64_t more = 0;
  std::vector<FindRow> finds;
  std::vector<FindRow> intended;
  int64_t noKind = 0;
  int64_t names = 0;
  // Tells an empty list apart from a look with no read pictures: it is true once the loaded look
  // shows at least one frame.
  bool picturesRead = false;
  int64_t unread = 0;
  std::optional<FreshnessOut> freshness;
  LeftOut fromApp;
};
TANDREL_MCP_DECLARE(ListComponentsOut);
TANDREL_MCP_DEFINE(ListComponentsOut, (look, "look"), (components, "components", kArray),
                   (more, "more"), (finds, "finds", kArray), (intended, "intended", kOmit),
                   (noKind, "noKind"), (names, "names"), (picturesRead, "picturesRead"),
                   (unread, "unread"), (freshness, "freshness", kOmit), (fromApp, "fromApp"))

// The ComponentRow keys sit at the top level of this reply.
struct GetComponentOut {
  // The row's keys are repeated as members here, and getComponent copies them over one by one. A
  // key added to ComponentRow has to be added in this struct, in its define and in that copy to
  // show up in both tools.
  LookOut look;
  std::string kind;
  std::string name;
  std::string told;
  bool own = false;
  bool noComponent = false;
  int64_t places = 0;
  int64_t screens = 0;
  int64_t states = 0;
  int64_t level = 0;
  std::vector<std::string> alsoKinds;
  std::vector<std::string> wrappedBy;
  std::vector<PlaceRow> placeList;
  int64_t morePlaces = 0;
  std::vector<StateRow> stateList;
  int64_t moreStates = 0;
  std::vector<ComponentOpRow> operations;
  std::optional<DeclaredOut> declared;
  std::vector<FindRow> finds;
  std::vector<FindRow> intended;
  std::optional<FreshnessOut> freshness;
  LeftOut fromApp;
};
TANDREL_MCP_DECLARE(GetComponentOut);
TANDREL_MCP_DEFINE(GetComponentOut, (look, "look"), (kind, "kind"), (name, "name"), (told, "told"),
                   (own, "own"), (noComponent, "noComponent", kOmit), (places, "places"),
                   (screens, "screens"), (states, "states"), (level, "level"),
                   (alsoKinds, "alsoKinds", kOmit), (wrappedBy, "wrappedBy", kOmit),
                   (placeList, "placeList", kArray), (morePlaces, "morePlaces", kOmit),
                   (stateList, "stateList", kArray), (moreStates, "moreStates", kOmit),
                   (operations, "operations", kOmit), (declared, "declared", kOmit),
                   (finds, "finds", kArray), (intended, "intended", kOmit),
                   (freshness, "freshness", kOmit), (fromApp, "fromApp"))

struct GetScaleOut {
  LookOut look;
  std::vector<MeasureRow> measures;
  std::optional<FreshnessOut> freshness;
  LeftOut fromApp;
};
TANDREL_MCP_DECLARE(GetScaleOut);
TANDREL_MCP_DEFINE(GetScaleOut, (look, "look"), (measures, "measures", kArray),
                   (freshness, "freshness", kOmit), (fromApp, "fromApp"))

struct ScreenComponentsApp {
  bool untrusted = true;
  std::string screen;
  std::vector<UnsafeRef> unsafe;
};
TANDREL_MCP_DECLARE(ScreenComponentsApp);
TANDREL_MCP_DEFINE(ScreenComponentsApp, (untrusted, "untrusted"), (screen, "screen", kOmit),
                   (unsafe, "unsafe", kOmit))

struct ScreenComponentsOut {
  LookOut look;
  std::string frameId;
  std::optional<ImageFile> screenshot;
  std::vector<ElementRow> elements;
  int64_t more = 0;
  // How many elements of the whole frame depart from the scale, whatever the limit, so it can be
  // larger than the number of listed rows that show a departure.
  int64_t departs = 0;
  std::vector<ScaleRow> scale;
  ScreenComponentsApp fromApp;
};
TANDREL_MCP_DECLARE(ScreenComponentsOut);
TANDREL_MCP_DEFINE(ScreenComponentsOut, (look, "look"), (frameId, "frameId"),
                   (screenshot, "screenshot", kOmit), (elements, "elements", kArray),
                   (more, "more"), (departs, "departs"), (scale, "scale", kArray),
                   (fromApp, "fromApp"))

namespace {

using components::kept::Loaded;
using ElementOps = std::map<int64_t, std::vector<behavior::ElementOp>>;

// Caps on the lists in a reply. What goes past kPlaces, kStates and kDeclared is counted in a
// "more" field; operations past kOperations and kept values past kScaleKept are left out without a
// count.
constexpr size_t kPlaces = 50, kStates = 20, kOperations = 20, kDeclared = 50, kFindWords = 12,
                 kOutcomes = 4, kScaleKept = 4;

// ---- argument checks ----

base::Status lookIn(std::string_view platform, std::string_view device) {
  // An empty argument means it was left out and is fine. Otherwise token must give something back;
  // an empty result means the value is not a single word.
  if ((!platform.empty() && token(platform).empty()) || (!device.empty() && token(device).empty())) {
    return base::Fail(plainError("platform and device are single words, such as android and phone"));
  }
  // A device alone can't pick a look. For example, device "phone" without a platform stops here,
  // while platform "android" without a device passes.
  if (!device.empty() && platform.empty()) return base::Fail(plainError("device needs platform"));
  return base::Ok();
}

base::Status kindIn(std::string_view kind) {
  // An empty kind passes because for list_components it means all kinds. getComponent, which needs
  // one, has to test for that itself.
  if (kind.empty() || isKnown(components::KindOrder, kind)) return base::Ok();
  return base::Fail(plainError(
      "kind is one of button, row, field, checkbox, tab, chip, text, picture, card, bar or sheet"));
}

base::Status measureIn(std::string_view measure) {
  // A measure is known if it has a unit, so a new one is accepted here as soon as UnitOf knows it;
  // only the words of the message must be changed by hand.
  if (measure.empty() || !components::UnitOf(measure).empty()) return base::Ok();
  return base::Fail(plainError("measure is one of gap, corner, text, fill or ink"));
}

// ---- reply rows ----

LookOut lookOut(const components::kept::Look& look) {
  // Platform and device go through token here, so the reply carries them as single words or not at
  // all.
  return {token(look.Platform), token(look.Device), ""};
}

LookOut loadedLook(const Loaded& loaded) {
  LookOut out = lookOut(loaded.Look);
  out.approximate = clip(loaded.Approximate);
  return out;
}

// "platform device", the platform alone, or "any capture".
std::string lookWords(const LookOut& look) {
  if (look.platform.empty()) return "any capture";
  if (look.device.empty()) return look.platform;
  return look.platform + " " + look.device;
}

BoxOut boxOut(const model::Rect& r) { return {r.X, r.Y, r.W, r.H}; }

ComponentRow componentRow(const components::Index& index, const components::Component& c,
                          fromApp& app) {
  // Shared by list_components and get_component, so both give the same figures for a component.
  // The counts come from the full lists of places and states, not from the shortened ones in a
  // reply.
  ComponentRow row;
  row.kind = c.Kind;
  row.name = app.symbol("name", c.Name);
  row.told = c.Told;
  row.own = c.Own;
  row.noComponent = c.Bare;
  row.places = static_cast<int64_t>(c.Places.size());
  row.screens = c.Screens;
  row.states = static_cast<int64_t>(c.States.size());
  row.level = c.Height;
  // Looks up the name as the index holds it. The one in the row has been through app.symbol, which
  // can return an empty string, and that would match the wrong components.
  for (const components::Kind& k : index.KindsOf(c.Name)) {
    if (k != c.Kind) row.alsoKinds.push_back(k);
  }
  return row;
}

struct findLists {
  std::vector<FindRow> open;
  std::vector<FindRow> intended;
};

// Every find of the index, or only those naming the component at `only`.
findLists findRows(const components::Index& index, fromApp& app, int64_t only = -1) {
  // With only at -1, the default, no find is skipped. With a component's position, just the finds
  // that include that position are kept.
  findLists out;
  for (const components::Find& f : index.Finds) {
    if (only >= 0 && std::find(f.Components.begin(), f.Components.end(), only) == f.Components.end()) {
      continue;
    }
    FindRow row;
    row.what = f.What;
    row.looks = f.Looks;
    row.key = index.FindKey(f);
    // Only the text shown is clipped. Which of the two lists the row goes to is decided further
    // down by whether the find's own text is empty.
    row.intended = clip(f.Intended);
    for (int64_t c : f.Components) {
      if (c < 0 || static_cast<size_t>(c) >= index.Components.size()) continue;
      std::string name = app.symbol("name", index.Components[static_cast<size_t>(c)].Name);
      if (name.empty()) {
        // A withheld name takes the key away as well, and it stays away whatever the later
        // components give. The names that did pass are still listed, so a row can have names but
        // no key.
        row.key.clear();
      } else {
        row.components.push_back(std::move(name));
      }
    }
    // Without words there is no fromApp object at all, so the reader never gets one that is empty.
    if (!f.Words.empty()) row.fromApp = SaidApp{true, clipSlice(f.Words, kFindWords)};
    (f.Intended.empty() ? out.open : out.intended).push_back(std::move(row));
  }
  return out;
}

// The frame's screenshot from the loaded look; none for a frame it lacks.
base::Result<std::optional<ImageFile>> frameShot(const base::Context& ctx, store::Store& st,
                                                 const Loaded& loaded, const std::string& frame_id) {
  // Image and size come from the frames already loaded with the look, so the frame itself is not
  // read again. An unknown frame gives no screenshot; a failure in imageFile is passed on as an
  // error.
  auto f = loaded.Frames.find(frame_id);
  if (f == loaded.Frames.end()) return std::optional<ImageFile>();
  return imageFile(ctx, st, model::ImageRef{f->second.Image, f->second.W, f->second.H});
}

// The code behind each state as spans; empty when it cannot be read.
std::vector<std::vector<std::string>> stateCode(const base::Context& ctx, store::Store& st,
                                                const Server& s, const components::calls::Info& info,
                                                const components::Component& c, fromApp& app) {
  // The code is an extra, so a failure is logged and the component is still answered without it.
  // componentStateRows copes with the empty result by testing the length before it reads an entry.
  auto code = info.StateCode(ctx, st, c);
  if (!code) {
    s.options().Logger.Info("get_component: the code behind its states",
                            {{"err", code.error().Message()}});
    return {};
  }
  std::vector<std::vector<std::string>> out;
  out.reserve(code->size());
  for (std::vector<components::Line>& lines : *code) {
    // The paths must be checked while they are still separate fields: Spans turns the lines into
    // text, where a path could no longer be picked out.
    for (components::Line& l : lines) l.File = app.codePath("code", l.File);
    out.push_back(components::Spans(lines));
  }
  return out;
}

base::Result<std::vector<StateRow>> componentStateRows(
    const base::Context& ctx, store::Store& st, const Loaded& loaded, const components::Component& c,
    const std::vector<std::vector<std::string>>& code, fromApp& app, int64_t& more) {
  std::vector<StateRow> rows;
  // With 60 states, n is 20 and more becomes 40. With 5 states, n is 5 and more is 0.
  const size_t n = std::min(c.States.size(), kStates);
  more = static_cast<int64_t>(c.States.size() - n);
  for (size_t i = 0; i < n; ++i) {
    const components::State& s = c.States[i];
    StateRow row;
    components::FillLookRow(row, s);
    if (!row.filled) row.fill.clear();  // this listing names a fill only when filled
    row.frameId = app.id("frameId", s.FrameID);
    row.fromApp.screen = clip(s.ScreenName);
    row.box = boxOut(s.Bounds);
    // The cap is the list's own length, so none is cut for number, unlike the words of a find,
    // which stop at kFindWords.
    row.fromApp.words = clipSlice(s.Words, s.Words.size());
    // Only the listed states get here, so at most kStates screenshots are made. An error in one of
    // them fails the whole reply.
    row.screenshot = TRY(frameShot(ctx, st, loaded, s.FrameID));
    if (i < code.size()) row.code = code[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ComponentOpRow> componentOperationRows(const behavior::ComponentBindings& bindings,
                                                   const components::Component& c, fromApp& app) {
  std::vector<ComponentOpRow> rows;
  // Kind and name together are the key, because one name can be seen under several kinds. A
  // component without bindings is no error: the list stays empty.
  auto it = bindings.ByComponent.find(behavior::ComponentKey{c.Kind, c.Name});
  if (it == bindings.ByComponent.end()) return rows;
  for (const behavior::ComponentOp& op : it->second) {
    if (rows.size() == kOperations) break;
    ComponentOpRow row;
    row.operationId = app.id("operationId", op.OperationID);
    // The category is matched against the fixed list in kCategories, while the key, slot and
    // outcomes below are free text from the app and go under fromApp.
    row.category = knownWord(kCategories, op.Category);
    row.steps = op.Steps;
    row.screens = op.Screens;
    row.file = app.codePath("file", op.File);
    row.line = op.Line;
    row.exampleFrameId = app.id("frameId", op.ExampleFrameID);
    row.fromApp.key = clip(op.Key);
    row.fromApp.slot = clip(op.Slot);
    row.fromApp.outcomes = clipSlice(op.Outcomes, kOutcomes);
    rows.push_back(std::move(row));
  }
  return rows;
}

DeclaredOut declaredOut(std::string_view commit, const components::calls::Info& info,
                        const components::Component& c, fromApp& app) {
  // The places where the look has seen the component, as plain file and line pairs. They are taken
  // before codePath touches the paths, so they can match the paths that Inspect found in the code.
  std::set<std::pair<std::string, int64_t>> drawn;
  for (const components::Place& p : c.Places) drawn.insert({p.File, p.Line});
  DeclaredOut out;
  out.commit = std::string(commit);
  for (const components::calls::Declared& d : info.Against(drawn)) {
    // Counted ahead of the cap so that it covers all calls. With 60 declared calls of which 15 are
    // undrawn, the reply has 50 rows, more is 10 and undrawn is 15.
    if (!d.Drawn) ++out.undrawn;
    if (out.calls.size() == kDeclared) {
      ++out.more;
      continue;
    }
    out.calls.push_back({app.codePath("file", d.Place.File), d.Place.Line, d.Drawn});
  }
  return out;
}

struct elementList {
  std::vector<ElementRow> rows;
  int64_t more = 0;
  int64_t departs = 0;
};

elementList elementRows(const components::Index& index, const components::Seen& doc,
                        const KeptFrame& kept, int64_t limit, fromApp& app) {
  // Null when the behaviour index was not to be had, in which case the elements are listed without
  // triggers.
  const ElementOps* ops = kept.Triggers ? &*kept.Triggers : nullptr;
  elementList out;
  out.departs = kept.Departing;
  out.rows.reserve(std::min(doc.Elements.size(), static_cast<size_t>(limit)));
  // Marks the elements that got a row, for finding a parent below. It is filled as the loop goes,
  // so an ancestor is only found if it comes before its descendants in the list.
  std::vector<bool> listed(doc.Elements.size(), false);
  for (size_t i = 0; i < doc.Elements.size(); ++i) {
    const components::Element& e = doc.Elements[i];
    // kept.Elements runs in step with doc.Elements. keptFrameOf sizes it from the same document,
    // and another frame's KeptFrame here would read wrong or missing entries.
    const KeptElement& k = kept.Elements[i];
    const int64_t of = k.Of;
    const std::vector<components::Departure>& departs = k.Departs;
    const std::vector<behavior::ElementOp>* triggers = nullptr;
    if (ops) {
      if (auto t = ops->find(static_cast<int64_t>(i)); t != ops->end() && !t->second.empty()) {
        triggers = &t->second;
      }
    }
    // An element with no component, no departure and no trigger has nothing to tell. It is skipped
    // before the limit is looked at, so it takes no row and is not counted in more.
    if (of < 0 && departs.empty() && triggers == nullptr) continue;
    // Goes on after the limit so that more is exact. With a limit of 150 and 170 elements worth
    // listing, there are 150 rows and more is 20. The ones past the limit are not marked as
    // listed, so no row names them as its parent.
    if (static_cast<int64_t>(out.rows.size()) >= limit) {
      ++out.more;
      continue;
    }
    listed[i] = true;
    ElementRow row;
    row.at = static_cast<int64_t>(i);
    // Climbs until it meets an element that has a row. If element 2 sits in 1, which was skipped,
    // and 1 sits in 0, which was listed, then row.in is 0. It stays -1 if the climb ends without a
    // match.
    for (int64_t up = e.Up; up >= 0 && static_cast<size_t>(up) < doc.Elements.size();
         up = doc.Elements[static_cast<size_t>(up)].Up) {
      if (listed[static_cast<size_t>(up)]) {
        row.in = up;
        break;
      }
    }
    // A name that already passed is used as it stands. The others go through app.symbol in each
    // call, because app belongs to one reply while the kept frame can serve several. The path
    // below follows the same rule.
    row.name = k.SafeName ? e.Name : app.symbol("name", e.Name);
    row.file = k.SafeFile ? e.File : app.codePath("file", e.File);
    row.line = e.Line;
    row.level = e.Height;
    row.box = boxOut(e.Bounds);
    row.departs.reserve(departs.size());
    for (const components::Departure& d : departs) row.departs.push_back({d.Measure, d.Value});
    // An element can be listed for its departures or triggers alone. It then has no kind, and its
    // counts stay at zero.
    if (of >= 0) {
      const components::Component& c = index.Components[static_cast<size_t>(of)];
      row.kind = c.Kind;
      row.own = c.Own;
      row.noComponent = c.Bare;
      row.places = static_cast<int64_t>(c.Places.size());
      row.screens = c.Screens;
    }
    // The colours were turned into text by keptFrameOf, so they are empty for a picture's ink or
    // for an element that isn't filled, even though the sizes are given.
    if (e.Look) {
      row.w = e.Look->W;
      row.h = e.Look->H;
      row.radius = e.Look->Radius;
      row.ink = k.Ink;
      row.fill = k.Fill;
    }
    if (triggers) {
      for (const behavior::ElementOp& op : *triggers) {
        row.triggers.push_back({app.id("operationId", op.OperationID),
                                knownWord(kCategories, op.Category), op.Steps,
                                NamedAppField{true, clip(op.Key)}});
      }
    }
    // The label is what the app shows on screen, so it goes under fromApp with the untrusted mark,
    // apart from the name and path, which come from code.
    if (!e.Label.empty()) row.fromApp = WordsApp{true, clip(e.Label)};
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::vector<ScaleRow> scaleRows(const components::Index& index) {
  std::vector<ScaleRow> out;
  // Each measure gets a row even if it keeps no values. The values are the first four in the
  // index's own order; get_scale gives them all, along with the odd places.
  for (const components::Measure& m : index.Scale) {
    ScaleRow row{m.Name, m.Unit, {}};
    for (const components::KeptValue& k : m.Kept) {
      if (row.kept.size() == kScaleKept) break;
      row.kept.push_back(k.Value);
    }
    out.push_back(std::move(row));
  }
  return out;
}

// The operations each element of one frame triggers; none without the
// behaviour index.
std::optional<ElementOps> frameTriggers(Server& s, const base::Context& ctx, store::Store& st,
                                        const components::Index& index,
                                        const components::Shown& shown,
                                        const std::map<std::string, store::PartFrame>& frames) {
  // A missing index gives nullopt, and an index in which this frame has no triggers gives an empty
  // map. The failure is not passed on, so the elements can still be listed.
  auto idx = s.behaviorIndex(ctx, st);
  if (!idx) return std::nullopt;
  // Only this one frame is handed to the join, which keeps the work down to what the reply needs
  // and is why a single entry is looked up afterwards.
  behavior::ComponentBindings b =
      behavior::JoinComponentBindings(idx->get(), &index, {shown}, frames);
  auto it = b.ByFrameElement.find(shown.FrameID);
  if (it == b.ByFrameElement.end()) return ElementOps{};
  // b is a local that ends here, so its map can be moved out instead of copied.
  return std::move(it->second);
}

// What a reply lists of one shown frame's elements, before the call's own
// checks: each one's component, departures, colour texts and whether its name
// and path pass as they stand; and the triggers.
KeptFrame keptFrameOf(Server& s, const base::Context& ctx, store::Store& st,
                      const components::Index& index, const components::Shown& shown,
                      const std::map<std::string, store::PartFrame>& frames) {
  // Holds nothing that depends on the call, such as its limit or its fromApp, so the result can be
  // used for later calls on the same frame. Anything of that sort belongs in elementRows.
  KeptFrame k;
  const components::Seen& doc = *shown.Seen;
  // One entry per element, in the document's order: the position of its component in
  // index.Components, or a negative number if it has none.
  const std::vector<int64_t> of = index.OfEach(doc);
  k.Elements.resize(doc.Elements.size());
  for (size_t i = 0; i < doc.Elements.size(); ++i) {
    const components::Element& e = doc.Elements[i];
    KeptElement& el = k.Elements[i];
    el.Of = of[i];
    // Only a test: a name that fails is not dropped or recorded here. elementRows sends it through
    // the fromApp of the call that lists it.
    el.SafeName = fromApp::safeSymbol(e.Name);
    el.SafeFile = fromApp::safePath(e.File);
    if (e.Look) {
      // Ink means nothing for a picture and fill means nothing for an element that isn't filled,
      // so the text is left empty in those cases and a reader gets no colour that isn't there.
      if (!e.Look->Picture) el.Ink = components::ColourText(e.Look->Ink);
      if (e.Look->Filled) el.Fill = components::ColourText(e.Look->Fill);
    }
  }
  // Departures come as one flat list, and d.Element says which element each belongs to. An element
  // that departs in two measures gets two entries.
  for (components::Departure& d : index.Departures(doc, of)) k.Elements[d.Element].Departs.push_back(std::move(d));
  // Counts elements and not departures: one with three departures adds 1. It has to run after the
  // loop above has handed them out.
  for (const KeptElement& el : k.Elements) k.Departing += el.Departs.empty() ? 0 : 1;
  k.Triggers = frameTriggers(s, ctx, st, index, shown, frames);
  return k;
}

void fillElements(ScreenComponentsOut& out, const components::Index& index,
                  const components::Seen& doc, const KeptFrame& kept, int64_t limit, fromApp& app) {
  // Both ways of answering get_screen_components end here, so elements from a look and from a bare
  // UI tree are listed by the same rules.
  elementList list = elementRows(index, doc, kept, limit, app);
  out.elements = std::move(list.rows);
  out.more = list.more;
  out.departs = list.departs;
}

base::Status screenComponentsTreeOnly(Server& s, const base::Context& ctx, store::Store& st,
                                      const model::Frame& frame, int64_t limit,
                                      ScreenComponentsOut& out, fromApp& app) {
  // The tree is the only source on this path, so a frame without one can't be answered and the
  // call fails with the frame's id.
  if (!frame.Tree || frame.Tree->Blob.empty()) {
    return base::Fail(plainErrorf("frame %s has no UI tree", frame.ID));
  }
  store::Bytes blob = TRY(store::ReadBlob(ctx, st, frame.Tree->Blob));
  // The view points into blob without copying it, so blob has to stay alive while the tree is
  // parsed.
  model::UITree tree = TRY(model::ParseUITree(
      std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size())));
  // Read gets the tree and null in place of the other sources. The result is shared because the
  // Shown made below holds on to it as well.
  auto doc = std::make_shared<components::Seen>(components::Read(&tree, nullptr, nullptr, 1));

  components::OwnTest own;
  // If the own names can't be read, own stays an empty function and the index is built without it.
  // The lambda keeps its own set of names, so it does not depend on the list that was read.
  if (auto names = store::OwnNames(ctx, st); names && *names) {
    own = [list = std::set<std::string>((*names)->begin(), (*names)->end())](std::string_view n) {
      return list.count(std::string(n)) > 0;
    };
  }
  // Unlike the own names above and the screen's name below, a failure here ends the call.
  std::map<std::string, components::Kind> kinds = TRY(components::kept::HandKinds(ctx, st));
  std::string screen_name;
  if (!frame.ScreenID.empty()) {
    if (auto sc = store::GetScreen(ctx, st, frame.ScreenID)) screen_name = sc->Name;
  }
  components::Shown shown{frame.ID, frame.ScreenID, screen_name, doc};
  // The index is built from this single frame. The places and screens counted for a component are
  // those of this frame alone, not of the whole look as in the other tools.
  components::Index index = components::Build({shown}, own, std::move(kinds));

  out.frameId = app.id("frameId", frame.ID);
  // Only the platform is known here, from the run that captured the frame, and it is left out
  // without an error if the run can't be read.
  if (!frame.RunID.empty()) {
    if (auto run = store::GetRun(ctx, st, frame.RunID)) out.look.platform = token(run->Facets.Platform);
  }
  out.screenshot = TRY(imageFile(ctx, st, frame.Image));
  // The frame's size is needed to join its elements with the behaviour index. Without an image the
  // part keeps its default size.
  store::PartFrame part;
  part.FrameID = frame.ID;
  if (frame.Image) {
    part.W = frame.Image->W;
    part.H = frame.Image->H;
  }
  // The KeptFrame is built for this call and not handed to s.keptFrame, since it belongs to an
  // index that goes away with the call.
  fillElements(out, index, *doc, keptFrameOf(s, ctx, st, index, shown, {{frame.ID, part}}), limit, app);
  out.fromApp.screen = clip(screen_name);
  out.fromApp.unsafe = app.list();
  return base::Ok();
}

// ---- bodies ----
// They write nothing, so each reads the store's data version once.

base::Status listComponents(Server& s, const base::Context& ctx, const ListComponentsIn& in,
                            ListComponentsOut& out) {
  // The arguments are checked before s.call, so a bad one is refused without touching the store.
  // The other bodies do the same.
  TRY_STATUS(lookIn(in.platform, in.device));
  TRY_STATUS(kindIn(in.kind));
  const int64_t limit = TRY(checkLimit(in.limit, 100, 400));
  return s.call(ctx, "list_components", [&](const base::Context& call_ctx, store::Store& st) -> base::Status {
    const base::Context cctx = s.pinVersion(call_ctx, st);
    // One fromApp serves the whole reply. Its list() has to be read after the last name, path or
    // id went through it, which is why the unsafe list is set at the end.
    fromApp app;
    std::shared_ptr<const Loaded> loaded = TRY(s.keptLoaded(cctx, st, in.platform, in.device));
    const components::Index& index = loaded->Index;
    out.look = loadedLook(*loaded);
    out.picturesRead = !loaded->Shown.empty();
    out.unread = TRY(s.keptLeft(cctx, st));
    for (const components::Group& g : index.Kinds) {
      if (!in.kind.empty() && g.Kind != in.kind) continue;
      for (int64_t c : g.Components) {
        // The kind filter comes first, so more counts only components of the kind asked for. With
        // 130 buttons and a limit of 100, it is 30.
        if (static_cast<int64_t>(out.components.size()) >= limit) {
          ++out.more;
          continue;
        }
        out.components.push_back(componentRow(index, index.Components[static_cast<size_t>(c)], app));
      }
    }
    // The finds are for the whole look: neither the kind nor the limit narrows them.
    findLists finds = findRows(index, app);
    out.finds = std::move(finds.open);
    out.intended = std::move(finds.intended);
    out.noKind = index.Unkind;
    out.names = static_cast<int64_t>(index.Names.size());
    out.freshness = freshnessFromStore(cctx, s, st);
    out.fromApp.unsafe = app.list();
    return base::Ok();
  });
}

base::Status getComponent(Server& s, const base::Context& ctx, const GetComponentIn& in,
                          GetComponentOut& out) {
  TRY_STATUS(lookIn(in.platform, in.device));
  TRY_STATUS(kindIn(in.kind));
  // A component no code names is listed with an empty name, one per kind:
  // its kind and that empty name open it.
  if (in.kind.empty()) {
    return base::Fail(plainError("kind and name are both needed, as list_components gave them"));
  }
  return s.call(ctx, "get_component", [&](const base::Context& call_ctx, store::Store& st) -> base::Status {
    const base::Context cctx = s.pinVersion(call_ctx, st);
    fromApp app;
    std::shared_ptr<const Loaded> loaded = TRY(s.keptLoaded(cctx, st, in.platform, in.device));
    const components::Index& index = loaded->Index;
    // Names are compared exactly, and the kind has to match too, since one name may be listed
    // under several kinds. The position found is kept because findRows needs it later.
    int64_t at = -1;
    for (size_t i = 0; i < index.Components.size(); ++i) {
      if (index.Components[i].Kind == in.kind && index.Components[i].Name == in.name) {
        at = static_cast<int64_t>(i);
        break;
      }
    }
    if (at < 0) {
      // The message gives the kind and the look but does not repeat the name that was asked for.
      // An empty name could not be shown usefully in any case.
      return base::Fail(plainErrorf(
          "no %s of that name was seen on %s; list_components names those that were", in.kind,
          lookWords(lookOut(loaded->Look))));
    }
    const components::Component& c = index.Components[static_cast<size_t>(at)];
    out.look = loadedLook(*loaded);
    ComponentRow row = componentRow(index, c, app);
    out.kind = std::move(row.kind);
    out.name = std::move(row.name);
    out.told = std::move(row.told);
    out.own = row.own;
    out.noComponent = row.noComponent;
    out.places = row.places;
    out.screens = row.screens;
    out.states = row.states;
    out.level = row.level;
    out.alsoKinds = std::move(row.alsoKinds);
    for (const std::string& w : c.Wrappers) {
      // A wrapper whose name can't be given is left out of the list instead of showing as an empty
      // entry.
      if (std::string name = app.symbol("wrappedBy", w); !name.empty()) out.wrappedBy.push_back(name);
    }
    for (const components::Place& p : c.Places) {
      // Places past the fiftieth are only counted. Their paths never reach app, so the unsafe list
      // speaks only of places the reader can see.
      if (out.placeList.size() == kPlaces) {
        ++out.morePlaces;
        continue;
      }
      out.placeList.push_back({app.codePath("file", p.File), p.Line, p.Screens});
    }

    // The behaviour index is optional here. With it, freshness is worked out from the runs the
    // index was built on; without it, from the store, and the operations are left out.
    auto idx = s.behaviorIndex(cctx, st);
    out.freshness = idx ? freshnessRunsOut(cctx, s, (*idx)->Runs) : freshnessFromStore(cctx, s, st);

    std::optional<components::calls::Info> info;
    const std::string& repo = s.options().Project.Repo;
    std::string commit;
    // The code can be searched only if a captured commit and a repository are both known. The
    // first captured commit is used, and it goes into the reply so the reader knows which code the
    // calls are from.
    if (out.freshness && !out.freshness->capturedCommits.empty() && !repo.empty()) {
      commit = out.freshness->capturedCommits.front();
      // A failure to search the code is logged and leaves info empty. The reply then has neither
      // declared calls nor code behind the states, but the rest is still given.
      if (auto got = components::calls::Inspect(cctx, repo, commit, c.Name)) {
        info = std::move(*got);
      } else {
        s.options().Logger.Info("get_component: the calls the code declares",
                                {{"err", got.error().Message()}});
      }
    }
    std::vector<std::vector<std::string>> code;
    // Has to come before the state rows are built, since they take their code from it by position.
    if (info) code = stateCode(cctx, st, s, *info, c, app);
    out.stateList = TRY(componentStateRows(cctx, st, *loaded, c, code, app, out.moreStates));
    if (idx) {
      // Only reached with an index in hand, so *idx can be read. The bindings must be of the same
      // look as loaded, so the call's platform and device are passed along with it.
      auto bindings = s.keptBindings(cctx, st, in.platform, in.device, loaded, **idx);
      out.operations = componentOperationRows(*bindings, c, app);
    }
    if (info) out.declared = declaredOut(commit, *info, c, app);
    // Passing at keeps just the finds that involve this component; the other components in such a
    // find are still named.
    findLists finds = findRows(index, app, at);
    out.finds = std::move(finds.open);
    out.intended = std::move(finds.intended);
    out.fromApp.unsafe = app.list();
    return base::Ok();
  });
}

base::Status getScale(Server& s, const base::Context& ctx, const GetScaleIn& in, GetScaleOut& out) {
  TRY_STATUS(lookIn(in.platform, in.device));
  TRY_STATUS(measureIn(in.measure));
  const int64_t limit = TRY(checkLimit(in.limit, 10, 200));
  return s.call(ctx, "get_scale", [&](const base::Context& call_ctx, store::Store& st) -> base::Status {
    const base::Context cctx = s.pinVersion(call_ctx, st);
    fromApp app;
    std::shared_ptr<const Loaded> loaded = TRY(s.keptLoaded(cctx, st, in.platform, in.device));
    out.look = lookOut(loaded->Look);
    for (const components::Measure& m : loaded->Index.Scale) {
      // An empty measure means all of them. measureIn has already refused unknown names, so a
      // filter that matches nothing means the look has no such measure.
      if (!in.measure.empty() && m.Name != in.measure) continue;
      MeasureRow row{m.Name, m.Unit, {}, {}, 0};
      for (const components::KeptValue& k : m.Kept) row.kept.push_back({k.Value, k.Share});
      for (const components::OddPlace& o : m.Odd) {
        // The limit holds for each measure by itself: with a limit of 10 and two measures there
        // can be 20 odd places. The check also comes before the screenshot, so none is made for a
        // place that is only counted.
        if (static_cast<int64_t>(row.odd.size()) >= limit) {
          ++row.more;
          continue;
        }
        OddRow odd{app.codePath("file", o.File), o.Line,   o.Value, o.Screens,
                   app.id("frameId", o.FrameID), boxOut(o.Bounds), {}};
        odd.screenshot = TRY(frameShot(cctx, st, *loaded, o.FrameID));
        row.odd.push_back(std::move(odd));
      }
      out.measures.push_back(std::move(row));
    }
    out.freshness = freshnessFromStore(cctx, s, st);
    out.fromApp.unsafe = app.list();
    return base::Ok();
  });
}

base::Status getScreenComponents(Server& s, const base::Context& ctx,
                                 const GetScreenComponentsIn& in, ScreenComponentsOut& out) {
  TRY_STATUS(checkFrameOrScreen(in.frame_id, in.screen_id));
  const int64_t limit = TRY(checkLimit(in.limit, 150, 400));
  return s.call(ctx, "get_screen_components",
                [&](const base::Context& call_ctx, store::Store& st) -> base::Status {
    const base::Context cctx = s.pinVersion(call_ctx, st);
    fromApp app;
    // Gives the named frame, or the screen's best one if only a screen was named. frame below
    // refers into fc, so fc has to outlive it.
    frameChoice fc = TRY(screenFrame(cctx, st, in.frame_id, in.screen_id));
    const model::Frame& frame = fc.frame;
    std::shared_ptr<const Loaded> loaded = TRY(s.keptOf(cctx, st, frame.ID));
    // Points into loaded->Shown, so it is good only as long as loaded is held. It stays null if no
    // look was found for the frame or if the look doesn't show it.
    const components::Shown* shown = nullptr;
    if (loaded) {
      for (const components::Shown& sh : loaded->Shown) {
        if (sh.FrameID == frame.ID) {
          shown = &sh;
          break;
        }
      }
    }
    // Reading from the tree is the second choice and has to be asked for. Without tree_only the
    // caller is told how to get the fuller answer instead of being given a thinner one unawares.
    if (shown == nullptr) {
      if (!in.tree_only) {
        return base::Fail(plainError(
            "this frame's picture was not read for components yet; open Components in Tandrel or "
            "run `tandrel components --read`, pass tree_only: true, or name a frame get_component "
            "gave"));
      }
      return screenComponentsTreeOnly(s, cctx, st, frame, limit, out, app);
    }
    const components::Index& index = loaded->Index;
    out.look = lookOut(loaded->Look);
    out.frameId = app.id("frameId", frame.ID);
    out.screenshot = TRY(frameShot(cctx, st, *loaded, frame.ID));
    // What depends only on the frame goes through s.keptFrame, with the lambda to build it. The
    // limit and app are applied afterwards by fillElements, so they can't leak into what is kept.
    std::shared_ptr<const KeptFrame> kept = s.keptFrame(cctx, st, loaded, frame.ID, [&] {
      return keptFrameOf(s, cctx, st, index, *shown, loaded->Frames);
    });
    fillElements(out, index, *shown->Seen, *kept, limit, app);
    out.scale = scaleRows(index);
    out.fromApp.screen = clip(shown->ScreenName);
    out.fromApp.unsafe = app.list();
    return base::Ok();
  });
}

}  // namespace

// The two record types must be the ones the body takes: the first gives the tool its arguments,
// the second its reply. The three tools below are bound in the same way.
Tool listComponentsTool(Server& server, const ToolRow& row) {
  return bindTool<ListComponentsIn, ListComponentsOut>(server, row, listComponents);
}
Tool getComponentTool(Server& server, const ToolRow& row) {
  return bindTool<GetComponentIn, GetComponentOut>(server, row, getComponent);
}
Tool getScaleTool(Server& server, const ToolRow& row) {
  return bindTool<GetScaleIn, GetScaleOut>(server, row, getScale);
}
Tool getScreenComponentsTool(Server& server, const ToolRow& row) {
  return bindTool<GetScreenComponentsIn, ScreenComponentsOut>(server, row, getScreenComponents);
}

}  // namespace tandrel::mcpserver
