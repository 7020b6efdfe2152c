// Documents in the Office Open XML word-processing format (.docx) made of
// tables of text, written as a ZIP package with libzip.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/sysutils.h"

namespace office {

enum TParagraphAlignment { paLeft = 0, paCenter = 1, paRight = 2, paJustify = 3 };

struct TDocCell {
  AnsiString Text;  // CR LF, CR or LF start a new paragraph of the cell
  TParagraphAlignment Alignment = paLeft;
};

struct TDocTable {
  TDocTable(int rows, int cols) : Rows(rows), Cols(cols), Cells(size_t(rows) * size_t(cols)) {}
  int Rows, Cols;
  std::vector<TDocCell> Cells;  // row by row
  TDocCell& At(int row, int col) { return Cells[size_t(row) * size_t(Cols) + size_t(col)]; }
  const TDocCell& At(int row, int col) const { return Cells[size_t(row) * size_t(Cols) + size_t(col)]; }
};

struct TDocumentData {
  std::vector<std::shared_ptr<TDocTable>> Tables;  // in the order of the document
};

// Written atomically; EOleException with Source on failure.
void WriteDocx(const TDocumentData& Document, const AnsiString& FileName, const AnsiString& Source);

}  // namespace office
