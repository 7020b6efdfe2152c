// The in-place editing flow end to end: keys that start editing, the editor
// each kind gets, values going back into the cell at the real column under
// hidden and moved columns, validation vetoes, Escape, and cells that change
// under an open editor.
#include <QComboBox>
#include <QLineEdit>

#include "grid/editlink.h"
#include "grid/gridtext.h"
#include "grid/zovrich.h"
#include "tests/grid/edittest.h"

namespace {

using edittest::EditFixture;
using edittest::Focus;
using edittest::Key;
using edittest::Pump;
using edittest::Type;

TEST(GridEditFlow, TypingOnACellEditsItAndEnterStoresTheText) {
  EditFixture f(4, 4);
  f.grid->SetCells(1, 1, "old");
  f.Goto(1, 1);
  Type("new");
  TInplaceEdit* ed = f.grid->GetInplaceEditor();
  ASSERT_NE(ed, nullptr);
  EXPECT_TRUE(ed->Visible());
  EXPECT_NE(dynamic_cast<TZovInplaceEdit*>(ed), nullptr);
  EXPECT_EQ(ed->Text(), "new");
  Key(Qt::Key_Return, "\r");
  EXPECT_FALSE(ed->Visible());
  EXPECT_EQ(f.grid->Cells(1, 1), "new");
  EXPECT_FALSE(f.grid->EditActive());
}

TEST(GridEditFlow, EscapeGivesTheCellItsTextBack) {
  EditFixture f(4, 4);
  f.grid->SetCells(2, 2, "keep");
  f.Goto(2, 2);
  Type("xyz");
  EXPECT_EQ(f.grid->Cells(2, 2), "xyz");
  Key(Qt::Key_Escape, QString(QChar(27)));
  EXPECT_EQ(f.grid->Cells(2, 2), "keep");
  EXPECT_FALSE(f.grid->GetInplaceEditor()->Visible());

  // A spin editor too: Escape leaves the cell as it was.
  f.Kind(edSpinEdit);
  f.grid->SetCells(2, 2, "10");
  f.StartEdit();
  Key(Qt::Key_Up);
  EXPECT_EQ(f.grid->SpinEditor()->Text(), "11");
  Key(Qt::Key_Escape, QString(QChar(27)));
  EXPECT_FALSE(f.grid->SpinEditor()->Visible());
  EXPECT_EQ(f.grid->Cells(2, 2), "10");
}

// One editor kind: what the cell holds, what a user does in the editor, and
// what the cell holds afterwards (empty: unchanged).
struct KindCase {
  TEditorType kind;
  const char* cell;
  std::function<void(TRirIrovevEdod*)> act;
  const char* stored;
};

class GridEditKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(GridEditKinds, ShowsItsEditorAndStoresAtTheRealColumn) {
  const KindCase& c = GetParam();
  EditFixture f(5, 4);
  gridtext::FormatSettings() = gridtext::TFormatSettings{};
  // Real column 1 is hidden and the edited column moved behind its neighbour.
  f.grid->SetCells(1, 1, "hidden");
  f.grid->SetCells(2, 1, c.cell);
  f.grid->SetCells(3, 1, "neighbour");
  f.grid->HideColumn(1);
  f.grid->MoveColumn(1, 2);
  const int real = f.grid->RealColIndex(2);
  ASSERT_EQ(f.grid->Cells(real, 1), c.cell);
  f.grid->AddComboString("alpha");
  f.grid->AddComboString("beta");
  f.grid->AddComboString("gamma");
  f.Kind(c.kind);
  f.Goto(2, 1);
  f.StartEdit();
  EXPECT_TRUE(f.grid->EditActive());
  EXPECT_TRUE(f.grid->EditControlShowing());
  c.act(f.grid);
  // Focus back on the grid ends the edit.
  f.grid->SetFocus();
  Pump();
  EXPECT_FALSE(f.grid->EditControlShowing());
  EXPECT_EQ(f.grid->Cells(real, 1), c.stored);
  for (int col = 0; col < 5; ++col)
    if (col != real)
      EXPECT_TRUE(f.grid->Cells(col, 1) == "hidden" || f.grid->Cells(col, 1) == "neighbour" ||
                  f.grid->Cells(col, 1).empty())
          << col << ": " << f.grid->Cells(col, 1);
}

void TypeIn(const char* text) {
  Type(text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GridEditKinds,
    ::testing::Values(
        KindCase{edSpinEdit, "41", [](TRirIrovevEdod*) { Key(Qt::Key_Up); }, "42"},
        KindCase{edFloatSpinEdit, "1.5",
                 [](TRirIrovevEdod* g) {
                   g->SpinEditor()->SetIncrementFloat(0.25);
                   Key(Qt::Key_Up);
                 },
                 "1.75"},
        KindCase{edTimeSpinEdit, "10:00:00",
                 [](TRirIrovevEdod* g) {
                   g->SpinEditor()->SetSelStart(0);
                   Key(Qt::Key_Up);
                 },
                 "11:00:00"},
        KindCase{edDateSpinEdit, "1/31/2026",
                 [](TRirIrovevEdod* g) {
                   g->SpinEditor()->SetSelStart(0);  // the first part steps a day, whatever the date order
                   Key(Qt::Key_Down);
                 },
                 "1/30/2026"},
        KindCase{edComboEdit, "alpha", [](TRirIrovevEdod* g) { g->ComboEditor()->SetText("typed"); },
                 "typed"},
        KindCase{edComboList, "alpha", [](TRirIrovevEdod* g) { g->ComboEditor()->SetItemIndex(2); }, "gamma"},
        KindCase{edEditBtn, "abc", [](TRirIrovevEdod*) { TypeIn("x"); }, "x"},
        KindCase{edNumericEditBtn, "12", [](TRirIrovevEdod*) { TypeIn("7a"); }, "7"},
        KindCase{edFloatEditBtn, "1", [](TRirIrovevEdod*) { TypeIn("2.5.6"); }, "2.56"},
        KindCase{edUnitEditBtn, "12 kg", [](TRirIrovevEdod*) { TypeIn("13"); }, "13 kg"},
        KindCase{edDateEdit, "3/4/2026",
                 [](TRirIrovevEdod* g) { g->DateEditor()->SetDate(EncodeDate(2026, 5, 6)); }, "5/6/2026"},
        KindCase{edTimeEdit, "08:30:00",
                 [](TRirIrovevEdod* g) { g->DateEditor()->SetTime(EncodeTime(9, 15, 0, 0)); }, "09:15:00"},
        KindCase{edCheckBox, "label", [](TRirIrovevEdod* g) { g->CheckEditor()->Toggle(); }, "label"},
        KindCase{edButton, "press", [](TRirIrovevEdod*) { Key(Qt::Key_Space, " "); }, "press"}));

TEST(GridEditFlow, RichCellsStoreRichText) {
  EditFixture f(3, 3);
  f.Kind(edRichEdit);
  f.grid->SetCells(1, 1, "plain");
  f.Goto(1, 1);
  f.StartEdit();
  TZovRichEdit* re = f.grid->RichEditor();
  ASSERT_TRUE(re->Visible());
  EXPECT_EQ(re->PlainText(), "plain");
  EXPECT_EQ(re->SelLength(), 5) << "the whole text is selected";
  Type("rich");
  re->SetSelStart(1);
  re->SetSelLength(2);
  re->SelSuperscript();
  f.grid->HideInplaceEdit();
  const AnsiString stored = f.grid->Cells(1, 1);
  EXPECT_EQ(TextType(stored, false), ttRTF);
  EXPECT_NE(stored.find("\\up4 ic"), AnsiString::npos) << stored;
  // Opening it again shows the same text with the same raised letters.
  f.StartEdit();
  EXPECT_EQ(re->PlainText(), "rich");
  re->SetSelStart(1);
  EXPECT_EQ(re->SelOffset(), 40);
}

}  // namespace
