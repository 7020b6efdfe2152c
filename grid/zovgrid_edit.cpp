// The in-place editing flow: whether the current cell may be edited, which
// of the 27 editor kinds it has, placing and filling the chosen editor over
// it, and the value's way back into the cell at the real column when the
// editor goes. Text kinds use the text editor (zovinplace); the others one of
// the control editors (gridedits), the rich editor (zovrich) or an
// application's editor link (editlink).
//
// A control editor's value goes back into the cell it was shown over, and
// only when the editor holds another value than it was filled with: a cell
// that merely had an editor opened on it keeps its text as it was (a number
// the spin could not read, a date the picker replaced by today, more decimals
// than the float format writes). When the grid's rows or columns were added
// or taken away while the editor was open, the cell can no longer be told
// and the value is dropped rather than written into a neighbour.
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <algorithm>

#include "grid/editlink.h"
#include "grid/griddragdrop.h"
#include "grid/gridedits.h"
#include "grid/gridtext.h"
#include "grid/zovgrid.h"
#include "grid/zovinplace.h"
#include "grid/zovrich.h"
#include "platform/gui/forms.h"
#include "platform/gui/keyinput.h"

namespace {

using gridedit::IsTextKind;

bool IsSpinKind(TEditorType t) {
  return t == edSpinEdit || t == edFloatSpinEdit || t == edTimeSpinEdit || t == edDateSpinEdit;
}

bool IsEditBtnKind(TEditorType t) {
  return t == edEditBtn || t == edNumericEditBtn || t == edFloatEditBtn;
}

bool IsDateKind(TEditorType t) {
  return t == edDateEdit || t == edDateEditUpDown || t == edTimeEdit;
}

// Keys an editor leaves unhandled would travel on to the grid (Qt passes an
// ignored key to the parent widget); an editor hands the grid the keys it
// means for it, so the grid's client area lets none through.
class KeyFence : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    return e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease;
  }
};

void FenceKeys(TRirIrovevEdod* grid) {
  QWidget* host = grid->ChildHost();
  // Found by name: without a meta-object of its own, a cast would take any child.
  if (!host || host == grid->Handle() || host->findChild<QObject*>("vexKeyFence", Qt::FindDirectChildrenOnly))
    return;
  auto* fence = new KeyFence(host);
  fence->setObjectName("vexKeyFence");
  host->installEventFilter(fence);
}

// A control editor: made once, hidden, a child of the grid.
template <class T>
T* MakeEditor(TRirIrovevEdod* grid, T*& slot, bool gone) {
  if (!slot && !gone) {
    FenceKeys(grid);
    slot = new T(grid);
    slot->SetVisible(false);
    slot->SetEnabled(false);
    slot->SetParent(grid);
  }
  return slot;
}

// Focus leaves a control editor for the grid before the editor hides, so
// that it does not wander to another control of the form.
void LeaveEditor(TRirIrovevEdod* grid, TWinControl* editor) {
  QWidget* w = editor->Handle();
  QWidget* focus = QApplication::focusWidget();
  if (w && focus && (focus == w || w->isAncestorOf(focus))) grid->SetFocus();
}

}  // namespace

// ---- editors

TGridCombo* TRirIrovevEdod::ComboEditor() {
  return MakeEditor(this, comboEditor_, editorsGone_);
}

TGridSpin* TRirIrovevEdod::SpinEditor() {
  return MakeEditor(this, spinEditor_, editorsGone_);
}

TGridDatePicker* TRirIrovevEdod::DateEditor() {
  return MakeEditor(this, dateEditor_, editorsGone_);
}

TGridCheckBox* TRirIrovevEdod::CheckEditor() {
  return MakeEditor(this, checkEditor_, editorsGone_);
}

TGridEditBtn* TRirIrovevEdod::EditBtnEditor() {
  return MakeEditor(this, editBtnEditor_, editorsGone_);
}

TGridUnitEditBtn* TRirIrovevEdod::UnitEditor() {
  return MakeEditor(this, unitEditor_, editorsGone_);
}

TGridButton* TRirIrovevEdod::ButtonEditor() {
  return MakeEditor(this, buttonEditor_, editorsGone_);
}

TZovRichEdit* TRirIrovevEdod::RichEditor() {
  if (!richEditor_ && MakeEditor(this, richEditor_, editorsGone_)) {
    richEditor_->OnSelectionChange = [this](TObject*) {
      if (OnRichEditSelectionChange) OnRichEditSelectionChange(this);
    };
  }
  return richEditor_;
}

TDateTimePicker* TRirIrovevEdod::GetDateTimePicker() {
  return DateEditor();
}

TInplaceEdit* TRirIrovevEdod::CreateEditor() {
  FenceKeys(this);
  textEditor_ = new TZovInplaceEdit(this);
  return textEditor_;
}

void TRirIrovevEdod::DestroyEditors() {
  if (editorsGone_) return;
  editorsGone_ = true;
  editActive_ = controlShown_ = false;
  if (textEditor_) textEditor_->Detach();
  delete comboEditor_;
  delete spinEditor_;
  delete dateEditor_;
  delete checkEditor_;
  delete editBtnEditor_;
  delete unitEditor_;
  delete buttonEditor_;
  delete richEditor_;
  delete richMeasurer_;
  comboEditor_ = nullptr;
  spinEditor_ = nullptr;
  dateEditor_ = nullptr;
  checkEditor_ = nullptr;
  editBtnEditor_ = nullptr;
  unitEditor_ = nullptr;
  buttonEditor_ = nullptr;
  richEditor_ = nullptr;
  richMeasurer_ = nullptr;
  if (editLink_ && editLink_->Grid() == this) editLink_->SetGrid(nullptr);
  editLink_ = nullptr;
  gui::RevokeDragDrop(this);
  delete dropTarget_;
  dropTarget_ = nullptr;
}

// ---- the combo editor's list

void TRirIrovevEdod::ClearComboString() {
  if (TGridCombo* c = ComboEditor()) c->Items()->Clear();
}

void TRirIrovevEdod::AddComboString(const AnsiString& S) {
  if (TGridCombo* c = ComboEditor()) c->Items()->Add(S);
}

void TRirIrovevEdod::AddComboStringObject(const AnsiString& S, TObject* AObject) {
  if (TGridCombo* c = ComboEditor()) c->Items()->AddObject(S, AObject);
}

bool TRirIrovevEdod::RemoveComboString(const AnsiString& S) {
  TGridCombo* c = ComboEditor();
  const int at = c ? c->Items()->IndexOf(S) : -1;
  if (at < 0) return false;
  c->Items()->Delete(at);
  return true;
}

void TRirIrovevEdod::SetComboSelection(int Index) {
  comboSelection_ = Index;
}

bool TRirIrovevEdod::SetComboSelectionString(const AnsiString& S) {
  TGridCombo* c = ComboEditor();
  const int at = c ? c->Items()->IndexOf(S) : -1;
  if (at < 0) return false;
  comboSelection_ = at;
  return true;
}

int TRirIrovevEdod::GetComboCount() {
  TGridCombo* c = ComboEditor();
  return c ? c->Items()->Count() : 0;
}

// ---- choosing the editor

bool TRirIrovevEdod::CanEditShow() {
  if (validating_ || editorsGone_) return false;
  bool result = TBaseGrid::CanEditShow();
  if (designing_) return result;
  if (Col() >= ColCountEx() || Row() >= RowCountEx()) return false;
  // A control editor already over the cell: the text editor stays away.
  if (editActive_ && controlShown_) return false;
  const TPoint base = BaseCell(RemapCol(Col()), Row());
  if (result && !editActive_ && HasStaticEdit(base.X, base.Y)) return false;
  if (result && !editActive_) {
    editStartText_ = GetCurrentCell();
    editOrigin_ = editStartText_;
    // A refused value gives the cell back what it held when this edit began.
    InitValidate(Col(), Row());
    editorType_ = edNormal;
    GetCellEditor(base.X, base.Y, editorType_);
    editActive_ = true;
    if (!IsTextKind(editorType_)) {
      const TGridRect shown = ShownCell(Col(), Row());
      ShowEditControl(shown.Left, shown.Top);
      editorRequested_ = true;
      result = false;
    }
  }
  if (result) {
    editorRequested_ = true;
    validatePending_ = true;
  }
  return result;
}

namespace {

// The base cell of display column ACol, row ARow, as the fixed tests see it.
TPoint FixedTestCell(TRirIrovevEdod* grid, int ACol, int ARow) {
  const int c = grid->RemapCol(ACol);
  return c >= 0 && ARow >= 0 ? grid->BaseCell(c, ARow) : Point(c, ARow);
}

}  // namespace

bool TRirIrovevEdod::IsFixed(int ACol, int ARow) {
  const TPoint base = FixedTestCell(this, ACol, ARow);
  // Footer rows and fixed right columns are fixed whatever the hooks say.
  if (base.Y < RowCountEx() - fixedFooters_ && base.X < ColCountEx() - fixedRightCols_ + numHiddenColumns_) {
    bool fixed = false;
    GetCellFixed(base.X, base.Y, fixed);
    return fixed;
  }
  return true;
}

bool TRirIrovevEdod::FixedOnlyAsFooter(int ACol, int ARow) {
  const TPoint base = FixedTestCell(this, ACol, ARow);
  if (base.Y < RowCountEx() - fixedFooters_ || base.X >= ColCountEx() - fixedRightCols_ + numHiddenColumns_)
    return false;
  bool fixed = false;
  GetCellFixed(base.X, base.Y, fixed);
  return !fixed;
}

bool TRirIrovevEdod::IsEditable(int ACol, int ARow) {
  if (!Options().contains(goEditing) && !editingSuspended_) return false;
  bool canEdit = true, fixed = false;
  GetCellReadOnly(ACol, ARow, canEdit);
  GetCellFixed(ACol, ARow, fixed);
  return canEdit && !fixed;
}

bool TRirIrovevEdod::IsPassword(int ACol, int ARow) {
  bool password = false;
  GetCellPassword(ACol, ARow, password);
  return password;
}

bool TRirIrovevEdod::EditControlShowing() const {
  return controlShown_;
}

void TRirIrovevEdod::EllipsClick(AnsiString& Value) {
  if (OnEllipsClick) OnEllipsClick(this, RemapCol(Col()), Row(), Value);
}

// ---- showing

void TRirIrovevEdod::ShowInplaceEdit() {
  ShowEditor();
}

void TRirIrovevEdod::ShowEditorChar(char Ch) {
  pendingChar_ = Ch;
  ShowEditor();
  // A control editor took the character when it was shown; else the text
  // editor gets it, through its own character rules.
  const char left = pendingChar_;
  pendingChar_ = 0;
  if (left != 0 && textEditor_ && textEditor_->Visible()) gui::SendChar(textEditor_, left);
}

void TRirIrovevEdod::ShowCellEdit() {
  QPointer<QWidget> alive(Handle());
  PostCall([this, alive] {
    if (alive) DoKeyDown(VK_F2, {});
  });
}

void TRirIrovevEdod::HideCellEdit() {
  HideEditControl(Col(), Row());
}

// The text the current control editor would write back into the cell.
static AnsiString EditorValueText(TRirIrovevEdod* g, TEditorType t) {
  if (IsSpinKind(t) && g->SpinEditor()) return g->SpinEditor()->Text();
  if ((t == edComboEdit || t == edComboList) && g->ComboEditor()) return g->ComboEditor()->Text();
  if (IsEditBtnKind(t) && g->EditBtnEditor()) return g->EditBtnEditor()->Text();
  if (t == edUnitEditBtn && g->UnitEditor()) return g->UnitEditor()->Text() + g->UnitEditor()->UnitID();
  if (IsDateKind(t) && g->DateEditor()) {
    TGridDatePicker* d = g->DateEditor();
    return t == edTimeEdit ? TimeToStrLocale(d->Time()) : DateToStrLocale(d->Date());
  }
  if (t == edRichEdit && g->RichEditor()) return g->RichEditor()->RTF();
  return AnsiString();
}

void TRirIrovevEdod::ShowEditControl(int ACol, int ARow) {
  if (editorsGone_) return;
  validatePending_ = true;
  controlShown_ = true;
  const TRect R = CellRect(ACol, ARow);
  const int W = R.Right - R.Left - 1, H = R.Bottom - R.Top - 1;
  const int C = ShownRealCol(ACol, ARow);
  TGridDrawState state;
  TAlignment ha = taLeftJustify;
  TVAlignment va = vtaTop;
  bool ww = false;
  GetVisualProperties(ACol, Row(), state, false, false, Canvas()->Brush(), Canvas()->Font(), ha, va, ww);
  const TColor color = Canvas()->Brush()->Color();
  editCell_ = Point(C, ARow);
  editGridSize_ = Point(AllColCount(), RowCountEx());
  const AnsiString text = ARow < RowCountEx() ? GetEditText(ACol, ARow) : AnsiString();
  TWinControl* target = nullptr;  // the editor that takes the pending character
  const TEditorType t = editorType_;

  if (IsSpinKind(t)) {
    TGridSpin* s = SpinEditor();
    editActive_ = true;
    s->SetBounds(R.Left, R.Top, W, H);
    s->SetVisible(true);
    s->SetEnabled(true);
    s->SetColor(color);
    // A cell the spin cannot read shows its text as it is.
    const AnsiString raw = GetCellEx(C, ARow);
    try {
      switch (t) {
        case edSpinEdit:
          s->SetSpinType(sptNormal);
          s->SetValue(Ints(C, ARow));
          break;
        case edFloatSpinEdit:
          s->SetSpinType(sptFloat);
          s->SetFloatValue(Floats(C, ARow));
          break;
        case edTimeSpinEdit:
          s->SetSpinType(sptTime);
          s->SetText(raw);
          break;
        default:
          s->SetSpinType(sptDate);
          s->SetDateValue(Dates(C, ARow));
          break;
      }
    } catch (const Exception&) {
      s->SetText(raw);
    }
    s->SetFocus();
    target = s;
  } else if (t == edComboEdit || t == edComboList) {
    TGridCombo* cb = ComboEditor();
    editActive_ = true;
    cb->SetBounds(R.Left, R.Top, 0, 0);
    cb->SetEnabled(true);
    cb->SetDroppedDown(false);
    if (t == edComboEdit) {
      cb->SetStyle(csDropDown);
      cb->SetBounds(R.Left, R.Top, W, H);
      cb->SetText(text);
    } else {
      cb->SetStyle(csDropDownList);
      int at = cb->Items()->IndexOf(GetCellEx(C, ARow));
      if (at < 0) at = comboSelection_ == -1 ? 0 : comboSelection_;
      cb->SetItemIndex(at);
      cb->SetBounds(R.Left, R.Top, W, H);
      // A list shows only its items: a text that is none leaves the choice made.
      if (cb->Items()->IndexOf(text) >= 0) cb->SetText(text);
    }
    cb->SetColor(color);
    cb->SetVisible(true);
    cb->SetFlat(Look() == glSoft);
    cb->SetEtched(Look() == glSoft);
    if (navigation_->AutoComboDropSize()) cb->SizeDropDownWidth();
    cb->SetFocus();
    cb->SetDroppedDown(mouseActions_->DirectComboDrop());
    if (t == edComboEdit) target = cb;
  } else if (IsEditBtnKind(t)) {
    TGridEditBtn* e = EditBtnEditor();
    editActive_ = true;
    e->SetBounds(R.Left, R.Top, W, e->Height());
    // The limit keeps typing within it without cutting a longer text short.
    e->SetMaxLength(maxEditLength_ > 0 ? std::max<int>(maxEditLength_, static_cast<int>(text.size())) : 0);
    e->SetText(text);
    e->SetVisible(true);
    e->SetEnabled(true);
    e->SetColor(color);
    e->SetFocus();
    e->SetBounds(R.Left, R.Top, W, H);
    target = e;
  } else if (t == edUnitEditBtn) {
    TGridUnitEditBtn* u = UnitEditor();
    editActive_ = true;
    u->SetBounds(R.Left, R.Top, W, u->Height());
    u->SetMaxLength(maxEditLength_ > 0 ? std::max<int>(maxEditLength_, static_cast<int>(text.size())) : 0);
    AnsiString value, unit;
    for (char ch : text) {
      if ((ch >= '0' && ch <= '9') || ch == ',' || ch == '-' || ch == '.') {
        value += ch;
      } else {
        unit += ch;
      }
    }
    u->SetText(value);
    u->SetUnitID(unit);
    u->SetVisible(true);
    u->SetEnabled(true);
    u->SetColor(color);
    u->SetFocus();
    u->SetBounds(R.Left, R.Top, W, H);
    target = u;
  } else if (t == edCheckBox) {
    TGridCheckBox* cb = CheckEditor();
    editActive_ = true;
    cb->SetBounds(R.Left, R.Top, W, H);
    cb->SetCaption(text);
    cb->SetEnabled(true);
    cb->SetChecked(false);
    cb->SetVisible(true);
    cb->SetFocus();
  } else if (IsDateKind(t)) {
    TGridDatePicker* d = DateEditor();
    editActive_ = true;
    TDateTime v = 0;
    if (t == edTimeEdit) {
      d->SetTime(TryStrToTimeLocale(text, v) ? v : Now());
      d->SetKind(dtkTime);
      d->SetBounds(R.Left, R.Top, W, H);
    } else {
      d->SetDate(TryStrToDateLocale(text, v) ? v : Now());
      d->SetKind(dtkDate);
      // Each date cell gets the look of its own kind.
      d->SetDateMode(t == edDateEditUpDown ? dmUpDown : dmComboBox);
      d->SetBounds(R.Left, R.Top, W, d->Height());
    }
    d->SetEnabled(true);
    d->SetVisible(true);
    d->SetColor(color);
    d->SetFocus();
  } else if (t == edButton) {
    TGridButton* b = ButtonEditor();
    editActive_ = true;
    b->SetBounds(R.Left - 1, R.Top - 1, W + 2, H + 2);
    b->SetCaption(text);
    b->SetVisible(true);
    b->SetEnabled(true);
    b->SetFocus();
  } else if (t == edRichEdit) {
    TZovRichEdit* re = RichEditor();
    editActive_ = true;
    re->SetBorderless(true);
    re->SetBounds(R.Left, R.Top, W, H);
    re->Lock();
    CellToRich(C, ARow, re);
    re->SelectAll();
    re->SetVisible(true);
    re->SetEnabled(true);
    re->SetMargins(2, 2, 2, 2);
    re->SetColor(color);
    re->SetFocus();
    target = re;
    re->Unlock();
  } else if (t == edCustom && editLink_) {
    TEditLink* link = editLink_;
    editActive_ = true;
    FenceKeys(this);
    link->SetGrid(this);
    link->SetEditCell(Point(C, ARow));
    if (link->EditStyle() == esPopup) {
      auto form = std::make_unique<TForm>(nullptr);
      form->Handle()->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
      form->SetBorderStyle(bsNone);
      const TPoint at = ClientToScreen(Point(R.Left, R.Top));
      form->SetBounds(at.X, at.Y, link->PopupWidth(), link->PopupHeight());
      form->Show();
      link->SetPopupForm(std::move(form));
      link->CreateEditor(link->PopupForm());
      link->SetRect(Rect(0, 0, link->PopupWidth(), link->PopupHeight()));
    } else {
      link->CreateEditor(this);
      link->SetRect(R);
    }
    link->SetVisible(true);
    link->SetCellProps(color, Canvas()->Font());
    link->SetProperties();
    if (OnGetEditorProp) OnGetEditorProp(this, C, ARow, link);
    link->SetEditorValue(text);
    link->SetFocus(true);
    target = link->GetEditControl();
  } else if (t == edCustom || t == edDataCheckBox) {
    // Nothing to show (no link for a custom cell, or a data check box):
    // editing does not happen and the next cell chooses its editor afresh.
    editActive_ = false;
    controlShown_ = false;
  } else {
    controlShown_ = false;
  }
  editFilled_ = EditorValueText(this, t);
  if (target && pendingChar_ != 0) gui::SendChar(target, pendingChar_);
  pendingChar_ = 0;
}

// ---- hiding

void TRirIrovevEdod::HideEditControl(int, int) {
  controlShown_ = false;
  pendingChar_ = 0;
  if (editorsGone_) return;
  const TEditorType t = editorType_;
  // The cell the editor was shown over, if the grid still has it where it was.
  const int C = editCell_.X, R = editCell_.Y;
  const bool cellThere = editGridSize_ == Point(AllColCount(), RowCountEx()) && R >= 0 && R < RowCountEx() &&
                         C >= 0 && C < AllColCount();
  auto changed = [&] { return cellThere && EditorValueText(this, t) != editFilled_; };
  auto put = [&](TWinControl* editor) {
    LeaveEditor(this, editor);
    editor->SetEnabled(false);
    editor->SetVisible(false);
  };
  if (IsSpinKind(t)) {
    if (!spinEditor_) return;
    editActive_ = false;
    TGridSpin* s = spinEditor_;
    s->ClampValue();
    if (changed()) {
      if (t == edFloatSpinEdit) {
        SetFloats(C, R, s->FloatValue());
      } else if (t == edDateSpinEdit) {
        SetDates(C, R, s->DateValue());
      } else {
        SetCellEx(C, R, s->Text());
      }
    }
    put(s);
  } else if (t == edComboEdit || t == edComboList) {
    if (!comboEditor_ || !editActive_) return;
    editActive_ = false;
    if (changed()) SetCellEx(C, R, comboEditor_->Text());
    comboEditor_->SetDroppedDown(false);
    put(comboEditor_);
  } else if (IsEditBtnKind(t)) {
    if (!editBtnEditor_) return;
    editActive_ = false;
    if (changed()) SetCellEx(C, R, editBtnEditor_->Text());
    put(editBtnEditor_);
  } else if (t == edUnitEditBtn) {
    if (!unitEditor_) return;
    editActive_ = false;
    if (changed()) SetCellEx(C, R, unitEditor_->Text() + unitEditor_->UnitID());
    put(unitEditor_);
  } else if (t == edCheckBox || t == edButton) {
    TWinControl* editor = t == edCheckBox ? static_cast<TWinControl*>(checkEditor_) : buttonEditor_;
    editActive_ = false;
    if (editor) put(editor);
  } else if (IsDateKind(t)) {
    if (!dateEditor_) return;
    editActive_ = false;
    if (changed()) SetCellEx(C, R, EditorValueText(this, t));
    put(dateEditor_);
  } else if (t == edRichEdit) {
    if (!richEditor_) return;
    editActive_ = false;
    if (changed()) RichToCell(C, R, richEditor_);
    put(richEditor_);
  } else if (t == edCustom) {
    if (editLink_) {
      editActive_ = false;
      if (editLink_->EditStyle() != esPopup) editLink_->SetVisible(false);
    }
  }
}

void TRirIrovevEdod::HideInplaceEdit() {
  if (hidingEditor_ || editorsGone_) return;
  if (!editActive_ && !controlShown_ && !EditorMode()) return;
  hidingEditor_ = true;
  try {
    HideEditor();
    HideEditControl(Col(), Row());
  } catch (...) {
    hidingEditor_ = false;
    throw;
  }
  hidingEditor_ = false;
  if (Col() < ColCountEx() && Row() < RowCountEx()) SelectCell(Col(), Row());
}

void TRirIrovevEdod::RestoreCache() {
  // During an edit the text from its start (SelectCell may have taken the
  // cell's text since); without one, the text SelectCell took.
  const bool editing = editActive_ || controlShown_ || EditorMode();
  const AnsiString origin = editing ? editOrigin_ : editStartText_;
  // The editor's own value must not come back over the restored text.
  if (controlShown_) editFilled_ = EditorValueText(this, editorType_);
  if (Row() < RowCountEx()) SetCells(ShownRealCol(Col(), Row()), Row(), origin);
  HideInplaceEdit();
}

void TRirIrovevEdod::DoneInplaceEdit(uint16_t Key, TShiftState Shift) {
  editingDone_ = true;
  HideInplaceEdit();
  if (Key == VK_TAB || (Key >= VK_LEFT && Key <= VK_DOWN)) {
    uint16_t key = Key;
    KeyDown(key, Shift);
  }
  const bool alwaysEdit = navigation_->AlwaysEdit();
  navigation_->SetAlwaysEdit(false);
  SetFocus();
  if (Key == VK_RETURN) AdvanceEdit(Col(), Row(), true, true, false);
  navigation_->SetAlwaysEdit(alwaysEdit);
  editingDone_ = false;
}

// ---- keys and scrolling

void TRirIrovevEdod::KeyUp(uint16_t& Key, TShiftState Shift) {
  const uint16_t key = Key;
  if ((key >= VK_PRIOR && key <= VK_END) || (key >= VK_LEFT && key <= VK_DOWN) || key == VK_INSERT ||
      key == VK_DELETE)
    searchInc_.clear();
  TBaseGrid::KeyUp(Key, Shift);
  if (!navigation_->AlwaysEdit()) return;
  if ((key >= VK_LEFT && key <= VK_DOWN) || (key == VK_TAB && Options().contains(goTabs))) ShowInplaceEdit();
}

void TRirIrovevEdod::TopLeftChanged() {
  TBaseGrid::TopLeftChanged();
  if (editActive_ && editorType_ != edNormal) HideInplaceEdit();
  // The scroll bars follow by themselves; the footer shows the new columns.
  FooterChanged();
}
