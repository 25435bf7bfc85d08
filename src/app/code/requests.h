// The network requests a step's action caused, as the core recorded them in
// the step's "action-detail" evidence: read, merged into distinct requests
// with a count, and judged for the inspector (static, where, ended, bad).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "store/store.h"

namespace tandrel::app {

struct StepRequest {
  std::string URL;
  std::string Method;
  std::string Type;
  std::vector<std::string> Operations;
  int64_t Status = 0;  // 0: no response came
  std::string Failed;  // a network error name when no response came
  int64_t Count = 1;   // computed, never read from the document

  // The request fetched a static asset (script, stylesheet, image and the like).
  bool Static() const;
  // The host (with its port) and the decoded path; the path alone on a
  // loopback host; the URL as given when it has no host.
  std::string Where() const;
  // The status, else the failure without "net::", else empty.
  std::string Ended() const;
  bool Bad() const { return Status >= 400 || (Status == 0 && !Failed.empty()); }
};

// One stored document: malformed JSON or a member of the wrong type fails it.
base::Result<std::vector<StepRequest>> parseRequests(std::string_view bytes);
// The step's first "action-detail" evidence, parsed; none without one.
base::Result<std::vector<StepRequest>> stepRequests(const base::Context& ctx, store::Store& st,
                                                    std::string_view step_id);

}  // namespace tandrel::app
