/*
 * Checks the WinSock emulation over POSIX sockets: errno and resolver codes map to the numbers in
 * the table, the last error is kept per thread, a send to a closed peer fails with an error
 * instead of a signal, a wake event ends a socket wait, and dotted address texts convert both
 * ways. Sockets come from socketpair, so no network is needed.
 */
#include "platform/os/winsock.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

TEST(WinSockTest, PosixErrorsBecomeWinSockCodes) {
  const struct {
    int err;
    int code;
  } cases[] = {
      {ECONNREFUSED, 10061},
      {ECONNRESET, 10054},
      {ECONNABORTED, 10053},
      {EADDRINUSE, 10048},
      {ETIMEDOUT, 10060},
      {EWOULDBLOCK, 10035},
      {EINPROGRESS, 10036},
      {EPIPE, 10058},
      {EHOSTUNREACH, 10065},
      {ENETUNREACH, 10051},
      {EMFILE, 10024},
      {ENOTSOCK, 10038},
      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(os::ErrnoToWSAError(c.err), c.code) << c.err;
  // A number with no WinSock meaning stays outside the WinSock range.
  EXPECT_LT(os::ErrnoToWSAError(ENOENT), 10000);

  // Resolver failures take their own codes; with EAI_SYSTEM the second argument is an errno and
  // maps as ErrnoToWSAError would map it.
  EXPECT_EQ(os::ResolverToWSAError(EAI_NONAME, 0), 11001);
  EXPECT_EQ(os::ResolverToWSAError(EAI_AGAIN, 0), 11002);
  EXPECT_EQ(os::ResolverToWSAError(EAI_FAIL, 0), 11003);
  EXPECT_EQ(os::ResolverToWSAError(EAI_SYSTEM, ECONNREFUSED), 10061);
}

TEST(WinSockTest, LastErrorIsPerThread) {
  os::WSASetLastError(10061);
  // A new thread starts at error 0, and its own failure, closing descriptor -1, leaves the main
  // thread's value as it was.
  std::thread([] {
    EXPECT_EQ(os::WSAGetLastError(), 0);
    EXPECT_EQ(os::CloseSocket(-1), os::SOCKET_ERROR);
    EXPECT_EQ(os::WSAGetLastError(), 10009);
  }).join();
  EXPECT_EQ(os::WSAGetLastError(), 10061);
}

TEST(WinSockTest, SendToAClosedPeerFailsWithoutSigpipe) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ::close(sv[1]);
  // Without suppression SIGPIPE would end the test program here.
  EXPECT_EQ(os::SendSocket(sv[0], "x", 1), os::SOCKET_ERROR);
  EXPECT_EQ(os::WSAGetLastError(), os::WSAESHUTDOWN);
  ::close(sv[0]);
}

TEST(WinSockTest, WakeEventEndsAWait) {
  os::TWakeEvent wake;
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // Nothing pending: the wait runs out.
  os::TWaitResult r = os::WaitSocket(sv[0], true, false, &wake, 0);
  EXPECT_FALSE(r.readable || r.woken || r.failed);
  std::thread t([&] { wake.Signal(); });
  r = os::WaitSocket(sv[0], true, false, &wake, -1);
  t.join();
  EXPECT_TRUE(r.woken);
  EXPECT_FALSE(r.readable);
  // Reset clears the event and reports whether it was signalled, so the second call gives false
  // and the next wait is not woken at once.
  EXPECT_TRUE(wake.Reset());
  EXPECT_FALSE(wake.Reset());
  ASSERT_EQ(::write(sv[1], "y", 1), 1);
  r = os::WaitSocket(sv[0], true, false, &wake, -1);
  EXPECT_TRUE(r.readable);
  EXPECT_FALSE(r.woken);
  EXPECT_TRUE(os::WaitForRead(sv[0], 0));
  ::close(sv[0]);
  ::close(sv[1]);
}

TEST(WinSockTest, AddressTexts) {
  EXPECT_EQ(os::InetNtoa(os::InetAddr("10.1.2.3")), "10.1.2.3");
  EXPECT_EQ(os::InetAddr(""), os::INADDR_NONE_NET);
  EXPECT_EQ(os::InetAddr("not an address"), os::INADDR_NONE_NET);
  const uint8_t bytes[4] = {192, 168, 0, 1};
  uint32_t net = 0;
  std::memcpy(&net, bytes, 4);
  // InetAddr's result is compared with the four bytes laid out in memory in written order, so the
  // address is kept in network byte order.
  EXPECT_EQ(os::InetAddr("192.168.0.1"), net);
}

}  // namespace
