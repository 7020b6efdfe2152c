/*
 * Saves a file through a TAtomicFile. Each function opens one for the name, fills its temporary
 * file (through the caller's writer, or by writing the bytes to its handle), and then commits it.
 * Stream errors from opening or committing are reported as failures under Source.
 */
#include "platform/office/atomicsave.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/core/atomicfile.h"
#include "platform/office/dispatch.h"

namespace office {

void SaveAtomically(const AnsiString& FileName, const AnsiString& Source,
                    const std::function<void(const AnsiString& TempName)>& Write) {
  // Held in an optional so that the constructor can sit inside the try while the file outlives it.
  std::optional<TAtomicFile> file;
  try {
    file.emplace(FileName);
  } catch (const EStreamError& e) {
    Fail(Source, e.Message());
  }
  // The writer opens the temporary file by name and writes it in place;
  // it must not put another file in its stead.
  Write(file->TempName());
  try {
    file->Commit();
  } catch (const EStreamError& e) {
    Fail(Source, e.Message());
  }
}

void SaveBytesAtomically(const AnsiString& FileName, const AnsiString& Source, std::string_view Bytes) {
  std::optional<TAtomicFile> file;
  try {
    file.emplace(FileName);
  } catch (const EStreamError& e) {
    Fail(Source, e.Message());
  }
  // write may take fewer bytes than asked. For 10 bytes, a first write of 4 moves done to 4, and
  // the next call writes the remaining 6. An interrupted call is retried, and a write of zero
  // bytes counts as EIO so the loop cannot spin.
  for (size_t done = 0; done < Bytes.size();) {
    const ssize_t n = ::write(file->Handle(), Bytes.data() + done, Bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(Source, "Cannot write " + FileName + ": " + std::strerror(n < 0 ? errno : EIO));
    done += size_t(n);
  }
  try {
    file->Commit();
  } catch (const EStreamError& e) {
    Fail(Source, e.Message());
  }
}

}  // namespace office
