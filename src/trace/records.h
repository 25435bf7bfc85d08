// The records of a trace ("tandrel.trace/1"): one JSON object per line, each
// naming its type. These are the trace's own forms; trace ingestion turns
// them into the model records of the same names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "model/capture.h"

namespace tandrel::trace {

inline constexpr std::string_view kSchema = "tandrel.trace/1";
// The earlier name of the same format, still read.
inline constexpr std::string_view kSchemaOstmere = "ostmere.trace/1";

// The type words of the `type` key.
inline constexpr std::string_view kTypeMeta = "meta";
inline constexpr std::string_view kTypeJourney = "journey";
inline constexpr std::string_view kTypeStep = "step";
inline constexpr std::string_view kTypeAttribution = "attribution";
inline constexpr std::string_view kTypeEnd = "end";

struct Clock {
  std::string WallStart;  // RFC 3339
  int64_t MonoStart = 0;  // on the run's monotonic clock
  bool operator==(const Clock&) const = default;
};

// The run's header, exactly one per trace, on its first line.
struct Meta {
  std::string Type;
  std::string Schema;
  std::string Run;
  std::string Commit;
  bool Dirty = false;
  model::Source Source;
  model::DataSource DataSource;
  model::ProofLevel ProofLevel;
  model::CoreRef Core;  // the recorder names itself here
  std::optional<model::Driver> Driver;
  model::Facets Facets;
  trace::Clock Clock;
  bool operator==(const Meta&) const = default;
};

struct Journey {
  std::string Type;
  std::string ID;
  std::string Name;
  std::string Intent;
  std::string Role;
  std::string ExpectedOutcome;
  std::string Section;
  std::vector<model::SourceRef> SourceRefs;
  std::string Seed;
  bool operator==(const Journey&) const = default;
};

struct Nav {
  std::string Before;
  std::string After;
  bool operator==(const Nav&) const = default;
};

// The screen a producer claims a step ended on.
struct ScreenRef {
  std::string Name;
  model::Surface Surface;
  model::Identity Identity;
  bool operator==(const ScreenRef&) const = default;
};

// One file of the run folder. Path is relative to the folder, "/"-separated;
// RunFolder::OpenArtifact is the one way to open it.
struct Artifact {
  std::string Kind;    // "screenshot", "tree", "masks", "scene", "scene-tile", "screen-spec", ...
  model::Phase Phase;  // readers take "after" when absent
  std::string Path;
  std::string SHA256;
  int64_t W = 0;
  int64_t H = 0;
  std::string Format;
  std::optional<model::Redaction> Redaction;
  bool operator==(const Artifact&) const = default;
};

struct Step {
  std::string Type;
  std::string ID;  // unique within the trace
  int64_t Seq = 0;
  std::string Journey;
  int64_t T = 0;    // start, milliseconds since the run's clock start
  int64_t Dur = 0;  // milliseconds
  model::StepStatus Status;
  std::string Error;
  model::Action Action;
  trace::Nav Nav;
  std::optional<ScreenRef> Screen;
  std::vector<Artifact> Artifacts;
  std::map<std::string, int64_t> Counters;
  int64_t Depth = 0;
  std::string ParentStep;
  std::string Group;
  int64_t Attempt = 0;
  std::vector<std::string> ReplayPath;
  model::ProofLevel ProofLevel;
  bool operator==(const Step&) const = default;
};

struct Attribution {
  std::string Type;
  std::string Step;  // the step's id in this trace
  std::string File;
  std::string Symbol;
  std::string Lines;  // a lines text: "12F,13P,14"
  int64_t Line = 0;   // one line when no lines text is given
  int64_t Count = 0;
  double Confidence = 0;
  model::Tier Tier;
  std::string Source;
  std::vector<std::string> Flags;
  std::string Commit;  // only when it differs from the run's
  std::string Repo;

  // The stored form: Lines parsed, the run's commit when the record names
  // none. Fails only when Lines does not parse.
  base::Result<model::Attribution> ToModel(std::string_view run_id,
                                           std::string_view run_commit) const;

  bool operator==(const Attribution&) const = default;
};

struct End {
  std::string Type;
  std::string Status;  // "passed", "failed", "cancelled", ...
  std::string Error;
  bool operator==(const End&) const = default;
};

// One parsed line: the record of its type, or for another non-empty type only
// Unknown holding that type. A blank line or one without a type sets nothing.
struct Record {
  std::optional<trace::Meta> Meta;
  std::optional<trace::Journey> Journey;
  std::optional<trace::Step> Step;
  std::optional<trace::Attribution> Attribution;
  std::optional<trace::End> End;
  std::string Unknown;

  bool Empty() const {
    return !Meta && !Journey && !Step && !Attribution && !End && Unknown.empty();
  }
  bool operator==(const Record&) const = default;
};

// A whole trace held in memory, lists in file order.
struct File {
  std::optional<trace::Meta> Meta;
  std::vector<trace::Journey> Journeys;
  std::vector<trace::Step> Steps;
  std::vector<trace::Attribution> Attributions;
  std::optional<trace::End> End;
  bool operator==(const File&) const = default;
};

TANDREL_JSON_DECLARE(Clock);
TANDREL_JSON_DECLARE(Meta);
TANDREL_JSON_DECLARE(Journey);
TANDREL_JSON_DECLARE(Nav);
TANDREL_JSON_DECLARE(ScreenRef);
TANDREL_JSON_DECLARE(Artifact);
TANDREL_JSON_DECLARE(Step);
TANDREL_JSON_DECLARE(Attribution);
TANDREL_JSON_DECLARE(End);

}  // namespace tandrel::trace
