// The texts of the ICQ client's error codes (1 to 25) in English and in
// Russian (Windows-1251 bytes). Every part of the client that reports a
// failure looks its text up here in the language in force.
#pragma once

#include "icq/icqtypes.h"
#include "platform/core/sysutils.h"

namespace icq {

// The text of an error code; empty for 0 and for codes above 25.
AnsiString LangEn(int Code);
AnsiString LangRu(int Code);

using TLangFunc = AnsiString (*)(int Code);
// Indexed by TICQLangType.
extern const TLangFunc ICQLanguages[2];

// ICQLanguages[Language](Code), with an unknown language read as English.
AnsiString ICQErrorText(TICQLangType Language, int Code);

}  // namespace icq
