// The sentence a person or an agent is shown when a comment's scrolled scene
// cannot be composed.
#pragma once

#include <string>

#include "base/error.h"

namespace tandrel::agents {

// The error's own message when it reads as one sentence (an ASCII capital
// first, a full stop last, no line break, double quote or backquote); else
// "This screen's scene can't be read now.".
std::string LostSentence(const base::Error& err);

}  // namespace tandrel::agents
