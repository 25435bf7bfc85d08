// The cursor's JSON form and the step id rules.
#include "ingest/cursor.h"

#include "base/json_codec.h"
#include "ingest/digest.h"

namespace tandrel::ingest {

// Maps the cursor and its parts to JSON and builds the ids of steps. lookupRun reads stored
// cursors back by these field names, so renaming one cuts off that field in cursors already
// stored.
TANDREL_JSON_DEFINE(ChainLink,
                    (StepID, "stepId"),
                    (FrameID, "frameId", kOmitEmpty),
                    (Image, "image", kOmitEmpty),
                    (Tree, "tree", kOmitEmpty),
                    (Nav, "nav", kOmitEmpty))

TANDREL_JSON_DEFINE(TracePrefix, (Size, "size", kOmitEmpty), (SHA, "sha", kOmitEmpty))

TANDREL_JSON_DEFINE(Cursor,
                    (Chain, "chain", kOmitEmpty),
                    (BadRecords, "badRecords", kOmitEmpty),
                    (Orphans, "orphans", kOmitEmpty),
                    (Trace, "trace"),
                    (StepPrefix, "stepPrefix", kOmitEmpty))

std::string stepTraceID(const trace::Step& step) {
  if (!step.ID.empty()) return step.ID;
  // A step without an id and with Seq 7 becomes "seq-7".
  return "seq-" + std::to_string(step.Seq);
}

std::string stepPrefixOf(std::string_view run_id) {
  base::Sha256 h;
  h.Update(run_id);
  // Depends on the run id alone, so a run gets the same prefix each time.
  return std::string(run_id) + "#" + h.HexSum().substr(0, 12) + "/";
}

}  // namespace tandrel::ingest
