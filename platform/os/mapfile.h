// A file mapped whole into memory at an address that never changes, whose
// written parts live in an image in named shared memory.
//
// Address space for the largest file the engine can address (4 GiB) is
// reserved once and the file is mapped at its start, for reading: a page is
// read from the file (and kept in the system's file cache) when it is first
// reached, so opening costs what the pages reached cost. A chunk (64 KiB)
// that is to be written is first taken into the image: its content is copied
// there, once, by whichever process writes it first, and every process maps
// that chunk from the image from then on (each when it is told, see
// takeChunk). The file itself changes only where the owner writes pages back.
// Growing maps the new part in place, so pointers into the mapping stay valid
// in every thread for the lifetime of the object.
//
// Why the written parts do not live in the file's own pages: the page cache
// write-protects a shared file mapping whenever it cleans a page, so the
// first store to each page after a sync takes a fault through the
// filesystem, and cleaning each page flushes it from every processor's TLB.
// Pages of shared memory stay writable, and a commit writes just the pages it
// names.
//
// File space is reserved on disk, and written, when the file grows, so a full
// disk is reported then, not later when a page is written back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

class ImageFile {
 public:
  static constexpr uint64_t kReservedSize = uint64_t(1) << 32;
  static constexpr uint64_t kChunkBits = 16;
  static constexpr uint64_t kChunkSize = uint64_t(1) << kChunkBits;

  ImageFile() = default;
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens the file (creating it when writable and missing; an empty writable
  // file is first given `initialSize` bytes of zeros), opens the image named
  // `imageName` (with `fresh` it is made anew, as long as the file and empty,
  // whatever an earlier user left under that name; otherwise the one others
  // made) and maps the file; no chunk is taken from the image yet. A file or
  // image this call makes gets exactly the permissions `mode`: the image
  // holds what the file holds. Returns 0 or an errno value.
  int open(const std::string& path, const std::string& imageName, bool readOnly, bool mustExist,
           uint64_t initialSize, bool fresh, uint32_t mode = 0600);
  // Unmaps and closes; with `removeImage` the image's name is removed too,
  // so its memory goes with the last mapping.
  void close(bool removeImage = false);

  // Grows the file (space reserved on disk, and written: zeros) and the
  // image to `newSize` bytes, and maps the new part. With `takeNew` the
  // chunks that lie wholly in the new part are taken at once, mapped from the
  // image with nothing to copy (both hold zeros there), their memory in the
  // image taken first. When the disk or /dev/shm has no room (ENOSPC) the
  // file keeps its length and nothing new is mapped.
  int extend(uint64_t newSize, bool takeNew = false);
  // Maps what another process added to the file. A writer first grows the
  // image to the file's size when it is shorter (a grower that died between
  // the two).
  int remap();

  // Maps chunks [first, first + count), none of them taken here yet, from
  // the image in this process. With `copy` their content is first copied
  // from the file into the image: the first process to write a chunk does
  // that, the others only follow.
  int takeChunks(uint64_t first, uint64_t count, bool copy);
  bool chunkTaken(uint64_t chunk) const {
    return chunk < taken_.size() * 64 &&
           (__atomic_load_n(&taken_[chunk >> 6], __ATOMIC_ACQUIRE) >> (chunk & 63) & 1) != 0;
  }

  // [offset, offset + size) of the file is about to be read in order: it is
  // read ahead. Only a hint.
  void willNeed(uint64_t offset, uint64_t size);
  // Writes `size` bytes at `offset` from the mapping to the file (buffered;
  // sync() makes them durable).
  int write(uint64_t offset, uint64_t size);
  // Reads `size` bytes at `offset` of the file into `to`, past the mapping.
  int read(uint64_t offset, char* to, uint64_t size) const;
  // Waits until everything written, and the file's size, is on disk.
  int sync();

  char* base() const { return base_; }
  uint64_t mappedSize() const { return mapped_; }
  // The file's size on disk now (which another process may have changed).
  uint64_t fileSize() const;
  // The device and inode of the open file: what tells it from another file
  // put in its place under the same name.
  bool fileIdentity(uint64_t& device, uint64_t& inode) const;
  bool isOpen() const { return fd_ >= 0; }
  bool readOnly() const { return readOnly_; }

  static void removeImage(const std::string& imageName);

 private:
  int mapTo(uint64_t size);
  int mapRange(uint64_t from, uint64_t to, bool fromImage);
  int growImage(uint64_t size);
  int reserveImage(uint64_t from, uint64_t to);
  uint64_t imageSize() const;

  int fd_ = -1;
  int imageFd_ = -1;
  std::string imageName_;
  char* base_ = nullptr;
  uint64_t mapped_ = 0;
  bool readOnly_ = false;
  std::vector<uint64_t> taken_;  // a bit per chunk mapped from the image here
};

// Text of a system error code, as the engine prints it.
std::string SystemErrorText(int code);

}  // namespace os
