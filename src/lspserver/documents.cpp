// The open documents: their texts, versions and workspace projects.
#include "lspserver/project.h"
#include "lspserver/source.h"
#include "lspserver/server.h"
#include "lspserver/uri.h"
#include "paths/paths.h"

namespace tandrel::lspserver {

void Server::opened(std::string uri, int64_t version, std::string text) {
  auto path = fileOf(uri);
  if (!path) return;
  document copy;
  {
    std::lock_guard lock(mu_);
    document& d = docs_[uri];
    d = document{uri, *path, version, std::make_shared<const std::string>(std::move(text)),
                 nullptr, "", {}, ++serials_, nullptr};
    place(d);
    copy = d;
  }
  publishSoon(copy);
  readSoon(copy);
}

void Server::changed(const std::string& uri, int64_t version, std::string text) {
  document copy;
  {
    std::lock_guard lock(mu_);
    auto it = docs_.find(uri);
    if (it == docs_.end()) return;
    it->second.version = version;
    it->second.text = std::make_shared<const std::string>(std::move(text));
    it->second.maps.clear();
    it->second.lenses = nullptr;
    copy = it->second;
  }
  publishSoon(copy);
}

void Server::closed(const std::string& uri) {
  std::shared_ptr<workspaceProject> p;
  {
    std::lock_guard lock(mu_);
    auto it = docs_.find(uri);
    if (it == docs_.end()) return;
    p = it->second.p;
    docs_.erase(it);
  }
  if (!p) return;
  publishDiagnosticsParams clear{uri, std::nullopt, {}};
  if (base::Status sent = c_->notify("textDocument/publishDiagnostics", base::ToJson(clear));
      !sent) {
    log_.Warn("clear diagnostics", "err", sent.error());
  }
}

// On Linux "\" is a byte of a file name, so the relative path keeps it.
void Server::place(document& d) {
  for (const auto& p : projects_) {
    auto rel = paths::Rel(p->dir(), d.path);
    if (!rel || *rel == ".." || rel->starts_with("../")) continue;
    d.p = p;
    d.rel = *rel;
    return;
  }
}

std::optional<document> Server::view(const std::string& uri) {
  std::lock_guard lock(mu_);
  auto it = docs_.find(uri);
  if (it == docs_.end() || !it->second.p) return std::nullopt;
  return it->second;
}

std::shared_ptr<const lineMap> Server::lines(const base::Context& ctx, const std::string& commit,
                                             const document& view) {
  {
    std::lock_guard lock(mu_);
    auto it = docs_.find(view.uri);
    if (it != docs_.end() && it->second.serial == view.serial &&
        it->second.version == view.version) {
      auto m = it->second.maps.find(commit);
      if (m != it->second.maps.end()) return m->second;
    }
  }
  auto text = view.p->captured(ctx, commit, view.rel);
  if (!text) {
    log_.Info("read the captured file", "file", view.rel, "commit", commit, "err", text.error());
  }
  auto m = std::make_shared<const lineMap>(newLineMap(text ? *text : *view.text, *view.text));
  std::lock_guard lock(mu_);
  auto it = docs_.find(view.uri);
  if (it != docs_.end() && it->second.serial == view.serial &&
      it->second.version == view.version) {
    it->second.maps[commit] = m;
  }
  return m;
}

// Lenses and hovers that follow find the file code loaded or on its way.
void Server::readSoon(const document& d) {
  if (!d.p) return;
  wg_.Go([this, p = d.p, rel = d.rel] {
    auto [ctx, cancel] = base::WithTimeout(ctx_, opts_.CallTimeout);
    for (const auto& src : p->sources()) (void)src->code(ctx, rel);
    cancel();
  });
}

void Server::publishSoon(const document& d) {
  if (!d.p) return;
  wg_.Go([this, uri = d.uri] {
    auto [ctx, cancel] = base::WithTimeout(ctx_, opts_.CallTimeout);
    publish(ctx, uri);
    cancel();
  });
}

}  // namespace tandrel::lspserver
