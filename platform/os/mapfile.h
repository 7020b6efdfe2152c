// A file whose working image lives in named shared memory, mapped whole into
// memory at an address that never changes.
//
// Every process that opens the file under the same image name maps the same
// image, so a change made by one is seen by all at once; the file itself
// changes only where the owner writes pages back. Address space for the
// largest file the engine can address (4 GiB) is reserved once and the image
// is mapped at its start; growing maps the new part in place, so pointers into
// the image stay valid in every thread for the lifetime of the object.
//
// Why not map the file itself: the page cache write-protects a shared file
// mapping whenever it cleans a page, so the first store to each page after a
// sync takes a fault through the filesystem, and a sync of the mapping walks
// and write-protects every page it cleans. Pages of shared memory stay
// writable, and a commit writes just the pages it names.
//
// File space is reserved on disk when the file grows, so a full disk is
// reported then, not later when a page is written back; a growth that the
// shared memory cannot hold at that moment is refused likewise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

class ImageFile {
 public:
  static constexpr uint64_t kReservedSize = uint64_t(1) << 32;

  ImageFile() = default;
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens the file (creating it when writable and missing; an empty writable
  // file is first given `initialSize` bytes of zeros) and maps the image named
  // `imageName`. With `fresh` the image is made anew, as long as the file and
  // all zero (whatever an earlier user left under that name is dropped), and
  // the caller loads what it needs; otherwise the image others made is
  // mapped. A fresh image is writable until endLoad(), whatever `readOnly`.
  // Returns 0 or an errno value.
  int open(const std::string& path, const std::string& imageName, bool readOnly, bool mustExist,
           uint64_t initialSize, bool fresh);
  // Unmaps the image and closes the file; with `removeImage` the image's name
  // is removed too, so its memory goes with the last mapping.
  void close(bool removeImage = false);

  // Grows the file (space reserved on disk, and written: zeros) and the
  // image to `newSize` bytes of zeros, and maps the new part.
  int extend(uint64_t newSize);
  // Maps the image again after another process grew it. A writer first grows
  // the image to the file's size when it is shorter (a grower that died
  // between the two).
  int remap();

  // Copies `size` bytes at `offset` from the file into a fresh image.
  int load(uint64_t offset, uint64_t size);
  // Loading is over: a read-only opener's image becomes read-only.
  void endLoad();
  // Writes `size` bytes at `offset` from the image to the file (buffered;
  // sync() makes them durable).
  int write(uint64_t offset, uint64_t size);
  // Reads `size` bytes at `offset` of the file into `to`.
  int read(uint64_t offset, char* to, uint64_t size) const;
  // Waits until everything written, and the file's size, is on disk.
  int sync();
  // Drops the file's cached pages of [offset, offset + size) (size 0: to the
  // end): they are clean after sync(), and the image holds the same bytes.
  void dropCache(uint64_t offset = 0, uint64_t size = 0);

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
  int growImage(uint64_t size);
  uint64_t imageSize() const;

  int fd_ = -1;
  int imageFd_ = -1;
  std::string imageName_;
  char* base_ = nullptr;
  uint64_t mapped_ = 0;
  bool readOnly_ = false;
};

// Text of a system error code, as the engine prints it.
std::string SystemErrorText(int code);

}  // namespace os
