// The project's store as the records a comment's hand-off to a coding agent
// reads: each operation forwards to the store's read, with the store's "not
// found" also read as the agents package's.
#pragma once

#include <memory>

#include "agents/comment_bundle.h"
#include "store/store.h"

namespace tandrel::app {

class agentsSource final : public agents::Source {
 public:
  explicit agentsSource(std::shared_ptr<store::Store> st) : st_(std::move(st)) {}

  base::Result<model::Action> Action(const base::Context& ctx, std::string_view id) override;
  base::Result<std::vector<model::Anchor>> Anchors(const base::Context& ctx, std::string_view comment_id) override;
  base::Result<std::string> Blob(const base::Context& ctx, std::string_view hash) override;
  base::Result<model::Comment> Comment(const base::Context& ctx, std::string_view id) override;
  base::Result<model::Frame> Frame(const base::Context& ctx, std::string_view id) override;
  base::Result<model::Journey> Journey(const base::Context& ctx, std::string_view id) override;
  base::Result<std::vector<model::Step>> JourneySteps(const base::Context& ctx, std::string_view journey_id,
                                                      std::string_view run_id) override;
  base::Result<model::Run> Run(const base::Context& ctx, std::string_view id) override;
  base::Result<agents::SceneShot> Scene(const base::Context& ctx, std::string_view frame_id,
                                        const std::map<std::string, model::Point>& scroll) override;
  base::Result<model::Screen> Screen(const base::Context& ctx, std::string_view id) override;
  base::Result<model::Step> Step(const base::Context& ctx, std::string_view id) override;

 private:
  std::shared_ptr<store::Store> st_;
};

// The store's "not found" as "agents: not found: " + the store's message,
// matching both; any other error unchanged.
base::Error notFound(const base::Error& err);

}  // namespace tandrel::app
