// Frame drafts to frames.
#include "ingest/frames.h"

#include <algorithm>
#include <set>

#include "identity/tokens.h"

namespace tandrel::ingest {

namespace {

// Rank 4 is shared by all other phases, and phaseBefore tests for that number to know when names
// must be compared.
int phaseRank(std::string_view p) {
  if (p == model::kPhaseBefore) return 0;
  if (p == model::kPhaseAction) return 1;
  if (p == model::kPhaseAfter) return 2;
  if (p == model::kPhaseSettled) return 3;
  return 4;
}

}  // namespace

bool afterPhase(std::string_view phase) {
  return phase == model::kPhaseAfter || phase == model::kPhaseSettled;
}

bool phaseBefore(std::string_view a, std::string_view b) {
  int ra = phaseRank(a), rb = phaseRank(b);
  if (ra != rb) return ra < rb;
  // Equal ranks below 4 mean the same phase, so the answer is false, as std::sort needs for equal
  // items. Two other phases fall back to byte order.
  return ra == 4 && a < b;
}

// Only parts that are present count. A picture applied under rules "b" and a tree under "a" give
// Applied with "a,b", sorted and without repeats by the set. If the tree declares nothing, Applied
// is false and the rules stay empty, yet a RawRetained from the picture still carries over.
model::Redaction frameDraft::redaction() const {
  std::vector<const std::optional<model::Redaction>*> parts;
  if (image) parts.push_back(&imageRedaction);
  if (tree) parts.push_back(&treeRedaction);
  model::Redaction out;
  if (parts.empty()) return out;
  bool applied = true;
  std::set<std::string> versions;
  for (const auto* part : parts) {
    if (!*part) {
      applied = false;
      continue;
    }
    if ((*part)->RawRetained) out.RawRetained = true;
    if (!(*part)->Applied) applied = false;
    if (!(*part)->RulesVersion.empty()) versions.insert((*part)->RulesVersion);
  }
  out.Applied = applied;
  if (applied) {
    for (const std::string& v : versions) {
      if (!out.RulesVersion.empty()) out.RulesVersion += ",";
      out.RulesVersion += v;
    }
  }
  return out;
}

std::string fingerprintOf(std::string_view method, std::string_view key) {
  // With a typed or empty method, "home#x#y" gives "x#y" and "home" gives an empty string.
  if (method != model::kIdentityTyped && !method.empty()) return {};
  size_t hash = key.find('#');
  if (hash == std::string_view::npos) return {};
  return std::string(key.substr(hash + 1));
}

std::vector<store::FrameInput> makeFrames(std::string_view run_id, std::string_view label_scope,
                                          std::string_view step_id, const trace::Step& rec,
                                          std::map<std::string, frameDraft>& drafts) {
  // Without this draft a claimed screen or after nav would have no frame to sit on. It must be
  // added before the key pointers below are collected; they stay valid because the map isn't
  // changed afterwards.
  if (!drafts.contains(std::string(model::kPhaseAfter)) &&
      !drafts.contains(std::string(model::kPhaseSettled)) &&
      (rec.Screen || !rec.Nav.After.empty())) {
    drafts[std::string(model::kPhaseAfter)] = frameDraft{};
  }
  std::vector<const std::string*> phases;
  for (const auto& [phase, draft] : drafts) phases.push_back(&phase);
  std::sort(phases.begin(), phases.end(),
            [](const std::string* a, const std::string* b) { return phaseBefore(*a, *b); });

  std::vector<store::FrameInput> frames;
  frames.reserve(phases.size());
  for (const std::string* phase : phases) {
    const frameDraft& d = drafts.at(*phase);
    const bool after = afterPhase(*phase);
    store::FrameInput in;
    model::Frame& f = in.Frame;
    f.ID = std::string(step_id) + "/" + *phase;
    f.StepID = std::string(step_id);
    f.RunID = std::string(run_id);
    f.Phase = *phase;
    // For T = 100 and Dur = 40, a "before" frame gets 100 and a "settled" frame 140.
    f.MonoTime = after ? rec.T + rec.Dur : rec.T;
    f.Image = d.image;
    f.Tree = d.tree;
    f.Masks = d.masks;
    if (d.elements) {
      in.Elements = *d.elements;
      f.Fingerprints = identity::Fingerprints(in.Elements);
    } else {
      f.Fingerprints = identity::Fingerprints({});
    }
    f.Redaction = d.redaction();
    in.Nav = after ? rec.Nav.After : rec.Nav.Before;
    in.LabelScope = std::string(label_scope);
    // When a step has both "after" and "settled" frames, both carry the claim.
    if (after && rec.Screen) {
      in.Claim = rec.Screen->Identity;
      in.Name = rec.Screen->Name;
      in.Surface = rec.Screen->Surface;
    }
    if (!in.Nav.empty() || !d.screenSpec.empty() || !in.Claim.Key.empty()) {
      f.TypedState = model::TypedState{in.Nav, d.screenSpec,
                                       fingerprintOf(in.Claim.Method, in.Claim.Key)};
    }
    frames.push_back(std::move(in));
  }
  return frames;
}

}  // namespace tandrel::ingest
