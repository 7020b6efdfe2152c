// The database file of one process, mapped whole at an address that never
// changes: what is only read comes from the file (a page read when it is
// first reached, and kept in the system's file cache); a part that is
// written is first taken into the image in shared memory, which every user
// then maps for it. A thin layer over the platform's image file that speaks in
// the engine's terms (system error codes are errno values).
//
// Whoever writes makes the place writable first (makeWritable) and marks
// what it wrote (markWritten); a flush writes the marked pages to the file
// and waits for the disk. The marks and the record of the chunks taken live
// in shared memory, so the next writer, a recovery or the last closer writes
// whatever any process left unwritten, and every user maps what any other
// took (follow).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/directwrite.h"
#include "platform/os/mapfile.h"

// One bit per page of the largest file, and one summary bit per word of them,
// so that finding the marked pages costs a pass over 128 words.
struct dbPendingPages {
  static constexpr uint64_t kPageBits = 12;
  static constexpr uint64_t kMaxBytes = uint64_t(1) << 31;
  static constexpr uint64_t kWords = (kMaxBytes >> kPageBits) / 64;  // 8192
  static constexpr uint64_t kSummaryWords = kWords / 64;             // 128
  uint64_t summary[kSummaryWords];
  uint64_t words[kWords];
};

// One bit per chunk of the largest file taken into the image, and a count of
// the chunks taken, raised after each bit is set (a user that has seen the
// count has nothing more to follow).
struct dbTakenChunks {
  static constexpr uint64_t kChunks = dbPendingPages::kMaxBytes >> os::ImageFile::kChunkBits;  // 32768
  uint32_t generation;
  uint32_t reserved;
  uint64_t words[kChunks / 64];
};

class dbFile {
 public:
  // Opens the file and its image (see os::ImageFile::open). Read-only access
  // types must find the file; otherwise it is created, and an empty file
  // gets `initSize` bytes; a file or image made here gets the permissions
  // `mode`. Returns 0 or a system error code.
  int open(const std::string& fileName, const std::string& imageName, bool readOnly, bool mustExist,
           uint64_t initSize, bool fresh, uint32_t mode = 0600);
  void close(bool removeImage = false) {
    direct_.close();
    file_.close(removeImage);
    seen_ = 0;
    present_ = 0;
  }
  // The shared marks and record of chunks (in the monitor's memory); set
  // before the first use.
  void setShared(dbPendingPages* pending, dbTakenChunks* taken) {
    pending_ = pending;
    taken_ = taken;
  }

  // Grows the file and its image (the address does not change). The file's
  // new part is written (zeros) on the way, and the chunks wholly in it are
  // taken into the image at once: they are about to be written.
  int extend(uint64_t newSize);
  // Follows a growth made by another process (and the chunks taken in it).
  int remap() {
    int rc = file_.remap();
    if (rc == 0 && taken_ != nullptr) rc = followTaken();
    return rc;
  }
  // Maps from the image every chunk another user took. Every transaction
  // calls it first: what differs between the file and the image lies in
  // taken chunks only.
  int follow() {
    if (__atomic_load_n(&taken_->generation, __ATOMIC_ACQUIRE) == __atomic_load_n(&seen_, __ATOMIC_ACQUIRE))
      return 0;
    return followTaken();
  }
  // Makes [offset, offset + size) writable: every chunk of it not taken yet
  // is taken into the image (its content copied from the file by the first
  // user that writes it). The caller holds the exclusive lock, lays the file
  // out or recovers it. Returns 0 or a system error code.
  int makeWritable(uint64_t offset, uint64_t size) {
    const uint64_t first = offset >> os::ImageFile::kChunkBits;
    const uint64_t last = (offset + size - 1) >> os::ImageFile::kChunkBits;
    for (uint64_t c = first; c <= last; c++)
      if (!file_.chunkTaken(c)) return take(c, last);
    return 0;
  }
  // Space at `offset`, made writable, is handed out, perhaps for the first
  // time: the image's pages from there to a stretch beyond its end are made
  // present at once instead of each faulting when it is first written.
  void prepare(uint64_t offset, uint64_t size) {
    if (offset + size > present_) makePresent(offset, offset + size);
  }
  // [offset, offset + size) is about to be read in order.
  void willNeed(uint64_t offset, uint64_t size) { file_.willNeed(offset, size); }

  // Notes that `size` (> 0) bytes at `offset` of the image changed.
  void markWritten(uint64_t offset, uint64_t size) {
    uint64_t p = offset >> dbPendingPages::kPageBits;
    uint64_t last = (offset + size - 1) >> dbPendingPages::kPageBits;
    for (; p <= last; p++) {
      pending_->words[p >> 6] |= uint64_t(1) << (p & 63);
      pending_->summary[p >> 12] |= uint64_t(1) << ((p >> 6) & 63);
    }
  }
  // Every page of the file (all taken).
  void markAll() { markWritten(0, file_.mappedSize()); }

  // Writes the marked pages, all but the header's page (the first), to the
  // file, without waiting for the disk. A writer's few pages (a small
  // transaction) go past the page cache, all requests at once, where the
  // system allows (see os::DirectWriter); else through it.
  int writeObjects() { return writeMarked(1); }
  // Writes the header's page.
  int writeHeader();
  // Waits until everything written is on disk.
  int sync();
  // Everything marked, header included, written and on disk; the same for
  // the header's page alone (one write that waits for the disk where the
  // system allows).
  int flush();
  int flushHeader();

  char* getBase() const { return file_.base(); }
  uint64_t getMappedSize() const { return file_.mappedSize(); }
  // The file's actual size.
  uint64_t getSize() const { return file_.fileSize(); }
  bool getIdentity(uint64_t& device, uint64_t& inode) const { return file_.fileIdentity(device, inode); }
  bool isOpen() const { return file_.isOpen(); }

  static std::string errorText(int code) { return os::SystemErrorText(code); }

  // For tests of the marks: the offset of the first page of the mapping that
  // is not marked yet differs from the file, or -1 when there is none.
  int64_t firstUnmarkedDifference() const;

 private:
  int writeMarked(uint64_t firstPage);
  int writeRuns();
  void unmarkHeader();
  // Takes the chunks of [first, last] not taken here yet, in runs.
  int take(uint64_t first, uint64_t last);
  // Records chunks [first, end) as taken, for the other users to follow.
  void noteTaken(uint64_t first, uint64_t end);
  int followTaken();
  void makePresent(uint64_t offset, uint64_t end);
  static constexpr uint64_t kPage = uint64_t(1) << dbPendingPages::kPageBits;
  static constexpr uint64_t kGapPages = 2;
  static constexpr uint64_t kPresentStretch = uint64_t(256) << 10;
  static constexpr size_t kDirectRuns = 32;
  static constexpr uint64_t kDirectBytes = uint64_t(1) << 20;

  os::ImageFile file_;
  // Writes of a writer go past the page cache where the system allows.
  os::DirectWriter direct_;
  std::vector<os::DirectWriter::Extent> runs_;  // of the write-back under way
  dbPendingPages* pending_ = nullptr;
  dbTakenChunks* taken_ = nullptr;
  uint32_t seen_ = 0;     // the generation of taken chunks followed
  uint64_t present_ = 0;  // image pages made present up to here
  std::mutex mapping_;    // taking or following, between the threads of this user
};
