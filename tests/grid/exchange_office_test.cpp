// The office exchange through the platform's own servers, checked against
// independent readers and writers: workbooks read and written by
// python3-openpyxl, documents read by python3-docx, databases made by
// Python's sqlite3 module and read through the SQLite ODBC driver.
#include <sys/resource.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "platform/core/comobj.h"
#include "platform/gui/screen.h"
#include "tests/grid/exchangetest.h"
#include "tests/platform/officetest.h"
#include "tests/platform/testlocale.h"
#include "tests/platform/xlsxbuild.h"

namespace {

using gridtest::Fixture;
using gridtest::TempDir;
using officetest::FailureOf;
using officetest::Holds;

// The parts that the comparison of two workbooks lists as changed, added or
// removed, and what the readers see differently outside the sheet written,
// are all among the expected ones.
bool OnlyTheseChanged(const std::string& shown, const std::set<std::string>& expected) {
  std::istringstream lines(shown.substr(0, shown.find("A1 ")));
  std::string line;
  while (std::getline(lines, line))
    if (!expected.count(line)) return false;
  return true;
}

// A number's text in the form the grid shows numbers under the program's
// locale ("3,25" where the decimal mark is a comma).
AnsiString Local(AnsiString text) {
  const AnsiString half = Variant(0.5).AsString();
  std::replace(text.begin(), text.end(), '.', half[1]);
  return text;
}

// Every sheet's name, then every cell that holds a value, as
// "coordinate=value" in Python's ASCII notation (types show: 12 against
// '12'); times are rounded to the second.
const char* const kDumpWorkbook = R"py(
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
)py";

// Sheets "First" (one text) and "Second" (the active one), whose cells run
// from B2 to D5 with texts, dates, numbers, booleans and an empty cell.
const char* const kWriteWorkbook = R"py(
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
)py";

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
                          {"3", "007", Local("-3.5").c_str(), "TRUE"}});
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
  EXPECT_EQ(f.RowTexts(3), (std::vector<AnsiString>{"", "multi\nline", "3/5/2024 10:20:30", Local("3.25")}));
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
  // The new sheet comes after the others, which keep their places; the
  // active sheet stays.
  EXPECT_EQ(gridtest::RunPython(dir, kDumpWorkbook, {file}),
            "sheets ['First', 'Second', 'Other', 'Fresh'] active 'Second'\n"
            "sheet 'First'\nA1='first'\n"
            "sheet 'Second'\nA1='a'\nB1=1\nA2='b'\nB2=2\nC2='c'\nD2='n'\n"
            "B3='ann'\nC3=datetime.datetime(2024, 3, 5, 0, 0)\nD3=12\n"
            "B4='multi\\nline'\nC4=datetime.datetime(2024, 3, 5, 10, 20, 30)\nD4=3.25\n"
            "C5=True\nD5=-7\n"
            "sheet 'Other'\nA1=datetime.datetime(2024, 3, 5, 10, 20, 30)\nB1=True\nC1='multi\\nline'\n"
            "A2=datetime.datetime(2023, 1, 2, 0, 0)\nB2=3.25\nE9='\\xe9t\\xe9'\n"
            "sheet 'Fresh'\nA1='a'\nB1=1\nA2='b'\nB2=2\nC2='c'\n");

  // A new file holds just the grid's sheet.
  const AnsiString fresh = dir.File("fresh.xlsx");
  f.grid->SaveToXLSSheet(fresh, "Data");
  EXPECT_EQ(gridtest::RunPython(dir, kDumpWorkbook, {fresh}),
            "sheets ['Data'] active 'Data'\nsheet 'Data'\nA1='a'\nB1=1\nA2='b'\nB2=2\nC2='c'\n");
}

// A workbook of an independent writer: a sheet with a unicode name, texts,
// number formats, fonts, a formula, merged cells, a column width, a chart and
// a defined name; a hidden sheet; and the sheet "Target", whose A1 is filled
// yellow, B1 a formula and E5 a formula on A1, with a number format and
// merged cells outside the grid's range.
const char* const kWriteRichWorkbook = R"py(
import sys, openpyxl
from openpyxl.styles import Font, PatternFill
from openpyxl.chart import BarChart, Reference
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook()
data = wb.active
data.title = '\u6570\u636e'
data['A1'] = '\u6f22\u5b57 \U0001f600 \xfcn\xef'
data['A1'].font = Font(bold=True, color='FFFF0000')
for i in range(3):
    data.cell(row=i + 2, column=1, value='row%d' % i)
    data.cell(row=i + 2, column=2, value=(i + 1) * 1.5)
data['B2'].number_format = '0.00%'
data['B5'] = '=SUM(B2:B4)'
data['C1'] = 'merged'
data.merge_cells('C1:D2')
data.column_dimensions['A'].width = 30
chart = BarChart()
chart.add_data(Reference(data, min_col=2, min_row=2, max_row=4))
data.add_chart(chart, 'F2')
hidden = wb.create_sheet('Versteckt')
hidden['A1'] = 'secret'
hidden.sheet_state = 'hidden'
target = wb.create_sheet('Target')
target['A1'] = 'old'
target['A1'].fill = PatternFill('solid', fgColor='FFFFFF00')
target['B1'] = '=1+1'
target['E5'] = '=A1&"!"'
target['E6'] = 3.75
target['E6'].number_format = '0.0'
target['E8'] = 'wide'
target.merge_cells('E8:F9')
wb.defined_names.append(DefinedName(name='Total', attr_text="'\u6570\u636e'!$B$5"))
wb.save(sys.argv[1])
)py";

// Both readers' view of a workbook, sheet by sheet: python3-openpyxl's
// (values, formulas, number formats, bold, colours, fills, widths, merged
// cells, charts, states, defined names) and gnumeric's (each sheet as CSV
// from ssconvert, formulas computed).
const char* const kReadersView = R"py(
import sys, os, subprocess, tempfile, glob, openpyxl
def views(path):
    out = {}
    wb = openpyxl.load_workbook(path)
    out['names'] = sorted((d.name, d.attr_text) for d in wb.defined_names.definedName)
    for ws in wb.worksheets:
        lines = [ws.sheet_state, sorted(str(r) for r in ws.merged_cells.ranges), len(ws._charts)]
        lines += [(k, d.width) for k, d in sorted(ws.column_dimensions.items()) if d.customWidth]
        for row in ws.iter_rows():
            for c in row:
                if c.value is None and not c.has_style:
                    continue
                color = c.font.color.rgb if c.font.color is not None else None
                lines.append((c.coordinate, c.value, c.number_format, c.font.b, color if isinstance(color, str) else None,
                              c.fill.fill_type, c.fill.fgColor.rgb if c.fill.fill_type else None))
        out['openpyxl ' + ws.title] = lines
    with tempfile.TemporaryDirectory() as d:
        env = dict(os.environ, HOME=d, LC_ALL='C.UTF-8')
        subprocess.run(['ssconvert', '--recalc', '-S', '--export-type=Gnumeric_stf:stf_csv', path,
                        os.path.join(d, '%s.csv')], check=True, capture_output=True, env=env)
        for f in glob.glob(os.path.join(d, '*.csv')):
            out['ssconvert ' + os.path.basename(f)[:-4]] = open(f, encoding='utf-8').read()
    return out
)py";

// The parts of two packages that differ (sheets by their names), and what
// the readers see differently, but for the given sheet, of which they show
// the cells that matter.
const char* const kCompareWorkbooks = R"py(
import zipfile, re, posixpath
def parts(path):
    z = zipfile.ZipFile(path)
    data = {n: z.read(n) for n in z.namelist()}
    wb = data['xl/workbook.xml'].decode()
    rels = dict(re.findall(r'Id="([^"]+)"[^>]*Target="([^"]+)"', data['xl/_rels/workbook.xml.rels'].decode()))
    rels.update({i: t for t, i in re.findall(r'Target="([^"]+)"[^>]*Id="([^"]+)"', data['xl/_rels/workbook.xml.rels'].decode())})
    names = {}
    for name, rid in re.findall(r'<sheet [^>]*name="([^"]+)"[^>]*r:id="([^"]+)"', wb):
        t = rels[rid]
        names[t[1:] if t.startswith('/') else posixpath.normpath('xl/' + t)] = 'sheet ' + name
    return {names.get(n, n): v for n, v in data.items()}
target = sys.argv[3]
before, after = parts(sys.argv[1]), parts(sys.argv[2])
for n in sorted(set(before) | set(after)):
    if n not in after: print('removed', n)
    elif n not in before: print('added', n)
    elif before[n] != after[n]: print('changed', n)
vb, va = views(sys.argv[1]), views(sys.argv[2])
for k in sorted(set(vb) | set(va)):
    if k.endswith(' ' + target):
        continue
    if vb.get(k) != va.get(k): print('differs', k, vb.get(k), va.get(k))
cells = {l[0]: l for l in va['openpyxl ' + target][3:]}
for ref in ['A1', 'B1', 'C1', 'A2', 'B2', 'C2', 'E5', 'E6', 'E8']:
    c = cells.get(ref)
    print(ref, ascii(c[1]) if c else None, c[2] if c else '', (c[6] or '') if c else '')
print('merged', va['openpyxl ' + target][1])
print(ascii(va['ssconvert ' + target]))
)py";

TEST(GridOfficeFiles, SavingIntoASheetOfAWorkbookMadeElsewhereChangesThatSheetAlone) {
  TempDir dir;
  const AnsiString made = dir.File("made.xlsx");
  gridtest::RunPython(dir, kWriteRichWorkbook, {made});
  // The same workbook as gnumeric writes it, and one of our own writer, whose
  // texts are shared strings.
  const AnsiString gnumeric = dir.File("gnumeric.xlsx");
  ASSERT_EQ(std::system(("HOME='" + dir.path.string() + "' LC_ALL=C.UTF-8 ssconvert '" + made + "' '" +
                         gnumeric + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const AnsiString own = dir.File("own.xlsx");
  {
    Fixture other(2, 2, 0, 0);
    gridtest::Fill(other.grid, {{"kept", "1"}, {"shared", "kept"}});
    other.grid->SaveToXLS(own);
    gridtest::Fill(other.grid, {{"old", "2"}, {"x", "y"}});
    other.grid->SaveToXLSSheet(own, "Target");
  }

  Fixture f(3, 2, 0, 0);
  gridtest::Fill(f.grid, {{"neu", "3", "gr\xfcn"}, {"_x000D_", "", "last"}});
  const std::string compare = std::string(kReadersView) + kCompareWorkbooks;
  for (const AnsiString& book : {made, gnumeric, own}) {
    SCOPED_TRACE(book);
    const AnsiString before = dir.File("before.xlsx");
    std::filesystem::copy_file(book, before, std::filesystem::copy_options::overwrite_existing);
    f.grid->SaveToXLSSheet(book, "Target");
    // A1 keeps its fill; the formula of B1 is written over, the one of E5
    // that reads A1 is kept and computes anew.
    const std::string shown = gridtest::RunPython(dir, compare, {before, book, "Target"});
    EXPECT_PRED2(
        OnlyTheseChanged, shown,
        (std::set<std::string>{"changed sheet Target", "changed xl/workbook.xml",
                               "changed xl/sharedStrings.xml", "added xl/sharedStrings.xml",
                               "changed xl/_rels/workbook.xml.rels", "changed [Content_Types].xml"}));
    EXPECT_NE(shown.find("changed sheet Target\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("B1 3 General \nC1 'gr\\xfcn' General \nA2 '_x000D_' General \nB2 None  \n"
                         "C2 'last' General \n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("neu,3,gr\\xfcn"), std::string::npos) << shown;
    EXPECT_NE(shown.find("_x005F_x000D_,,last"), std::string::npos) << shown;  // gnumeric reads no escapes
    if (book != own) {
      EXPECT_NE(shown.find("A1 'neu' General FFFFFF00\n"), std::string::npos) << shown;
      EXPECT_NE(shown.find("\\n,,,,neu!\\n"), std::string::npos) << shown;
      EXPECT_NE(shown.find("E5 '=A1&\"!\"' General \nE6 3.75 0.0 "), std::string::npos) << shown;
      EXPECT_NE(shown.find("E8 'wide' General \nmerged ['E8:F9']\n"), std::string::npos) << shown;
    }

    // A new sheet: a part of its own with its entries, after the others.
    std::filesystem::copy_file(book, before, std::filesystem::copy_options::overwrite_existing);
    f.grid->SaveToXLSSheet(book, "Neu \xe9");
    const std::string added = gridtest::RunPython(dir, compare, {before, book, "Neu \xc3\xa9"});
    EXPECT_PRED2(OnlyTheseChanged, added,
                 (std::set<std::string>{"added sheet Neu \xc3\xa9", "changed xl/workbook.xml",
                                        "changed xl/sharedStrings.xml", "changed xl/_rels/workbook.xml.rels",
                                        "changed [Content_Types].xml"}));
    EXPECT_NE(added.find("added sheet Neu \xc3\xa9\n"), std::string::npos) << added;
    EXPECT_NE(added.find("A1 'neu' General \n"), std::string::npos) << added;
  }
}

// The calculation chain names the cells with formulas: writing over one drops
// the chain (with its relationship and content type), which spreadsheet
// programs build again; writing elsewhere keeps it.
TEST(GridOfficeFiles, WritingOverAFormulaDropsTheCalculationChain) {
  TempDir dir;
  const AnsiString made = dir.File("made.xlsx"), book = dir.File("book.xlsx"),
                   before = dir.File("before.xlsx");
  gridtest::RunPython(dir, kWriteRichWorkbook, {made});
  gridtest::RunPython(dir, R"py(
import sys, zipfile
zin, zout = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED)
for n in zin.namelist():
    d = zin.read(n)
    if n == 'xl/_rels/workbook.xml.rels':
        d = d.replace(b'</Relationships>', b'<Relationship Id="rId99" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>')
    if n == '[Content_Types].xml':
        d = d.replace(b'</Types>', b'<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>')
    zout.writestr(n, d)
zout.writestr('xl/calcChain.xml', '<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="B5" i="1"/><c r="B1" i="3"/><c r="E5"/></calcChain>')
zout.close()
)py",
                      {made, book});
  const std::string compare = std::string(kReadersView) + kCompareWorkbooks;
  auto parts = [&](const std::string& shown) { return shown.substr(0, shown.find("A1 ")); };
  Fixture f(1, 1, 0, 0);
  f.grid->SetCells(0, 0, "1");
  std::filesystem::copy_file(book, before);
  f.grid->SaveToXLSSheet(book, "Target");
  EXPECT_EQ(parts(gridtest::RunPython(dir, compare, {before, book, "Target"})), "changed sheet Target\n");

  f.grid->SetColCount(2);
  f.grid->SetCells(1, 0, "2");
  std::filesystem::copy_file(book, before, std::filesystem::copy_options::overwrite_existing);
  f.grid->SaveToXLSSheet(book, "Target");
  EXPECT_EQ(parts(gridtest::RunPython(dir, compare, {before, book, "Target"})),
            "changed [Content_Types].xml\nchanged sheet Target\nchanged xl/_rels/workbook.xml.rels\n"
            "removed xl/calcChain.xml\n");
}

// Texts that read as the format's escapes of characters stay what they are,
// written by a new workbook and by an edit, for our own reader and
// python3-openpyxl (gnumeric reads no escapes at all: it only has to open
// the file), and in a document.
TEST(GridOfficeFiles, TextsThatLookLikeEscapesComeBackAsTheyWere) {
  TempDir dir;
  // The reader decodes "_xHHHH_" of any character but those below 32, and
  // takes "_x005F__x005F_" for one underscore: the last two are ours alone.
  const std::vector<AnsiString> texts = {"_x000D_", "_x0041_",   "_X0041_x", "__x0041__",
                                         "_x00_",   "a_x005F_b", "\x01z"};
  Fixture f(int(texts.size()), 1, 0, 0);
  for (size_t i = 0; i < texts.size(); ++i) f.grid->SetCells(int(i), 0, texts[i]);
  const char* const dump = R"py(
import sys, os, subprocess, tempfile, openpyxl
print(ascii([c.value for c in openpyxl.load_workbook(sys.argv[1])[sys.argv[2]][1]][:5]))
with tempfile.TemporaryDirectory() as d:
    subprocess.run(['ssconvert', sys.argv[1], os.path.join(d, 'x.csv')], check=True, capture_output=True,
                   env=dict(os.environ, HOME=d, LC_ALL='C.UTF-8'))
)py";
  const std::string expected = "['_x000D_', '_x0041_', '_X0041_x', '__x0041__', '_x00_']\n";
  const AnsiString file = dir.File("escapes.xlsx");
  f.grid->SaveToXLS(file);
  EXPECT_EQ(gridtest::RunPython(dir, dump, {file, "Sheet1"}), expected);
  f.grid->SaveToXLSSheet(file, "Edited");
  f.grid->SaveToXLSSheet(file, "Sheet1");
  EXPECT_EQ(gridtest::RunPython(dir, dump, {file, "Edited"}), expected);
  EXPECT_EQ(gridtest::RunPython(dir, dump, {file, "Sheet1"}), expected);
  for (const char* sheet : {"Sheet1", "Edited"}) {
    Fixture back(1, 1, 0, 0);
    back.grid->LoadFromXLSSheet(file, sheet);
    EXPECT_EQ(back.RowTexts(0), texts) << sheet;
  }

  const AnsiString doc = dir.File("escapes.docx");
  f.grid->SaveToDOC(doc);
  EXPECT_EQ(gridtest::RunPython(
                dir,
                "import sys, docx\n"
                "print(ascii([c.text for c in docx.Document(sys.argv[1]).tables[0].rows[0].cells]))\n",
                {doc}),
            "['_x000D_', '_x0041_', '_X0041_x', '__x0041__', '_x00_', 'a_x005F_b', 'z']\n");
}

// An empty sheet name would make a new workbook in place of the file: it is
// refused and the file stays as it was.
TEST(GridOfficeFiles, AnEmptySheetNameIsRefusedAndTheFileKept) {
  TempDir dir;
  const AnsiString file = dir.File("book.xlsx");
  gridtest::RunPython(dir, kWriteWorkbook, {file});
  const AnsiString before = gridtest::ReadBytes(file);
  Fixture f(2, 2, 0, 0);
  gridtest::Fill(f.grid, {{"a", "b"}, {"c", "d"}});
  try {
    f.grid->SaveToXLSSheet(file, "");
    ADD_FAILURE() << "no failure";
  } catch (const VIruRavaDuriv& e) {
    EXPECT_EQ(e.Message(), "No Excel worksheet name given to save into " + file);
  }
  EXPECT_EQ(gridtest::ReadBytes(file), before);
}

// Under a locale whose decimal mark is a comma, the grid shows loaded numbers
// in that form; every number of the packages is still written in the form
// the formats know, and a text that is a number in the locale's form is
// saved as that number, so that loading and saving keeps numbers numbers.
TEST(GridOfficeFiles, UnderACommaLocaleFilesKeepTheirFormAndNumberTextsStayNumbers) {
  if (testlocale::LocaleFolder().empty()) GTEST_SKIP() << "the locale sources are missing";
  TempDir dir;
  const testlocale::GermanLocale german;
  ASSERT_TRUE(german.Applied());
  ASSERT_EQ(Variant(3.5).AsString(), "3,5");

  // Every attribute or element of every part that holds a number with a
  // comma, and what the readers make of the cells.
  const char* const check = R"py(
import sys, os, re, zipfile, subprocess, tempfile, openpyxl
z = zipfile.ZipFile(sys.argv[1])
for n in z.namelist():
    for m in re.findall(rb'="-?[0-9]+,[0-9]+"|<v>[^<]*,', z.read(n)):
        print('comma', n, m)
if sys.argv[1].endswith('.xlsx'):
    print(ascii([[c.value for c in row] for row in openpyxl.load_workbook(sys.argv[1])[sys.argv[2]].iter_rows()]))
    with tempfile.TemporaryDirectory() as d:
        subprocess.run(['ssconvert', '-S', '--export-type=Gnumeric_stf:stf_csv', sys.argv[1], os.path.join(d, '%s.csv')],
                       check=True, capture_output=True, env=dict(os.environ, HOME=d, LC_ALL='C.UTF-8'))
        print(ascii(open(os.path.join(d, sys.argv[2] + '.csv'), encoding='utf-8').read()))
else:
    import docx
    print(ascii([c.text for c in docx.Document(sys.argv[1]).tables[0].rows[0].cells]))
)py";
  Fixture f(5, 1, 0, 0);
  gridtest::Fill(f.grid, {{"3,5", "-1,25E+20", "2.5", "007", "3,50"}});
  const AnsiString file = dir.File("de.xlsx");
  f.grid->SaveToXLS(file);
  const std::string cells =
      "[[3.5, -1.25e+20, '2.5', '007', '3,50']]\n'3.5,-125000000000000000000,2.5,007,\"3,50\"\\n'\n";
  EXPECT_EQ(gridtest::RunPython(dir, check, {file, "Sheet1"}), cells);

  Fixture back(1, 1, 0, 0);
  back.grid->LoadFromXLS(file);
  EXPECT_EQ(back.RowTexts(0), (std::vector<AnsiString>{"3,5", "-1,25E+20", "2.5", "007", "3,50"}));
  back.grid->SaveToXLSSheet(file, "Sheet1");
  back.grid->SaveToXLSSheet(file, "Zwei");
  EXPECT_EQ(gridtest::RunPython(dir, check, {file, "Sheet1"}), cells);
  EXPECT_EQ(gridtest::RunPython(dir, check, {file, "Zwei"}), cells);

  const AnsiString doc = dir.File("de.docx");
  back.grid->SaveToDOC(doc);
  EXPECT_EQ(gridtest::RunPython(dir, check, {doc}), "['3,5', '-1,25E+20', '2.5', '007', '3,50']\n");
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
const char* const kDumpDocument = R"py(
import sys, docx
d = docx.Document(sys.argv[1])
print('tables', len(d.tables))
t = d.tables[0]
print('size', len(t.rows), len(t.columns))
for r, row in enumerate(t.rows):
    for c, cell in enumerate(row.cells):
        print(r, c, ascii([p.text for p in cell.paragraphs]), [None if p.alignment is None else int(p.alignment) for p in cell.paragraphs])
)py";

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
const char* const kWriteDatabase = R"py(
import sys, sqlite3
db = sqlite3.connect(sys.argv[1])
db.execute('create table people (name text, age integer, score real, born date)')
db.executemany('insert into people values (?, ?, ?, ?)',
               [('ann', 30, 4.25, '2024-03-05'), ('b\xe9a', None, None, None), ('cy', 7, -1.5, 'soon')])
db.commit()
)py";

TEST(GridOfficeDatabase, AQueryOverTheSQLiteDriverLoadsEveryRecord) {
  TempDir dir;
  const AnsiString file = dir.File("people.db");
  gridtest::RunPython(dir, kWriteDatabase, {file});
  Fixture f(2, 2);
  f.grid->LoadFromMDBTable(file, "people");
  EXPECT_EQ(f.grid->ColCount(), 5);
  EXPECT_EQ(f.grid->RowCount(), 4);  // the driver tells no count: grown a row at a time
  EXPECT_EQ(f.RowTexts(0), (std::vector<AnsiString>{"", "name", "age", "score", "born"}));
  EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"", "ann", "30", Local("4.25"), "3/5/2024"}));
  EXPECT_EQ(f.RowTexts(2), (std::vector<AnsiString>{"",
                                                    "b\xe9"
                                                    "a",
                                                    "", "", ""}));  // nulls are empty
  EXPECT_EQ(f.RowTexts(3), (std::vector<AnsiString>{"", "cy", "7", Local("-1.5"), "soon"}));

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
                                                    "9007199254740993", Local("0.5")}));
  f.grid->LoadFromMDBSQL(file, "SELECT k, b FROM t WHERE k < 3 ORDER BY k DESC");
  EXPECT_EQ(f.grid->ColCount(), 3);
  EXPECT_EQ(f.grid->RowCount(), 4);
  EXPECT_EQ(f.RowTexts(0), (std::vector<AnsiString>{"", "k", "b"}));
  EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"", "2", "-9007199254740995"}));
  EXPECT_EQ(f.RowTexts(3), (std::vector<AnsiString>{"", "0", "-9007199254740993"}));
}

// Every cell of the grid, row after row.
std::vector<std::vector<AnsiString>> AllCells(const Fixture& f) {
  std::vector<std::vector<AnsiString>> out;
  for (int r = 0; r < f.grid->RowCount(); ++r) out.push_back(f.RowTexts(r));
  return out;
}

TEST(GridOfficeDatabase, AResultOfNoRecordsLeavesTheHeaderAndOneEmptyRow) {
  TempDir dir;
  const AnsiString file = dir.File("numbers.db");
  gridtest::RunPython(dir, kWriteNumbers, {file});
  Fixture f(2, 2);
  f.grid->LoadFromMDBTable(file, "t");
  f.grid->LoadFromMDBSQL(file, "SELECT k, r FROM t WHERE k > 100");
  EXPECT_EQ(AllCells(f), (std::vector<std::vector<AnsiString>>{{"", "k", "r"}, {"", "", ""}}));

  // A grid without fixed rows keeps one empty row too.
  Fixture bare(2, 2, 0, 0);
  bare.grid->LoadFromMDBTable(file, "t");
  bare.grid->LoadFromMDBSQL(file, "SELECT k FROM t WHERE k > 100");
  EXPECT_EQ(AllCells(bare), (std::vector<std::vector<AnsiString>>{{""}}));
}

// A statement that gives no records is refused and the grid is left as it
// was; the statement itself has run, as the record set runs every command.
TEST(GridOfficeDatabase, AStatementThatReturnsNoRecordsIsRefusedWithTheGridAsItWas) {
  TempDir dir;
  const AnsiString file = dir.File("numbers.db");
  gridtest::RunPython(dir, kWriteNumbers, {file});
  Fixture f(2, 2);
  f.grid->LoadFromMDBSQL(file, "SELECT k, r FROM t WHERE k < 3");
  const auto before = AllCells(f);
  for (const char* sql : {"UPDATE t SET k = k + 10 WHERE k = 7", "DELETE FROM t WHERE k = 6",
                          "UPDATE t SET k = 0 WHERE k > 1000", "CREATE TABLE other (a)"}) {
    EXPECT_PRED2(Holds, FailureOf([&] { f.grid->LoadFromMDBSQL(file, sql); }),
                 "the command returned no record set")
        << sql;
    EXPECT_EQ(AllCells(f), before) << sql;
  }
  f.grid->LoadFromMDBSQL(file, "SELECT k FROM t WHERE k > 5");
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"k", "17"}));
}

// Time stamps at the edges of the date convention (days since 1899-12-30,
// the time of day added on the day's side of day 0), dates, times and
// binary values as Python's sqlite3 module stores them; the bytes' expected
// text is Python's own hexadecimal form of them.
const char* const kWriteEdges = R"py(
import sys, sqlite3
db = sqlite3.connect(sys.argv[1])
db.execute('create table e (k integer, ts timestamp, d date, tm time, b blob)')
rows = [(1, '1800-06-15 18:00:00', '1800-06-15', '18:00:00', bytes([0, 255, 16])),
        (2, '1899-12-29 12:00:00', '1899-12-29', '12:00:00', b''),
        (3, '2024-02-29 23:59:59.999999', '2024-02-29', '23:59:59', bytes(range(256)) * 300),
        (4, '1899-12-30 10:00:00', '1899-12-30', '10:00:00', None),
        (5, '2024-03-05 10:20:30.5', '2024-03-05', '00:00:00', b'\x00'),
        (6, '1899-12-30 00:00:00', '1899-12-31', '00:00:01', b'\xff\x00\xff')]
db.executemany('insert into e values (?, ?, ?, ?, ?)', rows)
db.commit()
for k, ts, d, tm, b in rows:
    print('' if b is None else b.hex())
)py";

TEST(GridOfficeDatabase, TimeStampsKeepTheirDayAndBinaryValuesShowAsHexadecimal) {
  TempDir dir;
  const AnsiString file = dir.File("edges.db");
  std::istringstream hex(gridtest::RunPython(dir, kWriteEdges, {file}));
  Fixture f(2, 2);
  f.grid->LoadFromMDBSQL(file, "SELECT ts, d, tm, b FROM e ORDER BY k");
  const std::vector<std::vector<AnsiString>> expected = {
      {"6/15/1800 18:00:00", "6/15/1800", "18:00:00"},   {"12/29/1899 12:00:00", "12/29/1899", "12:00:00"},
      {"2/29/2024 23:59:59", "2/29/2024", "23:59:59"},  // .999999 cut, not carried into the next day
      {"12/30/1899 10:00:00", "12/30/1899", "10:00:00"}, {"3/5/2024 10:20:30", "3/5/2024", "00:00:00"},
      {"12/30/1899", "12/31/1899", "00:00:01"},
  };
  ASSERT_EQ(f.grid->RowCount(), 1 + int(expected.size()));
  for (size_t r = 0; r < expected.size(); ++r) {
    std::string bytes;
    std::getline(hex, bytes);
    std::vector<AnsiString> row = {""};
    row.insert(row.end(), expected[r].begin(), expected[r].end());
    row.push_back(bytes);
    EXPECT_EQ(f.RowTexts(int(r) + 1), row) << "row " << r + 1;
  }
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
