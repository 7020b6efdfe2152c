#include "platform/office/atomicsave.h"

#include <optional>

#include "platform/core/atomicfile.h"
#include "platform/office/dispatch.h"

namespace office {

void SaveAtomically(const AnsiString& FileName, const AnsiString& Source,
                    const std::function<void(const AnsiString& TempName)>& Write) {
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

}  // namespace office
