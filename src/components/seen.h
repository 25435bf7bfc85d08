// The seen document: the elements one captured frame shows, each with the
// chain of drawing calls that produced it, its role, label, box, nesting and
// (when a picture is given) its look; read once from a UI tree and a
// screenshot and kept in the store as the frame's part of version 3.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "components/look.h"
#include "model/geometry.h"
#include "model/uitree.h"
#include "uiscene/image.h"

namespace tandrel::components {

// The part version a seen document is stored under.
inline constexpr int64_t kSeenVersion = 3;

// The largest look size, in points, a stored document keeps; larger ones are
// read as this. A document may come from another machine (a joined room's
// host), and no element is drawn this large, while the traits compare sums
// and multiples of these numbers.
inline constexpr int64_t kMaxLookPoints = int64_t{1} << 24;

// What is stored for a frame that could not be read.
inline constexpr std::string_view kEmptyDocument = R"({"w":0,"h":0,"s":1,"e":[]})";

struct Call {
  std::string Name;
  std::string File;
  int64_t Line = 0;
  bool operator==(const Call&) const = default;
};

struct Element {
  std::string Name;
  std::string File;
  int64_t Line = 0;
  std::string Role;
  std::string Label;
  std::vector<std::string> Wrappers;  // the other calls' names, outermost first
  std::vector<Call> Calls;            // outermost first; never empty
  model::Rect Bounds;
  double Across = 0;  // Bounds.W over the tree width
  bool Whole = false;
  int64_t Up = -1;
  int64_t Parts = 0;   // elements nested inside, at any depth
  int64_t Height = 0;  // nesting depth below it
  std::optional<components::Look> Look;

  // Names the element after its innermost call, or after the innermost whose
  // name passes `declared` when one is given and some call does.
  void NameBy(const std::function<bool(std::string_view)>& declared);
  // Names the element after call i; the other calls become its wrappers.
  void NameAt(size_t i);

  bool operator==(const Element&) const = default;
};

struct Seen {
  int64_t W = 0;
  int64_t H = 0;
  double Scale = 1;
  std::vector<Element> Elements;  // paint order; enclosing elements first
  bool operator==(const Seen&) const = default;
};

// The elements of a tree (which may be null), without looks.
std::vector<Element> Elements(const model::UITree* tree,
                              const std::function<bool(std::string_view)>& declared = nullptr);

// Reads a frame; the reader must be given whenever the picture is. Never fails.
Seen Read(const model::UITree* tree, const uiscene::Image* picture, Reader* reader, double scale);

// The drawing name of a symbol as the project's code reports it
// (ProfileCard$lambda-1 gives ProfileCard).
std::string DrawnName(std::string_view symbol);

base::Result<std::string> Encode(const Seen& seen);
base::Result<Seen> Decode(std::string_view text);

// Six hex digits to an opaque colour.
base::Result<Rgba> Unhex(std::string_view text);

}  // namespace tandrel::components
