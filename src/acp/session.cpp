// Sessions: the update queue and its delivery, decoding updates by kind,
// permission requests and their answers, prompt turns and their cancelling.
#include "acp/session.h"

#include <tuple>

#include "acp/client.h"
#include "base/duration.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "base/scope_exit.h"

namespace tandrel::acp {

using namespace std::chrono_literals;

// The member that selects an update's record.
struct updateKind {
  // Stays empty when the JSON has no such member. An empty kind equals no record's kKind, so the
  // update ends as Unknown.
  std::string sessionUpdate;
};
TANDREL_JSON_DEFINE(updateKind, (sessionUpdate, "sessionUpdate"))

namespace {

// Select and Cancel take no context, so this limit alone bounds how long an answer may take to
// send.
constexpr auto kAnswerTimeout = 10s;

template <class T>
bool decodeAs(std::string_view kind, std::string_view json, Update& out) {
  if (kind != T::kKind) return false;
  T record;
  // out is written only after a full decode. A matching kind with a malformed body leaves it
  // untouched and reports false.
  if (!base::FromJson(json, record)) return false;
  out = std::move(record);
  return true;
}

template <class... T>
bool decodeAny(std::string_view kind, std::string_view json, Update& out) {
  // The fold stops at the first record that decodes. When the matching kind fails to decode, the
  // others refuse by name, so the result is false.
  return (decodeAs<T>(kind, json, out) || ...);
}

}  // namespace

// --- updates ---

std::string SessionUpdate(const Update& u) {
  return std::visit(
      [](const auto& r) -> std::string {
        // Unknown has no kKind, so the choice must be made at compile time; a plain if would not
        // build for it.
        if constexpr (std::same_as<std::decay_t<decltype(r)>, Unknown>) {
          return r.Kind;
        } else {
          return std::string(std::decay_t<decltype(r)>::kKind);
        }
      },
      u);
}

std::string UpdateJson(const Update& u) {
  return std::visit(
      [](const auto& r) -> std::string {
        if constexpr (std::same_as<std::decay_t<decltype(r)>, Unknown>) {
          return r.Raw;
        } else {
          return base::ToJson(r).value_or("null");
        }
      },
      u);
}

Update decodeUpdate(std::string_view json) {
  updateKind kind;
  (void)base::FromJson(json, kind);
  // Starts as an empty AgentMessage, the variant's first alternative, and is returned only once
  // decodeAny has replaced it.
  Update out;
  if (decodeAny<AgentMessage, AgentThought, UserMessage, ToolCall, ToolCallUpdate, Plan, Usage,
                ModeUpdate, SessionInfo, ConfigOptionsUpdate>(kind.sessionUpdate, json, out)) {
    return out;
  }
  return Unknown{kind.sessionUpdate, std::string(json)};
}

bool updateQueue::push(Update u, size_t size) {
  std::lock_guard lock(mu_);
  // The byte bound is inclusive: with 30 MiB held, 3 MiB more is refused and 2 MiB more still
  // fits. Only discard() makes later pushes fail; close() alone does not.
  if (discarded_ || items_.size() >= kMaxItems || bytes_ + size > kMaxBytes) {
    ++dropped_;
    return false;
  }
  // The size is kept beside the update so that pop() takes off exactly what was added here.
  items_.push_back({std::move(u), size});
  bytes_ += size;
  ready_.notify_one();
  return true;
}

std::optional<Update> updateQueue::pop() {
  std::unique_lock lock(mu_);
  ready_.wait(lock, [this] { return !items_.empty() || closed_; });
  // Closing does not lose what waits: pop() keeps returning updates after close() and gives
  // nothing only when the queue is empty.
  if (items_.empty()) return std::nullopt;
  queuedUpdate q = std::move(items_.front());
  items_.pop_front();
  bytes_ -= q.size;
  return std::move(q.u);
}

void updateQueue::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  ready_.notify_all();
}

void updateQueue::discard(uint64_t unsent) {
  std::lock_guard lock(mu_);
  // Must read the length before the clear. With two updates waiting and unsent 1, the count grows
  // by 3.
  dropped_ += items_.size() + unsent;
  items_.clear();
  bytes_ = 0;
  closed_ = true;
  discarded_ = true;
  ready_.notify_all();
}

uint64_t updateQueue::droppedCount() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

// delivery_ is the first member to be destroyed, and its destructor joins the thread. A pop()
// still waiting on an open queue would keep that join from returning.
Session::~Session() {
  // Delivery ends with the client's quit or the queue's end; make sure of it.
  queue_.close();
}

deliverySeams& deliveryHooks() {
  static deliverySeams hooks;
  return hooks;
}

void Session::deliver(base::Signal quit) {
  // Closes the stream on both ways out, the drained queue and the quit signal, so a consumer
  // blocked in Recv is released.
  base::ScopeExit closed([this] { updates_.Close(); });
  while (std::optional<Update> u = queue_.pop()) {
    if (const auto& hook = deliveryHooks().beforeHandOver) hook(*this);
    bool sent = false;
    // Case 0 is the send. Any other result means quit won while the popped update was still in
    // hand, which is the 1 passed to discard().
    if (base::Select({updates_.SendCase(std::move(*u), &sent), quit.Case()}) != 0) {
      // Counted before the stream closes, so a consumer that saw it close reads the final count.
      queue_.discard(1);
      return;
    }
  }
}

// Closes the queue without discarding it, so delivery can still hand over what is waiting.
void Session::end() {
  queue_.close();
  perms_.Close();
}

// --- permission requests ---

bool Session::offer(const PermissionRef& req) {
  if (cancelling_.load()) return false;
  std::lock_guard lock(mu_);
  // A request the consumer has received but not answered still holds its place here, so the limit
  // covers unanswered requests and not just unread ones.
  if (waiting_.size() >= kMaxWaitingPermissions) return false;
  // In the waiting set before the consumer can see it, so its answer finds it there.
  waiting_.push_back(req);
  if (perms_.TrySend(req)) return true;
  // mu_ has been held since the push_back, so the last element is still this request.
  waiting_.pop_back();
  return false;
}

base::Status PermissionRequest::Select(std::string_view option_id) {
  for (const PermissionOption& o : Options) {
    // An unknown id never reaches answer(), so the request stays open and can still be selected or
    // cancelled.
    if (o.optionId == option_id) return answer("selected", option_id);
  }
  return base::Fail(base::Errorf("select: %q is not one of the options", option_id));
}

base::Status PermissionRequest::Cancel() { return answer("cancelled", ""); }

base::Status PermissionRequest::answer(std::string_view outcome, std::string_view option_id) {
  // The exchange lets one caller through when the consumer and cancelWaiting() race. The flag
  // stays set even if sending then fails.
  if (answered_.exchange(true)) {
    return base::Fail(base::Error("the permission request is already answered"));
  }
  // The weak reference avoids a cycle with waiting_; the locked one keeps the session alive until
  // the answer is sent.
  std::shared_ptr<Session> s = session_.lock();
  if (!s) return base::Fail(ErrClosed);
  {
    std::lock_guard lock(s->mu_);
    // This drops the session's own reference, so the caller must hold one for the request to
    // outlive the call.
    std::erase_if(s->waiting_, [this](const PermissionRef& r) { return r.get() == this; });
  }
  permissionResult result{{std::string(outcome), std::string(option_id)}};
  base::Context ctx;
  base::CancelFunc cancel;
  std::tie(ctx, cancel) = base::WithTimeout(base::Background(), kAnswerTimeout);
  // TRY returns from the lambda only, so cancel() below runs on failure too.
  base::Status st = [&]() -> base::Status {
    return s->c_->conn_->respond(ctx, id_, TRY(base::ToJson(result)));
  }();
  cancel();
  if (!st) return base::Fail(base::Errorf("answer permission request: %w", st.error()));
  return base::Ok();
}

void Session::cancelWaiting() {
  std::vector<PermissionRef> copy;
  {
    std::lock_guard lock(mu_);
    // Cancel() locks mu_ and erases from waiting_, so the loop must run on a copy with the lock
    // released. A request answered meanwhile just refuses, and that status is ignored.
    copy = waiting_;
  }
  for (const PermissionRef& r : copy) (void)r->Cancel();
}

// --- turns and settings ---

base::Status Session::checkBlocks(const std::vector<Content>& blocks) const {
  if (blocks.empty()) return base::Fail(base::Error("no content"));
  bool images = false;
  {
    std::lock_guard lock(c_->mu_);
    // Without the agent's info, images count as unsupported.
    images = c_->info_ && c_->info_->agentCapabilities.promptCapabilities.image;
  }
  for (const Content& b : blocks) {
    if (b.type == "image" && !images) {
      return base::Fail(base::Error("the agent did not say it takes images"));
    }
  }
  return base::Ok();
}

base::Result<StopReason> Session::Prompt(const base::Context& ctx,
                                         const std::vector<Content>& blocks) {
  if (base::Status st = checkBlocks(blocks); !st) {
    return base::Fail(base::Errorf("prompt: %w", st.error()));
  }
  if (busy_.exchange(true)) {
    return base::Fail(base::Error("prompt: a prompt is already running in this session"));
  }
  // Set up only after busy_ is won, or a refused call would clear the running turn's flag.
  // cancelling_ is reset first, so a following turn cannot have its own flag wiped.
  base::ScopeExit idle([this] {
    cancelling_.store(false);
    busy_.store(false);
  });
  promptParams params{ID, blocks};
  callRef call = TRY(c_->conn_->start(ctx, "session/prompt", TRY(base::ToJson(params))));
  base::Result<std::string> r = c_->conn_->wait(call, "session/prompt", ctx.Case());
  // The end of the caller's context stops only the wait; the call stays open, and cancelTurn()
  // waits on it again.
  if (!r && base::Is(r.error(), ErrStoppedWaiting)) r = cancelTurn(call);
  // The answer (or the connection's end) was read after every update sent before it.
  keptAtAnswer_.store(kept_.load());
  if (!r) return base::Fail(r.error());
  promptResult result;
  if (!base::FromJson(*r, result) || result.stopReason.empty()) {
    return base::Fail(base::Error("prompt: the agent's answer has no stopReason"));
  }
  return result.stopReason;
}

base::Result<std::string> Session::cancelTurn(const callRef& call) {
  // Set before the notification goes out, so offer() refuses requests that arrive from here on,
  // while cancelWaiting() answers those already accepted.
  cancelling_.store(true);
  base::Context ctx;
  base::CancelFunc cancel;
  // The caller's context has already ended, so a new one is needed. It covers both the send and
  // the wait: with a 200ms grace and a send of 50ms, 150ms remain for the answer.
  std::tie(ctx, cancel) = base::WithTimeout(base::Background(), c_->grace_.Cancel);
  base::ScopeExit release([&cancel] { cancel(); });
  sessionParams params{ID};
  base::Status sent = [&]() -> base::Status {
    return c_->conn_->notify(ctx, "session/cancel", TRY(base::ToJson(params)));
  }();
  if (!sent) {
    c_->conn_->forget(call);
    return base::Fail(sent.error());
  }
  cancelWaiting();
  base::Result<std::string> r = c_->conn_->wait(call, "session/prompt", ctx.Case());
  if (!r && base::Is(r.error(), ErrStoppedWaiting)) {
    c_->conn_->forget(call);
    return base::Fail(base::Errorf("prompt: the agent did not answer session/cancel within %s",
                                   base::FormatDuration(c_->grace_.Cancel)));
  }
  return r;
}

base::Status Session::SetMode(const base::Context& ctx, std::string_view mode_id) {
  setModeParams params{ID, std::string(mode_id)};
  TRY(c_->conn_->call(ctx, "session/set_mode", TRY(base::ToJson(params))));
  return base::Ok();
}

base::Result<std::vector<ConfigOption>> Session::SetConfigOption(const base::Context& ctx,
                                                                 std::string_view option_id,
                                                                 std::string_view value) {
  // The value goes out as raw JSON, so a string must bring its own quotes.
  setConfigParams params{ID, std::string(option_id), base::RawJson{std::string(value)}, ""};
  const std::string_view v = value;
  if (v == "true" || v == "false") params.type = "boolean";
  std::string result =
      TRY(c_->conn_->call(ctx, "session/set_config_option", TRY(base::ToJson(params))));
  setConfigResult r;
  if (base::Status st = base::FromJson(result, r); !st) {
    return base::Fail(
        base::Errorf("session/set_config_option: read the answer: %w", st.error()));
  }
  if (r.configOptions.size() > kMaxListed) r.configOptions.resize(kMaxListed);
  return r.configOptions;
}

}  // namespace tandrel::acp
