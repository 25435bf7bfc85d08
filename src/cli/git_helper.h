// Which git the tool runs, settled once before any git work: the bare name
// when PATH has it, else what the person's login environment finds.
#pragma once

#include "base/result.h"

namespace tandrel::cli {

// Error: "no git on PATH or the login PATH; install git".
base::Status useGitForHelper();

}  // namespace tandrel::cli
