// Writes every answer the behavioural speed work must keep byte for byte:
// the index's operations and steps, representative picks, and operation
// details with their code, triggers and effects, over the views' store and
// two small ones whose busy operation has 50 and 40 steps. Compare its output
// before and after a change.
#include <stdio.h>

#include <string>

#include "base/json.h"
#include "behavior/detail.h"
#include "behavior/index.h"
#include "behavior/profile.h"
#include "behavior_fixture.h"

using namespace tandrel;

namespace {

const base::Context kBg = base::Background();

// A value that can't be turned into JSON prints as "!" and the error's message, so the failure
// shows up as a difference in the output and the dump goes on.
template <class T>
std::string json(const T& v) {
  auto text = base::ToJson(v);
  return text ? *text : "!" + text.error().Message();
}

// Prints a heading with the count, then one line for each step in the order given, so a changed
// order shows as well as a changed field. A step without an action prints "-" in that place.
void dumpSteps(const char* what, std::span<const behavior::StepRef> steps) {
  printf("%s %zu\n", what, steps.size());
  for (const auto& s : steps) {
    printf(" %s|%s|%s|%s|%lld|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s\n", s.StepID.c_str(), s.RunID.c_str(),
           s.JourneyID.c_str(), s.Section.c_str(), static_cast<long long>(s.Seq),
           json(s.Status).c_str(), s.Platform.c_str(), json(s.ProofLevel).c_str(),
           s.BeforeFrameID.c_str(), s.AfterFrameID.c_str(), s.BeforeScreenID.c_str(),
           s.AfterScreenID.c_str(), s.Action ? json(*s.Action).c_str() : "-", s.NavBefore.c_str(),
           s.NavAfter.c_str());
  }
}

// Returns 0 when the store was dumped and 1 when building it, its index or its baseline failed.
// Those errors go to stderr, which keeps stdout to the answers being compared.
int dumpStore(const bench::BehaviorShape& shape) {
  bench::BehaviorStore project(shape);
  if (!project.err.empty()) {
    fprintf(stderr, "%s\n", project.err.c_str());
    return 1;
  }
  auto index = behavior::LoadIndex(kBg, *project.s);
  if (!index) {
    fprintf(stderr, "%s\n", index.error().Message().c_str());
    return 1;
  }
  printf("store %d runs %d steps, %zu operations\n", shape.runs, shape.stepsPerRun,
         index->Operations.size());
  // The 12 has to match the count given to BaselineStepIDs below, so that the loaded baseline and
  // the listed step ids describe the same request.
  auto baseline = behavior::LoadBaseline(kBg, *project.s, *index, 12);
  if (!baseline) {
    fprintf(stderr, "%s\n", baseline.error().Message().c_str());
    return 1;
  }
  for (const auto& op : index->Operations) {
    printf("op %s %s %s steps=%lld %lld/%lld/%lld/%lld from=%lld to=%lld journeys=%lld\n",
           op.ID.c_str(), op.Key.c_str(), json(op.Category).c_str(),
           static_cast<long long>(op.Steps), static_cast<long long>(op.Passed),
           static_cast<long long>(op.Failed), static_cast<long long>(op.Ineffective),
           static_cast<long long>(op.Skipped), static_cast<long long>(op.FromScreens),
           static_cast<long long>(op.ToScreens), static_cast<long long>(op.Journeys));
    printf(" %s %s %s %s %s\n %s\n", json(op.Sections).c_str(), json(op.Platforms).c_str(),
           json(op.Slots).c_str(), json(op.Labels).c_str(), json(op.SampleTypedActions).c_str(),
           json(op.Outcomes).c_str());
    dumpSteps("steps", op.StepRefs);
    // The sizes cover a single pick, small and middling ones, and the limit: 50 is exactly the
    // busy operation of the second store and more than the 40 steps of the third.
    for (int64_t n : {1, 7, 30, 50}) {
      dumpSteps(("pick " + std::to_string(n)).c_str(),
                behavior::selectRepresentativeSteps(op.StepRefs, n));
    }
  }
  // The details of the busiest operations, each way a caller asks.
  std::vector<const behavior::Operation*> asked;
  // Takes the first three operations, the last two, and those between them with typed actions.
  // Writing i + 2 >= size avoids size - 2, which would wrap around for a list of fewer than two.
  // The pointers stay good because the index isn't changed afterwards.
  for (size_t i = 0; i < index->Operations.size(); ++i) {
    const auto& op = index->Operations[i];
    if (i < 3 || i + 2 >= index->Operations.size() || !op.SampleTypedActions.empty()) {
      asked.push_back(&op);
    }
  }
  for (const behavior::Operation* at : asked) {
    const auto& op = *at;
    for (const char* tier : {"", "handler", "shell"}) {
      // The two settings move together: with a loaded baseline the UI code is left out, without
      // one it is included. With three tiers that makes six details for each operation.
      for (bool loaded : {true, false}) {
        behavior::InspectOptions options;
        options.Operation = op;
        options.Tier = tier;
        options.IncludeUICode = !loaded;
        // Points at the baseline held by this function, which outlives the options. The step ids
        // on the next line are set in both cases, also when this pointer is null.
        options.Baseline = loaded ? &*baseline : nullptr;
        options.BaselineStepIDs = index->BaselineStepIDs(op.ID, 12);
        auto detail = behavior::InspectOperation(kBg, *project.s, options);
        // A failed detail is itself an answer to compare, so it is printed to stdout and doesn't
        // change the return value.
        if (!detail) {
          printf("detail %s %s: %s\n", op.ID.c_str(), tier, detail.error().Message().c_str());
          continue;
        }
        printf("detail %s tier=%s loaded=%d codesteps=%lld\n %s\n %s\n %s\n", op.ID.c_str(), tier,
               loaded, static_cast<long long>(detail->CodeSteps), json(detail->Code).c_str(),
               json(detail->Triggers).c_str(),
               detail->ServerEffects ? json(*detail->ServerEffects).c_str() : "-");
      }
    }
  }
  return 0;
}

}  // namespace

int main() {
  // Every fourth step is the busy one, so the stores hold 10 × 2000 / 4 = 5000, 2 × 100 / 4 = 50
  // and 160 / 4 = 40 steps of it. The first store that fails ends the program with its code.
  for (const auto& shape : {bench::BehaviorShape{10, 2000, 40, 5, 4, true},
                            bench::BehaviorShape{2, 100, 10, 2, 4, true},
                            bench::BehaviorShape{1, 160, 6, 1, 4, true}}) {
    if (int rc = dumpStore(shape); rc != 0) return rc;
  }
  return 0;
}
