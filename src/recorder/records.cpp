// JSON field lists of the recorder's requests and answers.
#include "base/json_codec.h"
#include "recorder/driver.h"
#include "recorder/inspect.h"
#include "recorder/server_attribution.h"
#include "recorder/session.h"
#include "recorder/step.h"

namespace tandrel::recorder {

// clang-format off
TANDREL_JSON_DEFINE(CookieSpec,
                    (Name, "name"),
                    (Value, "value"),
                    (URL, "url", kOmitEmpty),
                    (Domain, "domain", kOmitEmpty),
                    (Path, "path", kOmitEmpty),
                    (HTTPOnly, "httpOnly", kOmitEmpty),
                    (Secure, "secure", kOmitEmpty))

TANDREL_JSON_DEFINE(NetworkEvent,
                    (URL, "url"),
                    (Method, "method", kOmitEmpty),
                    (Status, "status", kOmitEmpty),
                    (ErrorText, "errorText", kOmitEmpty),
                    (RequestID, "requestId", kOmitEmpty))

TANDREL_JSON_DEFINE(ConsoleEvent, (Level, "level"), (Text, "text"))

TANDREL_JSON_DEFINE(ServerFileHit,
                    (File, "file"),
                    (Symbol, "symbol", kOmitEmpty),
                    (Lines, "lines", kOmitEmpty),
                    (Line, "line", kOmitEmpty),
                    (Count, "count", kOmitEmpty),
                    (Tier, "tier", kOmitEmpty),
                    (Source, "source", kOmitEmpty))

TANDREL_JSON_DEFINE(ServerAttribution,
                    (RequestID, "requestId"),
                    (Repo, "repo", kOmitEmpty),
                    (Commit, "commit", kOmitEmpty),
                    (Controller, "controller", kOmitEmpty),
                    (Action, "action", kOmitEmpty),
                    (Method, "method", kOmitEmpty),
                    (Path, "path", kOmitEmpty),
                    (Status, "status", kOmitEmpty),
                    (Tables, "tables", kOmitEmpty),
                    (ServerAsserted, "serverAsserted", kOmitEmpty),
                    (Files, "files"))

TANDREL_JSON_DEFINE(ElementSummary,
                    (Role, "role"),
                    (Name, "name", kOmitEmpty),
                    (Index, "index", kOmitEmpty),
                    (Disabled, "disabled", kOmitEmpty),
                    (Href, "href", kOmitEmpty))

TANDREL_JSON_DEFINE(InspectResult,
                    (URL, "url"),
                    (Route, "route"),
                    (Title, "title", kOmitEmpty),
                    (ScreenshotPath, "screenshotPath", kOmitEmpty),
                    (Elements, "elements", kOmitEmpty),
                    (NetworkErrors, "networkErrors", kOmitEmpty),
                    (ConsoleErrors, "consoleErrors", kOmitEmpty),
                    (ProxyRefused, "proxyRefused", kOmitEmpty))

TANDREL_JSON_DEFINE(UnreachedInput,
                    (Route, "route"),
                    (Reason, "reason"),
                    (Note, "note", kOmitEmpty),
                    (OpenedFrom, "openedFrom", kOmitEmpty))

TANDREL_JSON_DEFINE(StepInput,
                    (Kind, "kind"),
                    (Label, "label", kOmitEmpty),
                    (URL, "url", kOmitEmpty),
                    (Selector, "selector", kOmitEmpty),
                    (Text, "text", kOmitEmpty),
                    (Private, "private", kOmitEmpty),
                    (Key, "key", kOmitEmpty),
                    (ScrollDX, "scrollDx", kOmitEmpty),
                    (ScrollDY, "scrollDy", kOmitEmpty),
                    (Files, "files", kOmitEmpty),
                    (WaitMs, "waitMs", kOmitEmpty),
                    (Cookie, "cookie", kOmitEmpty),
                    (Screen, "screen", kOmitEmpty),
                    (Route, "route", kOmitEmpty),
                    (Surface, "surface", kOmitEmpty),
                    (SettleMs, "settleMs", kOmitEmpty),
                    (TimeoutMs, "timeoutMs", kOmitEmpty),
                    (IncludeElements, "includeElements", kOmitEmpty))

TANDREL_JSON_DEFINE(StepResult,
                    (RunID, "runId"),
                    (StepID, "stepId"),
                    (JourneyID, "journeyId", kOmitEmpty),
                    (Seq, "seq"),
                    (Status, "status"),
                    (Error, "error", kOmitEmpty),
                    (URL, "url", kOmitEmpty),
                    (Route, "route", kOmitEmpty),
                    (Title, "title", kOmitEmpty),
                    (Screen, "screen", kOmitEmpty),
                    (HTTPStatus, "httpStatus", kOmitEmpty),
                    (ScreenshotPath, "screenshotPath", kOmitEmpty),
                    (TreePath, "treePath", kOmitEmpty),
                    (AttributionsCount, "attributionsCount"),
                    (Elements, "elements", kOmitEmpty),
                    (NetworkErrors, "networkErrors", kOmitEmpty),
                    (ConsoleErrors, "consoleErrors", kOmitEmpty),
                    (ProxyRefused, "proxyRefused", kOmitEmpty))

TANDREL_JSON_DEFINE(JourneyInput,
                    (ID, "id"),
                    (Name, "name"),
                    (Section, "section", kOmitEmpty),
                    (Intent, "intent", kOmitEmpty),
                    (Role, "role", kOmitEmpty),
                    (ExpectedOutcome, "expectedOutcome", kOmitEmpty),
                    (Seed, "seed", kOmitEmpty),
                    (SourceRefs, "sourceRefs", kOmitEmpty))

TANDREL_JSON_DEFINE(FinishResult,
                    (RunID, "runId"),
                    (RunDir, "runDir"),
                    (Status, "status"),
                    (Journeys, "journeys"),
                    (Steps, "steps"),
                    (FailedSteps, "failedSteps"),
                    (FirstFailure, "firstFailure", kOmitEmpty),
                    (Frames, "frames"),
                    (Attributions, "attributions"))
// clang-format on

}  // namespace tandrel::recorder
