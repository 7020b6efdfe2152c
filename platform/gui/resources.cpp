#include "platform/gui/resources.h"

#include <map>
#include <mutex>

namespace {

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

std::map<AnsiString, std::vector<uint8_t>>& Table() {
  static std::map<AnsiString, std::vector<uint8_t>> t;
  return t;
}

}  // namespace

namespace gui {

void RegisterResource(const AnsiString& name, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> g(Lock());
  Table()[UpperCase(name)] = std::move(data);
}

const std::vector<uint8_t>* FindResource(const AnsiString& name) {
  std::lock_guard<std::mutex> g(Lock());
  auto it = Table().find(UpperCase(name));
  return it == Table().end() ? nullptr : &it->second;
}

}  // namespace gui
