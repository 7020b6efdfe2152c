// The database file of one process: its image in shared memory, mapped whole
// at an address that never changes, and the record of the image's pages that
// the file does not hold yet. A thin layer over the platform's image file
// that speaks in the engine's terms (system error codes are errno values).
//
// Whoever writes the image marks what it wrote (markWritten); a flush writes
// the marked pages to the file and waits for the disk. The marks live in
// shared memory, so the next writer, a recovery or the last closer writes
// whatever any process left unwritten.
#pragma once

#include <cstdint>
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

class dbFile {
 public:
  // Opens the file and maps its image (see os::ImageFile::open). Read-only
  // access types must find the file; otherwise it is created, and an empty
  // file gets `initSize` bytes. Returns 0 or a system error code.
  int open(const std::string& fileName, const std::string& imageName, bool readOnly, bool mustExist,
           uint64_t initSize, bool fresh);
  void close(bool removeImage = false) {
    direct_.close();
    file_.close(removeImage);
  }
  // The shared marks (in the monitor's memory); set before the first mark.
  void setPendingPages(dbPendingPages* pending) { pending_ = pending; }

  // Grows the file and its image (the address does not change). The file's
  // new part is written (zeros) on the way: its cached pages go after the
  // next flush, as those of every write do.
  int extend(uint64_t newSize) {
    uint64_t oldSize = file_.mappedSize();
    int rc = file_.extend(newSize);
    if (rc == 0 && newSize > oldSize) noteWritten(oldSize, newSize - oldSize);
    return rc;
  }
  // Follows a growth made by another process.
  int remap() { return file_.remap(); }
  // A fresh image: copies parts of the file into it, then ends the loading.
  int load(uint64_t offset, uint64_t size) { return file_.load(offset, size); }
  void endLoad() { file_.endLoad(); }

  // Space at `offset` is handed out, perhaps for the first time: the pages
  // from there to a stretch beyond its end are made present at once instead
  // of each faulting when it is first written (about a third less system
  // time for a load of a fresh file).
  void prepare(uint64_t offset, uint64_t size) {
    if (offset + size > present_) makePresent(offset, offset + size);
  }

  // Notes that `size` (> 0) bytes at `offset` of the image changed.
  void markWritten(uint64_t offset, uint64_t size) {
    uint64_t p = offset >> dbPendingPages::kPageBits;
    uint64_t last = (offset + size - 1) >> dbPendingPages::kPageBits;
    for (; p <= last; p++) {
      pending_->words[p >> 6] |= uint64_t(1) << (p & 63);
      pending_->summary[p >> 12] |= uint64_t(1) << ((p >> 6) & 63);
    }
  }
  // Every page of the image.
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
  // system allows). Both drop the file's copies of the pages written through
  // the page cache since the last drop (the image holds the same bytes,
  // and nothing reads them from the file again): flush() always,
  // flushHeader() once a batch of them has been written. A drop costs the
  // kernel a pass over the range and, for pages written a moment ago, a
  // drain of every processor's page lists (about 75 us on this kind of
  // machine), which a commit of a few pages would otherwise pay every time.
  int flush();
  int flushHeader();

  char* getBase() const { return file_.base(); }
  uint64_t getMappedSize() const { return file_.mappedSize(); }
  // The file's actual size.
  uint64_t getSize() const { return file_.fileSize(); }
  bool getIdentity(uint64_t& device, uint64_t& inode) const { return file_.fileIdentity(device, inode); }
  bool isOpen() const { return file_.isOpen(); }

  static std::string errorText(int code) { return os::SystemErrorText(code); }

  // For tests of the marks: the offset of the first page of the image that
  // is not marked yet differs from the file, or -1 when there is none.
  int64_t firstUnmarkedDifference() const;

 private:
  int writeMarked(uint64_t firstPage);
  int writeRuns();
  void unmarkHeader();
  void noteWritten(uint64_t offset, uint64_t size);
  void dropWritten(bool always);
  void makePresent(uint64_t offset, uint64_t end);
  static constexpr uint64_t kPage = uint64_t(1) << dbPendingPages::kPageBits;
  static constexpr uint64_t kPresentStretch = uint64_t(256) << 10;
  static constexpr uint64_t kDropBatch = uint64_t(1) << 20;
  static constexpr uint64_t kGapPages = 2;
  static constexpr size_t kDirectRuns = 32;

  os::ImageFile file_;
  // Writes of a writer go past the page cache where the system allows.
  os::DirectWriter direct_;
  std::vector<os::DirectWriter::Extent> runs_;  // of the write-back under way
  dbPendingPages* pending_ = nullptr;
  uint64_t writtenFrom_ = UINT64_MAX, writtenTo_ = 0;  // range written since the last drop
  uint64_t writtenBytes_ = 0;                          // bytes written since the last drop
  uint64_t present_ = 0;                               // made present up to here
};
