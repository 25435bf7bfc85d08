// The server's main loop, reader task, dispatcher and request tasks.
#include "lspserver/server.h"

#include <execinfo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/scope_exit.h"
#include "lspserver/project.h"
#include "lspserver/uri.h"
#include "lspserver/wire.h"
#include "paths/paths.h"

namespace tandrel::lspserver {

namespace {

// handle's answer to "exit": Run then ends without an error.
const base::Error errExit = base::Sentinel("exit");

constexpr auto kDefaultPoll = std::chrono::milliseconds(400);
constexpr auto kDefaultCallTimeout = std::chrono::seconds(10);
constexpr auto kResolveLimit = std::chrono::seconds(30);

// Decodes a message's parameters; absent parameters read as null.
template <class T>
base::Status decodeParams(const message& m, T& out) {
  return base::FromJson(m.Params.text.empty() ? std::string_view("null") : m.Params.text, out);
}

// The stack of the calling thread, one frame a line.
std::string stackTrace() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, n);
  if (names == nullptr) return "";
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += names[i];
    out += '\n';
  }
  std::free(names);
  return out;
}

std::optional<std::string> folderOf(std::string_view uri) {
  if (uri.empty()) return std::nullopt;
  return fileOf(uri);
}

}  // namespace

Server::Server(Options opts)
    : opts_(std::move(opts)), log_(opts_.Log ? *opts_.Log : Logger::Stderr(LogLevel::kWarn)) {
  if (!opts_.Resolve) opts_.Resolve = tandrel::project::ResolveProject;
  if (opts_.Poll <= base::Clock::duration::zero()) opts_.Poll = kDefaultPoll;
  if (opts_.CallTimeout <= base::Clock::duration::zero()) opts_.CallTimeout = kDefaultCallTimeout;
}

std::unique_ptr<Server> Server::New(Options opts) {
  return std::unique_ptr<Server>(new Server(std::move(opts)));
}

Server::~Server() = default;

base::Status Server::Run(const base::Context& parent, Input& in, Output& out) {
  auto [ctx, cancel] = base::WithCancel(parent);
  ctx_ = ctx;
  cancel_ = cancel;
  c_ = std::make_unique<conn>(in, out);
  base::Chan<message> msgs(0);
  base::Chan<base::Error> errs(1);

  std::thread reader([this, &msgs, &errs, ctx = ctx_] {
    for (;;) {
      auto m = c_->read();
      if (m) {
        if (base::Select({msgs.SendCase(std::move(*m)), ctx.Case()}) != 0) return;
        continue;
      }
      if (const rpcError* failure = parseFailure(m.error())) {
        if (base::Status sent = c_->reply(base::RawJson{"null"}, std::string("null"), *failure);
            !sent) {
          log_.Warn("reply", "method", "", "err", sent.error());
        }
        continue;
      }
      if (base::Is(m.error(), ErrOverLimit)) {
        log_.Warn("dropped a message", "err", m.error());
        continue;
      }
      errs.TrySend(m.error());
      return;
    }
  });
  // The reader is stopped only after every task has ended and the projects
  // are closed; interrupting its read lets it be joined.
  base::ScopeExit stop([&] {
    close();
    in.Interrupt();
    reader.join();
  });

  for (;;) {
    std::optional<message> m;
    std::optional<base::Error> failed;
    const int got = base::Select({msgs.RecvCase(&m), errs.RecvCase(&failed), ctx_.Case()});
    if (got == 0 && m) {
      base::Status handled = handle(*m);
      if (handled) continue;
      if (base::Is(handled.error(), errExit)) return base::Ok();
      return handled;
    }
    if (got == 1 && failed) {
      if (base::Is(*failed, ErrEOF)) return base::Ok();
      return base::Fail(*failed);
    }
    return base::Ok();
  }
}

base::Status Server::handle(const message& m) {
  if (m.Method.empty()) return base::Ok();
  if (m.Method == "exit") return base::Fail(errExit);
  if (m.Method == "initialize") return initialize(m);
  bool initialized = false;
  bool shutdown = false;
  {
    std::lock_guard lock(mu_);
    initialized = initialized_;
    shutdown = shutdown_;
  }
  const bool is_request = isRequest(m);
  if (!initialized) {
    if (!is_request) return base::Ok();
    return c_->reply(m.ID, std::string("null"), rpcError{kServerNotInitialized, "initialize first"});
  }
  if (m.Method == "shutdown") {
    {
      std::lock_guard lock(mu_);
      shutdown_ = true;
    }
    if (!is_request) return base::Ok();
    return c_->reply(m.ID, std::string("null"), std::nullopt);
  }
  if (shutdown && is_request) {
    return c_->reply(m.ID, std::string("null"),
                     rpcError{kInvalidRequest, "the server is shutting down"});
  }
  if (m.Method == "initialized") {
    start();
    return base::Ok();
  }
  if (m.Method == "textDocument/didOpen") {
    didOpenParams p;
    if (decodeParams(m, p)) {
      opened(std::move(p.TextDocument.URI), p.TextDocument.Version,
             std::move(p.TextDocument.Text));
    }
    return base::Ok();
  }
  if (m.Method == "textDocument/didChange") {
    didChangeParams p;
    if (decodeParams(m, p) && !p.ContentChanges.empty()) {
      contentChange& last = p.ContentChanges.back();
      if (last.Range.text.empty() || last.Range.text == "null") {
        changed(p.TextDocument.URI, p.TextDocument.Version, std::move(last.Text));
      }
    }
    return base::Ok();
  }
  if (m.Method == "textDocument/didClose") {
    didCloseParams p;
    if (decodeParams(m, p)) closed(p.TextDocument.URI);
    return base::Ok();
  }
  if (is_request) wg_.Go([this, m] { request(m); });
  return base::Ok();
}

void Server::request(message m) {
  auto [ctx, cancel] = base::WithTimeout(ctx_, opts_.CallTimeout);
  base::ScopeExit release([cancel = cancel] { cancel(); });
  std::optional<rpcError> failure;
  base::Result<std::string> result = std::string("null");
  std::optional<std::string> panic;
  try {
    result = answer(ctx, m, failure);
  } catch (const std::exception& e) {
    panic = e.what();
  } catch (...) {
    panic = "an exception of unknown type";
  }
  if (panic) {
    log_.Error("request panicked", "method", m.Method, "panic", *panic, "stack", stackTrace());
    failure = rpcError{kInternalError,
                       m.Method + " failed inside tandrel lsp. This is a bug in Tandrel"};
  }
  if (base::Status sent = c_->reply(m.ID, result, failure); !sent) {
    log_.Warn("reply", "method", m.Method, "err", sent.error());
  }
}

base::Result<std::string> Server::answer(const base::Context& ctx, const message& m,
                                         std::optional<rpcError>& failure) {
  auto decode = [&](auto& params) {
    if (base::Status st = decodeParams(m, params); !st) {
      failure = rpcError{kInvalidParams, st.error().Message()};
      return false;
    }
    return true;
  };
  if (m.Method == "tandrel/ranLines") {
    ranLinesParams p;
    if (!decode(p)) return std::string("null");
    return base::ToJson(ranLines(ctx, p.TextDocument.URI));
  }
  if (m.Method == "textDocument/hover") {
    textDocumentPositionParams p;
    if (!decode(p)) return std::string("null");
    auto h = hoverAt(ctx, p.TextDocument.URI, p.Position);
    if (!h) return std::string("null");
    return base::ToJson(*h);
  }
  if (m.Method == "textDocument/codeLens") {
    codeLensParams p;
    if (!decode(p)) return std::string("null");
    return lenses(ctx, p.TextDocument.URI);
  }
  if (m.Method == "textDocument/codeAction") {
    codeActionParams p;
    if (!decode(p)) return std::string("null");
    return listJson(codeActions(ctx, p.TextDocument.URI, p.Range.Start, p.Range.End));
  }
  if (m.Method == "workspace/executeCommand") {
    executeCommandParams p;
    if (!decode(p)) return std::string("null");
    if (base::Status done = execute(ctx, p.Command, p.Arguments); !done) {
      failure = rpcError{kInvalidParams, done.error().Message()};
    }
    return std::string("null");
  }
  failure = rpcError{kMethodNotFound, "tandrel lsp doesn't serve " + m.Method};
  return std::string("null");
}

base::Status Server::initialize(const message& m) {
  initializeParams p;
  if (base::Status st = decodeParams(m, p); !st) {
    return c_->reply(m.ID, std::string("null"), rpcError{kInvalidParams, st.error().Message()});
  }
  std::vector<std::string> folders;
  for (const workspaceFolder& f : p.WorkspaceFolders) {
    if (auto path = folderOf(f.URI)) folders.push_back(*path);
  }
  if (folders.empty()) {
    if (auto path = folderOf(p.RootURI)) {
      folders.push_back(*path);
    } else if (paths::IsAbs(p.RootPath)) {
      folders.push_back(paths::Clean(p.RootPath));
    }
  }
  {
    std::lock_guard lock(mu_);
    caps_.showDocument = p.Capabilities.Window.ShowDocument.Support;
    caps_.lensRefresh = p.Capabilities.Workspace.CodeLens.RefreshSupport;
    caps_.decorations = p.Capabilities.Experimental.Tandrel.Decorations;
    caps_.initialFolder = std::move(folders);
    initialized_ = true;
  }
  initializeResult r;
  r.Capabilities.TextDocumentSync = {true, 1};
  r.Capabilities.HoverProvider = true;
  r.Capabilities.CodeLensProvider = codeLensOptions{false};
  r.Capabilities.CodeActionProvider = true;
  r.Capabilities.ExecuteCommandProvider =
      executeCommandOptions{{"tandrel.open", "tandrel.hideStep"}};
  r.ServerInfo = {"tandrel", opts_.Version};
  return c_->reply(m.ID, base::ToJson(r), std::nullopt);
}

void Server::start() {
  std::vector<std::string> folders;
  {
    std::lock_guard lock(mu_);
    folders = caps_.initialFolder;
  }
  for (const std::string& folder : folders) {
    auto [ctx, cancel] = base::WithTimeout(ctx_, kResolveLimit);
    auto resolved = opts_.Resolve(ctx, folder);
    cancel();
    if (!resolved) {
      log_.Info("no Tandrel project", "folder", folder, "err", resolved.error());
      continue;
    }
    auto p = std::make_shared<workspaceProject>(folder, std::move(*resolved), opts_.Open,
                                                background{ctx_, &wg_});
    {
      std::lock_guard lock(mu_);
      projects_.push_back(p);
      std::stable_sort(projects_.begin(), projects_.end(), [](const auto& a, const auto& b) {
        return a->dir().size() > b->dir().size();
      });
      // A document placed in an outer folder while the inner one was still
      // being resolved moves to the inner one, which is where it belongs.
      for (auto& [uri, d] : docs_) {
        if (!d.p || d.p->dir().size() < p->dir().size()) place(d);
      }
    }
    wg_.Go([this, p] { watch(p); });
  }
}

void Server::close() {
  if (cancel_) cancel_();
  wg_.Wait();
  std::lock_guard lock(mu_);
  for (const auto& p : projects_) p->close(log_);
}

void Server::say(int64_t type, std::string_view text) {
  if (base::Status sent =
          c_->notify("window/showMessage", base::ToJson(showMessageParams{type, std::string(text)}));
      !sent) {
    log_.Warn("show a message", "err", sent.error());
  }
}

void Server::watch(std::shared_ptr<workspaceProject> p) {
  for (int64_t pass = 0;; ++pass) {
    {
      auto [ctx, cancel] = base::WithTimeout(ctx_, opts_.CallTimeout);
      const bool every_fifth = pass % 5 == 0;
      const bool focus_changed = p->pollFocus();
      const bool data_changed = every_fifth && p->own().pollVersion(ctx);
      if (focus_changed || data_changed) {
        if (base::Status loaded = p->own().loadStep(ctx); !loaded) {
          log_.Warn("load the chosen step", "err", loaded.error());
        }
      }
      if (data_changed) {
        if (base::Status loaded = p->loadComments(ctx); !loaded) {
          log_.Warn("load comments", "err", loaded.error());
        }
      }
      const bool foreign_changed = every_fifth && p->pollForeign(ctx, log_);
      if (focus_changed || data_changed || foreign_changed) {
        refresh(ctx, p, data_changed || foreign_changed);
      }
      cancel();
    }
    if (ctx_.WaitDone(opts_.Poll)) return;
  }
}

void Server::refresh(const base::Context& ctx, const std::shared_ptr<workspaceProject>& p,
                     bool lenses_changed) {
  std::vector<std::string> uris;
  bool lens_refresh = false;
  bool decorations = false;
  {
    std::lock_guard lock(mu_);
    for (const auto& [uri, d] : docs_) {
      if (d.p == p) uris.push_back(uri);
    }
    lens_refresh = caps_.lensRefresh;
    decorations = caps_.decorations;
  }
  for (const std::string& uri : uris) publish(ctx, uri);
  if (decorations) {
    if (base::Status sent = c_->notify("tandrel/focus", base::ToJson(p->focusNote())); !sent) {
      log_.Warn("notify the step", "err", sent.error());
    }
  }
  if (lenses_changed && lens_refresh) {
    if (base::Status sent = c_->ask("workspace/codeLens/refresh", std::string("null")); !sent) {
      log_.Warn("refresh code lenses", "err", sent.error());
    }
  }
}

}  // namespace tandrel::lspserver
