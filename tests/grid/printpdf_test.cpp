// A grid printed to the PDF printer and read back with Poppler: every cell's
// text exactly once, rows in order, nothing outside the printable area, the
// title centred on it, a page number on every page, and as many pages as
// were announced before printing; in portrait and landscape, at natural size
// and fitted to the page, and for long grids with merged and multi-line cells.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "tests/grid/exchangetest.h"
#include "tests/grid/printhelper.h"

namespace {

using gridtest::Fixture;
using gridtest::PrintedGrid;
using pdftest::Word;

// The text of cell (c, r): one word that no other cell holds.
AnsiString Token(int c, int r) {
  char b[24];
  std::snprintf(b, sizeof b, "C%dR%04d", c, r);
  return b;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A word where a reader finds it: its page (0-based) and box.
struct Placed {
  size_t page;
  Word word;
};

// Every word of the document in reading order: page by page, top to bottom,
// left to right.
std::vector<Placed> Reading(const PrintedGrid& out) {
  std::vector<Placed> all;
  for (size_t p = 0; p < out.pages.size(); ++p)
    for (const Word& w : out.pages[p].words) all.push_back(Placed{p, w});
  std::stable_sort(all.begin(), all.end(), [](const Placed& a, const Placed& b) {
    if (a.page != b.page) return a.page < b.page;
    if (std::abs(a.word.top - b.word.top) > 1) return a.word.top < b.word.top;
    return a.word.left < b.word.left;
  });
  return all;
}

constexpr const char* kTitle = "Ledger";

// What every printed grid shows, whatever its layout: the pages announced,
// each with its number (k/N) and the centred title, every word inside the
// printable area, every word of the printed cells exactly once and column
// 0's rows in order.
void ExpectWholeGrid(TRirIrovevEdod* g, const PrintedGrid& out) {
  ASSERT_GT(out.announced, 0);
  ASSERT_EQ(static_cast<int>(out.pages.size()), out.announced) << "pages printed against pages announced";
  const int n = out.announced;
  int outside = 0;
  for (size_t p = 0; p < out.pages.size(); ++p) {
    const pdftest::Page& page = out.pages[p];
    for (const Word& w : page.words)
      if (!out.printable.Holds(w, 1.0) && ++outside <= 5)
        ADD_FAILURE() << "page " << p + 1 << ": \"" << w.text << "\" at " << w.left << "," << w.top << "-"
                      << w.right << "," << w.bottom << " outside the printable area " << out.printable.left
                      << "," << out.printable.top << "-" << out.printable.right << ","
                      << out.printable.bottom;
    const std::string number = n > 1 ? std::to_string(p + 1) + "/" + std::to_string(n) : "1";
    EXPECT_EQ(page.Find(number).size(), 1u) << "page number " << number << " on page " << p + 1;
    const std::vector<Word> title = page.Find(kTitle);
    ASSERT_EQ(title.size(), 1u) << "title on page " << p + 1;
    EXPECT_NEAR(title[0].CentreX(), out.printable.CentreX(), 1.0) << "title centred on page " << p + 1;
  }
  EXPECT_EQ(outside, 0);

  // The words the cells print: base cells and cells of no merge.
  std::map<std::string, int> expected;
  for (int r = 0; r < g->RowCount(); ++r)
    for (int c = 0; c < g->ColCount(); ++c)
      if (!g->IsMergedCell(c, r) || g->IsBaseCell(c, r))
        for (const std::string& w : Words(g->Cells(c, r))) ++expected[w];
  std::map<std::string, int> printed;
  std::vector<std::string> firstColumn;
  for (const Placed& p : Reading(out)) {
    if (p.word.text == kTitle || p.word.text.find('/') != std::string::npos) continue;
    ++printed[p.word.text];
    if (p.word.text.rfind("C0R", 0) == 0) firstColumn.push_back(p.word.text);
  }
  int wrong = 0;
  for (const auto& [word, count] : expected)
    if (printed[word] != count && ++wrong <= 5)
      ADD_FAILURE() << "\"" << word << "\" printed " << printed[word] << " times, not " << count;
  for (const auto& [word, count] : printed)
    if (!expected.count(word) && ++wrong <= 5) ADD_FAILURE() << "\"" << word << "\" printed but in no cell";
  EXPECT_EQ(wrong, 0);
  std::vector<std::string> rows;
  for (int r = 0; r < g->RowCount(); ++r) rows.push_back(Token(0, r));
  EXPECT_TRUE(firstColumn == rows) << "the first column's rows are not all there, once and in order";
}

void Label(Fixture& f) {
  TPrintSettings* ps = f.grid->PrintSettings();
  ps->SetTitle(ppTopCenter);
  ps->SetTitleText(kTitle);
  ps->SetPageNr(ppBottomRight);
  ps->SetBorders(pbSingle);
}

TEST(GridPrintPdf, EveryRowOncePerPageInThePrintableArea) {
  struct Case {
    const char* name;
    TPrinterOrientation orientation;
    TFitToPage fit;
    int padding;  // characters that widen each cell beyond the page when fitting
  } cases[] = {
      {"portrait", poPortrait, fpNever, 0},
      {"landscape", poLandscape, fpNever, 0},
      {"portrait fitted", poPortrait, fpAlways, 40},
      {"landscape fitted", poLandscape, fpAlways, 50},
  };
  gridtest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(4, 400, 0, 0);
    for (int r = 0; r < 400; ++r)
      for (int col = 0; col < 4; ++col)
        f.grid->SetCells(col, r, Token(col, r) + (c.padding ? " " + AnsiString(size_t(c.padding), 'w') : ""));
    Label(f);
    f.grid->PrintSettings()->SetOrientation(c.orientation);
    f.grid->PrintSettings()->SetFitToPage(c.fit);
    std::set<std::pair<int, int>> sizes;  // what each drawn page was laid out on
    f.grid->OnPrintPage = [&](TObject*, TCanvas*, int, int W, int B) { sizes.emplace(W, B); };
    const PrintedGrid out =
        gridtest::PrintToPdf(f.grid, dir.File((std::string("rows-") + c.name + ".pdf").c_str()));
    f.grid->OnPrintPage = nullptr;
    ExpectWholeGrid(f.grid, out);
    // Every page is the printable area in tenths of a millimetre.
    const auto tenths = [](double points) { return static_cast<int>(std::lround(points / 72 * 254)); };
    EXPECT_EQ(sizes, (std::set<std::pair<int, int>>{{tenths(out.printable.right - out.printable.left),
                                                     -tenths(out.printable.bottom - out.printable.top)}}));
    ASSERT_FALSE(out.pages.empty());
    // The sheets turn with the job, and fitting makes one strip of a grid
    // wider than the page.
    EXPECT_EQ(out.pages[0].width > out.pages[0].height, c.orientation == poLandscape);
    EXPECT_GT(out.pages.size(), 1u);
  }
}

TEST(GridPrintPdf, LongGridWithMergedAndMultiLineCells) {
  Fixture f(4, 2000, 0, 0);
  TRirIrovevEdod* g = f.grid;
  g->SetMultilinecells(true);
  for (int r = 0; r < 2000; ++r)
    for (int c = 0; c < 4; ++c) g->SetCells(c, r, Token(c, r));
  for (int r = 0; r < 2000; ++r) {
    // Second and third lines in some cells make rows of three heights.
    if (r % 5 == 0) g->SetCells(1, r, Token(1, r) + "\r\nL" + Token(1, r));
    if (r % 9 == 0) g->SetCells(2, r, Token(2, r) + "\r\nL" + Token(2, r) + "\r\nM" + Token(2, r));
    // Merges across two columns, and down three rows (across page ends too).
    if (r % 7 == 3) g->MergeCells(2, r, 2, 1);
    if (r % 11 == 1 && r + 2 < 2000) g->MergeCells(3, r, 1, 3);
  }
  Label(f);
  gridtest::TempDir dir;
  const PrintedGrid out = gridtest::PrintToPdf(g, dir.File("long.pdf"));
  ExpectWholeGrid(g, out);
  EXPECT_GT(out.pages.size(), 20u);
}

}  // namespace
