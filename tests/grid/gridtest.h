// Shared set-up of the grid tests: the offscreen application and a grid
// filled from rows of texts.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <initializer_list>
#include <memory>
#include <vector>

#include "grid/zovgrid.h"
#include "platform/gui/forms.h"

namespace gridtest {

inline TApplication* App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication* app = EnsureApplication();
  app->OnException = nullptr;
  return app;
}

// A grid of a derived class on the form, nearly filling it.
template <class G>
G* OnForm(TForm& form, int width, int height) {
  App();
  form.SetBounds(0, 0, width, height);
  auto* g = new G(&form);
  g->SetParent(&form);
  g->SetBounds(0, 0, width - 20, height - 20);
  return g;
}

// A grid on a form, so that painting and input run as they would for a user.
struct Fixture {
  std::unique_ptr<TForm> form;
  TRirIrovevEdod* grid = nullptr;

  Fixture(int cols, int rows, int fixedCols = 1, int fixedRows = 1) {
    App();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 900, 700);
    grid = new TRirIrovevEdod(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 880, 680);
    grid->SetColCount(cols);
    grid->SetRowCount(rows);
    grid->SetFixedCols(fixedCols);
    grid->SetFixedRows(fixedRows);
  }

  // Row r of the grid as texts of its display columns (real columns mapped).
  std::vector<AnsiString> RowTexts(int r) const {
    std::vector<AnsiString> out;
    for (int d = 0; d < grid->ColCount(); ++d) out.push_back(grid->Cells(grid->RealColIndex(d), r));
    return out;
  }
  // Column c's texts over every display row.
  std::vector<AnsiString> ColTexts(int c) const {
    std::vector<AnsiString> out;
    for (int r = 0; r < grid->RowCount(); ++r) out.push_back(grid->Cells(c, r));
    return out;
  }
  void FillCol(int c, std::initializer_list<const char*> texts, int from = 1) {
    int r = from;
    for (const char* t : texts) grid->SetCells(c, r++, t);
  }
};

}  // namespace gridtest
