// Shared set-up of the grid tests: the offscreen application and a grid
// filled from rows of texts.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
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

// The grid as it paints, on a white image of its size.
inline QImage Render(TRirIrovevEdod* grid) {
  QImage image(grid->Width(), grid->Height(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  grid->PaintTo(p);
  p.end();
  return image;
}

// Every merged cell lies in its merge, whose base is a base cell and whose
// every cell reports that base.
inline void ExpectMergesConsistent(TRirIrovevEdod* g) {
  for (int r = 0; r < g->RowCount(); ++r) {
    for (int c = 0; c < g->ColCount(); ++c) {
      if (!g->IsMergedCell(c, r)) continue;
      TGridRect full = g->FullCell(c, r);
      EXPECT_TRUE(c >= full.Left && c <= full.Right && r >= full.Top && r <= full.Bottom) << c << "," << r;
      EXPECT_TRUE(g->IsBaseCell(full.Left, full.Top)) << c << "," << r;
      for (int y = full.Top; y <= full.Bottom; ++y)
        for (int x = full.Left; x <= full.Right; ++x)
          EXPECT_EQ(g->BaseCell(x, y), (TPoint{full.Left, full.Top})) << "merge at " << c << "," << r << " not whole";
    }
  }
}

}  // namespace gridtest
