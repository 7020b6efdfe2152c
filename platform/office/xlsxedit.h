// Saving a workbook that was read from a file as an edit of its package, the
// way a spreadsheet program keeps what it does not touch: every part is
// copied as it stands (other worksheets, styles, charts, drawings, defined
// names, document properties, shared strings) but for
// - each sheet with areas written since it was read: its cells in those
//   areas are replaced (a replaced cell keeps its style), everything else of
//   the sheet is kept byte for byte, and its dimension is brought up to date;
// - each sheet made since: a new worksheet part with its relationship,
//   content type and entry at the end of the workbook's sheets;
// - each sheet renamed since: its entry in the workbook;
// - the calculation chain, dropped when a formula was written over, so that
//   the spreadsheet program builds it again, and the workbook's calculation
//   settings, which ask for the formulas to be computed anew on opening
//   when cells were written (their stored results may read those cells);
// - the shared strings, when new texts are written: they go after the
//   texts of the file, whose indices stay valid for every sheet.
#pragma once

#include <string>
#include <string_view>

#include "platform/office/xlsxfile.h"

namespace office {

// Writes Book into FileName, atomically, as an edit of the package From (the
// same file or another). On success every sheet of Book is marked saved: its
// Part and SavedName are set and Written is cleared. EOleException with
// Source on failure, the target left as it was.
void EditXlsx(TWorkbookData& Book, const AnsiString& From, const AnsiString& FileName,
              const AnsiString& Source);

// A UTF-8 text as the format stores it in its XML: characters that XML
// cannot carry (control characters but tab and line feed, and carriage
// returns, which XML turns into line feeds) as "_xHHHH_", and an underscore
// that would read as the start of such an escape as "_x005F_". Markup
// characters are left to the caller. Without controlCharacters, only the
// underscores are escaped.
std::string EscapeXString(std::string_view utf8, bool controlCharacters = true);

}  // namespace office
