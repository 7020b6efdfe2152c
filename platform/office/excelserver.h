// The spreadsheet automation server "excel.application" over .xlsx files:
// the application with its open workbooks, a workbook's sheets, a sheet's
// used range and ranges in A1 notation, whose values are read and written
// as one two-dimensional array from index 1.
//
// Members: application WorkBooks, Quit; workbooks Open(FileName), Add,
// Count; workbook ActiveSheet, Sheets / WorkSheets (the collection, or one
// sheet by index from 1 or by name), SaveAs(FileName), Save,
// Close(SaveChanges); sheets Count, Add, Item; sheet Name (get and put),
// UsedRange, Range(text); range Address, Value (get and put).
//
// A new workbook has no sheet until WorkSheets.Add makes one, so that a
// saved grid is the workbook's only sheet. Texts put into cells that read
// exactly as a number is written back ("12", "2.5", not "012" or "2.50")
// become numbers; every other text stays a text.
#pragma once

#include <memory>

#include "platform/core/comobj.h"

namespace office {

std::shared_ptr<IDispatchObject> NewExcelApplication();

}  // namespace office
