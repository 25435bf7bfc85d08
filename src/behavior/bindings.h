// Which UI elements and components the steps of operations acted on: the
// element an action hit in the seen document of the frame before it, the
// operations each component and element triggers, and the components that
// trigger one operation.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "behavior/index.h"
#include "behavior/triggers.h"
#include "components/index.h"
#include "model/capture.h"
#include "store/capture/frame_parts.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::behavior {

struct ComponentKey {
  components::Kind Kind;
  std::string Name;
  auto operator<=>(const ComponentKey&) const = default;
};

// One operation triggered by one component.
struct ComponentOp {
  std::string OperationID;
  std::string Key;
  behavior::Category Category;
  int64_t Steps = 0;
  int64_t Screens = 0;
  std::vector<std::string> Outcomes;  // at most 4 end screen names
  std::string ExampleFrameID;
  std::string ExampleStepID;
  std::string File;
  int64_t Line = 0;
  std::string Slot;
};

// One operation triggered by one element of one frame.
struct ElementOp {
  std::string OperationID;
  std::string Key;
  behavior::Category Category;
  int64_t Steps = 0;
};

struct ComponentBindings {
  std::map<ComponentKey, std::vector<ComponentOp>> ByComponent;
  std::map<std::string, std::map<int64_t, std::vector<ElementOp>>> ByFrameElement;
};

// The element of the document the action acted on, given the frame
// picture's size in pixels; false when none is found.
std::pair<int64_t, bool> MatchActionElement(const components::Seen* doc, int64_t picture_w, int64_t picture_h,
                                            const model::Action* action);

// The operations every component and every element of the shown frames
// triggers; index and components may be null. Never fails.
ComponentBindings JoinComponentBindings(const Index* index, const components::Index* comps,
                                        const std::vector<components::Shown>& shown,
                                        const std::map<std::string, store::PartFrame>& parts);

// The components the operation's representative steps acted on, most steps first.
base::Result<std::vector<TriggerBinding>> ResolveOperationTriggers(const base::Context& ctx, store::Store& s,
                                                                   const Operation& op);

// The same over a larger representative pick of the operation's steps
// (selectRepresentativeSteps with n of 30 or more): a pick is a prefix of
// every larger pick once both are cut from more steps than the larger n.
base::Result<std::vector<TriggerBinding>> resolveOperationTriggers(const base::Context& ctx, store::Store& s,
                                                                   const Operation& op,
                                                                   std::span<const StepRef> pick, int64_t pick_n);

}  // namespace tandrel::behavior
