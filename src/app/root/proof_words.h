// The words of a frame's proof: its badge, the sentences explaining it, the
// words of a run's input facet, and each frame's action kind. All pure text
// functions over their arguments. renderOf, RendererID and InputWords, which
// the shared wording also uses, are declared in words.h.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/root/words.h"
#include "store/capture/project_view.h"

namespace tandrel::app {

// Short proof words, a badge ("Real tap · local server", "Logic only").
std::string StepProofWords(std::string_view proof, std::string_view data, std::string_view renderer,
                           std::string_view kind);
// One sentence explaining the proof level for the action kind.
std::string ProofMeaning(std::string_view proof, std::string_view kind);
// The sentences explaining a frame, one per line.
std::string FrameMeaning(std::string_view proof, std::string_view renderer, std::string_view input,
                         std::string_view kind);
// The words of the input kinds of a facet ("native-tap+typed-dispatch"),
// first appearances only; short words know only the table's kinds.
std::vector<std::string> tapParts(std::string_view input, bool short_words);
// "Taps: real; none, sent to the app", or empty.
std::string TapsWords(std::string_view input);
// "Real taps, taps by the test", or empty.
std::string TapsShort(std::string_view input);

// Store frame id to the action kind of the step that produced it; the last
// such step wins, walks in no journey last. Empty for an absent view.
using FrameActions = std::unordered_map<std::string, std::string>;
FrameActions frameActions(const store::ProjectView* view);

}  // namespace tandrel::app
