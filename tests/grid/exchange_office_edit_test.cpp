// Saving the grid into a sheet of a workbook written the ways other
// producers write them, checked with two independent readers
// (python3-openpyxl, and gnumeric's ssconvert, which computes the formulas
// anew): each workbook is made by openpyxl and, where openpyxl does not
// write that form itself, changed into the form another producer writes
// (formulas filled down as shared formulas, rows and cells without their
// positions, array formulas). What a save cannot do without losing data is
// refused, the file left as it was.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/core/comobj.h"
#include "platform/office/excelserver.h"
#include "platform/office/xlsxformula.h"
#include "tests/grid/exchangetest.h"
#include "tests/platform/officetest.h"
#include "tests/platform/savefail.h"

namespace {

using gridtest::Fixture;
using gridtest::TempDir;
using officetest::FailureOf;
using officetest::Holds;

// Workbooks of the tests, by kind: `make.py kind file [reference]`; where a
// reference is asked for, the same workbook as openpyxl writes it itself.
const char* const kMake = R"py(
import sys, re, zipfile, datetime, openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904
kind, path = sys.argv[1], sys.argv[2]

def patch(src, dst, changes, drop=(), extra=()):
    zin = zipfile.ZipFile(src)
    zout = zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED)
    for n in zin.namelist():
        if n in drop:
            continue
        d = zin.read(n).decode()
        for part, change in changes:
            if n == part:
                d = change(d)
        zout.writestr(n, d)
    for n, d in extra:
        zout.writestr(n, d)
    zout.close()

def data_formula(r):
    return ('$A$1+A%d*B$1+SUM(A$1:A%d)+Sum!$B$1+LEN("A1")+COUNTIF(A:A,">"&A%d)'
            "+'Sum'!B%d+SUM(Sum!%d:%d)" % (r, r, r, r, r, r))

wb = openpyxl.Workbook()
ws = wb.active
if kind == 'shared':
    # Columns C and D filled down from row 1 to 8; another sheet sums them.
    ws.title = 'Data'
    for r in range(1, 9):
        ws.cell(row=r, column=1, value=r)
        ws.cell(row=r, column=2, value=r * 10)
        ws.cell(row=r, column=3, value='=A%d*2' % r)
        ws.cell(row=r, column=4, value='=' + data_formula(r))
    s = wb.create_sheet('Sum')
    s['A1'] = '=SUM(Data!C1:C8)'
    s['A20'] = '=SUM(Data!D1:D8)'
    s['B1'] = 5
    wb.save(sys.argv[3])
    def share(xml):
        # As a spreadsheet program stores a filled-down formula: the first
        # cell holds it with the range it fills, the others name it.
        for col, si in (('C', 0), ('D', 1)):
            def cell(m):
                r = int(m.group(1))
                if r == 1:
                    return '<c r="%s1"%s><f t="shared" ref="%s1:%s8" si="%d">' % (col, m.group(2), col, col, si) + m.group(3) + '</f>'
                return '<c r="%s%d"%s><f t="shared" si="%d"/>' % (col, r, m.group(2), si)
            xml = re.sub(r'<c r="%s(\d+)"([^>]*)><f>(.*?)</f>' % col, cell, xml)
        return xml
    patch(sys.argv[3], path, [('xl/worksheets/sheet1.xml', share)])
elif kind == 'positions':
    ws.title = 'S'
    for r, row in enumerate([['h1', 'h2', 'h3', 'h4', 'h5'], ['a2', 21, 22, 23, 'e2'], [31, 32, 33, 34, 35]]):
        for c, v in enumerate(row):
            ws.cell(row=r + 1, column=c + 1, value=v)
    wb.save(sys.argv[3])
    # Rows and cells without positions, which readers count on.
    patch(sys.argv[3], path, [('xl/worksheets/sheet1.xml',
                               lambda x: re.sub(r'(<(?:row|c)) r="[A-Z]*\d+"', r'\1', x))])
elif kind in ('array', 'protected', 'entities', 'entitysheets', 'nostrings', 'ghost', 'twice'):
    ws.title = 'S'
    for r in range(1, 4):
        ws.cell(row=r, column=1, value=r)
        ws.cell(row=r, column=2, value=r * 2)
    ws['B1'] = '=A1:A3*2'
    ws['C1'] = 'keep'
    ws['A5'] = 'text'
    other = wb.create_sheet('Other')
    other['A1'] = 'other'
    if kind == 'protected':
        ws.protection.sheet = True
    wb.save(path)
    sheet = 'xl/worksheets/sheet1.xml'
    if kind == 'array':
        patch(path, path + '.tmp', [(sheet, lambda x: x.replace('<f>A1:A3*2</f>', '<f t="array" ref="B1:B3">A1:A3*2</f>'))])
    elif kind == 'entities':
        def entity(x):
            head, rest = x.split('<worksheet', 1)
            rows = re.search(r'<sheetData>(.*)</sheetData>', rest).group(1).replace('"', "'")
            return (head + '<!DOCTYPE worksheet [<!ENTITY rows "' + rows + '">]><worksheet' +
                    re.sub(r'<sheetData>.*</sheetData>', '<sheetData>&rows;</sheetData>', rest))
        patch(path, path + '.tmp', [(sheet, entity)])
    elif kind == 'entitysheets':
        def entity(x):
            head, rest = x.split('<workbook', 1)
            sheets = re.search(r'<sheets>(.*)</sheets>', rest).group(1).replace('"', "'")
            return (head + '<!DOCTYPE workbook [<!ENTITY sheets "' + sheets + '">]><workbook' +
                    re.sub(r'<sheets>.*</sheets>', '<sheets>&sheets;</sheets>', rest))
        patch(path, path + '.tmp', [('xl/workbook.xml', entity)])
    elif kind == 'nostrings':
        # Shared texts named by the workbook and by a cell of the other
        # sheet, but not in the package.
        patch(path, path + '.tmp', [
            ('xl/_rels/workbook.xml.rels', lambda x: x.replace('</Relationships>',
             '<Relationship Id="rId99" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')),
            ('xl/worksheets/sheet2.xml', lambda x: re.sub(r'<c r="A1"[^>]*>.*?</c>', '<c r="A1" t="s"><v>0</v></c>', x))])
    elif kind == 'ghost':
        patch(path, path + '.tmp', [('xl/workbook.xml',
                                     lambda x: x.replace('</sheets>', '<sheet name="Ghost" sheetId="9" r:id="rId9"/></sheets>'))])
    elif kind == 'twice':
        patch(path, path + '.tmp', [], extra=(('xl/styles.xml', '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>'),))
    if kind not in ('protected',):
        import os
        os.replace(path + '.tmp', path)
elif kind == 'names':
    ws.title = 'Data'
    ws['A1'] = 'data'
    for name in ('\xc4rger', '\u6570\u636e', '\u6570\u7ec4'):
        wb.create_sheet(name)['A1'] = name
    wb.save(path)
elif kind == 'chartsheet':
    # A sheet of a chart alone, which is no worksheet.
    from openpyxl.chart import LineChart, Reference
    ws.title = 'S'
    for r in range(1, 4):
        ws.cell(row=r, column=1, value=r)
    chart = LineChart()
    chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=3))
    wb.create_chartsheet('Chart1').add_chart(chart)
    wb.save(path)
elif kind == 'alike':
    # Names that differ in letters whose upper cases are one: dotless and
    # dotted i, the micro sign and the Greek mu.
    ws.title = 'k\u0131l'
    ws['A1'] = 'hair'
    for name, value in (('kil', 'clay'), ('\u039c', 'mu'), ('\xb5', 'micro')):
        wb.create_sheet(name)['A1'] = value
    wb.save(path)
elif kind in ('times1900', 'times1904'):
    # Cells of times and a time stamp, to be written over.
    if kind == 'times1904':
        wb.epoch = CALENDAR_MAC_1904
    ws.title = 'S'
    for cell, value, shown in (('A1', datetime.time(6, 0), 'hh:mm:ss'), ('A2', datetime.time(6, 0), 'hh:mm:ss'),
                               ('A3', datetime.datetime(2000, 1, 1), 'yyyy-mm-dd hh:mm:ss')):
        ws[cell] = value
        ws[cell].number_format = shown
    wb.save(path)
elif kind == '1904':
    wb.epoch = CALENDAR_MAC_1904
    ws['A1'] = datetime.time(18, 0)
    ws['A1'].number_format = 'hh:mm:ss'
    ws['B1'] = datetime.datetime(2024, 3, 5, 10, 20, 30)
    ws['C1'] = 0.75
    ws['C1'].number_format = 'm/d/yyyy h:mm'
    wb.save(path)
)py";

// Both readers' view of every sheet: openpyxl's cells (formulas as their
// text) and ssconvert's values with the formulas computed anew.
const char* const kView = R"py(
import sys, os, glob, subprocess, tempfile, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    print('sheet', ascii(ws.title))
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                print(c.coordinate, ascii(c.value))
with tempfile.TemporaryDirectory() as d:
    env = dict(os.environ, HOME=d, LC_ALL='C.UTF-8')
    subprocess.run(['ssconvert', '--recalc', '-S', '--export-type=Gnumeric_stf:stf_csv', sys.argv[1],
                    os.path.join(d, '%s.csv')], check=True, capture_output=True, env=env)
    for f in sorted(glob.glob(os.path.join(d, '*.csv'))):
        print('ssconvert', ascii(os.path.basename(f)), ascii(open(f, encoding='utf-8').read()))
)py";

// Writes rows of cells into a sheet of the reference with openpyxl, as the
// grid writes them into the other (numbers as numbers, "" as no value).
const char* const kWriteReference = R"py(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb[sys.argv[2]]
for r, line in enumerate(sys.argv[3:]):
    for c, v in enumerate(line.split('|')):
        try:
            v = int(v)
        except ValueError:
            v = v or None
        ws.cell(row=r + 1, column=c + 1).value = v
wb.save(sys.argv[1])
)py";

std::string Make(const TempDir& dir, const std::string& kind, const AnsiString& file,
                 const AnsiString& reference = "") {
  std::vector<std::string> args{kind, file};
  if (!reference.empty()) args.push_back(reference);
  return gridtest::RunPython(dir, kMake, args);
}

std::string View(const TempDir& dir, const AnsiString& file) {
  return gridtest::RunPython(dir, kView, {file});
}

TEST(GridOfficeEdits, FormulasFilledDownKeepWorkingWhenTheirFirstCellIsWrittenOver) {
  TempDir dir;
  const AnsiString file = dir.File("shared.xlsx"), reference = dir.File("reference.xlsx");
  Make(dir, "shared", file, reference);
  const std::string before = View(dir, file);
  ASSERT_EQ(before, View(dir, reference)) << "both forms read alike";

  // The grid covers A1:D2: the first cells of both filled-down formulas.
  Fixture f(4, 2, 0, 0);
  gridtest::Fill(f.grid, {{"100", "x", "7", "8"}, {"200", "y", "9", "10"}});
  f.grid->SaveToXLSSheet(file, "Data");
  gridtest::RunPython(dir, kWriteReference, {reference, "Data", "100|x|7|8", "200|y|9|10"});
  // C3:D8 keep their formulas and the sums on the other sheet read them.
  const std::string after = View(dir, file);
  EXPECT_EQ(after, View(dir, reference));
  EXPECT_PRED2(Holds, after, "C8 '=A8*2'\n");
  EXPECT_PRED2(
      Holds, after,
      "D3 '=$A$1+A3*B$1+SUM(A$1:A3)+Sum!$B$1+LEN(\"A1\")+COUNTIF(A:A,\">\"&A3)+\\'Sum\\'!B3+SUM(Sum!3:3)'");
  EXPECT_PRED2(Holds, after, "ssconvert 'Sum.csv' '82,5\\n");  // 7 + 9 + 2 * (3 + ... + 8)
  Fixture back(1, 1, 0, 0);
  back.grid->LoadFromXLSSheet(file, "Data");
  EXPECT_EQ(back.grid->Cells(2, 0), "7");
}

// The formulas of shared cells are moved as a spreadsheet program moves
// them: the same as openpyxl's translator, for references of every form.
TEST(GridOfficeEdits, AMovedFormulaIsTheOneAnIndependentTranslatorGives) {
  TempDir dir;
  const std::vector<std::string> formulas = {
      "A1*2",
      "$A$1+A1*B$1+$B2+SUM(A$1:A1)",
      "Sum!$B$1+'My Sheet'!B1+SUM(Sum!1:1)+SUM($2:3)+COUNTIF(A:A,\">\"&A1)+SUM($B:C)",
      "LEN(\"A1 B2\")&\"x\"\"A1\"+LOG10(A1)+1E5+1.5E-3+Table1[Col1]+A1:B2+IF(TRUE,XFA1,A1048570)",
      "_xlfn.STDEV.S(C3:C9)+#REF!+SUM(a1:b2)+R1C1",
  };
  const std::vector<std::pair<int, int>> moves = {{0, 0}, {3, 0}, {0, 2}, {5, 1}};
  std::string script = "import sys\nfrom openpyxl.formula.translate import Translator\n";
  std::string ours;
  for (const std::string& f : formulas)
    for (const auto& [rows, cols] : moves) {
      std::string quoted;
      for (char ch : f) quoted += ch == '\\' || ch == '\'' ? std::string("\\") + ch : std::string(1, ch);
      script += "print(Translator('=" + quoted + "', origin='D4').translate_formula('" +
                std::string(1, char('D' + cols)) + std::to_string(4 + rows) + "'))\n";
      ours += "=" + office::ShiftFormula(f, rows, cols) + "\n";
    }
  EXPECT_EQ(ours, gridtest::RunPython(dir, script, {}));
  // Off the sheet a reference is #REF!, as a spreadsheet program shows it.
  EXPECT_EQ(office::ShiftFormula("A1+XFD1+$A1+B1048576+SUM(A:XFD)+A1:XFD2", 1, 1),
            "B2+#REF!+$A2+#REF!+SUM(#REF!)+#REF!");
  EXPECT_EQ(office::ShiftFormula("A2+SUM(2:3)+SUM(1:3)", -1, 0), "A1+SUM(1:2)+SUM(#REF!)");
}

TEST(GridOfficeEdits, CellsWithoutPositionsStayInTheirColumns) {
  TempDir dir;
  const AnsiString file = dir.File("positions.xlsx"), reference = dir.File("reference.xlsx");
  Make(dir, "positions", file, reference);
  // gnumeric reads no cell without its position: only openpyxl can read
  // this form.
  auto openpyxlView = [&](const AnsiString& book) {
    const std::string view = View(dir, book);
    return view.substr(0, view.find("ssconvert"));
  };
  ASSERT_EQ(openpyxlView(file), openpyxlView(reference)) << "both forms read alike";
  // B2 is emptied: its cell goes, and C2 after it must not move into B.
  Fixture f(2, 2, 0, 0);
  gridtest::Fill(f.grid, {{"x", "y"}, {"z", ""}});
  f.grid->SaveToXLSSheet(file, "S");
  gridtest::RunPython(dir, kWriteReference, {reference, "S", "x|y", "z|"});
  const std::string after = View(dir, file);
  EXPECT_EQ(after, View(dir, reference));
  EXPECT_PRED2(Holds, after, "A2 'z'\nC2 22\nD2 23\nE2 'e2'\nA3 31\n");
}

// The message of the failed save, and whether the file kept its bytes.
std::string RefusedSave(const AnsiString& file, const AnsiString& sheet) {
  const AnsiString bytes = gridtest::ReadBytes(file);
  Fixture f(2, 2, 0, 0);
  gridtest::Fill(f.grid, {{"1", "2"}, {"3", "4"}});
  const AnsiString failure = FailureOf([&] { f.grid->SaveToXLSSheet(file, sheet); });
  return failure + (gridtest::ReadBytes(file) == bytes ? " (file kept)" : " (file changed)");
}

TEST(GridOfficeEdits, WhatASaveCannotWriteWithoutLosingDataIsRefusedAndTheFileKept) {
  TempDir dir;
  const AnsiString file = dir.File("book.xlsx");
  struct Case {
    const char* kind;
    const char* sheet;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"array", "S",
       "Cannot change part of an array: the array formula of B1:B3 on sheet \"S\" of " + file +
           " lies partly in the cells written; write all of it or none"},
      {"protected", "S", "Cannot write into sheet \"S\" of " + file + ": the sheet is protected"},
      {"entities", "S",
       "The workbook " + file +
           " cannot be saved: its part xl/worksheets/sheet1.xml declares entities (<!ENTITY>), which "
           "workbooks do not use and which cannot be edited where they are used"},
      {"entitysheets", "Other",
       "The workbook " + file +
           " cannot be saved: its part xl/workbook.xml declares entities (<!ENTITY>), which workbooks do not "
           "use and which cannot be edited where they are used"},
      {"nostrings", "S", "The workbook " + file + " is damaged (xl/sharedStrings.xml: missing)"},
      {"ghost", "Other",
       "The workbook " + file +
           " is damaged (xl/workbook.xml: the sheet entry \"Ghost\" names the relationship rId9, which "
           "xl/_rels/workbook.xml.rels does not have)"},
      {"twice", "Other",
       "The workbook " + file + " is damaged (xl/styles.xml: the package holds two parts of this name)"},
      {"chartsheet", "chart1",
       "The workbook " + file +
           " has a sheet named \"Chart1\" that is no worksheet (a chart sheet or another kind): no worksheet "
           "can take the name \"chart1\""},
  };
  for (const Case& c : cases) {
    Make(dir, c.kind, file);
    EXPECT_EQ(RefusedSave(file, c.sheet), c.message + " (file kept)") << c.kind;
  }
  // Nor can a worksheet be renamed to the name of the chart sheet.
  Make(dir, "chartsheet", file);
  const AnsiString bytes = gridtest::ReadBytes(file);
  Variant book = Variant(office::NewExcelApplication()).Get("WorkBooks").Get("Open", {Variant(file)});
  book.Get("Sheets", {Variant("S")}).Put("Name", Variant("CHART1"));
  EXPECT_PRED2(Holds, FailureOf([&] { book.Get("Save"); }), "no worksheet can take the name \"CHART1\"");
  EXPECT_TRUE(gridtest::ReadBytes(file) == bytes) << "file kept";

  // Written whole, the array is written over like any cells; the protected
  // workbook's other sheet takes the grid.
  Make(dir, "array", file);
  Fixture f(2, 3, 0, 0);
  gridtest::Fill(f.grid, {{"1", "a"}, {"2", "b"}, {"3", "c"}});
  f.grid->SaveToXLSSheet(file, "S");
  EXPECT_PRED2(Holds, View(dir, file), "A1 1\nB1 'a'\nC1 'keep'\nA2 2\nB2 'b'\nA3 3\nB3 'c'\nA5 'text'\n");
  Make(dir, "protected", file);
  f.grid->SaveToXLSSheet(file, "Other");
  EXPECT_PRED2(Holds, View(dir, file), "sheet 'Other'\nA1 1\nB1 'a'\nA2 2\nB2 'b'\nA3 3\nB3 'c'\n");
}

// A disk that fills up at the start, in the middle or at the end of the
// save: the file keeps its bytes, nothing else is left in its folder, and
// the message says why the save failed.
TEST(GridOfficeEdits, ASaveOnAFullDiskKeepsTheFileAndSaysWhy) {
  TempDir dir, other;
  const AnsiString file = dir.File("shared.xlsx");
  Make(other, "shared", file, other.File("reference.xlsx"));
  const AnsiString bytes = gridtest::ReadBytes(file);
  Fixture f(4, 2, 0, 0);
  gridtest::Fill(f.grid, {{"100", "x", "7", "8"}, {"200", "y", "9", "10"}});
  for (const rlim_t limit : {rlim_t(0), rlim_t(bytes.size() / 2), rlim_t(bytes.size() - 1)}) {
    AnsiString failure;
    {
      savefail::FileSizeLimit full(limit);
      failure = FailureOf([&] { f.grid->SaveToXLSSheet(file, "Data"); });
    }
    EXPECT_EQ(failure, "Cannot write " + file + ": " + std::strerror(EFBIG)) << limit;
    EXPECT_EQ(gridtest::ReadBytes(file), bytes) << limit;
    EXPECT_EQ(savefail::Entries(dir.path), std::vector<std::string>{"shared.xlsx"}) << limit;
  }
  f.grid->SaveToXLSSheet(file, "Data");
  EXPECT_PRED2(Holds, View(other, file), "C8 '=A8*2'\n");
}

// Sheet names are compared as the format compares them, whatever the case
// of their letters; a name that fits two sheets only because the code page
// lacks their characters is no guess.
TEST(GridOfficeEdits, SheetsAreFoundWhateverTheCaseOfTheirNames) {
  TempDir dir;
  const AnsiString file = dir.File("names.xlsx");
  Make(dir, "names", file);
  Fixture f(1, 1, 0, 0);
  f.grid->SetCells(0, 0, "new");
  f.grid->SaveToXLSSheet(file, "data");
  f.grid->SaveToXLSSheet(file, "\xe4RGER");  // "Ärger" written "äRGER"
  EXPECT_EQ(
      View(dir, file).substr(0, View(dir, file).find("ssconvert")),
      "sheet 'Data'\nA1 'new'\nsheet '\\xc4rger'\nA1 'new'\nsheet '\\u6570\\u636e'\nA1 '\\u6570\\u636e'\n"
      "sheet '\\u6570\\u7ec4'\nA1 '\\u6570\\u7ec4'\n");
  Fixture back(1, 1, 0, 0);
  back.grid->LoadFromXLSSheet(file, "DATA");
  EXPECT_EQ(back.grid->Cells(0, 0), "new");
  const AnsiString bytes = gridtest::ReadBytes(file);
  for (auto op : std::vector<std::function<void()>>{[&] { back.grid->LoadFromXLSSheet(file, "??"); },
                                                    [&] { f.grid->SaveToXLSSheet(file, "??"); }}) {
    try {
      op();
      ADD_FAILURE() << "no failure";
    } catch (const VIruRavaDuriv& e) {
      EXPECT_EQ(e.Message(), "Excel worksheet ?? is not one sheet: it names sheet 3 (?\?), sheet 4 (?\?)");
    }
  }
  EXPECT_EQ(gridtest::ReadBytes(file), bytes);
}

// A sheet named exactly as asked is that sheet, whatever other sheets fit
// the name in another case; a name that fits several only in another case
// is no guess.
TEST(GridOfficeEdits, ASheetOfExactlyTheNameAskedForIsTheOneUsed) {
  TempDir dir;
  const AnsiString file = dir.File("alike.xlsx");
  Make(dir, "alike", file);
  Variant book = Variant(office::NewExcelApplication()).Get("WorkBooks").Get("Open", {Variant(file)});
  for (const AnsiString& name : {AnsiString("kil"), AnsiString("\xb5")}) {
    Variant sheet = book.Get("Sheets", {Variant(name)});
    EXPECT_EQ(sheet.Get("Name").AsString(), name);
    sheet.Get("Range", {Variant("A1")}).Put("Value", Variant("new"));
  }
  EXPECT_EQ(FailureOf([&] { book.Get("Sheets", {Variant("KIL")}); }),
            "The name KIL fits more than one sheet: k?l, kil");
  book.Get("Save");
  EXPECT_PRED2(Holds, View(dir, file),
               "sheet 'k\\u0131l'\nA1 'hair'\nsheet 'kil'\nA1 'new'\nsheet '\\u039c'\nA1 'mu'\n"
               "sheet '\\xb5'\nA1 'new'\n");
}

// Times of no day put by a caller (as Range.Value = Range.Value puts back
// what it read) are written as the time alone, in a new workbook and into
// one of either date system, not as the negative serial of a day before the
// first; a time stamp keeps its day.
TEST(GridOfficeEdits, ATimeOfNoDayIsWrittenAsTheTimeAlone) {
  TempDir dir;
  Variant values = Variant::Array2D(0, 2, 0, 0);
  values.SetElement(0, 0, Variant::Date(0.75));
  values.SetElement(1, 0, Variant::Date(0));
  values.SetElement(2, 0, Variant::Date(45356.5));
  const std::string times =
      "A1 datetime.time(18, 0)\nA2 datetime.time(0, 0)\nA3 datetime.datetime(2024, 3, 5, 12, 0)\n";
  for (const char* kind : {"new", "times1900", "times1904"}) {
    const AnsiString file = dir.File((AnsiString(kind) + ".xlsx").c_str());
    Variant app(office::NewExcelApplication());
    if (AnsiString(kind) == "new") {
      Variant book = app.Get("WorkBooks").Get("Add");
      book.Get("WorkSheets").Get("Add").Get("Range", {Variant("A1:A3")}).Put("Value", values);
      book.Get("SaveAs", {Variant(file)});
    } else {
      Make(dir, kind, file);
      Variant book = app.Get("WorkBooks").Get("Open", {Variant(file)});
      book.Get("Sheets", {Variant("S")}).Get("Range", {Variant("A1:A3")}).Put("Value", values);
      book.Get("Save");
    }
    const std::string view = View(dir, file);
    EXPECT_PRED2(Holds, view, times) << kind;
    EXPECT_PRED2(Holds, view, "'18:00:00\\n00:00:00\\n") << kind;
    Fixture f(1, 3, 0, 0);
    f.grid->LoadFromXLS(file);
    EXPECT_EQ(f.ColTexts(0), (std::vector<AnsiString>{"18:00:00", "0:00:00", "3/5/2024 12:00:00"})) << kind;
  }
}

TEST(GridOfficeEdits, ATimeOfNoDayInA1904WorkbookLoadsAsTheTimeAlone) {
  TempDir dir;
  const AnsiString file = dir.File("1904.xlsx");
  Make(dir, "1904", file);
  Fixture f(1, 1, 0, 0);
  f.grid->LoadFromXLS(file);
  EXPECT_EQ(f.RowTexts(0), (std::vector<AnsiString>{"18:00:00", "3/5/2024 10:20:30", "1/1/1904 18:00:00"}));
}

}  // namespace
