// The office exchange through the platform's own servers, checked against
// independent readers and writers: workbooks read and written by
// python3-openpyxl, documents read by python3-docx, databases made by
// Python's sqlite3 module and read through the SQLite ODBC driver.
#include <sys/resource.h>

#include <filesystem>
#include <functional>

#include "platform/core/comobj.h"
#include "platform/gui/screen.h"
#include "tests/grid/exchangetest.h"
#include "tests/platform/xlsxbuild.h"

namespace {

using gridtest::Fixture;
using gridtest::TempDir;

// The message of the automation failure that the call raises.
AnsiString FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EOleException& e) {
    return e.Message();
  }
  return "(no failure)";
}

bool Holds(const AnsiString& text, const AnsiString& part) {
  return text.find(part) != AnsiString::npos;
}

// Every sheet's name, then every cell that holds a value, as
// "coordinate=value" in Python's ASCII notation (types show: 12 against
// '12'); times are rounded to the second.
const char* const kDumpWorkbook = R"(
import sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print('sheets', ascii(wb.sheetnames), 'active', ascii(wb.active.title))
for ws in wb.worksheets:
    print('sheet', ascii(ws.title))
    for row in ws.iter_rows():
        for c in row:
            v = c.value
            if v is None:
                continue
            if isinstance(v, datetime.datetime):
                v = (v + datetime.timedelta(microseconds=500000)).replace(microsecond=0)
            print(c.coordinate + '=' + ascii(v))
)";

// Sheets "First" (one text) and "Second" (the active one), whose cells run
// from B2 to D5 with texts, dates, numbers, booleans and an empty cell.
const char* const kWriteWorkbook = R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
first = wb.active
first.title = 'First'
first['A1'] = 'first'
second = wb.create_sheet('Second')
rows = [['name', 'when', 'n'],
        ['ann', datetime.datetime(2024, 3, 5), 12],
        ['multi\nline', datetime.datetime(2024, 3, 5, 10, 20, 30), 3.25],
        [None, True, -7]]
for r, values in enumerate(rows):
    for c, v in enumerate(values):
        if v is not None:
            second.cell(row=r + 2, column=c + 2, value=v)
other = wb.create_sheet('Other')
other['A1'] = datetime.datetime(2024, 3, 5, 10, 20, 30)
other['A2'] = datetime.date(2023, 1, 2)
other['B1'] = True
other['B2'] = 3.25
other['C1'] = 'multi\nline'
other['E9'] = '\xe9t\xe9'
wb.active = 1
wb.save(sys.argv[1])
)";

TEST(GridOfficeFiles, ASavedGridIsAWorkbookThatAnIndependentReaderReadsCellByCell) {
  TempDir dir;
  Fixture f(4, 4);
  f.grid->SetSaveFixedCells(true);
  f.grid->SetMultilinecells(true);
  gridtest::Fill(f.grid, {{"", "name", "qty", "note"},
                          {"1", "ann", "12", "x\r\ny"},
                          {"2",
                           "b\xe9"
                           "a",
                           "2.50", ""},
                          {"3", "007", "-3.5", "TRUE"}});
  const AnsiString file = dir.File("grid.xlsx");
  f.grid->SaveToXLS(file);
  EXPECT_EQ(Screen()->Cursor(), f.grid->Cursor());
  // A text that reads exactly as its number becomes the number; any other
  // ("007", "2.50") stays the text it was.
  EXPECT_EQ(gridtest::RunPython(dir, kDumpWorkbook, {file}),
            "sheets ['Sheet1'] active 'Sheet1'\n"
            "sheet 'Sheet1'\n"
            "B1='name'\nC1='qty'\nD1='note'\n"
            "A2=1\nB2='ann'\nC2=12\nD2='x\\ny'\n"
            "A3=2\nB3='b\\xe9a'\nC3='2.50'\n"
            "A4=3\nB4='007'\nC4=-3.5\nD4='TRUE'\n");

  // Without the fixed cells, and back into a grid through the same server.
  f.grid->SetSaveFixedCells(false);
  f.grid->SaveToXLS(file);
  EXPECT_NE(gridtest::RunPython(dir, kDumpWorkbook, {file}).find("A1='ann'\nB1=12\nC1='x\\ny'\n"),
            std::string::npos);
  Fixture back(2, 2);
  back.grid->SetSaveFixedCells(false);
  back.grid->LoadFromXLS(file);
  EXPECT_EQ(back.grid->ColCount(), 4);
  EXPECT_EQ(back.grid->RowCount(), 4);
  EXPECT_EQ(back.RowTexts(2), (std::vector<AnsiString>{"",
                                                       "b\xe9"
                                                       "a",
                                                       "2.50", ""}));
  EXPECT_EQ(back.RowTexts(1), (std::vector<AnsiString>{"", "ann", "12", "x\ny"}));
}

TEST(GridOfficeFiles, AWorkbookOfAnIndependentWriterLoadsItsUsedRange) {
  TempDir dir;
  const AnsiString file = dir.File("book.xlsx");
  gridtest::RunPython(dir, kWriteWorkbook, {file});
  Fixture f(5, 6);
  f.grid->SetSaveFixedCells(false);
  f.grid->SetCells(1, 4, "kept");
  f.grid->LoadFromXLS(file);  // the active sheet, "Second"
  EXPECT_EQ(f.grid->ColCount(), 4);
  EXPECT_EQ(f.grid->RowCount(), 5);
  EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"", "name", "when", "n"}));
  EXPECT_EQ(f.RowTexts(2), (std::vector<AnsiString>{"", "ann", "3/5/2024", "12"}));
  EXPECT_EQ(f.RowTexts(3), (std::vector<AnsiString>{"", "multi\nline", "3/5/2024 10:20:30", "3.25"}));
  EXPECT_EQ(f.RowTexts(4), (std::vector<AnsiString>{"", "kept", "True", "-7"}));
  EXPECT_EQ(Screen()->Cursor(), crDefault);

  Fixture one(3, 3, 0, 0);
  one.grid->LoadFromXLSSheet(file, "First");
  EXPECT_EQ(one.grid->ColCount(), 1);
  EXPECT_EQ(one.grid->RowCount(), 1);
  EXPECT_EQ(one.grid->Cells(0, 0), "first");
  try {
    one.grid->LoadFromXLSSheet(file, "Nope");
    ADD_FAILURE();
  } catch (const VIruRavaDuriv& e) {
    EXPECT_EQ(e.Message(), "Excel worksheet Nope not found");
  }
}

TEST(GridOfficeFiles, SavingIntoASheetKeepsTheOtherSheetsAndCells) {
  TempDir dir;
  const AnsiString file = dir.File("book.xlsx");
  gridtest::RunPython(dir, kWriteWorkbook, {file});
  Fixture f(3, 2, 0, 0);
  gridtest::Fill(f.grid, {{"a", "1", ""}, {"b", "2", "c"}});
  f.grid->SaveToXLSSheet(file, "Second");  // its B2:D5 partly covered by A1:C2
  f.grid->SaveToXLSSheet(file, "Fresh");   // a new sheet before the active one
  EXPECT_EQ(gridtest::RunPython(dir, kDumpWorkbook, {file}),
            "sheets ['First', 'Fresh', 'Second', 'Other'] active 'Fresh'\n"
            "sheet 'First'\nA1='first'\n"
            "sheet 'Fresh'\nA1='a'\nB1=1\nA2='b'\nB2=2\nC2='c'\n"
            "sheet 'Second'\nA1='a'\nB1=1\nA2='b'\nB2=2\nC2='c'\nD2='n'\n"
            "B3='ann'\nC3=datetime.datetime(2024, 3, 5, 0, 0)\nD3=12\n"
            "B4='multi\\nline'\nC4=datetime.datetime(2024, 3, 5, 10, 20, 30)\nD4=3.25\n"
            "C5=True\nD5=-7\n"
            "sheet 'Other'\nA1=datetime.datetime(2024, 3, 5, 10, 20, 30)\nB1=True\nC1='multi\\nline'\n"
            "A2=datetime.datetime(2023, 1, 2, 0, 0)\nB2=3.25\nE9='\\xe9t\\xe9'\n");

  // A new file holds just the grid's sheet.
  const AnsiString fresh = dir.File("fresh.xlsx");
  f.grid->SaveToXLSSheet(fresh, "Data");
  EXPECT_EQ(gridtest::RunPython(dir, kDumpWorkbook, {fresh}),
            "sheets ['Data'] active 'Data'\nsheet 'Data'\nA1='a'\nB1=1\nA2='b'\nB2=2\nC2='c'\n");
}

TEST(GridOfficeFiles, AFailedSaveLeavesTheOldFileAndALegacyWorkbookIsNamedAndKept) {
  TempDir dir;
  const AnsiString file = dir.File("book.xlsx");
  Fixture f(2, 2, 0, 0);
  gridtest::Fill(f.grid, {{"a", "b"}, {"c", "d"}});
  f.grid->SaveToXLS(file);
  const AnsiString before = gridtest::ReadBytes(file);
  auto entries = [&] {
    return std::distance(std::filesystem::directory_iterator(dir.path),
                         std::filesystem::directory_iterator());
  };
  const auto count = entries();

  // A cell holds at most 32767 characters: the save fails whole.
  f.grid->SetCells(1, 1, AnsiString(40000, 'x'));
  for (auto save : std::vector<std::function<void()>>{[&] { f.grid->SaveToXLS(file); },
                                                      [&] { f.grid->SaveToXLSSheet(file, "Sheet1"); }}) {
    EXPECT_PRED2(Holds, FailureOf(save), "longer than the 32767 characters");
    EXPECT_EQ(gridtest::ReadBytes(file), before);
    EXPECT_EQ(entries(), count) << "no temporary file is left behind";
  }

  // The legacy binary format is named, and a file of it is not written over.
  const AnsiString legacy = dir.File("old.xls");
  const AnsiString compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + AnsiString(504, '\0'));
  gridtest::WriteBytes(legacy, compound);
  f.grid->SetCells(1, 1, "d");
  for (auto op : std::vector<std::function<void()>>{[&] { f.grid->LoadFromXLS(legacy); },
                                                    [&] { f.grid->SaveToXLSSheet(legacy, "S"); }}) {
    EXPECT_PRED2(Holds, FailureOf(op), "legacy binary .xls format");
    EXPECT_EQ(gridtest::ReadBytes(legacy), compound);
  }
  EXPECT_PRED2(Holds, FailureOf([&] { f.grid->LoadFromXLS(dir.File("missing.xlsx")); }), "was not found");
}

// The most memory the process has held so far, in MiB.
long PeakMiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024;
}

TEST(GridOfficeFiles, ASheetWhoseUsedRangeReachesAFarCornerLoadsItsCellsOnly) {
  TempDir dir;
  const AnsiString file = dir.File("corner.xlsx");
  xlsxbuild::WriteBook(file, {"<row r=\"1\">" + xlsxbuild::Cell("A1", "1") + "</row><row r=\"1048576\">" +
                              xlsxbuild::Cell("AF1048576", "2") + "</row>"});
  Fixture f(2, 2, 0, 0);
  const long before = PeakMiB();
  f.grid->LoadFromXLS(file);
  EXPECT_EQ(f.grid->ColCount(), 32);
  EXPECT_EQ(f.grid->RowCount(), 1048576);
  EXPECT_EQ(f.grid->Cells(0, 0), "1");
  EXPECT_EQ(f.grid->Cells(31, 1048575), "2");
  EXPECT_EQ(f.grid->Cells(5, 1000), "");
  // A value for every cell of the range would take over 2.5 GB.
  EXPECT_LT(PeakMiB() - before, 300);
}

TEST(GridOfficeFiles, AWorkbookThatCannotBeReadLeavesTheGridAsItWas) {
  TempDir dir;
  const AnsiString file = dir.File("bad.xlsx");
  Fixture f(3, 3);
  f.grid->SetSaveFixedCells(false);
  gridtest::Fill(f.grid, {{"", "h1", "h2"}, {"", "a", "b"}, {"", "c", "d"}});
  auto unchanged = [&] {
    EXPECT_EQ(f.grid->ColCount(), 3);
    EXPECT_EQ(f.grid->RowCount(), 3);
    EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"", "a", "b"}));
    EXPECT_EQ(f.RowTexts(2), (std::vector<AnsiString>{"", "c", "d"}));
  };
  // Many cells, the last a date past the year 9999; then a text longer
  // than a cell holds.
  std::string rows;
  for (int r = 1; r <= 50; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\">" +
            xlsxbuild::Cell("A" + std::to_string(r), "45000", " s=\"1\"") + "</row>";
  xlsxbuild::Book dates{rows + "<row r=\"51\">" + xlsxbuild::Cell("B51", "3000000", " s=\"1\"") + "</row>"};
  dates.styles = true;
  xlsxbuild::WriteBook(file, dates);
  EXPECT_PRED2(Holds, FailureOf([&] { f.grid->LoadFromXLS(file); }),
               "the date serial 3000000 of cell B51 of sheet S1 lies outside the years 1 to 9999");
  unchanged();
  xlsxbuild::WriteBook(file, {rows + "<row r=\"51\"><c r=\"B51\" t=\"inlineStr\"><is><t>" +
                              std::string(40000, 'x') + "</t></is></c></row>"});
  EXPECT_PRED2(Holds, FailureOf([&] { f.grid->LoadFromXLS(file); }),
               "the text of cell B51 of sheet S1 is longer than the 32767 characters a cell holds");
  unchanged();
  EXPECT_EQ(Screen()->Cursor(), crDefault);
}

// Table size, every cell's paragraphs and their alignment (None is left).
const char* const kDumpDocument = R"(
import sys, docx
d = docx.Document(sys.argv[1])
print('tables', len(d.tables))
t = d.tables[0]
print('size', len(t.rows), len(t.columns))
for r, row in enumerate(t.rows):
    for c, cell in enumerate(row.cells):
        print(r, c, ascii([p.text for p in cell.paragraphs]), [None if p.alignment is None else int(p.alignment) for p in cell.paragraphs])
)";

TEST(GridOfficeFiles, ASavedDocumentHoldsTheGridAsATableForAnIndependentReader) {
  TempDir dir;
  Fixture f(3, 2);
  f.grid->SetMultilinecells(true);
  gridtest::Fill(f.grid, {{"h", "n", "a & <b>"}, {"r\xe9", "5", "x\r\ny"}});
  f.grid->OnGetAlignment = [](TObject*, int ARow, int ACol, TAlignment& h, TVAlignment&) {
    if (ACol == 1) h = ARow == 1 ? taRightJustify : taCenter;
  };
  const AnsiString file = dir.File("grid.docx");
  f.grid->SaveToDOC(file);
  EXPECT_EQ(gridtest::RunPython(dir, kDumpDocument, {file}),
            "tables 1\nsize 2 3\n"
            "0 0 ['h'] [None]\n"
            "0 1 ['n'] [1]\n"
            "0 2 ['a & <b>'] [None]\n"
            "1 0 ['r\\xe9'] [None]\n"
            "1 1 ['5'] [2]\n"
            "1 2 ['x', 'y'] [None, None]\n");
}

// A database file made by Python's sqlite3 module.
const char* const kWriteDatabase = R"(
import sys, sqlite3
db = sqlite3.connect(sys.argv[1])
db.execute('create table people (name text, age integer, score real, born date)')
db.executemany('insert into people values (?, ?, ?, ?)',
               [('ann', 30, 4.25, '2024-03-05'), ('b\xe9a', None, None, None), ('cy', 7, -1.5, 'soon')])
db.commit()
)";

TEST(GridOfficeDatabase, AQueryOverTheSQLiteDriverLoadsEveryRecord) {
  TempDir dir;
  const AnsiString file = dir.File("people.db");
  gridtest::RunPython(dir, kWriteDatabase, {file});
  Fixture f(2, 2);
  f.grid->LoadFromMDBTable(file, "people");
  EXPECT_EQ(f.grid->ColCount(), 5);
  EXPECT_EQ(f.grid->RowCount(), 4);  // the driver tells no count: grown a row at a time
  EXPECT_EQ(f.RowTexts(0), (std::vector<AnsiString>{"", "name", "age", "score", "born"}));
  EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"", "ann", "30", "4.25", "3/5/2024"}));
  EXPECT_EQ(f.RowTexts(2), (std::vector<AnsiString>{"",
                                                    "b\xe9"
                                                    "a",
                                                    "", "", ""}));  // nulls are empty
  EXPECT_EQ(f.RowTexts(3), (std::vector<AnsiString>{"", "cy", "7", "-1.5", "soon"}));

  f.grid->LoadFromMDBSQL(file, "SELECT name FROM people WHERE age > 10");
  EXPECT_EQ(f.grid->ColCount(), 2);
  EXPECT_EQ(f.grid->Cells(1, 1), "ann");

  EXPECT_PRED2(Holds, FailureOf([&] { f.grid->LoadFromMDBTable(file, "nobody"); }), "no such table: nobody");
}

// Eight records, then a query of three: the grid holds the three and no
// row of the eight; whole numbers of every declared kind keep their digits.
const char* const kWriteNumbers = R"(
import sys, sqlite3
db = sqlite3.connect(sys.argv[1])
db.execute('create table t (k integer, i integer, b bigint, n numeric, r real)')
big = 9007199254740993
db.executemany('insert into t values (?, ?, ?, ?, ?)', [(k, big + k, -big - k, big, 0.5) for k in range(8)])
db.commit()
)";

TEST(GridOfficeDatabase, AShorterResultLeavesNoRowOfTheLastAndWholeNumbersKeepEveryDigit) {
  TempDir dir;
  const AnsiString file = dir.File("numbers.db");
  gridtest::RunPython(dir, kWriteNumbers, {file});
  Fixture f(2, 2);
  f.grid->LoadFromMDBTable(file, "t");
  EXPECT_EQ(f.grid->RowCount(), 9);
  EXPECT_EQ(f.RowTexts(8), (std::vector<AnsiString>{"", "7", "9007199254741000", "-9007199254741000",
                                                    "9007199254740993", "0.5"}));
  f.grid->LoadFromMDBSQL(file, "SELECT k, b FROM t WHERE k < 3 ORDER BY k DESC");
  EXPECT_EQ(f.grid->ColCount(), 3);
  EXPECT_EQ(f.grid->RowCount(), 4);
  EXPECT_EQ(f.RowTexts(0), (std::vector<AnsiString>{"", "k", "b"}));
  EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"", "2", "-9007199254740995"}));
  EXPECT_EQ(f.RowTexts(3), (std::vector<AnsiString>{"", "0", "-9007199254740993"}));
}

// No .mdb file comes with any Debian package; the Access connection text
// still reaches the MDB Tools driver, whose failure on a file that is no
// database shows that it was found and ran.
TEST(GridOfficeDatabase, AnAccessFileGoesToTheMdbToolsDriver) {
  TempDir dir;
  const AnsiString file = dir.File("data.mdb");
  gridtest::WriteBytes(file, AnsiString(4096, 'x'));
  Fixture f(2, 2);
  const AnsiString failure = FailureOf([&] { f.grid->LoadFromMDBTable(file, "T"); });
  EXPECT_PRED2(Holds, failure, "Cannot open the database " + file);
  EXPECT_FALSE(Holds(failure, "Can't open lib")) << failure;
  EXPECT_EQ(FailureOf([&] { f.grid->LoadFromMDBTable(dir.File("none.mdb"), "T"); }),
            "The database file " + dir.File("none.mdb") + " was not found");
}

}  // namespace
