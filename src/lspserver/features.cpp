// What a document shows: ran lines, hovers, lenses, code actions and
// diagnostics, and the commands the editor runs.
#include "base/format.h"
#include "base/json_codec.h"
#include "components/kinds.h"
#include "lspserver/features.h"
#include "model/collab.h"
#include "lspserver/links.h"
#include "lspserver/project.h"
#include "lspserver/server.h"
#include "text/utf8.h"
#include "weburl/url.h"

namespace tandrel::lspserver {

namespace {

constexpr size_t kMaxLenses = 40;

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
  const std::vector<std::string_view> buffer = splitLines(*view.text);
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

bool declares(std::string_view line, std::string_view name) {
  if (name.empty()) return false;
  auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
    if (at > 0 && word(line[at - 1])) continue;
    const size_t after = at + name.size();
    if (after < line.size() && word(line[after])) continue;
    std::string_view rest = line.substr(after);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.empty() || std::string_view("({:=<").find(rest.front()) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

int64_t declarationAbove(const std::vector<std::string_view>& lines, int64_t line,
                         std::string_view name) {
  const int64_t n = static_cast<int64_t>(lines.size());
  const int64_t top = std::max<int64_t>(0, line - 12);
  for (int64_t l = std::min(line, n - 1); l >= top; --l) {
    if (declares(lines[static_cast<size_t>(l)], name)) return l;
  }
  return line;
}

std::vector<lensFunction> lensFunctions(const std::vector<function>& functions, const lineMap& m,
                                        const std::vector<std::string_view>& lines) {
  std::vector<lensFunction> out;
  for (const function& f : functions) {
    auto b = m.buffer(f.from);
    if (!b) continue;
    const int64_t at = declarationAbove(lines, *b, f.name);
    auto group = std::find_if(out.begin(), out.end(), [&](const lensFunction& g) { return g.at == at; });
    if (group != out.end()) {
      group->from = std::min(group->from, f.from);
      group->to = std::max(group->to, f.to);
      group->names.push_back(f.name);
    } else {
      out.push_back(lensFunction{at, f.from, f.to, {f.name}});
    }
  }
  return out;
}

namespace {

std::string counted(size_t n, std::string_view one, std::string_view many) {
  if (n == 1) return "1 " + std::string(one);
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out + " " + std::string(many);
}

constexpr std::string_view kDot = " \u00B7 ";

}  // namespace

std::string screensSaid(const store::Impact& impact) {
  return "Ran on " + counted(impact.Screens.size(), "screen", "screens") + " on " +
         counted(impact.Journeys.size(), "journey", "journeys");
}

std::string component::said() const {
  std::string out = tandrel::components::Title(kind);
  if (bare) out += " made in place";
  out += std::string(kDot) + "called at " + counted(static_cast<size_t>(places), "place", "places") + " on " +
         counted(static_cast<size_t>(screens), "screen", "screens");
  if (states > 0) out += std::string(kDot) + counted(static_cast<size_t>(states), "state", "states");
  return out;
}

std::vector<codeLens> componentLenses(const calls* c, std::string_view root, int64_t at,
                                      const std::vector<std::string>& names) {
  std::vector<codeLens> out;
  if (!c) return out;
  for (const std::string& name : names) {
    auto found = c->byName.find(name);
    if (found == c->byName.end()) continue;
    for (const component& comp : found->second) {
      codeLens lens;
      lens.Range = {{at, 0}, {at, 0}};
      lens.Command = {comp.said(), "tandrel.open",
                      {base::RawJson{jsonString(componentLink(root, comp.name, "", 0))}}};
      out.push_back(std::move(lens));
    }
  }
  return out;
}

std::string screenNames(size_t names, const store::Impact& impact) {
  std::vector<std::string> taken;
  for (size_t i = 0; i < impact.Screens.size(); ++i) {
    if (taken.size() == names) {
      taken.push_back(base::Sprintf("%d more", static_cast<int64_t>(impact.Screens.size() - names)));
      break;
    }
    std::string name = plain(impact.Screens[i].Name, 40);
    if (!name.empty()) taken.push_back(std::move(name));
  }
  std::string out;
  for (const std::string& t : taken) {
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

std::string stepWords(const stepCode& step, const model::LineStatus& how) {
  std::string out = "**";
  out += how == model::kLinePartial ? "Ran in part" : "Ran";
  out += "** in the step chosen in Tandrel";
  if (!step.label.empty()) out += ": " + md(plain(step.label, 120));
  if (!step.focus.FrameID.empty()) {
    out += std::string(kDot) + "[Show](" + frameLink(step.root, step.focus.FrameID) + ")";
  }
  return out;
}

std::string commentWords(const commentMark& mark) {
  std::string out = plain(mark.text, 100);
  if (!mark.kind.empty()) out = mark.kind + ": " + out;
  if (mark.state == model::kAnchorStale || mark.state == model::kAnchorChanged) {
    out += " (the code has changed since)";
  }
  return out;
}

std::vector<diagnostic> Server::commentDiagnostics(const base::Context& ctx,
                                                   const document& view) {
  std::vector<diagnostic> out;
  const std::vector<std::string_view> buffer = splitLines(*view.text);
  for (const commentMark& mark : view.p->commentsIn(view.rel)) {
    auto m = lines(ctx, mark.commit, view);
    auto r = mapRange(*m, mark.from, mark.to);
    if (!r) continue;
    diagnostic d;
    d.Range = wholeLines(buffer, r->first, r->second);
    d.Severity = 3;
    d.Code = "comment";
    d.CodeDescription = codeDescription{commentLink(mark.id)};
    d.Source = "Tandrel";
    d.Message = commentWords(mark);
    out.push_back(std::move(d));
  }
  return out;
}

std::string Server::screenWords(const base::Context& ctx, source& src, int64_t line,
                                const document& view) {
  auto fc = src.code(ctx, view.rel);
  if (!fc || (*fc)->commit.empty()) return "";
  auto captured = lines(ctx, (*fc)->commit, view)->capture(line);
  if (!captured) return "";
  store::CodeQuery q;
  q.File = view.rel;
  q.From = *captured + 1;
  q.To = *captured + 1;
  auto impact = (*fc)->screensRan(ctx, q);
  if (!impact || impact->Screens.empty()) return "";
  return "**" + screensSaid(*impact) + "**" + std::string(kDot) + md(screenNames(4, *impact)) +
         std::string(kDot) + "[Show in Tandrel](" +
         ranLink(src.root(), view.rel, "", *captured + 1, *captured + 1) + ")";
}

std::vector<std::string> Server::componentWords(const base::Context& ctx, source& src,
                                                int64_t line, const document& view) {
  std::vector<std::string> out;
  auto c = src.components(ctx);
  if (!c) return out;
  auto here = c->byFile.find(view.rel);
  if (here == c->byFile.end()) return out;
  auto fc = src.code(ctx, view.rel);
  if (!fc) return out;
  auto captured = lines(ctx, (*fc)->commit, view)->capture(line);
  if (!captured) return out;
  const auto& list = here->second;
  auto at = std::lower_bound(list.begin(), list.end(), *captured + 1,
                             [](const called& x, int64_t l) { return x.line < l; });
  for (; at != list.end() && at->line == *captured + 1; ++at) {
    out.push_back("**" + md(at->comp.name) + "**" + std::string(kDot) + md(at->comp.said()) +
                  std::string(kDot) + "[Show in Tandrel](" +
                  componentLink(src.root(), at->comp.name, view.rel, at->line) + ")");
  }
  return out;
}

std::optional<hover> Server::hoverAt(const base::Context& ctx, const std::string& uri,
                                     position at) {
  auto d = view(uri);
  if (!d) return std::nullopt;
  std::vector<std::string> paragraphs;
  for (const auto& step : d->p->shownSteps()) {
    auto f = step->files.find(d->rel);
    if (f == step->files.end()) continue;
    auto captured = lines(ctx, f->second.commit, *d)->capture(at.Line);
    if (!captured) continue;
    const auto& hits = f->second.lines;
    auto hit = std::lower_bound(hits.begin(), hits.end(), *captured + 1,
                                [](const model::LineHit& h, int64_t l) { return h.Line < l; });
    if (hit != hits.end() && hit->Line == *captured + 1) {
      paragraphs.push_back(stepWords(*step, hit->Status));
    }
  }
  for (const auto& src : d->p->sources()) {
    std::string words = screenWords(ctx, *src, at.Line, *d);
    if (!words.empty()) paragraphs.push_back(std::move(words));
    for (std::string& said : componentWords(ctx, *src, at.Line, *d)) paragraphs.push_back(std::move(said));
  }
  for (const commentMark& mark : d->p->commentsIn(d->rel)) {
    auto m = lines(ctx, mark.commit, *d);
    auto r = mapRange(*m, mark.from, mark.to);
    if (!r || r->first > at.Line || r->second < at.Line) continue;
    paragraphs.push_back("**Comment**" + std::string(kDot) + md(commentWords(mark)) +
                         std::string(kDot) + "[Open in Tandrel](" + commentLink(mark.id) + ")");
  }
  if (paragraphs.empty()) return std::nullopt;
  hover h;
  h.Contents.Kind = "markdown";
  for (const std::string& p : paragraphs) {
    if (!h.Contents.Value.empty()) h.Contents.Value += "\n\n";
    h.Contents.Value += p;
  }
  return h;
}

base::Result<std::string> Server::lenses(const base::Context& ctx, const std::string& uri) {
  auto d = view(uri);
  if (!d) return std::string("[]");
  struct loaded {
    std::shared_ptr<source> src;
    std::shared_ptr<fileCode> code;
    std::shared_ptr<const calls> called;
  };
  std::vector<loaded> sources;
  auto memo = std::make_shared<lensMemo>();
  bool whole = true;  // every load and query answered, so the answer can be kept
  for (const auto& src : d->p->sources()) {
    auto fc = src->code(ctx, d->rel);
    if (!fc) {
      whole = false;
      continue;
    }
    std::shared_ptr<const calls> c;
    if (!(*fc)->commit.empty()) {
      c = src->components(ctx);
      if (src->repo().empty() && (!c || c->failed)) whole = false;
    }
    memo->from.emplace_back(*fc, c);
    sources.push_back(loaded{src, *fc, std::move(c)});
  }
  if (whole && d->lenses && d->lenses->from.size() == memo->from.size() &&
      std::equal(memo->from.begin(), memo->from.end(), d->lenses->from.begin(),
                 [](const auto& a, const auto& b) {
                   return a.first.lock() == b.first.lock() && a.second.lock() == b.second.lock();
                 })) {
    return d->lenses->json;
  }

  std::vector<codeLens> out;
  std::vector<std::string_view> buffer;
  if (!sources.empty()) buffer = splitLines(*d->text);
  for (const loaded& l : sources) {
    if (out.size() >= kMaxLenses) break;
    const fileCode& fc = *l.code;
    if (fc.commit.empty()) continue;
    auto m = lines(ctx, fc.commit, *d);
    for (const lensFunction& g : lensFunctions(fc.functions, *m, buffer)) {
      if (out.size() >= kMaxLenses) break;
      auto impact = l.code->rangeScreens(ctx, d->rel, g.from, g.to);
      if (!impact) whole = false;
      if (impact && !impact->Screens.empty()) {
        codeLens lens;
        lens.Range = {{g.at, 0}, {g.at, 0}};
        lens.Command = {screensSaid(*impact), "tandrel.open",
                        {base::RawJson{jsonString(ranLink(l.src->root(), d->rel, "", g.from, g.to))}}};
        out.push_back(std::move(lens));
      }
      for (codeLens& lens : componentLenses(l.called.get(), l.src->root(), g.at, g.names)) {
        out.push_back(std::move(lens));
      }
    }
  }
  if (out.size() > kMaxLenses) out.resize(kMaxLenses);
  auto json = listJson(out);
  if (!json || !whole) return json;
  memo->json = *json;
  std::lock_guard lock(mu_);
  auto it = docs_.find(uri);
  if (it != docs_.end() && it->second.serial == d->serial && it->second.text == d->text) {
    it->second.lenses = std::move(memo);
  }
  return json;
}

std::vector<codeAction> Server::codeActions(const base::Context& ctx, const std::string& uri,
                                            position start, position end) {
  std::vector<codeAction> out;
  auto d = view(uri);
  if (!d) return out;
  auto add = [&](std::string title, std::string name, std::string arg) {
    command cmd{title, std::move(name), {base::RawJson{jsonString(arg)}}};
    out.push_back(codeAction{std::move(title), std::move(cmd)});
  };
  int64_t last = end.Line;
  if (end.Line > start.Line && end.Character == 0) --last;
  for (const auto& src : d->p->sources()) {
    auto fc = src->code(ctx, d->rel);
    if (!fc || (*fc)->commit.empty()) continue;
    auto m = lines(ctx, (*fc)->commit, *d);
    const auto from = m->capture(start.Line), to = m->capture(last);
    if (!from || !to) continue;
    add("Show the Screens That Ran This in Tandrel", "tandrel.open",
        ranLink(src->root(), d->rel, "", *from + 1, *to + 1));
  }
  auto shown = d->p->shownSteps();
  if (!shown.empty()) {
    const stepCode& first = *shown.front();
    if (!first.focus.FrameID.empty()) {
      add("Show the Chosen Step in Tandrel", "tandrel.open",
          frameLink(first.root, first.focus.FrameID));
    }
    add("Stop Showing the Chosen Step's Code", "tandrel.hideStep", d->p->dir());
  }
  for (const commentMark& mark : d->p->commentsIn(d->rel)) {
    auto m = lines(ctx, mark.commit, *d);
    auto r = mapRange(*m, mark.from, mark.to);
    if (!r || r->first > last || r->second < start.Line) continue;
    add("Open the Comment in Tandrel: " + plain(mark.text, 40), "tandrel.open",
        commentLink(mark.id));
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
  std::vector<diagnostic> all = commentDiagnostics(ctx, *d);
  if (!decorations) {
    for (diagnostic& fade : fadeDiagnostics(ctx, *d)) all.push_back(std::move(fade));
  }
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
