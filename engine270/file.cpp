#include "engine270/file.h"

#include "engine270/sync.h"

int dbFile::open(const std::string& fileName, bool readOnly, bool mustExist, uint64_t initSize) {
  int rc = file_.open(fileName, readOnly, mustExist, initSize);
  if (rc != 0) return rc;
  // The size word of the header is 32 bits; a larger file is not ours.
  uint64_t highSize = file_.fileSize() >> 32;
  dbAssert(highSize == 0);
  return 0;
}
