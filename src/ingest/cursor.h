// The ingest cursor the store keeps with a run's ingest state, rewritten with
// every committed batch: where each journey's chain stands, the bad lines and
// orphan attributions already reported, the trace prefix read so far and the
// step-id prefix; and the ids steps are stored under.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "trace/records.h"

namespace tandrel::ingest {

// Where a journey's latest step with an after frame ended, or the step a
// replay path leads on from.
struct ChainLink {
  std::string StepID;
  std::string FrameID;
  std::string Image;  // blob id of the frame's picture
  std::string Tree;   // blob id of the frame's UI tree
  std::string Nav;    // navigation state after the step
  bool operator==(const ChainLink&) const = default;
};

// The first Size bytes of the trace, and their SHA-256.
struct TracePrefix {
  int64_t Size = 0;
  std::string SHA;
  bool operator==(const TracePrefix&) const = default;
};

struct Cursor {
  std::map<std::string, ChainLink> Chain;  // journey id -> link
  int64_t BadRecords = 0;
  std::vector<std::string> Orphans;  // trace ids reported as orphan-attribution
  TracePrefix Trace;
  std::string StepPrefix;
  bool operator==(const Cursor&) const = default;
};

TANDREL_JSON_DECLARE(ChainLink);
TANDREL_JSON_DECLARE(TracePrefix);
TANDREL_JSON_DECLARE(Cursor);

// A step record's id in its trace: its id, else "seq-" and its seq.
std::string stepTraceID(const trace::Step& step);

// The prefix of a run's step ids when its id overlaps another run's: the
// run id, "#", 12 hex digits of its SHA-256 and "/".
std::string stepPrefixOf(std::string_view run_id);

}  // namespace tandrel::ingest
