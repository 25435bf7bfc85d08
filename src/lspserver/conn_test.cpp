// The framing of messages both ways and the connection's three ways of sending.
#include "lspserver/conn.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lspserver/testing/streams.h"

namespace tandrel::lspserver {
namespace {

using testing::CaptureOutput;
using testing::Frame;
using testing::PipeInput;

struct Wire {
  explicit Wire(std::string_view input, size_t chunk = 1 << 16) : in(chunk), c(in, out) {
    in.Feed(input);
    in.Close();
  }
  PipeInput in;
  CaptureOutput out;
  conn c;
};

TEST(ConnRead, HeaderForms) {
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})";
  const std::string n = std::to_string(body.size());
  struct Case {
    std::string name;
    std::string input;
  };
  const Case cases[] = {
      {"standard", Frame(body)},
      {"lower-case name", "content-length: " + n + "\r\n\r\n" + body},
      {"line feeds only", "Content-Length: " + n + "\n\n" + body},
      {"other headers ignored",
       "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length:  " + n +
           " \r\n\r\n" + body},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{1} << 16}) {
      SCOPED_TRACE(c.name + " chunk " + std::to_string(chunk));
      Wire w(c.input, chunk);
      auto m = w.c.read();
      ASSERT_TRUE(m) << m.error().Message();
      EXPECT_EQ(m->Method, "shutdown");
      EXPECT_EQ(m->ID.text, "1");
      EXPECT_TRUE(isRequest(*m));
      auto end = w.c.read();
      ASSERT_FALSE(end);
      EXPECT_TRUE(base::Is(end.error(), ErrEOF)) << end.error().Message();
      EXPECT_EQ(end.error().Message(), "EOF");
    }
  }
}

TEST(ConnRead, BadLengths) {
  struct Case {
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"Content-Length: -1\r\n\r\n", "read a header: Content-Length \"-1\" isn't a length"},
      {"Content-Length: ten\r\n\r\n", "read a header: Content-Length \"ten\" isn't a length"},
      {"Content-Type: x\r\n\r\n{}", "read a header: Content-Length \"\" isn't a length"},
      {"no colon here\r\n\r\n", "read a header: malformed MIME header line: no colon here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Wire w(c.input);
    auto m = w.c.read();
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().Message(), c.want);
    EXPECT_FALSE(base::Is(m.error(), ErrEOF));
  }
}

TEST(ConnRead, EndsOfInput) {
  {
    Wire w("Content-Length: 10\r\n");
    auto m = w.c.read();
    ASSERT_FALSE(m);
    EXPECT_TRUE(m.error().Message().starts_with("read a header: ")) << m.error().Message();
    EXPECT_TRUE(base::Is(m.error(), ErrEOF));
  }
  {
    Wire w("Content-Length: 10\r\n\r\n");
    auto m = w.c.read();
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().Message(), "read a message: EOF");
    EXPECT_TRUE(base::Is(m.error(), ErrEOF));
  }
  {
    Wire w("Content-Length: 10\r\n\r\n{\"a\":");
    auto m = w.c.read();
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().Message(), "read a message: unexpected EOF");
    EXPECT_TRUE(base::Is(m.error(), ErrUnexpectedEOF));
    EXPECT_FALSE(base::Is(m.error(), ErrEOF));
  }
}

TEST(ConnRead, NotJSONIsAParseFailureAndReadingGoesOn) {
  for (std::string body : {"{", "", "[1]"}) {
    SCOPED_TRACE(body);
    Wire w(Frame(body) + Frame(R"({"method":"exit"})"));
    auto m = w.c.read();
    ASSERT_FALSE(m);
    const rpcError* failure = parseFailure(m.error());
    ASSERT_NE(failure, nullptr) << m.error().Message();
    EXPECT_EQ(failure->Code, kParseError);
    EXPECT_TRUE(failure->Message.starts_with("the message isn't JSON: ")) << failure->Message;
    auto next = w.c.read();
    ASSERT_TRUE(next) << next.error().Message();
    EXPECT_EQ(next->Method, "exit");
    EXPECT_FALSE(isRequest(*next));
  }
}

TEST(ConnRead, OverTheLimitIsSkipped) {
  const std::string big(static_cast<size_t>(kMaxBody) + 1, ' ');
  Wire w(Frame(big) + Frame(R"({"method":"exit"})"));
  auto m = w.c.read();
  ASSERT_FALSE(m);
  EXPECT_TRUE(base::Is(m.error(), ErrOverLimit));
  EXPECT_EQ(m.error().Message(), "a message from the editor is over the limit of 32 MB");
  auto next = w.c.read();
  ASSERT_TRUE(next) << next.error().Message();
  EXPECT_EQ(next->Method, "exit");

  // Exactly the limit is read.
  std::string at = "{\"method\":\"exit\"}";
  at += std::string(static_cast<size_t>(kMaxBody) - at.size(), ' ');
  Wire exact(Frame(at));
  auto got = exact.c.read();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Method, "exit");
}

TEST(ConnWrite, FramesRepliesNotificationsAndRequests) {
  Wire w("");
  ASSERT_TRUE(w.c.reply(base::RawJson{"\"abc\""}, std::string("null"), std::nullopt));
  // The id is compacted; the result, the server's own JSON, is written as it is.
  ASSERT_TRUE(w.c.reply(base::RawJson{" 7 "}, std::string(R"({"a":"\u003c"})"), std::nullopt));
  ASSERT_TRUE(w.c.reply(base::RawJson{"null"}, std::string("null"),
                        rpcError{kParseError, "the message isn't JSON: x"}));
  ASSERT_TRUE(w.c.notify("tandrel/focus", std::string(R"({"folder":"/r","step":null})")));
  ASSERT_TRUE(w.c.ask("workspace/codeLens/refresh", std::string("null")));
  ASSERT_TRUE(w.c.ask("workspace/codeLens/refresh", std::string("null")));
  EXPECT_EQ(w.out.Writes(), 6);
  EXPECT_EQ(w.out.Text(),
            Frame(R"({"jsonrpc":"2.0","id":"abc","result":null})") +
                Frame(R"({"jsonrpc":"2.0","id":7,"result":{"a":"\u003c"}})") +
                Frame(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"the message isn't JSON: x"}})") +
                Frame(R"({"jsonrpc":"2.0","method":"tandrel/focus","params":{"folder":"/r","step":null}})") +
                Frame(R"({"jsonrpc":"2.0","id":"tandrel-1","method":"workspace/codeLens/refresh","params":null})") +
                Frame(R"({"jsonrpc":"2.0","id":"tandrel-2","method":"workspace/codeLens/refresh","params":null})"));
}

TEST(ConnWrite, ConcurrentFramesStayWholeAndIdsDistinct) {
  Wire w("");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(w.c.ask("window/showDocument", std::string("{}")));
    });
  }
  for (auto& th : threads) th.join();
  // Read our own output back as an editor would.
  Wire back(w.out.Text());
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    auto m = back.c.read();
    ASSERT_TRUE(m) << m.error().Message();
    ids.insert(m->ID.text);
  }
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_TRUE(ids.contains("\"tandrel-200\""));
}

}  // namespace
}  // namespace tandrel::lspserver
