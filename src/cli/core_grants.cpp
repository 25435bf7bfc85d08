// The grants and revoke commands over the default trust store: the argument
// check, then the listing or the revocation, each text made safe to print.
#include "cli/core_grants.h"

#include <optional>

#include "cli/command.h"
#include "cli/flags.h"
#include "cli/output.h"
#include "coreproc/display.h"
#include "coreproc/grants_text.h"
#include "coreproc/trust_store.h"

namespace tandrel::cli {

namespace {

// Each command runs the same path: checkPositionals parses the words and may end the command, the
// coreproc call of the same name does the work on the store, and printOutcome sends its two texts
// to their streams. A JSON report is the exception, since coreGrants hands back a document that is
// written here. The two entry points open the default trust store inside withWriters and return
// the status as the exit status.
void printOutcome(const coreproc::CommandOutcome& o, stickyWriter& out, stickyWriter& err) {
  if (!o.out.empty()) out.Print(o.out);
  if (!o.err.empty()) err.Print(o.err);
}

int coreGrants(const coreproc::TrustStore& store, const std::vector<std::string>& args,
               stickyWriter& out, stickyWriter& err) {
  FlagSet flags("grants");
  bool as_json = false;
  flags.BoolVar(&as_json, "json", false, "");
  int checked =
      checkPositionals(flags, args, 0, "takes no arguments", coreproc::kGrantsUsage, out, err);
  // Zero or more is a final status, such as 0 after help or 2 after a stray argument; a negative
  // one lets the command go on.
  if (checked >= 0) return checked;
  std::optional<coreproc::GrantsDocument> document;
  coreproc::CommandOutcome o = coreproc::coreGrants(store, as_json, &document);
  printOutcome(o, out, err);
  if (o.status != kExitOK || !as_json || !document) return o.status;
  if (base::Status s = writeJSON(out, *document); !s) {
    err.Printf("tandrel grants: writing the report: %s\n",
               coreproc::escapeForDisplay(s.error().Message(), false));
    return kExitError;
  }
  return kExitOK;
}

int coreRevoke(const coreproc::TrustStore& store, const std::vector<std::string>& args,
               stickyWriter& out, stickyWriter& err) {
  FlagSet flags("revoke");
  int checked =
      checkPositionals(flags, args, 1, "name one grant's key", coreproc::kRevokeUsage, out, err);
  // Past this check there is exactly one positional, which front() below relies on.
  if (checked >= 0) return checked;
  coreproc::CommandOutcome o = coreproc::coreRevoke(store, flags.Args().front());
  printOutcome(o, out, err);
  return o.status;
}

}  // namespace

int runCoreGrants(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& err) {
    return coreGrants(coreproc::DefaultTrustStore(), args, out, err);
  });
}

int runCoreRevoke(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& err) {
    return coreRevoke(coreproc::DefaultTrustStore(), args, out, err);
  });
}

}  // namespace tandrel::cli
