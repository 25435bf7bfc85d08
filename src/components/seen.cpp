/*
 * Flattens a UI tree into the elements that name drawing calls, adds looks measured from the
 * screenshot, and converts the result to and from compact JSON. Elements merges same-box nodes and
 * links each element to its enclosing one by index; Read calls it first and then measures looks,
 * because that step needs Whole and Parts. Encode leaves out what can be derived (name, wrappers,
 * Across, Parts, Height), and Decode rebuilds it with NameBy and nest. All of this rests on one
 * order: an enclosing element stands before those inside it, so Up is -1 or a smaller index.
 */
#include "components/seen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "areas/areas.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "text/utf8.h"

namespace tandrel::components {
namespace {

// The stored text of a seen document; these records exist only for it.
struct callDoc {
  std::string n;
  std::string f;
  int64_t l = 0;
};
// Encode fills this record by position, so a reordered field would put a value under the wrong
// key.
struct lookDoc {
  int64_t w = 0, h = 0;
  std::string f;
  bool fd = false;
  std::string i;
  bool o = false;
  std::string e;
  int64_t r = 0;
  bool p = false;
  int64_t n = 0;
};
struct seenElement {
  std::vector<callDoc> c;
  std::string r;
  std::string t;
  std::vector<double> b;
  // Written even when 0, since 0 is the index of the first element and -1 means none.
  int64_t u = 0;
  bool w = false;
  std::optional<lookDoc> k;
};
struct seenDoc {
  int64_t w = 0, h = 0;
  double s = 0;
  std::vector<seenElement> e;
};

TANDREL_JSON_DEFINE(callDoc, (n, "n"), (f, "f"), (l, "l"))
TANDREL_JSON_DEFINE(lookDoc, (w, "w"), (h, "h"), (f, "f"), (fd, "fd", base::kOmitEmpty), (i, "i"),
                    (o, "o", base::kOmitEmpty), (e, "e", base::kOmitEmpty), (r, "r", base::kOmitEmpty),
                    (p, "p", base::kOmitEmpty), (n, "n", base::kOmitEmpty))
TANDREL_JSON_DEFINE(seenElement, (c, "c", base::kEmptyAsArray), (r, "r", base::kOmitEmpty),
                    (t, "t", base::kOmitEmpty), (b, "b", base::kEmptyAsArray), (u, "u"),
                    (w, "w", base::kOmitEmpty), (k, "k", base::kOmitEmpty))
TANDREL_JSON_DEFINE(seenDoc, (w, "w"), (h, "h"), (s, "s"), (e, "e", base::kEmptyAsArray))

constexpr size_t kLabelRunes = 80;

bool namesCode(const model::TreeNode& n) { return !n.File.empty() && n.Line > 0; }

// The box edges of a and b each lie at most 1 apart.
bool sameBox(const model::Rect& a, const model::Rect& b) {
  // Far edges are compared instead of sizes: X 10, W 100 against X 11, W 101 differs by 1 in each
  // number, yet the right edges 110 and 112 are 2 apart, so the boxes differ.
  return std::abs(a.X - b.X) <= 1 && std::abs(a.Y - b.Y) <= 1 && std::abs((a.X + a.W) - (b.X + b.W)) <= 1 &&
         std::abs((a.Y + a.H) - (b.Y + b.H)) <= 1;
}

// After a full-screen layer, a smaller one at the origin means the tree no
// longer matches what the screenshot shows, so no element shows whole.
bool adrift(const model::UITree* tree, const std::vector<areas::Placed>& placed) {
  if (tree == nullptr || tree->Width <= 0 || tree->Height <= 0 || placed.empty()) return false;
  // Layers are the nodes whose Up equals top: 0 when the root was placed, otherwise -1.
  const int64_t top = (tree->Root && placed[0].Node == &*tree->Root) ? 0 : -1;
  const double tw = double(tree->Width), th = double(tree->Height);
  bool metFull = false;
  for (size_t i = 0; i < placed.size(); ++i) {
    if (static_cast<int64_t>(i) == top || placed[i].Up != top) continue;
    const model::Rect& r = *placed[i].Node->Bounds;
    const bool origin = std::abs(r.X) <= 1 && std::abs(r.Y) <= 1;
    const bool full = origin && std::abs(r.W - tw) <= 1 && std::abs(r.H - th) <= 1;
    // Needs a full layer met earlier, so a small layer painted before the full one, or one away
    // from the origin, does not count.
    if (metFull && origin && !full) return true;
    if (full) metFull = true;
  }
  return false;
}

// Parts and Height from the Up links; every element comes after its Up.
void nest(std::vector<Element>& es) {
  for (auto& e : es) e.Parts = e.Height = 0;
  // Going backwards makes an element's Height final before it is passed to its Up. With Up links
  // -1, 0, 1, the last gives the middle Height 1, which then gives the first Height 2; the first
  // ends with Parts 2.
  for (size_t i = es.size(); i-- > 0;) {
    const int64_t up = es[i].Up;
    if (up < 0) continue;
    es[up].Height = std::max(es[up].Height, es[i].Height + 1);
    for (int64_t j = up; j >= 0; j = es[j].Up) ++es[j].Parts;
  }
}

std::string cutRunes(std::string_view s, size_t n) {
  size_t at = 0;
  for (size_t k = 0; k < n && at < s.size(); ++k) at += text::DecodeRune(s.substr(at)).size;
  return std::string(s.substr(0, std::min(at, s.size())));
}

// One decimal, half away from zero; values too large to hold a fraction stay.
double oneDecimal(double v) {
  // The negated test also returns NaN and infinity unchanged.
  if (!(std::abs(v) < 1e14)) return v;
  return std::round(v * 10) / 10;
}

std::string hex(Rgba c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", c.R, c.G, c.B);
  return buf;
}

}  // namespace

void Element::NameAt(size_t i) {
  // The caller must pass i below Calls.size(). Wrappers is rebuilt from empty, so an element can
  // be renamed again.
  Name = Calls[i].Name;
  File = Calls[i].File;
  Line = Calls[i].Line;
  Wrappers.clear();
  for (size_t k = 0; k < Calls.size(); ++k) {
    if (k != i) Wrappers.push_back(Calls[k].Name);
  }
}

void Element::NameBy(const std::function<bool(std::string_view)>& declared) {
  if (Calls.empty()) return;
  size_t chosen = Calls.size() - 1;
  if (declared) {
    for (size_t i = Calls.size(); i-- > 0;) {
      if (declared(Calls[i].Name)) {
        chosen = i;
        break;
      }
    }
  }
  NameAt(chosen);
}

std::vector<Element> Elements(const model::UITree* tree, const std::function<bool(std::string_view)>& declared) {
  const std::vector<areas::Placed> placed = areas::Place(tree);
  // Candidates: placed nodes that name code or carry a role or a label.
  std::vector<int64_t> candOf(placed.size(), -1);  // nearest candidate, self included
  std::vector<size_t> candNode;                    // placed index of each candidate
  std::vector<int64_t> parentCand;
  for (size_t i = 0; i < placed.size(); ++i) {
    const model::TreeNode& n = *placed[i].Node;
    // Place must list a node after its Up, or candOf would be read here before it is set.
    const int64_t inherited = placed[i].Up >= 0 ? candOf[placed[i].Up] : -1;
    if (namesCode(n) || !n.Role.empty() || !n.Label.empty()) {
      candOf[i] = static_cast<int64_t>(candNode.size());
      candNode.push_back(i);
      parentCand.push_back(inherited);
    } else {
      candOf[i] = inherited;
    }
  }
  // Groups: chains of nested candidates sharing one box, outermost first.
  std::vector<std::vector<int64_t>> groups;
  std::vector<size_t> groupOf(candNode.size());
  auto box = [&](int64_t c) -> const model::Rect& { return *placed[candNode[c]].Node->Bounds; };
  for (size_t c = 0; c < candNode.size(); ++c) {
    const int64_t p = parentCand[c];
    // A candidate joins only when its parent is the last in the chain. If two children share the
    // parent's box, the first joins and the second starts its own group, so a chain never
    // branches.
    if (p >= 0 && groups[groupOf[p]].back() == p && sameBox(box(p), box(c))) {
      groupOf[c] = groupOf[p];
    } else {
      groupOf[c] = groups.size();
      groups.emplace_back();
    }
    groups[groupOf[c]].push_back(static_cast<int64_t>(c));
  }
  const bool drift = adrift(tree, placed);
  std::vector<Element> out;
  std::vector<int64_t> elementOfGroup(groups.size(), -1);
  for (size_t g = 0; g < groups.size(); ++g) {
    Element e;
    e.Bounds = box(groups[g][0]);
    e.Whole = !drift;
    for (int64_t c : groups[g]) {
      const areas::Placed& pl = placed[candNode[c]];
      const model::TreeNode& n = *pl.Node;
      e.Whole = e.Whole && pl.Whole;
      // Members run outermost to innermost, so the innermost non-empty role and label win.
      if (!n.Role.empty()) e.Role = n.Role;
      if (!n.Label.empty()) e.Label = n.Label;
      if (namesCode(n)) e.Calls.push_back(Call{n.Name, n.File, n.Line});
    }
    // A group without a call keeps -1 in elementOfGroup, which lets the elements inside it link
    // past it.
    if (e.Calls.empty()) continue;
    e.NameBy(declared);
    if (tree != nullptr && tree->Width > 0) e.Across = e.Bounds.W / double(tree->Width);
    // Climbs from group to group through the parent of each group's outermost member until one
    // became an element. Enclosing groups have smaller numbers, so their entries are already
    // filled.
    for (int64_t p = parentCand[groups[g][0]]; p >= 0; p = parentCand[groups[groupOf[p]][0]]) {
      if (elementOfGroup[groupOf[p]] >= 0) {
        e.Up = elementOfGroup[groupOf[p]];
        break;
      }
    }
    elementOfGroup[g] = static_cast<int64_t>(out.size());
    out.push_back(std::move(e));
  }
  nest(out);
  return out;
}

Seen Read(const model::UITree* tree, const uiscene::Image* picture, Reader* reader, double scale) {
  Seen s;
  s.Scale = scale > 0 ? scale : 1;
  s.Elements = Elements(tree, nullptr);
  if (tree != nullptr) {
    s.W = tree->Width;
    s.H = tree->Height;
  }
  if (picture == nullptr || reader == nullptr) return s;
  // Picture pixels per tree unit on each axis; both stay 1 when the tree has no size.
  double fx = 1, fy = 1;
  if (s.W >= 1 && s.H >= 1) {
    fx = double(picture->Width) / double(s.W);
    fy = double(picture->Height) / double(s.H);
  }
  const double reading = s.Scale * fx;
  for (Element& e : s.Elements) {
    if (!e.Whole) continue;
    const double x = e.Bounds.X * fx, y = e.Bounds.Y * fy, w = e.Bounds.W * fx, h = e.Bounds.H * fy;
    auto [look, ok] = reader->Look(*picture, x, y, w, h, reading);
    if (!ok) continue;
    // Lines are counted just for an element with nothing nested in it; Parts was already set by
    // Elements.
    if (e.Parts == 0) look.Lines = LinesAt(*picture, x, y, w, h, reading, look);
    e.Look = look;
  }
  return s;
}

std::string DrawnName(std::string_view symbol) {
  std::string_view s = symbol.substr(0, std::min(symbol.find_first_of(".$"), symbol.size()));
  const size_t dash = s.rfind('-');
  // Row-abc12 becomes Row, but Row-ab12 stays, having 4 characters after the dash.
  if (dash != std::string_view::npos && dash > 0 && text::RuneCount(s.substr(dash + 1)) >= 5) {
    s = s.substr(0, dash);
  }
  return std::string(s);
}

base::Result<std::string> Encode(const Seen& seen) {
  seenDoc d;
  d.w = seen.W;
  d.h = seen.H;
  d.s = seen.Scale;
  d.e.reserve(seen.Elements.size());
  for (const Element& e : seen.Elements) {
    seenElement r;
    for (const Call& c : e.Calls) r.c.push_back(callDoc{c.Name, c.File, c.Line});
    r.r = e.Role;
    r.t = cutRunes(e.Label, kLabelRunes);
    r.b = {oneDecimal(e.Bounds.X), oneDecimal(e.Bounds.Y), oneDecimal(e.Bounds.W), oneDecimal(e.Bounds.H)};
    r.u = e.Up;
    r.w = e.Whole;
    if (e.Look) {
      const Look& l = *e.Look;
      // An edge colour is stored for an outlined look alone; otherwise the empty text drops the
      // key.
      r.k = lookDoc{l.W,        l.H, hex(l.Fill), l.Filled, hex(l.Ink), l.Outlined, l.Outlined ? hex(l.Edge) : "",
                    l.Radius,   l.Picture, l.Lines};
    }
    d.e.push_back(std::move(r));
  }
  auto text = base::ToJson(d);
  if (!text) return base::Fail(base::Errorf("components: encode: %w", text.error()));
  return text;
}

base::Result<Seen> Decode(std::string_view text) {
  seenDoc d;
  if (auto st = base::FromJson(text, d); !st) {
    return base::Fail(base::Errorf("components: decode: %w", st.error()));
  }
  Seen s;
  s.W = d.w;
  s.H = d.h;
  s.Scale = (d.s > 0 && std::isfinite(d.s)) ? d.s : 1;
  s.Elements.reserve(d.e.size());
  for (size_t i = 0; i < d.e.size(); ++i) {
    const seenElement& r = d.e[i];
    // Checked before nest runs: an Up equal to or past its own index could make nest loop forever
    // or index outside the list. Element 0 can therefore have only -1.
    if (r.c.empty() || !(r.u == -1 || (r.u >= 0 && r.u < static_cast<int64_t>(i)))) {
      return base::Fail(base::Errorf("components: decode: element %d names no call or sits in none drawn before it", i));
    }
    Element e;
    for (const callDoc& c : r.c) e.Calls.push_back(Call{c.n, c.f, c.l});
    e.Role = r.r;
    e.Label = cutRunes(r.t, kLabelRunes);
    double b[4] = {0, 0, 0, 0};
    // Absent numbers count as 0 and extra ones are ignored.
    for (size_t k = 0; k < 4 && k < r.b.size(); ++k) b[k] = r.b[k];
    e.Bounds = model::Rect{b[0], b[1], b[2], b[3]};
    if (d.w > 0) e.Across = e.Bounds.W / double(d.w);
    e.Up = r.u;
    e.Whole = r.w;
    if (r.k) {
      const lookDoc& k = *r.k;
      auto size = [](int64_t v) { return std::clamp<int64_t>(v, 0, kMaxLookPoints); };
      Look l;
      l.W = size(k.w);
      l.H = size(k.h);
      l.Filled = k.fd;
      l.Outlined = k.o;
      l.Radius = size(k.r);
      l.Picture = k.p;
      l.Lines = size(k.n);
      auto colour = [&](const std::string& t, Rgba& out) -> base::Status {
        auto c = Unhex(t);
        if (!c) return base::Fail(base::Errorf("components: decode: element %d: %w", i, c.error()));
        out = *c;
        return base::Ok();
      };
      TRY_STATUS(colour(k.f, l.Fill));
      TRY_STATUS(colour(k.i, l.Ink));
      // Edge is not parsed without an outline, so it keeps its default.
      if (l.Outlined) TRY_STATUS(colour(k.e, l.Edge));
      e.Look = l;
    }
    // The stored text holds no name, so a caller with its own test must call NameBy again.
    e.NameBy(nullptr);
    s.Elements.push_back(std::move(e));
  }
  nest(s.Elements);
  return s;
}

base::Result<Rgba> Unhex(std::string_view t) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  uint8_t v[3];
  // The length is tested first so that the index 2 * k + 1 stays inside t, and v is read only when
  // all three bytes were set. The pair "ab" gives 10 * 16 + 11 = 171.
  bool ok = t.size() == 6;
  for (size_t k = 0; ok && k < 3; ++k) {
    const int hi = digit(t[2 * k]), lo = digit(t[2 * k + 1]);
    ok = hi >= 0 && lo >= 0;
    if (ok) v[k] = static_cast<uint8_t>(hi * 16 + lo);
  }
  if (!ok) return base::Fail(base::Errorf("a look's colour %q is no colour", t));
  return Rgba{v[0], v[1], v[2], 255};
}

}  // namespace tandrel::components
