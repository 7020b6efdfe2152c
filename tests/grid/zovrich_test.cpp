// The rich-text cell editor: the row grows while typing but not past the
// grid's bottom, not while loading, Up and Down leave unless text wraps, and
// the text is stored when the focus returns to the grid.
#include "grid/zovrich.h"

#include "tests/grid/edittest.h"

namespace {

using edittest::EditFixture;
using edittest::Key;
using edittest::Pump;
using edittest::Type;
using gridtest::Render;

struct RichFixture : EditFixture {
  RichFixture() : EditFixture(3, 6) {
    Kind(edRichEdit);
    grid->SizeWhileTyping()->SetHeight(true);
    Goto(1, 2);
  }
};

TEST(RichCells, TheRowGrowsWhileTypingButStaysWithinTheGrid) {
  RichFixture f;
  const int before = f.grid->RowHeights(2);
  f.StartEdit();
  TZovRichEdit* re = f.grid->RichEditor();
  ASSERT_TRUE(re->Visible());
  for (int i = 0; i < 3; ++i) {
    Type("line");
    Key(Qt::Key_Return, "\r");
  }
  Pump();
  EXPECT_GT(f.grid->RowHeights(2), before);
  EXPECT_EQ(re->Height(), f.grid->RowHeights(2));
  // A grid only so high: the row never reaches past its bottom edge.
  f.grid->HideInplaceEdit();
  f.grid->SetRowHeights(2, before);
  f.grid->SetBounds(0, 0, 400, 120);
  f.StartEdit();
  for (int i = 0; i < 12; ++i) {
    Type("more");
    Key(Qt::Key_Return, "\r");
  }
  Pump();
  EXPECT_LT(f.grid->CellRect(1, 2).Top + f.grid->RowHeights(2), f.grid->Height());
}

TEST(RichCells, LoadingATallTextDoesNotGrowTheRow) {
  RichFixture f;
  f.grid->SetCells(1, 2, "one\r\ntwo\r\nthree\r\nfour\r\nfive");
  const int before = f.grid->RowHeights(2);
  f.StartEdit();
  Pump();
  EXPECT_EQ(f.grid->RowHeights(2), before);
  EXPECT_TRUE(f.grid->RichEditor()->Visible());
}

TEST(RichCells, UpAndDownLeaveUnlessTheTextWraps) {
  RichFixture f;
  f.grid->SetCells(1, 2, "a\r\nb");
  f.StartEdit();
  f.grid->RichEditor()->SetSelStart(3);
  Key(Qt::Key_Up);
  EXPECT_EQ(f.grid->Row(), 1) << "the grid moves";
  EXPECT_FALSE(f.grid->RichEditor()->Visible());
  EXPECT_EQ(f.grid->Cells(1, 2), "a\r\nb") << "the text, unchanged, stays as it was";

  f.grid->SetWordWrap(true);
  f.Goto(1, 2);
  f.StartEdit();
  f.grid->RichEditor()->SetSelStart(3);
  Key(Qt::Key_Up);
  EXPECT_EQ(f.grid->Row(), 2);
  EXPECT_TRUE(f.grid->RichEditor()->Visible());
  EXPECT_EQ(f.grid->RichEditor()->SelStart(), 1) << "the caret went up a line";
}

TEST(RichCells, FocusBackOnTheGridStoresTheRichText) {
  RichFixture f;
  int selectionChanges = 0;
  f.grid->OnRichEditSelectionChange = [&](TObject* s) {
    EXPECT_EQ(s, f.grid);
    ++selectionChanges;
  };
  f.StartEdit();
  Type("x2");
  TZovRichEdit* re = f.grid->RichEditor();
  re->SetSelStart(1);
  re->SetSelLength(1);
  re->SelSubscript();
  EXPECT_GT(selectionChanges, 0);
  f.grid->SetFocus();
  Pump();
  EXPECT_FALSE(re->Visible());
  const AnsiString stored = f.grid->Cells(1, 2);
  EXPECT_EQ(TextType(stored, false), ttRTF);
  EXPECT_NE(stored.find("\\dn4 2"), AnsiString::npos) << stored;
  re->SetSelStart(1);
  re->SetSelLength(1);
  re->SelNormal();
  EXPECT_EQ(re->SelOffset(), 0);
}

// A rich-text cell on the screen: its text drawn in its own colours (not its
// RTF source), in the selection's text colour when selected, measured as it
// shows and fitted by AutoSizeRow.
const char* kRedThenPlain =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
    "\\f0\\fs20\\cf1 Red words\\par\\cf0 plain second line\\par}";

int Reddish(const QImage& image, const TRect& r) {
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90) ++n;
    }
  return n;
}

TEST(RichCells, PaintInTheirOwnColoursAndMeasureAsTheyShow) {
  gridtest::Fixture f(4, 5);
  TRirIrovevEdod* g = f.grid;
  g->SetColWidths(1, 220);
  g->SetRowHeights(1, 60);
  g->SetCells(1, 1, kRedThenPlain);
  g->SetCells(1, 2, "{\\rtf1\\ansi\\fs20 only black\\par}");
  g->SetRow(3);
  QImage shot = Render(g);
  const TRect cell = g->CellRect(1, 1);
  EXPECT_GT(Reddish(shot, cell), 15);
  // The source's control words are not drawn: the text fits on two short lines.
  TPoint size = g->GetCellTextSize(1, 1);
  EXPECT_LT(size.X, 200);
  EXPECT_GT(size.Y, g->Canvas()->TextHeight("gh") * 2 - 4);
  EXPECT_LT(size.Y, g->Canvas()->TextHeight("gh") * 4);
  // Selected (and not the focused current cell): the text takes the selection's text colour.
  g->SetSelectionColor(clNavy);
  g->SetSelectionTextColor(clYellow);
  g->SelectRange(1, 1, 1, 2);
  shot = Render(g);
  const TRect second = g->CellRect(1, 2);
  int yellow = 0;
  for (int y = second.Top; y < second.Bottom; ++y)
    for (int x = second.Left; x < second.Right; ++x)
      if (shot.pixel(x, y) == qRgb(255, 255, 0)) ++yellow;
  EXPECT_GT(yellow, 5);
  EXPECT_EQ(Reddish(shot, cell), 0);  // coloured text too
  // ... unless the cell keeps its colours.
  g->SetSelectionRTFKeep(true);
  EXPECT_GT(Reddish(Render(g), cell), 15);
  // A narrow column wraps the rich text and AutoSizeRow fits it.
  g->SetColWidths(1, 60);
  g->SetWordWrap(true);
  g->AutoSizeRow(1);
  EXPECT_GT(g->RowHeights(1), size.Y);
  g->SetColWidths(1, 220);
  g->AutoSizeRow(1);
  EXPECT_LE(g->RowHeights(1), size.Y + 4);
}

}  // namespace
