// Text made elsewhere costs what it holds: a CSV file is read in a bounded
// number of passes over its bytes (however its fields and quote marks lie),
// a rich-text cell is read into its document once, not at every paint, and
// pasted text grows the grid once.
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <string>

#include "grid/exchange.h"
#include "grid/zovrich.h"
#include "tests/grid/exchangetest.h"

namespace {

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Separator detection, the count of records and the reading of fields each
// look at every character a bounded number of times: the characters the
// reader scans, counted, stay within a multiple of the file's size for files
// of 100,000 fields in one record, where looking from every field to the end
// of its record would scan billions.
TEST(GridStorage, CsvReadingScansEachByteABoundedNumberOfTimes) {
  gridtest::TempDir dir;
  constexpr size_t n = 100000;
  struct Case {
    const char* name;
    std::string bytes;
    int cols, rows;    // the grid's size after the load (fixed cells are saved too)
    size_t first = 0;  // the length of cell (0, 0), when it is checked
  } cases[] = {
      {"empty fields", Repeat(",", n) + "\r\n", int(n), 1},
      {"empty fields by another separator", Repeat(";", n) + "\r\n", int(n), 1},
      {"a quote mark in the first field", "a\"" + Repeat(",", n) + "\r\n", int(n), 1},
      {"quoted empty fields", Repeat("\"\",", n) + "\r\n", int(n), 1},
      {"quoted fields never closed", "\"" + Repeat(",\"\"", n) + "\r\n", 1 + int(n), 1},
      {"a quote mark open to the end", "\"" + Repeat("x\r\n", n), 3, int(n)},
      // Each line break of the field becomes CR LF in the cell, in one pass.
      {"a field of many lines", "\"" + Repeat("x\n", n / 2) + "\"\r\n", 3, 1, 3 * (n / 2)},
      {"ordinary records", Repeat("abc,defg,hi,\"j,k\",lmnop\r\n", n / 5), 5, int(n / 5)},
  };
  for (const Case& c : cases) {
    const AnsiString name = dir.File("hostile.csv");
    gridtest::WriteBytes(name, c.bytes);
    gridtest::Fixture f(3, 4);
    const uint64_t before = gridexchange::CSVCharsScanned();
    f.grid->LoadFromCSV(name);
    const uint64_t scanned = gridexchange::CSVCharsScanned() - before;
    EXPECT_LE(scanned, 40 * c.bytes.size()) << c.name;
    EXPECT_GE(scanned, c.bytes.size()) << c.name;
    EXPECT_EQ(f.grid->ColCount(), c.cols) << c.name;
    EXPECT_EQ(f.grid->RowCount(), c.rows) << c.name;
    if (c.first) {
      EXPECT_EQ(f.grid->Cells(0, 0).size(), c.first) << c.name;
    }
  }
}

// A grid file whose one cell is a long rich text: of many runs of their own
// format, or of many escaped characters. Every paint and measure of the cell
// takes the document read the first time (one more, in the selection's text
// colour, while the cell is selected); measuring, which needs the whole
// text, reads it once more; another text, or another font of the grid, is
// read anew.
TEST(GridStorage, ARichCellIsReadOnceForManyPaints) {
  gridtest::TempDir dir;
  const std::string runs = "{\\rtf1 " + Repeat("\\b x\\b0 y", 10000) + "}";
  const std::string escaped = "{\\rtf1 " + Repeat("\\u1078?", 40000) + "}";
  for (const std::string* text : {&runs, &escaped}) {
    const AnsiString name = dir.File("rich.grd");
    gridtest::WriteBytes(name, "3,3\r\n1,1," + *text + "\r\n");
    gridtest::Fixture f(3, 3);
    f.grid->LoadFromFile(name);
    ASSERT_TRUE(f.grid->Cells(1, 1) == *text);
    f.grid->SetColWidths(1, 400);
    f.grid->SetRowHeights(1, 60);
    f.grid->SetRow(2);
    const int64_t before = RichCellDocumentsBuilt();
    QImage shot;
    for (int i = 0; i < 3; ++i) shot = gridtest::Render(f.grid);
    EXPECT_EQ(RichCellDocumentsBuilt() - before, 1);
    // Measuring needs the whole text: read once more, and once only.
    (void)f.grid->GetCellTextSize(1, 1);
    (void)f.grid->GetCellTextSize(1, 1);
    gridtest::Render(f.grid);
    EXPECT_EQ(RichCellDocumentsBuilt() - before, 2);
    // The text is drawn (not its source): ink in the cell.
    const TRect cell = f.grid->CellRect(1, 1);
    int ink = 0;
    for (int y = cell.Top; y < cell.Bottom; ++y)
      for (int x = cell.Left; x < cell.Right; ++x) ink += shot.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
    EXPECT_GT(ink, 100);

    f.grid->SetSelectionColor(clNavy);
    f.grid->SetSelectionTextColor(clYellow);
    f.grid->SelectRange(1, 1, 1, 2);
    for (int i = 0; i < 3; ++i) gridtest::Render(f.grid);
    EXPECT_EQ(RichCellDocumentsBuilt() - before, 3);

    f.grid->SetCells(1, 1, "{\\rtf1 \\b other\\b0 }");
    gridtest::Render(f.grid);
    EXPECT_EQ(RichCellDocumentsBuilt() - before, 4);
    f.grid->Font()->SetSize(f.grid->Font()->Size() + 4);
    gridtest::Render(f.grid);
    EXPECT_EQ(RichCellDocumentsBuilt() - before, 5);
  }
}

// A cell shows what fits in it: painting a rich-text cell reads only the
// part of its text that can show there, so that a text ten times as long
// costs the same characters, and the cell looks exactly as it does drawn
// from the whole text (the document measuring reads), pixel for pixel.
TEST(GridStorage, PaintingARichCellReadsWhatTheCellShows) {
  gridtest::TempDir dir;
  struct Case {
    const char* name;
    std::string unit;  // repeated to make the text
    size_t count;
  } cases[] = {
      {"runs of their own format", "\\b x\\b0 y", 10000},
      {"words, sizes and paragraphs", "word \\i slanted\\i0  \\fs30 big\\fs20  tail\\par ", 2000},
      {"raised, lowered and small", "a\\super b\\nosupersub c\\sub d\\nosupersub \\fs8 e\\fs24 f ", 4000},
      {"escaped characters", "\\u1078?\\u1079? ", 20000},
      {"empty paragraphs", "\\par ", 20000},
  };
  for (const Case& c : cases) {
    int64_t built[2] = {0, 0};
    for (size_t times : {size_t{1}, size_t{10}}) {
      const std::string text = "{\\rtf1 " + Repeat(c.unit, c.count * times) + "}";
      gridtest::Fixture f(3, 3);
      f.grid->SetCells(1, 1, text.c_str());
      f.grid->SetColWidths(1, 300);
      f.grid->SetRowHeights(1, 150);
      f.grid->SetRow(2);
      const int64_t before = RichCellCharactersBuilt();
      const QImage shot = gridtest::Render(f.grid);
      built[times == 1 ? 0 : 1] = RichCellCharactersBuilt() - before;
      if (times != 1) continue;

      // The same cell drawn from the whole text.
      QTextDocument* whole = f.grid->RichCellDocument(1, 1);
      ASSERT_NE(whole, nullptr) << c.name;
      EXPECT_LT(built[0] * 2, whole->characterCount()) << c.name;
      // Measuring, after the paint, still sees all of the text.
      EXPECT_GT(f.grid->RichCellSize(1, 1, 300).Y, 4 * 150) << c.name;
      const TRect cell = f.grid->CellRect(1, 1);
      // The text's box: inside the cell's lines and two pixels of margin.
      const QRect inside(cell.Left + 3, cell.Top + 3, cell.Width() - 5, cell.Height() - 6);
      QImage expected = shot.copy();
      {
        QPainter p(&expected);
        p.fillRect(inside, Qt::white);
        p.setClipRect(inside);
        p.translate(inside.topLeft());
        whole->setTextWidth(inside.width());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, 0, inside.width(), inside.height());
        context.palette.setColor(QPalette::Text, ToQColor(f.grid->Font()->Color()));
        whole->documentLayout()->draw(&p, context);
      }
      int differing = 0, ink = 0;
      for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
          differing += shot.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
          ink += shot.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
        }
      EXPECT_EQ(differing, 0) << c.name;
      if (c.unit != "\\par ") {
        EXPECT_GT(ink, 100) << c.name;
      }
    }
    EXPECT_EQ(built[1], built[0]) << c.name;
  }
}

// A grid that counts its changes of size.
class TSizeCountingGrid : public TRirIrovevEdod {
 public:
  using TRirIrovevEdod::TRirIrovevEdod;
  int sizeChanges = 0;

 protected:
  void SizeChanged(int OldColCount, int OldRowCount) override {
    ++sizeChanges;
    TRirIrovevEdod::SizeChanged(OldColCount, OldRowCount);
  }
};

// Text pasted from elsewhere may hold far more fields or lines than the grid
// has: the grid grows once to the text's size (every growth costs what the
// whole grid holds), and the text lands where it did before.
TEST(GridStorage, APastedTextGrowsTheGridOnce) {
  struct Case {
    const char* name;
    std::string text;
    int cols, rows;
    int lastCol, lastRow;  // where the text's last field lands
  } cases[] = {
      {"a line of 60,000 fields", Repeat("\t", 59999) + "end", 60001, 3, 60000, 1},
      {"100,000 lines", Repeat("x\r\n", 99999) + "end\r\n", 3, 100001, 1, 100000},
  };
  gridtest::App();
  for (const Case& c : cases) {
    TForm form(nullptr);
    auto* g = gridtest::OnForm<TSizeCountingGrid>(form, 600, 400);
    g->SetColCount(3);
    g->SetRowCount(3);
    g->SetOptions(g->Options() + TGridOptions{goEditing});
    g->sizeChanges = 0;
    g->PasteText(1, 1, c.text.c_str());
    EXPECT_LE(g->sizeChanges, 2) << c.name;
    EXPECT_EQ(g->ColCount(), c.cols) << c.name;
    EXPECT_EQ(g->RowCount(), c.rows) << c.name;
    EXPECT_EQ(g->Cells(c.lastCol, c.lastRow), "end") << c.name;
  }
}

}  // namespace
