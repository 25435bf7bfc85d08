// Reading and checking scene documents: every limit and every reason for
// refusing one, so that the geometry can rely on what Parse returns.
#include "uiscene/scene.h"

#include <cmath>
#include <tuple>
#include <unordered_map>

#include "base/format.h"
#include "base/json_codec.h"
#include "model/nested_json.h"

namespace tandrel::uiscene {

// JSON field tables for the scene types, the chain of checks behind Parse, and the Scene queries
// that depend on no scroll state. Parse measures the text, decodes it and runs check, which goes
// through schema, viewport, layers, action and elements and stops at the first failure.
// checkLayers returns the layer ids that the action and element checks look names up in, so it has
// to run before them. Checking also writes: checkLayer fills in an omitted content size, so the
// layers travel by non-const reference. Inner checks word only the fault, and their callers prefix
// the layer's name and "scene: ".
TANDREL_JSON_DEFINE(Viewport, (W, "w"), (H, "h"), (Scale, "scale", kOmitEmpty))
TANDREL_JSON_DEFINE(Size, (W, "w"), (H, "h"))
TANDREL_JSON_DEFINE(Sticky, (Top, "top", kOmitEmpty), (Bottom, "bottom", kOmitEmpty),
                    (Left, "left", kOmitEmpty), (Right, "right", kOmitEmpty), (Within, "within"))
TANDREL_JSON_DEFINE(Tile, (SHA256, "sha256"), (X, "x"), (Y, "y"), (W, "w"), (H, "h"),
                    (Alpha, "alpha", kOmitEmpty))
TANDREL_JSON_DEFINE(Layer, (ID, "id"), (Parent, "parent", kOmitEmpty), (Box, "box"),
                    (Content, "content"), (Scroll, "scroll"), (Captured, "captured", kOmitEmpty),
                    (Sticky, "sticky", kOmitEmpty), (Limits, "limits", kOmitEmpty),
                    (Tiles, "tiles", kOmitEmpty))
TANDREL_JSON_DEFINE(Action, (Layer, "layer"), (Box, "box"), (Point, "point", kOmitEmpty))
TANDREL_JSON_DEFINE(Scene, (Schema, "schema"), (Viewport, "viewport"), (Layers, "layers"),
                    (Nodes, "nodes", kOmitEmpty), (Action, "action", kOmitEmpty))

namespace {

using base::Errorf;
using base::Fail;
using base::JsonValue;
using base::Status;
namespace jd = base::json_detail;
using model::nested_json::kChildrenKey;

// Every field but Children, which is read by hand: null entries are dropped
// and the nesting is bounded as a UI tree's is, since a scene's elements
// become one (Tree).
constexpr auto kNodeFields = std::tuple{
    jd::MakeField(&Node::Name, "name", base::kOmitEmpty),
    jd::MakeField(&Node::Role, "role", base::kOmitEmpty),
    jd::MakeField(&Node::Label, "label", base::kOmitEmpty),
    jd::MakeField(&Node::ID, "id", base::kOmitEmpty),
    jd::MakeField(&Node::File, "file", base::kOmitEmpty),
    jd::MakeField(&Node::Line, "line", base::kOmitEmpty),
    jd::MakeField(&Node::Layer, "layer", base::kOmitEmpty),
    jd::MakeField(&Node::Bounds, "bounds", base::kOmitEmpty),
};

// The root is read at depth 1, so a chain of 1000 nodes is 1000 levels deep and still passes.
Status readNode(const JsonValue& j, Node& node, int depth) {
  return model::nested_json::ReadNode(j, node, kNodeFields, depth);
}

bool finite(double v) { return std::isfinite(v); }

// A box that "is no box": a number that is not finite, or a negative side.
bool noBox(const model::Rect& r) {
  // Zero sides pass, so a flat element or an empty sticky area is accepted; layer boxes and
  // captured parts make their own, stricter test. The finite tests also catch NaN, for which "< 0"
  // is false.
  return !finite(r.X) || !finite(r.Y) || !finite(r.W) || !finite(r.H) || r.W < 0 || r.H < 0;
}

// A text for a message: its first 40 bytes and "…" when it is longer.
std::string cut40(std::string_view s) {
  if (s.size() <= 40) return std::string(s);
  return std::string(s.substr(0, 40)) + "\u2026";
}

// Called for names that isSHA256 has already passed, so a message shows twelve hex digits.
std::string short12(std::string_view sha) { return std::string(sha.substr(0, 12)); }

bool isSHA256(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    // Upper-case digits are refused so that one picture has one spelling: checkLayers and Pictures
    // compare names as plain strings.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Infinity counts as whole here, as trunc returns it unchanged, so callers must rule it out first.
bool whole(double v) { return std::trunc(v) == v; }

Status checkViewport(const Viewport& v) {
  if (v.W < 1 || v.W > kMaxViewportSide || v.H < 1 || v.H > kMaxViewportSide) {
    return Fail(Errorf("viewport %d by %d is no screen's size", v.W, v.H));
  }
  // A scale of 0 passes, because that is also what a document without a scale leaves in the field.
  if (!finite(v.Scale) || v.Scale < 0) return Fail(Errorf("viewport scale %v is no scale", v.Scale));
  return base::Ok();
}

// Needs Captured to be set, and the content size and scroll to be checked already; checkLayer
// calls it after both.
Status checkCaptured(const Layer& l) {
  const model::Rect& c = *l.Captured;
  if (!finite(c.X) || !finite(c.Y) || !finite(c.W) || !finite(c.H) || c.W <= 0 || c.H <= 0) {
    return Fail(base::Error("its captured part is no box"));
  }
  // One unit of slack on each side absorbs rounding: in a content 3000 high, a part from 0 may be
  // 3001 high but not 3002.
  if (c.X < -1 || c.Y < -1 || c.X + c.W > l.Content.W + 1 || c.Y + c.H > l.Content.H + 1) {
    return Fail(base::Error("its captured part is outside its content"));
  }
  // What the screenshot showed of the layer must be among what was captured.
  const double sx = l.Scroll.X, sy = l.Scroll.Y;
  // A content smaller than its box fills only part of it, so asking for the whole box would refuse
  // a complete capture.
  const double vw = std::min(l.Box.W, l.Content.W), vh = std::min(l.Box.H, l.Content.H);
  // The same slack applies here. With scroll 0, a box 844 high and a captured height of 842, the
  // bottom test is 844 > 843 and the part is refused; a height of 843 would pass.
  if (c.X - 1 > sx || c.Y - 1 > sy || sx + vw > c.X + c.W + 1 || sy + vh > c.Y + c.H + 1) {
    return Fail(base::Error("its captured part leaves out what the screenshot shows"));
  }
  return base::Ok();
}

Status checkSticky(const Layer& l) {
  const Sticky& s = *l.Sticky;
  if (l.Parent.empty()) return Fail(base::Error("it is sticky and in no layer to stick in"));
  // An absent edge is skipped and all four may be absent; a negative edge is accepted.
  for (const std::optional<double>& edge : {s.Top, s.Bottom, s.Left, s.Right}) {
    if (edge && !finite(*edge)) return Fail(base::Error("its sticky edge is no number"));
  }
  if (noBox(s.Within)) return Fail(base::Error("what it sticks within is no box"));
  return base::Ok();
}

// content must be the layer's final size, after checkLayer has filled it in. The name is tested
// first because the later messages quote its short form.
Status checkTile(const Tile& t, const Size& content) {
  if (!isSHA256(t.SHA256)) {
    return Fail(Errorf("a picture is named %q, which is no SHA-256", cut40(t.SHA256)));
  }
  const std::string name = short12(t.SHA256);
  if (!finite(t.X) || !finite(t.Y) || !finite(t.W) || !finite(t.H) || t.W < 1 ||
      t.W > kMaxTileSide || t.H < 1 || t.H > kMaxTileSide) {
    return Fail(Errorf("picture %s: %v by %v is no picture's size", name, t.W, t.H));
  }
  // Must follow the finite test above, since whole lets infinity through.
  if (!whole(t.X) || !whole(t.Y) || !whole(t.W) || !whole(t.H)) {
    return Fail(Errorf("picture %s is not on whole pixels", name));
  }
  // A picture 391 wide at x -1 ends at 390 and fits a content 390 wide; one ending more than a
  // unit past the edge does not.
  if (t.X < -1 || t.Y < -1 || t.X + t.W > content.W + 1 || t.Y + t.H > content.H + 1) {
    return Fail(Errorf("picture %s is outside the content", name));
  }
  return base::Ok();
}

// The checks of one layer; an omitted content becomes the box's size here.
Status checkLayer(Layer& l) {
  const model::Rect& b = l.Box;
  if (!finite(b.X) || !finite(b.Y) || !finite(b.W) || !finite(b.H) || b.W <= 0 ||
      b.W > kMaxExtent || b.H <= 0 || b.H > kMaxExtent) {
    return Fail(base::Error("its box is no box"));
  }
  // Only 0 by 0 counts as omitted; 500 by 0 stays as it is and is refused below. The scroll,
  // captured part and tiles are all measured against the content, so this has to come before them.
  if (l.Content.W == 0 && l.Content.H == 0) l.Content = Size{b.W, b.H};
  const Size& c = l.Content;
  if (!finite(c.W) || !finite(c.H) || c.W <= 0 || c.W > kMaxExtent || c.H <= 0 ||
      c.H > kMaxExtent) {
    return Fail(Errorf("its content, %v by %v, is no size", c.W, c.H));
  }
  if (!finite(l.Scroll.X) || !finite(l.Scroll.Y)) return Fail(base::Error("its scroll is no offset"));
  // The furthest scroll is content less box, 3000 - 844 = 2156 for a tall page. Without the clamp
  // to 0, a content smaller than its box would have a negative range and even scroll 0 could be
  // refused.
  const double range_x = std::max(c.W - b.W, 0.0), range_y = std::max(c.H - b.H, 0.0);
  if (l.Scroll.X < -1 || l.Scroll.X > range_x + 1 || l.Scroll.Y < -1 || l.Scroll.Y > range_y + 1) {
    return Fail(Errorf("its scroll, %v, %v, is outside its content", l.Scroll.X, l.Scroll.Y));
  }
  if (l.Captured) TRY_STATUS(checkCaptured(l));
  if (l.Sticky) TRY_STATUS(checkSticky(l));
  if (static_cast<int64_t>(l.Limits.size()) > kMaxLimits) {
    return Fail(Errorf("%d limits, over the %d a layer may say", l.Limits.size(), kMaxLimits));
  }
  for (const Tile& t : l.Tiles) TRY_STATUS(checkTile(t, c));
  return base::Ok();
}

using LayerIDs = std::unordered_map<std::string, int64_t>;

// Returns each id with its index in the list. Ids are unique and not empty on success, so looking
// up an empty name in the map fails.
base::Result<LayerIDs> checkLayers(std::vector<Layer>& layers) {
  if (layers.empty()) return Fail(base::Error("no layers"));
  // Counting comes before the loop, so an overlong list is refused without checking a single
  // layer.
  if (static_cast<int64_t>(layers.size()) > kMaxLayers) {
    return Fail(Errorf("%d layers, over the %d a scene may have", layers.size(), kMaxLayers));
  }
  LayerIDs ids;
  // The size of each picture at its first placement, kept across layers: Pictures returns one size
  // per picture, which is only right if all placements agree.
  std::unordered_map<std::string, std::pair<double, double>> sizes;
  int64_t placements = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    Layer& l = layers[i];
    if (l.ID.empty()) return Fail(Errorf("layer %d has no id", i));
    if (ids.contains(l.ID)) return Fail(Errorf("two layers are named %q", l.ID));
    // The layer's own id is added only after this lookup, so a layer naming itself is refused like
    // one naming a later layer. Parents therefore always have a lower index, and parent chains
    // cannot loop.
    if (!l.Parent.empty() && !ids.contains(l.Parent)) {
      return Fail(Errorf("layer %q is in %q, which no earlier layer is", l.ID, l.Parent));
    }
    ids.emplace(l.ID, static_cast<int64_t>(i));
    // Has to precede the loop below, which compares sizes exactly and shortens names, and so needs
    // finite sizes and valid names.
    if (Status s = checkLayer(l); !s) return Fail(Errorf("layer %q: %w", l.ID, s.error()));
    for (const Tile& t : l.Tiles) {
      // try_emplace leaves an existing entry alone, so later placements are compared with the
      // first one.
      auto [it, fresh] = sizes.try_emplace(t.SHA256, t.W, t.H);
      if (!fresh && (it->second.first != t.W || it->second.second != t.H)) {
        return Fail(Errorf("layer %q: picture %s is %v by %v here and %v by %v elsewhere", l.ID,
                           short12(t.SHA256), t.W, t.H, it->second.first, it->second.second));
      }
    }
    // Counts placements, not distinct pictures, and only after the layer itself has passed.
    placements += static_cast<int64_t>(l.Tiles.size());
    if (placements > kMaxPlacements) {
      return Fail(Errorf("over the %d pictures a scene may have", kMaxPlacements));
    }
  }
  return ids;
}

Status checkAction(const Action& a, const LayerIDs& ids) {
  // An empty layer name is refused here, whereas an element may leave its layer out.
  if (!ids.contains(a.Layer)) {
    return Fail(Errorf("the action is in layer %q, which the scene has none of", a.Layer));
  }
  if (noBox(a.Box)) return Fail(base::Error("the action's box is no box"));
  if (a.Point && (!finite(a.Point->X) || !finite(a.Point->Y))) {
    return Fail(base::Error("the action's point is no point"));
  }
  return base::Ok();
}

// count is shared by the whole recursion and so holds the total over the tree, not one list's
// length. The recursion goes no deeper than the nesting the decoder let through.
Status checkNodes(const Node& n, const LayerIDs& ids, int64_t& count) {
  if (++count > kMaxElements) {
    return Fail(Errorf("over the %d elements a scene may have", kMaxElements));
  }
  if (!n.Layer.empty() && !ids.contains(n.Layer)) {
    return Fail(Errorf("an element is in layer %q, which the scene has none of", cut40(n.Layer)));
  }
  if (n.Bounds && noBox(*n.Bounds)) return Fail(base::Error("an element's bounds are no box"));
  for (const Node& c : n.Children) TRY_STATUS(checkNodes(c, ids, count));
  return base::Ok();
}

Status check(Scene& s) {
  if (s.Schema != kSceneSchema && s.Schema != kSceneSchemaOstmere) {
    return Fail(Errorf("unsupported schema %q, want %q", s.Schema, kSceneSchema));
  }
  TRY_STATUS(checkViewport(s.Viewport));
  LayerIDs ids = TRY(checkLayers(s.Layers));
  if (s.Action) TRY_STATUS(checkAction(*s.Action, ids));
  int64_t count = 0;
  if (s.Nodes) TRY_STATUS(checkNodes(*s.Nodes, ids, count));
  return base::Ok();
}

}  // namespace

void WriteJson(base::JsonWriter& w, const Node& v) {
  // Children joins the table for writing only; reading goes through readNode.
  static constexpr auto fields = std::tuple_cat(
      kNodeFields, std::tuple{jd::MakeField(&Node::Children, kChildrenKey, base::kOmitEmpty)});
  jd::WriteRecord(w, v, fields);
}

Status ReadJson(const JsonValue& j, Node& v) { return readNode(j, v, 1); }
// The nesting limit is checked by the general decoder only.
bool ReadJsonDirect(base::JsonCursor&, Node&) { return false; }

base::Result<Scene> Parse(std::string_view doc) {
  // Tested on the raw text, before decoding spends time or memory on it. The sizes in the message
  // are whole megabytes rounded down, so one byte over reads "32 MB, over the 32 MB".
  if (static_cast<int64_t>(doc.size()) > kMaxSceneBytes) {
    return Fail(Errorf("scene: %d MB, over the %d MB a scene may be", doc.size() / (1 << 20),
                       kMaxSceneBytes / (1 << 20)));
  }
  Scene s;
  if (Status st = base::FromJson(doc, s); !st) return Fail(Errorf("scene: %w", st.error()));
  if (Status st = check(s); !st) return Fail(Errorf("scene: %w", st.error()));
  return s;
}

std::vector<Tile> Scene::Pictures() const {
  std::vector<Tile> out;
  // The keys view the names inside Layers, which stay put during this const call; views into out
  // would break when it grows.
  std::unordered_map<std::string_view, bool> seen;
  for (const Layer& l : Layers) {
    for (const Tile& t : l.Tiles) {
      if (!seen.emplace(t.SHA256, true).second) continue;
      Tile p = t;
      p.X = p.Y = 0;
      out.push_back(std::move(p));
    }
  }
  return out;
}

// Parse refuses duplicate ids, so in a parsed scene the first match is the only one.
int64_t Scene::Index(std::string_view id) const {
  for (size_t i = 0; i < Layers.size(); ++i) {
    if (Layers[i].ID == id) return static_cast<int64_t>(i);
  }
  return -1;
}

bool Scene::Inside(int64_t a, int64_t b) const {
  // Bounded by the layer count, so parents that loop (in a scene Parse never
  // saw) end the walk too.
  for (size_t steps = 0; a >= 0 && a < static_cast<int64_t>(Layers.size()) &&
                         steps <= Layers.size();
       ++steps) {
    // Compared before moving up, so a layer is inside itself.
    if (a == b) return true;
    const std::string& parent = Layers[a].Parent;
    if (parent.empty()) return false;
    // An unknown parent gives -1, which ends the loop and returns false.
    a = Index(parent);
  }
  return false;
}

}  // namespace tandrel::uiscene
