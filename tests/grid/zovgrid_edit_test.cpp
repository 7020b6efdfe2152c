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

// Typing on a selected cell opens the default TZovInplaceEdit with the typed text replacing the
// old one. Return hides it, stores the text and ends editing.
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

// The text editor writes into the cell as the user types, so the cell already reads "xyz". Escape
// puts back the text from before the edit. The spin editor does not write while open: Up shows 11
// only in the editor, and Escape leaves the cell at 10.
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
  // Runs while the editor is open; it gets the grid so it can reach the editor of its kind.
  std::function<void(TRirIrovevEdod*)> act;
  const char* stored;
};

class GridEditKinds : public ::testing::TestWithParam<KindCase> {};

// Format settings are reset so dates, times and numbers use the defaults the expected strings
// assume. With real column 1 hidden and moved, display column 2 maps to a real column that
// RealColIndex reports. The value must land there and nowhere else.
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
  // The combo strings are used only by the combo kinds; alpha, beta and gamma are items 0 to 2.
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
  // Pump lets the focus change run, which is what hides the editor and stores the value.
  Pump();
  EXPECT_FALSE(f.grid->EditControlShowing());
  EXPECT_EQ(f.grid->Cells(real, 1), c.stored);
  // Every other column in row 1 must still hold its own text or nothing, so the edited value
  // cannot have gone to a neighbour.
  for (int col = 0; col < 5; ++col) {
    if (col == real) continue;
    const AnsiString t = f.grid->Cells(col, 1);
    EXPECT_TRUE(t == "hidden" || t == "neighbour" || t.empty()) << col << ": " << t;
  }
}

void TypeIn(const char* text) {
  Type(text);
}

// The cases cover several editor kinds. A numeric button editor drops the letter ("7a" gives "7").
// A float editor keeps only the first decimal point ("2.5.6" gives "2.56"). A unit editor replaces
// the number and keeps "kg". Toggling a check box or pressing a button leaves the cell text as it
// was.
INSTANTIATE_TEST_SUITE_P(
    Table, GridEditKinds,
    ::testing::Values(
        KindCase{edSpinEdit, "41", [](TRirIrovevEdod*) { Key(Qt::Key_Up); }, "42"},
        KindCase{edFloatSpinEdit, "1.5",
                 [](TRirIrovevEdod* g) {
                   // With an increment of 0.25, one Up from 1.5 gives 1.75.
                   g->SpinEditor()->SetIncrementFloat(0.25);
                   Key(Qt::Key_Up);
                 },
                 "1.75"},
        KindCase{edTimeSpinEdit, "10:00:00",
                 [](TRirIrovevEdod* g) {
                   // With the caret at 0, the time spin steps the hour, so 10:00:00 goes to
                   // 11:00:00.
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

// The validator refuses exactly "bad". The edit-button editor stays open on Enter and reloads the
// stored "ok", with the caret at 2, the end of that text. Selecting all and typing a valid text
// stores it. The text editor reloads "ok" into both the cell and the editor.
TEST(GridEditFlow, ValidationVetoKeepsTheEditorOpenWithTheStoredText) {
  EditFixture f(4, 4);
  f.grid->SetCells(1, 1, "ok");
  f.grid->OnCellValidate = [](TObject*, int, int, AnsiString& v, bool& valid) { valid = v != "bad"; };
  // An edit-button editor: Enter with a refused value stays, with the stored text.
  f.Kind(edEditBtn);
  f.Goto(1, 1);
  f.StartEdit();
  TGridEditBtn* e = f.grid->EditBtnEditor();
  Type("bad");
  Key(Qt::Key_Return, "\r");
  EXPECT_TRUE(e->Visible());
  EXPECT_EQ(e->Text(), "ok");
  EXPECT_EQ(e->SelStart(), 2) << "the caret goes to the end";
  EXPECT_EQ(f.grid->Cells(1, 1), "ok");
  e->SelectAll();
  Type("fine");
  Key(Qt::Key_Return, "\r");
  EXPECT_FALSE(e->Visible());
  EXPECT_EQ(f.grid->Cells(1, 1), "fine");

  // The text editor: Enter with a refused value reloads the stored text.
  f.Kind(edNormal);
  f.Goto(2, 2);
  f.grid->SetCells(2, 2, "ok");
  Type("bad");
  Key(Qt::Key_Return, "\r");
  EXPECT_EQ(f.grid->Cells(2, 2), "ok");
  EXPECT_EQ(f.grid->GetInplaceEditor()->Text(), "ok");
}

// Which editors take the character typed on the grid that started editing.
struct CharCase {
  TEditorType kind;
  bool taken;
};

class GridEditFirstChar : public ::testing::TestWithParam<CharCase> {};

// Typing "7" on the grid both starts editing and is offered to the editor. The list combo, date,
// time, check box and button do not show it, even though "7" is one of the combo items.
TEST_P(GridEditFirstChar, ReachesTheEditorsThatTakeText) {
  EditFixture f(3, 3);
  f.grid->AddComboString("one");
  f.grid->AddComboString("7");
  f.Kind(GetParam().kind);
  f.Goto(1, 1);
  Type("7");
  ASSERT_TRUE(f.grid->EditActive());
  AnsiString text;
  // Each kind is read through its own editor. Date and time editors are read by formatting the
  // value that matches their kind. Check boxes and buttons are read by caption, and the default
  // branch serves edButton.
  switch (GetParam().kind) {
    case edSpinEdit:
      text = f.grid->SpinEditor()->Text();
      break;
    case edEditBtn:
      text = f.grid->EditBtnEditor()->Text();
      break;
    case edUnitEditBtn:
      text = f.grid->UnitEditor()->Text();
      break;
    case edComboEdit:
    case edComboList:
      text = f.grid->ComboEditor()->Text();
      break;
    case edRichEdit:
      text = f.grid->RichEditor()->PlainText();
      break;
    case edDateEdit:
    case edTimeEdit:
      text = f.grid->DateEditor()->Kind() == dtkTime ? TimeToStrLocale(f.grid->DateEditor()->Time())
                                                     : DateToStrLocale(f.grid->DateEditor()->Date());
      break;
    case edCheckBox:
      text = f.grid->CheckEditor()->Caption();
      break;
    default:
      text = f.grid->ButtonEditor()->Caption();
  }
  EXPECT_EQ(text == "7", GetParam().taken) << text;
}

INSTANTIATE_TEST_SUITE_P(Table, GridEditFirstChar,
                         ::testing::Values(CharCase{edSpinEdit, true}, CharCase{edEditBtn, true},
                                           CharCase{edUnitEditBtn, true}, CharCase{edComboEdit, true},
                                           CharCase{edRichEdit, true}, CharCase{edComboList, false},
                                           CharCase{edDateEdit, false}, CharCase{edTimeEdit, false},
                                           CharCase{edCheckBox, false}, CharCase{edButton, false}));

// Each text is one its editor cannot show: no number, no date, more decimals than the float format
// writes, or an item not in the list. Opening and leaving without a change must keep the cell byte
// for byte.
TEST(GridEditFlow, ACellLeftUnchangedKeepsWhatTheEditorCouldNotShow) {
  EditFixture f(3, 3);
  // No number for the spin, no date for the picker, more decimals than the
  // float format writes: opening and leaving the editor changes none of them.
  const std::pair<TEditorType, const char*> cases[] = {{edSpinEdit, "abc"},
                                                       {edDateEdit, "someday"},
                                                       {edFloatSpinEdit, "1.23456"},
                                                       {edComboList, "not listed"}};
  f.grid->AddComboString("listed");
  for (const auto& [kind, text] : cases) {
    f.Kind(kind);
    f.grid->SetCells(1, 1, text);
    f.Goto(1, 1);
    f.StartEdit();
    EXPECT_TRUE(f.grid->EditControlShowing()) << kind;
    f.grid->SetFocus();
    Pump();
    EXPECT_FALSE(f.grid->EditControlShowing());
    EXPECT_EQ(f.grid->Cells(1, 1), text) << kind;
  }
}

// Both focus loss and Enter store the spin value within the editor's limits in this fixture: 500
// is stored as 100, and -7 as 0.
TEST(GridEditFlow, ASpinValueBeyondItsLimitsIsStoredWithinThem) {
  EditFixture f(3, 3);
  f.Kind(edSpinEdit);
  f.grid->SetCells(1, 1, "5");
  f.Goto(1, 1);
  f.StartEdit();
  Type("500");
  f.grid->SetFocus();
  Pump();
  EXPECT_EQ(f.grid->Cells(1, 1), "100");
  f.StartEdit();
  Type("-7");
  Key(Qt::Key_Return, "\r");
  EXPECT_EQ(f.grid->Cells(1, 1), "0");
}

// The editor is open on row 3 when row 1 is removed. The edited text is then stored in no row, so
// the column reads "", row2, row3, row4. The same editor works again for the next cell.
TEST(GridEditFlow, RowsGoneUnderAnOpenEditorTakeNoValue) {
  EditFixture f(3, 5);
  for (int r = 1; r < 5; ++r) f.grid->SetCells(1, r, "row" + IntToStr(r));
  f.Kind(edEditBtn);
  f.Goto(1, 3);
  f.StartEdit();
  Type("edited");
  // The application removes a row while the editor is open.
  f.grid->RemoveRows(1, 1);
  f.grid->SetFocus();
  Pump();
  EXPECT_FALSE(f.grid->EditControlShowing());
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "row2", "row3", "row4"}));
  // The editor is as good as new for the next cell.
  f.Goto(1, 2);
  f.StartEdit();
  Type("next");
  Key(Qt::Key_Return, "\r");
  EXPECT_EQ(f.grid->Cells(1, 2), "next");
}

// Hiding the edited column closes the editor and stores "new" in real column 2, leaving columns 1
// and 3 untouched. Hiding the edited row stores "row" in row 2, not in row 3.
TEST(GridEditFlow, HidingTheEditedColumnOrRowStoresTheValueWhereItBelongs) {
  EditFixture f(4, 5);
  f.Kind(edEditBtn);
  for (int c = 1; c < 4; ++c) f.grid->SetCells(c, 2, "c" + IntToStr(c));
  f.Goto(2, 2);
  f.StartEdit();
  Type("new");
  f.grid->HideColumn(2);
  EXPECT_FALSE(f.grid->EditControlShowing());
  EXPECT_EQ(f.grid->Cells(2, 2), "new");
  EXPECT_EQ(f.grid->Cells(1, 2), "c1");
  EXPECT_EQ(f.grid->Cells(3, 2), "c3");
  f.grid->UnHideColumn(2);
  f.Goto(2, 2);
  f.StartEdit();
  Type("row");
  f.grid->HideRow(2);
  EXPECT_FALSE(f.grid->EditControlShowing());
  f.grid->UnHideRow(2);
  EXPECT_EQ(f.grid->Cells(2, 2), "row");
  EXPECT_EQ(f.grid->Cells(2, 3), "");
}

// Cells (1,1) to (2,2) are merged, so CellRect(1,1) spans both columns. The spin editor is 1 pixel
// smaller than that rectangle each way, and the button editor 1 pixel larger (extra 2). For a
// 100-pixel-wide rectangle that gives 99 and 101.
TEST(GridEditFlow, MergedCellsAreEditedOverTheirWholeArea) {
  EditFixture f(5, 5);
  f.grid->MergeCells(1, 1, 2, 2);
  f.Goto(1, 1);
  const TRect r = f.grid->CellRect(1, 1);
  for (TEditorType kind : {edSpinEdit, edButton}) {
    f.Kind(kind);
    f.StartEdit();
    TWinControl* ed =
        kind == edSpinEdit ? static_cast<TWinControl*>(f.grid->SpinEditor()) : f.grid->ButtonEditor();
    const int extra = kind == edButton ? 2 : 0;
    EXPECT_EQ(ed->Width(), r.Right - r.Left - 1 + extra);
    EXPECT_EQ(ed->Height(), r.Bottom - r.Top - 1 + extra);
    EXPECT_GT(ed->Width(), f.grid->ColWidths(1) + f.grid->ColWidths(2) - 2) << "wider than one column";
    f.grid->HideInplaceEdit();
  }
}

// Scrolling the edited cell away hides the spin editor and stores its stepped value, 1 to 2.
TEST(GridEditFlow, ScrollingHidesAControlEditorAndStoresItsValue) {
  EditFixture f(3, 60);
  f.Kind(edSpinEdit);
  f.grid->SetCells(1, 1, "1");
  f.Goto(1, 1);
  f.StartEdit();
  Key(Qt::Key_Up);
  f.grid->SetTopRow(20);
  EXPECT_FALSE(f.grid->SpinEditor()->Visible());
  EXPECT_EQ(f.grid->Cells(1, 1), "2");
}

// edDataCheckBox and edCustom show no control and leave EditActive false. A later kind still opens
// its own editor.
TEST(GridEditFlow, EditorsWithNothingToShowLeaveEditingOff) {
  EditFixture f(3, 3);
  f.Goto(1, 1);
  for (TEditorType kind : {edDataCheckBox, edCustom}) {
    f.Kind(kind);
    f.StartEdit();
    EXPECT_FALSE(f.grid->EditControlShowing());
    EXPECT_FALSE(f.grid->GetInplaceEditor() && f.grid->GetInplaceEditor()->Visible());
    EXPECT_FALSE(f.grid->EditActive());
  }
  // The next cell chooses its own editor.
  f.Kind(edSpinEdit);
  f.StartEdit();
  EXPECT_TRUE(f.grid->SpinEditor()->Visible());
}

// The cell's own item wins over the selection index: "c" opens at item 2 despite selection 4. An
// unlisted text uses the selection, or item 0 when the selection is -1. The string setter and the
// remover return whether the string was found, so a second removal fails and four items remain.
TEST(GridEditFlow, ComboListChoosesTheCellsItemOrTheSelectionIndex) {
  EditFixture f(3, 3);
  for (const char* s : {"a", "b", "c", "d", "e"}) f.grid->AddComboString(s);
  f.Kind(edComboList);
  f.Goto(1, 1);
  const std::tuple<const char*, int, int> cases[] = {{"c", 4, 2}, {"zz", -1, 0}, {"zz", 3, 3}};
  for (const auto& [cell, selection, item] : cases) {
    f.grid->SetCells(1, 1, cell);
    f.grid->SetComboSelection(selection);
    f.StartEdit();
    EXPECT_EQ(f.grid->ComboEditor()->ItemIndex(), item) << cell << " " << selection;
    f.grid->HideInplaceEdit();
  }
  EXPECT_TRUE(f.grid->SetComboSelectionString("e"));
  EXPECT_FALSE(f.grid->SetComboSelectionString("zz"));
  EXPECT_TRUE(f.grid->RemoveComboString("e"));
  EXPECT_FALSE(f.grid->RemoveComboString("e"));
  EXPECT_EQ(f.grid->GetComboCount(), 4);
}

// With one footer row and one fixed right column in a 5 by 5 grid, row 4 and column 4 stay fixed
// even when OnIsFixedCell says otherwise. The handler can still add fixed cells, here column 2,
// and a fixed cell is not editable.
TEST(GridEditFlow, FooterRowsAndFixedRightColumnsAreAlwaysFixed) {
  EditFixture f(5, 5);
  f.grid->SetFixedFooters(1);
  f.grid->SetFixedRightCols(1);
  f.grid->OnIsFixedCell = [](TObject*, int, int, bool& fixed) { fixed = false; };
  EXPECT_TRUE(f.grid->IsFixed(2, 4));
  EXPECT_TRUE(f.grid->IsFixed(4, 2));
  EXPECT_FALSE(f.grid->IsFixed(2, 2));
  f.grid->OnIsFixedCell = [](TObject*, int, int c, bool& fixed) { fixed = c == 2; };
  EXPECT_TRUE(f.grid->IsFixed(2, 2));
  EXPECT_FALSE(f.grid->IsEditable(2, 2));
  EXPECT_TRUE(f.grid->IsEditable(3, 2));
}

// With AdvanceOnEnter, Enter in a control editor stores the text, moves to column 2 and opens the
// editor there. With goTabs, Tab moves to column 3 but leaves the editor closed.
TEST(GridEditFlow, EnterFromAControlEditorAdvancesWithAdvanceOnEnter) {
  EditFixture f(4, 4);
  f.Kind(edEditBtn);
  f.grid->Navigation()->SetAdvanceOnEnter(true);
  f.Goto(1, 1);
  f.StartEdit();
  Type("x");
  Key(Qt::Key_Return, "\r");
  EXPECT_EQ(f.grid->Cells(1, 1), "x");
  EXPECT_EQ(f.grid->Col(), 2);
  EXPECT_TRUE(f.grid->EditBtnEditor()->Visible()) << "editing goes on in the next cell";
  // Tab with goTabs and the arrows move the grid from the editor as well.
  f.grid->SetOptions(f.grid->Options() + TGridOptions{goTabs});
  Key(Qt::Key_Tab);
  EXPECT_EQ(f.grid->Col(), 3);
  EXPECT_FALSE(f.grid->EditBtnEditor()->Visible());
}

}  // namespace
