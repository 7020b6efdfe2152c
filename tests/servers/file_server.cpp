// A scripted HTTP file server (see file_server.h).
#include "tests/servers/file_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace oscartest {

// Binding port 0 on loopback lets the system choose a free port, which LocalPort reads back. The
// thread starts last, once listen_ and port_ are set.
FileServer::FileServer(std::map<std::string, std::string> files) : files_(std::move(files)) {
  listen_ = ListenOn("127.0.0.1", 0);
  port_ = LocalPort(listen_);
  thread_ = std::thread([this] { Run(); });
}

// stop_ is set before the waker wakes the blocked poll. The join comes before the close, so the
// thread never polls a closed socket.
FileServer::~FileServer() {
  stop_ = true;
  waker_.Notify();
  thread_.join();
  ::close(listen_);
}

std::vector<std::string> FileServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void FileServer::Run() {
  while (!stop_) {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {waker_.fd(), POLLIN, 0}};
    // Waits with no timeout until a connection or the waker. An interrupted poll just loops.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) waker_.Drain();
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections are served one at a time on the server thread, each closed after its answer.
    Serve(fd);
    ::close(fd);
  }
}

void FileServer::Serve(int fd) {
  // The request head, up to its empty line; a GET has no body.
  std::string head;
  // Reads until the blank line that ends the head. Any body after it is ignored.
  while (head.find("\r\n\r\n") == std::string::npos && !stop_) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {waker_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, size_t(n));
  }
  // Splits the request line at its first two spaces: "GET /a HTTP/1.1" gives method "GET" and path
  // "/a".
  size_t first = head.find(' '), second = head.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return;
  std::string method = head.substr(0, first), path = head.substr(first + 1, second - first - 1);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Every parsed path is recorded, including unknown paths and methods other than GET.
    requests_.push_back(path);
  }
  auto it = files_.find(path);
  bool found = method == "GET" && it != files_.end();
  const std::string body = found ? it->second : std::string("not found\n");
  std::string reply =
      std::string(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
      "Content-Type: text/plain\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  for (size_t sent = 0; sent < reply.size();) {
    ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A full send buffer waits up to one second for room, then retries.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      ::poll(&out, 1, 1000);
      continue;
    }
    if (n <= 0) return;
    sent += size_t(n);
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace oscartest
