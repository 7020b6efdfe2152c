// The grid's own text format (file and stream forms) and CSV: byte-exact
// files both ways, the save range with fixed and hidden cells, malformed and
// truncated input, progress, and round trips of random grids.
#include <cerrno>
#include <cstring>
#include <random>

#include "grid/exchange.h"
#include "platform/core/streams.h"
#include "tests/grid/exchangetest.h"

namespace {

using gridtest::Fixture;
using gridtest::ReadBytes;
using gridtest::TempDir;
using gridtest::WriteBytes;

// A 5 x 4 grid with one fixed row and column, texts with commas and line breaks.
void FillSample(Fixture& f) {
  f.grid->SetSaveFixedCells(false);
  for (int c = 0; c < 5; ++c) f.grid->SetColWidths(c, 40 + c);
  f.grid->SetCells(0, 0, "hdr");
  f.grid->SetCells(0, 1, "rowhdr");
  f.grid->SetCells(1, 1, "a,b");
  f.grid->SetCells(2, 1, "x\r\ny");
  f.grid->SetCells(3, 2, "x\ny");
  f.grid->SetCells(4, 3, "last");
  f.grid->SetCells(1, 3, "p\rq");
}

TEST(GridFile, WritesTheSaveRangeWithAbsoluteIndicesAndReadsItBack) {
  TempDir dir;
  Fixture f(5, 4);
  FillSample(f);
  const AnsiString name = dir.File("g.txt");
  f.grid->SaveToFile(name);
  EXPECT_EQ(ReadBytes(name),
            "4,3\r\ncw 1,41\r\ncw 2,42\r\ncw 3,43\r\ncw 4,44\r\n"
            "1,1,a,b\r\n2,1,x\t\by\r\n3,2,x\ny\r\n1,3,p\tq\r\n4,3,last\r\n");

  Fixture g(2, 2);
  g.grid->SetSaveFixedCells(false);
  g.grid->SetMultilinecells(true);
  g.grid->LoadFromFile(name);
  EXPECT_EQ(g.grid->ColCount(), 5);
  EXPECT_EQ(g.grid->RowCount(), 4);
  EXPECT_EQ(g.grid->ColWidths(3), 43);
  EXPECT_EQ(g.grid->Cells(1, 1), "a,b");
  EXPECT_EQ(g.grid->Cells(2, 1), "x\r\ny");
  EXPECT_EQ(g.grid->Cells(3, 2), "x\ny");
  EXPECT_EQ(g.grid->Cells(4, 3), "last");
  EXPECT_EQ(g.grid->Cells(1, 3), "p\rq");
  EXPECT_EQ(g.grid->Cells(0, 0), "");

  // Without multi-line cells only the first line of a coded text is kept.
  Fixture h(2, 2);
  h.grid->SetSaveFixedCells(false);
  h.grid->LoadFromFile(name);
  EXPECT_EQ(h.grid->Cells(2, 1), "x");
}

// Without SaveHiddenCells the file holds the grid as it is shown, with
// SaveHiddenCells every column under its real index and with its width;
// header, widths and cells count the same columns either way.
TEST(GridFile, HiddenColumnsAreWrittenAndCountedWhenAsked) {
  TempDir dir;
  Fixture f(3, 2, 0, 0);
  gridtest::Fill(f.grid, {{"a", "b", "c"}, {"d", "e", "f"}});
  for (int c = 0; c < 3; ++c) f.grid->SetColWidths(c, 30 + 10 * c);
  f.grid->HideColumn(1);
  const AnsiString name = dir.File("h.txt");
  f.grid->SaveToFile(name);
  EXPECT_EQ(ReadBytes(name), "2,2\r\ncw 0,30\r\ncw 1,50\r\n0,0,a\r\n1,0,c\r\n0,1,d\r\n1,1,f\r\n");
  Fixture g(1, 1, 0, 0);
  g.grid->LoadFromFile(name);
  EXPECT_EQ(g.grid->ColCount(), 2);
  EXPECT_EQ(g.RowTexts(1), (std::vector<AnsiString>{"d", "f"}));
  EXPECT_EQ(g.grid->ColWidths(1), 50);

  f.grid->SetSaveHiddenCells(true);
  f.grid->SaveToFile(name);
  Fixture h(1, 1, 0, 0);
  h.grid->LoadFromFile(name);
  EXPECT_EQ(h.grid->ColCount(), 3);
  EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"d", "f"}));
  EXPECT_EQ(h.RowTexts(1), (std::vector<AnsiString>{"d", "e", "f"}));
  EXPECT_EQ(h.grid->ColWidths(1), 40);
  EXPECT_EQ(h.grid->ColWidths(2), 50);
}

TEST(GridFile, StreamFormIsRelativeToTheSaveRangeAndWritesEveryWidth) {
  Fixture f(5, 4);
  FillSample(f);
  TMemoryStream s;
  f.grid->SaveToStream(&s);
  AnsiString bytes(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  EXPECT_EQ(bytes,
            "4,3\r\ncw 0,40\r\ncw 1,41\r\ncw 2,42\r\ncw 3,43\r\ncw 4,44\r\n"
            "0,0,a,b\r\n1,0,x\t\by\r\n2,1,x\ny\r\n0,2,p\tq\r\n3,2,last\r\n");

  Fixture g(2, 2);
  g.grid->SetSaveFixedCells(false);
  g.grid->SetMultilinecells(true);
  s.SetPosition(0);
  g.grid->LoadFromStream(&s);
  EXPECT_EQ(g.grid->ColCount(), 5);
  EXPECT_EQ(g.grid->RowCount(), 4);
  for (int c = 1; c < 5; ++c)
    for (int r = 1; r < 4; ++r) EXPECT_EQ(g.grid->Cells(c, r), f.grid->Cells(c, r)) << c << "," << r;
}

TEST(GridFile, StreamWithAMalformedNumberStopsWithTheCellsReadSoFar) {
  // A cell line with no number, and a width line cut short after its mark.
  for (const AnsiString bytes : {"2,2\r\n0,0,a\r\nx,1,b\r\n1,1,c\r\n", "2,2\r\n0,0,a\r\ncw\r\n1,1,c\r\n"}) {
    Fixture f(1, 1, 0, 0);
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetPosition(0);
    int changed = 0;
    f.grid->OnCellsChanged = [&](TObject*, const TRect&) { ++changed; };
    EXPECT_THROW(f.grid->LoadFromStream(&s), EConvertError) << bytes;
    EXPECT_EQ(f.grid->Cells(0, 0), "a");
    EXPECT_EQ(f.grid->Cells(1, 1), "");
    EXPECT_EQ(changed, 1);
  }
}

TEST(GridFile, MalformedAndTruncatedFilesLoadWhatTheyHoldAndNothingElse) {
  TempDir dir;
  const AnsiString name = dir.File("m.txt");
  struct Case {
    const char* bytes;
    std::vector<std::pair<TPoint, const char*>> cells;  // expected non-empty cells
    int cols, rows;
  } cases[] = {
      // An empty first line keeps the grid's size.
      {"\r\n0,0,a\r\n", {{{0, 0}, "a"}}, 3, 3},
      // Lines without both commas, out of range or negative are skipped.
      {"2,2\r\nnocomma\r\n1,1\r\n9,9,out\r\n-1,0,neg\r\n1,1,ok", {{{1, 1}, "ok"}}, 2, 2},
      // A run of Ctrl-Z at the end ends the file, one inside a line is
      // text; a bare CR ends a line.
      {"2,2\r\n0,0,a\r\n1,1,b\r\n\x1a\x1a", {{{0, 0}, "a"}, {{1, 1}, "b"}}, 2, 2},
      {"2,2\r\n0,0,a\x1a\r\n1,1,b", {{{0, 0}, "a\x1a"}, {{1, 1}, "b"}}, 2, 2},
      {"2,1\r0,0,a\r1,0,b", {{{0, 0}, "a"}, {{1, 0}, "b"}}, 2, 1},
      // Lenient numbers: blanks, hexadecimal, trailing junk.
      {"$3,0x2\r\n 2x,1,c\r\n", {{{2, 1}, "c"}}, 3, 2},
      // Column widths: out of range and malformed lines are ignored.
      {"2,1\r\ncw 9,5\r\ncw x\r\ncw 1,77\r\n", {}, 2, 1},
  };
  for (const Case& c : cases) {
    Fixture f(3, 3, 0, 0);
    WriteBytes(name, c.bytes);
    f.grid->LoadFromFile(name);
    EXPECT_EQ(f.grid->ColCount(), c.cols) << c.bytes;
    EXPECT_EQ(f.grid->RowCount(), c.rows) << c.bytes;
    int found = 0;
    for (int col = 0; col < 10; ++col)
      for (int row = 0; row < 10; ++row)
        if (!f.grid->Cells(col, row).empty()) ++found;
    EXPECT_EQ(found, static_cast<int>(c.cells.size())) << c.bytes;
    for (const auto& [at, text] : c.cells) EXPECT_EQ(f.grid->Cells(at.X, at.Y), text) << c.bytes;
  }
  Fixture f(3, 3, 0, 0);
  WriteBytes(name, "2,1\r\ncw 1,77\r\n");
  f.grid->LoadFromFile(name);
  EXPECT_EQ(f.grid->ColWidths(1), 77);
}

// A width far beyond any screen, in either form, is held at the most a column
// can take: the grid adds the widths up as it lays the columns out.
TEST(GridFile, ColumnWidthsBeyondAnyScreenAreHeldInRange) {
  TempDir dir;
  const AnsiString name = dir.File("w.txt");
  const AnsiString bytes = "3,1\r\ncw 1,2147483647\r\ncw 2,32001\r\n0,0,a\r\n";
  for (bool stream : {false, true}) {
    Fixture f(3, 3, 0, 0);
    if (stream) {
      TMemoryStream s;
      s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      s.SetPosition(0);
      f.grid->LoadFromStream(&s);
    } else {
      WriteBytes(name, bytes);
      f.grid->LoadFromFile(name);
    }
    EXPECT_EQ(f.grid->ColWidths(1), gridexchange::kMaxColumnWidth) << stream;
    EXPECT_EQ(f.grid->ColWidths(2), gridexchange::kMaxColumnWidth) << stream;
    EXPECT_EQ(f.grid->Cells(0, 0), "a") << stream;
    (void)gridtest::Render(f.grid);
  }
}

TEST(GridFile, CorruptHeadersAndUnusableNamesRaiseAndLeaveTheGridAlone) {
  TempDir dir;
  const AnsiString name = dir.File("c.txt");
  for (const char* header : {"0,0\r\n", "99999999999,2\r\n", "2,-5\r\n", "1000000,1\r\n"}) {
    Fixture f(3, 3, 0, 0);
    f.grid->SetCells(1, 1, "keep");
    WriteBytes(name, header);
    try {
      f.grid->LoadFromFile(name);
      ADD_FAILURE() << header;
    } catch (const VIruRavaDuriv& e) {
      EXPECT_EQ(e.Message(), "File contains no data or corrupt file " + name);
    }
    EXPECT_EQ(f.grid->ColCount(), 3);
    EXPECT_EQ(f.grid->Cells(1, 1), "keep");
  }
  Fixture f(3, 3);
  const AnsiString missing = dir.File("none/x.txt");
  try {
    f.grid->SaveToFile(missing);
    ADD_FAILURE();
  } catch (const VIruRavaDuriv& e) {
    EXPECT_EQ(e.Message(), "Cannot Create " + missing + ". " + std::strerror(ENOENT));
  }
  for (const AnsiString& bad : {missing, dir.path.string(), AnsiString(name + AnsiString(1, '\0') + "x")}) {
    try {
      f.grid->LoadFromFile(bad);
      ADD_FAILURE() << bad;
    } catch (const VIruRavaDuriv& e) {
      EXPECT_EQ(e.Message(), "Cannot open file " + bad);
    }
  }
}

TEST(GridFile, ProgressIsSentOncePerDistinctPercentage) {
  TempDir dir;
  const AnsiString name = dir.File("p.txt");
  for (int rows : {5, 1}) {
    Fixture f(2, rows, 0, 0);
    for (int r = 0; r < rows; ++r) f.grid->SetCells(0, r, "x");
    std::vector<int> seen;
    f.grid->OnFileProgress = [&](TObject*, int16_t p) { seen.push_back(p); };
    f.grid->SaveToFile(name);
    EXPECT_EQ(seen, rows == 5 ? std::vector<int>({0, 25, 50, 75, 100}) : std::vector<int>({0}));
    seen.clear();
    f.grid->LoadFromFile(name);
    EXPECT_EQ(seen, rows == 5 ? std::vector<int>({0, 25, 50, 75, 100}) : std::vector<int>({0}));
  }
}

// ---- CSV

TEST(GridCSV, WritesFieldsAsEachSettingAsks) {
  TempDir dir;
  const AnsiString name = dir.File("w.csv");
  struct Case {
    const char* a;
    const char* b;
    std::function<void(TRirIrovevEdod*)> set;
    const char* line;
  } cases[] = {
      {"b,c", "d", nullptr, "a,\"b,c\",d"},
      {"say \"hi\"", "", [](TRirIrovevEdod* g) { g->SetQuoteEmptyFields(false); }, "a,\"say \"\"hi\"\"\","},
      {"say \"hi\"", "", nullptr, "a,\"say \"\"hi\"\"\",\"\""},
      {"b,c", "", [](TRirIrovevEdod* g) { g->SetQuoteEveryCell(true); }, "\"a\",\"b,c\",\"\""},
      {"x\r\ny", "d", [](TRirIrovevEdod* g) { g->SetMultilinecells(true); }, "a,\"x\ny\",d"},
      // A line break is quoted whether or not the grid shows several lines.
      {"x\r\ny", "d", nullptr, "a,\"x\ny\",d"},
      {"x\r\ny", "", [](TRirIrovevEdod* g) { g->SetMultilinecells(true), g->SetJavaStyleCSV(true); },
       "a,x~y,^"},
      {"b,c", "d", [](TRirIrovevEdod* g) { g->SetJavaStyleCSV(true); }, "a,\"b,c\",d"},
      // Another separator a reader may take, and a quote mark, are quoted too.
      {"b,c", "d", [](TRirIrovevEdod* g) { g->SetCSVSeparator(';'); }, "a;\"b,c\";d"},
      {"b|c", "5\" disk", nullptr, "a,\"b|c\",\"5\"\" disk\""},
      {"\"q", "d", nullptr, "a,\"\"\"q\",d"},
      {"\"\"", "\"", nullptr, "a,\"\"\"\"\"\",\"\"\"\""},
      {"x\"\"\"\"y", ",\"\"", nullptr, "a,\"x\"\"\"\"\"\"\"\"y\",\",\"\"\"\"\""},
      {"say \"hi\"", "d", [](TRirIrovevEdod* g) { g->SetQuoteEveryCell(true); },
       "\"a\",\"say \"\"hi\"\"\",\"d\""},
  };
  for (const Case& c : cases) {
    Fixture f(3, 1, 0, 0);
    gridtest::Fill(f.grid, {{"a", c.a, c.b}});
    if (c.set) c.set(f.grid);
    f.grid->SaveToCSV(name);
    EXPECT_EQ(ReadBytes(name), AnsiString(c.line) + "\r\n") << c.line;
    Fixture g(1, 1, 0, 0);
    if (c.set) c.set(g.grid);
    g.grid->SetCSVSeparator(f.grid->CSVSeparator() ? f.grid->CSVSeparator() : ',');
    g.grid->LoadFromCSV(name);
    // A last empty field adds no column.
    std::vector<AnsiString> got = g.RowTexts(0);
    got.resize(3);
    if (!f.grid->JavaStyleCSV()) {
      EXPECT_EQ(got, f.RowTexts(0)) << c.line;
    }
  }
  Fixture f(2, 1, 0, 0);
  gridtest::Fill(f.grid, {{"1", "2"}});
  f.grid->SaveToCSV(name);
  f.grid->AppendToCSV(name);
  EXPECT_EQ(ReadBytes(name), "1,2\r\n1,2\r\n");
  f.grid->AppendToCSV(dir.File("new.csv"));
  EXPECT_EQ(ReadBytes(dir.File("new.csv")), "1,2\r\n");
}

TEST(GridCSV, SaveRangeHiddenColumnsAndFixedCells) {
  TempDir dir;
  const AnsiString name = dir.File("r.csv");
  Fixture f(4, 3);
  gridtest::Fill(f.grid, {{"h0", "h1", "h2", "h3"}, {"r1", "a", "b", "c"}, {"r2", "d", "e", "f"}});
  f.grid->HideColumn(2);
  f.grid->SaveToCSV(name);
  EXPECT_EQ(ReadBytes(name), "h0,h1,h3\r\nr1,a,c\r\nr2,d,f\r\n");
  f.grid->SetSaveFixedCells(false);
  f.grid->SetSaveHiddenCells(true);
  f.grid->SaveToCSV(name);
  EXPECT_EQ(ReadBytes(name), "a,b,c\r\nd,e,f\r\n");

  // Loading without fixed cells puts the file below and right of them.
  Fixture g(2, 5);
  g.grid->SetSaveFixedCells(false);
  g.grid->LoadFromCSV(name);
  EXPECT_EQ(g.grid->RowCount(), 3);
  EXPECT_EQ(g.grid->ColCount(), 4);
  EXPECT_EQ(g.RowTexts(2), (std::vector<AnsiString>{"", "d", "e", "f"}));
}

TEST(GridCSV, DetectsTheSeparatorFromTheFirstTwoLines) {
  TempDir dir;
  const AnsiString name = dir.File("d.csv");
  struct Case {
    const char* bytes;
    std::vector<AnsiString> row0;
  } cases[] = {
      {"a;b;c\r\nd;e;f\r\n", {"a", "b", "c"}},
      {"a,b;c;d,e\r\n1,2;3;4,5\r\n", {"a", "b;c;d", "e"}},  // equal counts: "," comes first
      {"a,b\r\n", {"a", "b"}},                              // one line decides alone
      {"a,,b;c\r\nd,,e;f\r\n", {"a", "", "b;c"}},           // each of a run counts: empty fields
      {"\"x,y\";1\r\n\"p;q,r\";2\r\n", {"x,y", "1"}},       // none inside quotes counts
      {"\xEF\xBB\xBF"
       "a;b\r\nc;d\r\n",
       {"a", "b"}},  // a UTF-8 byte-order mark is dropped
      {"a|b\tc\r\nd|e\tf\r\n", {"a|b", "c"}},
  };
  for (const Case& c : cases) {
    Fixture f(1, 1, 0, 0);
    WriteBytes(name, c.bytes);
    f.grid->LoadFromCSV(name);
    EXPECT_EQ(f.RowTexts(0), c.row0) << c.bytes;
    EXPECT_EQ(f.grid->CSVSeparator(), 0) << "a detected separator is not kept";
  }
}

using CSVRows = std::vector<std::vector<AnsiString>>;

// Loads bytes as a CSV file into a fresh grid (separator 0: detected) and
// expects its rows; cells past those given for a row are not looked at.
void ExpectCSVRows(const AnsiString& name, const char* bytes, char separator, const CSVRows& rows) {
  Fixture f(1, 1, 0, 0);
  f.grid->SetCSVSeparator(separator);
  WriteBytes(name, bytes);
  f.grid->LoadFromCSV(name);
  ASSERT_EQ(f.grid->RowCount(), static_cast<int>(rows.size())) << bytes;
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<AnsiString> got = f.RowTexts(static_cast<int>(r));
    got.resize(rows[r].size());
    EXPECT_EQ(got, rows[r]) << bytes;
  }
}

TEST(GridCSV, MalformedQuotingLosesNoTextAndTheGridGrows) {
  TempDir dir;
  const AnsiString name = dir.File("q.csv");
  struct Case {
    const char* bytes;
    CSVRows rows;
  } cases[] = {
      {"\"abc,def\r\n", {{"abc", "def"}}},
      {"x,\"abc\r\n", {{"x", "abc"}}},
      {"\"a\"\"b\",5\"\r\n", {{"a\"b", "5\""}}},
      {"a\r\nb,c,d\r\n", {{"a", "", ""}, {"b", "c", "d"}}},
      {"\"multi\nline\",z\r\n", {{"multi\r\nline", "z"}}},
      {"a,b,\r\n", {{"a", "b"}}},
  };
  for (const Case& c : cases) ExpectCSVRows(name, c.bytes, ',', c.rows);
  TempDir d2;
  try {
    Fixture f(2, 2);
    f.grid->LoadFromCSV(d2.File("missing.csv"));
    ADD_FAILURE();
  } catch (const VIruRavaDuriv& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + d2.File("missing.csv"));
  }
}

// A quoted field may run over several lines of the file, whatever ends the
// file's lines; a quote mark that is never closed takes no line after it.
TEST(GridCSV, QuotedFieldsSpanLinesWithEitherLineEnd) {
  TempDir dir;
  const AnsiString name = dir.File("m.csv");
  struct Case {
    const char* bytes;
    char separator;  // 0: detected
    CSVRows rows;
  } cases[] = {
      {"a,\"x\ny,z\",b\nc,d,e\n", ',', {{"a", "x\r\ny,z", "b"}, {"c", "d", "e"}}},
      {"a,\"x\ny,z\",b\r\nc,d,e\r\n", ',', {{"a", "x\r\ny,z", "b"}, {"c", "d", "e"}}},
      {"a,\"x\r\ny\",b\r\nc,d,e\r\n", ',', {{"a", "x\r\ny", "b"}, {"c", "d", "e"}}},
      {"\"p\n\nq\",r\ns,t\n", ',', {{"p\r\n\r\nq", "r"}, {"s", "t"}}},
      {"\"say \"\"hi\"\"\nnow\",z\n", ',', {{"say \"hi\"\r\nnow", "z"}}},
      {"a,\"x\ny\"", ',', {{"a", "x\r\ny"}}},  // no final line break
      {"a,\"x\ny\"\nb,\"\n\"", ',', {{"a", "x\r\ny"}, {"b", "\r\n"}}},
      {"5\" disk,x\nb,y\n", ',', {{"5\" disk", "x"}, {"b", "y"}}},  // a mark inside a field opens nothing
      {"\"x\ny\";1\n\"z\nw\";2\n", 0, {{"x\r\ny", "1"}, {"z\r\nw", "2"}}},
      {"\"x\ny\"\n\"z\"\n", 0, {{"x\r\ny"}, {"z"}}},
      {"a,b\nc,\"d\ne,f\n", ',', {{"a", "b"}, {"c", "d"}, {"e", "f"}}},  // never closed
      {"a,b\r\nc,\"d\r\ne,f", ',', {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
      {"a,\"x\ny", ',', {{"a", "x"}, {"y"}}},
  };
  for (const Case& c : cases) ExpectCSVRows(name, c.bytes, c.separator, c.rows);
}

TEST(GridCSV, InsertAddsTheLinesAfterTheLastRowWhateverTheFixedRows) {
  TempDir dir;
  const AnsiString name = dir.File("i.csv");
  WriteBytes(name, "x,1\r\ny,2\r\nz,3\r\n");
  Fixture f(2, 10, 1, 1);
  f.grid->SetCells(1, 9, "last");
  f.grid->InsertFromCSV(name);
  EXPECT_EQ(f.grid->RowCount(), 13);
  EXPECT_EQ(f.grid->Cells(1, 9), "last");
  EXPECT_EQ(f.RowTexts(10), (std::vector<AnsiString>{"x", "1"}));
  EXPECT_EQ(f.RowTexts(12), (std::vector<AnsiString>{"z", "3"}));
}

// Random grids survive a save and a load in both formats, for texts made of
// the characters that need care (separators, quote marks, line breaks).
TEST(GridExchange, RandomGridsRoundTrip) {
  TempDir dir;
  std::mt19937 rng(1234);
  const std::vector<AnsiString> pieces = {"a", "b", ",", ";", "\"", " ", "\r\n", "x", "|", "#"};
  auto text = [&]() {
    AnsiString s;
    int n = static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
    return s;
  };
  for (int round = 0; round < 30; ++round) {
    const int cols = 1 + static_cast<int>(rng() % 6), rows = 1 + static_cast<int>(rng() % 6);
    Fixture f(cols, rows, 0, 0);
    f.grid->SetMultilinecells(true);
    for (int c = 0; c < cols; ++c)
      for (int r = 0; r < rows; ++r) f.grid->SetCells(c, r, text());
    const int mode = round % 3;
    if (mode == 1) f.grid->SetQuoteEveryCell(true);
    if (mode == 2) f.grid->SetCSVSeparator(';');
    f.grid->SaveToCSV(dir.File("r.csv"));
    f.grid->SaveToFile(dir.File("r.txt"));
    for (int form = 0; form < 2; ++form) {
      Fixture g(1, 1, 0, 0);
      g.grid->SetMultilinecells(true);
      g.grid->SetCSVSeparator(mode == 2 ? ';' : ',');
      if (form == 0)
        g.grid->LoadFromCSV(dir.File("r.csv"));
      else
        g.grid->LoadFromFile(dir.File("r.txt"));
      EXPECT_EQ(g.grid->RowCount(), rows);
      for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
          EXPECT_EQ(g.grid->Cells(c, r), f.grid->Cells(c, r)) << "form " << form << " round " << round;
    }
  }
}

// Files made on this system end their lines with LF alone; they load line
// by line, while the grid's own files (CR LF) keep an LF inside a cell.
TEST(GridExchange, LfEndedFilesLoadLineByLine) {
  TempDir dir;
  WriteBytes(dir.File("lf.csv"), "a;b\nc;\"d,e\"\n\"f\"\"\";g\n");
  Fixture f(1, 1, 0, 0);
  f.grid->LoadFromCSV(dir.File("lf.csv"));
  EXPECT_EQ(f.grid->RowCount(), 3);
  EXPECT_EQ(f.RowTexts(0), (std::vector<AnsiString>{"a", "b"}));
  EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"c", "d,e"}));
  EXPECT_EQ(f.RowTexts(2), (std::vector<AnsiString>{"f\"", "g"}));

  WriteBytes(dir.File("lf.txt"), "2,2\ncw 0,30\n0,0,a,b\n1,1,x\t\by\n");
  Fixture g(1, 1, 0, 0);
  g.grid->SetSaveFixedCells(true);
  g.grid->SetMultilinecells(true);
  g.grid->LoadFromFile(dir.File("lf.txt"));
  EXPECT_EQ(g.grid->ColWidths(0), 30);
  EXPECT_EQ(g.grid->Cells(0, 0), "a,b");
  EXPECT_EQ(g.grid->Cells(1, 1), "x\r\ny");
}

TEST(GridCSV, AFileOfManyLinesLoadsWhole) {
  TempDir dir;
  const AnsiString name = dir.File("big.csv");
  AnsiString bytes;
  const int lines = 50000;
  for (int i = 0; i < lines; ++i) bytes += IntToStr(i) + ",\"t," + IntToStr(i) + "\"\r\n";
  bytes += AnsiString(200000, 'w') + ",end\r\n";
  WriteBytes(name, bytes);
  Fixture f(1, 1, 0, 0);
  f.grid->LoadFromCSV(name);
  EXPECT_EQ(f.grid->RowCount(), lines + 1);
  EXPECT_EQ(f.grid->Cells(1, lines - 1), "t," + IntToStr(lines - 1));
  EXPECT_EQ(f.grid->Cells(0, lines).size(), 200000u);
  EXPECT_EQ(f.grid->Cells(1, lines), "end");
}

}  // namespace
