// Custom editor links: an application's own editor in the cell or on a
// pop-up form, the keys that leave it, Escape and values at the real column.
#include "grid/editlink.h"

#include "tests/grid/edittest.h"

namespace {

using edittest::EditFixture;
using edittest::Key;
using edittest::Pump;
using edittest::Type;

// A link whose editor is a plain edit field.
class EditFieldLink : public TEditLink {
 public:
  using TEditLink::TEditLink;
  // Created on the first CreateEditor call and reused afterwards, so the same field moves between
  // the grid and a popup form.
  TEdit* edit = nullptr;
  TWinControl* parent = nullptr;
  // Counts SetProperties calls; the flow test expects exactly one for a single edit start.
  int props = 0;

  // The field is only reparented on each call; its exit and key-down events go to the link's
  // EditExit and EditKeyDown, which is how Down, Return and Escape get out of the editor.
  void CreateEditor(TWinControl* AParent) override {
    if (!edit) {
      edit = new TEdit(this);
      edit->OnExit = [this](TObject* s) { EditExit(s); };
      edit->OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { EditKeyDown(s, k, sh); };
    }
    parent = AParent;
    edit->SetParent(AParent);
  }
  TWinControl* GetEditControl() override { return edit; }
  void SetProperties() override { ++props; }
  // Gives an empty value until CreateEditor has made the field.
  AnsiString GetEditorValue() override { return edit ? edit->Text() : AnsiString(); }
  // Needs CreateEditor to have run first. Selecting all makes typed keys replace the value:
  // "start" followed by typing X ends up as "X".
  void SetEditorValue(const AnsiString& Value) override {
    edit->SetText(Value);
    edit->SelectAll();
  }
};

// A 4 x 5 grid whose cells all use the custom link. The destructor detaches the link because the
// link member is destroyed before the grid's base fixture.
struct LinkFixture : EditFixture {
  std::unique_ptr<EditFieldLink> link = std::make_unique<EditFieldLink>(nullptr);
  LinkFixture() : EditFixture(4, 5) {
    grid->SetEditLink(link.get());
    Kind(edCustom);
  }
  ~LinkFixture() { grid->SetEditLink(nullptr); }
};

TEST(EditLink, TheFlowCallsTheLinkAndDownLeavesUnlessWanted) {
  LinkFixture f;
  f.grid->SetCells(1, 1, "start");
  TEditLink* seen = nullptr;
  f.grid->OnGetEditorProp = [&](TObject*, int, int, TEditLink* l) { seen = l; };
  f.Goto(1, 1);
  f.StartEdit();
  ASSERT_NE(f.link->edit, nullptr);
  EXPECT_EQ(f.link->parent, f.grid);
  EXPECT_EQ(seen, f.link.get());
  EXPECT_EQ(f.link->props, 1);
  EXPECT_TRUE(f.link->edit->Visible());
  EXPECT_TRUE(f.link->edit->Focused());
  EXPECT_EQ(f.link->edit->Text(), "start");
  const TRect r = f.grid->CellRect(1, 1);
  // The editor is as wide as the cell less one grid line.
  EXPECT_EQ(f.link->edit->Width(), r.Width() - f.grid->GridLineWidth());

  // While up and down keys are wanted, Down stays in the field and the row stays 1.
  f.link->SetWantKeyUpDown(true);
  Key(Qt::Key_Down);
  EXPECT_TRUE(f.link->edit->Visible()) << "a wanted key stays in the control";
  EXPECT_EQ(f.grid->Row(), 1);

  // With the keys unwanted, Down stores "X" and then moves to row 2.
  f.link->SetWantKeyUpDown(false);
  Type("X");
  Key(Qt::Key_Down);
  EXPECT_FALSE(f.link->edit->Visible());
  EXPECT_EQ(f.grid->Cells(1, 1), "X");
  EXPECT_EQ(f.grid->Row(), 2);
  EXPECT_FALSE(f.grid->EditActive());
}

TEST(EditLink, EscapeRestoresTheTextTheCellHadWhenEditingBegan) {
  LinkFixture f;
  f.grid->SetCells(1, 1, "before");
  f.Goto(1, 1);
  f.StartEdit();
  Type("after");
  Key(Qt::Key_Escape, QString(QChar(27)));
  EXPECT_FALSE(f.link->edit->Visible());
  // The cell gets back the text it held when F2 was pressed, not the typed text.
  EXPECT_EQ(f.grid->Cells(1, 1), "before");
}

TEST(EditLink, EnterWithoutAdvanceOnEnterStaysOnTheCell) {
  LinkFixture f;
  f.Goto(1, 1);
  f.StartEdit();
  Type("v");
  Key(Qt::Key_Return, "\r");
  EXPECT_EQ(f.grid->Cells(1, 1), "v");
  EXPECT_EQ(f.grid->Col(), 1);
  EXPECT_EQ(f.grid->Row(), 1);
  // With AdvanceOnEnter set, Return moves to the next column.
  f.grid->Navigation()->SetAdvanceOnEnter(true);
  f.StartEdit();
  Type("w");
  Key(Qt::Key_Return, "\r");
  EXPECT_EQ(f.grid->Cells(1, 1), "w");
  EXPECT_EQ(f.grid->Col(), 2);
}

TEST(EditLink, AHiddenColumnBeforeTheCellDoesNotMoveTheValue) {
  LinkFixture f;
  f.grid->SetCells(1, 1, "hidden");
  f.grid->SetCells(2, 1, "edited");
  // Once real column 1 is hidden, displayed column 1 is real column 2, and the editor reads and
  // writes there.
  f.grid->HideColumn(1);
  f.Goto(1, 1);
  f.StartEdit();
  EXPECT_EQ(f.link->edit->Text(), "edited");
  EXPECT_EQ(f.link->GetCellValue(), "edited");
  Type("new");
  Key(Qt::Key_Return, "\r");
  EXPECT_EQ(f.grid->Cells(2, 1), "new");
  EXPECT_EQ(f.grid->Cells(1, 1), "hidden");
}

TEST(EditLink, APopupEditorSitsAtTheCellAndStoresWhenItsFormGoes) {
  LinkFixture f;
  f.link->SetEditStyle(esPopup);
  f.link->SetPopupWidth(150);
  f.link->SetPopupHeight(60);
  f.grid->SetCells(1, 1, "pop");
  f.Goto(1, 1);
  f.StartEdit();
  TForm* form = f.link->PopupForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(f.link->parent, form);
  EXPECT_EQ(form->Width(), 150);
  EXPECT_EQ(form->Height(), 60);
  const TRect r = f.grid->CellRect(1, 1);
  // The form's top-left corner is the cell's top-left corner in screen coordinates.
  const TPoint at = f.grid->ClientToScreen(Point(r.Left, r.Top));
  EXPECT_EQ(form->Left(), at.X);
  EXPECT_EQ(form->Top(), at.Y);
  // The width comes from the popup width, 150, less one grid line.
  EXPECT_EQ(f.link->edit->Width(), 150 - f.grid->GridLineWidth());
  f.link->edit->SetText("popped");
  f.link->FormExit(form);
  // The checks come after Pump, so any work queued by the form's exit has run.
  Pump();
  EXPECT_EQ(f.link->PopupForm(), nullptr);
  EXPECT_EQ(f.grid->Cells(1, 1), "popped");
  EXPECT_FALSE(f.grid->EditActive());
}

}  // namespace
