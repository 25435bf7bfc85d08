// The elements of one captured frame: hit tests in fractions of the frame,
// an element's box and the code names around it, and how an element was
// activated (which recorded step acted on it, and its handler code). The
// index is made once per frame on a worker and only read afterwards, so any
// thread may read it; the activation search reads the snapshot on the UI
// thread (CodeViews::tappedBy, CodeViews::ElementActivation).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "areas/areas.h"
#include "model/capture.h"
#include "model/uitree.h"
#include "store/capture/project_view.h"

namespace tandrel::app {

class FrameElements {
 public:
  FrameElements(const FrameElements&) = delete;
  FrameElements& operator=(const FrameElements&) = delete;

  std::string FrameID, StepID;
  std::optional<model::UITree> Tree;
  areas::Elements Elements;  // points into Tree
  double W = 0, H = 0;       // the tree's coordinate size, else the picture's
  double imgW = 0, imgH = 0;

  // The element's bounds as fractions of W and H; zeros without bounds.
  model::Rect Box(int64_t k) const;
  // The elements under a point given in fractions of the frame, outermost first.
  std::vector<int64_t> At(double x, double y) const;
  // Names of the enclosing nodes that name a file, nearest first.
  std::vector<std::string> Ancestors(int64_t k) const;

  // Whether the action activates the node, and the control it hit when that
  // is not the node itself.
  std::pair<const model::TreeNode*, bool> activates(const model::Action* a, const model::TreeNode* node,
                                                    bool exact) const;
  // The node the action hit (its coordinates are picture pixels), or none.
  const model::TreeNode* target(const model::Action* a, bool exact) const;
  // The first node in pre-order that passes, or none.
  const model::TreeNode* find(const std::function<bool(const model::TreeNode&)>& test) const;
  // A passing node nothing drawn above covers at its centre, a control first.
  const model::TreeNode* findShown(const std::function<bool(const model::TreeNode&)>& test) const;
  // Whether outer encloses inner (inner itself not included).
  bool inside(const model::TreeNode* inner, const model::TreeNode* outer) const;

 private:
  friend std::shared_ptr<const FrameElements> NewFrameElements(std::string frame_id, std::string step_id,
                                                               std::optional<model::UITree> tree, int64_t width,
                                                               int64_t height);
  FrameElements() = default;
  std::unordered_map<const model::TreeNode*, const model::TreeNode*> up;  // node to parent
};

std::shared_ptr<const FrameElements> NewFrameElements(std::string frame_id, std::string step_id,
                                                      std::optional<model::UITree> tree, int64_t width,
                                                      int64_t height);

// How an element was activated in the captures.
struct Activation {
  std::string StepID;
  std::string Action;  // the action as a sentence
  bool Elsewhere = false;  // on another capture of the same screen
  bool SameRun = false;
  std::string Journey;
  const model::TreeNode* Control = nullptr;  // in the index's tree, which must outlive it
  std::vector<model::Attribution> Handlers;
  int64_t More = 0;
};

// Whether both exist and each of X, Y, W and H differ by at most 1.5.
bool sameBounds(const std::optional<model::Rect>& a, const std::optional<model::Rect>& b);
// The words of the text separated by single spaces.
std::string plainLabel(std::string_view text);
// Whether the role's word is one a person acts on.
bool activatableRole(std::string_view role);
// The step of the view whose action activated element k of the index: a
// step on this frame first, else the first on another capture of its screen.
std::pair<Activation, bool> tappedIn(const store::ProjectView& view, const FrameElements& fe, int64_t k);
// At most six handler attributions distinct by file and symbol, and how many
// further distinct ones there were.
std::pair<std::vector<model::Attribution>, int64_t> distinctHandlers(std::vector<model::Attribution> list);

}  // namespace tandrel::app
