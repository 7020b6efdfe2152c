#include "engine270/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine270/sync.h"

int dbFile::open(const std::string& fileName, const std::string& imageName, bool readOnly, bool mustExist,
                 uint64_t initSize, bool fresh, uint32_t mode) {
  seen_ = 0;
  present_ = 0;
  int rc = file_.open(fileName, imageName, readOnly, mustExist, initSize, fresh, mode);
  if (rc != 0) return rc;
  if (!readOnly) direct_.open(fileName);
  // The size word of the header is 32 bits; a larger file is not ours.
  uint64_t highSize = file_.fileSize() >> 32;
  dbAssert(highSize == 0);
  return 0;
}

int dbFile::writeMarked(uint64_t firstPage) {
  // Pages [runStart, runEnd), listed when the run ends. A run takes in up to
  // kGapPages unmarked pages between two marked ones (they hold what the
  // file holds): with every request in flight at once, one request more
  // costs the disk about what two or three pages more in a request cost.
  uint64_t runStart = 0, runEnd = 0;
  runs_.clear();
  auto addRun = [&] {
    if (runEnd == runStart) return;
    uint64_t offset = runStart * kPage, size = (runEnd - runStart) * kPage;
    // A process writes back only after mapping every growth it may have marked.
    dbAssert(offset + size <= file_.mappedSize());
    runs_.push_back({file_.base() + offset, offset, size});
  };
  for (uint64_t s = 0; s < dbPendingPages::kSummaryWords; s++) {
    for (uint64_t summary = pending_->summary[s]; summary != 0; summary &= summary - 1) {
      uint64_t wi = s * 64 + uint64_t(__builtin_ctzll(summary));
      uint64_t word = pending_->words[wi];
      uint64_t kept = 0;  // marks before firstPage stay
      if (wi * 64 < firstPage) {
        uint64_t skip = firstPage - wi * 64;
        uint64_t mask = skip >= 64 ? 0 : ~uint64_t(0) << skip;
        kept = word & ~mask;
        word &= mask;
      }
      for (; word != 0; word &= word - 1) {
        uint64_t p = wi * 64 + uint64_t(__builtin_ctzll(word));
        if (runEnd == runStart || p > runEnd + kGapPages) {
          addRun();
          runStart = p;
        }
        runEnd = p + 1;
      }
      pending_->words[wi] = kept;
      if (kept == 0) pending_->summary[s] &= ~(uint64_t(1) << (wi & 63));
    }
  }
  addRun();
  return writeRuns();
}

int dbFile::writeRuns() {
  // Many runs or many pages (a large transaction, a file laid out) go through
  // the page cache: its write-back submits them all at once and merges
  // neighbours, where direct writes would go out batch after batch, and the
  // pages stay cached for the next opener (a direct write drops the cached
  // copies of what it writes).
  uint64_t bytes = 0;
  for (const os::DirectWriter::Extent& run : runs_) bytes += run.size;
  if (direct_.isOpen() && runs_.size() <= kDirectRuns && bytes <= kDirectBytes) {
    int rc = direct_.write(runs_.data(), runs_.size());
    if (rc != os::DirectWriter::kUnsupported()) return rc;
  }
  for (const os::DirectWriter::Extent& run : runs_) {
    int rc = file_.write(run.offset, run.size);
    if (rc != 0) return rc;
  }
  return 0;
}

int dbFile::writeHeader() {
  int rc = file_.write(0, kPage);
  if (rc == 0) unmarkHeader();
  return rc;
}

void dbFile::unmarkHeader() {
  pending_->words[0] &= ~uint64_t(1);
  if (pending_->words[0] == 0) pending_->summary[0] &= ~uint64_t(1);
}

int dbFile::sync() {
  return file_.sync();
}

int dbFile::flush() {
  int rc = writeMarked(0);
  if (rc == 0) rc = sync();
  return rc;
}

int dbFile::flushHeader() {
  // One request that the system completes with the flush it needs anyway.
  int rc = os::DirectWriter::kUnsupported();
  if (direct_.isOpen()) rc = direct_.writeDurable({file_.base(), 0, kPage});
  if (rc == 0) unmarkHeader();
  if (rc == os::DirectWriter::kUnsupported()) {
    rc = writeHeader();
    if (rc == 0) rc = sync();
  }
  return rc;
}

int dbFile::extend(uint64_t newSize) {
  std::lock_guard<std::mutex> lock(mapping_);
  const uint64_t oldSize = file_.mappedSize();
  int rc = file_.extend(newSize, taken_ != nullptr);
  if (rc != 0 || taken_ == nullptr || newSize <= oldSize) return rc;
  // The chunks wholly in the new part, as the image file took them.
  constexpr uint64_t kChunk = os::ImageFile::kChunkSize;
  noteTaken((oldSize + kChunk - 1) / kChunk, (newSize + kChunk - 1) / kChunk);
  return 0;
}

void dbFile::noteTaken(uint64_t first, uint64_t end) {
  if (first >= end) return;
  for (uint64_t c = first; c < end; c++)
    __atomic_or_fetch(&taken_->words[c >> 6], uint64_t(1) << (c & 63), __ATOMIC_RELEASE);
  __atomic_add_fetch(&taken_->generation, 1, __ATOMIC_RELEASE);
}

int dbFile::take(uint64_t first, uint64_t last) {
  std::lock_guard<std::mutex> lock(mapping_);
  // A chunk taken by another user since this one followed is mapped, not
  // copied again (its copy in the image may hold changes the file does not
  // have yet). Neighbours alike are taken together: one mapping each run.
  auto sharedTaken = [this](uint64_t c) {
    return (__atomic_load_n(&taken_->words[c >> 6], __ATOMIC_ACQUIRE) >> (c & 63) & 1) != 0;
  };
  uint64_t c = first;
  while (c <= last) {
    if (file_.chunkTaken(c)) {
      c++;
      continue;
    }
    const bool copy = !sharedTaken(c);
    uint64_t end = c + 1;
    while (end <= last && !file_.chunkTaken(end) && sharedTaken(end) != copy) end++;
    int rc = file_.takeChunks(c, end - c, copy);
    if (rc != 0) return rc;
    if (copy) noteTaken(c, end);
    c = end;
  }
  return 0;
}

void dbFile::makePresent(uint64_t offset, uint64_t end) {
  uint64_t from = std::max(present_, offset) / kPage * kPage;
  uint64_t to = std::min(file_.mappedSize(), (end + kPresentStretch + kPage - 1) / kPage * kPage);
  // Only what is mapped from the image: the file's own pages are read-only
  // here.
  constexpr uint64_t kChunk = os::ImageFile::kChunkSize;
  for (uint64_t c = from / kChunk; c * kChunk < to; c++) {
    if (!file_.chunkTaken(c)) {
      to = std::max(from, c * kChunk);
      break;
    }
  }
  // Only a hint: where the system cannot do it, the pages fault as before.
  // Their memory in the image was taken already (a chunk copied in, or new
  // space reserved when the file grew), so that fault can no longer fail.
  if (to > from) madvise(file_.base() + from, to - from, MADV_POPULATE_WRITE);
  present_ = std::max(present_, to);
}

int dbFile::followTaken() {
  std::lock_guard<std::mutex> lock(mapping_);
  const uint32_t generation = __atomic_load_n(&taken_->generation, __ATOMIC_ACQUIRE);
  const uint64_t chunks = (file_.mappedSize() + os::ImageFile::kChunkSize - 1) >> os::ImageFile::kChunkBits;
  bool beyond = false;               // a chunk past what is mapped here: followed once the growth is
  uint64_t runFrom = 0, runEnd = 0;  // chunks to map from the image, in one run
  auto flush = [&]() {
    int rc = file_.takeChunks(runFrom, runEnd - runFrom, false);
    runFrom = runEnd = 0;
    return rc;
  };
  for (uint64_t w = 0; w < dbTakenChunks::kChunks / 64; w++) {
    uint64_t bits = __atomic_load_n(&taken_->words[w], __ATOMIC_ACQUIRE);
    for (; bits != 0; bits &= bits - 1) {
      uint64_t c = w * 64 + uint64_t(__builtin_ctzll(bits));
      if (c >= chunks) {
        beyond = true;
        continue;
      }
      if (file_.chunkTaken(c)) continue;
      if (runEnd != runFrom && c != runEnd) {
        int rc = flush();
        if (rc != 0) return rc;
      }
      if (runEnd == runFrom) runFrom = c;
      runEnd = c + 1;
    }
  }
  if (runEnd != runFrom) {
    int rc = flush();
    if (rc != 0) return rc;
  }
  if (!beyond) __atomic_store_n(&seen_, generation, __ATOMIC_RELEASE);
  return 0;
}

int64_t dbFile::firstUnmarkedDifference() const {
  std::vector<char> page(kPage);
  uint64_t size = std::min(file_.mappedSize(), file_.fileSize());
  for (uint64_t p = 0; p * kPage < size; p++) {
    if (pending_->words[p >> 6] & (uint64_t(1) << (p & 63))) continue;
    if (file_.read(p * kPage, page.data(), kPage) != 0 ||
        std::memcmp(page.data(), file_.base() + p * kPage, kPage) != 0)
      return int64_t(p * kPage);
  }
  return -1;
}
