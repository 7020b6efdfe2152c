// The printer wrapper of a preview: the printer list and the paper bins of
// the selected printer, printer and bin selection, print jobs, and the
// printer's geometry (physical size, printable area, unprintable margins,
// resolution). Every operation that needs a printer first checks that one is
// installed; setters and job calls without one show "No printer selected".
#pragma once

#include <memory>

#include "platform/core/stringlist.h"
#include "platform/gui/printers.h"
#include "preview/pvmeasurement.h"

class TPrinterDevice : public TObject {
 public:
  AnsiString Driver;
  AnsiString Device;
  AnsiString Port;
};

class TPvPrinter : public TObject {
 public:
  explicit TPvPrinter(TComponent* Owner);
  ~TPvPrinter() override;

  // One line per printer, each with its TPrinterDevice as object (level 4:
  // the server name when ShowServer, then the printer name; level 5: one line
  // "<printer> on <port>" per port).
  TStrings* GetPrinters();
  int GetIndexOf(const AnsiString& Name);
  TStrings* GetPrinterBins();
  int GetPrinterIndex();
  void SetPrinterIndex(int Index);
  // The selected printer's default source (a bin code), -1 without a printer.
  int GetPrinterBinIndex();
  void SetPrinterBinIndex(int Bin);
  void ResetPrinter();
  void BeginDoc();
  void EndDoc();
  void Abort();
  void NewPage();
  // The canvas of the open job, whoever opened it; none without one.
  TCanvas* GetCanvas();
  // A job opened by this wrapper and not yet ended (by it or by anyone).
  bool Printing() const;
  // A job is open on the printer, opened by this wrapper or by anyone else.
  bool JobOpen() const;
  // Whether the open job's current sheet already holds pages that the
  // library printed; MarkSheetUsed notes that it does.
  bool SheetUsed() const;
  void MarkSheetUsed();
  AnsiString GetTitle();
  void SetTitle(const AnsiString& Value);
  TPrinterOrientation GetOrientation();
  void SetOrientation(TPrinterOrientation Value);
  bool PrinterInstalled();

  int PrinterWidth();
  int PrinterHeight();
  int AvailableWidth();
  int AvailableHeight();
  TPoint GetOffset();
  int PrinterPpiX();
  int PrinterPpiY();
  int InchesToPrinterPixels(Extended Inches);
  // Side 0 left, 1 top, 2 right, 3 bottom.
  TPvUnits GetPrinterMargin(int Side);
  void UpdatePrinterMargins();
  // The margins as last computed by UpdatePrinterMargins.
  const TPvUnits& PrinterMargin(int Side) const { return margins_[Side & 3]; }

  bool ShowServer = false;
  // The enumeration level: 4 lists printers, 5 lists printers per port.
  int EnumLevel = 4;

 private:
  void NoPrinter();
  TComponent* owner_;
  std::unique_ptr<TStringList> printers_;
  std::unique_ptr<TStringList> bins_;
  std::vector<std::unique_ptr<TPrinterDevice>> devices_;
  int ownJob_ = 0;  // the printer's number of the job this wrapper began, 0 for none
  TPvUnits margins_[4];
};

namespace pvprinter {

// A record the wrapper's unit declares for printer details (nothing fills it).
struct TPvPrinterInfo {
  AnsiString ServerName, PrinterName, ShareName, PortName, DriverName;
  int32_t Attributes = 0;
};

class TPvPrinterList : public TObject {
 public:
  int Count() const { return int(items_.size()); }
  TPvPrinterInfo* Items(int i) const { return items_.at(size_t(i)).get(); }
  void Add(std::unique_ptr<TPvPrinterInfo> info) { items_.push_back(std::move(info)); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TPvPrinterInfo>> items_;
};

}  // namespace pvprinter
