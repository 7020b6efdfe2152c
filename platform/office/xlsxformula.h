// Formulas of workbook cells as the format stores them (A1 notation, no
// leading "="): a formula carried to another cell, its relative references
// moving with it, as a spreadsheet program fills a formula down or across
// and as the format's shared formulas give each cell of their range its own
// formula from the one of their first cell.
#pragma once

#include <string>
#include <string_view>

namespace office {

// The formula moved by rows and cols: every reference to a cell, a range,
// whole columns or whole rows moves but for its "$"-fixed parts, also where
// it names another sheet; texts in quotes, quoted sheet names, table
// references in brackets, names, functions and numbers stay as they are. A
// reference moved off the sheet becomes #REF!, as a spreadsheet program
// shows it.
std::string ShiftFormula(std::string_view formula, int rows, int cols);

}  // namespace office
