// The grid driven as a user drives it, through the window system's events
// (QTest at the top-level window; Qt finds the widget, keeps grabs and open
// pop-ups, moves the focus and tells when the mouse rests): the combo's list
// opened with the mouse and with Alt+Down, typing over a combo-edit cell, a
// cell hint on a resting mouse, one column border dragged over several moves,
// and bold in a rich-text cell.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QImage>
#include <QTextEdit>
#include <map>

#include "grid/gridedits.h"
#include "grid/htmlhint.h"
#include "grid/zovrich.h"
#include "tests/grid/gridtest.h"
#include "tests/grid/winput.h"

namespace {

using winput::Pump;

using winput::Wait;

// A grid on an active window, with editing on and the grid focused.
struct Desk : winput::Desk {
  Desk(int cols, int rows) : winput::Desk(cols, rows) {
    grid->SetOptions(grid->Options() + TGridOptions{goEditing});
    Activate();
  }
  void Kind(TEditorType t) {
    grid->OnGetEditorType = [t](TObject*, int, int, TEditorType& e) { e = t; };
  }
  void Colours() {
    for (const char* s : {"Red", "Green", "Blue", "Black"}) grid->AddComboString(s);
  }
  void Goto(int c, int r) {
    grid->SetCol(c);
    grid->SetRow(r);
    grid->SetFocus();
    Pump();
  }
};

// ---- the combo's list

TEST(DesktopCombo, TheListOpensUnderTheMouseAndTheThirdItemIsStored) {
  for (TEditorType kind : {edComboList, edComboEdit}) {
    SCOPED_TRACE(kind);
    Desk d(3, 4);
    d.Kind(kind);
    d.Colours();
    d.grid->SetCells(1, 1, "Red");
    d.Goto(1, 1);
    winput::Key(d.Viewport(), Qt::Key_F2);
    TGridCombo* combo = d.grid->ComboEditor();
    ASSERT_TRUE(combo->Visible());
    QComboBox* q = combo->Combo();
    // A press on the drop-down button at the combo's right end.
    winput::Click(q, QPoint(q->width() - 6, q->height() / 2));
    ASSERT_TRUE(Wait([&] { return combo->DroppedDown(); }));
    EXPECT_TRUE(d.grid->EditActive()) << "the open list is part of the editor";
    EXPECT_TRUE(combo->Visible());
    // The user points at the third item and clicks it.
    QAbstractItemView* list = q->view();
    QWidget* items = list->viewport();
    const QPoint third(items->width() / 2, list->visualRect(list->model()->index(2, 0)).center().y());
    winput::Move(items, third);
    winput::Click(items, third);
    ASSERT_TRUE(Wait([&] { return !combo->DroppedDown(); }));
    EXPECT_TRUE(combo->Visible()) << "a choice keeps the editor open";
    EXPECT_EQ(combo->Text(), "Blue");
    EXPECT_TRUE(combo->Focused());
    winput::Key(d.Viewport(), Qt::Key_Return);
    EXPECT_FALSE(combo->Visible());
    EXPECT_EQ(d.grid->Cells(1, 1), "Blue");
  }
}

TEST(DesktopCombo, AltDownOpensTheListWhoseKeysChooseAndEndTheEdit) {
  Desk d(4, 4);
  d.Kind(edComboList);
  d.Colours();
  d.grid->SetCells(1, 1, "Red");
  d.Goto(1, 1);
  winput::Key(d.Viewport(), Qt::Key_F2);
  TGridCombo* combo = d.grid->ComboEditor();
  ASSERT_TRUE(combo->Visible());
  winput::Key(d.Viewport(), Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(Wait([&] { return combo->DroppedDown(); }));
  EXPECT_TRUE(d.grid->EditActive());
  // Down twice moves in the list; Enter takes the item and ends the edit.
  winput::Key(d.Viewport(), Qt::Key_Down);
  winput::Key(d.Viewport(), Qt::Key_Down);
  EXPECT_TRUE(combo->DroppedDown());
  winput::Key(d.Viewport(), Qt::Key_Return);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_FALSE(combo->Visible());
  EXPECT_EQ(d.grid->Cells(1, 1), "Blue");
  EXPECT_TRUE(d.grid->Focused());

  // With the list open, Right moves the grid on and ends the edit there.
  winput::Key(d.Viewport(), Qt::Key_F2);
  winput::Key(d.Viewport(), Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(Wait([&] { return combo->DroppedDown(); }));
  winput::Key(d.Viewport(), Qt::Key_Right);
  EXPECT_FALSE(combo->Visible());
  EXPECT_EQ(d.grid->Col(), 2);
  EXPECT_EQ(d.grid->Cells(1, 1), "Blue");
}

TEST(DesktopCombo, DirectComboDropOpensTheListWithTheEditor) {
  Desk d(3, 4);
  d.Kind(edComboList);
  d.Colours();
  d.grid->MouseActions()->SetDirectComboDrop(true);
  d.Goto(1, 1);
  winput::Key(d.Viewport(), Qt::Key_F2);
  TGridCombo* combo = d.grid->ComboEditor();
  ASSERT_TRUE(Wait([&] { return combo->DroppedDown(); }));
  EXPECT_TRUE(combo->Visible());
  EXPECT_TRUE(d.grid->EditActive());
  // Escape closes the list and ends the edit, the cell as it was.
  winput::Key(d.Viewport(), Qt::Key_Escape);
  EXPECT_FALSE(combo->Visible());
  EXPECT_EQ(d.grid->Cells(1, 1), "");
}

TEST(DesktopCombo, TypingOnAComboEditCellReplacesItsText) {
  Desk d(3, 4);
  d.Kind(edComboEdit);
  d.Colours();
  d.grid->SetCells(1, 1, "Red");
  d.Goto(1, 1);
  winput::Type(d.Viewport(), "Green");
  TGridCombo* combo = d.grid->ComboEditor();
  ASSERT_TRUE(combo->Visible());
  EXPECT_EQ(combo->Text(), "Green");
  winput::Key(d.Viewport(), Qt::Key_Return);
  EXPECT_EQ(d.grid->Cells(1, 1), "Green");
}

// ---- hints

TEST(DesktopHints, ARestingMouseShowsTheCellHintOncePerCell) {
  Desk d(4, 4);
  const AnsiString text = "A long text that does not fit into its column";
  d.grid->SetCells(1, 1, text);
  d.grid->SetShowHint(true);
  d.grid->SetHintShowLargeText(true);
  int asked = 0;
  AnsiString told;
  d.grid->OnGridHint = [&](TObject*, int r, int c, AnsiString& s) {
    ++asked;
    told = s;
    EXPECT_EQ(c, asked == 1 ? 1 : 2);
    EXPECT_EQ(r, 1);
  };
  // Each time the window system says the mouse rests.
  struct Rests : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::ToolTip) ++count;
      return false;
    }
  } rests;
  d.Viewport()->installEventFilter(&rests);

  winput::Move(d.Viewport(), d.Center(1, 1));
  ASSERT_TRUE(Wait([&] { return d.grid->HintWindow() && d.grid->HintWindow()->Visible(); }));
  THintWindow* hint = d.grid->HintWindow();
  EXPECT_NE(dynamic_cast<THTMLHintWindow*>(hint), nullptr);
  EXPECT_EQ(hint->Caption(), text);
  EXPECT_EQ(told, text);
  EXPECT_EQ(asked, 1);
  // The large-text hint lies over the cell, from its top-left corner.
  const TRect cell = d.grid->CellRect(1, 1);
  const TPoint corner = d.grid->ClientToScreen(Point(cell.Left, cell.Top));
  EXPECT_EQ(hint->Left(), corner.X);
  EXPECT_EQ(hint->Top(), corner.Y);

  // Resting again in the same cell asks nothing more.
  const int before = rests.count;
  winput::Move(d.Viewport(), d.Center(1, 1) + QPoint(3, 0));
  ASSERT_TRUE(Wait([&] { return rests.count > before; }));
  EXPECT_EQ(asked, 1);

  // Another cell takes the hint away; resting there asks about that cell.
  winput::Move(d.Viewport(), d.Center(2, 1));
  EXPECT_FALSE(hint->Visible());
  ASSERT_TRUE(Wait([&] { return asked == 2; }));
  EXPECT_EQ(told, "");
  EXPECT_FALSE(hint->Visible()) << "nothing to show for a short text";
  d.Viewport()->removeEventFilter(&rests);
}

// ---- sizing

TEST(DesktopSizing, OneBorderDragEndsOnceAndItsHintGoesAtTheRelease) {
  Desk d(4, 4);
  d.grid->SetOptions(d.grid->Options() + TGridOptions{goColSizing});
  d.grid->SetHintShowSizing(true);
  std::vector<int> ends;
  d.grid->OnEndColumnSize = [&](TObject*, int c) { ends.push_back(c); };
  const int start = d.grid->ColWidths(1);
  const TRect header = d.grid->CellRect(1, 0);
  QPoint at(header.Right, (header.Top + header.Bottom) / 2);
  winput::Press(d.Viewport(), at);
  for (int step = 0; step < 6; ++step) {
    at += QPoint(5, 0);
    winput::Move(d.Viewport(), at);
  }
  EXPECT_TRUE(ends.empty()) << "the sizing has not ended yet";
  THTMLHintWindow* hint = d.grid->SizingHint();
  EXPECT_TRUE(hint->Visible());
  EXPECT_EQ(hint->Caption(), "cw=<b>" + IntToStr(start + 30) + "</b>");
  winput::Release(d.Viewport(), at);
  EXPECT_EQ(ends, std::vector<int>{1});
  EXPECT_EQ(d.grid->ColWidths(1), start + 30);
  EXPECT_FALSE(hint->Visible()) << "the hint goes with the button";
}

// ---- rich text

// The strokes of the text in a rectangle of an image: the pixels far from
// the background (the rectangle's commonest colour), whatever the colours.
int Ink(const QImage& image, const QRect& r) {
  std::map<QRgb, int> seen;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++seen[image.pixel(x, y)];
  QRgb background = 0;
  int most = 0;
  for (const auto& [rgb, n] : seen)
    if (n > most) {
      most = n;
      background = rgb;
    }
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (std::abs(qGray(image.pixel(x, y)) - qGray(background)) > 96) ++n;
  return n;
}

TEST(DesktopRichText, BoldInAnRtfCellIsDrawnBoldInTheCellAndInTheEditor) {
  // The grid's own font first, then each face the forms name.
  const std::pair<const char*, int> fonts[] = {
      {"", 0}, {"Tahoma", 10}, {"Arial", 10}, {"Times New Roman", 10}, {"MS Sans Serif", 8}};
  for (const auto& [name, size] : fonts) {
    SCOPED_TRACE(name);
    Desk d(3, 4);
    if (*name) {
      d.grid->Font()->SetName(name);
      d.grid->Font()->SetSize(size);
    }
    d.grid->SetColWidths(1, 200);
    d.grid->SetCells(1, 1, "{\\rtf1\\ansi {\\b Bold} plain\\par}");
    d.grid->SetCells(1, 2, "{\\rtf1\\ansi Bold plain\\par}");
    d.Goto(2, 3);
    QImage shot = gridtest::Render(d.grid);
    // The first word's strokes, in both cells: bold ones are clearly heavier.
    QFontMetrics fm(d.grid->Font()->ToQFont());
    auto word = [&](int r) {
      const TRect rc = d.grid->CellRect(1, r);
      return QRect(rc.Left + 2, rc.Top + 1, fm.horizontalAdvance("Bold"), rc.Height() - 2);
    };
    const int bold = Ink(shot, word(1)), plain = Ink(shot, word(2));
    EXPECT_GT(plain, 0);
    EXPECT_GT(bold * 10, plain * 11) << "bold " << bold << " plain " << plain;

    // In the rich editor the word stays bold too. The editor opens with its
    // text selected; the caret goes to the end so that the word is read in
    // the editor's own colours, not the selection's.
    d.Kind(edRichEdit);
    auto edited = [&](int r) {
      d.Goto(1, r);
      winput::Key(d.Viewport(), Qt::Key_F2);
      TZovRichEdit* editor = d.grid->RichEditor();
      EXPECT_TRUE(editor->Visible());
      editor->SetSelStart(static_cast<int>(editor->PlainText().size()));
      QImage image = editor->Handle()->grab().toImage();
      winput::Key(d.Viewport(), Qt::Key_Escape);
      d.grid->HideInplaceEdit();
      return image;
    };
    const QImage boldEdit = edited(1), plainEdit = edited(2);
    QFont heavy = d.grid->Font()->ToQFont();
    heavy.setBold(true);
    const QRect first(0, 0, QFontMetrics(heavy).horizontalAdvance("Bold") + 3, boldEdit.height());
    const int boldInk = Ink(boldEdit, first), plainInk = Ink(plainEdit, first);
    EXPECT_GT(plainInk, 0);
    EXPECT_GT(boldInk * 10, plainInk * 11) << "bold " << boldInk << " plain " << plainInk;
  }
}

}  // namespace
