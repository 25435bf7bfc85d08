// The doctor command: options, the scope and project checks, the tool
// doctor's report written as text or JSON, and the status it gives.
#include "cli/doctor.h"

#include "base/format.h"
#include "cli/command.h"
#include "cli/flags.h"
#include "cli/output.h"
#include "paths/paths.h"
#include "toolenv/report_text.h"
#include "toolenv/toolenv.h"

namespace tandrel::cli {

namespace {

// The report as text; the doctor has already made its texts from outside
// (tool output, the environment, the project's files) safe to print.
base::Status printReport(stickyWriter& out, const toolenv::Report& report) {
  TRY(out.Write(toolenv::ReportText(report)));
  return base::Ok();
}

}  // namespace

int runDoctor(const std::vector<std::string>& args) {
  return withWriters([&](stickyWriter& out, stickyWriter& err) {
    FlagSet flags("doctor");
    flags.SetOutput(&err);
    std::string project, scope;
    bool as_json = false;
    flags.StringVar(&project, "project", "",
                    "project `folder` to check, for ./gradlew and sdk.dir");
    flags.BoolVar(&as_json, "json", false, "print the result as JSON");
    flags.StringVar(&scope, "scope", "all", toolenv::ScopeHelp());
    if (base::Status parsed = flags.Parse(args); !parsed) {
      return base::Is(parsed.error(), ErrHelp) ? kExitOK : kExitUsage;
    }
    if (!flags.Args().empty()) {
      err.Printf("tandrel doctor: unexpected argument %q\n", flags.Args().front());
      return kExitUsage;
    }
    if (std::optional<std::string> unknown = toolenv::UnknownScope(scope)) {
      err.Print(*unknown);
      return kExitUsage;
    }
    std::string root;
    if (!project.empty()) {
      base::Result<std::string> abs = paths::Abs(project);
      if (!abs) {
        err.Printf("tandrel doctor: %v\n", abs.error());
        return kExitUsage;
      }
      root = std::move(*abs);
    }
    toolenv::Report report = toolenv::Doctor(scope, root);
    base::Status written = as_json ? writeJSON(out, report) : printReport(out, report);
    if (!written) {
      err.Printf("tandrel doctor: %v\n", written.error());
      return kExitError;
    }
    return toolenv::DoctorStatus(report);
  });
}

}  // namespace tandrel::cli
