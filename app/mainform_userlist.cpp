// The user list of the main window: the stored users, newest first, as many
// as the operator asks for, with the users who sent something unread in aqua.
// Column 0 holds each row's record id, by which the other flows find the user.
// The engine's headers come before Qt's, whose macros clash with their names.
#include <algorithm>

#include "app/schema.h"
#include "engine270/cursor.h"
// (separate block)
#include "app/dates.h"
#include "app/mainform.h"
#include "app/records.h"

void TMainForm::bindUserList() {
  grid->OnDrawCell = [this](TObject* Sender, int ACol, int ARow, const TRect& Rect, TGridDrawState State) {
    gridDrawCell(Sender, ACol, ARow, Rect, State);
  };
  grid->OnMouseDown = [this](TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y) {
    gridMouseDown(Sender, Button, Shift, X, Y);
  };
  // Straight to the handler: the action is disabled until a login, and the
  // handler itself tells an operator who is not logged in what to do.
  grid->OnDblClick = [this](TObject* Sender) { sendMessageActionExecute(Sender); };
}

void TMainForm::loadUserList() {
  dbQuery newestFirst("order by lastUpdate.stamp desc");
  // The edit refuses what is no number; while it is empty, the last number stands.
  const int32_t limit = listSize(StrToInt(validTotalList));

  // Only the rows listed are taken (a limit of 0 or less still lists one);
  // the count of all users is the table's. The grid gets its final size
  // at once and is painted when it is full.
  dbCursor<User> cursor;
  cursor.setSelectionLimit(uint32_t(std::max<int32_t>(limit, 1)));
  if (cursor.select(newestFirst) > 0) {
    const int total = app::tableRecordCount("User");
    int32_t withNews = 0;
    grid->LockDrawing();
    // The listed rows are written over in place (every cell of each is set,
    // and the texts keep their room) rather than emptied first; setting the
    // fixed row below puts the current cell and the view back at the top.
    grid->SetRowCount(int(cursor.getNumberOfRecords()) + 1);
    int row = 1;
    // Users found by one search page share their stamp, and the rows come
    // in stamp order: the text of a stamp is made once for its run of rows.
    int32_t shownStamp = 0;
    AnsiString shownWhen;
    bool anyShown = false;
    do {
      const User& user = *cursor.get();
      if (!anyShown || user.lastUpdate.stamp != shownStamp) {
        shownStamp = user.lastUpdate.stamp;
        shownWhen = app::dateText(user.lastUpdate) + " " + app::timeText(user.lastUpdate);
        anyShown = true;
      }
      grid->SetCells(0, row, UIntToStr(cursor.currentId()));
      grid->SetCells(1, row, user.newMessage ? "1" : "0");
      grid->SetCells(2, row, UIntToStr(uint32_t(user.UIN)));
      grid->SetCells(3, row, user.Nick != nullptr ? user.Nick : "");
      grid->SetCells(4, row, user.FirstName != nullptr ? user.FirstName : "");
      grid->SetCells(5, row, user.LastName != nullptr ? user.LastName : "");
      grid->SetCells(6, row, shownWhen);
      if (user.newMessage) withNews++;
      row++;
    } while (cursor.next() != nullptr);
    grid->SetFixedRows(1);
    grid->UnlockDrawing();
    StatusBar1->Panels()->Items(0)->SetText("Total Record: " + IntToStr(total));
    StatusBar1->Panels()->Items(1)->SetText("New Message: " + IntToStr(withNews));
  } else {
    grid->SetRowCount(1);
  }
  app::commit();
}

void TMainForm::gridDrawCell(TObject*, int ACol, int ARow, const TRect& Rect, TGridDrawState) {
  TCanvas* canvas = grid->Canvas();
  canvas->Font()->SetColor(clBlack);
  const AnsiString text = grid->Cells(ACol, ARow);
  const TGridRect selection = grid->Selection();
  if (ARow == 0) {
    canvas->Brush()->SetColor(grid->FixedColor());
  } else if (grid->Cells(1, ARow) == "1") {
    canvas->Brush()->SetColor(RGB(0, 255, 255));
  } else if (ARow >= selection.Top && ARow <= selection.Bottom) {
    canvas->Brush()->SetColor(clHighlight);
    canvas->Font()->SetColor(clWhite);
  } else {
    canvas->Brush()->SetColor(clWhite);
  }
  canvas->FillRect(Rect);
  const int textHeight = canvas->TextHeight(text);
  canvas->TextRect(Rect, Rect.Left + 1, Rect.Top + (Rect.Bottom - Rect.Top - textHeight) / 2, text);
}

void TMainForm::gridMouseDown(TObject*, TMouseButton Button, TShiftState, int X, int Y) {
  if (Button != mbRight) return;
  int col = -1;
  int row = -1;
  grid->MouseToCell(X, Y, col, row);
  // Only a user's row can be acted on; the titles and the space below the rows keep the selection.
  if (row < grid->FixedRows() || row >= grid->RowCount()) return;
  TGridRect selection = grid->Selection();
  selection.Top = row;
  selection.Bottom = row;
  grid->SetSelection(selection);
}
