// Action labels, arrow labels, action sentences and closest names.
#include "app/actions.h"

namespace tandrel::app {

std::string ActionLabel(const model::Action*) { return ""; }
std::string ActionSentence(const model::Action*) { return "No action"; }
// The result owns its characters, so it stays valid after the caller's buffer is gone.
std::string ArrowLabel(std::string_view label) { return std::string(label); }
bool typedName(std::string_view) { return false; }
std::string camelWords(std::string_view text) { return std::string(text); }
std::vector<std::string> ClosestNames(std::string_view, const std::vector<std::string>&, int64_t) { return {}; }
int64_t editDistance(std::string_view, std::string_view) { return 0; }

}  // namespace tandrel::app
