// The office automation servers through their members: A1 addressing,
// sheet names and cell kinds of the spreadsheet server, and the database
// server over the SQLite ODBC driver with the driver chosen for a file.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/core/comobj.h"
#include "platform/office/adoserver.h"
#include "platform/office/excelserver.h"
#include "platform/office/xlsxfile.h"
#include "tests/platform/officetest.h"
#include "tests/platform/testlocale.h"
#include "tests/tempdir.h"

namespace {

// Fixes the name given to testutil::TempDir as "office"; the tests that write files take their
// paths from File(name) of one such folder.
struct TempDir : testutil::TempDir {
  TempDir() : testutil::TempDir("office") {}
};

using officetest::FailureOf;
using officetest::Holds;

TEST(OfficeExcel, RangesAreAddressedInA1NotationAndTheUsedRangeIsAbsolute) {
  Variant app(office::NewExcelApplication());
  Variant book = app.Get("WorkBooks").Get("Add");
  EXPECT_TRUE(book.Get("ActiveSheet").IsEmpty()) << "a new workbook has no sheet yet";
  Variant sheet = book.Get("WorkSheets").Get("Add");
  EXPECT_EQ(sheet.Get("Name").AsString(), "Sheet1");
  // A sheet with nothing in it still reports the single cell $A$1 as its used range.
  EXPECT_EQ(sheet.Get("UsedRange").Get("Address").AsString(), "$A$1");

  // The array spans rows 0..3 and columns 0..28, which is 4 rows by 29 columns, the same shape as
  // B2:AD5 (rows 2 to 5, columns B=2 to AD=30). So element (0,0) lands in B2 and element (3,28) in
  // AD5.
  Variant values = Variant::Array2D(0, 3, 0, 28);
  values.SetElement(0, 0, Variant("top"));
  values.SetElement(3, 28, Variant(7));
  sheet.Get("Range", {Variant("B2:AD5")}).Put("Value", values);
  // Only two corner cells hold values, yet the used range is the whole block that was written,
  // given with $ marks on every part.
  EXPECT_EQ(sheet.Get("UsedRange").Get("Address").AsString(), "$B$2:$AD$5");
  // Lower case column letters and $ marks are accepted in a reference, so "$ad$5" names AD5.
  EXPECT_EQ(sheet.Get("Range", {Variant("$ad$5")}).Get("Value").AsInteger(), 7);
  // Corners given in reverse order name the same block. The array comes back 1-based with 4 rows
  // and 29 columns, so (1,1) is B2 and (2,2) is C3, which was never written.
  Variant back = sheet.Get("Range", {Variant("AD5:B2")}).Get("Value");
  EXPECT_EQ(back.LowBound(1), 1);
  EXPECT_EQ(back.HighBound(1), 4);
  EXPECT_EQ(back.HighBound(2), 29);
  EXPECT_EQ(back.Element(1, 1).AsString(), "top");
  EXPECT_TRUE(back.Element(2, 2).IsEmpty());

  // A wide range costs the cells it holds; one past what an array holds is
  // refused with a message.
  Variant wide = sheet.Get("Range", {Variant("A1:ZZ1048576")}).Get("Value");
  // A1:ZZ1048576 is 702 columns by 1048576 rows. Because the range starts at A1, element (2,2) is
  // B2, which holds "top".
  EXPECT_EQ(wide.HighBound(1), 1048576);
  EXPECT_EQ(wide.Element(2, 2).AsString(), "top");
  // XFD1048576 is the last cell a sheet has, so this range is 16384 × 1048576 = 2^34 cells, and
  // reading it fails.
  EXPECT_NE(
      FailureOf([&] { sheet.Get("Range", {Variant("A1:XFD1048576")}).Get("Value"); }).find("too many cells"),
      AnsiString::npos);

  // Each text must be refused: row 0, column XFE (one past XFD), a range with no second corner,
  // digits before letters, row 1048577, a negative row, and an empty text.
  for (const char* bad : {"A0", "XFE1", "A1:", "1A", "A1048577", "A-1", ""})
    EXPECT_NE(FailureOf([&] { sheet.Get("Range", {Variant(bad)}); }).find("is no cell or range reference"),
              AnsiString::npos)
        << bad;
}

TEST(OfficeExcel, TextsThatReadAsTheirNumberBecomeNumbersAndOthersStayTexts) {
  Variant app(office::NewExcelApplication());
  Variant sheet = app.Get("WorkBooks").Get("Add").Get("WorkSheets").Get("Add");
  const std::vector<std::pair<const char*, TVarType>> cases = {
      {"12", varDouble},  {"2.5", varDouble},  {"-3", varDouble},   {"1E+20", varDouble},
      {"007", varString}, {"2.50", varString}, {"+5", varString},   {" 5", varString},
      {"INF", varString}, {"1e5", varString},  {"0x10", varString}, {"", varEmpty}};
  // Every case is written into the same cell C3, so each put overwrites the one before it.
  for (const auto& [text, kind] : cases) {
    Variant cell = sheet.Get("Range", {Variant("C3")});
    cell.Put("Value", Variant(text));
    const Variant v = cell.Get("Value");
    EXPECT_EQ(v.VarType(), kind) << text;
    EXPECT_EQ(v.AsString(), text);
  }
}

// Where the decimal mark is a comma, numbers show as "3,5" (as a loaded
// number does in the grid), and such a text is the number.
TEST(OfficeExcel, UnderACommaLocaleTextsOfNumbersInItsFormBecomeNumbers) {
  // The test is skipped, not failed, when the folder of locale sources cannot be found.
  if (testlocale::LocaleFolder().empty()) GTEST_SKIP() << "the locale sources are missing";
  // The locale object lives for the whole test body. The ASSERT stops the test if the locale could
  // not be applied, since then every case below would be read with the wrong decimal mark.
  const testlocale::GermanLocale german;
  ASSERT_TRUE(german.Applied());
  Variant app(office::NewExcelApplication());
  Variant sheet = app.Get("WorkBooks").Get("Add").Get("WorkSheets").Get("Add");
  // With the comma as decimal mark, "3.5" is no number. "1.000,5" has a grouping mark and "3,5,1"
  // has two commas, so both stay texts. "12" is a number in any locale.
  const std::vector<std::pair<const char*, TVarType>> cases = {
      {"3,5", varDouble},  {"-1,25E+20", varDouble}, {"12", varDouble},   {"3.5", varString},
      {"3,50", varString}, {"1.000,5", varString},   {"3,5,1", varString}};
  for (const auto& [text, kind] : cases) {
    Variant cell = sheet.Get("Range", {Variant("A1")});
    cell.Put("Value", Variant(text));
    const Variant v = cell.Get("Value");
    EXPECT_EQ(v.VarType(), kind) << text;
    EXPECT_EQ(v.AsString(), text);
  }
}

// Texts and sheet names beyond the code page stay as they are in the
// workbook; the caller sees them through its code page.
TEST(OfficeExcel, SheetNamesAreMatchedInTheCallersCodePage) {
  Variant app(office::NewExcelApplication());
  Variant book = app.Get("WorkBooks").Get("Add");
  Variant sheet = book.Get("WorkSheets").Get("Add");
  // The name holds bytes above 0x7F in the caller's code page.
  sheet.Put("Name", Variant("Gr\xfc\xdf"));
  // The sheet is found from a name that differs in the case of its first letter, and its name
  // comes back in the form it was set.
  EXPECT_EQ(book.Get("Sheets", {Variant("gr\xfc\xdf")}).Get("Name").AsString(), "Gr\xfc\xdf");
  sheet.Get("Range", {Variant("A1")}).Put("Value", Variant("\x80 \xe9"));
  EXPECT_EQ(sheet.Get("Range", {Variant("A1")}).Get("Value").AsString(), "\x80 \xe9");
  // The 31-character limit on a sheet name counts characters. A 32-character name is refused,
  // while 31 of the same byte above 0x7F is accepted.
  EXPECT_NE(FailureOf([&] { sheet.Put("Name", Variant(AnsiString(32, '\xe9'))); }), "(no failure)");
  sheet.Put("Name", Variant(AnsiString(31, '\xe9')));
}

TEST(OfficeExcel, SheetNamesFollowTheSpreadsheetRulesAndClosedWorkbooksRefuseCalls) {
  Variant app(office::NewExcelApplication());
  Variant book = app.Get("WorkBooks").Get("Add");
  Variant one = book.Get("WorkSheets").Get("Add");
  Variant two = book.Get("WorkSheets").Get("Add");
  // Sheets are indexed from 1. The second Add inserts its sheet before the active one, so index 1
  // is Sheet2.
  EXPECT_EQ(book.Get("Sheets", {Variant(1)}).Get("Name").AsString(), "Sheet2")
      << "added before the active one";
  one.Put("Name", Variant(AnsiString(31, 'n')));
  // Each name is refused: 32 characters, a "/", square brackets, a leading apostrophe, an empty
  // name, and "SHEET2", which matches the other sheet's name except in case.
  for (const AnsiString& bad : {AnsiString(32, 'n'), AnsiString("a/b"), AnsiString("x[1]"), AnsiString("'q"),
                                AnsiString(""), AnsiString("SHEET2")})
    EXPECT_NE(FailureOf([&] { one.Put("Name", Variant(bad)); }), "(no failure)") << bad;
  // Lookup ignores case, and the failed renames above left the 31-character name in place.
  EXPECT_EQ(book.Get("Sheets", {Variant(AnsiString(31, 'N'))}).Get("Name").AsString(), AnsiString(31, 'n'));
  // A workbook made by Add has no file behind it, so Save fails with a message that points to
  // SaveAs.
  EXPECT_NE(FailureOf([&] { book.Get("Save"); }).find("SaveAs"), AnsiString::npos);
  // Once the workbook is closed without saving, its sheets refuse every call with this exact
  // message.
  book.Get("Close", {TOleArg("SaveChanges", Variant(false))});
  EXPECT_EQ(FailureOf([&] { two.Get("UsedRange"); }), "The workbook has been closed");
}

// A workbook of a file saved again: values of every kind written into one
// sheet, another renamed, read back as they were put; a sheet gone from the
// file meanwhile is a failure that leaves the file alone.
TEST(OfficeExcel, AWorkbookOfAFileIsSavedWithItsValuesNamesAndKinds) {
  TempDir dir;
  const AnsiString file = dir.File("book.xlsx");
  {
    Variant app(office::NewExcelApplication());
    Variant book = app.Get("WorkBooks").Get("Add");
    book.Get("WorkSheets").Get("Add").Get("Range", {Variant("A1")}).Put("Value", Variant("one"));
    book.Get("WorkSheets").Get("Add").Get("Range", {Variant("B2")}).Put("Value", Variant("two"));
    // The first Add makes Sheet1 with "one" in A1; the second makes Sheet2 with "two" in B2. The
    // application leaves scope at the closing brace.
    book.Get("SaveAs", {Variant(file)});
  }
  Variant app(office::NewExcelApplication());
  Variant book = app.Get("WorkBooks").Get("Open", {Variant(file)});
  // One row of five values is put into C3:G3. Read back through A1:G3 with 1-based indexes, C3 is
  // (3,3) and G3 is (3,7).
  Variant values = Variant::Array2D(0, 0, 0, 4);
  values.SetElement(0, 0, Variant(true));
  values.SetElement(0, 1, Variant::Error(0x800A07FAu));
  values.SetElement(0, 2, Variant(-0.1));
  // The "&" and "<" characters must survive the markup of the xlsx file.
  values.SetElement(0, 3, Variant("caf\xe9 & <b>"));
  values.SetElement(0, 4, Variant(1e300));
  book.Get("Sheets", {Variant("Sheet1")}).Get("Range", {Variant("C3:G3")}).Put("Value", values);
  book.Get("Sheets", {Variant("Sheet2")}).Put("Name", Variant("Zw\xf6lf"));
  // Save writes back to the file the workbook was opened from. No new name is needed.
  book.Get("Save");

  // A fresh application reads the saved file while the workbook `book` is still open.
  Variant again = Variant(office::NewExcelApplication()).Get("WorkBooks").Get("Open", {Variant(file)});
  Variant back = again.Get("Sheets", {Variant("Sheet1")}).Get("Range", {Variant("A1:G3")}).Get("Value");
  EXPECT_EQ(back.Element(1, 1).AsString(), "one");
  EXPECT_TRUE(back.Element(3, 3).AsBoolean());
  EXPECT_EQ(office::ErrorText(back.Element(3, 4)), "#N/A");
  EXPECT_EQ(back.Element(3, 5).AsDouble(), -0.1);
  EXPECT_EQ(back.Element(3, 6).AsString(), "caf\xe9 & <b>");
  EXPECT_EQ(back.Element(3, 7).AsDouble(), 1e300);
  // The rename added no sheet; the file still holds exactly two.
  EXPECT_EQ(again.Get("Sheets").Get("Count").AsInteger(), 2);
  EXPECT_EQ(again.Get("Sheets", {Variant("zw\xf6lf")}).Get("Name").AsString(), "Zw\xf6lf");
  EXPECT_EQ(again.Get("Sheets", {Variant("Zw\xf6lf")}).Get("Range", {Variant("B2")}).Get("Value").AsString(),
            "two");

  // The file now lacks the sheet the open workbook was read with.
  Variant other(office::NewExcelApplication());
  Variant rewritten = other.Get("WorkBooks").Get("Add");
  rewritten.Get("WorkSheets").Get("Add");
  // The file is overwritten by a workbook with only Sheet1, so it no longer has the renamed sheet
  // that `book` was read with.
  rewritten.Get("SaveAs", {Variant(file)});
  const AnsiString before = [&] {
    std::ifstream in(file, std::ios::binary);
    return AnsiString(std::istreambuf_iterator<char>(in), {});
  }();
  book.Get("Sheets", {Variant("Sheet1")}).Get("Range", {Variant("A1")}).Put("Value", Variant(1));
  EXPECT_NE(FailureOf([&] { book.Get("Save"); }).find("has changed since it was opened"), AnsiString::npos);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(AnsiString(std::istreambuf_iterator<char>(in), {}), before);
}

// Values are put into a sheet of a file without reading it; read later, the
// sheet shows what was put over what the file holds, before and after a save.
TEST(OfficeExcel, ValuesPutBeforeASheetIsReadStandOverTheFilesCells) {
  TempDir dir;
  const AnsiString file = dir.File("book.xlsx");
  {
    Variant app(office::NewExcelApplication());
    Variant book = app.Get("WorkBooks").Get("Add");
    // The cell at row r, column c holds 10*(r+1)+c+1, so A1 is 11, C2 is 23 and B3 is 32.
    Variant values = Variant::Array2D(0, 2, 0, 2);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) values.SetElement(r, c, Variant(10 * (r + 1) + c + 1));
    book.Get("WorkSheets").Get("Add").Get("Range", {Variant("A1:C3")}).Put("Value", values);
    book.Get("SaveAs", {Variant(file)});
  }
  // The same checks run twice: once on puts alone, and once after SaveAs to a copy has written
  // those puts out.
  for (bool saveFirst : {false, true}) {
    Variant app(office::NewExcelApplication());
    Variant book = app.Get("WorkBooks").Get("Open", {Variant(file)});
    Variant sheet = book.Get("ActiveSheet");
    // The cells are put before any cell of the opened sheet has been read.
    sheet.Get("Range", {Variant("B2")}).Put("Value", Variant("new"));
    // An empty Variant clears both C3 and D3. D3 held nothing in the file, so the used range stays
    // A1:C3.
    sheet.Get("Range", {Variant("C3:D3")}).Put("Value", Variant());
    if (saveFirst) book.Get("SaveAs", {Variant(dir.File("copy.xlsx"))});
    EXPECT_EQ(sheet.Get("UsedRange").Get("Address").AsString(), "$A$1:$C$3") << saveFirst;
    Variant back = sheet.Get("Range", {Variant("A1:C3")}).Get("Value");
    EXPECT_EQ(back.Element(1, 1).AsInteger(), 11);
    EXPECT_EQ(back.Element(2, 2).AsString(), "new");
    EXPECT_EQ(back.Element(2, 3).AsInteger(), 23);
    EXPECT_EQ(back.Element(3, 2).AsInteger(), 32);
    EXPECT_TRUE(back.Element(3, 3).IsEmpty()) << saveFirst;
  }
}

TEST(OfficeOdbc, TheAccessConnectionTextNamesTheDriverForTheFile) {
  TempDir dir;
  const AnsiString sqlite = dir.File("a.db"), access = dir.File("b.mdb");
  // The first file starts with the 16-byte SQLite header; the second holds no such header.
  std::ofstream(sqlite, std::ios::binary) << std::string("SQLite format 3\0", 16) << std::string(100, '\0');
  std::ofstream(access, std::ios::binary) << std::string(100, 'x');
  const AnsiString prefix = "Driver={Microsoft Access Driver (*.mdb)};DBQ=";
  // An Access connection text naming an SQLite file is rewritten to the SQLite driver library,
  // with the path under Database=.
  EXPECT_TRUE(office::OdbcConnectionText(prefix + sqlite).ends_with("libsqlite3odbc.so;Database=" + sqlite));
  EXPECT_TRUE(office::OdbcConnectionText(prefix + access).ends_with("libmdbodbc.so;DBQ=" + access));
  // Key names are matched whatever their case or order, and braces around the path are accepted.
  EXPECT_TRUE(office::OdbcConnectionText("dbq={" + access + "};driver={microsoft access driver (*.mdb)}")
                  .ends_with("libmdbodbc.so;DBQ=" + access));
  // A text that names no Access driver is returned unchanged.
  EXPECT_EQ(office::OdbcConnectionText("Driver=SQLite3;Database=x.db"), "Driver=SQLite3;Database=x.db");
  // A path holding ";" is refused, and the message quotes the ";".
  EXPECT_NE(FailureOf([&] { office::OdbcConnectionText(prefix + "{a;b.mdb}"); }).find("\";\""),
            AnsiString::npos);
}

TEST(OfficeOdbc, ARecordSetReadsValuesOfTheirKindAndEndsWithItsConnection) {
  TempDir dir;
  Variant connection(office::NewAdoConnection());
  connection.Get("Open", {Variant("Driver=SQLite3;Database=" + dir.File("t.db"))});
  // Each call opens a new record set on the one shared connection.
  auto run = [&](const AnsiString& sql) {
    Variant rs(office::NewAdoRecordSet());
    rs.Put("ActiveConnection", connection);
    rs.Get("Open", {Variant(sql)});
    return rs;
  };
  // A command that gives no records runs; its record set stays closed.
  Variant created = run("create table t (n integer, x real, d timestamp, s text)");
  // A statement that yields no rows leaves its record set closed. Each of these members then fails
  // with this exact message.
  for (const char* member : {"Eof", "Fields", "RecordCount", "MoveNext"})
    EXPECT_EQ(FailureOf([&] { created.Get(member); }),
              "Operation is not allowed when the object is closed: the command returned no record set")
        << member;
  run("insert into t values (1, 2.5, '2024-03-05 10:20:30', 'one'), (null, null, null, null)");
  // SQLite orders NULL below every value, so sorting descending puts the row with n = 1 first.
  Variant rs = run("select * from t order by n desc");
  EXPECT_EQ(rs.Get("Fields").Get("Count").AsInteger(), 4);
  // Fields are indexed from 0, so index 3 is the fourth column, s.
  EXPECT_EQ(rs.Get("Fields", {Variant(3)}).Get("Name").AsString(), "s");
  EXPECT_EQ(rs.Get("RecordCount").AsInteger(), 2);
  EXPECT_EQ(rs.Get("Fields", {Variant("n")}).Get("Value").VarType(), varInteger);
  EXPECT_EQ(rs.Get("Fields", {Variant(1)}).Get("Value").AsDouble(), 2.5);
  const Variant when = rs.Get("Fields", {Variant(2)}).Get("Value");
  EXPECT_EQ(when.VarType(), varDate);
  // The date is shown as month/day/year without leading zeros.
  EXPECT_EQ(when.AsString(), "3/5/2024 10:20:30");
  rs.Get("MoveNext");
  EXPECT_FALSE(rs.Get("Eof").AsBoolean());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(rs.Get("Fields", {Variant(i)}).Get("Value").IsNull());
  rs.Get("MoveNext");
  EXPECT_TRUE(rs.Get("Eof").AsBoolean());
  // After Eof, a further MoveNext fails with a message that names EOF.
  EXPECT_NE(FailureOf([&] { rs.Get("MoveNext"); }).find("EOF"), AnsiString::npos);

  // Closing the connection ends the record sets still open on it.
  Variant open = run("select * from t");
  connection.Get("Close");
  // Closing the connection ends this open record set, which then reports Eof. Its own Close still
  // succeeds.
  EXPECT_TRUE(open.Get("Eof").AsBoolean());
  open.Get("Close");
  // A new record set on the closed connection fails to open.
  EXPECT_NE(FailureOf([&] { run("select 1"); }).find("not open"), AnsiString::npos);
}

// Time stamps become days since 1899-12-30 with the time of day as the
// fraction, which before that day is still a positive time added away from
// day 0 (-1.5 is 1899-12-29 12:00); the time is cut to whole milliseconds.
TEST(OfficeOdbc, TimeStampsFollowTheDateConventionAtItsEdges) {
  TempDir dir;
  Variant connection(office::NewAdoConnection());
  connection.Get("Open", {Variant("Driver=SQLite3;Database=" + dir.File("t.db"))});
  // One millisecond expressed in days, the unit of the date value.
  const double ms = 1.0 / 86400000;
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1899-12-30 00:00:00", 0},
      {"1899-12-30 18:00:00", 0.75},
      {"1899-12-29 12:00:00", -1.5},
      {"1800-06-15 18:00:00", EncodeDate(1800, 6, 15) - 0.75},
      {"1899-12-29 23:59:59.999999", -1 - 86399999 * ms},
      {"2024-02-29 23:59:59.999999", EncodeDate(2024, 2, 29) + 86399999 * ms},
      {"2024-03-05 10:20:30.123", EncodeDate(2024, 3, 5) + 37230123 * ms},
      {"2024-03-05 10:20:30.5", EncodeDate(2024, 3, 5) + 37230500 * ms},
      {"0001-01-01 00:00:00.001", EncodeDate(1, 1, 1) - ms},
  };
  auto run = [&](const AnsiString& sql) {
    Variant rs(office::NewAdoRecordSet());
    rs.Put("ActiveConnection", connection);
    rs.Get("Open", {Variant(sql)});
    return rs;
  };
  run("create table d (k integer, t timestamp)");
  int k = 0;
  // Each row gets k so that the rows read back in the order the cases are listed.
  for (const auto& c : cases) run("insert into d values (" + IntToStr(k++) + ", '" + c.text + "')");
  Variant rs = run("select t from d order by k");
  for (const auto& c : cases) {
    const Variant v = rs.Get("Fields", {Variant(0)}).Get("Value");
    EXPECT_EQ(v.VarType(), varDate) << c.text;
    // The tolerance is a hundredth of a millisecond, far smaller than the one-millisecond cut the
    // cases test.
    EXPECT_NEAR(v.AsDouble(), c.value, ms / 100) << c.text;
    rs.Get("MoveNext");
  }

  // Texts in a time stamp column (as SQLite keeps any text there) that are
  // no time stamp of that form stay the texts they are.
  const char* const texts[] = {
      " 2024-03-05",          "2024-03-05 +1:+2:+3",    "2024-03-05 -0:00:00", "2024-03-05  10:20:30",
      "2024-03-05 10: 20:30", "2024-03-05T10:20:30",    "2024-03-05 24:00:00", "2024-03-05 10:20:30.",
      "2024-02-30",           "-0044-03-15 12:00:00",   "10000-01-01",         "2024-03-05 10:20:30+01",
      "2024-+3-05",           "2024-03-05 10:20:30.-5",
  };
  // Each of these texts must read back as a string. They have a leading space, signs or doubled
  // spaces in their fields, a T separator, hour 24, a bare trailing dot, 30 February, a negative
  // year, a five-digit year, a zone offset, or a signed fraction.
  run("create table x (k integer, t timestamp)");
  k = 0;
  for (const char* text : texts) run("insert into x values (" + IntToStr(k++) + ", '" + text + "')");
  Variant kept = run("select t from x order by k");
  for (const char* text : texts) {
    const Variant v = kept.Get("Fields", {Variant(0)}).Get("Value");
    EXPECT_EQ(v.VarType(), varString) << text;
    EXPECT_EQ(v.AsString(), text);
    kept.Get("MoveNext");
  }
}

// An SQLite file that another connection holds locked for its writes is
// waited for as long as the query limit, not the driver's own minutes.
TEST(OfficeOdbc, AFileHeldLockedIsGivenUpAfterTheCommandTimeout) {
  TempDir dir;
  const AnsiString text = "Driver=SQLite3;Database=" + dir.File("t.db");
  // Unlike the lambdas above, this one takes the connection as a parameter, so two connections can
  // share it.
  auto run = [](Variant& connection, const AnsiString& sql) {
    Variant rs(office::NewAdoRecordSet());
    rs.Put("ActiveConnection", connection);
    rs.Get("Open", {Variant(sql)});
    return rs;
  };
  Variant writer(office::NewAdoConnection());
  writer.Get("Open", {Variant(text)});
  run(writer, "create table t (k integer)");
  run(writer, "insert into t values (1)");
  // The writer's exclusive transaction, with its uncommitted update, holds the lock on the file.
  run(writer, "begin exclusive");
  run(writer, "update t set k = 2");

  Variant reader(office::NewAdoConnection());
  // The timeout is set before Open, so the reader waits at most one second on the lock.
  reader.Put("CommandTimeout", Variant(1));
  reader.Get("Open", {Variant(text)});
  const AnsiString failure = FailureOf([&] { run(reader, "select k from t"); });
  // The message gives both the limit that ran out and SQLite's own reason for the wait.
  EXPECT_PRED2(Holds, failure, "The query did not finish within 1 s (CommandTimeout)");
  EXPECT_PRED2(Holds, failure, "database is locked");

  // Once the lock is gone, the same connection reads what was written.
  run(writer, "commit");
  // After the commit, the same reader connection sees the updated value 2.
  EXPECT_EQ(run(reader, "select k from t").Get("Fields", {Variant(0)}).Get("Value").AsInteger(), 2);
}

TEST(OfficeOdbc, TheConnectionTimeoutsAreTheAutomationDefaultsAndCanBeSet) {
  Variant connection(office::NewAdoConnection());
  // A new connection reports 15 and 30 before any Open.
  EXPECT_EQ(connection.Get("ConnectionTimeout").AsInteger(), 15);
  EXPECT_EQ(connection.Get("CommandTimeout").AsInteger(), 30);
  connection.Put("ConnectionTimeout", Variant(2));
  // A command timeout of 0 is accepted.
  connection.Put("CommandTimeout", Variant(0));
  EXPECT_EQ(connection.Get("ConnectionTimeout").AsInteger(), 2);
  EXPECT_EQ(connection.Get("CommandTimeout").AsInteger(), 0);
  // A negative timeout is refused with a message that says so.
  EXPECT_NE(FailureOf([&] { connection.Put("CommandTimeout", Variant(-1)); }).find("negative"),
            AnsiString::npos);
}

}  // namespace
