// Icons, pictures and image lists keep their pixels as QImages.
#include "platform/gui/pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <algorithm>

#include "platform/gui/jpeg.h"

namespace {

// Reads from the current position to the end; a position at or past the end gives an empty array
// and reads nothing.
QByteArray ReadRest(TStream* stream) {
  int64_t n = std::max<int64_t>(0, stream->Size() - stream->Position());
  QByteArray bytes(static_cast<qsizetype>(n), '\0');
  if (n > 0) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(n));
  return bytes;
}

// Encodes into memory first, so a format that fails to encode leaves the byte array empty and the
// stream untouched.
void WriteImage(TStream* stream, const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  if (!bytes.isEmpty()) stream->WriteBuffer(bytes.constData(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

namespace gui {

void DrawImage(TCanvas* canvas, const TRect& r, const QImage& image) {
  QPainter* p = canvas ? canvas->Handle() : nullptr;
  if (!p || image.isNull() || IsRectEmpty(r)) return;
  // Saving and restoring the painter keeps the composition mode and hint from reaching the
  // canvas's later drawing.
  p->save();
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  // Smoothing off: a stretched image scales by nearest pixel, so small icons keep hard edges.
  p->setRenderHint(QPainter::SmoothPixmapTransform, false);
  p->drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), image);
  p->restore();
}

QImage WithTransparentColor(const QImage& image, TColor color) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  // Only the RGB bits are compared, so alpha is ignored: opaque and half-transparent pixels of the
  // key colour both match. A matched pixel becomes 0, fully transparent black.
  QRgb key = ToQColor(color).rgb() & 0xFFFFFF;
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
  }
  return out;
}

QImage DecodeImage(const uint8_t* data, size_t size) {
  if (!data || size == 0) return QImage();
  // Data starting with the JPEG marker bytes FF D8 FF goes through TJPEGImage, and its failure
  // gives a null image instead of an exception. Anything else goes to Qt's loader, which picks the
  // format from the content.
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    try {
      TMemoryStream stream;
      stream.WriteBuffer(data, static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)));
      stream.SetPosition(0);
      TJPEGImage jpeg;
      jpeg.LoadFromStream(&stream);
      return jpeg.ToImage();
    } catch (const Exception&) {
      return QImage();
    }
  }
  QImage image;
  image.loadFromData(data, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
  return image;
}

}  // namespace gui

void TIcon::Draw(TCanvas* canvas, const TRect& r) {
  gui::DrawImage(canvas, r, image_);
}

void TIcon::LoadFromStream(TStream* stream) {
  if (!stream) return;
  QByteArray bytes = ReadRest(stream);
  QImage image;
  // An empty rest of stream fails to load as well, so it raises rather than clearing the icon.
  if (!image.loadFromData(bytes)) throw EInvalidGraphic("Icon image is not valid");
  SetImage(image);
}

void TIcon::SaveToStream(TStream* stream) {
  if (stream && !image_.isNull()) WriteImage(stream, image_, "ICO");
}

void TIcon::Assign(const TIcon& other) {
  SetImage(other.image_);
}

void TIcon::SetImage(const QImage& image) {
  // Kept as ARGB32 so every pixel carries alpha; Changed is called even when the image is null.
  image_ = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
  Changed();
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

namespace {

// Only bitmaps, icons and JPEG images are copied; any other graphic gives nullptr, which leaves
// the picture empty.
std::unique_ptr<TGraphic> CopyGraphic(const TGraphic* g) {
  if (!g) return nullptr;
  if (auto* b = dynamic_cast<const TBitmap*>(g)) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(*b);
    return copy;
  }
  if (auto* i = dynamic_cast<const TIcon*>(g)) {
    auto copy = std::make_unique<TIcon>();
    copy->Assign(*i);
    return copy;
  }
  if (auto* j = dynamic_cast<const TJPEGImage*>(g)) {
    auto copy = std::make_unique<TJPEGImage>();
    TMemoryStream s;
    // The JPEG is copied through its stream form; an empty source writes nothing, so the copy
    // stays empty.
    const_cast<TJPEGImage*>(j)->SaveToStream(&s);
    s.SetPosition(0);
    if (s.Size() > 0) copy->LoadFromStream(&s);
    return copy;
  }
  return nullptr;
}

}  // namespace

void TPicture::SetGraphic(TGraphic* value) {
  graphic_ = CopyGraphic(value);
  if (OnChange) OnChange(this);
}

// A graphic that is not a bitmap is replaced by a bitmap of its size with it drawn in, so an
// earlier pointer from Graphic() no longer points at the held graphic. OnChange is not raised
// here.
TBitmap* TPicture::Bitmap() {
  auto* b = dynamic_cast<TBitmap*>(graphic_.get());
  if (!b) {
    auto fresh = std::make_unique<TBitmap>();
    if (graphic_ && !graphic_->Empty()) {
      fresh->SetSize(graphic_->Width(), graphic_->Height());
      fresh->Canvas()->StretchDraw(Rect(0, 0, fresh->Width(), fresh->Height()), graphic_.get());
    }
    b = fresh.get();
    graphic_ = std::move(fresh);
  }
  return b;
}

void TPicture::LoadFromFile(const AnsiString& fileName) {
  // The extension is the text after the last dot, lowercased; a name with no dot gives an empty
  // extension.
  AnsiString ext = LowerCase(fileName.substr(
      fileName.find_last_of('.') == AnsiString::npos ? fileName.size() : fileName.find_last_of('.') + 1));
  std::unique_ptr<TGraphic> g;
  if (ext == "jpg" || ext == "jpeg") {
    g = std::make_unique<TJPEGImage>();
    g->LoadFromFile(fileName);
  } else if (ext == "ico") {
    g = std::make_unique<TIcon>();
    g->LoadFromFile(fileName);
  } else if (ext == "bmp") {
    g = std::make_unique<TBitmap>();
    g->LoadFromFile(fileName);
  } else {
    // Other extensions are read by content; only when that fails is the extension blamed.
    TMemoryStream stream;
    stream.LoadFromFile(fileName);
    QImage image = gui::DecodeImage(stream.Memory(), static_cast<size_t>(stream.Size()));
    if (image.isNull()) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
    auto b = std::make_unique<TBitmap>();
    b->SetImage(image);
    g = std::move(b);
  }
  graphic_ = std::move(g);
  if (OnChange) OnChange(this);
}

void TPicture::SaveToFile(const AnsiString& fileName) {
  if (graphic_) graphic_->SaveToFile(fileName);
}

void TPicture::Assign(const TPicture* other) {
  graphic_ = other ? CopyGraphic(other->graphic_.get()) : nullptr;
  if (OnChange) OnChange(this);
}

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner) {}
TImageList::~TImageList() = default;

void TImageList::SetWidth(int value) {
  if (value == width_) return;
  // Values below 1 become 1, and any change empties the list, since stored images keep the old
  // size.
  width_ = std::max(1, value);
  Clear();
}

void TImageList::SetHeight(int value) {
  if (value == height_) return;
  height_ = std::max(1, value);
  Clear();
}

void TImageList::Clear() {
  images_.clear();
  if (OnChange) OnChange(this);
}

int TImageList::Add(TBitmap* image, TBitmap* mask) {
  if (!image || image->Empty()) return -1;
  QImage src = image->Image().convertToFormat(QImage::Format_ARGB32);
  if (mask && !mask->Empty()) {
    const QImage& m = mask->Image();
    // Only the area that mask and image share is masked; mask pixels outside the image, or image
    // pixels beyond the mask, are left as they are.
    for (int y = 0; y < src.height() && y < m.height(); ++y)
      for (int x = 0; x < src.width() && x < m.width(); ++x)
        if ((m.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) src.setPixel(x, y, 0);
  }
  int first = Count();
  // The bitmap is cut into strips width_ wide, at least one: 40 pixels wide with width_ 16 gives 2
  // images and drops the last 8 columns. Parts reaching outside the source (narrower, or shorter
  // than height_) are filled with 0, which is transparent.
  int n = std::max(1, src.width() / width_);
  for (int i = 0; i < n; ++i) {
    QImage part = src.copy(i * width_, 0, width_, height_);
    images_.push_back(part);
  }
  if (OnChange) OnChange(this);
  return first;
}

int TImageList::AddMasked(TBitmap* image, TColor maskColor) {
  if (!image || image->Empty()) return -1;
  TBitmap keyed;
  keyed.SetImage(gui::WithTransparentColor(image->Image(), maskColor));
  return Add(&keyed, nullptr);
}

void TImageList::Draw(TCanvas* canvas, int x, int y, int index, bool enabled) {
  if (index < 0 || index >= Count()) return;
  // A copy, so that greying changes only what is drawn, never the stored image.
  QImage image = images_[static_cast<size_t>(index)];
  if (!enabled) {
    // Greyed: every visible pixel becomes a light grey of its own brightness.
    for (int py = 0; py < image.height(); ++py)
      for (int px = 0; px < image.width(); ++px) {
        QRgb c = image.pixel(px, py);
        if (qAlpha(c) == 0) continue;
        // Brightness is folded into 128..255: black becomes 128, white 255, and alpha is kept.
        int g = 128 + qGray(c) / 2;
        image.setPixel(px, py, qRgba(g, g, g, qAlpha(c)));
      }
  }
  gui::DrawImage(canvas, Rect(x, y, x + width_, y + height_), image);
}

void TImageList::GetBitmap(int index, TBitmap* image) {
  if (!image || index < 0 || index >= Count()) return;
  // An out-of-range index or no bitmap leaves the target untouched.
  image->SetImage(images_[static_cast<size_t>(index)]);
}
