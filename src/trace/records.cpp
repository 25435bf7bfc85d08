// JSON field lists of the trace records, in the order a trace line writes
// them, and the stored form of an attribution record.
#include "trace/records.h"

#include "base/json_codec.h"
#include "trace/lines.h"

namespace tandrel::trace {

// One field per line, in the order of the record tables.
// clang-format off
TANDREL_JSON_DEFINE(Clock,
                    (WallStart, "wallStart", kOmitEmpty),
                    (MonoStart, "monoStart", kOmitEmpty))

TANDREL_JSON_DEFINE(Meta,
                    (Type, "type"),
                    (Schema, "schema"),
                    (Run, "run"),
                    (Commit, "commit"),
                    (Dirty, "dirty"),
                    (Source, "source"),
                    (DataSource, "dataSource"),
                    (ProofLevel, "proofLevel"),
                    (Core, "core"),
                    (Driver, "driver", kOmitEmpty),
                    (Facets, "facets"),
                    (Clock, "clock"))

TANDREL_JSON_DEFINE(Journey,
                    (Type, "type"),
                    (ID, "id"),
                    (Name, "name"),
                    (Intent, "intent", kOmitEmpty),
                    (Role, "role", kOmitEmpty),
                    (ExpectedOutcome, "expectedOutcome", kOmitEmpty),
                    (Section, "section", kOmitEmpty),
                    (SourceRefs, "sourceRefs", kOmitEmpty),
                    (Seed, "seed", kOmitEmpty))

TANDREL_JSON_DEFINE(Nav, (Before, "before", kOmitEmpty), (After, "after", kOmitEmpty))

TANDREL_JSON_DEFINE(ScreenRef,
                    (Name, "name"),
                    (Surface, "surface", kOmitEmpty),
                    (Identity, "identity"))

TANDREL_JSON_DEFINE(Artifact,
                    (Kind, "kind"),
                    (Phase, "phase", kOmitEmpty),
                    (Path, "path"),
                    (SHA256, "sha256", kOmitEmpty),
                    (W, "w", kOmitEmpty),
                    (H, "h", kOmitEmpty),
                    (Format, "format", kOmitEmpty),
                    (Redaction, "redaction", kOmitEmpty))

TANDREL_JSON_DEFINE(Step,
                    (Type, "type"),
                    (ID, "id"),
                    (Seq, "seq"),
                    (Journey, "journey", kOmitEmpty),
                    (T, "t", kOmitEmpty),
                    (Dur, "dur", kOmitEmpty),
                    (Status, "status"),
                    (Error, "error", kOmitEmpty),
                    (Action, "action"),
                    (Nav, "nav"),
                    (Screen, "screen", kOmitEmpty),
                    (Artifacts, "artifacts", kOmitEmpty),
                    (Counters, "counters", kOmitEmpty),
                    (Depth, "depth", kOmitEmpty),
                    (ParentStep, "parentStepId", kOmitEmpty),
                    (Group, "group", kOmitEmpty),
                    (Attempt, "attempt", kOmitEmpty),
                    (ReplayPath, "replayPath", kOmitEmpty),
                    (ProofLevel, "proofLevel", kOmitEmpty))

TANDREL_JSON_DEFINE(Attribution,
                    (Type, "type"),
                    (Step, "step"),
                    (File, "file"),
                    (Symbol, "symbol", kOmitEmpty),
                    (Lines, "lines", kOmitEmpty),
                    (Line, "line", kOmitEmpty),
                    (Count, "count", kOmitEmpty),
                    (Confidence, "confidence", kOmitEmpty),
                    (Tier, "tier"),
                    (Source, "source"),
                    (Flags, "flags", kOmitEmpty),
                    (Commit, "commit", kOmitEmpty),
                    (Repo, "repo", kOmitEmpty))

TANDREL_JSON_DEFINE(End, (Type, "type"), (Status, "status"), (Error, "error", kOmitEmpty))
// clang-format on

base::Result<model::Attribution> Attribution::ToModel(std::string_view run_id,
                                                      std::string_view run_commit) const {
  // Step and File below are this record's own fields, not the structs of those names in the
  // namespace, because class scope is searched first.
  model::Attribution a;
  a.Lines = TRY(ParseLines(Lines));
  a.StepID = Step;
  // Passed in because an attribution line carries no run id; only the trace's meta record names
  // the run. The step id above is unique only within its trace, so it needs the run id beside it.
  a.RunID = run_id;
  // An absent commit key and an empty one look the same here, and both take the run's: with
  // run_commit "runcommit", an empty Commit becomes "runcommit" and "own" stays "own". If both are
  // empty the result has no commit, and that is not an error.
  a.Commit = Commit.empty() ? std::string(run_commit) : Commit;
  a.File = File;
  a.Symbol = Symbol;
  a.Line = Line;
  a.Count = Count;
  a.Confidence = Confidence;
  // Tier and source are not checked against any list of words in this method, so an unexpected one
  // does not make the conversion fail.
  a.Tier = Tier;
  a.Source = Source;
  a.Flags = Flags;
  a.Repo = Repo;
  // The record's Type word is dropped; every other field has been carried over.
  return a;
}

}  // namespace tandrel::trace
