// The MCP server of one repository's project: its options, the agent's
// identity, the call frame every tool body runs in (store wait, time-out,
// crash guard, error wording), the registered tools and the session over the
// line transport.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "base/slog.h"
#include "gitx/head_stamp.h"
#include "model/capture.h"
#include "project/project.h"
#include "project/stores.h"

namespace tandrel::behavior {
class Index;
class Baseline;
struct CaptureFreshness;
}

namespace tandrel::behavior {
struct ComponentBindings;
}

namespace tandrel::components::kept {
struct Loaded;
}

namespace tandrel::mcpserver {
struct KeptFrame;
}

namespace tandrel::recorder {
class Driver;
class Session;
}

namespace tandrel::mcpserver {

class Input;
class Output;

struct Options {
  project::Project Project;
  std::string Agent;
  std::chrono::nanoseconds CallTimeout{};  // 20 s when zero or negative
  std::chrono::nanoseconds OpenTimeout{};  // 10 s when zero or negative
  int64_t MaxReplyBytes = 0;               // 2,097,152 when zero or negative
  std::string Version;                     // "0.1.0" when empty
  base::Logger Logger;                     // drops every record when not given
  bool Record = false;
  std::vector<std::string> AllowedHosts;
  std::string BrowserPath;
  std::string CEFHost;
  // The recorder's driver for every recording session in place of its own;
  // tests pass a fake one.
  std::shared_ptr<recorder::Driver> RecordDriver;
  // How the store is opened; null is the store's Open. Tests pass a slow one.
  project::StoreOpener Open;
};

struct Identity {
  std::string kind;  // "agent"
  std::string actorName;
  std::string name;  // written as the author of thread entries
};

// A tool call's outcome as the agent receives it.
struct ToolResult {
  bool isError = false;
  std::string text;        // the one text item
  std::string structured;  // JSON of the output record; empty on an error
};

// The hints a tool is listed with.
struct Annotations {
  std::optional<bool> destructiveHint;
  bool idempotentHint = false;
  bool openWorldHint = false;
  bool readOnlyHint = false;
};

using ToolHandler =
    std::function<ToolResult(const base::Context& ctx, const base::JsonValue& arguments)>;

struct Tool {
  std::string name;
  std::string title;
  std::string description;
  Annotations annotations;
  std::shared_ptr<const base::JsonValue> inputSchema;
  std::shared_ptr<const base::JsonValue> outputSchema;  // null: none listed
  ToolHandler handler;
};

// A tool body: runs with the call's limited context and the open store.
using Body = std::function<base::Status(const base::Context& ctx, store::Store& st)>;

// The JSON of a tools/call result: content, structuredContent, isError.
std::string EncodeToolResult(const ToolResult& r);

// The agent's name pattern: a letter or digit, then up to 63 of letters,
// digits, '.', '_' and '-'.
bool ValidAgentName(std::string_view name);

struct RecordStartIn;
struct RecordStartOut;
struct RecordJourneyIn;
struct RecordJourneyOut;
struct RecordStepIn;
struct RecordStepOut;
struct RecordInspectIn;
struct RecordInspectOut;
struct RecordUnreachedIn;
struct RecordUnreachedOut;
struct RecordFinishIn;
struct RecordFinishOut;

class Server {
 public:
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Applies the defaults and registers the tools; never fails. The store is
  // opened on the first call that needs it.
  static std::unique_ptr<Server> newServer(Options opts);
  // newServer, owning its store holder: Close also closes the store.
  static std::unique_ptr<Server> New(Options opts);

  const Options& options() const { return opts_; }
  const std::vector<Tool>& tools() const { return tools_; }
  const std::string& instructions() const { return instructions_; }
  void setOwned(bool owned) { owned_ = owned; }

  Identity identity();
  base::Status call(const base::Context& ctx, std::string_view tool, const Body& body);
  base::Error explain(const base::Error& err, std::string_view tool = "");
  // Runs a tool by name with its arguments: the schema check, the handler and
  // the reply cap. Unknown tools are nullopt.
  std::optional<ToolResult> callTool(const base::Context& ctx, std::string_view name,
                                     const base::JsonValue& arguments);
  // Adds a tool after the registered ones; a tool of the same name is replaced
  // in its place (tests put their own bodies in).
  void addTool(Tool tool);

  // Serves one session: reads requests until the end of input or ctx ends,
  // then cancels running calls, waits for them and closes the server.
  base::Status Run(const base::Context& ctx, Input& in, Output& out);
  base::Status Close();

  // The recording tools' handlers; each sets its own time-out.
  base::Status recordStart(const base::Context& ctx, const RecordStartIn& in, RecordStartOut& out);
  base::Status recordJourney(const base::Context& ctx, const RecordJourneyIn& in,
                             RecordJourneyOut& out);
  base::Status recordStep(const base::Context& ctx, const RecordStepIn& in, RecordStepOut& out);
  base::Status recordInspect(const base::Context& ctx, const RecordInspectIn& in,
                             RecordInspectOut& out);
  base::Status recordUnreached(const base::Context& ctx, const RecordUnreachedIn& in,
                               RecordUnreachedOut& out);
  base::Status recordFinish(const base::Context& ctx, const RecordFinishIn& in,
                            RecordFinishOut& out);
  // Finishes every open recording session as "cancelled" and lets no new one
  // start; called first by Close.
  base::Status closeRecordSessions();

  // A context under which the caches below take the data version read here
  // instead of reading it again, for the rest of one call that writes nothing.
  base::Context pinVersion(const base::Context& ctx, store::Store& st);
  // The behavioural index of the store's current data version, cached.
  base::Result<std::shared_ptr<const behavior::Index>> behaviorIndex(const base::Context& ctx,
                                                                     store::Store& st);
  // How far the runs' commits lag behind HEAD; kept while the runs and HEAD's
  // stamp stay the same, so a warm call runs no git.
  std::shared_ptr<const behavior::CaptureFreshness> freshness(const base::Context& ctx,
                                                              const std::vector<model::Run>& runs);
  // The code baseline of that index, over at most 12 sample steps, cached with it.
  base::Result<std::shared_ptr<const behavior::Baseline>> behaviorBaseline(
      const base::Context& ctx, store::Store& st, const behavior::Index& index);
  // The kept component index of the look asked for, cached with the index:
  // filed under that look and under the look it resolved to.
  base::Result<std::shared_ptr<const components::kept::Loaded>> keptLoaded(
      const base::Context& ctx, store::Store& st, std::string_view platform,
      std::string_view device);
  // The kept index of the frame's own look: a cached look that shows the
  // frame, else LoadOf, filed under its look; null when no part frame has
  // that id.
  base::Result<std::shared_ptr<const components::kept::Loaded>> keptOf(const base::Context& ctx,
                                                                       store::Store& st,
                                                                       std::string_view frame_id);
  // Every run of the store (ListRuns), cached with the index.
  base::Result<std::shared_ptr<const std::vector<model::Run>>> storeRuns(const base::Context& ctx,
                                                                         store::Store& st);
  // Left of kept, cached with the looks.
  base::Result<int64_t> keptLeft(const base::Context& ctx, store::Store& st);
  // The operations the components of that loaded look trigger; cached with
  // it while the data version holds. Never fails.
  std::shared_ptr<const behavior::ComponentBindings> keptBindings(
      const base::Context& ctx, store::Store& st, std::string_view platform,
      std::string_view device, const std::shared_ptr<const components::kept::Loaded>& loaded,
      const behavior::Index& index);
  // What make derives from one read frame of that loaded look, made outside
  // the cache lock; kept with the look while the data version holds, unless
  // it lacks the triggers.
  std::shared_ptr<const KeptFrame> keptFrame(
      const base::Context& ctx, store::Store& st,
      const std::shared_ptr<const components::kept::Loaded>& loaded, const std::string& frame_id,
      const std::function<KeptFrame()>& make);

 private:
  explicit Server(Options opts);
  void addTools();
  ToolResult capReply(std::string_view tool, ToolResult result);

  Options opts_;
  std::unique_ptr<project::Stores> stores_;
  bool owned_ = false;
  std::string instructions_;
  std::vector<Tool> tools_;

  std::mutex meMu_;
  std::optional<Identity> me_;

  std::mutex behMu_;
  int64_t behVersion_ = 0;
  std::shared_ptr<const behavior::Index> behIdx_;
  std::shared_ptr<const behavior::Baseline> behBaseline_;
  struct keptCacheEntry;
  using lookKey = std::pair<std::string, std::string>;  // platform, device
  std::map<lookKey, std::shared_ptr<keptCacheEntry>> keptCache_;
  std::optional<int64_t> keptLeft_;
  std::shared_ptr<const std::vector<model::Run>> runs_;
  // Under behMu_: the entry of the loaded look, made and filed when missing,
  // and filed under the asked look too.
  std::shared_ptr<keptCacheEntry> fileKept(const lookKey& asked,
                                           const std::shared_ptr<const components::kept::Loaded>& loaded);

  std::mutex freshMu_;
  bool refPlacesLooked_ = false;
  std::optional<gitx::HeadWatch> headWatch_;
  std::string freshKey_, freshStamp_;
  std::shared_ptr<const behavior::CaptureFreshness> fresh_;

  base::Result<std::shared_ptr<recorder::Session>> getRecordSession(std::string_view id);

  // Never held during a recorder call.
  std::mutex recMu_;
  bool recClosed_ = false;
  std::map<std::string, std::shared_ptr<recorder::Session>> recSessions_;  // by run id

  // The pinned version of the call, else the store's.
  base::Result<int64_t> dataVersion(const base::Context& ctx, store::Store& st);
  // Under behMu_: a data version other than the cached one drops every cache.
  void resetFor(int64_t version);
};

}  // namespace tandrel::mcpserver
