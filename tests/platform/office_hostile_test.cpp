// Workbooks made to cost more than they hold, read through the spreadsheet
// server: each is built here byte by byte, and what it may cost is checked
// by the memory the process reached, by what is visited, or by the message
// that refuses it. Date serials of the 1900 and 1904 systems come back as
// the days a spreadsheet shows.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/core/comobj.h"
#include "platform/office/excelserver.h"
#include "tests/platform/officetest.h"
#include "tests/platform/xlsxbuild.h"
#include "tests/tempdir.h"

namespace {

using xlsxbuild::Book;
using xlsxbuild::Cell;

// Fixes the folder prefix so each test builds its workbooks in a temporary folder of its own.
struct TempDir : testutil::TempDir {
  TempDir() : testutil::TempDir("officeh") {}
};

// Reads the whole file as raw bytes, so a refused save can be checked to leave the file byte for
// byte as it was.
std::string Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The most memory the process has held so far, in MiB.
long PeakMiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // On Linux ru_maxrss is a peak in kibibytes, so dividing by 1024 gives MiB; since a peak never
  // falls, tests bound the rise over one step rather than the level.
  return ru.ru_maxrss / 1024;
}

using officetest::FailureOf;
using officetest::Holds;

// Each call makes a new application and opens the file through its WorkBooks collection, so
// nothing read by an earlier open is shared.
Variant OpenBook(const std::string& file) {
  Variant app(office::NewExcelApplication());
  return app.Get("WorkBooks").Get("Open", {Variant(AnsiString(file))});
}

// The values of a sheet's used range.
Variant UsedValues(const Variant& sheet) {
  // Reads the used range's address and asks Range for it, so the array spans from A1 to the used
  // range's far corner.
  return sheet.Get("Range", {Variant(sheet.Get("UsedRange").Get("Address"))}).Get("Value");
}

// Counts the elements the array visits, not its bounds, so a sparse array spanning a million rows
// counts only the cells it holds.
int HeldCount(const Variant& values) {
  int n = 0;
  values.ForEachElement([&](int, int, const Variant&) { ++n; });
  return n;
}

// Rows of cells A..J, each naming shared text 0.
std::string SharedCells(int count) {
  std::string data;
  for (int i = 0; i < count; ++i) {
    // Every tenth cell closes the previous row (except before the first) and opens row i/10 + 1;
    // for example, i = 25 opens nothing and falls in row 3.
    if (i % 10 == 0) data += (i ? "</row><row r=\"" : "<row r=\"") + std::to_string(i / 10 + 1) + "\">";
    // The column letter comes from i % 10, A to J, and the value "0" with t="s" names shared text
    // 0; for example, i = 25 writes F3.
    data += Cell(std::string(1, char('A' + i % 10)) + std::to_string(i / 10 + 1), "0", " t=\"s\"");
  }
  return data + "</row>";
}

TEST(OfficeHostileWorkbooks, AFarCornerCostsTheCellsHeldNotTheArea) {
  TempDir dir;
  const std::string file = dir.File("corner.xlsx");
  // Only A1 and AF1048576 are written, yet the used range spans 32 columns by 1048576 rows.
  xlsxbuild::WriteBook(file, {"<row r=\"1\">" + Cell("A1", "1") + "</row><row r=\"1048576\">" +
                              Cell("AF1048576", "2") + "</row>"});
  const long before = PeakMiB();
  Variant sheet = OpenBook(file).Get("ActiveSheet");
  EXPECT_EQ(sheet.Get("UsedRange").Get("Address").AsString(), "$A$1:$AF$1048576");
  const Variant values = UsedValues(sheet);
  // The bounds report the whole area, one-based, while HeldCount shows just two elements exist; an
  // unwritten cell such as row 1000, column 7 reads empty.
  EXPECT_EQ(values.HighBound(1), 1048576);
  EXPECT_EQ(values.HighBound(2), 32);
  EXPECT_EQ(HeldCount(values), 2);
  EXPECT_EQ(values.Element(1, 1).AsInteger(), 1);
  EXPECT_EQ(values.Element(1048576, 32).AsInteger(), 2);
  EXPECT_TRUE(values.Element(1000, 7).IsEmpty());
  // Every element made, the array alone would take over 2.5 GB.
  EXPECT_LT(PeakMiB() - before, 200);
}

TEST(OfficeHostileWorkbooks, ATextSharedByCellsIsHeldOnce) {
  TempDir dir;
  const std::string file = dir.File("shared.xlsx");
  // 20000 cells in 2000 rows of ten each name the 32767-character text, so J2000, the last cell,
  // holds all of it.
  Book book{SharedCells(20000)};
  book.shared = {std::string(32767, 'x')};
  xlsxbuild::WriteBook(file, book);
  const long before = PeakMiB();
  const Variant values = UsedValues(OpenBook(file).Get("ActiveSheet"));
  EXPECT_EQ(HeldCount(values), 20000);
  EXPECT_EQ(values.Element(2000, 10).AsString().size(), 32767u);
  // A copy per cell would be 655 MB, twice (the sheet and the array).
  EXPECT_LT(PeakMiB() - before, 200);

  // Whoever takes the values copies each text: so many that the copies
  // would pass the bound are refused with a message.
  Book more{SharedCells(40000)};
  // Twice the cells with the same text: 40000 × 32767 bytes is 1250 MiB, past the 1024 MiB of the
  // message, where 20000 copies came to 625 MiB.
  more.shared = book.shared;
  xlsxbuild::WriteBook(file, more);
  EXPECT_PRED2(Holds, FailureOf([&] { UsedValues(OpenBook(file).Get("ActiveSheet")); }),
               "would take more than 1024 MiB of memory to be read at once");
}

TEST(OfficeHostileWorkbooks, ACellTextLongerThanACellHoldsIsALoadErrorNamingTheCell) {
  TempDir dir;
  const std::string file = dir.File("long.xlsx");
  // limit is the most characters a cell holds; over is one more.
  const std::string limit(32767, 'x'), over(32768, 'x');
  std::string escaped, accented;
  // Each pass adds one seven-byte escape and one two-byte character, so escaped is 229369 bytes
  // and accented 65534 bytes, yet both read as 32767 characters.
  for (int i = 0; i < 32767; ++i) {
    escaped += "_x0041_";
    accented += "\xC3\xA9";
  }
  auto inlineCell = [](const std::string& text) {
    return "<row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>";
  };
  auto formulaText = [](const std::string& text) {
    return "<row r=\"1\"><c r=\"B1\" t=\"str\"><f>X()</f><v>" + text + "</v></c></row>";
  };
  auto shared = [](const std::string& text) {
    Book b{"<row r=\"1\">" + Cell("B1", "0", " t=\"s\"") + "</row>"};
    b.shared = {text};
    return b;
  };
  struct Case {
    const char* what;
    Book book;
    size_t length;  // 0: refused
  };
  const std::vector<Case> cases = {
      {"inline at the limit", {inlineCell(limit)}, 32767},
      {"inline past it", {inlineCell(over)}, 0},
      {"a formula's text past it", {formulaText(over)}, 0},
      {"shared at the limit", shared(limit), 32767},
      {"shared past it", shared(over), 0},
      {"a shared text of 1 MiB", shared(std::string(1 << 20, 'x')), 0},
      // Characters, not bytes, are counted, after the escapes are read.
      {"escapes at the limit", {inlineCell(escaped)}, 32767},
      {"two-byte characters at the limit", {inlineCell(accented)}, 32767},
      {"two-byte characters past it", {inlineCell(accented + "\xC3\xA9")}, 0},
  };
  // One file is rewritten and reopened per case; opening succeeds even for a refused case, and the
  // error only appears when UsedRange first asks for the sheet's content.
  for (const Case& c : cases) {
    xlsxbuild::WriteBook(file, c.book);
    Variant sheet = OpenBook(file).Get("ActiveSheet");
    if (c.length) {
      EXPECT_EQ(sheet.Get("Range", {Variant("B1")}).Get("Value").AsString().size(), c.length) << c.what;
    } else {
      EXPECT_EQ(
          FailureOf([&] { sheet.Get("UsedRange"); }),
          "The workbook " + file +
              " cannot be read: the text of cell B1 of sheet S1 is longer than the 32767 characters a cell "
              "holds")
          << c.what;
    }
  }
  // A shared text too long for a cell that no cell names does not matter.
  Book unused{"<row r=\"1\">" + Cell("A1", "1", " t=\"s\"") + "</row>"};
  // The over-long text is index 0 and no cell names it; A1's value "1" names "short".
  unused.shared = {over, "short"};
  xlsxbuild::WriteBook(file, unused);
  EXPECT_EQ(OpenBook(file).Get("ActiveSheet").Get("Range", {Variant("A1")}).Get("Value").AsString(), "short");
}

TEST(OfficeHostileWorkbooks, ManySheetEntriesNamingOnePartReadOnlyTheSheetAskedFor) {
  TempDir dir;
  const std::string file = dir.File("entries.xlsx");
  std::string data;
  for (int r = 1; r <= 2000; ++r) {
    data += "<row r=\"" + std::to_string(r) + "\">";
    for (char c = 'A'; c <= 'J'; ++c) data += Cell(c + std::to_string(r), std::to_string(r));
    data += "</row>";
  }
  Book book{data};
  // 5000 sheet entries, named S1 to S5000, all name the one part of 20000 cells.
  book.sheetEntries = 5000;
  xlsxbuild::WriteBook(file, book);
  const long before = PeakMiB();
  Variant workbook = OpenBook(file);
  EXPECT_EQ(workbook.Get("Sheets").Get("Count").AsInteger(), 5000);
  // ASSERT stops at the first wrong name instead of reporting up to 5000 failures.
  for (int i = 1; i <= 5000; ++i)
    ASSERT_EQ(workbook.Get("Sheets", {Variant(i)}).Get("Name").AsString(), "S" + IntToStr(i));
  // Only S4321 is read; the memory bound holds only if the other 4999 entries are not loaded as
  // well.
  Variant sheet = workbook.Get("Sheets", {Variant("S4321")});
  EXPECT_EQ(sheet.Get("UsedRange").Get("Address").AsString(), "$A$1:$J$2000");
  EXPECT_EQ(sheet.Get("Range", {Variant("J2000")}).Get("Value").AsInteger(), 2000);
  // Every entry read would hold 100 million cells.
  EXPECT_LT(PeakMiB() - before, 200);
}

// Cells written into a part that two sheet entries name would change both
// sheets: such a save is refused and the file kept.
TEST(OfficeHostileWorkbooks, WritingIntoAPartThatTwoSheetsNameIsRefused) {
  TempDir dir;
  const std::string file = dir.File("entries.xlsx");
  Book book{"<row r=\"1\">" + Cell("A1", "1") + "</row>"};
  book.sheetEntries = 2;
  xlsxbuild::WriteBook(file, book);
  const std::string before = Bytes(file);
  Variant workbook = OpenBook(file);
  // Writing the cell is accepted; the refusal comes only when Save would write the shared part.
  workbook.Get("Sheets", {Variant("S1")}).Get("Range", {Variant("A1")}).Put("Value", Variant(2));
  EXPECT_EQ(FailureOf([&] { workbook.Get("Save"); }),
            "The workbook " + file +
                " is damaged (xl/worksheets/sheet1.xml: the part of more than one sheet (\"S1\" and \"S2\"), "
                "which cannot be written for one of them)");
  // After the refused save, the file keeps its exact original bytes.
  EXPECT_EQ(Bytes(file), before);
}

TEST(OfficeHostileWorkbooks, APartThatInflatesPastTheBoundIsRefusedWhateverSizeItStates) {
  TempDir dir;
  const std::string file = dir.File("bomb.xlsx");
  const std::string head = std::string("<worksheet xmlns=\"") + xlsxbuild::kMain +
                           "\"><sheetData><row r=\"1\">" + Cell("A1", "1") + "</row>";
  // Without lie, the part states its true size and is stopped at the 256 MiB bound; with it, the
  // part states a small size and is stopped when inflating passes that size.
  for (bool lie : {false, true}) {
    std::vector<xlsxbuild::Part> parts = xlsxbuild::BookParts({""});
    // 260 repeats of 1 MiB of spaces inflate to more than 260 MiB, just past the 256 MiB bound of
    // the message.
    parts.back() = xlsxbuild::Repeated("xl/worksheets/sheet1.xml", head, std::string(1 << 20, ' '), 260,
                                       "</sheetData></worksheet>");
    parts.back().lie = lie;
    parts.back().claimedSize = 4096;
    xlsxbuild::WriteZip(file, parts);
    const long before = PeakMiB();
    Variant sheet = OpenBook(file).Get("ActiveSheet");
    EXPECT_EQ(FailureOf([&] { sheet.Get("UsedRange"); }),
              lie ? "The workbook " + file +
                        " is damaged (xl/worksheets/sheet1.xml: it inflates past the size the archive states "
                        "for it)"
                  : "The workbook " + file +
                        " cannot be read: its part xl/worksheets/sheet1.xml inflates to more than 256 MiB")
        << (lie ? "a part that states a small size" : "a part that states its size");
    // A rise under 100 MiB shows the part is refused while inflating, never held whole.
    EXPECT_LT(PeakMiB() - before, 100);
  }
}

// Saving reads parts the reader never needed (here the content types, which a
// new sheet adds to): they are held to the same bounds, and the file saved
// into is left as it was.
TEST(OfficeHostileWorkbooks, SavingAWorkbookWhosePartInflatesPastTheBoundIsRefused) {
  TempDir dir;
  const std::string file = dir.File("bomb.xlsx"), target = dir.File("saved.xlsx");
  for (bool lie : {false, true}) {
    std::vector<xlsxbuild::Part> parts = xlsxbuild::BookParts({"<row r=\"1\">" + Cell("A1", "1") + "</row>"});
    // Guards the assumption that the content types come first, since the next statement replaces
    // the front part.
    ASSERT_EQ(parts.front().name, "[Content_Types].xml");
    parts.front() =
        xlsxbuild::Repeated("[Content_Types].xml",
                            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">",
                            std::string(1 << 20, ' '), 260,
                            "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    parts.front().lie = lie;
    parts.front().claimedSize = 4096;
    xlsxbuild::WriteZip(file, parts);
    // The target holds A1 = 2, so its bytes and its value can both be checked unchanged after the
    // refused SaveAs.
    xlsxbuild::WriteBook(target, {"<row r=\"1\">" + Cell("A1", "2") + "</row>"});
    const std::string before = Bytes(target);
    const long peak = PeakMiB();
    Variant book = OpenBook(file);
    // The workbook opens and reads normally, since reading never touches the content types part.
    EXPECT_EQ(book.Get("ActiveSheet").Get("Range", {Variant("A1")}).Get("Value").AsInteger(), 1);
    // Adding a sheet makes the save read the content types, which is where the inflation bound is
    // met.
    book.Get("Sheets").Get("Add");
    EXPECT_EQ(
        FailureOf([&] { book.Get("SaveAs", {Variant(AnsiString(target))}); }),
        lie ? "The workbook " + file +
                  " is damaged ([Content_Types].xml: it inflates past the size the archive states for it)"
            : "The workbook " + file +
                  " cannot be read: its part [Content_Types].xml inflates to more than 256 MiB")
        << (lie ? "a part that states a small size" : "a part that states its size");
    // This rise counts only from the step's own start, so the first pass's memory does not hide
    // the second's.
    EXPECT_LT(PeakMiB() - peak, 100);
    EXPECT_EQ(Bytes(target), before) << "the file saved into is left as it was";
    EXPECT_EQ(OpenBook(target).Get("ActiveSheet").Get("Range", {Variant("A1")}).Get("Value").AsInteger(), 2);
  }
}

TEST(OfficeHostileWorkbooks, ElementsNestedDeeperThanAWorkbookHasAreRefused) {
  TempDir dir;
  const std::string file = dir.File("deep.xlsx");
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<a>";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
  };
  // 200 levels, under the 256 bound and after the cells, are read past without effect; a million
  // levels is refused.
  xlsxbuild::WriteBook(file, {"<row r=\"1\">" + Cell("A1", "7") + "</row>" + nested(200)});
  EXPECT_EQ(OpenBook(file).Get("ActiveSheet").Get("Range", {Variant("A1")}).Get("Value").AsInteger(), 7);
  xlsxbuild::WriteBook(file, {nested(1000000)});
  const long before = PeakMiB();
  EXPECT_EQ(
      FailureOf([&] { OpenBook(file).Get("ActiveSheet").Get("UsedRange"); }),
      "The workbook " + file + " is damaged (xl/worksheets/sheet1.xml: elements nested more than 256 deep)");
  // Little memory is used, so the depth is refused as it passes 256, not after building a million
  // levels.
  EXPECT_LT(PeakMiB() - before, 100);
}

TEST(OfficeExcelDates, SerialsFollowTheFormatsLeapYearRuleAndATimeOfNoDayShowsTheTimeAlone) {
  TempDir dir;
  const std::string file = dir.File("dates.xlsx");
  struct Case {
    const char* serial;
    const char* style;  // 1 a date format, 2 a time format
    bool date1904;
    const char* shown;
  };
  // In the 1900 system serial 1 is 1/1/1900, and because 60 is the counted 2/29, 61 is 3/1; a
  // fraction such as .5 adds 12:00; in 1904 serial 0 is 1/1/1904.
  const std::vector<Case> cases = {
      {"0.75", "1", false, "18:00:00"},
      {"0.25", "2", false, "6:00:00"},
      {"1", "1", false, "1/1/1900"},
      {"59", "1", false, "2/28/1900"},
      {"60", "1", false, "2/29/1900"},  // the day the format counts and no calendar has
      {"60.5", "2", false, "2/29/1900 12:00:00"},
      {"61", "1", false, "3/1/1900"},
      {"45356.5", "1", false, "3/5/2024 12:00:00"},
      {"2958465", "1", false, "12/31/9999"},
      {"0", "1", true, "1/1/1904"},
      {"0.75", "1", true, "1/1/1904 18:00:00"},  // a date format shows the day
      {"0.75", "2", true, "18:00:00"},           // a time format the time alone, as in 1900
  };
  for (const Case& c : cases) {
    // s picks the date (1) or time (2) format from the styles that book.styles adds; the cell's
    // value is the serial text.
    Book book{"<row r=\"1\">" + Cell("A1", c.serial, std::string(" s=\"") + c.style + "\"") + "</row>"};
    book.styles = true;
    book.date1904 = c.date1904;
    xlsxbuild::WriteBook(file, book);
    EXPECT_EQ(OpenBook(file).Get("ActiveSheet").Get("Range", {Variant("A1")}).Get("Value").AsString(),
              c.shown)
        << c.serial << (c.date1904 ? " (1904)" : "");
  }
  // 2958466 is one day past 12/31/9999, the last serial accepted above; -700000 falls before year
  // 1 and 1e300 far past 9999, so each is refused naming C3.
  for (const char* serial : {"2958466", "-700000", "1e300"}) {
    Book book{"<row r=\"3\">" + Cell("C3", serial, " s=\"1\"") + "</row>"};
    book.styles = true;
    xlsxbuild::WriteBook(file, book);
    EXPECT_EQ(FailureOf([&] { OpenBook(file).Get("ActiveSheet").Get("UsedRange"); }),
              "The workbook " + file + " cannot be read: the date serial " + serial +
                  " of cell C3 of sheet S1 lies outside the years 1 to 9999")
        << serial;
  }
}

}  // namespace
