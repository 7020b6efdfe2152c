// A scripted HTTP server on 127.0.0.1 for clients that fetch files (the CUPS
// client asking for a queue's driver description): each GET of a path in
// its table is answered with that body, anything else with 404 Not Found.
// Every connection is closed after its answer. It remembers the paths asked
// for, in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/servers/netbase.h"

namespace oscartest {

class FileServer {
 public:
  explicit FileServer(std::map<std::string, std::string> files);
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  uint16_t Port() const { return port_; }
  // "127.0.0.1:port".
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Requests() const;

 private:
  void Run();
  void Serve(int fd);

  std::map<std::string, std::string> files_;
  int listen_ = -1;
  uint16_t port_ = 0;
  Waker waker_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace oscartest
