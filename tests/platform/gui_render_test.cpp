// Renders a sample main window (button panel, log, user list grid, status
// bar), the grid alone and a notice box to PNG files under gui_render/ in the
// test's working directory (the build tree), so that a person can look at
// what the windowing layer draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <filesystem>

#include "platform/gui/comctrls.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/grids.h"
#include "platform/gui/stdctrls.h"

namespace {

// Qt reads QT_QPA_PLATFORM when its application object starts, so the offscreen default is set
// before EnsureApplication is called; a platform already named in the environment is left as it
// is.
TApplication* App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication* app = EnsureApplication();
  app->OnException = nullptr;
  return app;
}

// Called once per saved picture; create_directories does nothing when gui_render already exists
// and throws if it cannot be made.
std::filesystem::path OutputDir() {
  std::filesystem::path dir = std::filesystem::current_path() / "gui_render";
  std::filesystem::create_directories(dir);
  return dir;
}

// Saves the widget's picture and checks that it shows more than one colour.
void SaveAndCheck(QWidget* w, const char* file) {
  // grab() paints the widget into a pixmap even on the offscreen platform, so no real screen is
  // needed.
  QImage image = w->grab().toImage();
  ASSERT_FALSE(image.isNull());
  std::filesystem::path path = OutputDir() / file;
  ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
  EXPECT_TRUE(std::filesystem::exists(path));
  // Every third pixel in both directions is compared with the top-left one; a 740x480 window gives
  // 247 x 160 = 39520 samples, of which over 100 must differ, so a blank or single-colour picture
  // fails.
  QRgb first = image.pixel(0, 0);
  int differing = 0;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      if (image.pixel(x, y) != first) ++differing;
  EXPECT_GT(differing, 100) << file;
}

// The owner is passed to the constructor and the parent set afterwards; the returned pointer is
// not deleted here.
template <typename T>
T* Make(TComponent* owner, TWinControl* parent, const char* name) {
  auto* c = new T(owner);
  c->SetName(name);
  c->SetParent(parent);
  return c;
}

void FillUsers(TStringGrid* grid) {
  // Widths 1 and 0 keep the ID and NEW columns all but hidden, while NEW still carries the flag
  // that OnDrawCell reads.
  static const char* const titles[] = {"ID", "NEW", "UIN", "Nick", "FirstName", "LastName", "Last Update"};
  static const int widths[] = {1, 0, 100, 300, 150, 150, 100};
  grid->SetColCount(7);
  grid->SetFixedCols(0);
  grid->SetDefaultRowHeight(20);
  // Row 0 is the fixed title row, leaving rows 1 to 30 for users.
  grid->SetRowCount(31);
  grid->SetFixedRows(1);
  for (int c = 0; c < 7; ++c) {
    grid->SetColWidths(c, widths[c]);
    grid->SetCells(c, 0, titles[c]);
  }
  for (int r = 1; r < 31; ++r) {
    grid->SetCells(0, r, IntToStr(1000 + r));
    // Rows 3, 10, 17 and 24 get "1", four flagged rows in all.
    grid->SetCells(1, r, r % 7 == 3 ? "1" : "0");
    grid->SetCells(2, r, IntToStr(123456 + r * 37));
    // The byte above 127 puts non-ASCII text in the program's code page into the grid.
    grid->SetCells(3, r, "nick\xE9" + IntToStr(r));
    grid->SetCells(4, r, "First " + IntToStr(r));
    grid->SetCells(5, r, "Last " + IntToStr(r));
    // Day runs 1 to 28, hour r % 24, minute r * 7 % 60; for r = 30 this gives "03/12 06:30".
    grid->SetCells(6, r, Format("%02d/12 %02d:%02d", r % 28 + 1, r % 24, (r * 7) % 60));
  }
  grid->SetOptions(
      {goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goRowSelect, goColSizing});
  grid->SetSelection(TGridRect{0, 5, 6, 7});
  // The user list's own drawing: unread rows aqua, the selection highlighted.
  grid->OnDrawCell = [grid](TObject*, int c, int r, const TRect& rect, TGridDrawState) {
    TCanvas* cv = grid->Canvas();
    cv->Font()->SetColor(clBlack);
    TGridRect sel = grid->Selection();
    if (r == 0) {
      cv->Brush()->SetColor(grid->FixedColor());
    } else if (grid->Cells(1, r) == "1") {
      cv->Brush()->SetColor(clAqua);
    } else if (r >= sel.Top && r <= sel.Bottom) {
      cv->Brush()->SetColor(clHighlight);
      cv->Font()->SetColor(clWhite);
    } else {
      cv->Brush()->SetColor(clWhite);
    }
    cv->FillRect(rect);
    AnsiString text = grid->Cells(c, r);
    // The text is centred vertically: with a rect 20 high and text 16 high it starts 2 pixels
    // below the top.
    cv->TextRect(rect, rect.Left + 1, rect.Top + (rect.Height() - cv->TextHeight(text)) / 2, text);
  };
}

TEST(GuiRender, SampleMainWindowAndGridToPng) {
  App();
  TForm form(nullptr);
  form.SetName("MainForm");
  form.SetCaption("Vexla ICQ Tolvaner 1.0");
  form.SetBounds(0, 0, 740, 480);
  form.Font()->SetName("Times New Roman");
  form.Font()->SetHeight(-16);

  auto* actionPanel = Make<TPanel>(&form, &form, "actionPanel");
  actionPanel->SetAlign(alTop);
  actionPanel->SetHeight(49);
  int x = 8;
  for (const char* caption : {"Login F2", "Search F3", "Message F4", "Info F5", "Help F1", "Exit F12"}) {
    auto* b = new TButton(&form);
    b->SetParent(actionPanel);
    b->SetCaption(caption);
    b->SetBounds(x, 8, 100, 33);
    x += 108;
  }
  auto* status = Make<TStatusBar>(&form, &form, "StatusBar1");
  for (int w : {200, 200, 50}) status->Panels()->Add()->SetWidth(w);
  status->Panels()->Items(0)->SetText("Total Record: 250");
  status->Panels()->Items(1)->SetText("New Message: 4");
  auto* leftBox = Make<TGroupBox>(&form, &form, "leftBox");
  leftBox->SetCaption("Log Record");
  leftBox->SetAlign(alLeft);
  leftBox->SetWidth(241);
  auto* log = Make<TMemo>(&form, leftBox, "log");
  log->SetAlign(alClient);
  log->SetReadOnly(true);
  for (const char* text : {"Trying to connect ICQ Server...", "ICQ Server connected successfully.",
                           "Searching...", "Search Completed."}) {
    log->Lines()->Add("");
    log->Lines()->Add(text);
  }
  auto* splitter = Make<TSplitter>(&form, &form, "Splitter1");
  splitter->SetLeft(241);
  auto* listBox = Make<TGroupBox>(&form, &form, "GroupBox2");
  listBox->SetCaption("User Listing");
  listBox->SetAlign(alClient);
  auto* panel1 = Make<TPanel>(&form, listBox, "Panel1");
  panel1->SetAlign(alTop);
  panel1->SetHeight(41);
  auto* label = Make<TLabel>(&form, panel1, "Label1");
  label->SetCaption("Total Record List:");
  label->SetBounds(8, 12, 120, 20);
  auto* totalList = Make<TEdit>(&form, panel1, "totalList");
  totalList->SetText("100");
  totalList->SetBounds(130, 8, 60, 24);
  auto* refresh = Make<TButton>(&form, panel1, "refreshList");
  refresh->SetCaption("Refresh List");
  refresh->SetBounds(200, 6, 100, 28);
  auto* sound = Make<TCheckBox>(&form, panel1, "playSound");
  sound->SetCaption("Play Sound ");
  sound->SetChecked(true);
  sound->SetBounds(310, 10, 120, 22);
  auto* grid = Make<TStringGrid>(&form, listBox, "grid");
  grid->SetAlign(alClient);
  FillUsers(grid);

  form.Show();
  // Pending show and layout events are handled before grabbing, or the picture could show an
  // unlaid-out form.
  QApplication::processEvents();
  SaveAndCheck(form.Handle(), "main_window.png");
  SaveAndCheck(grid->Handle(), "user_grid.png");
  // Resized, the layout follows.
  form.SetBounds(0, 0, 1000, 600);
  QApplication::processEvents();
  SaveAndCheck(form.Handle(), "main_window_resized.png");
  // The expected width takes 244 pixels for the left box (241) together with the splitter beside
  // it.
  EXPECT_EQ(listBox->Width(), 1000 - 244);
  form.Hide();
}

TEST(GuiRender, PlainStringGridAndNoticeBoxToPng) {
  App();
  TForm form(nullptr);
  form.SetBounds(0, 0, 420, 220);
  auto* grid = Make<TStringGrid>(&form, &form, "plain");
  grid->SetAlign(alClient);
  grid->SetColCount(6);
  // Only the last ten rows are filled; SetRow(99999) moves the current row to the end so the
  // grabbed picture shows those filled rows from far down a very tall grid.
  grid->SetRowCount(100000);
  for (int c = 1; c < 6; ++c) grid->SetCells(c, 0, "Col " + IntToStr(c));
  for (int r = 99990; r < 100000; ++r) {
    grid->SetCells(0, r, IntToStr(r));
    for (int c = 1; c < 6; ++c) grid->SetCells(c, r, IntToStr(r * c));
  }
  grid->SetRow(99999);
  form.Show();
  QApplication::processEvents();
  SaveAndCheck(grid->Handle(), "plain_grid_end.png");
  form.Hide();

  // The notice box is laid out here by hand as a plain form with a label and two buttons.
  TForm box(nullptr);
  box.SetCaption("Message Box");
  box.SetBounds(0, 0, 524, 162);
  auto* msg = Make<TLabel>(&box, &box, "msg");
  msg->SetAutoSize(false);
  msg->SetWordWrap(true);
  msg->SetAlignment(taCenter);
  msg->SetBounds(16, 16, 489, 41);
  msg->SetCaption("Exit system?");
  auto* yes = Make<TButton>(&box, &box, "YesButton");
  // The "&" marks the following letter as the button's keyboard mnemonic.
  yes->SetCaption("&Yes F10");
  yes->SetBounds(141, 90, 120, 30);
  auto* no = Make<TButton>(&box, &box, "NoButton");
  no->SetCaption("&No F12");
  no->SetBounds(277, 90, 120, 30);
  box.Show();
  QApplication::processEvents();
  SaveAndCheck(box.Handle(), "notice_box.png");
  box.Hide();
}

}  // namespace
