// Drawing tools over QPainter, with the class library's conventions: a
// rectangle's right and bottom edges are exclusive, text drawn with a solid
// brush is opaque, and system colours come from one fixed scheme.
#include "platform/gui/graphics.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QStringDecoder>
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <utility>

#include "platform/core/codepage.h"
#include "platform/gui/bitmaps.h"
#include "platform/gui/dashpieces.h"
#include "platform/gui/qtext.h"

bool PtInRect(const TRect& r, const TPoint& p) {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

bool IsRectEmpty(const TRect& r) {
  return r.Right <= r.Left || r.Bottom <= r.Top;
}

bool IntersectRect(TRect& dst, const TRect& a, const TRect& b) {
  dst = TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
              std::min(a.Bottom, b.Bottom)};
  if (IsRectEmpty(dst)) {
    dst = TRect{};
    return false;
  }
  return true;
}

bool UnionRect(TRect& dst, const TRect& a, const TRect& b) {
  if (IsRectEmpty(a)) {
    dst = b;
  } else if (IsRectEmpty(b)) {
    dst = a;
  } else {
    dst = TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                std::max(a.Bottom, b.Bottom)};
  }
  return !IsRectEmpty(dst);
}

void InflateRect(TRect& r, int dx, int dy) {
  r.Left -= dx;
  r.Right += dx;
  r.Top -= dy;
  r.Bottom += dy;
}

void OffsetRect(TRect& r, int dx, int dy) {
  r.Left += dx;
  r.Right += dx;
  r.Top += dy;
  r.Bottom += dy;
}

namespace {

// The classic desktop scheme, as RGB triples in index order.
constexpr uint32_t kSystemRgb[] = {0xD4D0C8, 0x3A6EA5, 0x0A246A, 0x808080, 0xD4D0C8, 0xFFFFFF, 0x000000,
                                   0x000000, 0x000000, 0xFFFFFF, 0xD4D0C8, 0xD4D0C8, 0x808080, 0x0A246A,
                                   0xFFFFFF, 0xD4D0C8, 0x808080, 0x808080, 0x000000, 0xD4D0C8, 0xFFFFFF,
                                   0x404040, 0xD4D0C8, 0x000000, 0xFFFFE1};

}  // namespace

TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
  return r | (g << 8) | (b << 16);
}

TColor ColorToRGB(TColor color) {
  if (color < 0) {
    uint32_t index = static_cast<uint32_t>(color) & 0xFF;
    if (index < std::size(kSystemRgb)) {
      uint32_t rgb = kSystemRgb[index];
      return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
    return clBlack;
  }
  if (color == clNone || color == clDefault) return clWhite;
  return color & 0xFFFFFF;
}

QColor ToQColor(TColor color) {
  TColor c = ColorToRGB(color);
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color) {
  return RGB(color.red(), color.green(), color.blue());
}

namespace {
// The faces the windows and documents name, each with the installed face of
// the same metrics; a null stand-in is Tahoma from the fonts-wine package, or
// the sans-serif face with Arial's metrics where that is missing.
constexpr std::pair<const char*, const char*> kStandIns[] = {{"Times New Roman", "Liberation Serif"},
                                                             {"Arial", "Liberation Sans"},
                                                             {"Courier New", "Liberation Mono"},
                                                             {"Tahoma", nullptr},
                                                             {"MS Sans Serif", nullptr}};
}  // namespace

AnsiString ResolveFontName(const AnsiString& name) {
  static std::map<AnsiString, AnsiString> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  const bool running = QGuiApplication::instance() != nullptr;
  const AnsiString key = LowerCase(name);
  AnsiString resolved = name;
  for (const auto& [face, standIn] : kStandIns) {
    if (LowerCase(face) != key) continue;
    if (standIn) {
      resolved = standIn;
    } else {
      resolved = running && QFontDatabase::hasFamily(QStringLiteral("Tahoma")) ? "Tahoma" : "Liberation Sans";
    }
  }
  if (running) cache.emplace(name, resolved);
  return resolved;
}

namespace gui {
void RegisterExtraFonts() {
  if (!QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) {
    // Only the regular face: the bold face beside it has a bold face's wider
    // spacing but regular strokes, so bold text would look lighter than
    // regular text. Without it the regular face is emboldened, as a face
    // without a bold one is.
    for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/fonts/truetype/wine/tahoma.ttf"})
      QFontDatabase::addApplicationFont(QString::fromLatin1(file));
  }
  // Faces named inside documents (an RTF font table) reach Qt by name, not
  // through a TFont; they get the same stand-ins, while the documents keep
  // the names they were written with.
  for (const auto& [face, standIn] : kStandIns) {
    const QString resolved = ToQ(ResolveFontName(face));
    if (resolved != QLatin1String(face)) QFont::insertSubstitution(QString::fromLatin1(face), resolved);
  }
}
}  // namespace gui

void TGraphicsObject::Changed() {
  ++changes_;
  if (OnChange) OnChange(this);
}

TFont::TFont() = default;

void TFont::SetName(const AnsiString& name) {
  if (name_ == name) return;
  name_ = name;
  Changed();
}

namespace {
// Font sizes from documents can be anything; beyond the int range they stop
// at its ends (and never at INT_MIN, whose negation does not exist).
int RoundFontValue(double v) {
  v = std::round(v);
  return static_cast<int>(std::clamp(v, -double(INT_MAX), double(INT_MAX)));
}
}  // namespace

int TFont::Size() const {
  return RoundFontValue(-double(height_) * 72.0 / ppi_);
}

void TFont::SetSize(int points) {
  SetHeight(-RoundFontValue(points * static_cast<double>(ppi_) / 72.0));
}

void TFont::SetPixelsPerInch(int value) {
  if (value > 0) ppi_ = value;
}

void TFont::SetCharset(TFontCharset value) {
  if (charset_ == value) return;
  charset_ = value;
  Changed();
}

void TFont::SetPitch(TFontPitch value) {
  if (pitch_ == value) return;
  pitch_ = value;
  Changed();
}

void TFont::SetOrientation(int tenths) {
  if (orientation_ == tenths) return;
  orientation_ = tenths;
  Changed();
}

void TFont::SetHeight(int pixels) {
  pixels = std::max(pixels, -INT_MAX);
  if (height_ == pixels) return;
  height_ = pixels;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style_ == style) return;
  style_ = style;
  Changed();
}

void TFont::Assign(const TFont& other) {
  name_ = other.name_;
  height_ = other.height_;
  color_ = other.color_;
  style_ = other.style_;
  charset_ = other.charset_;
  pitch_ = other.pitch_;
  orientation_ = other.orientation_;
  if (ppi_ != other.ppi_) height_ = -RoundFontValue(other.Size() * static_cast<double>(ppi_) / 72.0);
  Changed();
}

QFont TFont::ToQFont() const {
  // A font without a family is the default face; Qt's picture recorder
  // cannot store a font whose family is empty.
  QFont f = name_.empty() ? QFont() : QFont(gui::ToQ(ResolveFontName(name_)));
  // A positive height is the cell height; the em is about 7/8 of it.
  int px = height_ < 0 ? -height_ : std::max(1, static_cast<int>(std::lround(height_ * 0.875)));
  f.setPixelSize(std::max(1, px));
  f.setBold(style_.contains(fsBold));
  f.setItalic(style_.contains(fsItalic));
  f.setUnderline(style_.contains(fsUnderline));
  f.setStrikeOut(style_.contains(fsStrikeOut));
  if (pitch_ == fpFixed) f.setFixedPitch(true);
  return f;
}

namespace {

// The code page in which the system reads a font's bytes, by charset.
const char* CharsetCodec(TFontCharset charset) {
  switch (charset) {
    case MAC_CHARSET:
      return "macintosh";
    case SHIFTJIS_CHARSET:
      return "Shift_JIS";
    case HANGEUL_CHARSET:
      return "windows-949";
    case GB2312_CHARSET:
      return "GBK";
    case CHINESEBIG5_CHARSET:
      return "Big5";
    case GREEK_CHARSET:
      return "windows-1253";
    case TURKISH_CHARSET:
      return "windows-1254";
    case VIETNAMESE_CHARSET:
      return "windows-1258";
    case HEBREW_CHARSET:
      return "windows-1255";
    case ARABIC_CHARSET:
      return "windows-1256";
    case BALTIC_CHARSET:
      return "windows-1257";
    case THAI_CHARSET:
      return "windows-874";
    case EASTEUROPE_CHARSET:
      return "windows-1250";
    case OEM_CHARSET:
      return "IBM437";
    default:
      return nullptr;
  }
}

}  // namespace

QString TFont::ToQText(const AnsiString& text) const {
  if (charset_ == RUSSIAN_CHARSET) {
    QString out;
    out.reserve(qsizetype(text.size()));
    for (unsigned char b : text) out.append(QChar(char16_t(AnsiCharToUnicode(b, CP_WINDOWS1251))));
    return out;
  }
  if (const char* codec = CharsetCodec(charset_)) {
    QStringDecoder decoder(codec);
    if (decoder.isValid()) return decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
  }
  return gui::ToQ(text);
}

void TBrush::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  if (style_ == bsClear) style_ = bsSolid;
  Changed();
}

void TBrush::SetStyle(TBrushStyle style) {
  if (style_ == style) return;
  style_ = style;
  Changed();
}

void TBrush::Assign(const TBrush& other) {
  color_ = other.color_;
  style_ = other.style_;
  Changed();
}

void TPen::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  Changed();
}

void TPen::SetWidth(int width) {
  if (width_ == width) return;
  width_ = width;
  Changed();
}

void TPen::SetStyle(TPenStyle style) {
  if (style_ == style) return;
  style_ = style;
  Changed();
}

void TPen::SetMode(TPenMode mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  Changed();
}

void TPen::Assign(const TPen& other) {
  color_ = other.color_;
  width_ = other.width_;
  style_ = other.style_;
  mode_ = other.mode_;
  Changed();
}

TCanvas::TCanvas()
    : brush_(std::make_unique<TBrush>()), pen_(std::make_unique<TPen>()), font_(std::make_unique<TFont>()) {}

TCanvas::~TCanvas() = default;

namespace {

void SaveTransform(const QTransform& t, double* out) {
  out[0] = t.m11(), out[1] = t.m12(), out[2] = t.m21(), out[3] = t.m22(), out[4] = t.dx(), out[5] = t.dy();
}

QTransform LoadTransform(const double* in) {
  return QTransform(in[0], in[1], in[2], in[3], in[4], in[5]);
}

}  // namespace

void TCanvas::SetHandle(QPainter* painter) {
  painter_ = painter;
  bkMode_ = 0;
  if (!painter_) return;
  painter_->setRenderHint(QPainter::Antialiasing, false);
  // A new painter (a new sheet) brings its own transform; the mapping goes on top.
  SaveTransform(painter_->worldTransform(), baseTransform_);
  if (Flipped()) SetMapMode(mapMode_);
}

void TCanvas::SetMapMode(int mode) {
  mapMode_ = mode == MM_LOMETRIC ? MM_LOMETRIC : MM_TEXT;
  if (!painter_) return;
  QTransform base = LoadTransform(baseTransform_);
  if (Flipped()) {
    TDeviceCaps caps = DeviceCaps();
    painter_->setWorldTransform(
        QTransform::fromScale(caps.PixelsPerInchX / 254.0, -caps.PixelsPerInchY / 254.0) * base);
  } else {
    painter_->setWorldTransform(base);
  }
}

TPoint TCanvas::LogicalToDevice(TPoint p) const {
  if (!Flipped()) return p;
  TDeviceCaps caps = DeviceCaps();
  return TPoint{static_cast<int>(std::lround(p.X * caps.PixelsPerInchX / 254.0)),
                static_cast<int>(std::lround(-p.Y * caps.PixelsPerInchY / 254.0))};
}

TPoint TCanvas::DeviceToLogical(TPoint p) const {
  if (!Flipped()) return p;
  TDeviceCaps caps = DeviceCaps();
  return TPoint{static_cast<int>(std::lround(p.X * 254.0 / caps.PixelsPerInchX)),
                static_cast<int>(std::lround(-p.Y * 254.0 / caps.PixelsPerInchY))};
}

TRect TCanvas::Ordered(const TRect& r) const {
  if (!Flipped()) return r;
  return TRect{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
               std::max(r.Top, r.Bottom)};
}

int TCanvas::BkMode() const {
  if (bkMode_ != 0 && brush_->ChangeCount() == bkBrushChange_) return bkMode_;
  return brush_->Style() == bsSolid ? OPAQUE : TRANSPARENT;
}

void TCanvas::SetBkMode(int mode) {
  bkMode_ = mode == OPAQUE ? OPAQUE : TRANSPARENT;
  bkBrushChange_ = brush_->ChangeCount();
}

int GetBkMode(const TCanvas& canvas) {
  return canvas.BkMode();
}

int SetBkMode(TCanvas& canvas, int mode) {
  int previous = canvas.BkMode();
  canvas.SetBkMode(mode);
  return previous;
}

int GetMapMode(const TCanvas& canvas) {
  return canvas.MapMode();
}

int SetMapMode(TCanvas& canvas, int mode) {
  int previous = canvas.MapMode();
  canvas.SetMapMode(mode);
  return previous;
}

void DPtoLP(const TCanvas& canvas, TPoint* points, int count) {
  for (int i = 0; i < count; ++i) points[i] = canvas.DeviceToLogical(points[i]);
}

void LPtoDP(const TCanvas& canvas, TPoint* points, int count) {
  for (int i = 0; i < count; ++i) points[i] = canvas.LogicalToDevice(points[i]);
}

namespace {

// The dashes and gaps of the styled one-pixel pens, in pixels, as the system
// draws them.
const std::vector<int>& Dashes(TPenStyle style) {
  static const std::vector<int> none, dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6},
      dashDotDot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case psDash:
      return dash;
    case psDot:
      return dot;
    case psDashDot:
      return dashDot;
    case psDashDotDot:
      return dashDotDot;
    default:
      return none;
  }
}

}  // namespace

bool TCanvas::PixelExact() const {
  return painter_ && painter_->worldTransform().type() <= QTransform::TxTranslate;
}

bool TCanvas::ThinPen() const {
  // No wider than a device pixel once the mapping has scaled it.
  const QTransform t = painter_ ? painter_->worldTransform() : QTransform();
  return std::max(1, pen_->Width()) * std::sqrt(std::abs(t.determinant())) <= 1.0;
}

double TCanvas::StrokeOffset() const {
  return !ThinPen() && PixelExact() ? 0.5 : 0.0;
}

void TCanvas::ApplyPen() {
  if (!painter_) return;
  if (pen_->Style() == psClear || pen_->Mode() == pmNop) {
    painter_->setPen(Qt::NoPen);
    return;
  }
  QPen p(ToQColor(pen_->Color()));
  p.setWidth(std::max(1, pen_->Width()));
  if (ThinPen()) {
    p.setCapStyle(Qt::FlatCap);
    const std::vector<int>& dashes = Dashes(pen_->Style());
    if (!dashes.empty()) p.setDashPattern(QList<qreal>(dashes.begin(), dashes.end()));
  } else {
    // Wide pens are drawn solid whatever their style, as the system's are.
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
  }
  switch (pen_->Mode()) {
    case pmBlack:
      p.setColor(Qt::black);
      break;
    case pmWhite:
      p.setColor(Qt::white);
      break;
    default:
      break;
  }
  painter_->setPen(p);
  if (painter_->paintEngine() && painter_->paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) {
    switch (pen_->Mode()) {
      case pmXor:
        // Drawing the same line twice restores the pixels.
        painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break;
      case pmNot:
        painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
        break;
      case pmNotCopy:
        painter_->setCompositionMode(QPainter::RasterOp_NotSource);
        break;
      default:
        painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
  }
}

QRectF TCanvas::ShapeBox(int x1, int y1, int x2, int y2) const {
  // The outline runs through the centres of the shape's outer pixels, so the
  // pixels of the right and bottom edges are not the shape's.
  const int l = std::min(x1, x2), t = std::min(y1, y2), r = std::max(x1, x2), b = std::max(y1, y2);
  QRectF box(l, t, r - l - 1, b - t - 1);
  if (!ThinPen() && pen_->Style() == psInsideFrame) {
    double in = std::min({(pen_->Width() - 1) / 2.0, box.width() / 2, box.height() / 2});
    box.adjust(in, in, -in, -in);
  }
  const double o = StrokeOffset();
  return box.translated(o, o);
}

namespace {

// The first k in [lo, hi) for which pred holds, pred being false up to some
// k and true from there on; hi when it never holds.
template <class Pred>
int64_t FirstTrue(int64_t lo, int64_t hi, Pred pred) {
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (pred(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

}  // namespace

void DrawDashedPieces(QPainter& painter, QPointF a, QPointF b, double period) {
  const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
  const double piece = period * kDashPiecePeriods;
  if (period <= 0 || length <= piece) {
    painter.drawLine(a, b);
    return;
  }
  // Each piece is whole periods long, so each begins where the pattern began.
  const QPointF step = (b - a) * (piece / length);
  const int64_t pieces = int64_t(std::ceil(length / piece));
  for (int64_t k = 0; k < pieces; ++k)
    painter.drawLine(a + step * double(k), k + 1 < pieces ? a + step * double(k + 1) : b);
}

void TCanvas::StrokeLines(const std::vector<TPoint>& points) {
  ApplyPen();
  if (painter_->pen().style() == Qt::NoPen || points.size() < 2) return;
  // A recording (a metafile) keeps a dashed line as a line with its pen,
  // however long: the device that plays it draws the dashes.
  const bool recording = painter_->device() && painter_->device()->devType() == QInternal::Picture;
  if (!ThinPen() || !PixelExact() || (recording && !Dashes(pen_->Style()).empty())) {
    const double o = StrokeOffset();
    QPolygonF line;
    for (const TPoint& p : points) line << QPointF(p.X + o, p.Y + o);
    if (!ThinPen()) {
      painter_->drawPolyline(line);
    } else {
      // A geometric line: its flat end stops at the end point. The player
      // draws a line of very many dashes solid, so a long dashed line goes
      // in pieces of whole periods of its pattern.
      double period = 0;
      for (int d : Dashes(pen_->Style())) period += d;
      for (qsizetype i = 1; i < line.size(); ++i) DrawDashedPieces(*painter_, line[i - 1], line[i], period);
    }
    return;
  }
  // One pixel wide on the device: the pixels of each line from its start
  // towards its end point, that one left out, so that lines drawn on from
  // where the last one ended meet without a gap or a pixel drawn twice. The
  // dashes run on over the corners and are drawn as runs of solid line.
  QPen run = painter_->pen();
  run.setStyle(Qt::SolidLine);
  run.setCapStyle(Qt::SquareCap);
  run.setWidth(1);
  painter_->setPen(run);
  const std::vector<int>& dashes = Dashes(pen_->Style());
  int64_t period = 0;
  for (int d : dashes) period += d;
  size_t dash = 0;
  int left = dashes.empty() ? 0 : dashes[0];
  // The pattern moves on by k pixels.
  auto advance = [&](int64_t k) {
    if (dashes.empty() || k <= 0) return;
    k %= period;
    while (k >= left) {
      k -= left;
      dash = (dash + 1) % dashes.size();
      left = dashes[dash];
    }
    left -= int(k);
  };
  auto drawRun = [&](QPoint a, QPoint b) {
    if (a == b)
      painter_->drawPoint(a);
    else
      painter_->drawLine(a, b);
  };
  // Only the pixels on the device (and inside the clip) are stepped over:
  // a line may run far beyond both, its ends taken from a document. A
  // recording has no edge (what comes here is solid, one run a line).
  const QTransform t = painter_->worldTransform();
  QRectF area = t.inverted().mapRect(QRectF(0, 0, painter_->device()->width(), painter_->device()->height()));
  if (painter_->hasClipping()) area &= painter_->clipBoundingRect();
  const int64_t left0 = int64_t(std::floor(area.left())) - 1, top0 = int64_t(std::floor(area.top())) - 1;
  const int64_t right0 = int64_t(std::ceil(area.right())) + 1,
                bottom0 = int64_t(std::ceil(area.bottom())) + 1;
  for (size_t k = 1; k < points.size(); ++k) {
    const TPoint a = points[k - 1], b = points[k];
    const int64_t dx = int64_t(b.X) - a.X, dy = int64_t(b.Y) - a.Y;
    const bool yMajor = std::llabs(dy) > std::llabs(dx);
    const int64_t major = yMajor ? std::llabs(dy) : std::llabs(dx),
                  minor = yMajor ? std::llabs(dx) : std::llabs(dy);
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    if (major == 0) continue;
    // Pixel i of the line; its minor offset is rounded to nearest, halves
    // away from the start.
    auto along = [&](int64_t i) {
      return int64_t(((unsigned __int128)(2 * i) * uint64_t(minor) + uint64_t(major)) /
                     (2 * uint64_t(major)));
    };
    auto at = [&](int64_t i) {
      const int64_t m = along(i);
      return yMajor ? TPoint{int(a.X + sx * m), int(a.Y + sy * i)}
                    : TPoint{int(a.X + sx * i), int(a.Y + sy * m)};
    };
    auto pixel = [&](int64_t i) {
      const TPoint p = at(i);
      return QPoint(p.X, p.Y);
    };
    // The pixels that lie in the area: an interval of i, from the bounds of
    // each axis (each coordinate moves one way only along the line).
    auto span = [&](int64_t start, int step, bool onMajor, int64_t lo, int64_t hi, int64_t& from,
                    int64_t& to) {
      auto coord = [&](int64_t i) { return start + step * (onMajor ? i : along(i)); };
      if (step > 0) {
        from = std::max(from, FirstTrue(0, major, [&](int64_t i) { return coord(i) >= lo; }));
        to = std::min(to, FirstTrue(0, major, [&](int64_t i) { return coord(i) >= hi; }));
      } else {
        from = std::max(from, FirstTrue(0, major, [&](int64_t i) { return coord(i) < hi; }));
        to = std::min(to, FirstTrue(0, major, [&](int64_t i) { return coord(i) < lo; }));
      }
    };
    int64_t from = 0, to = major;
    if (!recording) {
      span(a.X, sx, !yMajor, left0, right0, from, to);
      span(a.Y, sy, yMajor, top0, bottom0, from, to);
    }
    if (from >= to) {
      advance(major);
      continue;
    }
    if (dashes.empty()) {
      drawRun(pixel(from), pixel(to - 1));
      continue;
    }
    advance(from);
    int64_t runStart = -1;
    for (int64_t i = from; i < to; ++i) {
      const bool on = dash % 2 == 0;
      if (on && runStart < 0) runStart = i;
      if (!on && runStart >= 0) {
        drawRun(pixel(runStart), pixel(i - 1));
        runStart = -1;
      }
      if (--left == 0) {
        dash = (dash + 1) % dashes.size();
        left = dashes[dash];
      }
    }
    if (runStart >= 0) drawRun(pixel(runStart), pixel(to - 1));
    advance(major - to);
  }
}

void TCanvas::ApplyBrush() {
  if (!painter_) return;
  if (brush_->Style() == bsClear) {
    painter_->setBrush(Qt::NoBrush);
    return;
  }
  Qt::BrushStyle s = Qt::SolidPattern;
  switch (brush_->Style()) {
    case bsHorizontal:
      s = Qt::HorPattern;
      break;
    case bsVertical:
      s = Qt::VerPattern;
      break;
    case bsFDiagonal:
      s = Qt::FDiagPattern;
      break;
    case bsBDiagonal:
      s = Qt::BDiagPattern;
      break;
    case bsCross:
      s = Qt::CrossPattern;
      break;
    case bsDiagCross:
      s = Qt::DiagCrossPattern;
      break;
    default:
      break;
  }
  painter_->setBrush(QBrush(ToQColor(brush_->Color()), s));
}

void TCanvas::ApplyFont() {
  if (!painter_) return;
  painter_->setFont(font_->ToQFont());
  painter_->setPen(ToQColor(font_->Color()));
}

void TCanvas::FillRect(const TRect& rect) {
  const TRect r = Ordered(rect);
  if (!painter_ || brush_->Style() == bsClear || IsRectEmpty(r)) return;
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  ApplyBrush();
  painter_->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), painter_->brush());
}

void TCanvas::FrameRect(const TRect& rect) {
  const TRect r = Ordered(rect);
  if (!painter_ || IsRectEmpty(r)) return;
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  QColor c = ToQColor(brush_->Color());
  painter_->fillRect(QRect(r.Left, r.Top, r.Width(), 1), c);
  painter_->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), c);
  painter_->fillRect(QRect(r.Left, r.Top, 1, r.Height()), c);
  painter_->fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), c);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (Flipped()) {
    const TRect r = Ordered(TRect{x1, y1, x2, y2});
    x1 = r.Left, y1 = r.Top, x2 = r.Right, y2 = r.Bottom;
  }
  QPainterPath figure;
  figure.addRect(QRectF(x1, y1, x2 - x1, y2 - y1));
  if (AddToPath(figure)) return;
  if (!painter_) return;
  ApplyBrush();
  ApplyPen();
  painter_->drawRect(ShapeBox(x1, y1, x2, y2));
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  QPainterPath figure;
  figure.addEllipse(QRectF(x1, y1, x2 - x1, y2 - y1));
  if (AddToPath(figure)) return;
  if (!painter_) return;
  ApplyBrush();
  ApplyPen();
  painter_->drawEllipse(ShapeBox(x1, y1, x2, y2));
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::MoveTo(int x, int y) {
  penPos_ = TPoint{x, y};
  if (pathOpen_) path_->moveTo(x, y);
}

void TCanvas::LineTo(int x, int y) {
  if (pathOpen_) {
    if (path_->elementCount() == 0) path_->moveTo(penPos_.X, penPos_.Y);
    path_->lineTo(x, y);
  } else if (painter_ && penPos_ != TPoint{x, y}) {
    StrokeLines({penPos_, TPoint{x, y}});
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  penPos_ = TPoint{x, y};
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  if (pathOpen_) {
    QPolygonF poly;
    for (const TPoint& p : points) poly << QPointF(p.X, p.Y);
    path_->addPolygon(poly);
    path_->closeSubpath();
    return;
  }
  if (!painter_) return;
  ApplyBrush();
  ApplyPen();
  const double o = StrokeOffset();
  QPolygonF poly;
  for (const TPoint& p : points) poly << QPointF(p.X + o, p.Y + o);
  painter_->drawPolygon(poly);
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  if (pathOpen_) {
    path_->moveTo(points[0].X, points[0].Y);
    for (size_t i = 1; i < points.size(); ++i) path_->lineTo(points[i].X, points[i].Y);
    return;
  }
  if (!painter_) return;
  // The pen position is neither used nor moved, as in the system.
  StrokeLines(points);
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::TextOut(int x, int y, const AnsiString& text) {
  if (painter_) {
    QPoint at(x, y);
    const bool turned = font_->Orientation() != 0 || Flipped();
    if (turned) {
      // Rotated text turns about its top-left corner; where y points up the
      // text still runs down the page.
      painter_->save();
      painter_->translate(x, y);
      if (Flipped()) painter_->scale(1, -1);
      painter_->rotate(-(font_->Orientation() / 10.0));
      at = QPoint(0, 0);
    }
    QFont f = font_->ToQFont();
    QFontMetrics fm(f);
    QString s = font_->ToQText(text);
    if (BkMode() == OPAQUE)
      painter_->fillRect(QRect(at.x(), at.y(), fm.horizontalAdvance(s), fm.height()),
                         ToQColor(brush_->Color()));
    ApplyFont();
    painter_->drawText(QPoint(at.x(), at.y() + fm.ascent()), s);
    if (turned) painter_->restore();
  }
  penPos_ = TPoint{x + TextWidth(text), y};
}

void TCanvas::TextRect(const TRect& rect, int x, int y, const AnsiString& text) {
  if (!painter_) return;
  const TRect r = Ordered(rect);
  painter_->save();
  painter_->setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()), Qt::IntersectClip);
  if (brush_->Style() != bsClear)
    painter_->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(brush_->Color()));
  ApplyFont();
  QFontMetrics fm(painter_->font());
  // Turned text turns about its top-left corner, as TextOut's does.
  if (Flipped() || font_->Orientation() != 0) {
    painter_->translate(x, y);
    if (Flipped()) painter_->scale(1, -1);
    painter_->rotate(-(font_->Orientation() / 10.0));
    x = y = 0;
  }
  painter_->drawText(QPoint(x, y + fm.ascent()), font_->ToQText(text));
  painter_->restore();
}

int TCanvas::TextWidth(const AnsiString& text) const {
  return TextExtent(text).X;
}

int TCanvas::TextHeight(const AnsiString&) const {
  // The height of a line is the font's, whatever the text: the text is not
  // laid out for it (an owner-drawn grid asks it for every cell it paints).
  return QFontMetrics(font_->ToQFont()).height();
}

TPoint TCanvas::TextExtent(const AnsiString& text) const {
  QFontMetrics fm(font_->ToQFont());
  return TPoint{fm.horizontalAdvance(font_->ToQText(text)), fm.height()};
}

void TCanvas::DrawFocusRect(const TRect& r) {
  if (!painter_ || IsRectEmpty(r)) return;
  painter_->save();
  if (painter_->paintEngine() && painter_->paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
    painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  QPen p(Qt::white);
  p.setStyle(Qt::DotLine);
  painter_->setPen(p);
  painter_->setBrush(Qt::NoBrush);
  painter_->drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
  painter_->restore();
}

void TCanvas::SetClipRect(const TRect& rect) {
  const TRect r = Ordered(rect);
  if (painter_) painter_->setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

void TCanvas::RemoveClip() {
  if (painter_) painter_->setClipping(false);
}

TRect TCanvas::ClipRect() const {
  if (!painter_) return TRect{};
  if (!painter_->hasClipping() && caps_.Width > 0 && caps_.Height > 0) {
    // The surface the device reports (a printer's printable area, from the
    // sheet's origin), converted as DPtoLP converts it: whoever measures the
    // page from the device's resolution and size gets the same edges.
    const TPoint a = DeviceToLogical(TPoint{0, 0}), b = DeviceToLogical(TPoint{caps_.Width, caps_.Height});
    return TRect{a.X, a.Y, b.X, b.Y};
  }
  if (Flipped()) {
    // In logical units, the top edge above the bottom one.
    QRect c = painter_->hasClipping() ? painter_->clipBoundingRect().toAlignedRect()
                                      : painter_->worldTransform().inverted().mapRect(QRect(
                                            0, 0, painter_->device()->width(), painter_->device()->height()));
    return TRect{c.left(), c.bottom() + 1, c.right() + 1, c.top()};
  }
  QRect c = painter_->hasClipping() ? painter_->clipBoundingRect().toAlignedRect()
                                    : QRect(0, 0, painter_->device()->width(), painter_->device()->height());
  return TRect{c.left(), c.top(), c.right() + 1, c.bottom() + 1};
}

TCanvas::TDeviceCaps TCanvas::DeviceCaps() const {
  if (caps_.PixelsPerInchX > 0 && caps_.PixelsPerInchY > 0) return caps_;
  TDeviceCaps caps;
  caps.PixelsPerInchX = caps.PixelsPerInchY = kScreenPixelsPerInch;
  if (painter_ && painter_->device()) {
    QPaintDevice* d = painter_->device();
    if (d->logicalDpiX() > 0) caps.PixelsPerInchX = d->logicalDpiX();
    if (d->logicalDpiY() > 0) caps.PixelsPerInchY = d->logicalDpiY();
    caps.Width = d->width();
    caps.Height = d->height();
  }
  return caps;
}

int GetDeviceCaps(const TCanvas& canvas, int index) {
  TCanvas::TDeviceCaps caps = canvas.DeviceCaps();
  switch (index) {
    case LOGPIXELSX:
      return caps.PixelsPerInchX;
    case LOGPIXELSY:
      return caps.PixelsPerInchY;
    case HORZRES:
      return caps.Width;
    case VERTRES:
      return caps.Height;
    case HORZSIZE:
      return static_cast<int>(std::lround(caps.Width * 25.4 / caps.PixelsPerInchX));
    case VERTSIZE:
      return static_cast<int>(std::lround(caps.Height * 25.4 / caps.PixelsPerInchY));
    default:
      return 0;
  }
}

bool TCanvas::AddToPath(const QPainterPath& figure) {
  if (!pathOpen_) return false;
  path_->addPath(figure);
  return true;
}

namespace {

// The parametric angle, in degrees counter-clockwise on screen, of the point
// where the ray from the box's centre towards (x, y) meets the ellipse.
double RayAngle(const QRectF& box, double x, double y) {
  double rx = std::max(box.width() / 2, 1e-9), ry = std::max(box.height() / 2, 1e-9);
  double dx = (x - box.center().x()) / rx, dy = (y - box.center().y()) / ry;
  if (dx == 0 && dy == 0) return 0;
  return std::atan2(-dy, dx) * 180.0 / M_PI;
}

}  // namespace

void TCanvas::ArcShape(int kind, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  const double o = StrokeOffset();
  QRectF box = ShapeBox(x1, y1, x2, y2);
  double start = RayAngle(box, x3 + o, y3 + o);
  double span = RayAngle(box, x4 + o, y4 + o) - start;
  if (span <= 0) span += 360;
  QPainterPath figure;
  if (kind == 2) {
    figure.moveTo(box.center());
    figure.arcTo(box, start, span);
    figure.closeSubpath();
  } else {
    figure.arcMoveTo(box, start);
    figure.arcTo(box, start, span);
    if (kind == 1) figure.closeSubpath();
  }
  if (AddToPath(figure)) return;
  if (!painter_) return;
  ApplyPen();
  if (kind == 0) {
    painter_->setBrush(Qt::NoBrush);
  } else {
    ApplyBrush();
  }
  painter_->drawPath(figure);
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  ArcShape(0, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TCanvas::Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  ArcShape(1, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  ArcShape(2, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int cornerWidth, int cornerHeight) {
  QPainterPath figure;
  figure.addRoundedRect(pathOpen_ ? QRectF(x1, y1, x2 - x1, y2 - y1) : ShapeBox(x1, y1, x2, y2),
                        cornerWidth / 2.0, cornerHeight / 2.0);
  if (AddToPath(figure)) return;
  if (!painter_) return;
  ApplyBrush();
  ApplyPen();
  painter_->drawPath(figure);
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

namespace {

// Bezier segments from start through the points, three per curve; a
// trailing incomplete triple is left out, as the system does.
void AddBeziers(QPainterPath& path, const std::vector<TPoint>& points, size_t first) {
  for (size_t i = first; i + 2 < points.size(); i += 3)
    path.cubicTo(QPointF(points[i].X, points[i].Y), QPointF(points[i + 1].X, points[i + 1].Y),
                 QPointF(points[i + 2].X, points[i + 2].Y));
}

}  // namespace

void TCanvas::PolyBezier(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  QPainterPath figure;
  figure.moveTo(points[0].X, points[0].Y);
  AddBeziers(figure, points, 1);
  if (pathOpen_) {
    path_->moveTo(points[0].X, points[0].Y);
    AddBeziers(*path_, points, 1);
    return;
  }
  if (!painter_) return;
  ApplyPen();
  painter_->setBrush(Qt::NoBrush);
  painter_->drawPath(figure);
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::PolyBezierTo(const std::vector<TPoint>& points) {
  if (points.size() < 3) return;
  if (pathOpen_) {
    if (path_->elementCount() == 0) path_->moveTo(penPos_.X, penPos_.Y);
    AddBeziers(*path_, points, 0);
  } else if (painter_) {
    QPainterPath figure;
    figure.moveTo(penPos_.X, penPos_.Y);
    AddBeziers(figure, points, 0);
    ApplyPen();
    painter_->setBrush(Qt::NoBrush);
    painter_->drawPath(figure);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  penPos_ = points[points.size() - points.size() % 3 - 1];
}

void TCanvas::PolylineTo(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  if (pathOpen_) {
    if (path_->elementCount() == 0) path_->moveTo(penPos_.X, penPos_.Y);
    for (const TPoint& p : points) path_->lineTo(p.X, p.Y);
  } else if (painter_) {
    std::vector<TPoint> line{penPos_};
    line.insert(line.end(), points.begin(), points.end());
    StrokeLines(line);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  penPos_ = points.back();
}

void TCanvas::Draw(int x, int y, TGraphic* graphic) {
  if (graphic && !graphic->Empty()) StretchDraw(Bounds(x, y, graphic->Width(), graphic->Height()), graphic);
}

void TCanvas::StretchDraw(const TRect& r, TGraphic* graphic) {
  if (!painter_ || !graphic || graphic->Empty()) return;
  if (!Flipped()) {
    graphic->Draw(this, r);
    return;
  }
  // Pictures keep their rows top to bottom: drawn on the device's own grid.
  TPoint a = LogicalToDevice(TPoint{r.Left, r.Top}), b = LogicalToDevice(TPoint{r.Right, r.Bottom});
  const int mode = mapMode_;
  painter_->save();
  painter_->setWorldTransform(LoadTransform(baseTransform_));
  mapMode_ = MM_TEXT;
  graphic->Draw(this, TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)});
  mapMode_ = mode;
  painter_->restore();
}

void TCanvas::BeginPath() {
  path_ = std::make_unique<QPainterPath>();
  pathOpen_ = true;
}

void TCanvas::EndPath() {
  pathOpen_ = false;
}

void TCanvas::CloseFigure() {
  if (pathOpen_) path_->closeSubpath();
}

void TCanvas::StrokeAndFillPath() {
  if (pathOpen_ || !path_) return;
  if (painter_) {
    ApplyBrush();
    ApplyPen();
    painter_->drawPath(*path_);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  path_.reset();
}

void TCanvas::SelectClipPath() {
  if (pathOpen_ || !path_) return;
  if (painter_) painter_->setClipPath(*path_, Qt::ReplaceClip);
  path_.reset();
}

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its pattern caches until the process ends, by design; the
// leak checker of sanitized builds should not count them against a program
// that draws text.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}
#endif
