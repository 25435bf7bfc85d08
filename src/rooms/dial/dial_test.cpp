// The pinned connection against real peers: the in-process room server,
// openssl s_server and a @grpc/grpc-js server, with certificates made here.
#include "rooms/dial/dial.h"

#include <arpa/inet.h>
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/testing/child.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "rooms/dial/testing/room_server.h"
#include "rooms/links/links.h"
#include "rooms/proto/session.grpc.pb.h"

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::dial {
namespace {

using testing::MakeCert;
using testing::RoomServer;
using testing::TestCert;
using Clock = std::chrono::steady_clock;

// The room id these tests pass as metadata. The test server records metadata and does not check
// it, so the value matters only where a test compares Seen().
constexpr std::string_view kRoom = "0123456789abcdef0123456789abcdef0123";

// The pin is taken over the DER bytes, the same form the server's leaf certificate is compared in.
std::string fingerprintOf(const TestCert& c) { return links::fingerprint(c.der); }

// The limit goes into the context and not into Dial's own limit, which stays at its 20 s default,
// so the shorter of the two ends the dial. With kJoin as the default use, the connection takes
// messages up to 64 MiB.
base::Result<std::unique_ptr<Conn>> dialPinned(std::string_view addr, const std::string& fp,
                                               std::chrono::milliseconds limit = std::chrono::seconds(10),
                                               Use use = Use::kJoin) {
  auto tls = pinned(fp);
  if (!tls) return base::Fail(tls.error());
  auto [ctx, cancel] = base::WithTimeout(base::Background(), limit);
  auto conn = Dial(ctx, addr, *tls, use);
  // The context covers the dial only. Callers go on using the connection after this cancel, so a
  // Conn must not depend on the context it was dialed with.
  cancel();
  return conn;
}

// One unary call that folds both outcomes into a Result. The hash selects the test server's
// behaviour: "refuse", "edge" and "large" have their own branches, and other values such as the
// default "h" get kPreviewBytes.
base::Result<std::string> preview(Conn& conn, std::string hash = "h") {
  auto stub = v1::Session::NewStub(conn.Channel());
  grpc::ClientContext call;
  PrepareCall(call, Method::kPreview, kRoom);
  v1::PreviewRequest req;
  req.set_hash(std::move(hash));
  v1::Chunk chunk;
  const grpc::Status st = stub->Preview(&call, req, &chunk);
  // StatusError keeps the code as an RpcStatus payload, which lets a test read it back with
  // base::As.
  if (!st.ok()) return base::Fail(StatusError(st));
  return chunk.data();
}

TEST(Dial, APinnedCallWorksWithTheFingerprintOpensslComputes) {
  const TestCert cert = MakeCert("room.test");
  RoomServer server(cert);
  std::string fp = fingerprintOf(cert);
  // An independent computation of the pin: it shows that links::fingerprint is the plain SHA-256
  // of the DER form in lower-case hex. Without openssl on the machine only this part is left out
  // and the call below still runs.
  if (base::testing::HaveProgram("openssl")) {
    base::testing::TempDir dir;
    const std::string pem = dir.Write("cert.pem", cert.cert_pem);
    // sha256sum prints the hash and then a file name; cut keeps the hash but leaves the newline,
    // hence the "\n" in the comparison.
    auto out = base::testing::Output("openssl x509 -in " + base::testing::ShellQuote(pem) +
                                     " -outform DER | sha256sum | cut -d' ' -f1");
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, fp + "\n");
  }
  auto conn = dialPinned(server.Addr(), fp);
  ASSERT_TRUE(conn) << conn.error().Message();
  auto got = preview(**conn);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, testing::kPreviewBytes);
  // Comparing the whole vector also proves that the call carried no second "tandrel-" entry, since
  // the server records each one it finds.
  EXPECT_EQ(server.Seen(), std::vector<std::string>{"Preview tandrel-room=" + std::string(kRoom)});
}

TEST(Dial, CallSettingsAndServerWords) {
  const TestCert cert = MakeCert("room.test");
  RoomServer server(cert);
  auto conn = dialPinned(server.Addr(), fingerprintOf(cert));
  ASSERT_TRUE(conn) << conn.error().Message();
  auto stub = v1::Session::NewStub((*conn)->Channel());

  grpc::ClientContext publish;
  PrepareCall(publish, Method::kPublish, "publish-key");
  v1::PublishReply reply;
  auto writer = stub->Publish(&publish, &reply);
  v1::PublishPart part;
  part.set_complete(true);
  ASSERT_TRUE(writer->Write(part));
  // The server reads parts until the client's side ends and only then replies, so without
  // WritesDone the Finish below would wait for a reply that does not come.
  writer->WritesDone();
  ASSERT_TRUE(writer->Finish().ok());
  EXPECT_EQ(reply.room(), "0123456789abcdef0123456789abcdef0123");

  // Blobs of several MiB arrive whole under the join's 64 MiB limit.
  grpc::ClientContext blob;
  PrepareCall(blob, Method::kBlob, kRoom);
  v1::BlobRequest req;
  // The test server reads the hash as a count: "3" gives three chunks of 1 MiB, 3,145,728 bytes in
  // total.
  req.set_hash("3");
  auto reader = stub->Blob(&blob, req);
  size_t total = 0;
  for (v1::Chunk c; reader->Read(&c);) total += c.data().size();
  ASSERT_TRUE(reader->Finish().ok());
  EXPECT_EQ(total, size_t{3} << 20);
  // Has to come before the previews below, because each of them adds an entry of its own to
  // Seen().
  EXPECT_EQ(server.Seen(), (std::vector<std::string>{"Publish tandrel-publish=publish-key",
                                                     "Blob tandrel-room=" + std::string(kRoom)}));

  // A status's words reach the person cleaned; an oversized preview fails.
  auto refused = preview(**conn, "refuse");
  ASSERT_FALSE(refused);
  // Message() keeps the server's words raw, with the right-to-left override and the line break
  // still in them.
  EXPECT_EQ(refused.error().Message(), "rpc error: code = NotFound desc = no such \u202Epicture\nhere");
  // plain() drops the "rpc error" wrapping, removes the override character and turns the line
  // break into a space.
  EXPECT_EQ(plain(refused.error()).Message(), "no such picture here");
  // A Preview answer may be 4,194,320 bytes on a connection that takes 64 MiB.
  auto edge = preview(**conn, "edge");
  ASSERT_TRUE(edge) << edge.error().Message();
  EXPECT_EQ(edge->size(), 4194315u);  // with its tag and 4-byte length: 4,194,320
  auto large = preview(**conn, "large");
  ASSERT_FALSE(large);
  ASSERT_NE(base::As<RpcStatus>(large.error()), nullptr);
  // The test server may send up to 256 MiB, so this refusal comes from the client's own Preview
  // limit.
  EXPECT_EQ(base::As<RpcStatus>(large.error())->code, static_cast<int>(grpc::StatusCode::RESOURCE_EXHAUSTED));
  EXPECT_EQ(plain(base::Error("other")).Message(), "other");
}

// Both halves show that the pin alone decides: neither a matching subject name nor a chain to an
// authority the system trusts can stand in for the fingerprint.
TEST(Dial, OnlyThePinnedCertificateIsAccepted) {
  const TestCert first = MakeCert("room.test");
  const TestCert second = MakeCert("room.test");  // same subject, other key
  RoomServer server(second);
  auto conn = dialPinned(server.Addr(), fingerprintOf(first));
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().Message(), kNotPinned);

  // A certificate the system would trust is still refused unless pinned.
  const TestCert ca = MakeCert("Test CA", nullptr, true);
  const TestCert leaf = MakeCert("localhost", &ca);
  base::testing::TempDir dir;
  // OpenSSL reads SSL_CERT_FILE for its default trust store. With the CA in it, a client that
  // consulted system trust would accept the leaf.
  const std::string ca_file = dir.Write("ca.pem", ca.cert_pem);
  ::setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
  RoomServer trusted(leaf);
  // The pin here is the CA's fingerprint, while the server presents the leaf. Having signed the
  // leaf does not count, because the fingerprint is compared with the leaf certificate itself.
  auto unpinned = dialPinned(trusted.Addr(), fingerprintOf(ca));
  auto pinned_leaf = dialPinned(trusted.Addr(), fingerprintOf(leaf));
  ::unsetenv("SSL_CERT_FILE");
  ASSERT_FALSE(unpinned);
  EXPECT_EQ(unpinned.error().Message(), kNotPinned);
  ASSERT_TRUE(pinned_leaf) << pinned_leaf.error().Message();
  EXPECT_TRUE(preview(**pinned_leaf));
}

// A TCP listener on 127.0.0.1 that a test drives by hand.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and bind lets the kernel choose a free one; getsockname below reads
    // back which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
  std::string Addr() const { return "127.0.0.1:" + std::to_string(port); }
};

// The return value is read before the listener closes, so the caller gets a number that was just
// free and is released again: s_server can bind it, or a dial to it can be refused.
int freePort() {
  Listener l;
  return l.port;
}

// openssl s_server on a free port, once it accepts connections.
struct SServer {
  // Chosen before the child starts, since s_server takes its port as an argument.
  int port = freePort();
  std::unique_ptr<base::testing::Child> child;
  SServer(const base::testing::TempDir& dir, const TestCert& cert, std::vector<std::string> flags) {
    std::vector<std::string> argv = {"openssl", "s_server", "-quiet", "-cert", dir.Write("s.pem", cert.cert_pem),
                                     "-key", dir.Write("s.key", cert.key_pem), "-accept",
                                     "127.0.0.1:" + std::to_string(port)};
    argv.insert(argv.end(), flags.begin(), flags.end());
    child = std::make_unique<base::testing::Child>(argv, base::testing::ChildPipes{true, true});
    // Up to 100 tries, 50 ms apart, so about 5 s for the child to load its files and listen. The
    // first connection that succeeds ends the wait.
    for (int i = 0; i < 100; ++i) {
      Listener probe;  // any socket will do for connect
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      // A new socket for each try, because the state of a socket after a failed connect is
      // unspecified.
      const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(s);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::string Addr() const { return "127.0.0.1:" + std::to_string(port); }
};

// Each block runs one peer that differs from an acceptable one in a single respect, and its server
// goes away at the end of the block. The refusals' messages are gathered so that one loop at the
// end can check them all for the pin.
TEST(Dial, PeersThatAreNotPinnedTls13WithH2AreRefusedInTime) {
  if (!base::testing::HaveProgram("openssl")) GTEST_SKIP() << "no openssl";
  const TestCert cert = MakeCert("room.test");
  const std::string fp = fingerprintOf(cert);
  base::testing::TempDir dir;
  std::vector<std::string> errors;
  {
    // Offers nothing above TLS 1.2, so there is no version in common with a client that speaks
    // only 1.3.
    SServer tls12(dir, cert, {"-tls1_2", "-alpn", "h2"});
    auto conn = dialPinned(tls12.Addr(), fp);
    ASSERT_FALSE(conn);
    EXPECT_NE(conn.error().Message().find("tls 127.0.0.1:"), std::string::npos) << conn.error().Message();
    errors.push_back(conn.error().Message());
  }
  {
    // With no certificate to present, the server cannot finish a certificate handshake, and there
    // is nothing to compare with the pin.
    SServer no_cert(dir, cert, {"-tls1_3", "-alpn", "h2", "-nocert"});
    auto conn = dialPinned(no_cert.Addr(), fp);
    ASSERT_FALSE(conn);
    errors.push_back(conn.error().Message());
  }
  {
    // The control case: the same certificate and flags without -nocert are accepted, so the other
    // refusals come from what each block changes. s_server does not speak HTTP/2, so the test
    // makes no call here.
    SServer tls13(dir, cert, {"-tls1_3", "-alpn", "h2"});
    auto conn = dialPinned(tls13.Addr(), fp);
    EXPECT_TRUE(conn) << conn.error().Message();  // the handshake completes
  }
  {
    // Without -alpn the server selects no protocol. TLS itself would succeed, so the dial has to
    // check the ALPN result for this to fail.
    SServer no_h2(dir, cert, {"-tls1_3"});
    auto conn = dialPinned(no_h2.Addr(), fp);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().Message(), "tls " + no_h2.Addr() + ": the server did not agree to HTTP/2");
    errors.push_back(conn.error().Message());
  }
  {
    Listener silent;  // accepts in the kernel, never speaks
    const auto start = Clock::now();
    // Here the caller's context, at 300 ms, is far shorter than the dial's own 20 s and must be
    // what ends the wait.
    auto conn = dialPinned(silent.Addr(), fp, std::chrono::milliseconds(300));
    ASSERT_FALSE(conn);
    EXPECT_TRUE(base::Is(conn.error(), base::ErrDeadlineExceeded)) << conn.error().Message();
    // A generous margin over 300 ms for a busy machine, yet well below the 20 s that a dial
    // ignoring its context would take.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    errors.push_back(conn.error().Message());
  }
  {
    Listener closing;
    // Declared after the listener, so the jthread is joined before the listener's descriptor is
    // closed.
    std::jthread closer([&] {
      const int s = ::accept(closing.fd, nullptr, nullptr);
      char buf[64];
      (void)::read(s, buf, sizeof buf);  // part of the ClientHello, then gone
      ::close(s);
    });
    auto conn = dialPinned(closing.Addr(), fp);
    ASSERT_FALSE(conn);
    // Only the prefix is compared: rfind at position 0 returns 0 just when the message starts with
    // it. The words after it depend on how the system reports the closed connection.
    EXPECT_EQ(conn.error().Message().rfind("tls " + closing.Addr() + ":", 0), 0u) << conn.error().Message();
    errors.push_back(conn.error().Message());
  }
  // Errors name the server by its address, never by the pin.
  for (const std::string& e : errors) EXPECT_EQ(e.find(fp), std::string::npos) << e;
}

// The dial's own limit ends a dial the caller's context would let run on, and
// the error says why it ended.
TEST(Dial, ASilentServerAndAClosedPortEndTheDialWithTheirCause) {
  // Well-formed but matching no certificate. Neither peer gets as far as presenting one, so the
  // pin is not compared.
  const std::string fp(64, 'a');
  Listener silent;  // the kernel takes the connection; nothing ever answers
  struct Case {
    std::string_view name;
    std::string addr;
    std::string want;
    // Also selects the expectations below: 0 means the server took the connection and stayed
    // silent, any other value that no connection was made.
    int errno_code;  // 0: the limit passed
  };
  const int closed = freePort();
  const Case cases[] = {
      {"silent", silent.Addr(), "tls " + silent.Addr() + ": context deadline exceeded (no answer within 300ms)", 0},
      {"closed port", "127.0.0.1:" + std::to_string(closed),
       "dial 127.0.0.1:" + std::to_string(closed) + ": " + std::strerror(ECONNREFUSED), ECONNREFUSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tls = pinned(fp);
    ASSERT_TRUE(tls);
    // The caller allows far more than the dial's limit.
    auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(60));
    // The reverse of the silent peer in the test above: 300 ms is now the dial's own limit, and
    // the context would allow 60 s.
    auto conn = Dial(ctx, c.addr, *tls, Use::kJoin, std::chrono::milliseconds(300));
    cancel();
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().Message(), c.want);
    // A port nobody listens on is a server no connection reached; a silent
    // one took the connection.
    const Unreached* missed = base::As<Unreached>(conn.error());
    // Each case carries one payload and not the other. The silent server gives Unanswered with its
    // address and no Unreached; the closed port gives Unreached and no Unanswered.
    EXPECT_EQ(missed ? missed->addr : "", c.errno_code == 0 ? "" : c.addr);
    // Hides the Listener of the same name for the rest of the loop body.
    const Unanswered* silent = base::As<Unanswered>(conn.error());
    EXPECT_EQ(silent ? silent->addr : "", c.errno_code == 0 ? c.addr : "");
    if (silent) {
      EXPECT_EQ(silent->limit, std::chrono::milliseconds(300));
    }
    if (c.errno_code == 0) {
      // The dial's own limit reports the same sentinel as an expired context, so a caller can test
      // for a time-out without knowing which of the two passed.
      EXPECT_TRUE(base::Is(conn.error(), base::ErrDeadlineExceeded));
    } else {
      const base::Errno* n = base::As<base::Errno>(conn.error());
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->code, c.errno_code);
    }
  }
}

// A link's host is only ever a name to resolve: "unix:4443" never reaches a
// Unix socket named 4443.
TEST(Dial, AnAddressCannotSteerTheConnection) {
  // gRPC reads a target of the form "unix:path" as a Unix socket. The test puts a listening socket
  // where that reading would lead and checks that nothing connects to it.
  base::testing::TempDir dir;
  const auto was = std::filesystem::current_path();
  // The path in "unix:4443" is relative, so the working directory must be the one holding the
  // socket, or the test would prove nothing. It is put back at the end because the whole process
  // shares it.
  std::filesystem::current_path(dir.Path());
  // Non-blocking, so that the accept below returns -1 at once when no connection is waiting
  // instead of hanging the test.
  const int ux = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, "4443");
  ASSERT_EQ(::bind(ux, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(ux, 4), 0);
  auto conn = dialPinned("unix:4443", std::string(64, 'a'), std::chrono::seconds(5));
  EXPECT_FALSE(conn);
  EXPECT_LT(::accept(ux, nullptr, nullptr), 0);  // nothing arrived
  ::close(ux);
  std::filesystem::current_path(was);
}

// Both are needed, the program and the installed package. The macro is a string literal, joined to
// the path when compiling.
bool haveGrpcJs() {
  return base::testing::HaveProgram("node") &&
         std::filesystem::exists(TANDREL_NODE_MODULES "/@grpc/grpc-js/package.json");
}

// A @grpc/grpc-js room server in a child process, and a pinned connection to it.
struct GrpcJsRoom {
  base::testing::TempDir dir;
  TestCert cert = MakeCert("room.test");
  std::unique_ptr<base::testing::Child> server;
  // Declared last and so destroyed first: the connection is closed before the server process it
  // talks to goes away.
  std::unique_ptr<Conn> conn;

  // A method and not a constructor, because ASSERT_TRUE returns from the function it stands in and
  // needs one returning void. Callers wrap it in ASSERT_NO_FATAL_FAILURE, since such a failure
  // ends only Start and not the test.
  void Start() {
    ::setenv("NODE_PATH", TANDREL_NODE_MODULES, 1);
    server = std::make_unique<base::testing::Child>(std::vector<std::string>{
        "node", TANDREL_DIAL_TESTING "/grpc_js_server.js", TANDREL_SESSION_PROTO,
        dir.Write("js.pem", cert.cert_pem), dir.Write("js.key", cert.key_pem)});
    // The child's first line of output is used as its port number.
    auto dialed = dialPinned("127.0.0.1:" + server->ReadLine(), fingerprintOf(cert));
    ASSERT_TRUE(dialed) << dialed.error().Message();
    conn = std::move(*dialed);
  }
};

TEST(Dial, AGrpcJsServerAnswersAPinnedCall) {
  if (!haveGrpcJs()) GTEST_SKIP() << "no node or @grpc/grpc-js";
  GrpcJsRoom room;
  ASSERT_NO_FATAL_FAILURE(room.Start());
  auto got = preview(*room.conn);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "from grpc-js");
}

// A server that stops answering mid-call: keepalive ends the call; the test
// checks only that it does not hang.
TEST(Dial, KeepaliveFailsAPlayWhoseServerStopped) {
  if (!haveGrpcJs()) GTEST_SKIP() << "no node or @grpc/grpc-js";
  GrpcJsRoom room;
  ASSERT_NO_FATAL_FAILURE(room.Start());
  auto stub = v1::Session::NewStub(room.conn->Channel());
  grpc::ClientContext call;
  PrepareCall(call, Method::kPlay, kRoom);
  // A backstop well above keepalive's roughly 10 s (5 s without traffic, then 5 s for the
  // unanswered ping), so a call that keepalive missed still ends.
  call.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  auto stream = stub->Play(&call);
  v1::ClientMsg hello;
  hello.mutable_hello()->set_protocol(4);
  ASSERT_TRUE(stream->Write(hello));
  v1::ServerMsg msg;
  // Waiting for the welcome proves that the call is open at both ends before the server is frozen;
  // keepalive pings only while a call is open.
  ASSERT_TRUE(stream->Read(&msg));
  EXPECT_TRUE(msg.has_welcome());
  // A stopped process keeps its sockets, so the kernel sends no close or reset. Silence is the
  // only sign the client gets, which is the case keepalive exists for.
  room.server->Send(SIGSTOP);
  EXPECT_FALSE(stream->Read(&msg));
  const grpc::Status st = stream->Finish();
  // Resumed before the status is checked, so the child is running again whether or not the check
  // passes.
  room.server->Send(SIGCONT);
  // The code tells the two ways out apart: keepalive gives UNAVAILABLE, while the 60 s deadline
  // would give DEADLINE_EXCEEDED.
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAVAILABLE) << st.error_message();
}

}  // namespace
}  // namespace tandrel::rooms::dial
