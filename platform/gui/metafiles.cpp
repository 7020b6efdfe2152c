// Metafiles over QPicture, with a stream form of our own around the recording.
#include "platform/gui/metafiles.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'V', 'X', 'M', 'F'};
constexpr uint16_t kVersion = 1;
constexpr int kHeaderSize = 4 + 2 + 4 + 4 + 4;

// A recording read from a stream is played once through this engine before
// it is accepted: it draws nothing and only looks at every value the
// recording would hand a real engine. Qt's rasteriser is not made for
// hostile input (a NaN or an absurd coordinate, pen or transform in a
// recording brings it down), so a recording with such a value is no metafile.
class CheckEngine : public QPaintEngine {
 public:
  CheckEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool ok = true;

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }

  void updateState(const QPaintEngineState& state) override {
    QPaintEngine::DirtyFlags dirty = state.state();
    if (dirty & DirtyPen) Pen(state.pen());
    if (dirty & DirtyBrush) Brush(state.brush());
    if (dirty & DirtyBrushOrigin) Point(state.brushOrigin());
    if (dirty & DirtyBackground) Brush(state.backgroundBrush());
    if (dirty & DirtyTransform) Transform(state.transform());
    if (dirty & DirtyClipPath) Path(state.clipPath());
    if (dirty & DirtyClipRegion) Rect(QRectF(state.clipRegion().boundingRect()));
    if (dirty & DirtyFont) Font(state.font());
    if (dirty & DirtyOpacity) Value(state.opacity());
    // Modes index the rasteriser's tables.
    if ((dirty & DirtyCompositionMode) && (state.compositionMode() < QPainter::CompositionMode_SourceOver ||
                                           state.compositionMode() > QPainter::RasterOp_NotDestination))
      ok = false;
    if ((dirty & DirtyBackgroundMode) && state.backgroundMode() != Qt::TransparentMode &&
        state.backgroundMode() != Qt::OpaqueMode)
      ok = false;
  }
  void drawRects(const QRect* rects, int n) override {
    for (int i = 0; i < n; ++i) Rect(QRectF(rects[i]));
  }
  void drawRects(const QRectF* rects, int n) override {
    for (int i = 0; i < n; ++i) Rect(rects[i]);
  }
  void drawLines(const QLine* lines, int n) override {
    for (int i = 0; i < n; ++i) Line(QLineF(lines[i]));
  }
  void drawLines(const QLineF* lines, int n) override {
    for (int i = 0; i < n; ++i) Line(lines[i]);
  }
  void drawEllipse(const QRectF& r) override { Rect(r); }
  void drawEllipse(const QRect& r) override { Rect(QRectF(r)); }
  void drawPath(const QPainterPath& path) override { Path(path); }
  void drawPoints(const QPointF* points, int n) override {
    for (int i = 0; i < n; ++i) Point(points[i]);
  }
  void drawPoints(const QPoint* points, int n) override {
    for (int i = 0; i < n; ++i) Point(QPointF(points[i]));
  }
  void drawPolygon(const QPointF* points, int n, PolygonDrawMode) override { drawPoints(points, n); }
  void drawPolygon(const QPoint* points, int n, PolygonDrawMode) override { drawPoints(points, n); }
  void drawPixmap(const QRectF& r, const QPixmap&, const QRectF& sr) override {
    Rect(r);
    Rect(sr);
  }
  void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& s) override {
    Rect(r);
    Point(s);
    // Tiles of nothing never cover the rectangle.
    if (pm.width() <= 0 || pm.height() <= 0) ok = false;
  }
  void drawImage(const QRectF& r, const QImage&, const QRectF& sr, Qt::ImageConversionFlags) override {
    Rect(r);
    Rect(sr);
  }
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    Point(p);
    Font(item.font());
  }

 private:
  // Far beyond any page at any resolution, well within what the rasteriser
  // takes.
  static constexpr double kLimit = 1e7;
  void Value(double v) {
    if (!std::isfinite(v) || std::abs(v) > kLimit) ok = false;
  }
  void Point(const QPointF& p) {
    Value(p.x());
    Value(p.y());
  }
  void Rect(const QRectF& r) {
    Value(r.x());
    Value(r.y());
    Value(r.width());
    Value(r.height());
  }
  void Line(const QLineF& l) {
    Point(l.p1());
    Point(l.p2());
  }
  // Points, and element kinds a real path has: a curve is followed by its
  // two data points (Qt's rasteriser loops for ever on a kind it does not know).
  void Path(const QPainterPath& path) {
    int data = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
      const QPainterPath::Element& e = path.elementAt(i);
      Value(e.x);
      Value(e.y);
      // Read as the int it was stored as: a value of no known kind is no
      // enumerator either.
      int type;
      static_assert(sizeof(type) == sizeof(e.type));
      std::memcpy(&type, &e.type, sizeof(type));
      switch (type) {
        case QPainterPath::MoveToElement:
        case QPainterPath::LineToElement:
          if (data != 0) ok = false;
          break;
        case QPainterPath::CurveToElement:
          if (data != 0) ok = false;
          data = 2;
          break;
        case QPainterPath::CurveToDataElement:
          if (data-- <= 0) ok = false;
          break;
        default:
          ok = false;
          break;
      }
    }
    if (data != 0) ok = false;
  }
  void Transform(const QTransform& t) {
    for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
      Value(v);
  }
  void Brush(const QBrush& b) { Transform(b.transform()); }
  void Pen(const QPen& pen) {
    Value(pen.widthF());
    Value(pen.dashOffset());
    Value(pen.miterLimit());
    for (double d : pen.dashPattern()) {
      Value(d);
      if (d < 0) ok = false;
    }
    Brush(pen.brush());
  }
  void Font(const QFont& f) {
    Value(f.pointSizeF());
    Value(f.pixelSize());
    Value(f.letterSpacing());
    Value(f.wordSpacing());
    if (f.family().isEmpty()) ok = false;
  }
};

class CheckDevice : public QPaintDevice {
 public:
  explicit CheckDevice(CheckEngine* engine) : engine_(engine) {}
  QPaintEngine* paintEngine() const override { return engine_; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth:
      case PdmHeight:
        return 1000;
      case PdmWidthMM:
      case PdmHeightMM:
        return 265;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return INT_MAX;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  CheckEngine* engine_;
};

// Reads big-endian fields of one record, never past it.
class RecordReader {
 public:
  RecordReader(const std::string& d, size_t at, size_t length) : d_(d), at_(at), end_(at + length) {}
  size_t Left() const { return end_ - at_; }
  size_t Position() const { return at_; }
  bool Skip(size_t n) {
    if (n > Left()) return false;
    at_ += n;
    return true;
  }
  bool U8(uint8_t& v) {
    if (Left() < 1) return false;
    v = uint8_t(d_[at_++]);
    return true;
  }
  bool U32(uint32_t& v) {
    if (Left() < 4) return false;
    v = uint32_t(uint8_t(d_[at_])) << 24 | uint32_t(uint8_t(d_[at_ + 1])) << 16 |
        uint32_t(uint8_t(d_[at_ + 2])) << 8 | uint32_t(uint8_t(d_[at_ + 3]));
    at_ += 4;
    return true;
  }
  // A count of items of at least `size` bytes each, all inside the record.
  bool Count(uint32_t& n, size_t size) { return U32(n) && n <= Left() / size; }
  // A string: its byte count (all ones: none) and its bytes.
  bool String() {
    uint32_t n;
    if (!U32(n)) return false;
    return n == 0xFFFFFFFFu || Skip(n);
  }

 private:
  const std::string& d_;
  size_t at_, end_;
};

// Commands of Qt's recording whose data Qt's reader sizes by a count or
// length it finds inside, before it looks at what follows.
enum : uint8_t {
  kDrawLineSegments = 11,
  kDrawPixmap = 17,
  kDrawImage = 18,
  kDrawTiledPixmap = 24,
  kDrawPolyline = 12,
  kDrawPolygon = 13,
  kDrawCubicBezier = 14,
  kDrawTextItem = 21,
  kDrawPoints = 22,
  kDrawPath = 25,
  kBegin = 30,
  kEnd = 31,
  kSetFont = 45,
  kSetPen = 46,
  kSetBrush = 47,
  kSetClipRegion = 61,
  kSetClipPath = 62,
};

uint32_t Crc32(const std::string& d, size_t at, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = at; i < at + n; ++i) {
    crc ^= uint8_t(d[i]);
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A picture in a record: a flag (0: none), then a PNG file, which Qt reads
// from the recording without a length of its own. Its chunks must be whole,
// checked and ended inside the record.
bool PictureIsSound(const std::string& d, RecordReader& r) {
  uint32_t present, length, type, crc;
  if (!r.U32(present)) return false;
  if (present == 0) return true;
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  size_t at = r.Position();
  if (r.Left() < 8 || d.compare(at, 8, kSignature, 8) != 0) return false;
  r.Skip(8);
  while (true) {
    if (!r.U32(length) || length > r.Left()) return false;
    at = r.Position();
    if (!r.U32(type) || !r.Skip(length) || !r.U32(crc)) return false;
    for (int i = 0; i < 4; ++i) {
      char c = d[at + size_t(i)];
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    if (Crc32(d, at, 4 + size_t(length)) != crc) return false;
    if (type == 0x49454E44u) return true;  // IEND
  }
}

bool IsGradient(uint8_t brushStyle) {
  return brushStyle >= 15 && brushStyle <= 17;
}

// A font: family, style name, 31 bytes of sizes and flags, the families.
bool FontIsSound(RecordReader& r) {
  uint32_t families;
  if (!r.String() || !r.String() || !r.Skip(31) || !r.Count(families, 4)) return false;
  for (uint32_t i = 0; i < families; ++i)
    if (!r.String()) return false;
  return true;
}

bool RecordIsSound(const std::string& d, uint8_t command, RecordReader r) {
  uint32_t n;
  uint8_t style;
  switch (command) {
    case kDrawLineSegments:
    case kDrawPolyline:
    case kDrawPolygon:
    case kDrawCubicBezier:
    case kDrawPoints:
      // The smallest point the reader knows is two 32-bit integers.
      return r.Count(n, 8);
    case kDrawPath:
    case kSetClipPath:
      // Each element is its type and two doubles.
      return r.Count(n, 20);
    case kDrawTextItem:
      return r.Skip(16) && r.String() && FontIsSound(r);
    case kSetFont:
      return FontIsSound(r);
    case kDrawPixmap:
    case kDrawImage:
    case kDrawTiledPixmap:
      // The target rectangle, then the picture.
      return r.Skip(32) && PictureIsSound(d, r);
    case kSetBrush:
      // Gradients carry lists of stops and textures pictures; a recording of
      // ours has neither.
      return r.U8(style) && style != 24 && !IsGradient(style);
    case kSetPen:
      // Style, cosmetic flag, width, then a brush of a colour and its
      // transform (no texture, no gradient), the miter limit and the dashes.
      return r.Skip(11) && r.U8(style) && style != 24 && !IsGradient(style) && r.Skip(11 + 72 + 8) &&
             r.Count(n, 8);
    case kSetClipRegion: {
      // A byte array holding nothing, or a list of rectangles.
      uint32_t bytes, kind;
      if (!r.U32(bytes) || bytes == 0 || bytes == 0xFFFFFFFFu) return true;
      return bytes <= r.Left() && r.U32(kind) && kind == 10 && r.Count(n, 16);
    }
    default:
      return true;
  }
}

// The command frame of Qt's recording: after a 10-byte header, a begin
// command with the bounding rectangle and the number of records, then each
// record as its command byte, a length byte (255: a 32-bit length follows)
// and that many bytes. A record that runs past the data, or whose counts
// claim more than the record holds, makes the recording no metafile: Qt's
// reader would size its lists by those counts before reading them.
bool FramesAreSound(const std::string& d) {
  size_t at = 10;
  if (d.size() < at + 2 + 16 + 4 || uint8_t(d[at]) != kBegin) return false;
  at += 2 + 16 + 4;
  while (at < d.size()) {
    RecordReader head(d, at, d.size() - at);
    uint8_t command, small;
    uint32_t length;
    if (!head.U8(command) || !head.U8(small)) return false;
    length = small;
    if (small == 255 && !head.U32(length)) return false;
    at = d.size() - head.Left();
    if (length > d.size() - at) return false;
    if (command == kEnd) return true;
    if (!RecordIsSound(d, command, RecordReader(d, at, length))) return false;
    at += length;
  }
  return true;
}

// Whether the recording can be played by a real engine.
bool RecordingIsSound(const std::string& data) {
  if (data.empty()) return true;
  if (!FramesAreSound(data)) return false;
  QPicture picture;
  picture.setData(data.data(), uint32_t(data.size()));
  CheckEngine engine;
  CheckDevice device(&engine);
  QPainter painter;
  if (!painter.begin(&device)) return false;
  picture.play(&painter);
  painter.end();
  return engine.ok;
}

}  // namespace

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

void TMetafile::SetWidth(int value) {
  if (value < 0 || value == width_) return;
  width_ = value;
  Changed();
}

void TMetafile::SetHeight(int value) {
  if (value < 0 || value == height_) return;
  height_ = value;
  Changed();
}

void TMetafile::Clear() {
  data_.clear();
  picture_.reset();
  Changed();
}

void TMetafile::Assign(const TMetafile& Source) {
  width_ = Source.width_;
  height_ = Source.height_;
  data_ = Source.data_;
  picture_.reset();
  Changed();
}

void TMetafile::SetRecording(const QPicture& picture) {
  data_.assign(picture.data(), picture.size());
  picture_.reset();
  Changed();
}

const QPicture& TMetafile::Picture() const {
  if (!picture_) {
    picture_ = std::make_unique<QPicture>();
    if (!data_.empty()) picture_->setData(data_.data(), uint32_t(data_.size()));
  }
  return *picture_;
}

void TMetafile::LoadFromStream(TStream* Stream) {
  uint8_t head[kHeaderSize];
  Stream->ReadBuffer(head, kHeaderSize);
  if (std::memcmp(head, kMagic, 4) != 0) throw EInvalidGraphic("Metafile is not valid");
  uint16_t version = uint16_t(head[4] | head[5] << 8);
  if (version != kVersion) throw EInvalidGraphic("Metafile is not valid");
  int32_t w, h;
  uint32_t n;
  std::memcpy(&w, head + 6, 4);
  std::memcpy(&h, head + 10, 4);
  std::memcpy(&n, head + 14, 4);
  if (w < 0 || h < 0) throw EInvalidGraphic("Metafile is not valid");
  if (int64_t(n) > Stream->Size() - Stream->Position()) throw EReadError("Stream read error");
  std::string data(n, '\0');
  Stream->ReadBuffer(data.data(), int32_t(n));
  if (!RecordingIsSound(data)) throw EInvalidGraphic("Metafile is not valid");
  width_ = w;
  height_ = h;
  data_ = std::move(data);
  picture_.reset();
  Changed();
}

void TMetafile::SaveToStream(TStream* Stream) {
  uint8_t head[kHeaderSize];
  std::memcpy(head, kMagic, 4);
  head[4] = uint8_t(kVersion);
  head[5] = uint8_t(kVersion >> 8);
  int32_t w = width_, h = height_;
  uint32_t n = uint32_t(data_.size());
  std::memcpy(head + 6, &w, 4);
  std::memcpy(head + 10, &h, 4);
  std::memcpy(head + 14, &n, 4);
  Stream->WriteBuffer(head, kHeaderSize);
  Stream->WriteBuffer(data_.data(), int32_t(n));
}

void TMetafile::Draw(TCanvas* ACanvas, const TRect& r) {
  QPainter* p = ACanvas->Handle();
  if (!p || Empty()) return;
  const QPicture& pic = Picture();
  QRect frame = width_ > 0 && height_ > 0 ? QRect(0, 0, width_, height_) : pic.boundingRect();
  if (frame.width() <= 0 || frame.height() <= 0) return;
  p->save();
  p->translate(r.Left, r.Top);
  p->scale(double(r.Width()) / frame.width(), double(r.Height()) / frame.height());
  p->translate(-frame.left(), -frame.top());
  p->drawPicture(0, 0, pic);
  p->restore();
}

QImage TMetafile::ToImage() const {
  int w = width_ > 0 ? width_ : Picture().boundingRect().right() + 1;
  int h = height_ > 0 ? height_ : Picture().boundingRect().bottom() + 1;
  if (w <= 0 || h <= 0) return QImage();
  // The frame comes from the file (or the recording's reach); one beyond
  // the platform's limit for decoded images makes no image, as the picture
  // readers refuse such pictures.
  if (gui::BeyondImageLimit(uint64_t(w), uint64_t(h))) return QImage();
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  if (!Empty()) {
    QPainter p(&image);
    p.drawPicture(0, 0, Picture());
  }
  return image;
}

TMetafileCanvas::TMetafileCanvas(TMetafile* Metafile, intptr_t)
    : metafile_(Metafile), picture_(std::make_unique<QPicture>()) {
  painter_ = std::make_unique<QPainter>(picture_.get());
  if (metafile_ && !metafile_->Empty()) painter_->drawPicture(0, 0, metafile_->Picture());
  SetHandle(painter_.get());
  SetDeviceCaps(TDeviceCaps{kScreenPixelsPerInch, kScreenPixelsPerInch, metafile_ ? metafile_->Width() : 0,
                            metafile_ ? metafile_->Height() : 0});
}

TMetafileCanvas::~TMetafileCanvas() {
  SetHandle(nullptr);
  painter_->end();
  if (metafile_) metafile_->SetRecording(*picture_);
}
