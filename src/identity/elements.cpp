// Flattening UI trees into identity elements, and the DEFLATE-compressed
// JSON they are stored as.
#include "identity/elements.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "base/format.h"
#include "base/json_codec.h"
#include "identity/fnv.h"
#include "identity/text.h"

namespace tandrel::identity {

// These short names are the stored format, so renaming one makes existing lists unreadable. The
// coordinates are written even when 0, unlike an empty role or label.
TANDREL_JSON_DEFINE(Element, (Role, "r", kOmitEmpty), (Label, "l", kOmitEmpty), (X, "x"), (Y, "y"))

namespace {

using model::TreeNode;

// A node without a box of positive size yields no element and takes no part in row matching, but
// its children are still visited.
bool positive(const TreeNode& n) { return n.Bounds && n.Bounds->W > 0 && n.Bounds->H > 0; }

struct ElementHash {
  size_t operator()(const Element& e) const {
    // Elements from elementOf have X and Y within 0 to 1000, so X * 1001 + Y differs for each
    // pair: (500, 50) gives 500550.
    return std::hash<std::string>()(e.Role) ^ std::hash<std::string>()(e.Label) * 31 ^
           std::hash<int64_t>()(e.X * 1001 + e.Y);
  }
};

// shapeOf must cover the whole tree before walk starts, because collapseRows looks shapes up with
// at(), which throws for an unknown node. Shapes are keyed by node address, so the tree must not
// change or move in between.
struct Extraction {
  double ref_w, ref_h;
  std::unordered_map<const TreeNode*, uint64_t> shapes;
  std::vector<Element> out;
  std::unordered_set<Element, ElementHash> seen;

  // The structure hash of a node: its role and name with the distinct shapes
  // of its boxed children. Labels, places and sizes do not enter it.
  uint64_t shapeOf(const TreeNode& n) {
    std::vector<uint64_t> kids;
    for (const TreeNode& c : n.Children) {
      // Recursing before the box test gives unboxed children a shape too, though it stays out of
      // the parent's hash.
      const uint64_t s = shapeOf(c);
      if (positive(c)) kids.push_back(s);
    }
    // Sorting and removing duplicates makes order and count irrelevant: a list of three like cells
    // hashes the same as a list of ten.
    std::sort(kids.begin(), kids.end());
    kids.erase(std::unique(kids.begin(), kids.end()), kids.end());
    uint64_t h = fnvBytes(kFnvOffset, NormalizeRole(n.Role));
    // The zero byte keeps role "ab" with name "c" apart from role "a" with name "bc".
    h = fnvBytes(h, std::string_view("\0", 1));
    h = fnvBytes(h, NormalizeRole(n.Name));
    for (uint64_t k : kids) h = fnvWord(h, k);
    shapes[&n] = h;
    return h;
  }

  void elementOf(const TreeNode& n, bool repeated) {
    if (!positive(n)) return;
    const model::Rect& b = *n.Bounds;
    const double cx = (b.X + 0.5 * b.W) / ref_w, cy = (b.Y + 0.5 * b.H) / ref_h;
    // Written as a negated test so that a NaN centre is rejected as well. Both edges count as
    // inside.
    if (!(cx >= 0 && cx <= 1 && cy >= 0 && cy <= 1)) return;
    Element e;
    e.Role = NormalizeRole(n.Role);
    if (e.Role.empty()) e.Role = NormalizeRole(n.Name);
    // Row text varies with the content, so a repeated element keeps only its role and place.
    if (!repeated) e.Label = NormalizeLabel(n.Label);
    if (e.Role.empty() && e.Label.empty()) return;
    e.X = static_cast<int64_t>(std::round(cx * 1000));
    e.Y = static_cast<int64_t>(std::round(cy * 1000));
    // Only the first of several equal elements is kept, in the order the walk meets them.
    if (seen.insert(e).second) out.push_back(std::move(e));
  }

  struct Kept {
    const TreeNode* node;
    bool repeated;
  };

  // Like rows among the children: one representative, marked repeated.
  std::vector<Kept> collapseRows(const TreeNode& n) const {
    // Groups are completed first, since whether the first child stands for a row depends on how
    // many like it follow.
    std::unordered_map<uint64_t, std::vector<const TreeNode*>> groups;
    for (const TreeNode& c : n.Children) {
      if (positive(c)) groups[shapes.at(&c)].push_back(&c);
    }
    std::unordered_set<uint64_t> collapsed;
    std::vector<Kept> kept;
    for (const TreeNode& c : n.Children) {
      if (!positive(c)) {
        kept.push_back({&c, false});
        continue;
      }
      const uint64_t s = shapes.at(&c);
      if (collapsed.contains(s)) continue;
      const std::vector<const TreeNode*>& g = groups.at(s);
      bool row = g.size() >= 3;
      // Two alike count as rows only if they don't overlap vertically. With heights of 100 at Y 0
      // and 100, the centres are 100 apart and the limit is 0.5 * 200 = 100, so they collapse.
      // Side by side the distance is 0 and both stay.
      if (g.size() == 2) {
        const model::Rect &a = *g[0]->Bounds, &b = *g[1]->Bounds;
        row = std::abs((a.Y + a.H / 2) - (b.Y + b.H / 2)) >= 0.5 * (a.H + b.H);
      }
      if (row) collapsed.insert(s);
      kept.push_back({&c, row});
    }
    return kept;
  }

  void walk(const TreeNode& n, bool repeated) {
    elementOf(n, repeated);
    // The mark passes down, so labels are dropped at every depth below a repeated row.
    for (const Kept& k : collapseRows(n)) walk(*k.node, k.repeated || repeated);
  }
};

}  // namespace

std::vector<Element> Elements(const model::UITree* tree) {
  if (!tree || !tree->Root) return {};
  double w = static_cast<double>(tree->Width), h = static_cast<double>(tree->Height);
  // If either dimension is unusable, both are taken from the root's box, so they never mix two
  // sources.
  if (!(w > 0) || !(h > 0)) {
    if (tree->Root->Bounds) {
      w = tree->Root->Bounds->W;
      h = tree->Root->Bounds->H;
    }
  }
  if (!(w > 0) || !(h > 0)) return {};
  Extraction x{w, h, {}, {}, {}};
  x.shapeOf(*tree->Root);
  x.walk(*tree->Root, false);
  return std::move(x.out);
}

base::Result<std::vector<uint8_t>> EncodeElements(std::span<const Element> elements) {
  if (elements.empty()) return std::vector<uint8_t>{};
  const std::string json =
      TRY(base::ToJson(std::vector<Element>(elements.begin(), elements.end())));
  z_stream z{};
  // Negative window bits mean raw DEFLATE without header or checksum; DecodeElements must pass the
  // same -15.
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return base::Fail(base::Error("identity: elements: deflate: cannot start"));
  }
  // deflateBound allows for the worst case, so one Z_FINISH call can complete the stream.
  std::vector<uint8_t> out(deflateBound(&z, json.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(json.data()));
  z.avail_in = static_cast<uInt>(json.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return base::Fail(base::Error("identity: elements: deflate failed"));
  return out;
}

base::Result<std::vector<Element>> DecodeElements(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::vector<Element>{};
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) {
    return base::Fail(base::Error("identity: elements: inflate: cannot start"));
  }
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string json;
  int rc = Z_OK;
  // One byte past the limit tells an over-long list from one exactly at it.
  while (rc == Z_OK && static_cast<int64_t>(json.size()) <= kMaxElementsBytes) {
    const size_t have = json.size();
    const size_t room = std::min<size_t>(256 * 1024, kMaxElementsBytes + 1 - have);
    json.resize(have + room);
    z.next_out = reinterpret_cast<Bytef*>(json.data() + have);
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    // Trims the part inflate left unfilled, so the size counts real output only.
    json.resize(have + room - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // input ended early
  }
  const std::string why = z.msg ? z.msg : "";
  inflateEnd(&z);
  // Must come before the check of rc: an over-long list leaves the loop with the stream unfinished
  // and would otherwise be reported as an unexpected EOF.
  if (static_cast<int64_t>(json.size()) > kMaxElementsBytes) {
    return base::Fail(base::Errorf("identity: elements exceed %d bytes", kMaxElementsBytes));
  }
  if (rc != Z_STREAM_END) {
    const base::Error cause(rc == Z_DATA_ERROR ? "flate: corrupt input: " + why : "unexpected EOF");
    return base::Fail(base::Errorf("identity: elements: %w", cause));
  }
  std::vector<Element> out;
  if (base::Status s = base::FromJson(json, out); !s) {
    return base::Fail(base::Errorf("identity: elements: %w", s.error()));
  }
  return out;
}

}  // namespace tandrel::identity
