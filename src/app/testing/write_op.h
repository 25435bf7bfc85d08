// One operation of the project's write interface given by its name and its
// arguments as JSON, as tandrel-appdrive's write action runs it: the codec is
// the room intents' one, so every operation of the list is reachable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "project/write_interface.h"
#include "store/actors.h"

namespace tandrel::app::testing {

// op is the interface's name ("SetCommentStatus", not its intent's); args is
// one JSON array of its parameters without the actor, which the caller
// gives. Answers the result as JSON, empty for an operation without one; an
// unknown name or arguments that do not fit fail before anything is written.
base::Result<std::string> ApplyWrite(const base::Context& ctx, project::WriteInterface& writes,
                                     std::string_view op, std::string_view args, const store::Actor& actor);
// Every operation's name, in the list's order.
std::vector<std::string> WriteOps();

}  // namespace tandrel::app::testing
