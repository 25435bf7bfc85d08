// Reading the page without recording a step, storing unreached routes, and
// the event draining and element summaries steps share with it.
#include "recorder/inspect.h"

#include "base/format.h"
#include "paths/paths.h"
#include "recorder/page_text.h"
#include "recorder/run_folder.h"
#include "recorder/session.h"
#include "store/capture/routes.h"
#include "text/unicode.h"
#include "wording/wording.h"

namespace tandrel::recorder {

namespace {
constexpr size_t kMaxSummaries = 80;
}

bool isInteractiveRole(const std::string& role) {
  static constexpr std::string_view kRoles[] = {"button", "link",     "textbox", "searchbox",
                                                "checkbox", "radio", "combobox", "menuitem",
                                                "tab",    "switch",   "option",  "slider"};
  for (std::string_view r : kRoles) {
    if (r == role) return true;
  }
  return false;
}

// Draining removes the events from the driver, so whatever one caller takes no later caller sees.
// Failed requests are appended to the caller's list, which isn't cleared here, and also stay in
// the returned Network.
DriverEvents Session::drainAndScrubEvents(const std::vector<std::string>& needles,
                                          std::vector<NetworkEvent>* failed) {
  DriverEvents ev = driver_->TakeEvents();
  for (NetworkEvent& n : ev.Network) {
    n.URL = RedactText(n.URL, needles);
    n.ErrorText = RedactText(n.ErrorText, needles);
    // Copied after redaction, so the failed list is scrubbed too. A 404 counts, as does status 0
    // with an error text; status 0 without one does not.
    if (!n.ErrorText.empty() || n.Status >= 400) failed->push_back(n);
  }
  for (ConsoleEvent& c : ev.Console) c.Text = RedactText(c.Text, needles);
  for (std::string& r : ev.Refused) r = RedactText(r, needles);
  return ev;
}

// If the driver can't list elements, the result is an empty list rather than an error, so a caller
// carries on without summaries.
std::vector<ElementSummary> Session::summarizeElements(const base::Context& ctx,
                                                       const std::vector<std::string>& needles) {
  std::vector<ElementSummary> out;
  auto elements = driver_->Elements(ctx);
  if (!elements) return out;
  for (const browser::Element& e : *elements) {
    // The cap counts kept summaries, not elements looked at: 200 headings ahead of a button use up
    // none of the 80.
    if (out.size() >= kMaxSummaries) break;
    if (!isInteractiveRole(e.Role)) continue;
    ElementSummary s;
    s.Role = e.Role;
    // Redaction comes before clipping, since a cut through the middle of a secret would leave a
    // fragment the needles no longer match.
    s.Name = wording::Clip(RedactText(e.Name, needles), 100);
    s.Index = e.Index;
    s.Disabled = e.Disabled;
    s.Href = wording::Clip(RedactText(e.Href, needles), 120);
    out.push_back(std::move(s));
  }
  return out;
}

// Only a closed session makes this fail: a URL, title, element list or screenshot that can't be
// had is left empty. The lock is held to the end, across all the driver calls.
base::Result<InspectResult> Session::Inspect(const base::Context& ctx, bool screenshot) {
  std::lock_guard lock(mu_);
  if (closed_) return base::Fail(ErrSessionClosed);
  InspectResult res;
  const std::vector<std::string> needles = secretNeedles(secrets_);
  res.URL = RedactText(driver_->URL(ctx).value_or(""), needles);
  res.Title = RedactText(driver_->Title(ctx).value_or(""), needles);
  DriverEvents ev = drainAndScrubEvents(needles, &res.NetworkErrors);
  res.ConsoleErrors = std::move(ev.Console);
  res.ProxyRefused = std::move(ev.Refused);
  // Derived from the URL already redacted above, then redacted again in its normalised form.
  res.Route = RedactText(NormalizeRoute(res.URL), needles);
  res.Elements = summarizeElements(ctx, needles);
  if (screenshot) {
    if (auto png = driver_->Screenshot(ctx); png && !png->empty()) {
      std::string path = paths::Join(run_dir_, "inspect.png");
      std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
      // The path is reported only once the write succeeds, so a non-empty ScreenshotPath means a
      // file was written. Each inspection uses the same file name in the run folder.
      if (writeArtifactAtomic(path, bytes)) res.ScreenshotPath = path;
    }
  }
  return res;
}

// Without a store this does nothing and succeeds. A route blank after trimming is skipped in both
// lists, so they keep matching entries in the same order.
base::Status Session::MarkUnreached(const base::Context& ctx, const std::vector<UnreachedInput>& routes) {
  if (!cfg_.Store) return base::Ok();
  std::vector<std::string> list;
  std::vector<store::RouteVerdict> verdicts;
  for (const UnreachedInput& in : routes) {
    std::string route(text::TrimSpace(in.Route));
    if (route.empty()) continue;
    list.push_back(route);
    store::RouteVerdict v;
    v.Route = route;
    v.Reached = false;
    v.Reason = std::string(text::TrimSpace(in.Reason));
    v.Note = std::string(text::TrimSpace(in.Note));
    v.OpenedFrom = in.OpenedFrom;
    v.Commit = cfg_.Commit;
    verdicts.push_back(std::move(v));
  }
  // A failure here returns before any verdict is stored.
  TRY_STATUS(store::SetRoutes(ctx, *cfg_.Store, "recorder", list));
  return store::SetRouteVerdicts(ctx, *cfg_.Store, "recorder", verdicts);
}

}  // namespace tandrel::recorder
