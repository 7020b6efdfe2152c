// The clipboard both ways (offscreen Qt keeps a clipboard of the process) and
// the office exchange against fake automation servers that the tests
// register, with the exact failures when no server is registered.
#include <map>

#include "platform/core/comobj.h"
#include "platform/gui/clipbrd.h"
#include "platform/gui/screen.h"
#include "platform/office/servers.h"
#include "tests/grid/exchangetest.h"

namespace {

using gridtest::Fixture;

// Each test gets its own grid with goEditing on; without it PasteText returns 0.
Fixture EditableGrid(int cols, int rows) {
  Fixture f(cols, rows, 0, 0);
  f.grid->SetOptions(f.grid->Options() + TGridOptions{goEditing});
  return f;
}

TEST(GridClipboard, CopiesTabSeparatedRowsAndPastesThemBack) {
  Fixture f = EditableGrid(3, 3);
  gridtest::Fill(f.grid, {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
  // A one-cell rectangle copies the bare text, with no tab or line break.
  f.grid->CopyFunc(TGridRect{0, 0, 0, 0});
  EXPECT_EQ(Clipboard()->AsText(), "a");
  f.grid->CopyFunc(TGridRect{1, 1, 2, 2});
  // Tabs separate a row's cells and every row ends with CR LF; ClipboardOrigin keeps the copied
  // rectangle's left column.
  EXPECT_EQ(Clipboard()->AsText(), "e\tf\r\nh\ti\r\n");
  EXPECT_EQ(f.grid->ClipboardOrigin().X, 1);

  Fixture g = EditableGrid(2, 2);
  EXPECT_EQ(g.grid->PasteFunc(0, 0), 5);  // the empty field after the last line break counts
  EXPECT_EQ(g.RowTexts(0), (std::vector<AnsiString>{"e", "f"}));
  EXPECT_EQ(g.RowTexts(1), (std::vector<AnsiString>{"h", "i"}));

  // Growing: columns and rows appear for a paste past the edge, when allowed.
  g.grid->SetCells(0, 0, "");
  // At (1,1), "x\ty\tz" needs columns 1 to 3, so ColCount grows to 4; the second line needs row 2,
  // so RowCount becomes 3. The five fields are x, y, z, u and v, with no empty field because there
  // is no final break.
  EXPECT_EQ(g.grid->PasteText(1, 1, "x\ty\tz\r\nu\tv"), 5);
  EXPECT_EQ(g.grid->ColCount(), 4);
  EXPECT_EQ(g.grid->RowCount(), 3);
  EXPECT_EQ(g.RowTexts(2), (std::vector<AnsiString>{"", "u", "v", ""}));
  g.grid->Navigation()->SetAllowClipboardColGrow(false);
  g.grid->Navigation()->SetAllowClipboardRowGrow(false);
  // With growth off, only "1" fits at (3,2), yet 4 is returned: 1, 2, 3 and the empty field after
  // the final break. The count is of the text's fields, not of the cells written.
  EXPECT_EQ(g.grid->PasteText(3, 2, "1\t2\r\n3\r\n"), 4);
  EXPECT_EQ(g.grid->ColCount(), 4);
  EXPECT_EQ(g.grid->RowCount(), 3);
  EXPECT_EQ(g.grid->Cells(3, 2), "1");

  // A negative column pastes nothing.
  EXPECT_EQ(g.grid->PasteText(-1, 0, "x"), 0);
  g.grid->SetOptions(g.grid->Options() - TGridOptions{goEditing});
  EXPECT_EQ(g.grid->PasteText(0, 0, "x"), 0);
  // AllowClipboardAlways lets the paste through even with goEditing off.
  g.grid->Navigation()->SetAllowClipboardAlways(true);
  EXPECT_EQ(g.grid->PasteText(0, 0, "x"), 1);
}

TEST(GridClipboard, PasteSizeAndTheNotifiedRectangle) {
  Fixture f = EditableGrid(4, 4);
  // Rows are lines, whether or not the last one ends with a line break.
  const struct {
    const char* text;
    int x, y;
  } sizes[] = {
      {"", 1, 1},
      {"x", 1, 1},
      {"x\r\n", 1, 1},
      {"a\tb\r\nc", 2, 2},
      {"a\tb\tc\r\nd\r\n", 3, 2},
      {"a\rb\rc", 1, 3},
      {"a\r\n\r\n", 1, 2},
      {"\t\r\n\t\t", 3, 2},
  };
  for (const auto& c : sizes) {
    const TPoint size = f.grid->PasteSize(c.text);
    EXPECT_EQ(size.X, c.x) << testing::PrintToString(c.text);
    EXPECT_EQ(size.Y, c.y) << testing::PrintToString(c.text);
  }
  // The rectangle holds inclusive corners: two fields by two lines at (1,1) gives 1,1 to 2,2, and
  // the final CR LF adds no row.
  TRect changed{};
  f.grid->OnCellsChanged = [&](TObject*, const TRect& r) { changed = r; };
  f.grid->PasteText(1, 1, "a\tb\r\nc\td\r\n");
  EXPECT_EQ(changed.Left, 1);
  EXPECT_EQ(changed.Top, 1);
  EXPECT_EQ(changed.Right, 2);
  EXPECT_EQ(changed.Bottom, 2);
}

// Text from the system's other programs ends its lines with LF alone: in a
// text without any CR each LF ends a row, for the size of a paste too.
TEST(GridClipboard, LfEndedTextPastesRowByRow) {
  Fixture f = EditableGrid(3, 3);
  EXPECT_EQ(f.grid->PasteSize("a\tb\nc\td\n").X, 2);
  EXPECT_EQ(f.grid->PasteSize("a\tb\nc\td\n").Y, 2);
  // Four fields plus the empty one after the final LF gives 5, counted as with CR LF.
  EXPECT_EQ(f.grid->PasteText(0, 0, "a\tb\nc\td\n"), 5);
  EXPECT_EQ(f.RowTexts(0), (std::vector<AnsiString>{"a", "b", ""}));
  EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"c", "d", ""}));
  // With CR LF rows an LF stays inside its cell.
  EXPECT_EQ(f.grid->PasteText(0, 0, "x\ny\tz\r\n"), 3);
  // The fields are "x\ny", "z" and the final empty one, 3 in all. The empty field did not clear
  // (0,1), which still holds "c".
  EXPECT_EQ(f.grid->Cells(0, 0), "x\ny");
  EXPECT_EQ(f.grid->Cells(0, 1), "c");
}

TEST(GridClipboard, QuotedMultilineCellsTravelWholeInAnyColumn) {
  Fixture f = EditableGrid(2, 1);
  f.grid->SetMultilinecells(true);
  f.grid->SetQuotedMultilineClipboard(true);
  gridtest::Fill(f.grid, {{"x\r\ny", "u\r\nv"}});
  f.grid->CopyToClipBoard();
  // Each multi-line cell is quoted, and its CR LF becomes LF inside the quotes.
  EXPECT_EQ(Clipboard()->AsText(), "\"x\ny\"\t\"u\nv\"");
  Fixture g = EditableGrid(2, 1);
  g.grid->SetQuotedMultilineClipboard(true);
  g.grid->PasteFromClipboard();
  // The target grid never turns on multi-line cells, yet each pasted LF comes back as CR LF, so
  // the texts match the source.
  EXPECT_EQ(g.RowTexts(0), f.RowTexts(0));
}

// Other programs' LF-ended text with quoted multi-line cells: the LFs inside
// the quotes stay in their cells, the others end rows.
TEST(GridClipboard, LfEndedTextWithQuotedMultilineCells) {
  Fixture f = EditableGrid(2, 3);
  f.grid->SetQuotedMultilineClipboard(true);
  const char* text = "\"x\ny\"\tb\nc\t\"u\nv\"\n";
  EXPECT_EQ(f.grid->PasteSize(text).X, 2);
  EXPECT_EQ(f.grid->PasteSize(text).Y, 2);
  // Four cells plus the empty field after the last unquoted LF gives 5; each LF inside quotes
  // becomes CR LF in its cell.
  EXPECT_EQ(f.grid->PasteText(0, 0, text), 5);
  EXPECT_EQ(f.RowTexts(0), (std::vector<AnsiString>{"x\r\ny", "b"}));
  EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"c", "u\r\nv"}));
  // A quote mark never closed is text: its line ends the row.
  Fixture g = EditableGrid(1, 2);
  g.grid->SetQuotedMultilineClipboard(true);
  EXPECT_EQ(g.grid->PasteText(0, 0, "\"x\ny"), 2);
  EXPECT_EQ(g.grid->Cells(0, 0), "\"x");
  EXPECT_EQ(g.grid->Cells(0, 1), "y");
}

TEST(GridClipboard, CutClearsOnlyEditableCellsAndTagsAreStripped) {
  Fixture f = EditableGrid(2, 2);
  gridtest::Fill(f.grid, {{"<b>bold</b>", "b"}, {"c", "d"}});
  // The event's parameters are row then column. Only row 1, column 1 is blocked, so "d" stays, but
  // its text still goes onto the clipboard.
  f.grid->OnCanEditCell = [](TObject*, int ARow, int ACol, bool& can) { can = !(ARow == 1 && ACol == 1); };
  f.grid->Navigation()->SetCopyHTMLTagsToClipboard(false);
  f.grid->CutToClipboard();
  // With CopyHTMLTagsToClipboard off, "<b>bold</b>" is copied as "bold".
  EXPECT_EQ(Clipboard()->AsText(), "bold\tb\r\nc\td\r\n");
  EXPECT_EQ(f.RowTexts(0), (std::vector<AnsiString>{"", ""}));
  EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"", "d"}));
  EXPECT_EQ(f.grid->LastClipOperation(), TRirIrovevEdod::coCut);
}

TEST(GridClipboard, RichTextGoesBesideTheTextAndPastesIntoOneCell) {
  Fixture f = EditableGrid(2, 2);
  f.grid->Navigation()->SetAllowRTFClipboard(true);
  const AnsiString rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello\\par World}";
  gridtest::Fill(f.grid, {{rtf.c_str(), "x"}});
  f.grid->CopyFunc(TGridRect{0, 0, 1, 0});
  // The RTF cell goes into the text as its plain content, and the RTF itself goes under the
  // registered Rich Text Format.
  EXPECT_EQ(Clipboard()->AsText(), "Hello\r\nWorld\tx");
  EXPECT_TRUE(Clipboard()->HasFormat(RegisterClipboardFormat("Rich Text Format")));
  Fixture g = EditableGrid(2, 2);
  g.grid->Navigation()->SetAllowRTFClipboard(true);
  // The clipboard's RTF goes whole into the single cell (0,1), leaving its neighbour empty, and
  // the call returns 0.
  EXPECT_EQ(g.grid->PasteFunc(0, 1), 0);
  EXPECT_EQ(g.grid->Cells(0, 1), rtf);
  EXPECT_EQ(g.grid->Cells(1, 1), "");
}

TEST(GridClipboard, SmartPasteFillsCopiesAndSeries) {
  // clip is the clipboard text, sel the selection and col0 the expected first column, from the
  // top.
  struct Case {
    const char* clip;
    TGridRect sel;
    std::vector<AnsiString> col0;
  } cases[] = {
      {"1\r\n3\r\n", {0, 0, 0, 4}, {"1", "3", "5", "7", "9"}},
      {"x\r\n", {0, 0, 0, 2}, {"x", "x", "x"}},
      {"1.5\r\n2\r\n", {0, 0, 0, 2}, {"1.50", "2.00", "2.50"}},
      {"1/30/2020\r\n1/31/2020\r\n", {0, 0, 0, 2}, {"1/30/2020", "1/31/2020", "2/1/2020"}},
      {"a\r\nb\r\n", {0, 0, 0, 2}, {"a", "b", ""}},
  };
  for (const Case& c : cases) {
    Fixture f = EditableGrid(3, 5);
    f.grid->Navigation()->SetAllowSmartClipboard(true);
    Clipboard()->SetAsText(c.clip);
    f.grid->SetSelection(c.sel);
    f.grid->PasteSelectionFromClipboard();
    std::vector<AnsiString> got = f.ColTexts(0);
    // Only as many rows as the case lists are compared.
    got.resize(c.col0.size());
    EXPECT_EQ(got, c.col0) << c.clip;
  }
  Fixture f = EditableGrid(3, 3);
  f.grid->Navigation()->SetAllowSmartClipboard(true);
  Clipboard()->SetAsText("x\r\n");
  f.grid->SetSelection(TGridRect{0, 0, 2, 2});
  f.grid->PasteSelectionFromClipboard();
  // A single text fills every cell of a selection that is several columns wide.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(f.RowTexts(r), (std::vector<AnsiString>{"x", "x", "x"}));
}

// ---- automation

// A scripted automation object: members answer through one function, and
// every call is written to a log shared by all objects of the server.
class FakeObject : public IDispatchObject {
 public:
  using Handler = std::function<Variant(const AnsiString&, TInvokeKind, const TOleArgs&)>;
  FakeObject(AnsiString name, std::vector<AnsiString>* log, Handler h)
      : name_(std::move(name)), log_(log), handler_(std::move(h)) {}
  // Logs the call before answering it, as name, member and arguments. A property put shows ".put
  // ", named arguments show "Name:=", arrays show "[array]" and objects "[obj]". For example
  // "book.Close(SaveChanges:=False)".
  Variant Invoke(const AnsiString& Member, TInvokeKind Kind, const TOleArgs& Args) override {
    AnsiString entry = name_ + (Kind == DISPATCH_PROPERTYPUT ? ".put " : ".") + Member + "(";
    for (size_t i = 0; i < Args.size(); ++i) {
      if (i) entry += ",";
      if (!Args[i].Name.empty()) entry += Args[i].Name + ":=";
      entry += Args[i].Value.IsArray()                  ? AnsiString("[array]")
               : Args[i].Value.VarType() == varDispatch ? AnsiString("[obj]")
                                                        : Args[i].Value.AsString();
    }
    log_->push_back(entry + ")");
    return handler_(Member, Kind, Args);
  }

 private:
  AnsiString name_;
  // Points to the caller's vector, which must outlive the object.
  std::vector<AnsiString>* log_;
  Handler handler_;
};

// Wraps a new FakeObject in a Variant that shares ownership of it.
Variant Obj(const AnsiString& name, std::vector<AnsiString>* log, FakeObject::Handler h) {
  return Variant(std::shared_ptr<IDispatchObject>(std::make_shared<FakeObject>(name, log, std::move(h))));
}

// A spreadsheet application whose workbook has the sheets "One" and "Two";
// the values of Range are answered from the cells map.
struct FakeExcel {
  // One log for every object the server makes, in call order.
  std::vector<AnsiString> log;
  // The text UsedRange.Address answers; the grid then asks for Range("B2:D5"), without the dollar
  // signs.
  AnsiString address = "$B$2:$D$5";
  // The last value put into any Range.
  Variant written;
  // Makes WorkBooks.Open throw, as when the file cannot be opened.
  bool openFails = false;

  // The Name get answers the sheet's name, and a Name put is accepted. A Range get answers a fixed
  // array, while a Range put keeps its last argument in written. Any other member raises.
  Variant Sheet(const AnsiString& name) {
    return Obj("sheet", &log, [this, name](const AnsiString& m, TInvokeKind k, const TOleArgs& a) -> Variant {
      if (m == "Name" && k != DISPATCH_PROPERTYPUT) return Variant(name);
      if (m == "Name") return Variant();
      if (m == "UsedRange")
        return Obj("used", &log,
                   [this](const AnsiString&, TInvokeKind, const TOleArgs&) { return Variant(address); });
      if (m == "Range") {
        AnsiString range = a.at(0).Value.AsString();
        return Obj("range", &log,
                   [this, range](const AnsiString&, TInvokeKind k2, const TOleArgs& a2) -> Variant {
                     if (k2 == DISPATCH_PROPERTYPUT) {
                       written = a2.back().Value;
                       return Variant();
                     }
                     // The bounds are rows 1 to 4 and columns 1 to 3. Element (row, col) lands in
                     // grid cell (col, row): (4,3) holding 7 becomes Cells(3,4).
                     Variant v = Variant::Array2D(1, 4, 1, 3);
                     v.SetElement(1, 1, Variant("top"));
                     v.SetElement(2, 2, Variant(2.5));
                     v.SetElement(4, 3, Variant(7));
                     // An error value; the test expects its cell (1,3) to stay empty.
                     v.SetElement(3, 1, Variant::Error(0x800A07FA));
                     return v;
                   });
      }
      RaiseUnknownName(m);
    });
  }
  // Sheets without arguments answers 2 to any member. Sheets(1) is "One" and any other index is
  // "Two". Any call on WorkSheets gives a new sheet named "New".
  Variant Workbook() {
    return Obj("book", &log, [this](const AnsiString& m, TInvokeKind, const TOleArgs& a) -> Variant {
      if (m == "ActiveSheet") return Sheet("One");
      if (m == "Sheets" && a.empty())
        return Obj("sheets", &log,
                   [](const AnsiString&, TInvokeKind, const TOleArgs&) { return Variant(2); });
      if (m == "Sheets") return Sheet(a[0].Value.AsInteger() == 1 ? "One" : "Two");
      if (m == "WorkSheets")
        return Obj("worksheets", &log,
                   [this](const AnsiString&, TInvokeKind, const TOleArgs&) { return Sheet("New"); });
      if (m == "Close" || m == "SaveAs" || m == "Save") return Variant();
      RaiseUnknownName(m);
    });
  }
  // Any WorkBooks member except a failing Open answers a fresh workbook.
  Variant App() {
    return Obj("app", &log, [this](const AnsiString& m, TInvokeKind, const TOleArgs&) -> Variant {
      if (m == "Quit") return Variant();
      if (m == "WorkBooks")
        return Obj("books", &log, [this](const AnsiString& m2, TInvokeKind, const TOleArgs&) -> Variant {
          if (m2 == "Open" && openFails) throw EOleException("not found", "Excel");
          return Workbook();
        });
      RaiseUnknownName(m);
    });
  }
};

// A fake in place of the platform's server for the test's time.
struct ServerRegistration {
  // Replaces the factory for the id while the test runs; the destructor restores the office
  // servers.
  ServerRegistration(const char* progID, TOleServerFactory factory) {
    RegisterOleServer(progID, std::move(factory));
  }
  ~ServerRegistration() { office::RegisterOfficeServers(); }
};

// No server at all, as on a system without the office applications.
struct NoServers {
  // Removes all four ids the grid's exchange code creates.
  NoServers() {
    for (const char* id : {"excel.application", "word.application", "ADODB.Connection", "ADODB.RecordSet"})
      UnregisterOleServer(id);
  }
  ~NoServers() { office::RegisterOfficeServers(); }
};

TEST(GridOffice, NoServerGivesTheGridsErrorAndUnregisteredIdsFailAsTheSystemDoes) {
  NoServers none;
  try {
    CreateOleObject("excel.application");
    ADD_FAILURE();
  } catch (const EOleSysError& e) {
    // The system's own failure comes through CreateOleObject unchanged.
    EXPECT_EQ(e.ErrorCode, CO_E_CLASSSTRING);
    EXPECT_EQ(e.Message(), "Invalid class string");
  }
  Fixture f(3, 3);
  for (auto [op, message] : std::vector<std::pair<std::function<void()>, AnsiString>>{
           {[&] { f.grid->LoadFromXLS("a.xls"); }, "Excel OLE server not found"},
           {[&] { f.grid->SaveToXLSSheet("a.xls", "S"); }, "Excel OLE server not found"},
           {[&] { f.grid->SaveToDOC("a.doc"); }, "Word OLE server not found"}}) {
    try {
      // Each grid operation turns the missing server into its own message naming the application.
      op();
      ADD_FAILURE() << message;
    } catch (const VIruRavaDuriv& e) {
      EXPECT_EQ(e.Message(), message);
    }
    // Every failure leaves the screen cursor at its default.
    EXPECT_EQ(Screen()->Cursor(), crDefault);
  }
  // Loading from a database does not wrap the failure; the system's EOleSysError reaches the
  // caller.
  EXPECT_THROW(f.grid->LoadFromMDBTable("db.mdb", "T"), EOleSysError);
}

TEST(GridOffice, LoadsTheUsedRangeOfASheet) {
  FakeExcel excel;
  ServerRegistration reg("Excel.Application", [&] { return excel.App().AsDispatch(); });
  Fixture f(4, 5);
  f.grid->SetSaveFixedCells(false);
  f.grid->SetCells(2, 3, "kept");
  f.grid->LoadFromXLS("book.xls");
  EXPECT_EQ(f.grid->ColCount(), 4);
  EXPECT_EQ(f.grid->RowCount(), 5);
  EXPECT_EQ(f.grid->Cells(1, 1), "top");
  EXPECT_EQ(f.grid->Cells(2, 2), Variant(2.5).AsString());  // "2,5" where the decimal mark is a comma
  EXPECT_EQ(f.grid->Cells(3, 4), "7");
  EXPECT_EQ(f.grid->Cells(1, 3), "");      // an error value is no text
  EXPECT_EQ(f.grid->Cells(2, 3), "kept");  // an empty cell leaves the grid's text
  // The workbook is closed without saving before Quit.
  const std::vector<AnsiString> expected = {
      "app.WorkBooks()", "books.Open(book.xls)", "book.ActiveSheet()", "sheet.UsedRange()",
      "used.Address()",  "sheet.Range(B2:D5)",   "range.Value()",      "book.Close(SaveChanges:=False)",
      "app.Quit()"};
  EXPECT_EQ(excel.log, expected);

  excel.log.clear();
  try {
    // The workbook lists two sheets, One and Two, so "Three" is not found.
    f.grid->LoadFromXLSSheet("book.xls", "Three");
    ADD_FAILURE();
  } catch (const VIruRavaDuriv& e) {
    EXPECT_EQ(e.Message(), "Excel worksheet Three not found");
  }
  EXPECT_EQ(excel.log.back(), "app.Quit()");  // the server is ended also on failure
  excel.address = "$A$1";
  f.grid->LoadFromXLSSheet("book.xls", "Two");
  EXPECT_EQ(f.grid->ColCount(), 2);
  EXPECT_EQ(f.grid->RowCount(), 2);
}

// Leaving the fixed row and column out, 30 columns by 2 rows are saved. Column 30 is AD, so the
// range is A1:AD2.
TEST(GridOffice, SavesCellsAsOneArrayIntoARangeOfA1Notation) {
  FakeExcel excel;
  ServerRegistration reg("excel.application", [&] { return excel.App().AsDispatch(); });
  Fixture f(31, 3);
  f.grid->SetSaveFixedCells(false);
  f.grid->SetMultilinecells(true);
  f.grid->SetCells(1, 1, "x\r\ny");
  f.grid->SetCells(30, 2, "end");
  f.grid->SaveToXLS("out.xls");
  EXPECT_NE(std::find(excel.log.begin(), excel.log.end(), "sheet.Range(A1:AD2)"), excel.log.end());
  ASSERT_TRUE(excel.written.IsArray());
  // The array is zero-based: rows 0 to 1 and columns 0 to 29.
  EXPECT_EQ(excel.written.HighBound(1), 1);
  EXPECT_EQ(excel.written.HighBound(2), 29);
  // The cell's CR LF is written as LF.
  EXPECT_EQ(excel.written.Element(0, 0).AsString(), "x\ny");
  EXPECT_EQ(excel.written.Element(1, 29).AsString(), "end");
  EXPECT_EQ(excel.log.back(), "app.Quit()");
  EXPECT_EQ(excel.log[excel.log.size() - 2], "book.SaveAs(out.xls)");

  excel.log.clear();
  f.grid->SaveToXLSSheet("out.xls", "Two");
  // Opening an existing file and sheet ends with Save instead of SaveAs.
  EXPECT_EQ(excel.log[excel.log.size() - 2], "book.Save()");
  excel.log.clear();
  excel.openFails = true;
  // Since Open fails, a new workbook is made. Its new sheet is renamed by a Name put and saved
  // with SaveAs.
  f.grid->SaveToXLSSheet("new.xls", "Fresh");
  EXPECT_NE(std::find(excel.log.begin(), excel.log.end(), "sheet.put Name(Fresh)"), excel.log.end());
  EXPECT_EQ(excel.log[excel.log.size() - 2], "book.SaveAs(new.xls)");
}

TEST(GridOffice, SavesATableIntoADocument) {
  std::vector<AnsiString> log;
  std::map<std::pair<int, int>, AnsiString> texts;
  std::map<std::pair<int, int>, int> aligns;
  // Range.InsertAfter appends to the cell's text. A put through ParagraphFormat keeps its last
  // argument as the alignment. Cell and row numbers are one-based.
  auto cell = [&](int r, int c) {
    return Obj("cell", &log, [&, r, c](const AnsiString& m, TInvokeKind, const TOleArgs&) -> Variant {
      if (m != "Range") RaiseUnknownName(m);
      return Obj("crange", &log, [&, r, c](const AnsiString& m2, TInvokeKind, const TOleArgs& a2) -> Variant {
        if (m2 == "InsertAfter") texts[{r, c}] += a2[0].Value.AsString();
        if (m2 == "ParagraphFormat")
          return Obj("para", &log, [&, r, c](const AnsiString&, TInvokeKind, const TOleArgs& a3) {
            aligns[{r, c}] = a3.back().Value.AsInteger();
            return Variant();
          });
        return Variant();
      });
    });
  };
  // Any member answers the cell named by its first two arguments, such as Cell(Row, Column).
  auto table = Obj("table", &log, [&](const AnsiString&, TInvokeKind, const TOleArgs& a) {
    return cell(a[0].Value.AsInteger(), a[1].Value.AsInteger());
  });
  auto doc = Obj("doc", &log, [&](const AnsiString& m, TInvokeKind, const TOleArgs&) -> Variant {
    if (m == "Tables")
      return Obj("tables", &log, [&](const AnsiString&, TInvokeKind, const TOleArgs&) { return table; });
    if (m == "Range")
      return Obj("docrange", &log, [](const AnsiString&, TInvokeKind, const TOleArgs&) { return Variant(); });
    return Variant();
  });
  // Every Documents member answers the one document, so the table is added to it.
  ServerRegistration reg("word.application", [&] {
    return Obj("word", &log,
               [&](const AnsiString& m, TInvokeKind, const TOleArgs&) -> Variant {
                 if (m == "Documents")
                   return Obj("docs", &log,
                              [&](const AnsiString&, TInvokeKind, const TOleArgs&) { return doc; });
                 return Variant();
               })
        .AsDispatch();
  });
  Fixture f(2, 2);
  gridtest::Fill(f.grid, {{"h", "n"}, {"r", "5"}});
  f.grid->OnGetAlignment = [](TObject*, int ARow, int ACol, TAlignment& h, TVAlignment&) {
    // Grid row 1 of column 1 is right-justified and the other rows of that column are centred.
    // Column 0 keeps the default alignment.
    if (ACol == 1) h = ARow == 1 ? taRightJustify : taCenter;
  };
  f.grid->SaveToDOC("out.doc");
  EXPECT_EQ(log[2], "doc.Range(start:=0,end:=0)");
  EXPECT_EQ(log[4], "tables.Add([obj],numRows:=2,numColumns:=2)");
  EXPECT_EQ(log[5], "table.Cell(Row:=1,Column:=1)");
  EXPECT_EQ(texts[std::make_pair(2, 2)], "5");
  // Grid cell (1,1) is table cell (2,2). The values 2 and 1 are Word's right and centre paragraph
  // alignments. A cell left at the default alignment gets no ParagraphFormat call.
  EXPECT_EQ(aligns[std::make_pair(2, 2)], 2);
  EXPECT_EQ(aligns[std::make_pair(1, 2)], 1);
  EXPECT_EQ(aligns.count(std::make_pair(1, 1)), 0u);
  EXPECT_EQ(log[log.size() - 2], "doc.SaveAs(out.doc)");
  EXPECT_EQ(log.back(), "word.Quit()");
}

TEST(GridOffice, LoadsAQueryResultRecordByRecord) {
  std::vector<AnsiString> log;
  const std::vector<std::vector<Variant>> rows = {
      {Variant("ann"), Variant(30)}, {Variant("bob"), Variant::Null()}, {Variant("cy"), Variant(4.25)}};
  // The shared record cursor, read by Eof and the field values and moved by MoveNext. Tests reset
  // it before each load.
  size_t at = 0;
  // RecordCount answers -1, so the grid cannot size itself from a count.
  int reported = -1;
  ServerRegistration conn("ADODB.Connection", [&] {
    return Obj("conn", &log, [](const AnsiString&, TInvokeKind, const TOleArgs&) { return Variant(); })
        .AsDispatch();
  });
  ServerRegistration rs("ADODB.RecordSet", [&] {
    return Obj("rs", &log,
               [&](const AnsiString& m, TInvokeKind, const TOleArgs& a) -> Variant {
                 if (m == "Fields" && a.empty())
                   return Obj("fields", &log,
                              [](const AnsiString&, TInvokeKind, const TOleArgs&) { return Variant(2); });
                 if (m == "Fields") {
                   int i = a[0].Value.AsInteger();
                   return Obj("field", &log,
                              [&, i](const AnsiString& m2, TInvokeKind, const TOleArgs&) -> Variant {
                                // Answers the field's name, or its value in the current record.
                                if (m2 == "Name") return Variant(i == 0 ? "name" : "age");
                                return rows[at][static_cast<size_t>(i)];
                              });
                 }
                 if (m == "RecordCount") return Variant(reported);
                 if (m == "Eof") return Variant(at >= rows.size());
                 if (m == "MoveNext") ++at;
                 return Variant();
               })
        .AsDispatch();
  });
  Fixture f(5, 2);
  f.grid->LoadFromMDBTable("c:\\data;x.mdb", "people");
  // The braces keep the semicolon in the path from splitting the connection string.
  EXPECT_EQ(log[0], "conn.Open(Driver={Microsoft Access Driver (*.mdb)};DBQ={c:\\data;x.mdb})");
  EXPECT_EQ(log[2], "rs.Open(SELECT * FROM people)");
  // Row 0 holds the field names from column 1 on, and each record fills one row below. Column 0
  // stays empty, and the Null age becomes an empty text.
  EXPECT_EQ(f.grid->ColCount(), 3);
  EXPECT_EQ(f.grid->RowCount(), 4);  // grown a row at a time without a record count
  EXPECT_EQ(f.RowTexts(0), (std::vector<AnsiString>{"", "name", "age"}));
  EXPECT_EQ(f.RowTexts(2), (std::vector<AnsiString>{"", "bob", ""}));
  EXPECT_EQ(f.RowTexts(3), (std::vector<AnsiString>{"", "cy", Variant(4.25).AsString()}));
  EXPECT_EQ(log[log.size() - 2], "rs.Close()");
  EXPECT_EQ(log.back(), "conn.Close()");

  // Into a grid of more rows, the records without a count leave none of the
  // rows below them.
  f.grid->SetRowCount(10);
  f.grid->SetCells(1, 6, "old");
  at = 0;
  f.grid->LoadFromMDBTable("x.mdb", "people");
  EXPECT_EQ(f.grid->RowCount(), 4);
  EXPECT_EQ(f.RowTexts(3), (std::vector<AnsiString>{"", "cy", Variant(4.25).AsString()}));

  // A failing query still closes the record set and then the connection,
  // and its failure is the one reported.
  log.clear();
  at = 0;
  ServerRegistration failing("ADODB.RecordSet", [&] {
    return Obj("rs", &log,
               [&](const AnsiString& m, TInvokeKind, const TOleArgs&) -> Variant {
                 // The open fails before any record is read.
                 if (m == "Open") throw EOleException("no such table: people", "ADODB.RecordSet");
                 return Variant();
               })
        .AsDispatch();
  });
  try {
    f.grid->LoadFromMDBTable("x.mdb", "people");
    ADD_FAILURE();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "no such table: people");
  }
  EXPECT_EQ(log[log.size() - 2], "rs.Close()");
  EXPECT_EQ(log.back(), "conn.Close()");
}

}  // namespace
