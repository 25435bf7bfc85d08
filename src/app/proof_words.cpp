// Proof badges, proof and frame sentences, input words and frame action kinds.
#include "app/proof_words.h"

namespace tandrel::app {

std::string StepProofWords(std::string_view, std::string_view, std::string_view, std::string_view) { return ""; }
std::string ProofMeaning(std::string_view, std::string_view) { return ""; }
std::string FrameMeaning(std::string_view, std::string_view, std::string_view, std::string_view) { return ""; }
std::vector<std::string> tapParts(std::string_view, bool) { return {}; }
std::string TapsWords(std::string_view) { return ""; }
std::string TapsShort(std::string_view) { return ""; }
FrameActions frameActions(const store::ProjectView*) { return {}; }

}  // namespace tandrel::app
