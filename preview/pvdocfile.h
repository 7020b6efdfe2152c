// The document file of a preview: a 10-byte Extended version, then blocks.
// Written always as version 2.22 in the current keyed form; read in all three
// generations (raw below 2.1, first keyed form up to 2.13, current form
// above). The preview's file operations are carried out here.
#pragma once

#include "platform/core/extended.h"
#include "platform/core/streams.h"

class TPvPreview;

namespace pv {

class DocumentFile {
 public:
  static void Save(TPvPreview& Preview, TStream& Stream);
  static void LoadFile(TPvPreview& Preview, const AnsiString& FileName);
  // current: the current form; otherwise the first keyed form.
  static void LoadKeyed(TPvPreview& Preview, TStream& Stream, bool current);
  static void LoadRaw(TPvPreview& Preview, TStream& Stream);
  static Extended FileVersion(TPvPreview& Preview, const AnsiString& FileName);

 private:
  // What a read that fails puts back.
  class LoadGuard;
};

}  // namespace pv
