// The input side: which cell may become current, validation of edits when
// the current cell is left, keys and mouse buttons before and after the class
// library's own handling, click sorting, row marks, the update lock and the
// grid's 500 ms timer.
#include <algorithm>
#include <cmath>

#include "grid/cellgraphic.h"
#include "grid/floatfooter.h"
#include "grid/paintdata.h"
#include "grid/zovgrid.h"

// ---- update lock

void TRirIrovevEdod::BeginUpdate() {
  // Update locks nest: each BeginUpdate needs its own EndUpdate before Paint draws again.
  ++updateCount_;
}

void TRirIrovevEdod::EndUpdate() {
  // The count never drops below zero. A call made while unlocked still invalidates, because the
  // count stays at zero.
  if (updateCount_ > 0) --updateCount_;
  // The paints skipped while locked are made up here by one invalidation of the whole grid.
  if (updateCount_ == 0) TBaseGrid::Invalidate();
}

// True takes one lock level and false releases one, so two true calls need two false calls before
// painting resumes.
void TRirIrovevEdod::SetLockFlag(bool value) {
  if (value) {
    BeginUpdate();
  } else {
    EndUpdate();
  }
}

void TRirIrovevEdod::Paint() {
  // While any lock is held nothing is drawn; EndUpdate's invalidation repaints once the count is
  // back to zero.
  if (updateCount_ > 0) return;
  PaintCells();
}

// ---- selecting a cell and validating the edit of the one left

bool TRirIrovevEdod::SelectCell(int ACol, int ARow) {
  // The floating footer covers the bottom of the grid: a cell under it makes
  // the grid scroll a row, and its own last row cannot become current.
  if (TFloatingFooter* footer = FloatingFooter(); footer && footer->Visible()) {
    // With fsFixedLastRow the last row belongs to the footer. Example: RowCountEx 10 gives limit
    // 9, so rows 0..8 may scroll the grid and row 9 is refused at the check below.
    const bool fixedLast = footer->FooterStyle() == fsFixedLastRow;
    if (!fixedLast) footer->Invalidate();
    const int limit = fixedLast ? RowCountEx() - 1 : RowCountEx();
    // A cell whose bottom reaches more than 2 pixels into the footer scrolls the grid down one
    // row, so the cell is not hidden under it.
    if (ARow < limit && CellRect(ACol, ARow).Bottom > ClientHeight() - footer->Height() + 2)
      SetTopRow(TopRow() + 1);
    if (fixedLast && ARow == RowCountEx() - 1) return false;
  }
  // Negative cells are refused only after the footer has had its chance to scroll.
  if (ACol < 0 || ARow < 0) return false;
  // One flag goes through the row, column and cell handlers in that order, and its final value
  // decides whether the move may happen.
  bool allow = true;
  if (ARow != Row() && OnRowChanging) OnRowChanging(this, Row(), ARow, allow);
  if (ACol != Col() && OnColChanging) OnColChanging(this, Col(), ACol, allow);
  // OnCellChanging is not raised while navigating_ is set.
  if ((ACol != Col() || ARow != Row()) && !navigating_ && OnCellChanging)
    OnCellChanging(this, Row(), Col(), ARow, ACol, allow);
  // While nodes exist, column 0 holds the node buttons and is never current unless whole rows are
  // selected.
  if (ACol == 0 && NodeCount() > 0 && !Options().contains(goRowSelect)) return false;
  if (!allow) return false;
  const int oldCol = Col(), oldRow = Row();
  // The target cell's text is kept before the move; past the last row it is empty.
  editStartText_ = ARow < RowCountEx() ? Cells(ShownRealCol(ACol, ARow), ARow) : AnsiString();
  // For cells without a static editor, goEditing is switched per cell: a read-only cell turns it
  // off, and the next editable cell turns it back on.
  if (!HasStaticEdit(RemapCol(ACol), ARow)) {
    // editingSuspended_ records that editing was turned off only by the read-only cell that was
    // left. It counts as editing being on, and it is cleared because this call decides again.
    bool canEdit = Options().contains(goEditing) || editingSuspended_;
    editingSuspended_ = false;
    GetCellReadOnly(ACol, ARow, canEdit);
    // The target cell is armed for validation before editing is turned back on. Any editor already
    // showing is hidden and focus returns to the grid.
    if (canEdit && !Options().contains(goEditing)) {
      editingRestored_ = true;
      InitValidate(ACol, ARow);
      SetOptions(Options() + TGridOptions{goEditing});
      if (EditControlShowing()) {
        HideInplaceEdit();
        SetFocus();
      }
    } else if (!canEdit && Options().contains(goEditing)) {
      // editingSuspended_ marks the switch-off, so a later editable cell restores editing.
      editingSuspended_ = true;
      editingRestored_ = true;
      SetOptions(Options() - TGridOptions{goEditing});
    }
  }
  bool result;
  TInplaceEdit* ed = InplaceEditor();
  // The left cell's edit is checked only when one is pending and the in-place editor does not hold
  // focus; otherwise the base class decides directly.
  if (!validatePending_ || (ed && ed->Focused())) {
    result = !IsFixed(ACol, ARow) && TBaseGrid::SelectCell(ACol, ARow);
  } else {
    // The text of the cell being left is validated; an invalid value blocks the move to any cell.
    const bool valid = ValidateCell(Cells(ShownRealCol(Col(), Row()), Row()));
    result = valid && !IsFixed(ACol, ARow) && TBaseGrid::SelectCell(ACol, ARow);
  }
  // With activeCellShow_ set, the row-0 and column-0 headers of the old and the new cell are
  // repainted, so their highlight follows the current cell.
  if (activeCellShow_) {
    RepaintCell(oldCol, 0);
    RepaintCell(0, oldRow);
    RepaintCell(ACol, 0);
    RepaintCell(0, ARow);
  }
  return result;
}

void TRirIrovevEdod::InitValidate(int ACol, int ARow) {
  // validateCell_ holds the shown column and row, the same coordinates SetEditText compares
  // against.
  validateCell_ = Point(ACol, ARow);
  // validateText_ is the baseline for change detection; for a cell off the grid it is empty.
  validateText_ =
      ARow >= 0 && ARow < RowCountEx() && ACol >= 0 ? Cells(ShownRealCol(ACol, ARow), ARow) : AnsiString();
}

bool TRirIrovevEdod::ValidateCell(const AnsiString& NewValue) {
  // With no edit pending the value counts as valid and nothing is touched.
  if (!validatePending_) return true;
  // The pending flag is cleared first, and validating_ keeps SetEditText from re-arming it while
  // values are written back below.
  validatePending_ = false;
  validating_ = true;
  bool valid = true;
  const int column = ShownRealCol(validateCell_.X, validateCell_.Y), row = validateCell_.Y;
  // An armed cell outside the grid is dropped without a check and counts as valid.
  if (row < 0 || row >= RowCountEx() || column < 0) {
    validating_ = false;
    return true;
  }
  AnsiString value = NewValue;
  // Only text that differs from the baseline is checked. The order is auto-correction, then
  // OnCellValidate (which may change the value and the verdict), then error marking.
  if (validateText_ != NewValue) {
    UpdateCell(column, row);
    if (cellChecker_ && cellChecker_->AutoCorrect()) value = cellChecker_->Correct(column, row, value);
    if (OnCellValidate) OnCellValidate(this, column, row, value, valid);
    if (cellChecker_ && cellChecker_->AutoMarkError()) value = cellChecker_->MarkError(column, row, value);
    CellsChanged(Rect(column, row, column, row));
  }
  if (valid) {
    SetCells(column, row, value);
  } else {
    // On failure, a value changed by the checker or the handler is kept; otherwise the text from
    // before the edit comes back. Focus and the editor return to the cell, and the edit is pending
    // again.
    SetCells(column, row, value != NewValue ? value : validateText_);
    FocusCell(validateCell_.X, validateCell_.Y, true);
    validating_ = false;
    validatePending_ = true;
    ShowInplaceEdit();
  }
  // The stored text becomes the new baseline, and the now-current cell is armed. The pending state
  // set by the failure branch is kept.
  validateText_ = Cells(column, row);
  const bool pending = validatePending_;
  InitValidate(Col(), Row());
  validatePending_ = pending;
  validating_ = false;
  return valid;
}

void TRirIrovevEdod::Click() {
  // After the base click, the current cell is armed so its next edit is checked when it is left.
  TBaseGrid::Click();
  editorRequested_ = false;
  InitValidate(Col(), Row());
}

void TRirIrovevEdod::DoEnter() {
  TBaseGrid::DoEnter();
  // Entering the grid runs SelectCell on the current cell, so the per-cell editing switch applies
  // before any key is typed.
  SelectCell(Col(), Row());
  InitValidate(Col(), Row());
}

// ---- keys

void TRirIrovevEdod::KeyDown(uint16_t& Key, TShiftState Shift) {
  // Any key ends panning.
  if (Panning()) EndPan();
  // An editor the keyboard opens keeps its caret where the keys put it.
  caretRequest_ = false;
  const TGridRect oldSel = Selection();
  const int oldCol = Col(), oldRow = Row(), realCol = RemapCol(oldCol);
  const bool ctrl = Shift.contains(ssCtrl), shift = Shift.contains(ssShift), alt = Shift.contains(ssAlt);

  // Space on an editable checkbox or radio cell toggles it. The key is not cleared, so the base
  // class and the row-mark code below still see it.
  if (Key == VK_SPACE && HasStaticEdit(realCol, oldRow)) {
    bool canEdit = Options().contains(goEditing);
    GetCellReadOnly(oldCol, oldRow, canEdit);
    if (canEdit) {
      TCellType t = GetCellType(realCol, oldRow);
      if (t == ctRadio) {
        ToggleRadio(realCol, oldRow);
        if (OnRadioClick) OnRadioClick(this, realCol, oldRow, GetRadioIdx(realCol, oldRow));
      } else {
        ToggleCheck(realCol, oldRow);
        bool state = false;
        GetCheckBoxState(realCol, oldRow, state);
        if (OnCheckBoxClick) OnCheckBoxClick(this, realCol, oldRow, state);
      }
    }
  }
  if ((Key == VK_HOME || Key == VK_END) && navigation_->HomeEndKey() == heFirstLastRow) {
    // The last row is the floating footer's while it stands in for it.
    int target = Key == VK_HOME ? FixedRows() : RowCountEx() - (HideLastRow() && RowCountEx() > 2 ? 2 : 1);
    if (target >= FixedRows() && target < RowCountEx()) SetRow(target);
    SelectBaseCell();
    Key = 0;
    return;
  }

  TBaseGrid::KeyDown(Key, Shift);
  // With a selection rectangle, a changed selection redraws the whole grid, so the old rectangle
  // is erased.
  if (selectionRectangle_ && !(Selection() == oldSel)) TBaseGrid::Invalidate();

  // Each shortcut lets its event veto the action, and consumes the key even when vetoed.
  // Ctrl+Insert copies, Shift+Insert pastes and Shift+Delete cuts.
  if (navigation_->AllowClipboardShortCuts()) {
    auto shortcut = [&](const TClipboardEvent& ev, void (TRirIrovevEdod::*action)()) {
      bool allow = true;
      if (ev) ev(this, allow);
      if (allow) (this->*action)();
      Key = 0;
    };
    if (ctrl && Key == 'X') return shortcut(OnClipboardCut, &TRirIrovevEdod::CutSelectionToClipboard);
    if (ctrl && Key == 'V') return shortcut(OnClipboardPaste, &TRirIrovevEdod::PasteSelectionFromClipboard);
    if (ctrl && (Key == VK_INSERT || Key == 'C'))
      return shortcut(OnClipboardCopy, &TRirIrovevEdod::CopySelectionToClipboard);
    if (shift && Key == VK_INSERT)
      return shortcut(OnClipboardPaste, &TRirIrovevEdod::PasteSelectionFromClipboard);
    if (shift && Key == VK_DELETE) return shortcut(OnClipboardCut, &TRirIrovevEdod::CutSelectionToClipboard);
  }

  // Insert with no modifier adds one row. With pInsertBefore it goes at the current index, and
  // that index now holds the new row. Otherwise it goes below, and the cursor moves onto it.
  if (Key == VK_INSERT && navigation_->AllowInsertRow() && !ctrl && !shift && !alt) {
    bool can = true;
    if (OnCanInsertRow) OnCanInsertRow(this, Row(), can);
    if (can) {
      if (navigation_->InsertPosition() == pInsertBefore) {
        const int at = Row();
        InsertRows(at, 1);
        if (OnAutoInsertRow) OnAutoInsertRow(this, at);
      } else {
        const int at = Row() + 1;
        InsertRows(at, 1);
        if (OnAutoInsertRow) OnAutoInsertRow(this, at);
        SetRow(at);
      }
    }
  }

  if (mouseActions_->DisjunctRowSelect()) {
    // Disjunct row marks: a plain arrow clears all marks and marks the new row. Ctrl adds the new
    // row to the marks, and Shift extends them through SelectToRowSelect.
    if (Key == VK_UP || Key == VK_DOWN) {
      if (!shift && !ctrl) ClearRowSelect();
      if (!shift) {
        SetRowSelect(Row(), true);
      } else {
        SelectToRowSelect(false);
      }
    } else if (Key == VK_SPACE && Row() < RowCountEx()) {
      // Space toggles the current row's mark.
      SetRowSelect(Row(), !GetRowSelect(Row()));
    }
  }

  // Delete needs at least one body row between the fixed rows and the fixed footers.
  if (Key == VK_DELETE && navigation_->AllowDeleteRow() && !alt && !shift &&
      RowCountEx() - fixedFooters_ - FixedRows() >= 1) {
    const int r = Row();
    // Only a normal row is taken out: fixed and footer rows are the grid's frame.
    if (r >= FixedRows() && r < RowCountEx() - fixedFooters_) {
      bool can = true;
      if (OnCanDeleteRow) OnCanDeleteRow(this, r, can);
      if (can) {
        // The last body row is emptied rather than removed, so the grid keeps one. Example:
        // FixedRows 1, fixedFooters 1, RowCountEx 3 leaves one body row, so it is cleared.
        if (RowCountEx() - fixedFooters_ - FixedRows() == 1) {
          ClearRows(r, 1);
        } else {
          RemoveRows(r, 1);
        }
        if (OnAutoDeleteRow) OnAutoDeleteRow(this, r);
      }
    }
  }

  // Tab from the last column before the fixed right columns wraps, after the base class's move, to
  // the first scrolling column of the next row. The last body row wraps to the first one.
  if (Key == VK_TAB && Options().contains(goTabs) && fixedRightCols_ >= 1 &&
      oldCol == ColCountEx() - fixedRightCols_ - 1) {
    int row = oldRow == RowCountEx() - fixedFooters_ - 1 ? FixedRows() : oldRow + 1;
    if (row >= RowCountEx()) row = FixedRows();
    FocusCell(FixedCols(), row, true);
  }
}

void TRirIrovevEdod::KeyPress(char& Key) {
  // Escape restores the cache only while editing is on, and it never reaches the base class.
  if (Key == 27) {
    if (Options().contains(goEditing)) RestoreCache();
    return;
  }
  // Enter in a focused editor or on a static-edit cell moves on through AdvanceEdit. If the new
  // cell is again a static-edit cell, the key stops there.
  if (Key == '\r') {
    TInplaceEdit* ed = InplaceEditor();
    const bool editorHasFocus = ed && ed->Visible() && ed->Focused();
    if (editorHasFocus || HasStaticEdit(RemapCol(Col()), Row())) {
      AdvanceEdit(Col(), Row(), true, false, false);
      if (HasStaticEdit(RemapCol(Col()), Row())) return;
    }
  }
  // Auto-goto while not editing: incremental mode builds a search string, where backspace (8)
  // drops its last character. Otherwise each key is a fresh one-character search.
  if (!Options().contains(goEditing) && navigation_->AutoGotoWhenSorted() && Key != '\r') {
    if (navigation_->AutoGotoIncremental()) {
      if (Key == 8) {
        if (!searchInc_.empty()) searchInc_.pop_back();
      } else {
        searchInc_ += Key;
      }
    } else {
      searchInc_ = AnsiString(1, Key);
    }
    // The search is upper-cased, and a match inside the fixed rows is ignored.
    int found = Search(UpperCase(searchInc_));
    if (found >= 0 && found >= FixedRows()) SetRow(found);
  }
  // Space was already handled for static-edit cells in KeyDown, so the base class must not act on
  // it again.
  if (Key == ' ' && HasStaticEdit(RemapCol(Col()), Row())) return;
  // A keypad "." stands for the locale's decimal separator.
  if (Key == '.' && KeyFromKeypad() && ExcelStyleDecimalSeparator())
    Key = gridtext::FormatSettings().DecimalSeparator;
  // A character typed on a cell starts editing it and becomes the editor's first.
  if (static_cast<unsigned char>(Key) >= 32 && !EditorMode() && Options().contains(goEditing) &&
      !Options().contains(goRowSelect)) {
    // The key is consumed here, so the base class does not insert it a second time.
    ShowEditorChar(Key);
    Key = 0;
    return;
  }
  TBaseGrid::KeyPress(Key);
}

void TRirIrovevEdod::SetEditText(int ACol, int ARow, const AnsiString& Value) {
  // The text is stored under the real column, while the armed-cell test below uses the shown one.
  TBaseGrid::SetEditText(ShownRealCol(ACol, ARow), ARow, Value);
  // An edit of the armed cell is checked when the cell is left.
  if (validateCell_.X == ACol && validateCell_.Y == ARow && !validating_) validatePending_ = true;
}

// ---- mouse buttons

void TRirIrovevEdod::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The pan handling sees every button before anything else.
  PanButton(Button, X, Y);
  // A left double-click is handled entirely by DoubleClickAt.
  if (Shift.contains(ssDouble) && Button == mbLeft) {
    DoubleClickAt(Shift, X, Y);
    return;
  }
  if (Button == mbRight) {
    TBaseGrid::MouseDown(Button, Shift, X, Y);
    int c, r;
    MouseToCell(X, Y, c, r);
    // OnRightClickCell gets the row before the column, and only for a press inside a cell.
    if (c >= 0 && r >= 0 && OnRightClickCell) OnRightClickCell(this, r, c);
    return;
  }
  if (Button != mbLeft) {
    TBaseGrid::MouseDown(Button, Shift, X, Y);
    return;
  }
  // Per-press state is reset: the search string, a deferred select and any pressed button.
  searchInc_.clear();
  pendingSelect_ = false;
  pressedButton_ = Point(-1, -1);
  int c, r;
  MouseToCell(X, Y, c, r);
  if (c < 0 || r < 0) {
    // A press outside the cells closes the editor.
    HideInplaceEdit();
    TBaseGrid::MouseDown(Button, Shift, X, Y);
    return;
  }
  // A click in a merge goes to its first shown cell.
  const TGridRect b = ShownCell(c, r);
  c = b.Left;
  r = b.Top;
  // A click that opens an editor asks it to put the caret under the mouse.
  caretRequest_ = mouseActions_->CaretPositioning();
  gridpaint::PaintData* pd = PD();
  // With fixedColMaySize set, the press starts sizing the first fixed column instead of anything
  // else; MouseUp applies the width.
  if (pd->fixedColMaySize) {
    // The first fixed column is sized by its right edge; the line follows the mouse.
    pd->fixedColSizing = true;
    pd->fixedColLine = X;
    InvalidateFixedColLine(X);
    return;
  }
  // The press point and cell are kept for the release test at sorting. moveOffset is the press
  // position inside the cell, used while moving.
  mouseDown_ = Point(X, Y);
  mouseDownCell_ = Point(c, r);
  {
    const TRect cell = CellRect(c, r);
    pd->moveOffset = Point(X - cell.Left, Y - cell.Top);
    pd->lastMoveTarget = Point(c, r);
  }
  const int realCol = ShownRealCol(c, r);

  if (!designing_) {
    // Outside design mode, a press on a node row in column 0 expands or collapses it. The events
    // get the shown row and the real row index.
    if (c == 0 && r >= FixedRows() && IsNode(r)) {
      const int real = RealRowIndex(r);
      if (GetNodeState(r)) {
        ExpandNode(real);
        if (OnExpandNode) OnExpandNode(this, r, real);
      } else {
        ContractNode(real);
        if (OnContractNode) OnContractNode(this, r, real);
      }
      if (r < RowCountEx()) SetRow(r);
      return;
    }
    // An editable radio cell picks its item from the press position relative to the cell.
    if (GetCellType(realCol, r) == ctRadio && IsEditable(realCol, r)) {
      SetFocus();
      TRect rc = CellRect(c, r);
      HandleRadioClick(realCol, r, X - rc.Left, Y - rc.Top);
      return;
    }
    // Column 0 does nothing else when the grid has nodes.
    if (c == 0 && HasNodes()) return;
  }

  const bool normal = c >= FixedCols() && r >= FixedRows();
  // A press that may start a drag of the selection (or of a header's column)
  // keeps the selection until the button comes up; a press on a column
  // border sizes instead.
  const bool headerDrag = r < FixedRows() && !EnhRowColMove();
  bool onBorder = false;
  if (Options().contains(goColSizing)) {
    const TRect rc = CellRect(c, r);
    // A press within 4 pixels of either edge of the cell counts as on a border when column sizing
    // is allowed.
    onBorder = std::abs(X - rc.Left) < 4 || std::abs(X - rc.Right) < 4;
  }
  if ((IsSelected(c, r) || headerDrag) && !onBorder && !Options().contains(goEditing) &&
      dragDropSettings_->OleDropSource()) {
    // Focus is deferred to MouseUp, so the existing selection survives until a drag has a chance
    // to start.
    pendingSelect_ = true;
    if (OnClickCell) OnClickCell(this, r, c);
    return;
  }

  // A push button in the cell is pressed until the button comes up.
  if (HasButton(realCol, r) && PtInRect(ButtonRect(c, r), Point(X, Y))) {
    PushButton(c, r, true);
    // pressedButton_ remembers the cell, so MouseUp can release and report this button.
    pressedButton_ = Point(c, r);
    return;
  }

  if (mouseActions_->DisjunctRowSelect() && normal) {
    // Without Ctrl the row marks are cleared. With Ctrl on an already marked row, the mark is
    // removed on release instead.
    if (!Shift.contains(ssCtrl)) {
      ClearRowSelect();
      clearedRowSelect_ = true;
    } else if (GetRowSelect(r)) {
      deselectOnUp_ = true;
    }
  }

  // Links: a plain URL text, or the mini-HTML anchor under the mouse.
  if (URLShow() || TextType(Cells(realCol, r), EnableHTML()) == ttHTML) {
    AnsiString anchor = Cells(realCol, r);
    const bool found =
        TextType(anchor, EnableHTML()) == ttHTML ? AnchorAt(c, r, X, Y, anchor) : IsURL(anchor);
    if (found) {
      bool autoHandle = true;
      if (OnAnchorClick) OnAnchorClick(this, r, c, anchor, autoHandle);
      if (autoHandle) {
        if (UpperCase(anchor).find("CELL://") == AnsiString::npos) {
          OpenAnchor(anchor);
        } else {
          TPoint cell;
          if (NameToCell(anchor.substr(std::min<size_t>(7, anchor.size())), cell) && cell.X < ColCountEx() &&
              cell.Y < RowCountEx() && cell.X >= FixedCols() && cell.Y >= FixedRows()) {
            FocusCell(cell.X, cell.Y, true);
            ScrollInView(cell.X, cell.Y);
          }
        }
      }
      return;
    }
  }

  const bool rangeSelect = Options().contains(goRangeSelect);
  if (rangeSelect) {
    const int lastC = ColCountEx() - 1 - fixedRightCols_, lastR = RowCountEx() - 1 - fixedFooters_;
    // Each header shortcut needs its own cursorState_ value: the corner selects the whole body, a
    // row header a whole row, and a column header a whole column. Each stops short of the fixed
    // right columns and the footers.
    if (c < FixedCols() && r < FixedRows() && mouseActions_->AllSelect() && cursorState_ == 3) {
      HideSelection();
      SelectRange(FixedCols(), lastC, FixedRows(), lastR);
      DoExit();
      return;
    }
    if (c < FixedCols() && r >= FixedRows() && mouseActions_->RowSelect() && cursorState_ == 2) {
      HideSelection();
      SelectRange(FixedCols(), lastC, r, r);
      // selectDragStart keeps the starting row or column for a drag selection; MouseUp resets it.
      pd->selectDragStart = r;
      DoExit();
      return;
    }
    if (r < FixedRows() && c >= FixedCols() && mouseActions_->ColSelect() && cursorState_ == 1) {
      HideSelection();
      SelectRange(c, c, FixedRows(), lastR);
      pd->selectDragStart = c;
      DoExit();
      return;
    }
  }
  // A header press marks its column and a fixed-column press its row for moving; in the corner the
  // row wins.
  if (r < FixedRows()) moveCandidate_ = c;
  if (c < FixedCols()) moveCandidate_ = r;

  bool canEdit = Options().contains(goEditing);
  GetCellReadOnly(c, r, canEdit);
  // A checkbox toggles on the press itself and focuses its cell.
  if (normal && canEdit && GetCellType(realCol, r) == ctCheckBox) {
    SetFocus();
    ToggleCheck(realCol, r);
    bool state = false;
    GetCheckBoxState(realCol, r, state);
    if (OnCheckBoxClick) OnCheckBoxClick(this, c, r, state);
    FocusCell(c, r, true);
    return;
  }

  if (OnClickCell) OnClickCell(this, r, c);
  if (IsFixed(c, r)) {
    // A fixed cell takes no focus, but moving and sizing start here.
    TBaseGrid::MouseDown(Button, Shift, X, Y);
    return;
  }
  const bool alwaysEdit = navigation_->AlwaysEdit();
  // AlwaysEdit is off during the base press, so a click does not open the editor by itself; it is
  // restored right after.
  navigation_->SetAlwaysEdit(false);
  TBaseGrid::MouseDown(Button, Shift, X, Y);
  navigation_->SetAlwaysEdit(alwaysEdit);
  if (OnCellValidate) {
    editorRequested_ = false;
    InitValidate(Col(), Row());
  }
  // A press in a merge selects the whole merge, clipped to the grid.
  if (IsMergedCell(RemapCol(c), r)) {
    TGridRect full = ShownCell(c, r);
    if (Col() != c || Row() != r) FocusCell(c, r, true);
    SetSelection(TGridRect{full.Left, full.Top, std::min(full.Right, ColCountEx() - 1),
                           std::min(full.Bottom, RowCountEx() - 1)});
  }
}

void TRirIrovevEdod::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button != mbLeft) {
    // The right button does not drop a column being moved.
    if (Button == mbRight && GridState() == gsColMoving) return;
    TBaseGrid::MouseUp(Button, Shift, X, Y);
    return;
  }
  gridpaint::PaintData* pd = PD();
  // movedFlag_ is set by ColumnMoved and RowMoved. A release that ended a move neither reports
  // checkbox or radio mouse-ups nor sorts.
  const bool moved = movedFlag_;
  movedFlag_ = false;
  clearedRowSelect_ = false;
  pd->selectDragStart = -1;
  if (!designing_) HideMoveArrows();
  if (pd->fixedColSizing) {
    pd->fixedColSizing = false;
    // The width of column 0 becomes the release X, held between 0 and the client width.
    SetColWidths(0, std::clamp(X, 0, std::max(0, ClientWidth())));
    TBaseGrid::Invalidate();
    HideSizingHint();
    return;
  }
  EndMove();
  int c, r;
  MouseToCell(X, Y, c, r);
  // A pushed button is released and reported for the pressed cell, wherever the mouse is let go.
  if (pressedButton_.X >= 0) {
    TPoint p = pressedButton_;
    pressedButton_ = Point(-1, -1);
    PushButton(p.X, p.Y, false);
    if (OnButtonClick) OnButtonClick(this, p.X, p.Y);
  }
  const bool normal = c >= FixedCols() && r >= FixedRows() && c >= 0 && r >= 0;
  if (pendingSelect_) {
    pendingSelect_ = false;
    // The deferred select from MouseDown happens only if the release lands on a normal cell.
    if (normal) FocusCell(c, r, true);
  }
  if (mouseActions_->DisjunctRowSelect() && normal) {
    SelectToRowSelect(false);
    // The Ctrl-press on a marked row removes its mark now.
    if (deselectOnUp_) SetRowSelect(r, false);
  }
  deselectOnUp_ = false;
  // The state is read before the base class ends sizing, so EndSizing learns whether a column or a
  // row was sized.
  const TGridState state = GridState();
  TBaseGrid::MouseUp(Button, Shift, X, Y);
  if (state == gsColSizing || state == gsRowSizing) EndSizing(state == gsColSizing);
  // Checkbox and radio mouse-ups are reported for the real column. Fixed columns are skipped
  // unless sorting includes them.
  if (!moved && c >= 0 && r >= 0 && !(c < FixedCols() && !sortSettings_->FixedCols())) {
    const int realCol = RemapCol(c);
    TCellType t = GetCellType(realCol, r);
    if (t == ctCheckBox || t == ctDataCheckBox) {
      bool state = false;
      GetCheckBoxState(realCol, r, state);
      if (OnCheckBoxMouseUp) OnCheckBoxMouseUp(this, realCol, r, state);
    } else if (t == ctRadio) {
      if (OnRadioMouseUp) OnRadioMouseUp(this, realCol, r, GetRadioIdx(realCol, r));
    }
  }
  // A border double-click has auto-sized a column; the release that follows must not sort.
  if (suppressClickSort_) {
    suppressClickSort_ = false;
    return;
  }
  if (c < 0 || r < 0) return;
  // A release on a column border in row 0 is sizing, not a sort click.
  if (r == 0 && Options().contains(goColSizing)) {
    TRect rc = CellRect(c, r);
    if (std::abs(X - rc.Left) < 4 || std::abs(X - rc.Right) < 4) return;
  }
  // Sorting needs both press and release on the sort row, a shown sort indicator, no move, and
  // more than 2 rows.
  if (r == sortSettings_->Row() && mouseDownCell_.Y == sortSettings_->Row() && FixedRows() > 0 &&
      sortSettings_->Show() && !moved && RowCountEx() > 2 && (c >= FixedCols() || sortSettings_->FixedCols()))
    ClickSort(RemapCol(c), Shift);
}

void TRirIrovevEdod::DoubleClickAt(TShiftState Shift, int X, int Y) {
  int c, r;
  MouseToCell(X, Y, c, r);
  // On row 0, a double-click on a left border sizes the column to its left, and on a right border
  // this column. Fixed columns are never sized.
  if (r == 0 && c >= 0 && Options().contains(goColSizing)) {
    TRect rc = CellRect(c, r);
    if (std::abs(X - rc.Left) < 4) {
      suppressClickSort_ = true;
      if (c - 1 >= FixedColsEx()) AutoSizeCol(c - 1);
      return;
    }
    if (std::abs(X - rc.Right) < 4 && c >= FixedColsEx()) {
      suppressClickSort_ = true;
      AutoSizeCol(c);
      return;
    }
  }
  // Any other double-click acts as a press and then raises OnDblClickCell with the row first.
  TBaseGrid::MouseDown(mbLeft, Shift, X, Y);
  if (c >= 0 && r >= 0 && OnDblClickCell) OnDblClickCell(this, r, c);
}

void TRirIrovevEdod::DblClick() {
  // Double-clicks are handled in MouseDown through DoubleClickAt.
  TBaseGrid::DblClick();
}

// The radio item under a point given relative to the cell: items stand one
// under the other (or side by side for a horizontal group), each as tall as
// the larger of the radio spacing and a line of text.
void TRirIrovevEdod::HandleRadioClick(int ACol, int ARow, int X, int Y) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  if (!g || g->Kind != ctRadio) return;
  TCanvas* cv = Canvas();
  // The canvas takes the cell's font, so text measured here matches the drawn items.
  cv->Font()->Assign(*Font());
  GetCellColor(ACol, ARow, TGridDrawState{}, cv->Brush(), cv->Font());
  const TGridRect m = ShownMerge(ACol, ARow);
  const TPoint b = Point(m.Left, m.Top);
  // The merge's base cell becomes current when it is a normal cell and not already current.
  if (b.X >= FixedCols() && b.Y >= FixedRows() && (b.X != Col() || b.Y != Row())) FocusCell(b.X, b.Y, true);
  const TControlStyle style = controlLook_->ControlStyle();
  // Classic and flat styles space items by the radio size; other styles use 16 pixels.
  const int spacing = style == csClassic || style == csFlat ? controlLook_->RadioSize() : 16;
  auto* items = dynamic_cast<TStrings*>(g->Graphic);
  const int count = items ? items->Count() : 0;
  if (count == 0) return;
  int chosen = 0;
  // Example, vertical: h 16, three items and Y 20 picks item 2 (16 < 20 <= 32). Y 0 or Y above 48
  // picks none, and chosen 0 means none.
  if (!g->State) {
    const int h = std::max(spacing, cv->TextHeight("gh"));
    for (int i = 1; i <= count && !chosen; ++i)
      if (Y > h * (i - 1) && Y <= h * i) chosen = i;
  } else {
    // Horizontally, each item spans its text width plus the spacing plus 2 pixels, after the
    // previous item's end.
    int end = 0;
    for (int i = 1; i <= count && !chosen; ++i) {
      const int next = end + cv->TextWidth(items->Strings(i - 1)) + spacing + 2;
      if (X > end && X <= next) chosen = i;
      end = next;
    }
  }
  if (!chosen) return;
  // With Index -1 the cell text itself becomes the chosen item; otherwise the index is stored, and
  // the cell is rewritten and repainted.
  if (g->Index == -1) {
    SetCellsEx(ACol, RealRowIndex(ARow), items->Strings(chosen - 1));
  } else {
    g->Index = chosen - 1;
    SetCells(ACol, ARow, Cells(ACol, ARow));
    RepaintCell(DisplColIndex(ACol), ARow);
  }
  // OnRadioClick gets the merge's base cell and the 0-based item.
  if (OnRadioClick) OnRadioClick(this, b.X, b.Y, chosen - 1);
}

// ---- moving rows and columns

void TRirIrovevEdod::ColumnMoved(int FromIndex, int ToIndex) {
  // Shown indexes are mapped to real columns before any stored data moves.
  const int realFrom = RemapCol(FromIndex), realTo = RemapCol(ToIndex);
  // Merges holding the moved column or cut by the shifted block give way.
  SplitMergesAcrossCols(realFrom, realFrom);
  // Merges cut by either edge of the shifted block are split.
  SplitMergesAtCol(std::min(realFrom, realTo));
  SplitMergesAtCol(std::max(realFrom, realTo) + 1);
  MoveStoredColumn(realFrom, realTo);
  HiddenRowsMoveCol(realFrom, realTo);
  // Visibility and width arrays follow the move only while columns are hidden and both indexes are
  // below 256.
  if (numHiddenColumns_ > 0 && realFrom < 256 && realTo < 256) {
    auto rotate = [&](auto& a) {
      auto it = a.begin();
      if (realFrom < realTo) {
        // Example: from 2 to 5, entries 3..5 shift left one place and entry 2 lands at 5.
        std::rotate(it + realFrom, it + realFrom + 1, it + realTo + 1);
      } else {
        std::rotate(it + realTo, it + realFrom, it + realFrom + 1);
      }
    };
    rotate(visibleCol_);
    rotate(allColWidths_);
  }
  CellPropertiesMoved();
  movedFlag_ = true;
  // The sort column keeps pointing at the same data.
  int sc = sortSettings_->Column();
  // Example: moving 2 to 5 turns sort column 4 into 3, and sort column 2 into 5.
  if (sc == realFrom) {
    sc = realTo;
  } else if (realFrom < sc && sc <= realTo) {
    --sc;
  } else if (realTo <= sc && sc < realFrom) {
    ++sc;
  }
  sortSettings_->SetColumn(sc);
}

void TRirIrovevEdod::RowMoved(int FromIndex, int ToIndex) {
  SplitMergesAcrossRows(FromIndex, FromIndex);
  SplitMergesAtRow(std::min(FromIndex, ToIndex));
  SplitMergesAtRow(std::max(FromIndex, ToIndex) + 1);
  TBaseGrid::RowMoved(FromIndex, ToIndex);
  // rowSelect_ is grown to cover both indexes before rotating; an empty list stays empty.
  const size_t need = static_cast<size_t>(std::max(FromIndex, ToIndex)) + 1;
  if (!rowSelect_.empty()) {
    if (rowSelect_.size() < need) rowSelect_.resize(need, false);
    auto it = rowSelect_.begin();
    if (FromIndex < ToIndex) {
      std::rotate(it + FromIndex, it + FromIndex + 1, it + ToIndex + 1);
    } else {
      std::rotate(it + ToIndex, it + FromIndex, it + FromIndex + 1);
    }
  }
  CellPropertiesMoved();
  movedFlag_ = true;
}

void TRirIrovevEdod::MoveColumn(int From, int To) {
  // Out-of-range indexes raise VIruRavaDuriv before the base class moves anything.
  if (From < 0 || To < 0 || From >= ColCountEx() || To >= ColCountEx())
    throw VIruRavaDuriv("Invalid Column accessed");
  TBaseGrid::MoveColumn(From, To);
}

void TRirIrovevEdod::MoveRow(int From, int To) {
  if (From < 0 || To < 0 || From >= RowCountEx() || To >= RowCountEx())
    throw VIruRavaDuriv("Invalid Row accessed");
  TBaseGrid::MoveRow(From, To);
}

// ---- timer and size

void TRirIrovevEdod::TimerEvent(int id) {
  // Panning advances on every timer tick, whatever the id.
  if (Panning()) PanStep();
  if (id == 1) {  // the drag timer: a move or a drop held at an edge
    DragTimerStep();
    return;
  }
  // Ids other than 1 and 111 go to the base class.
  if (id != 111) {
    TBaseGrid::TimerEvent(id);
    return;
  }
  // Hovering: the normal cell under the mouse becomes current.
  TPoint p;
  // With hovering on, the normal cell under the mouse becomes current; fixed rows, fixed columns,
  // right columns and footers are skipped.
  if (Hovering() && !designing_ && MouseInClient(p)) {
    int c, r;
    MouseToCell(p.X, p.Y, c, r);
    if (c >= FixedCols() && r >= FixedRows() && c < ColCountEx() - fixedRightCols_ &&
        r < RowCountEx() - fixedFooters_ && (c != Col() || r != Row())) {
      SetFocus();
      FocusCell(c, r, true);
    }
  }
  // Each tick flips the blink phase and repaints cells whose text contains "<BLI", in the visible
  // body, the fixed rows and the fixed columns.
  blinkPhase_ = !blinkPhase_;
  auto blink = [&](int c, int r) {
    if (c < ColCountEx() && r < RowCountEx() &&
        UpperCase(Cells(RemapCol(c), r)).find("<BLI") != AnsiString::npos)
      RepaintCell(c, r);
  };
  // The ranges reach one past the visible count and are clipped to the grid.
  const int lastC = std::min(ColCountEx() - 1, LeftCol() + VisibleColCount());
  const int lastR = std::min(RowCountEx() - 1, TopRow() + VisibleRowCount());
  for (int r = TopRow(); r <= lastR; ++r)
    for (int c = LeftCol(); c <= lastC; ++c) blink(c, r);
  for (int r = 0; r < FixedRows(); ++r)
    for (int c = LeftCol(); c <= lastC; ++c) blink(c, r);
  for (int r = TopRow(); r <= lastR; ++r)
    for (int c = 0; c < FixedCols(); ++c) blink(c, r);
}

void TRirIrovevEdod::Resize() {
  TBaseGrid::Resize();
  // Stretching runs first; with SynchWithGrid every width then scales by the new client width over
  // the old.
  if (columnSize_->Stretch()) StretchRightColumn();
  const int w = ClientWidth();
  if (columnSize_->SynchWithGrid() && lastWidth_ > 0 && w > 0 && w != lastWidth_) {
    for (int c = 0; c < ColCountEx(); ++c)
      SetColWidths(c, static_cast<int>(std::lround(ColWidths(c) * static_cast<double>(w) / lastWidth_)));
  }
  lastWidth_ = w;
}
