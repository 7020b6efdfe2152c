// The desktop tests' fixture for the grid: the window system's input
// (tests/platform/winput.h) and a grid on an active window.
#pragma once

#include "tests/grid/gridtest.h"
#include "tests/platform/winput.h"

namespace winput {

// A grid on an active window, focused.
struct Desk : gridtest::Fixture {
  Desk(int cols, int rows) : gridtest::Fixture(cols, rows) {
    form->SetBounds(0, 0, 500, 300);
    grid->SetBounds(0, 0, 480, 280);
  }
  ~Desk() {
    form->Hide();
    Pump();
  }
  // Shows the window and focuses the grid; the derived fixture calls it
  // once its own settings are made.
  void Activate() {
    EXPECT_TRUE(winput::Activate(grid->Handle()));
    grid->SetFocus();
    Pump();
  }
  QWidget* Viewport() const { return grid->ScrollArea()->viewport(); }
  QPoint Center(int c, int r) const {
    const TRect rc = grid->CellRect(c, r);
    return QPoint((rc.Left + rc.Right) / 2, (rc.Top + rc.Bottom) / 2);
  }
};

}  // namespace winput
