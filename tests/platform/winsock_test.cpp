// Sockets with WinSock codes: a length that cannot be a buffer's is refused
// before the system can write past the caller's buffer.
#include "platform/os/winsock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

TEST(Winsock, ANegativeLengthIsRefusedWithoutTouchingTheBuffer) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ASSERT_EQ(::write(pair[1], "12345678", 8), 8);
  char buf[16];
  std::memset(buf, 'z', sizeof buf);
  for (const bool dontWait : {false, true}) {
    os::WSASetLastError(0);
    EXPECT_EQ(os::RecvSocket(pair[0], buf + 4, -1, dontWait), os::SOCKET_ERROR);
    EXPECT_EQ(os::WSAGetLastError(), os::WSAEFAULT);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'z'));
    os::WSASetLastError(0);
    EXPECT_EQ(os::SendSocket(pair[0], buf, -1, dontWait), os::SOCKET_ERROR);
    EXPECT_EQ(os::WSAGetLastError(), os::WSAEFAULT);
  }
  // The bytes are still there for a proper receive.
  EXPECT_EQ(os::RecvSocket(pair[0], buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "12345678");
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
