// The live follow: one run folder landed while its trace is still being
// written. It waits for the trace, applies every complete line once written,
// commits at the end of every poll, rebuilds the derived views after polls
// that landed steps, and finishes the run on its end record or when the
// caller says the writer has finished.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "base/context.h"
#include "base/sync.h"
#include "ingest/run.h"

namespace tandrel::ingest {

// Polls every `interval` (100 ms when not positive). `writer_done`, when
// given, is raised once the process or session writing the trace has ended;
// the run is then finished, as "crashed" without an end record. Passes that
// lose a race with another ingest of the run are repeated (retryMoved).
Outcome Follow(const base::Context& ctx, store::Store& st, std::string_view run_dir,
               const Options& opt, std::chrono::nanoseconds interval,
               std::optional<base::Signal> writer_done);

}  // namespace tandrel::ingest
