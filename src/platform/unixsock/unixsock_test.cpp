/*
 * Runs real sockets in a temporary directory with both ends in one process. One case sends bytes
 * and a pipe's writing end across a connection, another lets a deadline and then a Shutdown end a
 * read, and the last closes a listener under a waiting Accept. The 50 ms sleeps before Shutdown
 * and Close give the main thread time to block first; the checks also hold if it has not.
 */
#include "platform/unixsock/unixsock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "base/testing/temp_dir.h"

namespace tandrel::platform::unixsock {
namespace {

using namespace std::chrono_literals;

TEST(UnixSock, ExchangesBytesAndADescriptorAndKnowsThePeer) {
  base::testing::TempDir dir;
  std::string path = dir / "s.sock";
  auto listener = Listener::Listen(path, 0666);
  ASSERT_TRUE(listener) << listener.error().Message();
  struct stat st{};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);

  // The listener's backlog completes the connect, so one thread can dial before it accepts.
  auto client = Dial(base::Background(), path, 1s);
  ASSERT_TRUE(client) << client.error().Message();
  auto server = listener->Accept();
  ASSERT_TRUE(server) << server.error().Message();

  auto peer = server->Peer();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->pid, ::getpid());
  EXPECT_EQ(peer->uid, ::geteuid());

  ASSERT_TRUE(client->Write("\x01"));
  auto b = server->ReadByte();
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, '\x01');

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_TRUE(server->WriteWithFd("offer\n", fds[1]));
  ::close(fds[1]);
  char buf[16];
  auto got = client->ReadWithFd(buf);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(buf, got->first), "offer\n");
  ASSERT_TRUE(got->second.Valid());
  // Writing through the received copy and reading at fds[0] shows it is the same pipe, though the
  // sender's own copy is closed by now.
  ASSERT_EQ(::write(got->second.Get(), "x", 1), 1);
  char x = 0;
  EXPECT_EQ(::read(fds[0], &x, 1), 1);
  ::close(fds[0]);

  client->Shutdown();
  auto end = server->ReadByte();
  ASSERT_FALSE(end);
  EXPECT_TRUE(base::Is(end.error(), ErrEOF));
}

TEST(UnixSock, DeadlinesEndWaitsAndShutdownWakesThem) {
  base::testing::TempDir dir;
  auto listener = Listener::Listen(dir / "s.sock", 0600);
  ASSERT_TRUE(listener);
  auto client = Dial(base::Background(), dir / "s.sock", 1s);
  ASSERT_TRUE(client);
  auto server = listener->Accept();
  ASSERT_TRUE(server);

  ASSERT_TRUE(server->SetDeadline(Clock::now() + 50ms));
  auto r = server->ReadByte();
  ASSERT_FALSE(r);
  EXPECT_TRUE(base::Is(r.error(), ErrTimeout));

  // The deadline set above has passed and would fail the next read at once.
  ASSERT_TRUE(server->SetDeadline(std::nullopt));
  std::jthread closer([&] {
    std::this_thread::sleep_for(50ms);
    server->Shutdown();
  });
  auto woken = server->ReadByte();
  EXPECT_FALSE(woken);
}

TEST(UnixSock, CloseEndsAcceptAndRemovesOnlyItsOwnFile) {
  base::testing::TempDir dir;
  std::string path = dir / "s.sock";
  auto listener = Listener::Listen(path, 0600);
  ASSERT_TRUE(listener);
  auto again = Listener::Listen(path, 0600);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "listen unix " + path + ": Address already in use");

  std::jthread closer([&] {
    std::this_thread::sleep_for(50ms);
    listener->Close();
  });
  auto a = listener->Accept();
  ASSERT_FALSE(a);
  EXPECT_TRUE(base::Is(a.error(), ErrClosed));
  // Close wakes Accept before it unlinks the file, so the thread has to end before the file's
  // absence can be checked.
  closer.join();
  EXPECT_NE(::access(path.c_str(), F_OK), 0);

  // ENOENT is not retried, so the reason is the missing file and not the timeout.
  auto refused = Dial(base::Background(), path, 100ms);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "dial unix " + path + ": No such file or directory");
}

}  // namespace
}  // namespace tandrel::platform::unixsock
