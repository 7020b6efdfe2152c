// The printer wrapper over the class library's printer object.
#include "preview/pvprinter.h"

#include "preview/pvcanvas.h"
#include "preview/pvconst.h"

TPvPrinter::TPvPrinter(TComponent* Owner)
    : owner_(Owner), printers_(std::make_unique<TStringList>()), bins_(std::make_unique<TStringList>()) {
  if (PrinterInstalled()) {
    ::Printer()->SetPrinterIndex(::Printer()->PrinterIndex());
    ::Printer()->SetTitle("<document>");
  }
  UpdatePrinterMargins();
}

TPvPrinter::~TPvPrinter() {
  if (Printing()) ::Printer()->Abort();
}

bool TPvPrinter::PrinterInstalled() {
  return ::Printer()->Printers()->Count() > 0;
}

void TPvPrinter::NoPrinter() {
  ShowPvError(owner_, PvErrNoPrinter);
}

TStrings* TPvPrinter::GetPrinters() {
  printers_->Clear();
  devices_.clear();
  for (const gui::TPrinterSpec& s : gui::PrinterSource().Printers()) {
    if (EnumLevel == 4) {
      auto d = std::make_unique<TPrinterDevice>();
      d->Device = s.Name;
      printers_->AddObject((ShowServer ? s.ServerName : AnsiString()) + s.Name, d.get());
      devices_.push_back(std::move(d));
      continue;
    }
    const AnsiString& ports = s.PortName;
    size_t i = 0;
    while (i < ports.size()) {
      while (i < ports.size() && ports[i] == ' ') ++i;
      size_t end = ports.find(',', i);
      if (end == AnsiString::npos) end = ports.size();
      AnsiString port = ports.substr(i, end - i);
      i = end + 1;
      auto d = std::make_unique<TPrinterDevice>();
      d->Device = s.Name;
      d->Port = port;
      printers_->AddObject(Format("%s on %s", s.Name.c_str(), port.c_str()), d.get());
      devices_.push_back(std::move(d));
    }
  }
  return printers_.get();
}

int TPvPrinter::GetIndexOf(const AnsiString& Name) {
  return GetPrinters()->IndexOf(Name);
}

TStrings* TPvPrinter::GetPrinterBins() {
  bins_->Clear();
  if (const gui::TPrinterSpec* s = PrinterInstalled() ? ::Printer()->Spec() : nullptr) {
    for (const auto& bin : s->Bins) {
      // A bin name occupies 24 characters and ends at its first NUL.
      AnsiString name = bin.second.substr(0, 24);
      size_t nul = name.find('\0');
      bins_->Add(nul == AnsiString::npos ? name : name.substr(0, nul));
    }
  }
  return bins_.get();
}

int TPvPrinter::GetPrinterIndex() {
  return PrinterInstalled() ? ::Printer()->PrinterIndex() : -1;
}

void TPvPrinter::SetPrinterIndex(int Index) {
  if (!PrinterInstalled()) {
    NoPrinter();
    return;
  }
  // An index outside the list selects nothing.
  if (Index < -1 || Index >= ::Printer()->Printers()->Count()) return;
  ::Printer()->SetPrinterIndex(Index);
  ResetPrinter();
}

int TPvPrinter::GetPrinterBinIndex() {
  return PrinterInstalled() ? ::Printer()->DefaultSource() : -1;
}

void TPvPrinter::SetPrinterBinIndex(int Bin) {
  if (!PrinterInstalled()) {
    NoPrinter();
    return;
  }
  ::Printer()->SetDefaultSource(Bin);
}

void TPvPrinter::ResetPrinter() {
  if (!PrinterInstalled()) return;
  AnsiString device, driver, port;
  ::Printer()->GetPrinter(device, driver, port);
  ::Printer()->SetPrinter(device, driver, port);
  UpdatePrinterMargins();
}

void TPvPrinter::BeginDoc() {
  if (!PrinterInstalled()) {
    NoPrinter();
    return;
  }
  if (JobOpen()) {
    ShowPvError(owner_, PvErrPrinting);
    return;
  }
  ::Printer()->BeginDoc();
  ownJob_ = ::Printer()->JobNumber();
}

void TPvPrinter::EndDoc() {
  if (!PrinterInstalled() || !Printing()) {
    NoPrinter();
    return;
  }
  ownJob_ = 0;
  ::Printer()->EndDoc();
}

void TPvPrinter::Abort() {
  if (!PrinterInstalled() || !Printing()) return;
  ownJob_ = 0;
  ::Printer()->Abort();
}

void TPvPrinter::NewPage() {
  if (PrinterInstalled() && JobOpen()) ::Printer()->NewPage();
}

TCanvas* TPvPrinter::GetCanvas() {
  return JobOpen() ? ::Printer()->Canvas() : nullptr;
}

bool TPvPrinter::Printing() const {
  return ownJob_ != 0 && JobOpen() && ::Printer()->JobNumber() == ownJob_;
}

bool TPvPrinter::JobOpen() const {
  return ::Printer()->Printing();
}

namespace {
// The sheet the library last put pages on (job and sheet number), whichever
// preview printed them: one job may gather the pages of several documents.
int usedJob = 0, usedSheet = 0;
}  // namespace

bool TPvPrinter::SheetUsed() const {
  return JobOpen() && usedJob == ::Printer()->JobNumber() && usedSheet == ::Printer()->PageNumber();
}

void TPvPrinter::MarkSheetUsed() {
  if (!JobOpen()) return;
  usedJob = ::Printer()->JobNumber();
  usedSheet = ::Printer()->PageNumber();
}

AnsiString TPvPrinter::GetTitle() {
  return PrinterInstalled() ? ::Printer()->Title() : AnsiString();
}

void TPvPrinter::SetTitle(const AnsiString& Value) {
  if (PrinterInstalled() && !JobOpen()) ::Printer()->SetTitle(Value);
}

TPrinterOrientation TPvPrinter::GetOrientation() {
  return PrinterInstalled() ? ::Printer()->Orientation() : poPortrait;
}

void TPvPrinter::SetOrientation(TPrinterOrientation Value) {
  if (!PrinterInstalled()) {
    NoPrinter();
    return;
  }
  if (Value != ::Printer()->Orientation() && !::Printer()->Printing()) ::Printer()->SetOrientation(Value);
}

int TPvPrinter::PrinterWidth() {
  return PrinterInstalled() ? ::Printer()->GetDeviceCaps(PHYSICALWIDTH) : 0;
}

int TPvPrinter::PrinterHeight() {
  return PrinterInstalled() ? ::Printer()->GetDeviceCaps(PHYSICALHEIGHT) : 0;
}

int TPvPrinter::AvailableWidth() {
  return PrinterInstalled() ? ::Printer()->GetDeviceCaps(HORZRES) : 0;
}

int TPvPrinter::AvailableHeight() {
  return PrinterInstalled() ? ::Printer()->GetDeviceCaps(VERTRES) : 0;
}

TPoint TPvPrinter::GetOffset() {
  if (!PrinterInstalled()) return TPoint{};
  return TPoint{::Printer()->GetDeviceCaps(PHYSICALOFFSETX), ::Printer()->GetDeviceCaps(PHYSICALOFFSETY)};
}

int TPvPrinter::PrinterPpiX() {
  return PrinterInstalled() ? ::Printer()->GetDeviceCaps(LOGPIXELSX) : 0;
}

int TPvPrinter::PrinterPpiY() {
  return PrinterInstalled() ? ::Printer()->GetDeviceCaps(LOGPIXELSY) : 0;
}

int TPvPrinter::InchesToPrinterPixels(Extended Inches) {
  return PvRound(PrinterPpiX() * Inches);
}

TPvUnits TPvPrinter::GetPrinterMargin(int Side) {
  int ppiX = PrinterPpiX(), ppiY = PrinterPpiY();
  if (ppiX <= 0 || ppiY <= 0) return TPvUnits{};
  TPoint off = GetOffset();
  Extended inches = 0;
  switch (Side) {
    case 0:
      inches = Extended(off.X) / ppiX;
      break;
    case 1:
      inches = Extended(off.Y) / ppiY;
      break;
    case 2:
      inches = Extended(PrinterWidth() - AvailableWidth() - off.X) / ppiX;
      break;
    default:
      inches = Extended(PrinterHeight() - AvailableHeight() - off.Y) / ppiY;
      break;
  }
  return MakePvUnits(PvRound(ConvertValue(inches, PvInches, PvUnits)));
}

void TPvPrinter::UpdatePrinterMargins() {
  for (int i = 0; i < 4; ++i) margins_[i] = GetPrinterMargin(i);
}
