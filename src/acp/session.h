// One conversation with a coding agent: its prompt turns (one at a time,
// cancelled on the agent's side when the caller gives up), its mode and
// options, the stream of the agent's updates through a bounded queue that
// never holds up the reading thread, and the agent's permission requests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "acp/conn.h"
#include "acp/records.h"
#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"

namespace tandrel::acp {

class Client;
class Session;

// An update of a kind this client does not know, or that did not decode.
struct Unknown {
  std::string Kind;
  std::string Raw;  // the whole update's JSON text
};

using Update = std::variant<AgentMessage, AgentThought, UserMessage, ToolCall, ToolCallUpdate, Plan,
                            Usage, ModeUpdate, SessionInfo, ConfigOptionsUpdate, Unknown>;
// The update's kind ("agent_message_chunk"; an Unknown's own Kind).
std::string SessionUpdate(const Update& u);
// The update's JSON as decoded (an Unknown's raw text).
std::string UpdateJson(const Update& u);
// The record its "sessionUpdate" member names, or Unknown.
Update decodeUpdate(std::string_view json);

// The string the agent gives as "stopReason" when a turn ends.
using StopReason = std::string;

// Between the reading thread and a session's delivery thread: at most 4,096
// updates or 32 MiB of update text; beyond that the newest are dropped.
class updateQueue {
 public:
  static constexpr size_t kMaxItems = 4096;
  static constexpr size_t kMaxBytes = 32 * 1024 * 1024;

  // Never waits; false when the update was dropped.
  bool push(Update u, size_t size);
  // The next update; nothing once closed and empty.
  std::optional<Update> pop();
  void close();
  // Delivery ends before the queue is empty: what waits in it, `unsent` more
  // taken out but not handed over, and every later push count as dropped.
  void discard(uint64_t unsent);
  uint64_t droppedCount() const;

 private:
  struct queuedUpdate {
    Update u;
    size_t size;
  };
  mutable std::mutex mu_;
  std::condition_variable ready_;
  std::deque<queuedUpdate> items_;
  size_t bytes_ = 0;
  bool closed_ = false;
  bool discarded_ = false;
  uint64_t dropped_ = 0;
};

// Steps tests replace to act at a given point of delivery; each does nothing
// unless set, and is set only while no session delivers.
struct deliverySeams {
  // On the delivery thread, before an update is handed over.
  std::function<void(const Session&)> beforeHandOver;
};
deliverySeams& deliveryHooks();

// A permission request of the agent, answered once by Select or Cancel.
class PermissionRequest {
 public:
  acp::ToolCall ToolCall;
  std::vector<PermissionOption> Options;  // at most 256

  // The option must be one the agent offered.
  base::Status Select(std::string_view option_id);
  base::Status Cancel();

 private:
  friend class Client;
  friend class Session;
  base::Status answer(std::string_view outcome, std::string_view option_id);

  std::weak_ptr<Session> session_;
  std::string id_;  // the agent's request id as JSON text
  std::atomic<bool> answered_{false};
};
using PermissionRef = std::shared_ptr<PermissionRequest>;

// Opened by Client::NewSession; the client must outlive every use of it.
class Session : public std::enable_shared_from_this<Session> {
 public:
  static constexpr size_t kMaxWaitingPermissions = 64;

  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::string ID;
  ModeState Modes;
  std::vector<ConfigOption> ConfigOptions;

  // The agent's updates, handed over one by one; closed when delivery ends.
  const base::Chan<Update>& Updates() const { return updates_; }
  // The agent's permission requests; closed when the client's reading ends.
  const base::Chan<PermissionRef>& Permissions() const { return perms_; }
  // How many updates were never handed over: refused by the full queue, or
  // still waiting when delivery ended at Close.
  uint64_t Dropped() const { return queue_.droppedCount(); }
  // How many updates the queue had kept, from the session's start, when the
  // agent answered the last prompt: the reading thread queues each update
  // before it reads the next line, so every update the agent sent before its
  // answer is among them. A consumer that has taken fewer has more coming,
  // unless delivery ends first (the stream then closes).
  uint64_t KeptAtAnswer() const { return keptAtAnswer_.load(); }

  base::Result<StopReason> Prompt(const base::Context& ctx, const std::vector<Content>& blocks);
  base::Status SetMode(const base::Context& ctx, std::string_view mode_id);
  // value: any JSON text; a boolean also sends "type": "boolean".
  base::Result<std::vector<ConfigOption>> SetConfigOption(const base::Context& ctx,
                                                          std::string_view option_id,
                                                          std::string_view value);

 private:
  friend class Client;
  friend class PermissionRequest;
  explicit Session(Client* c) : c_(c) {}

  // The reading thread's side: never waits.
  void push(Update u, size_t size) {
    if (queue_.push(std::move(u), size)) kept_.fetch_add(1);
  }
  bool offer(const PermissionRef& req);
  void end();
  void deliver(base::Signal quit);

  base::Status checkBlocks(const std::vector<Content>& blocks) const;
  base::Result<std::string> cancelTurn(const callRef& call);
  void cancelWaiting();

  Client* c_;
  updateQueue queue_;
  base::Chan<Update> updates_{0};
  base::Chan<PermissionRef> perms_{kMaxWaitingPermissions};
  std::atomic<bool> busy_{false};
  std::atomic<bool> cancelling_{false};
  std::atomic<uint64_t> kept_{0};
  std::atomic<uint64_t> keptAtAnswer_{0};
  std::mutex mu_;
  std::vector<PermissionRef> waiting_;
  // Last, so it is joined before the rest goes.
  std::jthread delivery_;
};

}  // namespace tandrel::acp
