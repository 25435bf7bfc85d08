// The language server: its options, the main loop and reader task, the
// dispatcher of the protocol's lifecycle messages, one task per request under
// a deadline, the workspace projects and the open documents.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"
#include "lspserver/conn.h"
#include "lspserver/linemap.h"
#include "lspserver/logger.h"
#include "lspserver/stream.h"
#include "lspserver/tasks.h"
#include "lspserver/wire.h"
#include "project/project.h"
#include "model/capture.h"
#include "project/stores.h"

namespace tandrel::lspserver {

class workspaceProject;
class source;
struct fileCode;
struct calls;

// A lens answer and what it was made from, per source in order; it holds
// while the text and those loads are the same, since nothing in it can change
// without one of them being replaced.
struct lensMemo {
  std::vector<std::pair<std::weak_ptr<fileCode>, std::weak_ptr<const calls>>> from;
  std::string json;
};

struct Options {
  // Sent as serverInfo.version; left out when empty.
  std::string Version;
  // Null: warnings and up on standard error.
  std::optional<Logger> Log;
  // Null: project::ResolveProject.
  std::function<base::Result<tandrel::project::Project>(const base::Context&, std::string_view folder)>
      Resolve;
  // Null: the store's Open.
  tandrel::project::StoreOpener Open;
  // 400 ms and 10 s when zero or less.
  base::Clock::duration Poll{0};
  base::Clock::duration CallTimeout{0};
  // Opens a link when the editor cannot; null: such links are only reported.
  std::function<base::Status(std::string_view link)> OpenURL;
};

// What the handshake learned about the editor.
struct clientCaps {
  bool showDocument = false;
  bool lensRefresh = false;
  bool decorations = false;
  std::vector<std::string> initialFolder;
};

// One open document.
struct document {
  std::string uri;
  std::string path;
  int64_t version = 0;
  // Shared, so a view of a long file copies no text.
  std::shared_ptr<const std::string> text;
  std::shared_ptr<workspaceProject> p;  // null: in no workspace project
  std::string rel;             // "/"-separated, relative to the project's folder
  // Line maps of the current text, by captured commit; emptied on every change.
  std::map<std::string, std::shared_ptr<const lineMap>> maps;
  // Tells a document apart from a later one opened under the same URI.
  uint64_t serial = 0;
  // The last lens answer of this text; cleared on every change.
  std::shared_ptr<const lensMemo> lenses;
};

// The lines that ran in the shown steps, laid over a document.
struct ranInDocument {
  std::map<int64_t, model::LineStatus> lines;  // buffer line → status
  bool covered = false;
  std::string label;
};

class Server {
 public:
  static std::unique_ptr<Server> New(Options opts);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves until "exit", the end of the input or the cancellation; then stops
  // every task and closes the projects. Errors: the reader's failures other
  // than the end of input, and replies of the main loop that cannot be written.
  base::Status Run(const base::Context& ctx, Input& in, Output& out);

 private:
  explicit Server(Options opts);

  base::Status handle(const message& m);
  void request(message m);
  base::Result<std::string> answer(const base::Context& ctx, const message& m,
                                   std::optional<rpcError>& failure);
  base::Status initialize(const message& m);
  void start();
  void close();
  void say(int64_t type, std::string_view text);

  // Documents.
  void opened(std::string uri, int64_t version, std::string text);
  void changed(const std::string& uri, int64_t version, std::string text);
  void closed(const std::string& uri);
  void place(document& d);  // under mu_
  std::optional<document> view(const std::string& uri);
  void publishSoon(const document& d);
  void readSoon(const document& d);
  void publish(const base::Context& ctx, const std::string& uri);
  // The map from the file at commit to the viewed text; the identity when
  // the captured text cannot be read.
  std::shared_ptr<const lineMap> lines(const base::Context& ctx, const std::string& commit,
                                       const document& view);

  // Projects.
  void watch(std::shared_ptr<workspaceProject> p);
  void refresh(const base::Context& ctx, const std::shared_ptr<workspaceProject>& p, bool lenses_changed);

  // Features.
  ranInDocument stepLines(const base::Context& ctx, const document& view);
  std::vector<diagnostic> fadeDiagnostics(const base::Context& ctx, const document& view);
  std::vector<diagnostic> commentDiagnostics(const base::Context& ctx, const document& view);
  std::string screenWords(const base::Context& ctx, source& src, int64_t line,
                          const document& view);
  std::vector<std::string> componentWords(const base::Context& ctx, source& src, int64_t line,
                                          const document& view);
  ranLinesResult ranLines(const base::Context& ctx, const std::string& uri);
  std::optional<hover> hoverAt(const base::Context& ctx, const std::string& uri, position at);
  // The JSON of the lens list, answered from the document's memo while it holds.
  base::Result<std::string> lenses(const base::Context& ctx, const std::string& uri);
  std::vector<codeAction> codeActions(const base::Context& ctx, const std::string& uri,
                                      position start, position end);

  // Commands and links.
  base::Status execute(const base::Context& ctx, std::string_view name,
                       const std::vector<base::RawJson>& args);
  base::Status openLink(const std::string& link);

  Options opts_;
  Logger log_;
  std::unique_ptr<conn> c_;
  base::Context ctx_;
  base::CancelFunc cancel_;
  taskGroup wg_;

  std::mutex mu_;
  bool initialized_ = false;
  bool shutdown_ = false;
  clientCaps caps_;
  std::vector<std::shared_ptr<workspaceProject>> projects_;
  std::map<std::string, document> docs_;
  uint64_t serials_ = 0;
};

}  // namespace tandrel::lspserver
