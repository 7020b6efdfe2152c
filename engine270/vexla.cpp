#include "engine270/vexla.h"

#include <algorithm>
#include <cstring>

bool vexlaDatabase::open(const char* databaseName, const char* fileName, uint32_t waitLockTimeout,
                         uint32_t commitDelay) {
  name = databaseName;
  if (fileName == nullptr) {
    std::string memFile = name + ".mem";
    return dbDatabase::open(databaseName, memFile.c_str(), waitLockTimeout, commitDelay);
  }
  return dbDatabase::open(databaseName, fileName, waitLockTimeout, commitDelay);
}

int vexlaDatabase::getNumberOfUsers() const {
  return monitor != nullptr ? int(monitor->openCount) : 0;
}

namespace {
constexpr size_t kFirstBlockSize = 512;
const char kEmpty[] = "";
}  // namespace

vexlaBuffer::vexlaBuffer() {
  first = std::make_unique<MemBlock>();
  first->data = std::make_unique<char[]>(kFirstBlockSize);
  first->size = kFirstBlockSize;
  current = first.get();
}

// Blocks are released iteratively: a long chain must not recurse.
vexlaBuffer::~vexlaBuffer() {
  std::unique_ptr<MemBlock> block = std::move(first);
  while (block) block = std::move(block->next);
}

const char* vexlaBuffer::put(const char* text) {
  if (text == nullptr || *text == '\0') return kEmpty;
  size_t len = std::strlen(text);
  while (offset + len + 1 >= current->size) {
    if (current->next) {
      current = current->next.get();
      offset = 0;
    } else {
      // A new block holds this text at its start: the offset restarts, and
      // the block is sized for the text only, so memory grows with the texts
      // stored, not with the square of their number.
      auto block = std::make_unique<MemBlock>();
      block->size = std::max(kFirstBlockSize, len + 2);
      block->data = std::make_unique<char[]>(block->size);
      current->next = std::move(block);
      current = current->next.get();
      offset = 0;
    }
  }
  char* copy = current->data.get() + offset;
  std::memcpy(copy, text, len + 1);
  offset += len + 1;
  return copy;
}

void vexlaBuffer::clear() {
  current = first.get();
  offset = 0;
}
