// Bitmaps over QImage. The canvas of a bitmap keeps one painter open on the
// image, which is ended only while the image itself is replaced (a new size,
// a load), so a canvas pointer taken once keeps drawing into the bitmap.
#include "platform/gui/bitmaps.h"

#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/core/atomicfile.h"
#include "platform/gui/jpeg.h"
#include "platform/gui/metafiles.h"

void TGraphic::LoadFromFile(const AnsiString& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

// The bytes go to a temporary file that replaces the old one only at Commit, so an exception from
// SaveToStream leaves the old file as it was.
void TGraphic::SaveToFile(const AnsiString& FileName) {
  TAtomicFileStream stream(FileName);
  SaveToStream(&stream);
  stream.Commit();
}

void TGraphic::SetTransparent(bool value) {
  if (transparent_ == value) return;
  transparent_ = value;
  Changed();
}

void TGraphic::Changed() {
  if (OnChange) OnChange(this);
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height) {
  SetSize(width, height);
}

TBitmap::~TBitmap() {
  EndPaint();
}

// The canvas is detached too, so it never keeps drawing through a painter that has ended.
void TBitmap::EndPaint() const {
  if (!painter_) return;
  painter_->end();
  painter_.reset();
  if (canvas_) canvas_->SetHandle(nullptr);
}

// The canvas object is made once and kept; a painter is opened only on a non-empty image, so the
// canvas of an empty bitmap has no handle and draws nothing.
TCanvas* TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>();
  if (!painter_ && !Empty()) {
    painter_ = std::make_unique<QPainter>(&image_);
    canvas_->SetHandle(painter_.get());
    canvas_->SetDeviceCaps(
        TCanvas::TDeviceCaps{kScreenPixelsPerInch, kScreenPixelsPerInch, Width(), Height()});
  }
  return canvas_.get();
}

const QImage& TBitmap::Image() const {
  return image_;
}

// A bitmap being painted gets its painter reopened on the new image. Converting to RGB32 lets
// Pixel, Draw and SaveToStream read every row as 32-bit QRgb values.
void TBitmap::SetImage(const QImage& image) {
  bool painting = painter_ != nullptr;
  EndPaint();
  image_ = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB32);
  if (painting) Canvas();
  Changed();
}

// Negative sizes clamp to 0, and a zero side gives an empty bitmap. New area is white and the old
// picture keeps its top-left place: a 10x10 bitmap resized to 20x5 keeps its top five rows, and
// its right half is white.
void TBitmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == Width() && height == Height() && !image_.isNull()) return;
  QImage next;
  if (width > 0 && height > 0) {
    next = QImage(width, height, QImage::Format_RGB32);
    next.fill(Qt::white);
    if (!image_.isNull()) {
      EndPaint();
      QPainter p(&next);
      p.drawImage(0, 0, image_);
    }
  }
  SetImage(next);
}

TColor TBitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return clNone;
  return FromQColor(QColor(image_.pixel(x, y)));
}

// The bottom-left pixel, the same one Draw treats as see-through.
TColor TBitmap::TransparentColor() const {
  return Empty() ? clNone : Pixel(0, Height() - 1);
}

void TBitmap::Assign(const TBitmap& Source) {
  // copy() gives this bitmap pixels of its own, so later drawing on either bitmap does not reach
  // the other.
  SetImage(Source.image_.copy());
  pixelFormat_ = Source.pixelFormat_;
  SetTransparent(Source.Transparent());
}

void TBitmap::Assign(const TGraphic& Source) {
  if (auto* b = dynamic_cast<const TBitmap*>(&Source)) {
    Assign(*b);
    return;
  }
  // Other graphics come in through ToImage; their transparency and pixel format are not taken
  // over.
  SetImage(Source.ToImage());
}

// Draws nothing when the target canvas is not painting or the bitmap is empty; otherwise the image
// is scaled to the rectangle. When Transparent, each pixel whose RGB equals the bottom-left
// pixel's is cleared to fully transparent; alpha is ignored on both sides by setting it to 0xFF
// before comparing.
void TBitmap::Draw(TCanvas* ACanvas, const TRect& r) {
  QPainter* p = ACanvas->Handle();
  if (!p || Empty()) return;
  QRect target(r.Left, r.Top, r.Width(), r.Height());
  if (Transparent()) {
    QImage masked = image_.convertToFormat(QImage::Format_ARGB32);
    QRgb key = image_.pixel(0, Height() - 1) | 0xFF000000u;
    for (int y = 0; y < masked.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
      for (int x = 0; x < masked.width(); ++x)
        if ((line[x] | 0xFF000000u) == key) line[x] = 0;
    }
    p->drawImage(target, masked);
  } else {
    p->drawImage(target, image_);
  }
}

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

constexpr uint32_t kFileHeader = 14;
constexpr uint32_t kInfoHeader = 40;

}  // namespace

// The size field at offset 2 must cover the file header plus at least a 12-byte info header, and
// the declared rest must fit in what the stream has left: a declared 1000 bytes with 486 left
// after the header raises EReadError before any buffer is made. A zero width or height in a header
// of 40 bytes or more loads as an empty bitmap, the form SaveToStream writes for one.
void TBitmap::LoadFromStream(TStream* Stream) {
  uint8_t head[kFileHeader];
  Stream->ReadBuffer(head, int32_t(kFileHeader));
  if (head[0] != 'B' || head[1] != 'M') throw EInvalidGraphic("Bitmap image is not valid");
  uint32_t fileSize = Le32(head + 2);
  if (fileSize < kFileHeader + 12) throw EInvalidGraphic("Bitmap image is not valid");
  int64_t rest = int64_t(fileSize) - kFileHeader;
  if (rest > Stream->Size() - Stream->Position()) throw EReadError("Stream read error");
  std::vector<uint8_t> bytes(fileSize);
  std::memcpy(bytes.data(), head, kFileHeader);
  Stream->ReadBuffer(bytes.data() + kFileHeader, int32_t(rest));
  uint32_t infoSize = Le32(bytes.data() + kFileHeader);
  if (infoSize >= kInfoHeader && fileSize >= kFileHeader + kInfoHeader) {
    int32_t w = int32_t(Le32(bytes.data() + kFileHeader + 4));
    int32_t h = int32_t(Le32(bytes.data() + kFileHeader + 8));
    if (w == 0 || h == 0) {
      SetImage(QImage());
      return;
    }
  }
  QImage image;
  if (!image.loadFromData(bytes.data(), int(bytes.size()), "BMP"))
    throw EInvalidGraphic("Bitmap image is not valid");
  SetImage(image);
}

// Writes an uncompressed 24-bit, bottom-up file with BGR pixels. Rows are padded to 4 bytes: a
// width of 5 needs 15 bytes, and (15 + 3) & ~3 gives 16. An empty bitmap writes only the 54 header
// bytes.
void TBitmap::SaveToStream(TStream* Stream) {
  const int w = Width(), h = Height();
  const uint32_t row = (uint32_t(w) * 3 + 3) & ~3u;
  const uint32_t bits = row * uint32_t(h);
  std::vector<uint8_t> out;
  out.reserve(kFileHeader + kInfoHeader + bits);
  out.push_back('B');
  out.push_back('M');
  Put32(out, kFileHeader + kInfoHeader + bits);
  Put32(out, 0);
  Put32(out, kFileHeader + kInfoHeader);
  Put32(out, kInfoHeader);
  Put32(out, uint32_t(w));
  Put32(out, uint32_t(h));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, bits);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = h - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
    size_t start = out.size();
    for (int x = 0; x < w; ++x) {
      out.push_back(uint8_t(qBlue(line[x])));
      out.push_back(uint8_t(qGreen(line[x])));
      out.push_back(uint8_t(qRed(line[x])));
    }
    out.resize(start + row, 0);
  }
  Stream->WriteBuffer(out.data(), int32_t(out.size()));
}

namespace gui {

namespace {

// Built on first use; both JPEG extensions share one factory.
std::vector<TGraphicFormat>& Formats() {
  static std::vector<TGraphicFormat> formats = [] {
    std::vector<TGraphicFormat> f;
    auto bitmap = [] { return std::unique_ptr<TGraphic>(std::make_unique<TBitmap>()); };
    auto metafile = [] { return std::unique_ptr<TGraphic>(std::make_unique<TMetafile>()); };
    auto jpeg = [] { return std::unique_ptr<TGraphic>(std::make_unique<TJPEGImage>()); };
    f.push_back({"bmp", "Bitmaps", bitmap});
    f.push_back({"emf", "Enhanced Metafiles", metafile});
    f.push_back({"jpeg", "JPEG Image File", jpeg});
    f.push_back({"jpg", "JPEG Image File", jpeg});
    return f;
  }();
  return formats;
}

}  // namespace

// Extensions are kept in lower case; one already known has its description and factory replaced in
// place, keeping its position.
void RegisterFileFormat(const AnsiString& extension, const AnsiString& description,
                        std::function<std::unique_ptr<TGraphic>()> create) {
  AnsiString ext = LowerCase(extension);
  auto& formats = Formats();
  for (TGraphicFormat& f : formats) {
    if (f.Extension == ext) {
      f.Description = description;
      f.Create = std::move(create);
      return;
    }
  }
  formats.push_back({ext, description, std::move(create)});
}

const std::vector<TGraphicFormat>& GraphicFileFormats() {
  return Formats();
}

// The extension is what follows the last dot, lower-cased, so "Photo.JPG" gives a TJPEGImage; no
// dot or an unknown extension gives nullptr.
std::unique_ptr<TGraphic> CreateGraphicForFile(const AnsiString& fileName) {
  size_t dot = fileName.rfind('.');
  if (dot == AnsiString::npos) return nullptr;
  AnsiString ext = LowerCase(fileName.substr(dot + 1));
  for (const TGraphicFormat& f : Formats())
    if (f.Extension == ext) return f.Create();
  return nullptr;
}

// The limit is in megabytes and each pixel is counted as 4 bytes: with 256 MB, 10000 by 10000
// needs 400,000,000 bytes, above 268,435,456, so it is beyond.
bool BeyondImageLimit(uint64_t width, uint64_t height) {
  const int limitMb = QImageReader::allocationLimit();  // 0: none
  return limitMb > 0 && width * height * 4 > uint64_t(limitMb) * 1024 * 1024;
}

}  // namespace gui
