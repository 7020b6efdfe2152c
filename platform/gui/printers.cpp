// Printers over Qt's print support. A job paints through one QPainter on the
// output device (a PDF writer, a spooler printer, or a recording per sheet),
// moved so that the canvas's origin is the printable area's corner, as the
// system's printer device contexts have it.
#include "platform/gui/printers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/core/atomicfile.h"
#include "platform/gui/cupsbins.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/qtext.h"

namespace gui {

TPrinterSpec BuiltinPdfPrinter() {
  TPrinterSpec s;
  s.Name = "PDF";
  s.PortName = "FILE:";
  s.PixelsPerInchX = s.PixelsPerInchY = 300;
  s.PhysicalWidth = 2480;  // 210 x 297 mm
  s.PhysicalHeight = 3508;
  s.OffsetX = s.OffsetY = 50;
  s.PrintableWidth = s.PhysicalWidth - 2 * s.OffsetX;
  s.PrintableHeight = s.PhysicalHeight - 2 * s.OffsetY;
  s.Bins = {{DMBIN_AUTO, "Automatically Select"}};
  s.DefaultBin = DMBIN_AUTO;
  s.PdfOutput = true;
  return s;
}

namespace {

class SystemSource : public TPrinterSource {
 public:
  std::vector<TPrinterSpec> Printers() override {
    std::vector<TPrinterSpec> list;
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
      QPrinter printer(info, QPrinter::HighResolution);
      printer.setFullPage(true);
      TPrinterSpec s;
      s.Name = FromQ(info.printerName());
      s.PortName = FromQ(info.location());
      int dpi = printer.resolution() > 0 ? printer.resolution() : 300;
      s.PixelsPerInchX = s.PixelsPerInchY = dpi;
      QPageLayout layout = printer.pageLayout();
      layout.setOrientation(QPageLayout::Portrait);
      QRect full = layout.fullRectPixels(dpi);
      QRect paint = layout.paintRectPixels(dpi);
      s.PhysicalWidth = full.width();
      s.PhysicalHeight = full.height();
      s.OffsetX = paint.left();
      s.OffsetY = paint.top();
      s.PrintableWidth = paint.width();
      s.PrintableHeight = paint.height();
      // Qt's print support does not name a printer's input slots; the CUPS
      // server's description of the queue does. Without one the printer
      // chooses its bin itself.
      s.Bins = {{DMBIN_AUTO, "Automatically Select"}};
      s.BinSlots = {AnsiString()};
      s.DefaultBin = DMBIN_AUTO;
      s.LoadBins = [](TPrinterSpec& spec) {
        TInputSlots input = ReadCupsInputSlots(spec.Name);
        if (input.Slots.empty()) return;
        spec.Bins.clear();
        spec.BinSlots.clear();
        for (const TInputSlot& slot : input.Slots) {
          spec.Bins.emplace_back(slot.Code, slot.Name);
          spec.BinSlots.push_back(slot.Keyword);
        }
        spec.DefaultBin = input.Default != 0 ? input.Default : input.Slots.front().Code;
      };
      list.push_back(std::move(s));
    }
    if (list.empty()) list.push_back(BuiltinPdfPrinter());
    return list;
  }
};

TPrinterSource* installedSource = nullptr;
TPrinter* processPrinter = nullptr;

}  // namespace

// The PDF writer's way into the job's temporary file. Qt's writer takes no
// notice of a write that comes back short, and QFile counts a write cut short
// by a full disk as done; here every byte handed over reaches the file, or
// the first failure is kept, so that a job whose file is not whole is never
// saved.
class TPdfOutput : public QIODevice {
 public:
  explicit TPdfOutput(int fd) : fd_(fd) {}
  bool isSequential() const override { return false; }
  qint64 size() const override {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 ? qint64(info.st_size) : 0;
  }
  // The system's error number of the first write that failed; 0 while all went.
  int Error() const { return error_; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 len) override {
    if (error_) return -1;
    // At the device's position, so that a writer that seeks back is served too.
    const qint64 at = pos();
    for (qint64 done = 0; done < len;) {
      const ssize_t n = ::pwrite(fd_, data + done, size_t(len - done), off_t(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        return -1;
      }
      done += n;
    }
    return len;
  }

 private:
  int fd_;
  int error_ = 0;
};

namespace {

// The spooler's slot for a bin code of the printer; empty where the printer chooses.
AnsiString InputSlot(const TPrinterSpec& spec, int bin) {
  for (size_t i = 0; i < spec.Bins.size() && i < spec.BinSlots.size(); ++i)
    if (spec.Bins[i].first == bin) return spec.BinSlots[i];
  return AnsiString();
}

}  // namespace

AnsiString DocumentsFolder() {
  // The desktop's documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs);
  // where it is not set, Qt names ~/Documents, which need not exist.
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!docs.isEmpty() && QFileInfo(docs).isDir()) return AnsiString(QFile::encodeName(docs).constData());
  return AnsiString(QFile::encodeName(QDir::homePath()).constData());
}

AnsiString ClaimPdfFile(const AnsiString& folder, const AnsiString& title) {
  // The title as a file name: no folder separators or control characters,
  // and short enough that the number and ".pdf" still fit a name.
  QString name = ToQ(title).trimmed();
  for (QChar& ch : name)
    if (ch == QLatin1Char('/') || ch.category() == QChar::Other_Control) ch = QLatin1Char('_');
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    name = QStringLiteral("document");
  while (QFile::encodeName(name).size() > 200) name.chop(1);
  const std::string base = folder.c_str() + std::string(folder.empty() || folder.back() == '/' ? "" : "/") +
                           QFile::encodeName(name).constData();
  for (int n = 1; n <= 10000; ++n) {
    const std::string path = base + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ".pdf";
    // Made here, exclusively: a file of that name that is already there, or
    // one another job makes at the same moment, is never written over.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return AnsiString(path);
    }
    if (errno != EEXIST)
      throw EPrinter(Format("Cannot create file \"%s\". %s", path.c_str(), std::strerror(errno)));
  }
  throw EPrinter(Format("Cannot create file \"%s.pdf\". Too many files of that name", base.c_str()));
}

TPrinterSource& SystemPrinters() {
  static SystemSource source;
  return source;
}

TPrinterSource& PrinterSource() {
  return installedSource ? *installedSource : SystemPrinters();
}

void SetPrinterSource(TPrinterSource* source) {
  installedSource = source;
  if (processPrinter) processPrinter->Refresh();
}

}  // namespace gui

TPrinter* Printer() {
  if (!gui::processPrinter) {
    // Lives as long as the process, as the class library's printer object does.
    static std::unique_ptr<TPrinter> printer = std::make_unique<TPrinter>();
    gui::processPrinter = printer.get();
  }
  return gui::processPrinter;
}

struct TPrinter::Job {
  // The empty file that holds a name claimed for the job in the documents
  // folder; removed again unless the job ends well.
  struct Claim {
    AnsiString name;
    ~Claim() {
      if (!name.empty()) ::unlink(name.c_str());
    }
  } claim;
  // The PDF file of a job, which replaces an old file of its name only when
  // the job ends well; declared first, so that it goes after the writer.
  std::unique_ptr<TAtomicFile> file;
  std::unique_ptr<gui::TPdfOutput> out;
  std::unique_ptr<QPdfWriter> pdf;
  std::unique_ptr<QPrinter> printer;
  std::unique_ptr<QPicture> picture;
  std::unique_ptr<QPainter> painter;
  AnsiString fileName;
};

TPrinter::TPrinter() : names_(std::make_unique<TStringList>()), canvas_(std::make_unique<TCanvas>()) {}

TPrinter::~TPrinter() {
  if (printing_) Abort();
}

void TPrinter::Load(const AnsiString& keep) {
  if (loaded_) return;
  loaded_ = true;
  specs_ = gui::PrinterSource().Printers();
  names_->Clear();
  for (const gui::TPrinterSpec& s : specs_) names_->Add(s.Name);
  if (index_ >= int(specs_.size()) || index_ < 0) {
    index_ = specs_.empty() ? -1 : 0;
    for (size_t i = 0; i < specs_.size() && !keep.empty(); ++i) {
      if (specs_[i].Name == keep) {
        index_ = int(i);
        break;
      }
    }
    if (index_ >= 0) {
      orientation_ = poPortrait;
      defaultSource_ = Chosen(size_t(index_)).DefaultBin;
    }
  }
}

void TPrinter::Refresh() {
  AnsiString current =
      index_ >= 0 && index_ < int(specs_.size()) ? specs_[size_t(index_)].Name : AnsiString();
  loaded_ = false;
  index_ = -1;
  Load(current);
}

TStrings* TPrinter::Printers() {
  Load();
  return names_.get();
}

int TPrinter::PrinterIndex() {
  Load();
  return index_;
}

void TPrinter::SetPrinterIndex(int index) {
  Load();
  if (printing_) throw EPrinter("Printing in progress");
  if (index == -1 && !specs_.empty()) index = 0;
  if (index < 0 || index >= int(specs_.size())) throw EPrinter("Printer selected is not valid");
  index_ = index;
  orientation_ = poPortrait;
  defaultSource_ = Chosen(size_t(index)).DefaultBin;
}

gui::TPrinterSpec& TPrinter::Chosen(size_t i) {
  gui::TPrinterSpec& spec = specs_[i];
  if (spec.LoadBins) {
    auto load = std::move(spec.LoadBins);
    spec.LoadBins = nullptr;
    load(spec);
  }
  return spec;
}

const gui::TPrinterSpec* TPrinter::Spec() {
  Load();
  return index_ >= 0 ? &Chosen(size_t(index_)) : nullptr;
}

void TPrinter::GetPrinter(AnsiString& Device, AnsiString& Driver, AnsiString& Port) {
  const gui::TPrinterSpec* s = Spec();
  Device = s ? s->Name : AnsiString();
  Driver.clear();
  Port = s ? s->PortName : AnsiString();
}

void TPrinter::SetPrinter(const AnsiString& Device, const AnsiString&, const AnsiString&) {
  Load();
  for (size_t i = 0; i < specs_.size(); ++i) {
    if (specs_[i].Name == Device) {
      SetPrinterIndex(int(i));
      return;
    }
  }
  throw EPrinter("Printer selected is not valid");
}

void TPrinter::SetOrientation(TPrinterOrientation value) {
  if (printing_) throw EPrinter("Printing in progress");
  orientation_ = value;
}

int TPrinter::GetDeviceCaps(int index) {
  const gui::TPrinterSpec* s = Spec();
  if (!s) return 0;
  bool land = orientation_ == poLandscape;
  int dpiX = land ? s->PixelsPerInchY : s->PixelsPerInchX;
  int dpiY = land ? s->PixelsPerInchX : s->PixelsPerInchY;
  int physW = land ? s->PhysicalHeight : s->PhysicalWidth;
  int physH = land ? s->PhysicalWidth : s->PhysicalHeight;
  int offX = land ? s->OffsetY : s->OffsetX;
  int offY = land ? s->OffsetX : s->OffsetY;
  int resW = land ? s->PrintableHeight : s->PrintableWidth;
  int resH = land ? s->PrintableWidth : s->PrintableHeight;
  switch (index) {
    case LOGPIXELSX:
      return dpiX;
    case LOGPIXELSY:
      return dpiY;
    case HORZRES:
      return resW;
    case VERTRES:
      return resH;
    case HORZSIZE:
      return dpiX > 0 ? int(std::lround(resW * 25.4 / dpiX)) : 0;
    case VERTSIZE:
      return dpiY > 0 ? int(std::lround(resH * 25.4 / dpiY)) : 0;
    case PHYSICALWIDTH:
      return physW;
    case PHYSICALHEIGHT:
      return physH;
    case PHYSICALOFFSETX:
      return offX;
    case PHYSICALOFFSETY:
      return offY;
    default:
      return 0;
  }
}

int TPrinter::PageWidth() {
  return GetDeviceCaps(HORZRES);
}

int TPrinter::PageHeight() {
  return GetDeviceCaps(VERTRES);
}

void TPrinter::StartSheet() {
  Job& j = *job_;
  if (recordSheets_) {
    j.picture = std::make_unique<QPicture>();
    j.painter = std::make_unique<QPainter>(j.picture.get());
  }
  // A device's painter lives through the whole job and still holds the last
  // sheet's transform and clip (the canvas's mapping among them): every sheet
  // starts from the bare device, moved to the printable corner, and the
  // canvas puts its mapping on top of that once.
  j.painter->resetTransform();
  j.painter->setClipping(false);
  j.painter->translate(GetDeviceCaps(PHYSICALOFFSETX), GetDeviceCaps(PHYSICALOFFSETY));
  canvas_->SetDeviceCaps(TCanvas::TDeviceCaps{GetDeviceCaps(LOGPIXELSX), GetDeviceCaps(LOGPIXELSY),
                                              GetDeviceCaps(HORZRES), GetDeviceCaps(VERTRES)});
  canvas_->SetHandle(j.painter.get());
}

void TPrinter::FinishSheet() {
  Job& j = *job_;
  if (!recordSheets_) return;
  canvas_->SetHandle(nullptr);
  j.painter->end();
  auto sheet = std::make_unique<TMetafile>();
  sheet->SetWidth(GetDeviceCaps(PHYSICALWIDTH));
  sheet->SetHeight(GetDeviceCaps(PHYSICALHEIGHT));
  sheet->SetRecording(*j.picture);
  sheets_.push_back(std::move(sheet));
  j.painter.reset();
  j.picture.reset();
}

void TPrinter::CheckPrinter() {
  if (!Spec()) throw EPrinter("There is no default printer currently selected");
}

void TPrinter::BeginDoc() {
  if (printing_) throw EPrinter("Printing in progress");
  CheckPrinter();
  const gui::TPrinterSpec* s = Spec();
  auto job = std::make_unique<Job>();
  if (recordSheets_) {
    sheets_.clear();
  } else {
    bool land = orientation_ == poLandscape;
    QPageSize size(
        QSizeF(double(s->PhysicalWidth) / s->PixelsPerInchX, double(s->PhysicalHeight) / s->PixelsPerInchY),
        QPageSize::Inch, QString(), QPageSize::ExactMatch);
    QPageLayout::Orientation o = land ? QPageLayout::Landscape : QPageLayout::Portrait;
    QPaintDevice* device = nullptr;
    if (s->PdfOutput) {
      if (fileName_.empty()) {
        // No printer of the system's and no file asked for: the user's
        // documents folder, under the job's title, beside earlier ones.
        job->claim.name = gui::ClaimPdfFile(gui::DocumentsFolder(), title_);
        job->fileName = job->claim.name;
      } else {
        job->fileName = fileName_;
      }
      try {
        job->file = std::make_unique<TAtomicFile>(job->fileName);
      } catch (const EFCreateError& e) {
        // 'Cannot create file "<name>". <reason>'
        throw EPrinter(e.Message());
      }
      // Written through the open temporary file, so that its name's bytes
      // never pass through a text conversion.
      job->out = std::make_unique<gui::TPdfOutput>(job->file->Handle());
      job->out->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
      job->pdf = std::make_unique<QPdfWriter>(job->out.get());
      job->pdf->setResolution(s->PixelsPerInchX);
      job->pdf->setTitle(gui::ToQ(title_));
      job->pdf->setPageLayout(QPageLayout(size, o, QMarginsF(0, 0, 0, 0)));
      device = job->pdf.get();
    } else {
      job->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
      job->printer->setPrinterName(gui::ToQ(s->Name));
      job->printer->setFullPage(true);
      job->printer->setDocName(gui::ToQ(title_));
      job->printer->setCopyCount(copies_);
      job->printer->setPageOrientation(o);
      AnsiString slot = gui::InputSlot(*s, defaultSource_);
      if (!slot.empty()) {
        // The spooler's options of a job go through the key under which Qt's
        // CUPS engine takes them from its own print dialog (pairs of name
        // and value); an engine that does not know the key ignores it.
        const auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
        job->printer->printEngine()->setProperty(kCupsOptions, QStringList{"InputSlot", gui::ToQ(slot)});
      }
      device = job->printer.get();
    }
    job->painter = std::make_unique<QPainter>();
    if (!job->painter->begin(device)) {
      if (!job->pdf) throw EPrinter("Unable to start the print job");
      const int err = job->out->Error();
      throw EPrinter(Format("Cannot create file \"%s\"", job->fileName.c_str()) +
                     (err ? AnsiString(". ") + std::strerror(err) : AnsiString()));
    }
  }
  job_ = std::move(job);
  printing_ = true;
  aborted_ = false;
  pageNumber_ = 1;
  ++jobNumber_;
  canvas_->Font()->SetPixelsPerInch(GetDeviceCaps(LOGPIXELSY));
  // A job's device context is a new one: it starts in device pixels.
  canvas_->SetMapMode(MM_TEXT);
  StartSheet();
}

void TPrinter::NewPage() {
  if (!printing_) throw EPrinter("Printer is not currently printing");
  FinishSheet();
  if (job_->pdf) job_->pdf->newPage();
  if (job_->printer) job_->printer->newPage();
  ++pageNumber_;
  StartSheet();
}

void TPrinter::EndDoc() {
  if (!printing_) throw EPrinter("Printer is not currently printing");
  FinishSheet();
  canvas_->SetHandle(nullptr);
  std::unique_ptr<Job> job = std::move(job_);
  printing_ = false;
  if (job->painter) job->painter->end();
  // The writer has written the whole file when it goes.
  job->pdf.reset();
  // A file not written whole is not saved: the old file of its name stays,
  // a name claimed in the documents folder goes again, and nobody is told
  // that it was saved.
  if (job->out) {
    const int err = job->out->Error();
    job->out.reset();
    if (err) throw EPrinter(Format("Cannot save file \"%s\". %s", job->fileName.c_str(), std::strerror(err)));
  }
  if (job->file) {
    try {
      job->file->Commit();
    } catch (const EStreamError& e) {
      // 'Cannot save file "<name>". <reason>', as the printer's error.
      throw EPrinter(e.Message());
    }
  }
  if (job->file) lastFileName_ = job->fileName;
  if (job->claim.name.empty()) return;
  job->claim.name.clear();
  if (OnSavedToFile) {
    OnSavedToFile(this, lastFileName_);
  } else {
    gui::ShowNoticeModeless(Application ? Application->Title() : AnsiString(),
                            Format("No printer is installed: the document was saved as \"%s\".",
                                   gui::FromQ(QFile::decodeName(QByteArray(lastFileName_.c_str()))).c_str()));
  }
}

void TPrinter::Abort() {
  if (!printing_) return;
  canvas_->SetHandle(nullptr);
  if (job_->painter && job_->painter->isActive()) job_->painter->end();
  if (job_->printer) job_->printer->abort();
  // A PDF file not finished goes, and an old file of its name stays.
  job_.reset();
  if (recordSheets_) sheets_.clear();
  printing_ = false;
  aborted_ = true;
}
