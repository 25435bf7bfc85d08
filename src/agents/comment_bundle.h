// What a coding agent is handed for a review comment: the comment with its
// anchors, frame, screen, step, run, journey and the picture as the person
// saw it, gathered through a Source over the project's stored records.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "model/capture.h"
#include "model/collab.h"
#include "model/uitree.h"
#include "uiscene/image.h"

namespace tandrel::agents {

// What a Source's operations wrap when a record does not exist.
inline const base::Error ErrNotFound = base::Sentinel("agents: not found");

// The frame's saved scene drawn at some scroll positions.
struct SceneShot {
  uiscene::Image Picture;
  std::optional<model::UITree> Tree;
};

// The records an agent hand-off reads; the application implements it on its
// store. A missing record is an error wrapping ErrNotFound.
class Source {
 public:
  virtual ~Source() = default;
  virtual base::Result<model::Action> Action(const base::Context& ctx, std::string_view id) = 0;
  virtual base::Result<std::vector<model::Anchor>> Anchors(const base::Context& ctx,
                                                           std::string_view comment_id) = 0;
  virtual base::Result<std::string> Blob(const base::Context& ctx, std::string_view hash) = 0;
  virtual base::Result<model::Comment> Comment(const base::Context& ctx, std::string_view id) = 0;
  virtual base::Result<model::Frame> Frame(const base::Context& ctx, std::string_view id) = 0;
  virtual base::Result<model::Journey> Journey(const base::Context& ctx, std::string_view id) = 0;
  // In recording order; in every run when run_id is empty.
  virtual base::Result<std::vector<model::Step>> JourneySteps(const base::Context& ctx,
                                                              std::string_view journey_id,
                                                              std::string_view run_id) = 0;
  virtual base::Result<model::Run> Run(const base::Context& ctx, std::string_view id) = 0;
  virtual base::Result<SceneShot> Scene(const base::Context& ctx, std::string_view frame_id,
                                        const std::map<std::string, model::Point>& scroll) = 0;
  virtual base::Result<model::Screen> Screen(const base::Context& ctx, std::string_view id) = 0;
  virtual base::Result<model::Step> Step(const base::Context& ctx, std::string_view id) = 0;
};

struct JourneyStep {
  model::Step Step;
  std::optional<model::Action> Action;
};

struct JourneyData {
  model::Journey Journey;
  std::string RunID;  // the run whose steps were read; may be empty
  std::vector<JourneyStep> Steps;
};

struct CommentBundle {
  model::Comment Comment;
  std::vector<model::Anchor> Anchors;
  model::Frame Frame;
  model::Screen Screen;  // empty when it cannot be found
  std::optional<model::Run> Run;
  // PNG of the scene at the comment's scroll positions, or the frame's stored
  // picture in its stored format.
  std::optional<std::string> Picture;
  std::optional<model::UITree> Tree;  // with a drawn scene only
  std::string SceneNote;              // why a scrolled scene was not drawn
  std::optional<JourneyData> Journey;
  std::optional<model::Step> Step;
};

// 1 to 96 ASCII letters, digits, '_' and '-', a letter or digit first.
bool SafeTaskID(std::string_view id);

// Gathers the bundle; the records other than the comment and its frame may be
// missing. Reads only.
base::Result<CommentBundle> LoadComment(const base::Context& ctx, Source& source,
                                        std::string_view comment_id);

}  // namespace tandrel::agents
