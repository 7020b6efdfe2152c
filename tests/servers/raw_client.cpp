// A plain blocking socket client for tests (see raw_client.h).
#include "tests/servers/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace oscartest {

// Releases the socket, if one is open, when the client goes out of scope.
RawClient::~RawClient() {
  Close();
}

// Any earlier socket is closed first, so one object can reconnect. host must be a numeric IPv4
// address, because inet_pton with AF_INET does no name lookup. seq_ is not reset, so numbering
// carries on across reconnects unless set_next_seq is called.
bool RawClient::Connect(const std::string& host, uint16_t port) {
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    Close();
    return false;
  }
  // Disables Nagle so each small frame leaves at once; a failure here is ignored.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A fresh splitter drops bytes left over from a previous connection.
  splitter_ = FlapSplitter();
  return true;
}

void RawClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Loops over partial sends and retries on EINTR. MSG_NOSIGNAL turns a write to a closed peer into
// an error return instead of SIGPIPE. A failed send leaves the socket open.
bool RawClient::SendBytes(const Bytes& bytes) {
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return fd_ >= 0;
}

bool RawClient::SendFrame(uint8_t channel, const Bytes& data) {
  // seq_ is post-incremented, so 0x1234 goes out first, then 0x1235; after 0xFFFF it wraps to 0.
  return SendBytes(Flap(channel, seq_++, data));
}

bool RawClient::SendSnac(uint16_t family, uint16_t subtype, const Bytes& body, uint32_t request_id) {
  return SendFrame(2, Snac(family, subtype, body, 0, request_id));
}

std::optional<Frame> RawClient::Read(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto f = splitter_.Next()) return f;
    // Checked after Next, so frames parsed before a close or a framing fault are still handed out.
    // Only an empty splitter on a dead or faulted stream gives nullopt.
    if (fd_ < 0 || splitter_.faulted()) return std::nullopt;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    uint8_t buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      Close();
      // The socket is gone now, so this returns any frame the last bytes completed. Later calls
      // drain the splitter, then return nullopt.
      return splitter_.Next();
    }
    splitter_.Feed(buf, static_cast<size_t>(n));
  }
}

std::optional<Frame> RawClient::ReadSnac(uint16_t family, uint16_t subtype,
                                         std::chrono::milliseconds timeout) {
  // One deadline covers every Read, so frames that are skipped never stretch the total wait.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto f = Read(left);
    if (!f) return std::nullopt;
    if (f->IsSnac(family, subtype)) return f;
  }
}

// Returns true at once if already closed. Received data is thrown away; only a poll time-out or
// failure gives false.
bool RawClient::WaitClosed(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fd_ >= 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    uint8_t buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) Close();
  }
  return true;
}

}  // namespace oscartest
