// The grid's exchange with office applications through their automation
// servers, reached late-bound by member name: cells from and to a
// spreadsheet, a table in a word-processor document, and the result of a
// database query.
//
// Every server made here is ended (Quit) also when an operation fails half
// way, so that no invisible application is left running; the screen cursor
// is restored on every path.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <vector>

#include "grid/exchange.h"
#include "grid/zovgrid.h"
#include "platform/core/codepage.h"
#include "platform/core/comobj.h"
#include "platform/gui/screen.h"

namespace {

// Column letters of A1 notation: A..Z, AA..AZ, BA, ...
AnsiString ColumnLetters(int col) {
  AnsiString letters;
  while (col > 0) {
    --col;
    letters.insert(letters.begin(), static_cast<char>('A' + col % 26));
    col /= 26;
  }
  return letters;
}

AnsiString CellName(int col, int row) {
  return ColumnLetters(col) + IntToStr(row);
}

// A field's text in the grid. Dates and time stamps keep their date, also on
// day 0 (1899-12-30), where a date value's own text shows the time alone: a
// time column's values come as the driver's text of the time.
AnsiString FieldText(const Variant& value) {
  if (value.VarType() != varDate) return value.AsString();
  const TDateTime when = value.AsDouble();
  return FormatDateTime(when == std::trunc(when) ? "m/d/yyyy" : "m/d/yyyy h:nn:ss", when);
}

// One absolute cell of an address ("$B$2"); false when a part is missing.
bool ParseCell(AnsiString s, int64_t& col, int64_t& row) {
  if (!s.empty() && s[0] == '$') s.erase(0, 1);
  size_t i = 0;
  col = 0;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])) && col <= gridexchange::kMaxColumns)
    col = col * 26 + (std::toupper(static_cast<unsigned char>(s[i++])) - 'A' + 1);
  if (i < s.size() && s[i] == '$') ++i;
  row = gridexchange::LenientInt(s.substr(i));
  return col > 0 && row > 0;
}

// The used range of a sheet: its first and last cell. A single cell is a
// range of its own.
bool ParseRange(const AnsiString& address, int64_t& c1, int64_t& r1, int64_t& c2, int64_t& r2) {
  size_t colon = address.find(':');
  AnsiString first = address.substr(0, colon);
  AnsiString last = colon == AnsiString::npos ? first : address.substr(colon + 1);
  return ParseCell(first, c1, r1) && ParseCell(last, c2, r2) && c2 >= c1 && r2 >= r1 &&
         c2 - c1 < gridexchange::kMaxColumns && r2 - r1 < gridexchange::kMaxRows;
}

// The sheet of the workbook with that name, whatever the case of its
// letters (as sheet names are compared), or an empty variant. A name that
// fits more than one sheet (names that differ only in characters the code
// page lacks read alike) is an error naming them.
Variant FindSheet(const Variant& workbook, const AnsiString& name) {
  Variant found;
  AnsiString fits;
  int count = 0;
  const std::string wanted = AnsiToUtf8(name);
  Variant sheets = workbook.Get("Sheets");
  const int total = sheets.Get("Count").AsInteger();
  for (int i = 1; i <= total; ++i) {
    Variant sheet = workbook.Get("Sheets", {Variant(i)});
    const AnsiString shown = sheet.Get("Name").AsString();
    if (!SameTextUtf8(AnsiToUtf8(shown), wanted)) continue;
    found = sheet;
    fits += AnsiString(count++ ? ", " : "") + "sheet " + IntToStr(i) + " (" + shown + ")";
  }
  if (count > 1) throw VIruRavaDuriv("Excel worksheet " + name + " is not one sheet: it names " + fits);
  return found;
}

bool HasText(const Variant& v) {
  TVarType t = v.VarType();
  return t != varEmpty && t != varDispatch && t != varError && t != varArray;
}

// Runs work with the server's application object; the hourglass shows
// meanwhile. Quit ends the server on every path; a failure to create it is
// the grid's error with message.
void WithServer(const char* progID, const char* message, TCursor after,
                const std::function<void(Variant& app)>& work) {
  Screen()->SetCursor(crHourGlass);
  Variant app;
  try {
    app = CreateOleObject(progID);
  } catch (...) {
    Screen()->SetCursor(crDefault);
    throw VIruRavaDuriv(message);
  }
  try {
    work(app);
  } catch (...) {
    try {
      app.Get("Quit");
    } catch (...) {
      // The first failure is the one to report.
    }
    Screen()->SetCursor(after);
    throw;
  }
  app.Get("Quit");
  Screen()->SetCursor(after);
}

}  // namespace

void TRirIrovevEdod::LoadXLS(const AnsiString& FileName, const AnsiString& SheetName) {
  WithServer("excel.application", "Excel OLE server not found", crDefault, [&](Variant& app) {
    Variant workbook = app.Get("WorkBooks").Get("Open", {Variant(FileName)});
    Variant sheet;
    if (SheetName.empty()) {
      sheet = workbook.Get("ActiveSheet");
    } else {
      sheet = FindSheet(workbook, SheetName);
      if (sheet.IsEmpty()) throw VIruRavaDuriv("Excel worksheet " + SheetName + " not found");
    }
    const AnsiString address = sheet.Get("UsedRange").Get("Address").AsString();
    int64_t c1, r1, c2, r2;
    // An address that names no range leaves the grid as it is.
    if (ParseRange(address, c1, r1, c2, r2)) {
      Variant values =
          sheet.Get("Range", {Variant(CellName(int(c1), int(r1)) + ":" + CellName(int(c2), int(r2)))})
              .Get("Value");
      const int colOffset = SaveFixedCells() ? 0 : FixedCols();
      const int rowOffset = SaveFixedCells() ? 0 : FixedRows();
      const int cols = static_cast<int>(c2 - c1 + 1), rows = static_cast<int>(r2 - r1 + 1);
      // The texts are taken first, visiting only the cells that hold
      // something, so that a sheet whose used range reaches a far corner
      // costs its cells, and a value without a text fails before the grid
      // changes.
      struct Loaded {
        int col, row;
        AnsiString text;
      };
      std::vector<Loaded> texts;
      auto take = [&](int r, int c, const Variant& v) {
        if (r >= 1 && r <= rows && c >= 1 && c <= cols && HasText(v)) texts.push_back({c, r, v.AsString()});
      };
      if (values.IsArray())
        values.ForEachElement(take);
      else
        take(1, 1, values);  // a one-cell range gives its value alone
      values = Variant();
      // Set once with the fixed cells, so that a small range never takes
      // the fixed columns or rows away on its way.
      SetColCount(cols + colOffset);
      SetRowCount(rows + rowOffset);
      for (const Loaded& t : texts) SetCellEx(colOffset + t.col - 1, rowOffset + t.row - 1, t.text);
    }
    workbook.Get("Close", {TOleArg("SaveChanges", Variant(false))});
  });
  CellsChanged(Rect(0, 0, ColCount(), RowCount()));
  CellsLoaded();
}

void TRirIrovevEdod::SaveXLS(const AnsiString& FileName, const AnsiString& SheetName) {
  WithServer("excel.application", "Excel OLE server not found", Cursor(), [&](Variant& app) {
    Variant workbooks = app.Get("WorkBooks");
    Variant workbook, sheet;
    bool saveAs = true;
    if (SheetName.empty()) {
      workbook = workbooks.Get("Add");
      sheet = workbook.Get("WorkSheets").Get("Add");
    } else {
      try {
        workbook = workbooks.Get("Open", {Variant(FileName)});
      } catch (const EOleError&) {
        // No such workbook yet: a new one is made. A file that is there but
        // does not open is not written over.
        std::error_code ec;
        if (std::filesystem::exists(FileName, ec)) throw;
        workbook = Variant();
      }
      if (workbook.VarType() != varDispatch)
        workbook = workbooks.Get("Add");
      else
        saveAs = false;
      sheet = FindSheet(workbook, SheetName);
      if (sheet.IsEmpty()) {
        sheet = workbook.Get("WorkSheets").Get("Add");
        sheet.Put("Name", Variant(SheetName));
      }
    }
    const int colOffset = SaveFixedCells() ? 0 : FixedCols();
    const int rowOffset = SaveFixedCells() ? 0 : FixedRows();
    const int cols = ColCount() - colOffset, rows = RowCount() - rowOffset;
    Variant cells = Variant::Array2D(0, rows - 1, 0, cols - 1);
    for (int r = rowOffset; r < RowCount(); ++r)
      for (int c = colOffset; c < ColCount(); ++c)
        cells.SetElement(r - rowOffset, c - colOffset, Variant(LineFeedsToXLS(SaveCell(RemapCol(c), r))));
    sheet.Get("Range", {Variant("A1:" + CellName(cols, rows))}).Put("Value", cells);
    if (saveAs)
      workbook.Get("SaveAs", {Variant(FileName)});
    else
      workbook.Get("Save");
  });
}

void TRirIrovevEdod::SaveToDOC(const AnsiString& FileName) {
  WithServer("word.application", "Word OLE server not found", Cursor(), [&](Variant& app) {
    Variant document = app.Get("Documents").Get("Add");
    Variant range = document.Get("Range", {TOleArg("start", Variant(0)), TOleArg("end", Variant(0))});
    Variant table = document.Get("Tables").Get(
        "Add", {range, TOleArg("numRows", Variant(RowCount())), TOleArg("numColumns", Variant(ColCount()))});
    for (int r = 1; r <= RowCount(); ++r)
      for (int c = 1; c <= ColCount(); ++c) {
        Variant cell = table.Get("Cell", {TOleArg("Row", Variant(r)), TOleArg("Column", Variant(c))});
        cell.Get("Range").Get("InsertAfter", {Variant(SaveCell(RemapCol(c - 1), r - 1))});
        const TAlignment align = gridexchange::CellHAlignment(this, c - 1, r - 1);
        if (align == taRightJustify)
          cell.Get("Range").Get("ParagraphFormat").Put("Alignment", Variant(2));
        else if (align == taCenter)
          cell.Get("Range").Get("ParagraphFormat").Put("Alignment", Variant(1));
      }
    document.Get("SaveAs", {Variant(FileName)});
  });
}

void TRirIrovevEdod::LoadFromMDBTable(const AnsiString& DBName, const AnsiString& Table) {
  LoadFromMDBSQL(DBName, "SELECT * FROM " + Table);
}

void TRirIrovevEdod::LoadFromMDBSQL(const AnsiString& DBName, const AnsiString& SQL) {
  // A name with a separator or braces is braced, so that it cannot add
  // attributes of its own to the connection text.
  AnsiString name = DBName;
  if (name.find_first_of(";{}") != AnsiString::npos) {
    AnsiString braced = "{";
    for (char ch : name) braced += ch == '}' ? AnsiString("}}") : AnsiString(1, ch);
    name = braced + "}";
  }
  Variant connection = CreateOleObject("ADODB.Connection");
  connection.Get("Open", {Variant("Driver={Microsoft Access Driver (*.mdb)};DBQ=" + name)});
  Variant records;
  try {
    records = CreateOleObject("ADODB.RecordSet");
    records.Put("ActiveConnection", connection);
    records.Get("Open", {Variant(SQL)});
    const int n = records.Get("Fields").Get("Count").AsInteger();
    if (n < 0 || n > gridexchange::kMaxColumns) throw VIruRavaDuriv("Invalid field count " + IntToStr(n));
    SetColCount(FixedCols() + n);
    if (FixedRows() > 0)
      for (int i = 0; i < n; ++i)
        SetCells(FixedCols() + i, FixedRows() - 1,
                 records.Get("Fields", {Variant(i)}).Get("Name").AsString());
    const int count = records.Get("RecordCount").AsInteger();
    if (count > 0 && count <= gridexchange::kMaxRows - FixedRows()) SetRowCount(FixedRows() + count);
    int r = FixedRows();
    while (!records.Get("Eof").AsBoolean()) {
      for (int i = 0; i < n; ++i)
        SetCellEx(FixedCols() + i, r, FieldText(records.Get("Fields", {Variant(i)}).Get("Value")));
      records.Get("MoveNext");
      ++r;
      if (RowCount() < r) SetRowCount(RowCount() + 1);
    }
    // No row of an earlier load stays below the records (a record set that
    // cannot tell its count never shrinks the grid); with no record at all
    // the grid keeps the one empty row it needs below its fixed rows.
    if (r == FixedRows()) {
      SetRowCount(r + 1);
      for (int i = 0; i < n; ++i) SetCellEx(FixedCols() + i, r, AnsiString());
    } else {
      SetRowCount(r);
    }
  } catch (...) {
    // A failing query still ends the record set and the connection; the
    // first failure is the one to report.
    for (Variant* open : {&records, &connection}) {
      try {
        if (open->VarType() == varDispatch) open->Get("Close");
      } catch (...) {
      }
    }
    throw;
  }
  records.Get("Close");
  connection.Get("Close");
}
