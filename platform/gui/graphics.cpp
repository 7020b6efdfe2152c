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
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "platform/gui/bitmaps.h"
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

namespace gui {
void RegisterExtraFonts() {
  if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) return;
  for (const char* file :
       {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf",
        "/usr/share/fonts/truetype/wine/tahoma.ttf", "/usr/share/fonts/truetype/wine/tahomabd.ttf"})
    QFontDatabase::addApplicationFont(QString::fromLatin1(file));
}
}  // namespace gui

AnsiString ResolveFontName(const AnsiString& name) {
  static std::map<AnsiString, AnsiString> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  auto has = [](const char* family) {
    return QGuiApplication::instance() != nullptr && QFontDatabase::hasFamily(QString::fromLatin1(family));
  };
  AnsiString key = LowerCase(name);
  AnsiString resolved = name;
  if (key == "times new roman") {
    resolved = "Liberation Serif";
  } else if (key == "arial") {
    resolved = "Liberation Sans";
  } else if (key == "courier new") {
    resolved = "Liberation Mono";
  } else if (key == "tahoma" || key == "ms sans serif") {
    // Tahoma comes from the fonts-wine package; where it is missing the
    // sans-serif face with Arial's metrics is the closest stand-in.
    resolved = has("Tahoma") ? "Tahoma" : "Liberation Sans";
  }
  if (QGuiApplication::instance() != nullptr) cache.emplace(name, resolved);
  return resolved;
}

void TGraphicsObject::Changed() {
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

void TCanvas::ApplyPen() {
  if (!painter_) return;
  if (pen_->Style() == psClear || pen_->Mode() == pmNop) {
    painter_->setPen(Qt::NoPen);
    return;
  }
  QPen p(ToQColor(pen_->Color()));
  p.setWidth(std::max(1, pen_->Width()));
  p.setCapStyle(Qt::FlatCap);
  switch (pen_->Style()) {
    case psDash:
      p.setStyle(Qt::DashLine);
      break;
    case psDot:
      p.setStyle(Qt::DotLine);
      break;
    case psDashDot:
      p.setStyle(Qt::DashDotLine);
      break;
    case psDashDotDot:
      p.setStyle(Qt::DashDotDotLine);
      break;
    default:
      p.setStyle(Qt::SolidLine);
      break;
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
  int w = std::max(1, pen_->Width());
  // The outline lies inside the rectangle, as the class library draws it.
  painter_->drawRect(QRect(x1 + w / 2, y1 + w / 2, x2 - x1 - w, y2 - y1 - w));
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  QPainterPath figure;
  figure.addEllipse(QRectF(x1, y1, x2 - x1, y2 - y1));
  if (AddToPath(figure)) return;
  if (!painter_) return;
  ApplyBrush();
  ApplyPen();
  painter_->drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

void TCanvas::MoveTo(int x, int y) {
  penPos_ = TPoint{x, y};
  if (pathOpen_) path_->moveTo(x, y);
}

void TCanvas::LineTo(int x, int y) {
  if (pathOpen_) {
    if (path_->elementCount() == 0) path_->moveTo(penPos_.X, penPos_.Y);
    path_->lineTo(x, y);
  } else if (painter_) {
    ApplyPen();
    if (x == penPos_.X || y == penPos_.Y) {
      // Axis-aligned lines end one pixel short of the target, as the class
      // library draws them, so that joined lines do not overdraw corners.
      int dx = (x > penPos_.X) - (x < penPos_.X);
      int dy = (y > penPos_.Y) - (y < penPos_.Y);
      if (dx != 0 || dy != 0) painter_->drawLine(penPos_.X, penPos_.Y, x - dx, y - dy);
    } else {
      painter_->drawLine(penPos_.X, penPos_.Y, x, y);
    }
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
  QPolygon poly;
  for (const TPoint& p : points) poly << QPoint(p.X, p.Y);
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
  ApplyPen();
  QPolygon poly;
  for (const TPoint& p : points) poly << QPoint(p.X, p.Y);
  painter_->drawPolyline(poly);
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  penPos_ = points.back();
}

void TCanvas::TextOut(int x, int y, const AnsiString& text) {
  if (painter_ && (font_->Orientation() != 0 || Flipped())) {
    // Rotated text turns about its top-left corner; where y points up the
    // text still runs down the page.
    painter_->save();
    painter_->translate(x, y);
    if (Flipped()) painter_->scale(1, -1);
    painter_->rotate(-font_->Orientation() / 10.0);
    QFont f = font_->ToQFont();
    QFontMetrics fm(f);
    QString s = gui::ToQ(text);
    if (brush_->Style() != bsClear)
      painter_->fillRect(QRect(0, 0, fm.horizontalAdvance(s), fm.height()), ToQColor(brush_->Color()));
    ApplyFont();
    painter_->drawText(QPoint(0, fm.ascent()), s);
    painter_->restore();
  } else if (painter_) {
    QFont f = font_->ToQFont();
    QFontMetrics fm(f);
    QString s = gui::ToQ(text);
    if (brush_->Style() != bsClear)
      painter_->fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(brush_->Color()));
    ApplyFont();
    painter_->drawText(QPoint(x, y + fm.ascent()), s);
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
  if (Flipped()) {
    painter_->translate(x, y);
    painter_->scale(1, -1);
    x = y = 0;
  }
  painter_->drawText(QPoint(x, y + fm.ascent()), gui::ToQ(text));
  painter_->restore();
}

int TCanvas::TextWidth(const AnsiString& text) const {
  return TextExtent(text).X;
}

int TCanvas::TextHeight(const AnsiString& text) const {
  return TextExtent(text).Y;
}

TPoint TCanvas::TextExtent(const AnsiString& text) const {
  QFontMetrics fm(font_->ToQFont());
  return TPoint{fm.horizontalAdvance(gui::ToQ(text)), fm.height()};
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
  if (Flipped()) {
    // In logical units, the top edge above the bottom one.
    QRect c = painter_->hasClipping() ? painter_->clipBoundingRect().toAlignedRect()
                                      : painter_->worldTransform().inverted().mapRect(
                                            QRect(0, 0, painter_->device()->width(), painter_->device()->height()));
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
double RayAngle(const QRectF& box, int x, int y) {
  double rx = std::max(box.width() / 2, 1e-9), ry = std::max(box.height() / 2, 1e-9);
  double dx = (x - box.center().x()) / rx, dy = (y - box.center().y()) / ry;
  if (dx == 0 && dy == 0) return 0;
  return std::atan2(-dy, dx) * 180.0 / M_PI;
}

}  // namespace

void TCanvas::ArcShape(int kind, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  QRectF box(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) - 1, std::abs(y2 - y1) - 1);
  double start = RayAngle(box, x3, y3);
  double span = RayAngle(box, x4, y4) - start;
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
  figure.addRoundedRect(QRectF(x1, y1, x2 - x1 - 1, y2 - y1 - 1), cornerWidth / 2.0, cornerHeight / 2.0);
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
    QPolygon poly;
    poly << QPoint(penPos_.X, penPos_.Y);
    for (const TPoint& p : points) poly << QPoint(p.X, p.Y);
    ApplyPen();
    painter_->drawPolyline(poly);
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

namespace {

struct TextLine {
  QString text;
  int width = 0;
};

// Removes '&' prefixes: "&&" stands for one '&', a single '&' only marks the
// letter after it.
QString StripPrefixes(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] == QLatin1Char('&') && i + 1 < s.size()) ++i;
    else if (s[i] == QLatin1Char('&')) continue;
    out += s[i];
  }
  return out;
}

QString ExpandTabs(const QString& s) {
  QString out;
  for (QChar c : s) {
    if (c == QLatin1Char('\t')) {
      do out += QLatin1Char(' ');
      while (out.size() % 8 != 0);
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<TextLine> LayOut(const QString& text, const QFontMetrics& fm, int width, uint32_t flags) {
  QStringList hard;
  if (flags & DT_SINGLELINE) {
    QString one = text;
    one.replace(QLatin1String("\r\n"), QLatin1String(" "));
    one.replace(QLatin1Char('\n'), QLatin1Char(' '));
    one.replace(QLatin1Char('\r'), QLatin1Char(' '));
    hard << one;
  } else {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    hard = t.split(QLatin1Char('\n'));
  }
  std::vector<TextLine> lines;
  for (const QString& h : hard) {
    if (!(flags & DT_WORDBREAK) || (flags & DT_SINGLELINE)) {
      lines.push_back(TextLine{h, fm.horizontalAdvance(h)});
      continue;
    }
    // Break between words; a word wider than the box stands alone on its line.
    QStringList words = h.split(QLatin1Char(' '));
    QString line;
    bool any = false;
    for (const QString& w : words) {
      QString candidate = any ? line + QLatin1Char(' ') + w : w;
      if (any && !w.isEmpty() && fm.horizontalAdvance(candidate) > width) {
        QString kept = line;
        while (kept.endsWith(QLatin1Char(' '))) kept.chop(1);
        lines.push_back(TextLine{kept, fm.horizontalAdvance(kept)});
        line = w;
      } else {
        line = candidate;
      }
      any = true;
    }
    while (line.endsWith(QLatin1Char(' '))) line.chop(1);
    lines.push_back(TextLine{line, fm.horizontalAdvance(line)});
  }
  return lines;
}

}  // namespace

int TCanvas::DrawText(const AnsiString& text, TRect& r, uint32_t flags) {
  if (Flipped()) {
    // Laid out downwards from the top edge in a y-down frame of its own.
    TRect local{0, 0, r.Width(), r.Top - r.Bottom};
    if (painter_) {
      painter_->save();
      painter_->translate(r.Left, r.Top);
      painter_->scale(1, -1);
    }
    mapMode_ = MM_TEXT;
    int height = DrawText(text, local, flags);
    mapMode_ = MM_LOMETRIC;
    if (painter_) painter_->restore();
    if (flags & DT_CALCRECT) {
      r.Right = r.Left + local.Right;
      r.Bottom = r.Top - local.Bottom;
    }
    return height;
  }
  QFont f = font_->ToQFont();
  QFontMetrics fm(f);
  QString s = gui::ToQ(text);
  if (!(flags & DT_NOPREFIX)) s = StripPrefixes(s);
  if (flags & DT_EXPANDTABS) s = ExpandTabs(s);
  std::vector<TextLine> lines = LayOut(s, fm, r.Width(), flags);
  int lineHeight = fm.height();
  int height = lineHeight * static_cast<int>(lines.size());
  if (flags & DT_CALCRECT) {
    int widest = 0;
    for (const TextLine& l : lines) widest = std::max(widest, l.width);
    r.Right = (flags & DT_WORDBREAK) && !(flags & DT_SINGLELINE) ? r.Left + std::max(r.Width(), widest)
                                                                  : r.Left + widest;
    r.Bottom = r.Top + height;
    return height;
  }
  if (!painter_) return height;
  int y = r.Top;
  if (flags & DT_SINGLELINE) {
    if (flags & DT_VCENTER) y = r.Top + (r.Height() - lineHeight) / 2;
    else if (flags & DT_BOTTOM) y = r.Bottom - lineHeight;
  }
  painter_->save();
  if (!(flags & DT_NOCLIP)) painter_->setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()), Qt::IntersectClip);
  painter_->setFont(f);
  for (const TextLine& l : lines) {
    int x = r.Left;
    if (flags & DT_CENTER) x = r.Left + (r.Width() - l.width) / 2;
    else if (flags & DT_RIGHT) x = r.Right - l.width;
    if (brush_->Style() != bsClear) painter_->fillRect(QRect(x, y, l.width, lineHeight), ToQColor(brush_->Color()));
    painter_->setPen(ToQColor(font_->Color()));
    painter_->drawText(QPoint(x, y + fm.ascent()), l.text);
    y += lineHeight;
  }
  painter_->restore();
  return height;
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
