#include "rooms/publish/publish.h"

#include <grpcpp/grpcpp.h>

#include <memory>
#include <vector>

#include "base/format.h"
#include "rooms/dial/dial.h"
#include "rooms/proto/session.grpc.pb.h"
#include "store/schema/schema.h"
#include "store/session/transfer.h"

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::publish {

uint32_t SchemaVersion() { return static_cast<uint32_t>(store::Migrations().back().version); }

namespace {

// Fills buf from r until it is full or the input ends; the second value says
// the input ended.
base::Result<std::pair<size_t, bool>> fillChunk(const store::Reader& r, std::span<uint8_t> buf) {
  size_t got = 0;
  while (got < buf.size()) {
    const size_t n = TRY(r(buf.subspan(got)));
    if (n == 0) return std::pair{got, true};
    got += n;
  }
  return std::pair{got, false};
}

}  // namespace

base::Status sendProject(const base::Context& ctx, const SendFunc& send, std::string_view project,
                         std::string_view root_commit, store::Store& store) {
  v1::PublishPart header;
  header.mutable_header()->set_protocol(kProtocol);
  header.mutable_header()->set_schema(SchemaVersion());
  header.mutable_header()->set_project(std::string(project));
  header.mutable_header()->set_root_commit(std::string(root_commit));
  TRY_STATUS(send(header));

  std::vector<uint8_t> buf(kChunkSize);
  auto parts = [&](store::SnapshotPart p) -> base::Status {
    v1::PublishPart msg;
    auto* s = msg.mutable_snapshot();
    s->set_table(std::move(p.Table));
    for (auto& c : p.Columns) s->add_columns(std::move(c));
    s->set_rows(std::move(p.Rows));
    return send(msg);
  };
  auto blobs = [&](std::string_view hash, const store::Reader& content) -> base::Status {
    v1::PublishPart msg;
    auto* b = msg.mutable_blob();
    b->set_hash(std::string(hash));
    for (bool last = false; !last;) {
      auto [n, ended] = TRY(fillChunk(content, buf));
      last = ended;
      b->set_data(buf.data(), n);
      b->set_last(last);
      TRY_STATUS(send(msg));
    }
    return base::Ok();
  };
  TRY_STATUS(store::ExportSession(ctx, store, parts, blobs));

  v1::PublishPart end;
  end.set_complete(true);
  return send(end);
}

base::Result<links::Invite> Publish(const base::Context& ctx, const links::Endpoint& server,
                                    store::Store& store, std::string_view project,
                                    std::string_view root_commit) {
  auto tls = dial::pinned(server.Fingerprint);
  if (!tls) return base::Fail(base::Errorf("reach the Tandrel server: %w", tls.error()));
  // A dial's error names the server by its address (or is the pin's words).
  auto conn = TRY(dial::Dial(ctx, server.Addr, *tls, dial::Use::kPublish));
  auto stub = v1::Session::NewStub(conn->Channel());

  grpc::ClientContext call;
  dial::PrepareCall(call, dial::Method::kPublish, server.Key);
  if (auto deadline = ctx.Deadline())
    call.set_deadline(std::chrono::system_clock::now() + (*deadline - base::Clock::now()));
  // The call ends with the caller's context, so a cancelled publish stops sending.
  auto cancel = ctx.OnDone([&call] { call.TryCancel(); });
  v1::PublishReply reply;
  auto writer = stub->Publish(&call, &reply);
  if (!writer) return base::Fail(base::Error("the publish call did not open"));

  SendFunc send = [&](const v1::PublishPart& part) -> base::Status {
    if (!writer->Write(part)) return base::Fail(ErrSendClosed);
    return base::Ok();
  };
  base::Status sent = sendProject(ctx, send, project, root_commit, store);
  if (!sent && !base::Is(sent.error(), ErrSendClosed)) {
    // Abandoned without its end mark: the server keeps no room.
    call.TryCancel();
    writer->Finish();
    return base::Fail(dial::plain(sent.error()));
  }
  writer->WritesDone();
  const grpc::Status st = writer->Finish();
  // A cancelled publish says so, not the status the cancel made.
  TRY_STATUS(ctx.Err());
  if (!st.ok() && dial::DropCode(static_cast<int>(st.error_code()))) {
    // The connection's end, not the server's answer.
    return base::Fail(base::WithPayload(base::Sprintf("publish: %v", dial::StatusError(st)),
                                        dial::Dropped{server.Addr}));
  }
  if (!st.ok()) return base::Fail(dial::plain(dial::StatusError(st)));
  if (!links::IsToken(reply.room()) || !links::IsToken(reply.owner_key())) return base::Fail(ErrBadReply);
  return links::Invite{server.Addr, server.Fingerprint, reply.room(), reply.owner_key()};
}

}  // namespace tandrel::rooms::publish
