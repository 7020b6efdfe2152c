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
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <map>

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

int TFont::Size() const {
  return static_cast<int>(std::lround(-height_ * 72.0 / kScreenPixelsPerInch));
}

void TFont::SetSize(int points) {
  SetHeight(-static_cast<int>(std::lround(points * static_cast<double>(kScreenPixelsPerInch) / 72.0)));
}

void TFont::SetHeight(int pixels) {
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
  Changed();
}

QFont TFont::ToQFont() const {
  QFont f(gui::ToQ(ResolveFontName(name_)));
  // A positive height is the cell height; the em is about 7/8 of it.
  int px = height_ < 0 ? -height_ : std::max(1, static_cast<int>(std::lround(height_ * 0.875)));
  f.setPixelSize(std::max(1, px));
  f.setBold(style_.contains(fsBold));
  f.setItalic(style_.contains(fsItalic));
  f.setUnderline(style_.contains(fsUnderline));
  f.setStrikeOut(style_.contains(fsStrikeOut));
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

void TCanvas::SetHandle(QPainter* painter) {
  painter_ = painter;
  if (painter_) painter_->setRenderHint(QPainter::Antialiasing, false);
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

void TCanvas::FillRect(const TRect& r) {
  if (!painter_ || brush_->Style() == bsClear || IsRectEmpty(r)) return;
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  ApplyBrush();
  painter_->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), painter_->brush());
}

void TCanvas::FrameRect(const TRect& r) {
  if (!painter_ || IsRectEmpty(r)) return;
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  QColor c = ToQColor(brush_->Color());
  painter_->fillRect(QRect(r.Left, r.Top, r.Width(), 1), c);
  painter_->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), c);
  painter_->fillRect(QRect(r.Left, r.Top, 1, r.Height()), c);
  painter_->fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), c);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (!painter_) return;
  ApplyBrush();
  ApplyPen();
  int w = std::max(1, pen_->Width());
  // The outline lies inside the rectangle, as the class library draws it.
  painter_->drawRect(QRect(x1 + w / 2, y1 + w / 2, x2 - x1 - w, y2 - y1 - w));
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (!painter_) return;
  ApplyBrush();
  ApplyPen();
  painter_->drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

void TCanvas::MoveTo(int x, int y) {
  penPos_ = TPoint{x, y};
}

void TCanvas::LineTo(int x, int y) {
  if (painter_) {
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
  if (!painter_ || points.empty()) return;
  ApplyBrush();
  ApplyPen();
  QPolygon poly;
  for (const TPoint& p : points) poly << QPoint(p.X, p.Y);
  painter_->drawPolygon(poly);
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (!painter_ || points.empty()) return;
  ApplyPen();
  QPolygon poly;
  for (const TPoint& p : points) poly << QPoint(p.X, p.Y);
  painter_->drawPolyline(poly);
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  penPos_ = points.back();
}

void TCanvas::TextOut(int x, int y, const AnsiString& text) {
  if (painter_) {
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

void TCanvas::TextRect(const TRect& r, int x, int y, const AnsiString& text) {
  if (!painter_) return;
  painter_->save();
  painter_->setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()), Qt::IntersectClip);
  if (brush_->Style() != bsClear)
    painter_->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(brush_->Color()));
  ApplyFont();
  QFontMetrics fm(painter_->font());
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

void TCanvas::SetClipRect(const TRect& r) {
  if (painter_) painter_->setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

void TCanvas::RemoveClip() {
  if (painter_) painter_->setClipping(false);
}

TRect TCanvas::ClipRect() const {
  if (!painter_) return TRect{};
  QRect c = painter_->hasClipping() ? painter_->clipBoundingRect().toAlignedRect()
                                    : QRect(0, 0, painter_->device()->width(), painter_->device()->height());
  return TRect{c.left(), c.top(), c.right() + 1, c.bottom() + 1};
}

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its pattern caches until the process ends, by design; the
// leak checker of sanitized builds should not count them against a program
// that draws text.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}
#endif
