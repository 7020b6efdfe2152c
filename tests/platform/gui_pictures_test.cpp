// Bitmaps, metafiles, JPEG pictures, the canvas's shapes, text layout and
// paths, and the printer object with the built-in PDF printer.
#include <gtest/gtest.h>

#include <QByteArrayView>
#include <QImage>
#include <QPainter>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/gui/bitmaps.h"
#include "platform/gui/forms.h"
#include "platform/gui/jpeg.h"
#include "platform/gui/metafiles.h"
#include "platform/gui/printers.h"
#include "platform/gui/textdraw.h"
#include "tests/pdf/pdfread.h"

namespace {

void App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  EnsureApplication();
}

std::string Bytes(TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
}

// The same pseudo-random numbers on every run, from a seed.
struct Sequence {
  uint32_t seed;
  uint32_t operator()() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  }
};

// Loads a graphic from the bytes; false when it raised the graphic's errors,
// true when it was accepted: then the stream stands inside its data and the
// graphic is drawn onto side by side pixels.
template <class Graphic>
bool LoadAndDraw(const std::string& bytes, int side) {
  TMemoryStream t;
  t.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  t.SetPosition(0);
  Graphic r;
  try {
    r.LoadFromStream(&t);
  } catch (const EInvalidGraphic&) {
    return false;
  } catch (const EReadError&) {
    return false;
  }
  EXPECT_LE(t.Position(), t.Size());
  TBitmap out(side, side);
  out.Canvas()->StretchDraw(Rect(0, 0, side, side), &r);
  return true;
}

TEST(Bitmap, FileFormRoundTripAndBounds) {
  App();
  TBitmap b(5, 3);
  b.Canvas()->Brush()->SetColor(clRed);
  b.Canvas()->FillRect(Rect(0, 0, 2, 3));
  EXPECT_EQ(b.Pixel(1, 1), clRed);
  EXPECT_EQ(b.Pixel(4, 1), clWhite);
  TMemoryStream s;
  b.SaveToStream(&s);
  // 54 bytes of headers and three rows of 15 bytes padded to 16.
  ASSERT_EQ(s.Size(), 54 + 3 * 16);
  s.WriteBuffer("tail", 4);
  s.SetPosition(0);
  TBitmap c;
  c.LoadFromStream(&s);
  EXPECT_EQ(s.Position(), 54 + 48) << "reads exactly one bitmap";
  EXPECT_EQ(c.Width(), 5);
  EXPECT_EQ(c.Pixel(0, 2), clRed);
  TMemoryStream again;
  c.SaveToStream(&again);
  EXPECT_EQ(Bytes(again), Bytes(s).substr(0, 102));

  // A header that claims more than the stream holds, and no bitmap at all.
  TMemoryStream cut;
  cut.WriteBuffer(s.Memory(), 60);
  cut.SetPosition(0);
  EXPECT_THROW(c.LoadFromStream(&cut), EReadError);
  TMemoryStream junk;
  junk.WriteBuffer("XXXXXXXXXXXXXXXXXXXX", 20);
  junk.SetPosition(0);
  EXPECT_THROW(c.LoadFromStream(&junk), EInvalidGraphic);
}

// Bitmap files with their headers and pixels changed at random (a fixed
// sequence), and headers claiming huge or negative sizes: each loads, or
// raises the bitmap's errors, and leaves the stream inside its data.
TEST(Bitmap, HostileFilesLoadOrFailCleanly) {
  App();
  TBitmap b(7, 5);
  b.Canvas()->Brush()->SetColor(clRed);
  b.Canvas()->FillRect(Rect(0, 0, 3, 5));
  TMemoryStream s;
  b.SaveToStream(&s);
  const std::string file = Bytes(s);
  auto load = [](const std::string& f) { return LoadAndDraw<TBitmap>(f, 10); };
  for (int32_t side : {INT32_MAX, INT32_MIN, 1 << 20, -(1 << 20), 0x7FFF}) {
    std::string f = file;
    std::memcpy(f.data() + 18, &side, 4);
    load(f);
    f = file;
    std::memcpy(f.data() + 22, &side, 4);
    load(f);
  }
  Sequence next{11};
  int loaded = 0;
  for (int i = 0; i < 300; ++i) {
    std::string f = file;
    for (uint32_t n = 1 + next() % 4; n > 0; --n) {
      // Mostly the headers, where the sizes and offsets are.
      size_t at = next() % 2 ? 2 + next() % 52 : next() % f.size();
      f[at] = next() % 2 ? char(next()) : char(f[at] ^ (1 << (next() % 8)));
    }
    loaded += load(f);
  }
  EXPECT_GT(loaded, 0);
}

TEST(Metafile, RecordsPlaysBackAndRoundTripsExactly) {
  App();
  TMetafile m;
  m.SetWidth(40);
  m.SetHeight(20);
  {
    TMetafileCanvas c(&m, 0);
    c.Brush()->SetColor(clBlue);
    c.Pen()->SetColor(clBlue);
    c.Rectangle(0, 0, 20, 20);
  }
  ASSERT_FALSE(m.Empty());
  QImage img = m.ToImage();
  EXPECT_EQ(img.pixelColor(5, 5), QColor(0, 0, 255));
  EXPECT_EQ(img.pixelColor(30, 5), QColor(255, 255, 255));

  TMemoryStream s;
  m.SaveToStream(&s);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 4), "VXMF");
  s.SetPosition(0);
  TMetafile back;
  back.LoadFromStream(&s);
  TMemoryStream again;
  back.SaveToStream(&again);
  EXPECT_EQ(Bytes(again), Bytes(s));
  EXPECT_EQ(back.Width(), 40);

  // Stretched into a bitmap twice its size.
  TBitmap big(80, 40);
  big.Canvas()->StretchDraw(Rect(0, 0, 80, 40), &back);
  EXPECT_EQ(big.Pixel(30, 30), clBlue);
  EXPECT_EQ(big.Pixel(60, 30), clWhite);

  TMemoryStream cut;
  cut.WriteBuffer(s.Memory(), int32_t(s.Size() - 1));
  cut.SetPosition(0);
  EXPECT_THROW(back.LoadFromStream(&cut), EReadError);
}

// A frame from a file far beyond the platform's limit for decoded images
// makes no image, instead of gigabytes of white pixels.
TEST(Metafile, AFrameBeyondTheImageLimitMakesNoImage) {
  App();
  TMetafile m;
  m.SetWidth(10);
  m.SetHeight(10);
  {
    TMetafileCanvas c(&m, 0);
    c.Rectangle(0, 0, 5, 5);
  }
  TMemoryStream s;
  m.SaveToStream(&s);
  std::string bytes = Bytes(s);
  const int32_t huge = 100000;
  std::memcpy(bytes.data() + 6, &huge, 4);
  std::memcpy(bytes.data() + 10, &huge, 4);
  TMemoryStream t;
  t.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  t.SetPosition(0);
  TMetafile back;
  back.LoadFromStream(&t);
  EXPECT_EQ(back.Width(), huge);
  EXPECT_TRUE(back.ToImage().isNull());
  TBitmap b;
  b.Assign(back);
  EXPECT_TRUE(b.Empty());
  EXPECT_FALSE(m.ToImage().isNull()) << "a frame of ten pixels still makes its image";
}

// A metafile read from a file holds a recording someone else made. Qt's
// player is not made for hostile recordings (counts it allocates by before
// reading, path elements of no known kind, modes that index its tables,
// NaN coordinates, pictures without a length), so such a recording must be
// refused when it is read, and whatever is accepted must play.
class HostileMetafile : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    TMetafile m;
    m.SetWidth(100);
    m.SetHeight(100);
    {
      TMetafileCanvas c(&m, 0);
      c.Rectangle(0, 0, 50, 50);
      c.SetClipRect(Rect(2, 2, 90, 90));
      c.Pen()->SetStyle(psDash);
      c.Brush()->SetStyle(bsDiagCross);
      c.Ellipse(5, 5, 40, 40);
      c.Font()->SetName("Courier New");
      c.TextOut(1, 1, "x");
      c.BeginPath();
      c.MoveTo(1, 1);
      c.LineTo(30, 40);
      c.LineTo(10, 40);
      c.EndPath();
      c.StrokeAndFillPath();
      c.RemoveClip();
      c.PolyBezier({TPoint{0, 0}, TPoint{10, 50}, TPoint{40, 50}, TPoint{50, 0}});
      c.Pen()->SetStyle(psSolid);
      c.Polygon({TPoint{1, 1}, TPoint{50, 3}, TPoint{20, 70}});
      TBitmap b(3, 3);
      c.StretchDraw(Rect(0, 0, 30, 30), &b);
    }
    TMemoryStream s;
    m.SaveToStream(&s);
    file_ = Bytes(s);
  }
  // The recording starts after the 18 bytes of our frame; Qt's checksum of
  // the rest sits at its bytes 4 and 5.
  static void Reseal(std::string& f) {
    quint16 cs = qChecksum(QByteArrayView(f.data() + 24, qsizetype(f.size() - 24)));
    f[22] = char(cs >> 8);
    f[23] = char(cs & 0xFF);
  }
  // Offsets (in the file) of the data of each record of a command.
  std::vector<size_t> Records(uint8_t command) const {
    std::vector<size_t> out;
    size_t at = 18 + 32;
    while (at + 2 <= file_.size()) {
      uint8_t c = uint8_t(file_[at]);
      size_t n = uint8_t(file_[at + 1]);
      at += 2;
      if (n == 255) {
        n = size_t(uint8_t(file_[at])) << 24 | size_t(uint8_t(file_[at + 1])) << 16 |
            size_t(uint8_t(file_[at + 2])) << 8 | uint8_t(file_[at + 3]);
        at += 4;
      }
      if (c == command) out.push_back(at);
      if (c == 31) break;
      at += n;
    }
    return out;
  }
  static bool LoadAndDraw(const std::string& f) { return ::LoadAndDraw<TMetafile>(f, 100); }
  std::string file_;
};

TEST_F(HostileMetafile, RecordsThatWouldBringThePlayerDownAreRefused) {
  ASSERT_TRUE(LoadAndDraw(file_));
  auto refused = [&](uint8_t command, size_t offset, const std::string& bytes, const char* what) {
    std::vector<size_t> records = Records(command);
    ASSERT_FALSE(records.empty()) << what;
    std::string f = file_;
    f.replace(records[0] + offset, bytes.size(), bytes);
    Reseal(f);
    EXPECT_FALSE(LoadAndDraw(f)) << what;
  };
  refused(13, 0, std::string(4, '\xFF'), "a polygon of four thousand million points");
  refused(25, 4, std::string(4, '\x7F'), "a path element of no known kind");
  refused(13, 4, std::string("\x7F\xF8\0\0\0\0\0\0", 8), "a NaN coordinate");
  refused(18, 32 + 4 + 12, "p\xFFYs", "a picture chunk of no known kind");
  // The composition mode is a 32-bit value after the command; one of 200.
  std::vector<size_t> modes = Records(64);
  if (!modes.empty()) refused(64, 0, std::string("\0\0\0\xC8", 4), "a composition mode of 200");
}

TEST_F(HostileMetafile, MutatedRecordingsAreRefusedOrPlayed) {
  // A fixed sequence of random byte changes, the checksum made right again.
  Sequence next{20240601};
  int accepted = 0;
  for (int i = 0; i < 400; ++i) {
    std::string f = file_;
    for (uint32_t n = 1 + next() % 6; n > 0; --n) {
      size_t at = 24 + next() % (f.size() - 24);
      switch (next() % 3) {
        case 0:
          f[at] = char(next());
          break;
        case 1:
          f[at] = char(0xFF);
          break;
        default:
          f[at] = char(f[at] ^ (1 << (next() % 8)));
          break;
      }
    }
    Reseal(f);
    accepted += LoadAndDraw(f);
  }
  EXPECT_GT(accepted, 0);
}

TEST(Jpeg, EncodesDecodesAndReportsLibraryErrors) {
  App();
  TBitmap b(16, 8);
  b.Canvas()->Brush()->SetColor(clGreen);
  b.Canvas()->FillRect(Rect(0, 0, 16, 8));
  TJPEGImage j;
  j.Assign(b);
  EXPECT_EQ(j.Width(), 16);
  ASSERT_GT(j.Data().size(), 100u);
  EXPECT_EQ(j.Data()[0], 0xFF);
  EXPECT_EQ(j.Data()[1], 0xD8);
  TMemoryStream s;
  j.SaveToStream(&s);
  s.SetPosition(0);
  TJPEGImage back;
  back.LoadFromStream(&s);
  EXPECT_EQ(back.Height(), 8);
  QColor c = back.ToImage().pixelColor(8, 4);
  EXPECT_NEAR(c.green(), 128, 8);
  EXPECT_LT(c.red(), 10);

  TMemoryStream junk;
  junk.WriteBuffer("\xFF\xD8garbage", 9);
  junk.SetPosition(0);
  try {
    back.LoadFromStream(&junk);
    FAIL() << "no error";
  } catch (const EJPEG& e) {
    EXPECT_TRUE(std::regex_match(e.Message(), std::regex("JPEG error #[0-9]+"))) << e.Message();
  }
  auto g = gui::CreateGraphicForFile("photo.JPG");
  EXPECT_NE(dynamic_cast<TJPEGImage*>(g.get()), nullptr);
  bool described = false;
  for (const auto& f : gui::GraphicFileFormats())
    if (f.Extension == "jpeg") described = f.Description == "JPEG Image File";
  EXPECT_TRUE(described);
}

// A header that claims a picture too big to hold in memory: decoding it
// reports the library's error text instead of writing rows into an image
// that could not be had, or taking gigabytes for a file of a few hundred bytes.
TEST(Jpeg, PictureTooBigToDecodeIsAnError) {
  App();
  TBitmap b(16, 8);
  TJPEGImage small;
  small.Assign(b);
  std::vector<uint8_t> data = small.Data();
  size_t sof = 0;
  for (size_t i = 0; i + 8 < data.size() && !sof; ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xC0) sof = i;
  ASSERT_NE(sof, 0u);
  for (int side : {60000, 9000}) {
    data[sof + 5] = uint8_t(side >> 8);
    data[sof + 6] = uint8_t(side);
    data[sof + 7] = uint8_t(side >> 8);
    data[sof + 8] = uint8_t(side);
    TMemoryStream s;
    s.WriteBuffer(data.data(), int32_t(data.size()));
    s.SetPosition(0);
    TJPEGImage j;
    j.LoadFromStream(&s);
    EXPECT_EQ(j.Width(), side);
    try {
      QImage image = j.ToImage();
      ADD_FAILURE() << side << ": decoded " << image.width() << " x " << image.height();
    } catch (const EJPEG& e) {
      EXPECT_TRUE(std::regex_match(e.Message(), std::regex("JPEG error #[0-9]+"))) << e.Message();
    }
    TBitmap target(10, 10);
    EXPECT_THROW(target.Canvas()->StretchDraw(Rect(0, 0, 10, 10), &j), EJPEG);
  }
}

TEST(Canvas, DrawTextWrapsMeasuresAndAligns) {
  App();
  TBitmap b(200, 100);
  TCanvas* c = b.Canvas();
  c->Font()->SetName("Arial");
  c->Font()->SetSize(10);
  int line = c->TextHeight("Wg");
  TRect r = Rect(0, 0, 60, 0);
  int h = DrawText(c, "one two three four five", r, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(h, 2 * line);
  EXPECT_EQ(h % line, 0);
  EXPECT_EQ(r.Bottom, h);
  TRect single = Rect(0, 0, 0, 0);
  EXPECT_EQ(DrawText(c, "A&&B &x", single, DT_CALCRECT | DT_SINGLELINE), line);
  EXPECT_EQ(single.Right, c->TextWidth("A&B x"));
  // Right-aligned text ends at the right edge.
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetColor(clBlack);
  TRect box = Rect(0, 0, 200, 40);
  DrawText(c, "IIII", box, DT_RIGHT | DT_SINGLELINE);
  int rightmost = -1;
  for (int x = 0; x < 200; ++x)
    for (int y = 0; y < 40; ++y)
      if (b.Pixel(x, y) != clWhite) rightmost = x;
  EXPECT_GT(rightmost, 190);
}

TEST(Canvas, PathFillsAndClips) {
  App();
  TBitmap b(40, 40);
  TCanvas* c = b.Canvas();
  c->Pen()->SetColor(clBlack);
  c->Brush()->SetColor(clRed);
  c->BeginPath();
  c->MoveTo(0, 0);
  c->LineTo(30, 0);
  c->LineTo(0, 30);
  c->CloseFigure();
  c->EndPath();
  EXPECT_EQ(b.Pixel(5, 5), clWhite) << "nothing drawn inside the bracket";
  c->StrokeAndFillPath();
  EXPECT_EQ(b.Pixel(5, 5), clRed);
  EXPECT_EQ(b.Pixel(25, 25), clWhite);

  c->BeginPath();
  c->Rectangle(20, 20, 30, 30);
  c->EndPath();
  c->SelectClipPath();
  c->Brush()->SetColor(clBlue);
  c->FillRect(Rect(0, 0, 40, 40));
  EXPECT_EQ(b.Pixel(25, 25), clBlue);
  EXPECT_EQ(b.Pixel(35, 35), clWhite);
  EXPECT_EQ(b.Pixel(5, 5), clRed);
}

TEST(Font, AssignKeepsResolutionAndPointSize) {
  TFont screen;
  screen.SetSize(12);
  EXPECT_EQ(screen.Height(), -16);
  TFont printer;
  printer.SetPixelsPerInch(300);
  printer.Assign(screen);
  EXPECT_EQ(printer.Size(), 12);
  EXPECT_EQ(printer.Height(), -50);
  EXPECT_EQ(printer.PixelsPerInch(), 300);
}

TEST(Font, SizesBeyondPixelsStopAtTheLargestHeight) {
  TFont f;
  for (int points : {1610612736, INT_MAX, -INT_MAX, INT_MIN}) {
    f.SetSize(points);
    EXPECT_GT(f.Height(), INT_MIN) << points;
    EXPECT_EQ(std::abs(f.Height()), INT_MAX) << points;
    EXPECT_EQ(f.Size() > 0, points > 0) << points;
    TFont printer;
    printer.SetPixelsPerInch(600);
    printer.Assign(f);
    EXPECT_EQ(std::abs(printer.Height()), INT_MAX) << points;
  }
  f.SetHeight(INT_MIN);
  EXPECT_EQ(f.Height(), -INT_MAX);
}

// A font without a name (a document that stores none) writes text in the
// default face; recorded into a metafile it once crashed inside the recorder.
TEST(Font, WithoutNameDrawsInTheDefaultFace) {
  App();
  TMetafile m;
  m.SetWidth(60);
  m.SetHeight(20);
  {
    TMetafileCanvas c(&m, 0);
    c.Font()->SetName("");
    c.Font()->SetSize(10);
    c.TextOut(2, 2, "text");
    TRect r = Rect(0, 0, 60, 20);
    DrawText(&c, "two words", r, DT_WORDBREAK);
  }
  TBitmap b(60, 20);
  b.Canvas()->StretchDraw(Rect(0, 0, 60, 20), &m);
  bool inked = false;
  for (int x = 0; x < 60 && !inked; ++x)
    for (int y = 0; y < 20 && !inked; ++y) inked = b.Pixel(x, y) != clWhite;
  EXPECT_TRUE(inked);
}

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    gui::SetPrinterSource(&source_);
    dir_ = std::filesystem::temp_directory_path() / ("vexprn-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    gui::SetPrinterSource(nullptr);
    std::filesystem::remove_all(dir_);
  }
  gui::TFixedPrinterSource source_{{gui::BuiltinPdfPrinter()}};
  std::filesystem::path dir_;
};

TEST_F(PrinterTest, PdfJobHasOneSheetPerPageAtPaperSize) {
  TPrinter p;
  ASSERT_EQ(p.Printers()->Count(), 1);
  EXPECT_EQ(p.Printers()->Strings(0), "PDF");
  EXPECT_EQ(p.PrinterIndex(), 0);
  EXPECT_EQ(p.GetDeviceCaps(PHYSICALWIDTH), 2480);
  EXPECT_EQ(p.GetDeviceCaps(HORZRES), 2380);
  p.SetOrientation(poLandscape);
  EXPECT_EQ(p.GetDeviceCaps(PHYSICALWIDTH), 3508);
  EXPECT_EQ(p.PageHeight(), 2380);
  AnsiString file = (dir_ / "job.pdf").string();
  p.SetFileName(file);
  p.BeginDoc();
  EXPECT_THROW(p.BeginDoc(), EPrinter);
  p.Canvas()->TextOut(100, 100, "first");
  p.NewPage();
  p.Canvas()->Rectangle(0, 0, 300, 300);
  p.NewPage();
  p.EndDoc();
  EXPECT_THROW(p.EndDoc(), EPrinter);
  std::ifstream in(file, std::ios::binary);
  std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
  std::regex page("/Type\\s*/Page[^s]");
  EXPECT_EQ(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()), 3);
  // A4 landscape in points.
  std::smatch box;
  ASSERT_TRUE(std::regex_search(pdf, box, std::regex("/MediaBox\\s*\\[\\s*0 0 ([0-9.]+) ([0-9.]+)")));
  EXPECT_NEAR(std::stod(box[1]), 842, 1.5);
  EXPECT_NEAR(std::stod(box[2]), 595, 1.5);
}

// The PDF file of a job replaces a file of its name only when the job ends:
// an aborted job leaves the old file as it was and nothing else.
TEST_F(PrinterTest, AnAbortedPdfJobLeavesTheOldFile) {
  TPrinter p;
  const AnsiString file = (dir_ / "job.pdf").string();
  std::ofstream(file, std::ios::binary) << "the old file";
  p.SetFileName(file);
  p.BeginDoc();
  p.Canvas()->TextOut(100, 100, "first");
  p.NewPage();
  p.Abort();
  EXPECT_TRUE(p.Aborted());
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      out.push_back(e.path().filename().string());
    return out;
  };
  std::ifstream old(file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>()),
            "the old file");
  EXPECT_EQ(names(), std::vector<std::string>{"job.pdf"});
  p.BeginDoc();
  p.EndDoc();
  std::ifstream in(file, std::ios::binary);
  std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_EQ(names(), std::vector<std::string>{"job.pdf"});
}

// A printer's bins come from its print server, which may be slow to answer:
// they are read when the printer is chosen or looked at, once per list, and
// never for the printers only listed.
TEST_F(PrinterTest, BinsAreReadForTheChosenPrinterOnly) {
  std::vector<int> reads(3, 0);
  std::vector<gui::TPrinterSpec> specs;
  for (int i = 0; i < 3; ++i) {
    gui::TPrinterSpec s = gui::BuiltinPdfPrinter();
    s.Name = "P" + IntToStr(i);
    s.LoadBins = [&reads, i](gui::TPrinterSpec& spec) {
      ++reads[size_t(i)];
      spec.Bins = {{DMBIN_UPPER, "Upper"}, {DMBIN_LOWER, "Lower"}};
      spec.BinSlots = {"Upper", "Lower"};
      spec.DefaultBin = DMBIN_LOWER;
    };
    specs.push_back(s);
  }
  gui::TFixedPrinterSource lazy(specs);
  gui::SetPrinterSource(&lazy);
  const std::vector<int> before = reads;  // the process's own printer object chose one
  auto added = [&] {
    std::vector<int> d(3);
    for (size_t i = 0; i < 3; ++i) d[i] = reads[i] - before[i];
    return d;
  };
  TPrinter p;
  EXPECT_EQ(p.Printers()->Count(), 3);
  EXPECT_EQ(added(), (std::vector<int>{1, 0, 0}));  // the first is chosen at once
  EXPECT_EQ(p.DefaultSource(), DMBIN_LOWER);
  p.SetPrinterIndex(2);
  p.SetPrinterIndex(2);
  ASSERT_NE(p.Spec(), nullptr);
  EXPECT_EQ(p.Spec()->Bins.size(), 2u);
  EXPECT_EQ(p.DefaultSource(), DMBIN_LOWER);
  EXPECT_EQ(added(), (std::vector<int>{1, 0, 1}));
  // A list read again asks again, for the printer still chosen.
  p.Refresh();
  EXPECT_EQ(p.PrinterIndex(), 2);
  EXPECT_EQ(added(), (std::vector<int>{1, 0, 2}));
  gui::SetPrinterSource(&source_);
}

// Whatever the canvas did on a sheet (its mapping mode, a clip), the next
// sheet starts from the same device transform, and the canvas's page is the
// printable area in every mapping.
TEST_F(PrinterTest, EverySheetStartsFromTheSameMapping) {
  TPrinter p;
  const AnsiString file = (dir_ / "sheets.pdf").string();
  p.SetFileName(file);
  p.BeginDoc();
  TCanvas* c = p.Canvas();
  EXPECT_EQ(c->ClipRect(), Rect(0, 0, 2380, 3408));
  SetMapMode(*c, MM_LOMETRIC);
  for (int sheet = 1; sheet <= 3; ++sheet) {
    if (sheet > 1) p.NewPage();
    // 2380 x 3408 pixels at 300 per inch, in tenths of a millimetre.
    EXPECT_EQ(c->ClipRect(), Rect(0, 0, 2015, -2885)) << sheet;
    c->TextOut(100, -100, "S" + IntToStr(sheet));
    c->SetClipRect(Rect(0, 0, 50, -50));
  }
  p.EndDoc();
  const std::vector<pdftest::Page> pages = pdftest::ReadPdf(file);
  ASSERT_EQ(pages.size(), 3u);
  // 50 pixels of unprintable margin and 10 mm, in points.
  const double at = 50 * 72.0 / 300 + 10 / 25.4 * 72;
  for (size_t i = 0; i < 3; ++i) {
    const std::vector<pdftest::Word> w = pages[i].Find("S" + std::to_string(i + 1));
    ASSERT_EQ(w.size(), 1u) << i;
    EXPECT_NEAR(w[0].left, at, 0.5) << i;
    EXPECT_NEAR(w[0].top, at, 2) << i;
  }
  // A new job starts in device pixels again.
  p.SetFileName((dir_ / "next.pdf").string());
  p.BeginDoc();
  EXPECT_EQ(GetMapMode(*p.Canvas()), MM_TEXT);
  p.EndDoc();
}

TEST_F(PrinterTest, RecordedSheetsHoldThePhysicalPage) {
  TPrinter p;
  p.SetRecordSheets(true);
  p.BeginDoc();
  p.Canvas()->Brush()->SetColor(clRed);
  p.Canvas()->FillRect(Rect(0, 0, 100, 100));
  p.NewPage();
  p.EndDoc();
  ASSERT_EQ(p.Sheets().size(), 2u);
  EXPECT_EQ(p.Sheets()[0]->Width(), 2480);
  QImage sheet = p.Sheets()[0]->ToImage();
  // The canvas's origin is the printable corner, 50 pixels into the paper.
  EXPECT_EQ(sheet.pixelColor(75, 75), QColor(255, 0, 0));
  EXPECT_EQ(sheet.pixelColor(25, 25), QColor(255, 255, 255));
  EXPECT_EQ(sheet.pixelColor(160, 160), QColor(255, 255, 255));
}

}  // namespace
