// The custom editor link.
#include "grid/editlink.h"

#include <QEvent>
#include <QWidget>

#include "platform/core/eventloop.h"
#include "platform/gui/forms.h"

namespace {

// The pop-up form's loss of activation reaches the link.
class PopupDeactivate : public QObject {
 public:
  // The filter takes the form's widget as its Qt parent, so it is deleted together with that
  // widget.
  PopupDeactivate(TEditLink* link, QObject* parent) : QObject(parent), link_(link) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // On deactivation FormExit runs with the form as sender; returning false lets the form still
    // get the event.
    if (e->type() == QEvent::WindowDeactivate) gui::Guarded([this] { link_->FormExit(link_->PopupForm()); });
    return false;
  }

 private:
  TEditLink* link_;
};

}  // namespace

TEditLink::TEditLink(TComponent* AOwner) : TComponent(AOwner) {}

// Cleared only while the grid still names this link, so a grid holding another link keeps it.
TEditLink::~TEditLink() {
  if (grid_ && grid_->EditLink() == this) grid_->SetEditLink(nullptr);
}

// Takes ownership and deletes any earlier form; the filter goes in only when the form has a
// handle.
void TEditLink::SetPopupForm(std::unique_ptr<TForm> Form) {
  popupForm_ = std::move(Form);
  if (popupForm_ && popupForm_->Handle())
    popupForm_->Handle()->installEventFilter(new PopupDeactivate(this, popupForm_->Handle()));
}

TWinControl* TEditLink::GetParent() {
  if (editStyle_ == esPopup && popupForm_) return popupForm_.get();
  return grid_;
}

void TEditLink::EditKeyDown(TObject*, uint16_t& Key, TShiftState Shift) {
  bool leaving;
  switch (Key) {
    case VK_RETURN:
      leaving = !wantKeyReturn_;
      break;
    case VK_ESCAPE:
      leaving = !wantKeyEscape_;
      break;
    case VK_PRIOR:
    case VK_NEXT:
      leaving = !wantKeyPriorNext_;
      break;
    case VK_END:
      leaving = !wantKeyHomeEnd_;
      break;
    case VK_LEFT:
    case VK_RIGHT:
      leaving = !wantKeyLeftRight_;
      break;
    case VK_UP:
    case VK_DOWN:
      leaving = !wantKeyUpDown_;
      break;
    default:
      leaving = false;
  }
  TRirIrovevEdod* g = grid_;
  // Kept keys, and any key without a grid, return with Key untouched so the control handles them.
  if (!leaving || !g) return;
  const uint16_t key = Key;
  // Taken before the exit below stores the edited value.
  const AnsiString start = g->EditStartText();
  // The control loses the focus to the grid, so its exit stores the value.
  keyExit_ = true;
  // While keyExit_ is set, a FormExit reached from this focus change only stores the value and
  // leaves closing to the steps below.
  g->SetFocus();
  keyExit_ = false;
  if (key == VK_ESCAPE) {
    // Esc writes the pre-edit text back to editCell_, or to the current cell with its display
    // column made real; a row past RowCountEx is skipped.
    const TPoint cell = editCell_.X >= 0 ? editCell_ : Point(g->RealColIndex(g->Col()), g->Row());
    if (cell.Y < g->RowCountEx()) g->SetCellEx(cell.X, cell.Y, start);
  }
  g->HideInplaceEdit();
  if (key == VK_RETURN) {
    // Moves on only with AdvanceOnEnter, and opens the next cell's editor.
    g->AdvanceEdit(g->Col(), g->Row(), true, true, false);
    Key = 0;
  }
  // Only Up and Down move the grid; the other leaving keys close the editor where it is.
  if (key == VK_UP || key == VK_DOWN) g->DoKeyDown(key, Shift);
}

void TEditLink::SetFocus(bool Value) {
  if (Value) {
    if (TWinControl* c = GetEditControl(); c && c->CanFocus()) c->SetFocus();
  } else if (grid_) {
    grid_->SetFocus();
  }
}

void TEditLink::SetRect(TRect R) {
  TWinControl* c = GetEditControl();
  if (!c) return;
  const int line = grid_ ? grid_->GridLineWidth() : 0;
  // Shrunk by the grid line width so the cell's right and bottom lines stay visible: R
  // 10,20,110,40 with width 1 gives 99 by 19.
  c->SetBounds(R.Left, R.Top, R.Right - R.Left - line, R.Bottom - R.Top - line);
}

void TEditLink::SetVisible(bool Value) {
  if (TWinControl* c = GetEditControl()) c->SetVisible(Value);
}

void TEditLink::EditExit(TObject*) {
  HideEditor();
  if (editStyle_ == esPopup && popupForm_) {
    // The form goes once the exit in progress (maybe one of its own
    // controls') has returned.
    std::shared_ptr<TForm> doomed(popupForm_.release());
    doomed->Hide();
    PostCall([doomed] {});
  }
}

void TEditLink::FormExit(TObject*) {
  // The grid's in-place editor text takes the editor value first, on both paths.
  if (grid_)
    if (TInplaceEdit* ed = grid_->GetInplaceEditor()) ed->SetText(GetEditorValue());
  if (keyExit_) {
    SetCellValue(GetEditorValue());
  } else {
    EditExit(popupForm_.get());
  }
}

void TEditLink::HideEditor() {
  if (!grid_) return;
  SetCellValue(GetEditorValue());
  grid_->HideInplaceEdit();
  if (TWinControl* c = GetEditControl(); c && c->HandleAllocated()) c->SetVisible(false);
}

AnsiString TEditLink::GetCellValue() {
  if (!grid_) return AnsiString();
  const TPoint cell = editCell_.X >= 0 ? editCell_ : Point(grid_->RealColIndex(grid_->Col()), grid_->Row());
  return cell.Y < grid_->RowCountEx() ? grid_->GetCellEx(cell.X, cell.Y) : AnsiString();
}

void TEditLink::SetCellValue(const AnsiString& Value) {
  if (!grid_) return;
  const TPoint cell = editCell_.X >= 0 ? editCell_ : Point(grid_->RealColIndex(grid_->Col()), grid_->Row());
  // A cell that went while the editor was open takes nothing.
  if (cell.Y < grid_->RowCountEx() && cell.X < grid_->ColCountEx() + grid_->NumHiddenColumns())
    grid_->SetCellEx(cell.X, cell.Y, Value);
}
