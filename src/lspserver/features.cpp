// What a document shows: ran lines, hovers, lenses, code actions and
// diagnostics, and the commands the editor runs.
#include "base/format.h"
#include "base/json_codec.h"
#include "lspserver/links.h"
#include "lspserver/project.h"
#include "lspserver/server.h"
#include "text/utf8.h"
#include "weburl/url.h"

namespace tandrel::lspserver {

namespace {

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t nl = text.find('\n');
    out.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) return out;
    text.remove_prefix(nl + 1);
  }
}

// UTF-16 code units of a line, a final carriage return left out.
int64_t utf16Length(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  int64_t n = 0;
  while (!line.empty()) {
    const text::Decoded d = text::DecodeRune(line);
    line.remove_prefix(d.size);
    n += d.rune >= 0x10000 ? 2 : 1;
  }
  return n;
}

// From character 0 of the first line to the end of the last; 0 when the last
// line lies outside the buffer.
range wholeLines(const std::vector<std::string_view>& lines, int64_t first, int64_t last) {
  range r;
  r.Start = {first, 0};
  r.End = {last, last >= 0 && last < static_cast<int64_t>(lines.size())
                     ? utf16Length(lines[static_cast<size_t>(last)])
                     : 0};
  return r;
}

}  // namespace

ranInDocument Server::stepLines(const base::Context& ctx, const document& view) {
  ranInDocument out;
  for (const auto& step : view.p->shownSteps()) {
    auto f = step->files.find(view.rel);
    if (f == step->files.end()) continue;
    if (out.label.empty()) out.label = step->label;
    auto m = lines(ctx, f->second.commit, view);
    for (const model::LineHit& hit : f->second.lines) {
      auto b = m->buffer(hit.Line);
      if (!b) continue;
      auto [it, added] = out.lines.emplace(*b, hit.Status);
      if (!added) it->second = strongerStatus(it->second, hit.Status);
    }
    if (f->second.covered) out.covered = true;
  }
  return out;
}

ranLinesResult Server::ranLines(const base::Context& ctx, const std::string& uri) {
  ranLinesResult out;
  auto d = view(uri);
  if (!d) return out;
  ranInDocument ran = stepLines(ctx, *d);
  for (const auto& [line, status] : ran.lines) {
    out.Lines.push_back(ranLine{line, status == model::kLineFull      ? "full"
                                      : status == model::kLinePartial ? "partly"
                                                                      : "ran"});
  }
  out.Covered = ran.covered;
  return out;
}

std::vector<diagnostic> Server::fadeDiagnostics(const base::Context& ctx, const document& view) {
  std::vector<diagnostic> out;
  ranInDocument ran = stepLines(ctx, view);
  if (!ran.covered) return out;
  std::string message = "Didn't run in the step chosen in Tandrel";
  if (!ran.label.empty()) message += ": " + plain(ran.label, 120);
  const std::vector<std::string_view> buffer = splitLines(view.text);
  const int64_t n = static_cast<int64_t>(buffer.size());
  for (int64_t line = 0; line < n;) {
    if (ran.lines.contains(line)) {
      ++line;
      continue;
    }
    int64_t last = line;
    while (last + 1 < n && !ran.lines.contains(last + 1)) ++last;
    diagnostic d;
    d.Range = wholeLines(buffer, line, last);
    d.Severity = 4;
    d.Source = "Tandrel";
    d.Message = message;
    d.Tags = {1};
    out.push_back(std::move(d));
    line = last + 1;
  }
  return out;
}

std::optional<hover> Server::hoverAt(const base::Context&, const std::string& uri, position) {
  if (!view(uri)) return std::nullopt;
  return std::nullopt;
}

std::vector<codeLens> Server::lenses(const base::Context&, const std::string& uri) {
  if (!view(uri)) return {};
  return {};
}

std::vector<codeAction> Server::codeActions(const base::Context&, const std::string& uri,
                                            position, position) {
  std::vector<codeAction> out;
  auto d = view(uri);
  if (!d) return out;
  auto add = [&](std::string title, std::string name, std::string arg) {
    command cmd{title, std::move(name), {base::RawJson{jsonString(arg)}}};
    out.push_back(codeAction{std::move(title), std::move(cmd)});
  };
  auto shown = d->p->shownSteps();
  if (!shown.empty()) {
    const stepCode& first = *shown.front();
    if (!first.focus.FrameID.empty()) {
      add("Show the Chosen Step in Tandrel", "tandrel.open",
          frameLink(first.root, first.focus.FrameID));
    }
    add("Stop Showing the Chosen Step's Code", "tandrel.hideStep", d->p->dir());
  }
  return out;
}

void Server::publish(const base::Context& ctx, const std::string& uri) {
  bool decorations = false;
  {
    std::lock_guard lock(mu_);
    decorations = caps_.decorations;
  }
  auto d = view(uri);
  if (!d) return;
  std::vector<diagnostic> all;
  if (!decorations) all = fadeDiagnostics(ctx, *d);
  {
    std::lock_guard lock(mu_);
    auto it = docs_.find(uri);
    if (it == docs_.end() || it->second.serial != d->serial) return;
  }
  publishDiagnosticsParams params{uri, d->version, std::move(all)};
  if (base::Status sent = c_->notify("textDocument/publishDiagnostics", base::ToJson(params));
      !sent) {
    log_.Warn("publish diagnostics", "err", sent.error());
  }
}

base::Status Server::execute(const base::Context& ctx, std::string_view name,
                             const std::vector<base::RawJson>& args) {
  std::string arg;
  if (args.size() != 1 || !args[0].text.starts_with('"') || !base::FromJson(args[0].text, arg)) {
    return base::Fail(base::Errorf("%s takes one string", name));
  }
  if (name == "tandrel.open") {
    auto u = weburl::Parse(arg);
    if (!u || u->scheme != "tandrel") {
      return base::Fail(base::Errorf("%s opens only tandrel:// links", name));
    }
    return openLink(arg);
  }
  if (name == "tandrel.hideStep") {
    std::shared_ptr<workspaceProject> found;
    {
      std::lock_guard lock(mu_);
      for (const auto& p : projects_) {
        if (p->dir() == arg) found = p;
      }
    }
    if (!found) return base::Fail(base::Errorf("no Tandrel project at %s", arg));
    found->hide();
    refresh(ctx, found, false);
    return base::Ok();
  }
  return base::Fail(base::Errorf("tandrel lsp has no command %s", name));
}

base::Status Server::openLink(const std::string& link) {
  bool show_document = false;
  {
    std::lock_guard lock(mu_);
    show_document = caps_.showDocument;
  }
  if (show_document) {
    return c_->ask("window/showDocument", base::ToJson(showDocumentParams{link, true}));
  }
  if (opts_.OpenURL) {
    if (base::Status opened = opts_.OpenURL(link); !opened) {
      say(1, "Couldn't open Tandrel: " + opened.error().Message());
    }
    return base::Ok();
  }
  say(2, "This editor can't open Tandrel's links. Open " + link + " yourself.");
  return base::Ok();
}

}  // namespace tandrel::lspserver
