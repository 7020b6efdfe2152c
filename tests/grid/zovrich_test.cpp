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

}  // namespace
