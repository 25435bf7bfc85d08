// A recorded step: the action, the settle wait, the evidence and the records
// it appends, and the texts it builds for failures and server events.
#include "recorder/step.h"

#include <sys/stat.h>

#include "base/format.h"
#include "base/scope_exit.h"
#include "browser/loopback.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "recorder/action_record.h"
#include "recorder/config.h"
#include "recorder/coverage.h"
#include "recorder/page_text.h"
#include "recorder/session.h"
#include "text/unicode.h"

namespace tandrel::recorder {

namespace {

// Caps both an action's own time limit and the length of a wait step, so 45000 ms becomes 30000 in
// either place.
constexpr int64_t kMaxActionMs = 30000;
constexpr int64_t kDefaultSettleMs = 5000;
constexpr size_t kHintEntries = 6;

std::string trimmedCopy(std::string_view s) { return std::string(text::TrimSpace(s)); }

// The port plays no part. A loopback host passes whatever the list holds; any other must equal an
// entry after normalisation. The entries are compared as they are, so they have to be in
// normalised form already.
base::Status hostAllowed(const weburl::URL& u, const std::vector<std::string>& allowed) {
  std::string host = u.Hostname();
  if (browser::IsLoopbackHost(host)) return base::Ok();
  if (auto n = NormalizeHost(host)) {
    for (const std::string& a : allowed) {
      if (a == *n) return base::Ok();
    }
  }
  return base::Fail(base::Errorf("refused navigation to %q: host is not loopback or approved", host));
}

// Upload files must stay in the repository or the run folder, so a step
// cannot hand the page any file the user can read.
base::Result<std::vector<std::string>> containedUploads(const std::vector<std::string>& files,
                                                        const std::string& repo_root,
                                                        const std::string& run_dir) {
  std::vector<std::string> out;
  for (const std::string& f : files) {
    std::string path = f;
    // Without a repository root a relative path stays relative and fails the IsAbs test below, so
    // it is never looked up in the process's working directory.
    if (!paths::IsAbs(path) && !repo_root.empty()) path = paths::Join(repo_root, path);
    // Containment is judged on the resolved path, because a link inside the repository may lead
    // out of it.
    std::string resolved = paths::Resolve(path);
    struct stat st;
    // An empty root must not count as a parent of everything, so it is left out and the run folder
    // alone remains.
    bool inside = paths::IsAbs(path) && ((!repo_root.empty() && paths::Under(resolved, repo_root)) ||
                                         paths::Under(resolved, run_dir));
    // The containment test comes first, so stat is not called for a path outside. A missing file,
    // a folder and an outside path share one message, which quotes the path as the caller wrote
    // it.
    if (!inside || ::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return base::Fail(
          base::Errorf("upload file %q must be a regular file inside the repository or the run folder", f));
    }
    out.push_back(resolved);
  }
  return out;
}

}  // namespace

base::Result<std::string> resolveURL(std::string_view text, const std::optional<weburl::URL>& base_url,
                                     const std::vector<std::string>& allowed_hosts) {
  std::string_view raw = text::TrimSpace(text);
  if (raw.empty()) {
    if (!base_url) return base::Fail(base::Errorf("open requires url (or session baseUrl)"));
    return base_url->String();
  }
  if (raw.front() == '/') {
    if (!base_url) return base::Fail(base::Errorf("relative url %q requires a session baseUrl", raw));
    auto ref = weburl::Parse(raw);
    if (!ref) return base::Fail(base::Errorf("invalid url %q: %w", raw, ref.error()));
    weburl::URL resolved = base_url->ResolveReference(*ref);
    // A reference such as "//elsewhere.example/x" also starts with a slash but replaces the host,
    // so the result is checked again. The base URL's own host needs no approval.
    if (resolved.Hostname() != base_url->Hostname()) TRY_STATUS(hostAllowed(resolved, allowed_hosts));
    return resolved.String();
  }
  auto u = weburl::Parse(raw);
  if (!u || (u->scheme != "http" && u->scheme != "https") || u->Hostname().empty()) {
    return base::Fail(base::Errorf("invalid url %q", raw));
  }
  TRY_STATUS(hostAllowed(*u, allowed_hosts));
  return u->String();
}

// Prefixes the error with the step kind and selector, then lists what was on the page: tap
// [role=button name="Save"]: no element matches the selector (visible buttons: "Cancel"). Without
// a selector the bare error is returned. The texts here are not redacted; Step does that with the
// result.
std::string formatStepFailure(const base::Error& err, const std::vector<ElementSummary>& elements,
                              const StepInput& in) {
  std::string text = err.Message();
  if (!in.Selector) return text;
  const browser::Selector& sel = *in.Selector;
  std::vector<std::string> parts;
  if (!sel.Role.empty()) parts.push_back("role=" + sel.Role);
  for (auto [name, value] : {std::pair{"name", &sel.Name}, std::pair{"label", &sel.Label},
                             std::pair{"text", &sel.Text}, std::pair{"testId", &sel.TestID},
                             std::pair{"placeholder", &sel.Placeholder}, std::pair{"css", &sel.CSS}}) {
    if (!value->empty()) parts.push_back(base::Sprintf("%s=%q", name, *value));
  }
  if (!parts.empty()) {
    std::string joined;
    for (const std::string& p : parts) joined += (joined.empty() ? "" : " ") + p;
    text = base::Sprintf("%s [%s]: %s", in.Kind, joined, err.Message());
  }
  if (elements.empty()) return text;
  std::string wanted = LowerASCII(text::TrimSpace(sel.Role));
  std::vector<std::string> same, other;
  for (const ElementSummary& e : elements) {
    std::string name = trimmedCopy(e.Name);
    if (name.empty()) continue;
    // Elements with the wanted role are gathered apart from the rest. Once six are held, further
    // ones are dropped and do not move to the other list, because the limit is tested inside this
    // branch.
    if (!wanted.empty() && EqualFoldASCII(wanted, e.Role)) {
      if (same.size() < kHintEntries) same.push_back(base::Quote(name));
    } else if (other.size() < kHintEntries) {
      other.push_back(base::Sprintf("%s:%q", e.Role, name));
    }
  }
  auto join = [](const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& s : list) out += (out.empty() ? "" : ", ") + s;
    return out;
  };
  // Names of the same role are the likeliest alternatives, so the other elements are listed only
  // when there are none.
  if (!same.empty()) return base::Sprintf("%s (visible %ss: %s)", text, wanted, join(same));
  if (!other.empty()) return base::Sprintf("%s (visible elements: %s)", text, join(other));
  return text;
}

// Joins the parts that are present, for example "POST /orders 201 OrdersController#create
// tables:orders,items". An attribution with none of them gives an empty string, which the caller
// leaves out.
std::string formatServerEvent(const std::vector<std::string>& needles, const ServerAttribution& a) {
  std::vector<std::string> parts;
  if (!a.Method.empty() || !a.Path.empty()) parts.push_back(trimmedCopy(a.Method + " " + a.Path));
  if (a.Status >= 1) parts.push_back(std::to_string(a.Status));
  if (!a.Controller.empty() && !a.Action.empty()) {
    parts.push_back(a.Controller + "#" + a.Action);
  } else if (!a.Controller.empty() || !a.Action.empty()) {
    // One of the two is empty here, so joining them gives the other without a stray "#".
    parts.push_back(a.Controller + a.Action);
  }
  if (!a.Tables.empty()) {
    std::string t = "tables:";
    for (size_t i = 0; i < a.Tables.size(); ++i) t += (i ? "," : "") + a.Tables[i];
    parts.push_back(t);
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  return RedactText(out, needles);
}

// Checks what the step kind requires before calling the driver, so an incomplete step fails
// without touching the page. The number returned is what Navigate gives for open and launch, and 0
// for the rest; Step reports it as the HTTP status.
base::Result<int64_t> Session::performAction(const base::Context& ctx, const StepInput& in) {
  std::string kind = LowerASCII(text::TrimSpace(in.Kind));
  // The message goes in through %s, so a percent sign in it is not read as a format.
  auto fail = [](std::string_view msg) -> base::Result<int64_t> { return base::Fail(base::Errorf("%s", msg)); };
  auto status = [](base::Status st) -> base::Result<int64_t> {
    if (!st) return base::Fail(st.error());
    return 0;
  };
  const bool has_sel = in.Selector.has_value();
  if (kind == "open" || kind == "launch") {
    if (platform_ == "ios") return driver_->Navigate(ctx, trimmedCopy(in.URL));
    std::string url = TRY(resolveURL(in.URL, base_url_, cfg_.AllowedHosts));
    return driver_->Navigate(ctx, url);
  }
  if (kind == "back") return status(driver_->Back(ctx));
  if (kind == "tap" || kind == "click") {
    if (!has_sel) return fail("tap requires a selector");
    return status(driver_->Click(ctx, *in.Selector));
  }
  if (kind == "type" || kind == "fill") {
    if (!has_sel) return fail("type requires a selector");
    return status(driver_->Fill(ctx, *in.Selector, in.Text));
  }
  if (kind == "select") {
    if (!has_sel) return fail("select requires a selector");
    return status(driver_->Select(ctx, *in.Selector, in.Text));
  }
  if (kind == "upload") {
    if (!has_sel || in.Files.empty()) return fail("upload requires a selector and files");
    std::vector<std::string> files = TRY(containedUploads(in.Files, cfg_.RepoRoot, run_dir_));
    return status(driver_->Upload(ctx, *in.Selector, files));
  }
  if (kind == "hover") {
    if (!has_sel) return fail("hover requires a selector");
    // Hovering is an optional ability of a driver. One without it lets the step pass with nothing
    // done, and clear_cookies below works the same way; reload, in contrast, fails.
    if (auto* h = dynamic_cast<HoverDriver*>(driver_.get())) return status(h->Hover(ctx, *in.Selector));
    return 0;
  }
  if (kind == "key") {
    if (in.Key.empty()) return fail("key requires a key name");
    return status(driver_->Key(ctx, in.Key));
  }
  if (kind == "scroll") {
    if (in.ScrollDX == 0 && in.ScrollDY == 0) return fail("scroll requires non-zero scrollDx or scrollDy");
    return status(driver_->Scroll(ctx, in.ScrollDX, in.ScrollDY));
  }
  if (kind == "wait" || kind == "idle") {
    // A missing or negative WaitMs becomes 100 ms and 45000 becomes 30000. The sleep also ends
    // when the context does, so a shorter TimeoutMs turns the wait into a failed step.
    int64_t ms = std::clamp<int64_t>(in.WaitMs, 100, kMaxActionMs);
    return status(base::Sleep(ctx, std::chrono::milliseconds(ms)));
  }
  if (kind == "reload") {
    auto* r = dynamic_cast<ReloadDriver*>(driver_.get());
    if (r == nullptr) return fail("reload is only supported on iOS Quillon recording sessions");
    if (in.Files.empty()) return fail("reload requires at least one file path in files");
    return status(r->Reload(ctx, in.Files));
  }
  if (kind == "set_cookie") {
    if (!in.Cookie || in.Cookie->Name.empty()) return fail("set_cookie requires cookie name");
    // The input is const, so the default goes into a copy. The base URL is filled in only when the
    // cookie has neither a URL nor a domain, so a domain set by the caller keeps its meaning.
    CookieSpec c = *in.Cookie;
    if (c.URL.empty() && c.Domain.empty() && base_url_) c.URL = base_url_->String();
    return status(driver_->SetCookie(ctx, c));
  }
  if (kind == "clear_cookies") {
    if (auto* c = dynamic_cast<CookieCleaner*>(driver_.get())) return status(c->ClearCookies(ctx));
    return 0;
  }
  // These kinds do nothing to the page; the evidence Step gathers afterwards is their purpose.
  if (kind == "assert" || kind == "snapshot") return 0;
  return base::Fail(base::Errorf("unsupported step kind %q", in.Kind));
}

Session::Collected Session::collectStepAttributions(const base::Context& ctx, const std::string& step_id,
                                                    const std::string& request_id,
                                                    const std::vector<std::string>& needles) {
  Collected out;
  // Coverage that cannot be read adds no records and does not fail the step.
  if (auto cov = driver_->TakeCoverage(ctx); cov && !cov->empty()) {
    out.records = MapCoverage(step_id, *cov, cfg_.RepoRoot);
  }
  std::vector<ServerAttribution> attrs;
  {
    // Attributions are added from other threads, so the lock covers just the move out of the map.
    // Erasing the entry keeps the same batch from being recorded twice.
    std::lock_guard lock(server_mu_);
    if (auto it = server_attrs_.find(request_id); it != server_attrs_.end()) {
      attrs = std::move(it->second);
      server_attrs_.erase(it);
    }
  }
  for (const ServerAttribution& a : attrs) {
    // The event is kept even when none of the attribution's files survive the loop below.
    if (std::string ev = formatServerEvent(needles, a); !ev.empty()) out.server_events.push_back(std::move(ev));
    for (const ServerFileHit& hit : a.Files) {
      // The session's root applies only to hits from its own repository. For a named other
      // repository the root is empty: relative paths pass and absolute ones come back empty and
      // are skipped.
      std::string file = normalizeRepoFile(hit.File, a.Repo.empty() ? std::string_view(cfg_.RepoRoot) : "");
      if (file.empty()) continue;
      trace::Attribution r;
      r.Step = step_id;
      r.File = std::move(file);
      r.Symbol = hit.Symbol;
      r.Lines = hit.Lines;
      r.Line = hit.Line;
      r.Count = hit.Count;
      r.Confidence = 0.95;
      r.Tier = hit.Tier.empty() ? std::string(model::kTierServer) : hit.Tier;
      r.Source = hit.Source.empty() ? "server-probe" : hit.Source;
      r.Commit = a.Commit;
      r.Repo = a.Repo;
      out.records.push_back(std::move(r));
    }
    // One asserted attribution is enough to raise the proof level of the whole step.
    if (a.ServerAsserted) out.proof_level = model::kProofServerAsserted;
  }
  return out;
}

namespace {

// A page that keeps opening dialogs fails its step, whatever the action gave.
base::Error dialogFlood(int64_t opened, const std::optional<base::Error>& action) {
  std::string text = base::Sprintf(
      "the page opened %d dialogs in this step, more than the %d a step answers; the rest were dismissed and the "
      "script that kept opening them was stopped",
      opened, kMaxStepDialogs);
  if (!action) return base::Error(text);
  return base::Errorf("%s; the action: %w", text, *action);
}

}  // namespace

// Holds mu_ from start to end, so steps run one after another. An action that fails still gives a
// result and a trace record; an error comes back only for a closed session or a record that cannot
// be written.
base::Result<StepResult> Session::Step(const base::Context& ctx, const StepInput& in) {
  std::lock_guard lock(mu_);
  if (closed_) return base::Fail(ErrSessionClosed);
  if (journey_id_.empty()) {
    trace::Journey j;
    j.ID = "explore";
    j.Name = "Explore";
    // The journey id is set after the write succeeds, so if it fails the next step tries again and
    // no step number is used up.
    if (auto st = writer_->Write(j); !st) return base::Fail(base::Errorf("write default journey: %w", st.error()));
    journey_id_ = j.ID;
    ++journeys_;
  }
  const int64_t seq = ++seq_;
  const std::string step_id = base::Sprintf("st_%d", seq);
  const std::string request_id = base::Sprintf("wvk_%s_%s", run_id_, step_id);
  const auto started = std::chrono::system_clock::now();

  (void)driver_->TakeEvents();
  (void)driver_->TakeCoverage(ctx);
  (void)driver_->SetExtraHeaders(ctx, {{"X-Request-Id", request_id}});
  {
    std::lock_guard server_lock(server_mu_);
    active_req_id_ = request_id;
  }
  // Runs on every way out, including the early returns for failed writes, so a request id does not
  // stay active once its step is over.
  base::ScopeExit clear_active([&] {
    std::lock_guard server_lock(server_mu_);
    if (active_req_id_ == request_id) active_req_id_.clear();
  });
  // The text is registered before the action puts it on the page, so this step's own evidence is
  // already redacted.
  if (in.Private && !in.Text.empty()) {
    secrets_.push_back(in.Text);
    (void)driver_->RegisterSecret(ctx, in.Text);
  }
  const std::string nav_before = last_nav_;

  base::Result<int64_t> acted = [&] {
    // The limit covers the action alone. The settle wait and the evidence use the caller's
    // context, so an action that has run out of time can still be documented.
    if (in.TimeoutMs > 0) {
      auto [limited, cancel] =
          base::WithTimeout(ctx, std::chrono::milliseconds(std::min(in.TimeoutMs, kMaxActionMs)));
      base::ScopeExit done(cancel);
      return performAction(limited, in);
    }
    return performAction(ctx, in);
  }();
  // After a failed action there is nothing to settle, so the evidence is taken at once.
  if (acted) {
    int64_t settle = in.SettleMs > 0 ? in.SettleMs : kDefaultSettleMs;
    (void)driver_->WaitSettled(ctx, std::chrono::milliseconds(settle));
  }
  const auto settled = std::chrono::system_clock::now();

  std::string url = driver_->URL(ctx).value_or("");
  std::string title = driver_->Title(ctx).value_or("");
  const std::vector<std::string> needles = secretNeedles(secrets_);
  url = RedactText(url, needles);
  title = RedactText(title, needles);
  std::string route = trimmedCopy(in.Route);
  if (route.empty()) route = NormalizeRoute(url);
  // The route may come from the caller and not from the URL redacted above, so it is redacted in
  // its own right. It is kept even for a failed step and becomes the starting point of the next
  // one's navigation.
  route = RedactText(route, needles);
  last_nav_ = route;
  const std::string screen = ScreenNameFromPage(in.Screen, title, route);

  std::vector<NetworkEvent> failed_requests;
  // What was pending before the action was thrown away at the top of the step, so these events
  // belong to the action and the settle wait.
  DriverEvents events = drainAndScrubEvents(needles, &failed_requests);
  std::optional<base::Error> failure;
  if (!acted) failure = acted.error();
  // Comes after the action's failure is stored, because the new text replaces it and carries it
  // along.
  if (events.Dialogs > kMaxStepDialogs) failure = dialogFlood(events.Dialogs, failure);
  Artifacts arts = captureStepArtifacts(ctx, seq, events);
  Collected collected = collectStepAttributions(ctx, step_id, request_id, needles);

  const bool include_elements = in.IncludeElements.value_or(true);
  std::vector<ElementSummary> elements;
  // A failed step needs the elements for its error text even when the caller did not ask for them;
  // the result further down still leaves them out in that case.
  if (include_elements || failure) elements = summarizeElements(ctx, needles);

  StepResult res;
  res.Status = model::kStepPassed;
  if (failure) {
    res.Error = RedactText(formatStepFailure(*failure, elements, in), needles);
    res.Status = model::kStepFailed;
    ++failed_steps_;
    // Only the first failure is kept, for example "explore step 1: tap [role=button name="Save"]:
    // no element matches the selector". It is already redacted.
    if (first_failure_.empty()) first_failure_ = base::Sprintf("%s step %d: %s", journey_id_, seq, res.Error);
  }
  const std::string surface = in.Surface.empty() ? std::string(model::kSurfaceScreen) : in.Surface;

  trace::Step rec;
  rec.ID = step_id;
  rec.Seq = seq;
  rec.Journey = journey_id_;
  rec.T = std::chrono::duration_cast<std::chrono::milliseconds>(started - wall_start_).count();
  rec.Dur = std::chrono::duration_cast<std::chrono::milliseconds>(settled - started).count();
  rec.Status = res.Status;
  rec.Error = res.Error;
  rec.Action = buildTraceAction(route, cfg_.Source, in);
  // A selector may name a secret too; none may reach the trace through the target.
  redactAction(&rec.Action, needles);
  // Added after redactAction, which is enough because formatServerEvent has already redacted these
  // texts.
  for (std::string& ev : collected.server_events) rec.Action.AssertedEvents.push_back(std::move(ev));
  rec.Nav = {nav_before, route};
  rec.Screen.emplace();
  rec.Screen->Name = screen;
  rec.Screen->Surface = surface;
  rec.Screen->Identity.Method = model::kIdentityStructural;
  rec.Screen->Identity.Key = screenKey(route, surface, in.Screen);
  rec.Artifacts = std::move(arts.list);
  rec.ProofLevel = collected.proof_level;
  // The step goes before its attributions so that readers of the trace meet the step first. On
  // failure the artifacts stay on disk and steps_ is not raised, but the number is used.
  if (auto st = writer_->Write(rec); !st) return base::Fail(base::Errorf("write step record: %w", st.error()));
  for (trace::Attribution& a : collected.records) {
    if (auto st = writer_->Write(a); !st) {
      return base::Fail(base::Errorf("write attribution record: %w", st.error()));
    }
  }
  ++steps_;
  attributions_ += static_cast<int64_t>(collected.records.size());

  res.RunID = run_id_;
  res.StepID = step_id;
  res.JourneyID = journey_id_;
  res.Seq = seq;
  res.URL = std::move(url);
  res.Route = std::move(route);
  res.Title = std::move(title);
  res.Screen = screen;
  // Depends on the action and not on the step's status, so a page that loaded and then opened too
  // many dialogs still reports what Navigate returned.
  res.HTTPStatus = acted ? *acted : 0;
  res.ScreenshotPath = std::move(arts.shot_path);
  res.TreePath = std::move(arts.tree_path);
  res.AttributionsCount = static_cast<int64_t>(collected.records.size());
  if (include_elements) res.Elements = std::move(elements);
  res.NetworkErrors = std::move(failed_requests);
  res.ConsoleErrors = std::move(events.Console);
  res.ProxyRefused = std::move(events.Refused);
  return res;
}

}  // namespace tandrel::recorder
