// The grid's text editor: characters by editor kind, the length limit,
// lookup completion and history, walking out with the arrow keys, lines, and
// paste by kind.
#include <QClipboard>

#include "tests/grid/edittest.h"

namespace {

using edittest::EditFixture;
using edittest::Key;
using edittest::Pump;
using edittest::Type;

// dynamic_cast gives null if the grid's inplace editor is not a TZovInplaceEdit, and the tests
// dereference the result without checking.
TZovInplaceEdit* Editor(EditFixture& f) {
  return dynamic_cast<TZovInplaceEdit*>(f.grid->GetInplaceEditor());
}

// Typed into an empty cell of the kind: the text that results.
struct TypedCase {
  // The editor kind set on the fixture before the edit starts.
  TEditorType kind;
  // The characters typed one by one into the empty cell (1, 1).
  const char* typed;
  // The text expected both in the editor and in the cell, since the cell follows the editor while
  // typing.
  const char* text;
};

class GridTextKinds : public ::testing::TestWithParam<TypedCase> {};

// Checks the editor and the cell after typing, without ending the edit, so the cell text must
// already match.
TEST_P(GridTextKinds, FilterTheTypedCharacters) {
  EditFixture f(3, 3);
  f.Kind(GetParam().kind);
  f.Goto(1, 1);
  f.StartEdit();
  ASSERT_TRUE(f.grid->GetInplaceEditor()->Visible());
  Type(GetParam().typed);
  EXPECT_EQ(f.grid->GetInplaceEditor()->Text(), GetParam().text);
  EXPECT_EQ(f.grid->Cells(1, 1), GetParam().text);
}

// Numeric keeps a minus only as the first character: "-12-3a" gives "-123", and in "1-2" the minus
// comes second and is dropped. Float keeps only the first separator, "." or ",": in "-1.5,2x.7"
// the "," and the second "." are dropped with the "x", giving "-1.527". Mixed case capitalises the
// first letter of each word.
INSTANTIATE_TEST_SUITE_P(
    Table, GridTextKinds,
    ::testing::Values(TypedCase{edNormal, "aB1-.", "aB1-."}, TypedCase{edNumeric, "-12-3a", "-123"},
                      TypedCase{edNumeric, "1-2", "12"}, TypedCase{edPositiveNumeric, "-12a", "12"},
                      TypedCase{edFloat, "-1.5,2x.7", "-1.527"}, TypedCase{edFloat, "1,5.2", "1,52"},
                      TypedCase{edCapital, "abc", "ABC"}, TypedCase{edUpperCase, "aBc", "ABC"},
                      TypedCase{edLowerCase, "aBC", "abc"},
                      TypedCase{edMixedCase, "john smith", "John Smith"},
                      TypedCase{edPassword, "secret", "secret"}));

// A selected character is replaced rather than added to, so a separator may replace a separator
// and a minus the minus.
TEST(GridTextEditor, FloatReplacesASelectedSeparatorAndMinus) {
  EditFixture f(3, 3);
  f.Kind(edFloat);
  f.grid->SetCells(1, 1, "-1.5");
  f.Goto(1, 1);
  f.StartEdit();
  TZovInplaceEdit* e = Editor(f);
  // In "-1.5" offset 2 is the ".".
  e->SetSelStart(2);
  e->SetSelLength(1);  // the "."
  Type(",");
  EXPECT_EQ(e->Text(), "-1,5");
  e->SetSelStart(0);
  e->SetSelLength(1);  // the "-"
  Type("-");
  EXPECT_EQ(e->Text(), "-1,5");
  // The caret goes after the "5", with no selection, so the minus would not be the first
  // character.
  e->SetSelStart(4);
  Type("-");
  EXPECT_EQ(e->Text(), "-1,5") << "a second minus is refused";
}

// A limit of 3 on a cell that already holds 3 characters: further characters are dropped, but
// deleting is still allowed.
TEST(GridTextEditor, LengthLimitDropsCharactersButNotBackspace) {
  EditFixture f(3, 3);
  f.grid->SetMaxEditLength(3);
  f.grid->SetCells(1, 1, "abc");
  f.Goto(1, 1);
  f.StartEdit();
  TZovInplaceEdit* e = Editor(f);
  e->SetSelStart(3);
  Type("d");
  EXPECT_EQ(e->Text(), "abc");
  Key(Qt::Key_Backspace, "\b");
  EXPECT_EQ(e->Text(), "ab");
  // After the backspace only one character fits, so "x" is kept and "y" is dropped.
  Type("xy");
  EXPECT_EQ(e->Text(), "abx");
  // Enter passes the full editor only with AdvanceOnEnter.
  Key(Qt::Key_Return, "\r");
  // Without AdvanceOnEnter the editor stays open after Return.
  EXPECT_TRUE(e->Visible());
  f.grid->Navigation()->SetAdvanceOnEnter(true);
  Key(Qt::Key_Return, "\r");
  EXPECT_EQ(f.grid->Cells(1, 1), "abx");
  // The edit was stored and the cursor moved from column 1 to column 2.
  EXPECT_EQ(f.grid->Col(), 2);
}

// Completion keeps the case the user typed and fills in the rest from the item, selecting the
// added part so that the next key replaces it.
TEST(GridTextEditor, LookupCompletesFromTheItemsAndBackspaceStopsIt) {
  EditFixture f(3, 3);
  f.grid->SetLookup(true);
  f.grid->LookupItems()->Add("Apple");
  f.grid->LookupItems()->Add("apricot");
  f.Goto(1, 1);
  // StartEdit is not called, so the test relies on the first typed key opening the editor.
  Type("ap");
  TZovInplaceEdit* e = Editor(f);
  EXPECT_EQ(e->Text(), "apple");
  EXPECT_EQ(e->SelText(), "ple");
  // "r" replaces the selected "ple", giving "apr", which matches "apricot".
  Type("r");
  EXPECT_EQ(e->Text(), "apricot");
  EXPECT_EQ(e->SelText(), "icot");
  // Backspace removes the selected "icot" and does not complete again.
  Key(Qt::Key_Backspace, "\b");
  EXPECT_EQ(e->Text(), "apr") << "no completion on the key that deleted";
  // Case-sensitive lookup finds only the item written the same way.
  f.grid->SetLookupCaseSensitive(true);
  // Clears the editor so that the case-sensitive search starts from nothing.
  e->SetText("");
  Type("Ap");
  EXPECT_EQ(e->Text(), "Apple");
}

// With lookup history, the text in the editor is added to the lookup items when focus leaves the
// editor.
TEST(GridTextEditor, LookupHistoryAddsTheTextsLeft) {
  EditFixture f(3, 3);
  f.grid->SetLookupHistory(true);
  f.Goto(1, 1);
  Type("first");
  // Moving focus to the grid ends the edit; Pump processes the pending events so the focus change
  // is handled before the check.
  f.grid->SetFocus();
  Pump();
  EXPECT_EQ(f.grid->LookupItems()->IndexOf("first"), 0);
}

// With CursorWalkEditor, an arrow key with the caret at the edge of the text leaves the editor for
// the next cell.
TEST(GridTextEditor, ArrowsWalkOutOfTheEditorWithCursorWalk) {
  EditFixture f(4, 4);
  f.grid->Navigation()->SetCursorWalkEditor(true);
  f.grid->Navigation()->SetAdvanceDirection(adTopBottom);
  f.grid->SetCells(1, 1, "ab");
  f.Goto(1, 1);
  f.StartEdit();
  TZovInplaceEdit* e = Editor(f);
  // Offset 2 is the end of "ab", so Right has no text left to pass over.
  e->SetSelStart(2);
  Key(Qt::Key_Right);
  EXPECT_EQ(f.grid->Col(), 2) << "to the right, whatever the advance direction";
  EXPECT_EQ(f.grid->Row(), 1);
  EXPECT_EQ(f.grid->Navigation()->AdvanceDirection(), adTopBottom);
  // The editor is fetched again after the cell change instead of reusing the earlier pointer.
  e = Editor(f);
  ASSERT_TRUE(e->Visible());
  // At offset 0, Left leaves the editor toward column 1.
  e->SetSelStart(0);
  Key(Qt::Key_Left);
  EXPECT_EQ(f.grid->Col(), 1);
  // In the middle of the text the arrows move the caret.
  f.grid->SetCells(1, 1, "abc");
  f.StartEdit();
  // Offset 1 is inside "abc", so Right only moves the caret to 2.
  Editor(f)->SetSelStart(1);
  Key(Qt::Key_Right);
  EXPECT_EQ(f.grid->Col(), 1);
  EXPECT_EQ(Editor(f)->SelStart(), 2);
}

// Up and Down move between lines inside the editor and move the grid cursor only from the first or
// last line.
TEST(GridTextEditor, UpAndDownMoveBetweenLinesAndLeaveAtTheEnds) {
  EditFixture f(3, 5);
  f.grid->SetCells(1, 2, "one\r\ntwo");
  f.Goto(1, 2);
  f.StartEdit();
  TZovInplaceEdit* e = Editor(f);
  e->SetSelStart(7);  // in "two"
  Key(Qt::Key_Up);
  EXPECT_EQ(f.grid->Row(), 2);
  EXPECT_EQ(e->LineFromChar(e->SelStart()), 0);
  EXPECT_EQ(e->SelStart(), 2);
  Key(Qt::Key_Up);
  EXPECT_EQ(f.grid->Row(), 1) << "from the first line the grid moves";
  f.Goto(1, 2);
  f.StartEdit();
  Editor(f)->SetSelStart(0);
  Key(Qt::Key_Down);
  EXPECT_EQ(f.grid->Row(), 2);
  Key(Qt::Key_Down);
  EXPECT_EQ(f.grid->Row(), 3);
}

// With LineFeedOnEnter, Return inserts "\r\n" into the text, and Ctrl+Return ends the edit and
// stores the text.
TEST(GridTextEditor, LineFeedOnEnterBreaksLinesAndCtrlEnterFinishes) {
  EditFixture f(3, 3);
  f.grid->Navigation()->SetLineFeedOnEnter(true);
  f.Goto(1, 1);
  Type("a");
  Key(Qt::Key_Return, "\r");
  Type("b");
  EXPECT_EQ(Editor(f)->Text(), "a\r\nb");
  Key(Qt::Key_Return, "\r", Qt::ControlModifier);
  EXPECT_FALSE(Editor(f)->Visible());
  EXPECT_EQ(f.grid->Cells(1, 1), "a\r\nb");
}

// Unlike typing, pasted text is not filtered character by character: numeric refuses all of "12a",
// capital keeps "aBc" as it is, and the case kinds convert the whole text.
TEST(GridTextEditor, PasteFollowsTheKind) {
  EditFixture f(3, 3);
  const std::tuple<TEditorType, const char*, const char*> cases[] = {{edNumeric, "12a", ""},
                                                                     {edNumeric, "12", "12"},
                                                                     {edFloat, "1.5", "1.5"},
                                                                     {edCapital, "aBc", "aBc"},
                                                                     {edUpperCase, "aBc", "ABC"},
                                                                     {edLowerCase, "aBc", "abc"},
                                                                     {edMixedCase, "ann lee", "Ann Lee"}};
  f.Goto(1, 1);
  for (const auto& [kind, clip, result] : cases) {
    f.Kind(kind);
    f.grid->SetCells(1, 1, "");
    f.StartEdit();
    // The clipboard is filled after the edit has started, just before the paste key.
    QApplication::clipboard()->setText(clip);
    Key(Qt::Key_V, QString(), Qt::ControlModifier);
    EXPECT_EQ(Editor(f)->Text(), result) << kind << " " << clip;
    EXPECT_EQ(f.grid->Cells(1, 1), result);
    // Closes the editor so that the next StartEdit opens it for the next kind.
    f.grid->HideInplaceEdit();
  }
  // The grid's paste event may refuse, and a limit refuses what does not fit.
  f.Kind(edNormal);
  f.grid->SetCells(1, 1, "");
  // The handler clears allow, so nothing is pasted.
  f.grid->OnClipboardPaste = [](TObject*, bool& allow) { allow = false; };
  f.StartEdit();
  Key(Qt::Key_V, QString(), Qt::ControlModifier);
  EXPECT_EQ(Editor(f)->Text(), "");
  f.grid->OnClipboardPaste = nullptr;
  // The clipboard still holds "ann lee" from the last case; its 7 characters exceed the limit of
  // 2, so nothing is pasted at all, not even the first two characters.
  f.grid->SetMaxEditLength(2);
  f.grid->HideInplaceEdit();
  f.StartEdit();
  Key(Qt::Key_V, QString(), Qt::ControlModifier);
  EXPECT_EQ(Editor(f)->Text(), "");
}

TEST(GridTextEditor, TheCellsEditMaskShapesTypingAndPasting) {
  EditFixture f(4, 4);
  // Only column 1 gets a mask; the row is ignored.
  f.grid->OnGetEditMask = [](TObject*, int ACol, int, AnsiString& mask) {
    // With ";1" the literal ":" is stored in the cell, and "_" marks empty positions.
    if (ACol == 1) mask = "00:00;1;_";
  };
  f.grid->SetCells(1, 1, "07:15");
  f.Goto(1, 1);
  f.StartEdit();
  TZovInplaceEdit* e = Editor(f);
  ASSERT_TRUE(e->IsMasked());
  EXPECT_EQ(e->EditText(), "07:15");
  Type("1x23");  // the whole text was selected: the first key empties it
  // "x" fits no digit position and is refused, so the four keys fill "12:3" and leave the last
  // position empty.
  EXPECT_EQ(e->EditText(), "12:3_");
  // Empty positions reach the cell as spaces, not as "_".
  EXPECT_EQ(f.grid->Cells(1, 1), "12:3 ");
  Key(Qt::Key_Backspace, "\b");
  Key(Qt::Key_Backspace, "\b");
  // The two backspaces clear the "3" and the "2", stepping back over the ":".
  EXPECT_EQ(f.grid->Cells(1, 1), "1 :  ");
  QApplication::clipboard()->setText("9-45");
  Key(Qt::Key_V, QString(), Qt::ControlModifier);  // the "-" fits no position
  // The caret is at position 1, so "9" fills it and "45" fill the two positions after the ":".
  EXPECT_EQ(f.grid->Cells(1, 1), "19:45");
  // Capitals of the kind reach the mask as capitals; a cell without a mask
  // is edited freely.
  f.grid->HideInplaceEdit();
  f.Kind(edCapital);
  // "L" positions take letters; with ";0" the "-" is not stored, so the cell gets "AB12".
  f.grid->OnGetEditMask = [](TObject*, int, int, AnsiString& mask) { mask = "LL-00;0;_"; };
  f.Goto(2, 1);
  f.StartEdit();
  Type("ab12");
  EXPECT_EQ(f.grid->Cells(2, 1), "AB12");
  f.grid->HideInplaceEdit();
  f.grid->OnGetEditMask = nullptr;
  f.Kind(edNormal);
  f.Goto(3, 1);
  f.StartEdit();
  EXPECT_FALSE(Editor(f)->IsMasked());
  Type("free-1");
  EXPECT_EQ(f.grid->Cells(3, 1), "free-1");
  // A typed separator goes on past the mask's next one; without saved
  // literals the cell holds the positions alone.
  f.grid->HideInplaceEdit();
  f.grid->OnGetEditMask = [](TObject*, int, int, AnsiString& mask) { mask = "99/99/0000;0;_"; };
  f.Goto(3, 2);
  f.StartEdit();
  // Each "/" typed moves past the mask's next "/", so "1" and "5" fill only the first of their two
  // optional positions.
  Type("1/5/2003");
  EXPECT_EQ(Editor(f)->EditText(), "1_/5_/2003");
  EXPECT_EQ(f.grid->Cells(3, 2), "1 5 2003");
}

// With ImproveMaskSel the editor opens with one character selected at the first position, so the
// first key replaces it.
TEST(GridTextEditor, AFilledMaskMovesOnWithAdvanceAutoAndTheFirstPositionIsSelected) {
  EditFixture f(4, 4);
  f.grid->OnGetEditMask = [](TObject*, int, int, AnsiString& mask) { mask = "00:00;1;_"; };
  f.grid->Navigation()->SetImproveMaskSel(true);
  f.Goto(1, 1);
  f.StartEdit();
  TZovInplaceEdit* e = Editor(f);
  EXPECT_EQ(e->SelStart(), 0);
  EXPECT_EQ(e->SelLength(), 1);
  // Without AdvanceAuto a filled mask stays.
  Type("0930");
  EXPECT_EQ(f.grid->Col(), 1);
  f.grid->HideInplaceEdit();
  // AdvanceOnEnter is set as well, because the filled mask moves on as Enter does, and Enter moves
  // only with AdvanceOnEnter.
  f.grid->Navigation()->SetAdvanceAuto(true);
  f.grid->Navigation()->SetAdvanceOnEnter(true);
  f.Goto(1, 2);
  f.StartEdit();
  // Three of the four digit positions are filled, so the cursor stays.
  Type("114");
  EXPECT_EQ(f.grid->Col(), 1) << "not filled yet";
  Type("5");
  EXPECT_EQ(f.grid->Cells(1, 2), "11:45");
  EXPECT_EQ(f.grid->Col(), 2) << "the filled mask moved on as Enter does";
}

// A password kind shows "*" for each character; the normal kind shows the text itself.
TEST(GridTextEditor, PasswordCellsHideTheirText) {
  EditFixture f(3, 3);
  f.Kind(edPassword);
  f.grid->SetCells(1, 1, "pw");
  f.Goto(1, 1);
  f.StartEdit();
  EXPECT_EQ(Editor(f)->PasswordChar(), '*');
  f.grid->HideInplaceEdit();
  f.Kind(edNormal);
  // Starting the edit again on the same cell picks up the new kind.
  f.StartEdit();
  EXPECT_EQ(Editor(f)->PasswordChar(), 0);
}

}  // namespace
