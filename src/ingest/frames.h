// The frames of one step: what its artifacts say about each phase (a frame
// draft) turned into the frames the store lands with the step, in phase
// order, with navigation state, times, screen claim, typed state,
// fingerprints and the combined redaction.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/elements.h"
#include "model/capture.h"
#include "store/capture/ingest.h"
#include "trace/records.h"

namespace tandrel::ingest {

struct frameDraft {
  std::optional<model::ImageRef> image;
  std::optional<model::TreeRef> tree;
  std::shared_ptr<const std::vector<identity::Element>> elements;  // null without a tree
  std::string screenSpec;                                          // blob id
  std::optional<model::Redaction> imageRedaction;
  std::optional<model::Redaction> treeRedaction;
  std::vector<model::Mask> masks;

  // The picture's and the tree's declared redactions combined.
  model::Redaction redaction() const;
};

// "after" and "settled" end the step; every other phase takes its start.
bool afterPhase(std::string_view phase);

// "before", "action", "after", "settled", then other phases by bytes.
bool phaseBefore(std::string_view a, std::string_view b);

// The typed fingerprint of a claim: the key's part after its first "#" when
// the method is "typed" or empty.
std::string fingerprintOf(std::string_view method, std::string_view key);

// The frames of step `step_id` of run `run_id`, in phase order. `drafts` may
// gain an empty "after" draft (a claimed screen or after nav without pictures).
std::vector<store::FrameInput> makeFrames(std::string_view run_id, std::string_view label_scope,
                                          std::string_view step_id, const trace::Step& rec,
                                          std::map<std::string, frameDraft>& drafts);

}  // namespace tandrel::ingest
