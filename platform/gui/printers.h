// The printer object of the class library: the list of printers, the
// selected one with its device mode (orientation, paper bin), print jobs made
// of sheets drawn through a canvas, and the device geometry the system
// reports (resolution, paper, printable area).
//
// Where the printers come from is a replaceable source. The system's source
// lists the CUPS printers (through Qt's print support, their bins from the
// CUPS server) and, when there are none, one built-in printer named "PDF"
// that writes each job to a PDF file, so that a machine without printers
// (and every test) prints the same way.
// A job can also be kept in memory as one metafile per sheet instead.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/stringlist.h"
#include "platform/gui/graphics.h"
#include "platform/gui/metafiles.h"

enum TPrinterOrientation { poPortrait, poLandscape };

// Device capabilities of a printer beyond those of graphics.h.
constexpr int PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113;
// Paper bins (device mode's default source); a driver numbers bins of its
// own from DMBIN_USER up.
constexpr int DMBIN_UPPER = 1, DMBIN_LOWER = 2, DMBIN_MIDDLE = 3, DMBIN_MANUAL = 4, DMBIN_ENVELOPE = 5,
              DMBIN_ENVMANUAL = 6, DMBIN_AUTO = 7, DMBIN_TRACTOR = 8, DMBIN_LARGECAPACITY = 11,
              DMBIN_CASSETTE = 14, DMBIN_USER = 256;

namespace gui {

// One printer as the system describes it. Sizes are pixels of the paper in
// portrait orientation.
struct TPrinterSpec {
  AnsiString Name;
  AnsiString ServerName;  // empty for a printer of this machine
  AnsiString PortName;    // one or more port names, separated by commas
  int PixelsPerInchX = 300;
  int PixelsPerInchY = 300;
  int PhysicalWidth = 0;
  int PhysicalHeight = 0;
  int OffsetX = 0;  // the printable area's top-left corner on the paper
  int OffsetY = 0;
  int PrintableWidth = 0;
  int PrintableHeight = 0;
  std::vector<std::pair<int, AnsiString>> Bins;  // bin code and name
  // The input slot a job asks the spooler for, per bin in Bins' order; none
  // (the printer chooses) where empty.
  std::vector<AnsiString> BinSlots;
  int DefaultBin = DMBIN_AUTO;
  bool PdfOutput = false;  // jobs go to a PDF file rather than to the spooler
  // Where set, Bins, BinSlots and DefaultBin are filled in by it when the
  // printer is first chosen or looked at (asking a print server for them
  // takes time): a list of printers asks nothing of the ones not chosen.
  std::function<void(TPrinterSpec&)> LoadBins;
};

class TPrinterSource {
 public:
  virtual ~TPrinterSource() = default;
  virtual std::vector<TPrinterSpec> Printers() = 0;
};

// The built-in printer "PDF": A4 at 300 pixels per inch, printable area 50
// pixels in from each edge, one bin "Automatically Select".
TPrinterSpec BuiltinPdfPrinter();
// A source that lists fixed printers (tests, tools).
class TFixedPrinterSource : public TPrinterSource {
 public:
  explicit TFixedPrinterSource(std::vector<TPrinterSpec> printers) : printers_(std::move(printers)) {}
  std::vector<TPrinterSpec> Printers() override { return printers_; }

 private:
  std::vector<TPrinterSpec> printers_;
};
// The CUPS printers with the input slots their drivers describe (one bin
// "Automatically Select" where the server has no description; read when the
// printer is chosen), or the built-in PDF printer where there are none.
TPrinterSource& SystemPrinters();
// Where a job goes that no printer takes: the XDG documents folder when it
// exists, else the home folder (file-system bytes).
AnsiString DocumentsFolder();
// Makes a new empty "<title>.pdf" in folder, or "<title> (2).pdf" and so on
// where that name is taken, and returns its path. Raises EPrinter when the
// folder takes no file.
AnsiString ClaimPdfFile(const AnsiString& folder, const AnsiString& title);
TPrinterSource& PrinterSource();
// Replaces the source (nullptr: the system's) and refreshes the printer
// object's list. The source must outlive its use.
void SetPrinterSource(TPrinterSource* source);

}  // namespace gui

class EPrinter : public Exception {
 public:
  using Exception::Exception;
};

class TPrinter : public TObject {
 public:
  TPrinter();
  ~TPrinter() override;

  // Printer names in the source's order.
  TStrings* Printers();
  // Reads the source again; the selection stays on the same name when it is still listed.
  void Refresh();
  // -1 when there is no printer.
  int PrinterIndex();
  // Selects printer index (-1: the first) and loads its default device mode.
  // Raises EPrinter "Printer selected is not valid" for another index.
  void SetPrinterIndex(int index);
  // The selected printer, or nullptr.
  const gui::TPrinterSpec* Spec();
  void GetPrinter(AnsiString& Device, AnsiString& Driver, AnsiString& Port);
  // Selects the printer named Device, with its driver's default device mode.
  void SetPrinter(const AnsiString& Device, const AnsiString& Driver, const AnsiString& Port);

  // Device mode of the selected printer.
  TPrinterOrientation Orientation() const { return orientation_; }
  void SetOrientation(TPrinterOrientation value);
  int DefaultSource() const { return defaultSource_; }
  void SetDefaultSource(int bin) { defaultSource_ = bin; }
  int Copies() const { return copies_; }
  void SetCopies(int value) { copies_ = value > 0 ? value : 1; }

  const AnsiString& Title() const { return title_; }
  void SetTitle(const AnsiString& value) { title_ = value; }
  // The file a PDF printer writes (replaced when the job ends well); empty:
  // a new file named after the title in the user's documents folder (the
  // XDG documents folder, else the home folder), "<title>.pdf", else
  // "<title> (2).pdf" and so on: an earlier file is never written over.
  const AnsiString& FileName() const { return fileName_; }
  void SetFileName(const AnsiString& value) { fileName_ = value; }
  // The file the last PDF job that ended well wrote.
  const AnsiString& LastFileName() const { return lastFileName_; }
  // Tells where a job went that no printer took (a file of the documents
  // folder); where it is not set, a notice box tells the user, without
  // holding up the program.
  std::function<void(TObject* Sender, const AnsiString& FileName)> OnSavedToFile;
  // Keeps each sheet of the following jobs as a metafile of the paper's size
  // (in device pixels) instead of sending it anywhere.
  bool RecordSheets() const { return recordSheets_; }
  void SetRecordSheets(bool value) { recordSheets_ = value; }
  const std::vector<std::unique_ptr<TMetafile>>& Sheets() const { return sheets_; }

  // Raise EPrinter: "Printing in progress" (BeginDoc during a job), "Printer
  // is not currently printing" (EndDoc, NewPage without one), "There is no
  // default printer currently selected" (BeginDoc without printers).
  void BeginDoc();
  // Raises BeginDoc's EPrinter when there is no printer, for callers that
  // must know the page before a job starts.
  void CheckPrinter();
  void EndDoc();
  void Abort();
  void NewPage();
  bool Printing() const { return printing_; }
  bool Aborted() const { return aborted_; }
  int PageNumber() const { return pageNumber_; }
  // Counts the jobs begun, so that a caller can tell one job's sheets from
  // another's.
  int JobNumber() const { return jobNumber_; }
  // Draws on the current sheet; its origin is the printable area's corner
  // and its clip box (ClipRect) the printable area. Every sheet starts from
  // the same transform, under the mapping mode the canvas keeps through the
  // job (a job starts in MM_TEXT).
  TCanvas* Canvas() { return canvas_.get(); }
  // The printable area in the current orientation, in pixels.
  int PageWidth();
  int PageHeight();
  int GetDeviceCaps(int index);

 private:
  struct Job;
  // Lists the printers once; where none is chosen, chooses `keep` when listed, else the first.
  void Load(const AnsiString& keep = AnsiString());
  // Printer i of the list, its bins read.
  gui::TPrinterSpec& Chosen(size_t i);
  void StartSheet();
  void FinishSheet();

  std::unique_ptr<TStringList> names_;
  std::vector<gui::TPrinterSpec> specs_;
  bool loaded_ = false;
  int index_ = -1;
  TPrinterOrientation orientation_ = poPortrait;
  int defaultSource_ = DMBIN_AUTO;
  int copies_ = 1;
  AnsiString title_;
  AnsiString fileName_;
  AnsiString lastFileName_;
  bool recordSheets_ = false;
  std::vector<std::unique_ptr<TMetafile>> sheets_;
  bool printing_ = false;
  bool aborted_ = false;
  int pageNumber_ = 0;
  int jobNumber_ = 0;
  std::unique_ptr<TCanvas> canvas_;
  std::unique_ptr<Job> job_;
};

// The process's printer object, created on first use.
TPrinter* Printer();
