// The guest's connection loop: one Play stream per connection with a receiver
// and a writer task beside the loop, a load task at a time, and the loop
// itself the only one to touch the connection's state.
#include "rooms/guest/guest.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "rooms/dial/dial.h"
#include "rooms/edit_queue/edit_queue.h"
#include "rooms/intents/writes.h"
#include "rooms/preview/preview.h"
#include "rooms/proto/session.grpc.pb.h"
#include "upkeep/joined/author_key.h"
#include "store/collab/comments.h"
#include "rooms/publish/publish.h"
#include "store/session/copy.h"

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::guest {

namespace {

using namespace std::chrono_literals;
using Answer = std::shared_ptr<const v1::Result>;

// Joins a room over gRPC, loads its project into a local store and keeps that store in step with
// the server's changes. Join starts run on a thread of its own; run calls connection again after a
// drop, and each call dials, says hello, starts the receiver, writer and loader threads and then
// handles one event at a time. Writes from other threads reach that loop through the durable queue
// edits_, or through reqs_ when the copy is temporary. connMu_ and presMu_ guard what other
// threads share with it. Leave must join run before it closes the queue and the copy.
constexpr auto kTick = 50ms;
constexpr auto kFirstBlobWait = 250ms;
constexpr auto kLastBlobWait = 2s;
constexpr int kResourceExhausted = 8;
constexpr int kMaxReconnections = 6;

// An end of the session that is not retried; its text is the words to show.
struct endedWords {};
// The payload is the mark that counts: run looks for endedWords to stop instead of reconnecting,
// and firstEnd passes such an error on unchanged. Inside connection a lambda of the same name
// hides this function.
base::Error ended(std::string words) { return base::WithPayload(std::move(words), endedWords{}); }

inline const base::Error ErrStreamEnded = base::Sentinel("the server ended the connection");
inline const base::Error ErrNotConnected = base::Sentinel("the room is not connected");

std::shared_ptr<v1::ServerMsg> droppedAnswer(uint64_t id) {
  auto msg = std::make_shared<v1::ServerMsg>();
  msg->mutable_result()->set_id(id);
  msg->mutable_result()->set_refused(std::string(kDroppedBeforeAnswer));
  return msg;
}

}  // namespace

// The state of one connection: its context, the dialed connection and its
// Play stream, the queues between the loop and its tasks, and the tasks.
struct Guest::conn {
  base::Context ctx;
  base::CancelFunc cancel;
  std::shared_ptr<dial::Conn> dialed;
  std::unique_ptr<v1::Session::Stub> stub;
  // Declared before stream and so destroyed after it: a gRPC call needs its ClientContext for as
  // long as it lives. One context serves one call, which is why each connection has a fresh conn.
  grpc::ClientContext call;
  std::unique_ptr<grpc::ClientReaderWriter<v1::ClientMsg, v1::ServerMsg>> stream;
  bool finished = false;

  // With no buffer, the receiver waits until the loop takes its message, so a slow loop slows the
  // reads instead of letting messages pile up.
  base::Chan<std::shared_ptr<v1::ServerMsg>> incoming{0};
  // One place each for the receiver and the writer, which report at most once and then return, so
  // neither report is dropped.
  base::Chan<base::Error> failures{2};
  base::Signal failed;  // raised with each failure, for the waits that send
  base::Chan<std::shared_ptr<v1::ClientMsg>> outgoing{64};
  // One place is enough: startLoad runs again only after the loop has taken the previous result.
  base::Chan<base::Result<load::Loaded>> loads{1};
  std::thread receiver, writer, loader;

  void fail(base::Error err) {
    (void)failures.TrySend(std::move(err));
    // Raised after the error is queued, so that send, woken by the signal, can find the reason in
    // failures.
    failed.Raise();
  }
  // Sends a message, unless a task failed or the connection ended first.
  base::Status send(std::shared_ptr<v1::ClientMsg> msg) {
    // The loop itself calls this. If it waited on a full queue alone after the writer had stopped,
    // it would never get back to read the failure.
    const int i = base::Select({outgoing.SendCase(std::move(msg)), failed.Case(), ctx.Case()});
    if (i == 0) return base::Ok();
    if (i == 1) {
      if (auto err = failures.TryRecv()) return base::Fail(*err);
      return base::Fail(ErrStreamEnded);
    }
    return ctx.Err();
  }
  // The stream's final status, once; the reads and writes have stopped.
  grpc::Status finish() {
    // gRPC allows one Finish per call, but hello may finish the stream before the clean-up in
    // connection does. The second call gives OK, which leaves the error already found as it is; so
    // does a dial that never made a stream.
    if (finished || !stream) return grpc::Status::OK;
    finished = true;
    return stream->Finish();
  }
};

// What the loop knows of the copy and the intents on this connection.
struct Guest::link {
  // True from the start, so changes that arrive before the first load is done are held and not
  // applied to a store that is still being filled.
  bool loading = true;
  uint64_t newestEpoch = 0;
  // Where the store stands: the epoch it was loaded at and the number of the last change in it.
  uint64_t epoch = 0, seq = 0;
  std::vector<std::shared_ptr<v1::ServerMsg>> held;
  size_t heldBytes = 0;
  // Shared by direct requests and queued edits, and raised before use, so the first id of a
  // connection is 1 and the two kinds can't collide.
  uint64_t nextID = 0;
  std::map<uint64_t, base::Chan<Answer>> pending;
  uint64_t sentID = 0;
  // Empty when no queued edit is in flight. This, not sentID, is the test, since sentID keeps its
  // old value after the answer.
  std::string sentKey;
};

Guest::Guest() : people_(std::make_shared<const std::vector<people::Person>>()) {
  writes_ = std::make_unique<intents::IntentWrites>(
      [this](const base::Context& ctx, std::string_view op, std::string args) -> base::Result<intents::Answer> {
        Answer r;
        // With a queue the edit is stored first and outlives a drop, and the caller gets ErrSaved
        // if no answer comes. Without one it goes straight to the loop, and a drop answers it with
        // a refusal.
        if (edits_) {
          r = TRY(edits_->submit(ctx, done_, op, args));
        } else {
          r = TRY(sendIntent(ctx, op, std::move(args)));
        }
        return intents::Answer{people::Words(r->refused()), r->kind(), r->value()};
      },
      [this](const base::Context& ctx, std::string_view id) { return store::GetComment(ctx, *copy_.store, id); });
}

Guest::~Guest() { Leave(); }

std::shared_ptr<const std::vector<people::Person>> Guest::People() const { return people_.load(); }

std::string Guest::EndedWords() const {
  auto words = ended_.load();
  return words ? *words : std::string();
}

std::optional<links::Invite> Guest::ShareInvite() const {
  if (shareKey_.empty()) return std::nullopt;
  links::Invite out = cfg_.Invite;
  out.Code = shareKey_;
  return out;
}

// Gives the invite with the code this guest joined with, where ShareInvite puts the welcome's
// share key in its place. Both give nothing when the welcome carried no share key.
std::optional<links::Invite> Guest::OwnerInvite() const {
  if (shareKey_.empty()) return std::nullopt;
  return cfg_.Invite;
}

base::Result<bool> Guest::EditsWaiting(const base::Context& ctx) const {
  if (!edits_) return false;
  return TRY(edits_->first(ctx)) != nullptr;
}

void Guest::SetPresence(people::Presence p) {
  std::lock_guard lock(presMu_);
  pres_ = std::move(p);
}

project::WriteInterface& Guest::Writes() { return *writes_; }

void Guest::publish(std::vector<people::Person> list) {
  // The list is replaced whole, so a reader that holds the old pointer keeps a consistent list.
  people_.store(std::make_shared<const std::vector<people::Person>>(std::move(list)));
  // Called on the connection thread, as are Ended, Applied and EditRefused. A callback must not
  // call Leave, which would join the thread it runs on.
  if (cfg_.Changed) cfg_.Changed();
}

void Guest::logLine(const std::string& message) const {
  if (cfg_.Log) {
    cfg_.Log("mp: " + message);
  } else {
    base::LogLine("mp", message);
  }
}

base::Status Guest::sleep(const base::Context& ctx, base::Clock::duration d) const {
  return cfg_.Sleep ? cfg_.Sleep(ctx, d) : base::Sleep(ctx, d);
}

void Guest::Leave() {
  leaveOnce_.Do([this] {
    // The order matters: the cancel wakes the loop, the join waits until it has stopped, and only
    // then are the queue and the copy it uses closed. A guest from Reopen has neither stop_ nor
    // runner_.
    if (stop_) stop_();
    if (runner_.joinable()) runner_.join();
    {
      std::lock_guard lock(connMu_);
      conn_.reset();
    }
    std::vector<base::Error> errs;
    if (edits_) {
      if (base::Status st = edits_->Close(); !st) errs.push_back(st.error());
    }
    if (copy_.store || !copy_.dir.empty()) {
      if (base::Status st = load::closeCopy(base::Background(), copy_); !st) errs.push_back(st.error());
    }
    if (!errs.empty()) logLine(base::Sprintf("leave: %v", base::Join(std::move(errs))));
  });
}

base::Result<std::shared_ptr<const v1::Result>> Guest::sendIntent(const base::Context& ctx, std::string_view op,
                                                                 std::string args) {
  auto req = std::make_shared<guest::request>();
  req->op = std::string(op);
  req->args = std::move(args);
  req->editKey = links::randomToken();
  // Taken before req is moved into the Select below, after which req is empty.
  const base::Chan<Answer> reply = req->reply;
  switch (base::Select({reqs_.SendCase(std::move(req)), done_.Case(), ctx.Case()})) {
    case 0:
      break;
    case 1:
      return base::Fail(ErrSessionEnded);
    default:
      return base::Fail(ctx.Err().error());
  }
  std::optional<Answer> got;
  switch (base::Select({reply.RecvCase(&got), done_.Case(), ctx.Case()})) {
    case 0:
      // A request in flight when the connection drops gets a refusal from the clean-up in
      // connection, so it doesn't wait for the next connection.
      if (got && *got) return *got;
      return base::Fail(ErrSessionEnded);
    case 1:
      return base::Fail(ErrSessionEnded);
    default:
      return base::Fail(ctx.Err().error());
  }
}

base::Status Guest::fetch(const base::Context& ctx, std::string_view hash,
                          const std::function<base::Status(std::span<const uint8_t>)>& sink) {
  auto wait = std::chrono::duration_cast<base::Clock::duration>(kFirstBlobWait);
  for (;;) {
    std::shared_ptr<dial::Conn> now;
    {
      std::lock_guard lock(connMu_);
      // This reference keeps the channel alive for the call even if the loop drops conn_
      // meanwhile. It is looked up anew each round, so a retry after a sleep uses the connection
      // of that moment.
      now = conn_;
    }
    if (!now) return base::Fail(ErrNotConnected);
    auto stub = v1::Session::NewStub(now->Channel());
    grpc::ClientContext call;
    dial::PrepareCall(call, dial::Method::kBlob, cfg_.Invite.Room);
    v1::BlobRequest req;
    if (auto t = token_.load()) req.set_token(*t);
    req.set_hash(std::string(hash));
    auto onDone = ctx.OnDone([&call] { call.TryCancel(); });
    auto reader = stub->Blob(&call, req);
    v1::Chunk chunk;
    bool first = true;
    while (reader->Read(&chunk)) {
      first = false;
      const auto& d = chunk.data();
      base::Status wrote = sink(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(d.data()), d.size()));
      if (!wrote) {
        // Cancelled and read to its end before Finish, which in gRPC's synchronous API comes after
        // the last read. The sink's own error is returned, not the cancelled status this causes.
        call.TryCancel();
        for (v1::Chunk drop; reader->Read(&drop);) {
        }
        (void)reader->Finish();
        return wrote;
      }
    }
    const grpc::Status st = reader->Finish();
    if (st.ok()) return base::Ok();
    // A cancel by ctx also shows up as a failed status; the context's error is the true reason.
    if (base::Status done = ctx.Err(); !done) return done;
    // Tried again only if no chunk came, since the sink would otherwise get the start of the blob
    // twice. The waits are 250, 500, 1000 and 2000 ms; after a fifth refusal wait stands at 4 s
    // and the error is returned.
    if (first && static_cast<int>(st.error_code()) == kResourceExhausted && wait <= kLastBlobWait) {
      TRY_STATUS(sleep(ctx, wait));
      wait *= 2;
      continue;
    }
    // The server's words, cleaned, with the status kept: the picture queue
    // asks again after a passing failure (busy, unavailable, too slow).
    const base::Error rpc = dial::StatusError(st);
    return base::Fail(base::WithPayload(dial::plain(rpc).Message(), *base::As<dial::RpcStatus>(rpc)));
  }
}

base::Result<std::string> Guest::Preview(const base::Context& ctx, std::string_view hash, int tier) {
  const std::string room_folder =
      (std::filesystem::path(cfg_.Dir) / load::roomFolderKey(cfg_.Invite.Fingerprint, cfg_.Invite.Room, rootCommit_))
          .string();
  return preview::Preview(ctx, room_folder, hash, tier,
                          [this](const base::Context& c, std::string_view h, uint32_t width) -> base::Result<std::string> {
                            // Looked up when the callback runs, so being disconnected is an error
                            // only if the room is really asked.
                            std::shared_ptr<dial::Conn> now;
                            {
                              std::lock_guard lock(connMu_);
                              now = conn_;
                            }
                            if (!now) return base::Fail(ErrNotConnected);
                            std::shared_ptr<const std::string> token = token_.load();
                            return preview::askRoom(c, now->Channel(), cfg_.Invite.Room, token ? *token : "", h, width);
                          });
}

base::Result<std::unique_ptr<Guest>> Join(const base::Context& ctx, JoinConfig cfg) {
  if (!links::IsToken(cfg.Invite.Room)) return base::Fail(load::ErrOldInvite);
  cfg.Name = people::oneLine(cfg.Name, 40);
  if (cfg.Name.empty()) cfg.Name = "Guest";
  auto token = upkeep::joined::authorToken(cfg.KeyDir, cfg.Dir, cfg.Invite);
  if (!token) return base::Fail(base::Errorf("join: load author key: %w", token.error()));
  auto tls = dial::pinned(cfg.Invite.Fingerprint);
  if (!tls) return base::Fail(base::Errorf("join: %w", tls.error()));

  std::unique_ptr<Guest> g(new Guest());
  g->cfg_ = std::move(cfg);
  g->authorToken_ = std::move(*token);
  g->tls_ = std::make_unique<dial::Pinned>(std::move(*tls));
  // ctx bounds only the wait for the first load below. The session goes on after Join returns, so
  // its own context drops ctx's cancellation and ends through stop_.
  auto [life, stop] = base::WithCancel(base::WithoutCancel(ctx));
  g->life_ = life;
  g->stop_ = stop;
  base::Chan<base::Status> first(1);
  // The thread holds a bare pointer to the guest, so the guest can't be destroyed before the
  // thread is joined; the destructor calls Leave for that.
  g->runner_ = std::thread([gp = g.get(), first] { gp->run(first); });

  std::optional<base::Status> report;
  if (base::Select({first.RecvCase(&report), ctx.Case()}) != 0) {
    g->Leave();
    return base::Fail(ctx.Err().error());
  }
  // The first report comes after a complete load, so a guest returned from here has its project in
  // the store.
  if (!report || !*report) {
    const base::Error err = report ? report->error() : ErrSessionEnded;
    g->Leave();
    return base::Fail(dial::plain(err));
  }
  return g;
}

base::Result<std::unique_ptr<Guest>> Reopen(const base::Context& ctx, const Guest& ended) {
  std::unique_ptr<Guest> g(new Guest());
  g->cfg_.Invite = ended.cfg_.Invite;
  g->cfg_.Name = ended.cfg_.Name;
  g->cfg_.Dir = ended.cfg_.Dir;
  g->cfg_.KeyDir = ended.cfg_.KeyDir;
  g->cfg_.Log = ended.cfg_.Log;
  // No welcome will come, so what one gave is taken from the ended guest. rootCommit_ has to be
  // set before takeCopy, which passes it to openCopy. Of the callbacks only Log is carried over.
  g->id_ = ended.id_;
  g->session_ = ended.session_;
  g->project_ = ended.project_;
  g->rootCommit_ = ended.rootCommit_;
  g->shareKey_ = ended.shareKey_;
  // No connection loop: the session is over from the start, so edits wait in
  // the queue and direct requests are refused.
  g->done_.Raise();
  if (base::Status st = g->takeCopy(ctx); !st) {
    g->Leave();
    return base::Fail(st.error());
  }
  return g;
}

void Guest::run(base::Chan<base::Status> first) {
  int count = 0;
  bool held = true;  // the first-load queue, until a connection loads
  for (;;) {
    // Once the first load has been reported, each connection gets a throwaway channel, so its own
    // report goes nowhere.
    auto [wasLoaded, err] = connection(held ? first : base::Chan<base::Status>(1));
    if (life_.Ended()) break;
    if (wasLoaded) held = false;
    // A failure before the first load is not retried: Join gets the reason and the thread ends.
    if (held) {
      (void)first.TrySend(base::Fail(firstEnd(err)));
      break;
    }
    // A connection that loaded starts the count again. After a drop the waits are 1, 2, 3, 4, 5
    // and 6 s, each followed by an attempt; if the sixth fails too, before is 6 and the session
    // ends with kLost.
    const int before = wasLoaded ? 0 : count;
    std::string words;
    if (base::As<endedWords>(err) != nullptr) {
      words = err.Message();
    } else if (before >= kMaxReconnections) {
      words = std::string(kLost);
    }
    if (!words.empty()) {
      // Stored before the callbacks run, so that EndedWords already has the words when they ask.
      ended_.store(std::make_shared<const std::string>(words));
      publish({});
      if (cfg_.Ended) cfg_.Ended(words);
      break;
    }
    logLine(base::Sprintf("the connection to the server dropped, joining again: %v", err));
    count = before + 1;
    if (!sleep(life_, std::chrono::seconds(count))) break;
  }
  // Each way out of the loop comes here. It releases callers that wait in submit or sendIntent,
  // which no connection will answer any more.
  done_.Raise();
}

base::Error Guest::firstEnd(const base::Error& err) const {
  // A room's refusal or end has words of its own, and a dial that failed
  // says how already.
  if (base::As<endedWords>(err) != nullptr || base::As<dial::Dropped>(err) != nullptr) return err;
  const auto* rpc = base::As<dial::RpcStatus>(err);
  const bool dropped = base::Is(err, ErrStreamEnded) || (rpc != nullptr && dial::DropCode(rpc->code));
  if (!dropped) return err;
  // hello sets id_ from the welcome, so an empty one means the drop came before it.
  if (id_.empty()) {
    return base::WithPayload(base::Sprintf("the connection dropped before the room's welcome: %v", err),
                             dial::Dropped{cfg_.Invite.Addr});
  }
  return base::WithPayload(base::Sprintf("the connection dropped while the project loaded: %v", err),
                           Lost{cfg_.Invite.Addr});
}

std::pair<bool, base::Error> Guest::connection(const base::Chan<base::Status>& first) {
  auto [cctx, cancel] = base::WithCancel(life_);
  conn c;
  c.ctx = cctx;
  c.cancel = cancel;
  link l;
  bool wasLoaded = false;

  // Each return after this point goes through here, because the tasks refer to c, a local: a
  // std::thread still joinable when c is destroyed would end the process.
  auto ended = [&](base::Error err) -> std::pair<bool, base::Error> {
    // Direct requests still open are answered; a queued edit in flight
    // stays queued for the next connection.
    for (auto& [id, reply] : l.pending) {
      auto msg = droppedAnswer(id);
      (void)reply.TrySend(Answer(msg, &msg->result()));
    }
    l.pending.clear();
    // The cancel frees tasks waiting on a channel, TryCancel those blocked in a Read or Write.
    // Without both, the joins below could hang. Finish waits until the tasks have stopped using
    // the stream.
    c.cancel();
    if (c.stream) c.call.TryCancel();
    for (std::thread* t : {&c.receiver, &c.writer, &c.loader})
      if (t->joinable()) t->join();
    const grpc::Status st = c.finish();
    // ErrStreamEnded says just that a read or write returned false; the final status tells why.
    // When the guest is leaving, that status may be its own cancel and is not used.
    if (base::Is(err, ErrStreamEnded) && !st.ok() && !life_.Ended()) err = dial::StatusError(st);
    {
      std::lock_guard lock(connMu_);
      conn_.reset();
    }
    return {wasLoaded, err};
  };

  auto d = dial::Dial(c.ctx, cfg_.Invite.Addr, *tls_, dial::Use::kJoin,
                      cfg_.DialLimit.count() > 0 ? cfg_.DialLimit : dial::kDialTimeout);
  if (!d) return ended(d.error());
  c.dialed = std::shared_ptr<dial::Conn>(std::move(*d));
  {
    std::lock_guard lock(connMu_);
    // Set before hello, which calls takeCopy and hands it a fetch that reads conn_.
    conn_ = c.dialed;
  }
  c.stub = v1::Session::NewStub(c.dialed->Channel());
  dial::PrepareCall(c.call, dial::Method::kPlay, cfg_.Invite.Room);
  c.stream = c.stub->Play(&c.call);
  // Lets Leave break off the blocking read in hello, before any task exists to watch the context.
  auto onDone = c.ctx.OnDone([&c] { c.call.TryCancel(); });
  if (base::Status st = hello(c); !st) return ended(st.error());

  // From here this thread is the stream's one reader and the writer thread its one writer; gRPC
  // allows one of each at a time.
  c.receiver = std::thread([&c] {
    for (;;) {
      auto msg = std::make_shared<v1::ServerMsg>();
      if (!c.stream->Read(msg.get())) {
        c.fail(ErrStreamEnded);
        return;
      }
      // Without the context's case, a receiver with a message in hand would wait for ever on a
      // loop that has stopped taking them.
      if (base::Select({c.incoming.SendCase(std::move(msg)), c.ctx.Case()}) != 0) return;
    }
  });
  c.writer = std::thread([this, &c] {
    // Belongs to this connection, so after a reconnection the presence is compared with nothing
    // sent yet.
    std::optional<people::Presence> last;
    auto next = base::Clock::now() + kTick;
    for (;;) {
      std::optional<std::shared_ptr<v1::ClientMsg>> out;
      // The tick is a fixed time, not a wait begun anew with each message, so steady outgoing
      // traffic doesn't put the presence off. A result of -1 means the time has come.
      const int i = base::Select({c.outgoing.RecvCase(&out), c.ctx.Case()}, next);
      if (i == 1) {
        c.fail(c.ctx.Err().error());
        return;
      }
      v1::ClientMsg msg;
      if (i == -1) {
        // From now, not from the missed mark: a tick that came late under load
        // must not let the next presence follow it within the tick.
        next = base::Clock::now() + kTick;
        people::Presence now;
        {
          std::lock_guard lock(presMu_);
          now = pres_;
        }
        if (!people::presenceToSend(last, now)) continue;
        people::presenceMessage(now, msg.mutable_presence());
        last = std::move(now);
      } else if (out && *out) {
        msg = **out;
      } else {
        continue;
      }
      if (!c.stream->Write(msg)) {
        c.fail(ErrStreamEnded);
        return;
      }
    }
  });

  startLoad(c, l);
  // Edits left from an earlier connection or run signal nothing by themselves. This signal stays
  // in the channel until the load is done and the loop listens for it.
  if (edits_) edits_->nudge();

  for (;;) {
    std::optional<std::shared_ptr<guest::request>> req;
    std::optional<bool> nudged;
    std::optional<base::Result<load::Loaded>> got;
    std::optional<std::shared_ptr<v1::ServerMsg>> msg;
    std::optional<base::Error> failure;
    std::vector<base::SelectCase> cases;
    cases.push_back(reqs_.RecvCase(&req));
    cases.push_back(c.loads.RecvCase(&got));
    cases.push_back(c.incoming.RecvCase(&msg));
    cases.push_back(c.failures.RecvCase(&failure));
    cases.push_back(c.ctx.Case());
    // Edits go out one at a time, and not during a load. A signal that comes meanwhile is kept in
    // its one place and seen once the case is back.
    const bool editsWanted = edits_ && !l.loading && l.sentKey.empty();
    if (editsWanted) cases.push_back(edits_->changed().RecvCase(&nudged));
    base::Status st;
    switch (base::Select(std::move(cases))) {
      case 0:
        if (req && *req) st = sendRequest(c, l, *req);
        break;
      case 1:
        if (!got) break;
        if (!*got) return ended(got->error());
        st = loaded(c, l, **got);
        // Reported after loaded has applied the held changes, and once per connection: loads for a
        // newer epoch come through here too.
        if (st && !wasLoaded) {
          wasLoaded = true;
          (void)first.TrySend(base::Ok());
        }
        break;
      case 2:
        if (msg && *msg) st = handle(c, l, std::move(*msg));
        break;
      case 3:
        if (failure) return ended(*failure);
        break;
      case 4:
        return ended(c.ctx.Err().error());
      default:
        st = sendEdit(c, l);
        break;
    }
    if (!st) return ended(st.error());
  }
}

base::Status Guest::hello(conn& c) {
  v1::ClientMsg out;
  auto* h = out.mutable_hello();
  h->set_protocol(kProtocol);
  h->set_schema(publish::SchemaVersion());
  h->set_name(cfg_.Name);
  h->set_author_token(authorToken_.data(), authorToken_.size());
  // The invite's code is used for the first hello; later connections show the token from the last
  // welcome.
  if (auto t = token_.load()) {
    h->set_token(*t);
  } else {
    h->set_code(cfg_.Invite.Code);
  }
  v1::ServerMsg in;
  if (!c.stream->Write(out) || !c.stream->Read(&in)) {
    const grpc::Status st = c.finish();
    if (base::Status done = c.ctx.Err(); !done) return done;
    return base::Fail(st.ok() ? ErrStreamEnded : dial::StatusError(st));
  }
  if (in.has_refused()) return base::Fail(ended(people::Words(in.refused().words())));
  if (!in.has_welcome()) return base::Fail(ErrNotWelcomed);
  const v1::Welcome& w = in.welcome();
  token_.store(std::make_shared<const std::string>(w.token()));
  // Done for the first welcome alone; reconnections go on with the same copy and queue. Since a
  // failure before the first load ends run, a later hello finds both already set up.
  if (id_.empty()) {
    shareKey_ = w.share_key();
    id_ = people::oneLine(w.id(), 256);
    session_ = people::oneLine(w.session(), 40);
    project_ = people::oneLine(w.project(), 120);
    rootCommit_ = w.root_commit();
    if (cfg_.BeforeCopy) TRY_STATUS(cfg_.BeforeCopy(c.ctx));
    TRY_STATUS(takeCopy(c.ctx));
  }
  std::vector<const v1::Person*> roster;
  for (const auto& p : w.people()) roster.push_back(&p);
  publish(people::withRoster(*people_.load(), roster));
  return base::Ok();
}

base::Status Guest::takeCopy(const base::Context& ctx) {
  load::Place place;
  place.joined = cfg_.Dir;
  place.fingerprint = cfg_.Invite.Fingerprint;
  place.room = cfg_.Invite.Room;
  place.root_commit = rootCommit_;
  place.fetch = [this](const base::Context& c, std::string_view hash, const auto& sink) { return fetch(c, hash, sink); };
  place.log = cfg_.Log;
  auto copy = load::openCopy(ctx, place);
  if (!copy) return base::Fail(ended(base::Sprintf("The copy of the project couldn't be made: %v", copy.error())));
  copy_ = std::move(*copy);
  // A temporary copy leaves edits_ null, which is what sends writes through sendIntent.
  if (!copy_.temp) {
    auto q = edit_queue::openBeside(ctx, copy_.dir, &editsAside_);
    if (!q) return base::Fail(ended(q.error().Message()));
    if (!editsAside_.empty()) logLine(base::Sprintf("the edit queue couldn't be read; set aside as %s", editsAside_));
    edits_ = std::move(*q);
    return base::Ok();
  }
  // The saved copy could not be taken: say so when its queue holds edits,
  // since a temporary copy has no queue to send them from.
  const auto saved = std::filesystem::path(copy_.dir).parent_path() / "replica-v1" / "edits.db";
  // A failure to read is logged and leaves waitElsewhere_ false; it doesn't stop the join.
  auto held = edit_queue::HoldsEdits(ctx, saved.string());
  waitElsewhere_ = held && *held;
  if (!held) logLine(base::Sprintf("read the saved copy's edit queue: %v", held.error()));
  return base::Ok();
}

void Guest::startLoad(conn& c, link& l) {
  l.loading = true;
  // Assigning to a std::thread that is still joinable would terminate the process.
  if (c.loader.joinable()) c.loader.join();  // it has reported already
  std::shared_ptr<const std::string> token = token_.load();
  load::Link at{c.dialed->Channel(), cfg_.Invite.Room, token ? *token : std::string()};
  c.loader = std::thread([this, &c, at = std::move(at)] {
    (void)c.loads.TrySend(load::load(c.ctx, at, *copy_.store));
  });
}

base::Status Guest::handle(conn& c, link& l, std::shared_ptr<v1::ServerMsg> msg) {
  switch (msg->msg_case()) {
    case v1::ServerMsg::kChange:
    case v1::ServerMsg::kResult: {
      // Results are held along with changes, so both are taken in the order they came, an edit's
      // answer after the changes ahead of it.
      if (!l.loading) return take(c, l, *msg);
      const size_t bytes = msg->ByteSizeLong();
      if (l.held.size() >= kMaxHeld || l.heldBytes + bytes > kMaxHeldBytes) return base::Fail(ErrTooMuchWhileLoading);
      l.heldBytes += bytes;
      l.held.push_back(std::move(msg));
      return base::Ok();
    }
    case v1::ServerMsg::kRoster: {
      std::vector<const v1::Person*> roster;
      for (const auto& p : msg->roster().people()) roster.push_back(&p);
      publish(people::withRoster(*people_.load(), roster));
      return base::Ok();
    }
    case v1::ServerMsg::kTick: {
      std::vector<const v1::Seen*> seen;
      for (const auto& s : msg->tick().seen()) seen.push_back(&s);
      publish(people::withTick(*people_.load(), seen));
      return base::Ok();
    }
    case v1::ServerMsg::kEpoch:
      // An epoch that comes during a load is only noted here; loaded compares it when the load is
      // done.
      l.newestEpoch = std::max(l.newestEpoch, msg->epoch().epoch());
      // Against the epoch the copy was loaded at, not the message's own.
      if (!l.loading && l.epoch < l.newestEpoch) startLoad(c, l);
      return base::Ok();
    case v1::ServerMsg::kEnded:
      return base::Fail(ended(people::Words(msg->ended().words())));
    default:
      return base::Ok();
  }
}

base::Status Guest::loaded(conn& c, link& l, const load::Loaded& at) {
  l.loading = false;
  // Set before the held messages are taken, because take skips what the load already contains:
  // loaded at seq 40 with 39, 40 and 41 held, only 41 is applied.
  l.epoch = at.epoch;
  l.seq = at.seq;
  std::vector<std::shared_ptr<v1::ServerMsg>> held = std::move(l.held);
  l.held.clear();
  l.heldBytes = 0;
  for (const auto& m : held) TRY_STATUS(take(c, l, *m));
  // The epoch may have moved on during the load: loaded at 5 with 6 announced meanwhile, the copy
  // is loaded once more.
  if (l.epoch < l.newestEpoch) startLoad(c, l);
  return base::Ok();
}

base::Status Guest::take(conn& c, link& l, const v1::ServerMsg& msg) {
  if (msg.has_result()) {
    const v1::Result& r = msg.result();
    if (!l.sentKey.empty() && r.id() == l.sentID) {
      // Not acknowledged, so the row stays. The error ends the connection without the endedWords
      // mark, and the next one sends the edit again under the same key.
      if (r.retry()) return base::Fail(base::Error(people::Words(r.refused())));
      auto owned = std::make_shared<v1::Result>(r);
      // Removes the row before sentKey is cleared. The signal it raises brings the loop to the
      // next edit; if it fails, the connection ends with the edit still queued.
      auto waited = edits_->acknowledge(c.ctx, l.sentKey, owned);
      if (!waited) return base::Fail(base::Errorf("record the edit's answer: %w", waited.error()));
      // A waiting caller sees the refusal in its own answer. The callback is for an edit whose
      // caller has gone, such as one from an earlier run.
      if (!*waited && !r.refused().empty() && cfg_.EditRefused) cfg_.EditRefused(people::Words(r.refused()));
      l.sentKey.clear();
      return base::Ok();
    }
    if (auto it = l.pending.find(r.id()); it != l.pending.end()) {
      (void)it->second.TrySend(std::make_shared<v1::Result>(r));
      l.pending.erase(it);
    }
    return base::Ok();
  }
  if (!msg.has_change() || msg.change().seq() <= l.seq) return base::Ok();
  std::vector<store::LiveRow> rows;
  rows.reserve(msg.change().rows_size());
  for (const auto& r : msg.change().rows()) {
    store::LiveRow row{r.table(), r.key(), std::nullopt};
    // An empty doc is passed to the store as no document, not as an empty one.
    if (!r.doc().empty()) row.Doc = r.doc();
    rows.push_back(std::move(row));
  }
  TRY_STATUS(store::ApplyChanges(c.ctx, *copy_.store, rows));
  // Moved on only after the rows are in the store. If applying them fails, the connection ends and
  // the next one loads the copy again.
  l.seq = msg.change().seq();
  if (cfg_.Applied) cfg_.Applied(l.seq, rows.size());
  return base::Ok();
}

base::Status Guest::sendRequest(conn& c, link& l, const std::shared_ptr<guest::request>& req) {
  // Entered before the send: the answer must find it, and if the send fails, the clean-up in
  // connection refuses it from here.
  l.pending.emplace(++l.nextID, req->reply);
  auto msg = std::make_shared<v1::ClientMsg>();
  auto* in = msg->mutable_intent();
  in->set_id(l.nextID);
  in->set_op(req->op);
  in->set_args(req->args);
  in->set_edit_key(req->editKey);
  return c.send(std::move(msg));
}

base::Status Guest::sendEdit(conn& c, link& l) {
  std::unique_ptr<v1::Intent> next = TRY(edits_->first(c.ctx));
  // A signal doesn't promise an edit: the one after the last acknowledgement finds the queue
  // empty.
  if (!next) return base::Ok();
  next->set_id(++l.nextID);
  l.sentID = l.nextID;
  // Set before the send, which holds back further edits until the answer. After a drop the edit
  // goes out with a new id but the same key from its row.
  l.sentKey = next->edit_key();
  auto msg = std::make_shared<v1::ClientMsg>();
  *msg->mutable_intent() = std::move(*next);
  return c.send(std::move(msg));
}

}  // namespace tandrel::rooms::guest
