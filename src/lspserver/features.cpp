// What a document shows: ran lines, hovers, lenses, code actions and
// diagnostics, and the commands the editor runs.
#include "base/format.h"
#include "base/json_codec.h"
#include "lspserver/links.h"
#include "lspserver/project.h"
#include "lspserver/server.h"
#include "weburl/url.h"

namespace tandrel::lspserver {

ranLinesResult Server::ranLines(const base::Context&, const std::string& uri) {
  ranLinesResult out;
  auto d = view(uri);
  if (!d || !d->p->showsStep()) return out;
  // The step's captured lines come from the step source; until it has
  // loaded them nothing is known to have run.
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
  if (d->p->showsStep()) {
    focusParams note = d->p->focusNote();
    if (note.Step && !note.Step->FrameID.empty()) {
      add("Show the Chosen Step in Tandrel", "tandrel.open",
          frameLink(d->p->proj().RootCommit, note.Step->FrameID));
    }
    add("Stop Showing the Chosen Step's Code", "tandrel.hideStep", d->p->dir());
  }
  return out;
}

void Server::publish(const base::Context&, const std::string& uri) {
  auto d = view(uri);
  if (!d) return;
  publishDiagnosticsParams params{uri, d->version, {}};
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
