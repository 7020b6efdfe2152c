// Colours, fonts, brushes, pens and the canvas that controls paint with.
// The canvas draws through a QPainter that the control opens for the time of
// one paint (or that an off-screen image provides); text measurement works
// without one, from the font alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/set.h"
#include "platform/core/sysutils.h"

class QPainter;
class QFont;
class QString;
class QColor;
class QPainterPath;
class QRectF;
class TGraphic;

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

inline TPoint Point(int32_t x, int32_t y) {
  return TPoint{x, y};
}
inline TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
  return TRect{l, t, r, b};
}
inline TRect Bounds(int32_t l, int32_t t, int32_t w, int32_t h) {
  return TRect{l, t, l + w, t + h};
}
bool PtInRect(const TRect& r, const TPoint& p);
bool IsRectEmpty(const TRect& r);
bool IntersectRect(TRect& dst, const TRect& a, const TRect& b);
bool UnionRect(TRect& dst, const TRect& a, const TRect& b);
void InflateRect(TRect& r, int dx, int dy);
void OffsetRect(TRect& r, int dx, int dy);

// $00BBGGRR for an RGB colour, $80000000 + index for a system colour.
using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// A system colour resolved to its RGB value (a fixed classic scheme, so that
// pictures do not depend on the desktop theme); RGB colours pass unchanged.
TColor ColorToRGB(TColor color);
TColor RGB(uint8_t r, uint8_t g, uint8_t b);
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = Set<TFontStyle>;
enum TFontPitch { fpDefault, fpVariable, fpFixed };
using TFontCharset = uint8_t;
constexpr TFontCharset ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, MAC_CHARSET = 77,
                       SHIFTJIS_CHARSET = 128, HANGEUL_CHARSET = 129, GB2312_CHARSET = 134,
                       CHINESEBIG5_CHARSET = 136, GREEK_CHARSET = 161, TURKISH_CHARSET = 162,
                       VIETNAMESE_CHARSET = 163, HEBREW_CHARSET = 177, ARABIC_CHARSET = 178,
                       BALTIC_CHARSET = 186, RUSSIAN_CHARSET = 204, THAI_CHARSET = 222,
                       EASTEUROPE_CHARSET = 238, OEM_CHARSET = 255;

// Resolves the face names the windows ask for to the installed faces with the
// same metrics.
AnsiString ResolveFontName(const AnsiString& name);
constexpr int kScreenPixelsPerInch = 96;
namespace gui {
// Makes faces that are installed outside the font configuration (Tahoma of
// the fonts-wine package) known to Qt. Called once by the application object.
void RegisterExtraFonts();
}  // namespace gui

// Base of the drawing tools: a change notifies the owner (a control repaints,
// a canvas re-selects the tool).
class TGraphicsObject : public TObject {
 public:
  std::function<void(TObject* Sender)> OnChange;
  // Counts the changes, so that a canvas can tell whether the tool changed
  // since it last looked.
  uint32_t ChangeCount() const { return changes_; }

 protected:
  void Changed();

 private:
  uint32_t changes_ = 0;
};

class TFont : public TGraphicsObject {
 public:
  TFont();
  const AnsiString& Name() const { return name_; }
  void SetName(const AnsiString& name);
  // Size in points; Height in pixels, negative for the character height
  // without internal leading (the usual form), positive for the cell height.
  int Size() const;
  void SetSize(int points);
  int Height() const { return height_; }
  void SetHeight(int pixels);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  // Copies the font; a font meant for another resolution keeps its own
  // PixelsPerInch and takes the other's point size, as the class library does.
  void Assign(const TFont& other);
  QFont ToQFont() const;
  // Text as the font shows it: its bytes read in the code page of the font's
  // charset (the ANSI code page for ANSI_CHARSET and DEFAULT_CHARSET, and for
  // the symbol charset, whose bytes are glyph numbers).
  QString ToQText(const AnsiString& text) const;

  // The resolution Size converts through (the screen's unless set); changing
  // it keeps Height, so the point size read back changes.
  int PixelsPerInch() const { return ppi_; }
  void SetPixelsPerInch(int value);
  TFontCharset Charset() const { return charset_; }
  void SetCharset(TFontCharset value);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch value);
  // Escapement of the text line in tenths of a degree, counter-clockwise.
  int Orientation() const { return orientation_; }
  void SetOrientation(int tenths);

 private:
  AnsiString name_ = "MS Sans Serif";
  int height_ = -11;
  TColor color_ = clWindowText;
  TFontStyles style_;
  int ppi_ = 96;
  TFontCharset charset_ = DEFAULT_CHARSET;
  TFontPitch pitch_ = fpDefault;
  int orientation_ = 0;
};

enum TBrushStyle {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};

class TBrush : public TGraphicsObject {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle style);
  void Assign(const TBrush& other);

 private:
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmXor };

class TPen : public TGraphicsObject {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  int Width() const { return width_; }
  void SetWidth(int width);
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle style);
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode mode);
  void Assign(const TPen& other);

 private:
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
};

// Drawing surface with the class library's current-position, brush, pen and
// font model. Drawing calls do nothing while no painter is attached.
class TCanvas : public TObject {
 public:
  TCanvas();
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBrush* Brush() { return brush_.get(); }
  TPen* Pen() { return pen_.get(); }
  TFont* Font() { return font_.get(); }
  TPoint PenPos() const { return penPos_; }
  void SetPenPos(TPoint p) { penPos_ = p; }

  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(int x1, int y1, int x2, int y2);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Polygon(const std::vector<TPoint>& points);
  void Polyline(const std::vector<TPoint>& points);
  // Elliptic arc of the box (x1, y1)-(x2, y2), counter-clockwise from the ray
  // towards (x3, y3) to the ray towards (x4, y4); the chord closes it with a
  // line, the pie with the two radii.
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void RoundRect(int x1, int y1, int x2, int y2, int cornerWidth, int cornerHeight);
  // Cubic Bezier curves: the first point, then three points per curve. The
  // "To" forms start at the pen position and move it to the last point.
  void PolyBezier(const std::vector<TPoint>& points);
  void PolyBezierTo(const std::vector<TPoint>& points);
  void PolylineTo(const std::vector<TPoint>& points);
  // The graphic at its own size, or stretched into r.
  void Draw(int x, int y, TGraphic* graphic);
  void StretchDraw(const TRect& r, TGraphic* graphic);

  // A path bracket: between BeginPath and EndPath the line and shape calls
  // (MoveTo, LineTo, the poly forms, Rectangle, Ellipse) add figures to the
  // path instead of drawing. The closed path can then be stroked and filled
  // with the pen and brush, or become the clip region.
  void BeginPath();
  void EndPath();
  void CloseFigure();
  void StrokeAndFillPath();
  void SelectClipPath();
  bool PathOpen() const { return pathOpen_; }
  // The background mode of text: TextOut and DrawText (textdraw.h) fill the
  // text's cells with the brush colour when it is OPAQUE. It follows the
  // brush, opaque only while the brush is solid, until SetBkMode sets it; the
  // next change of the brush (or a new painter) makes it follow the brush
  // again, as re-selecting the brush does in the system.
  int BkMode() const;
  void SetBkMode(int mode);
  void TextOut(int x, int y, const AnsiString& text);
  // Text clipped to r, its top-left corner at (x, y).
  void TextRect(const TRect& r, int x, int y, const AnsiString& text);
  int TextWidth(const AnsiString& text) const;
  int TextHeight(const AnsiString& text) const;
  TPoint TextExtent(const AnsiString& text) const;
  void DrawFocusRect(const TRect& r);
  // Limits drawing to r until the clip is removed; nothing outside r is touched.
  void SetClipRect(const TRect& r);
  void RemoveClip();
  TRect ClipRect() const;

  // The painter the canvas draws through; owned by whoever opened it.
  QPainter* Handle() const { return painter_; }
  void SetHandle(QPainter* painter);

  // What the device behind the canvas reports (GetDeviceCaps); a device that
  // the painter cannot describe (a recording, a printer) is set explicitly.
  struct TDeviceCaps {
    int PixelsPerInchX = 0, PixelsPerInchY = 0;
    int Width = 0, Height = 0;  // pixels
  };
  void SetDeviceCaps(const TDeviceCaps& caps) { caps_ = caps; }
  TDeviceCaps DeviceCaps() const;

  // The mapping mode: MM_TEXT (a logical unit is a pixel, y down) or
  // MM_LOMETRIC (0.1 mm, y up, the origin at the top-left corner). Text
  // sizes and measurements are logical units like everything else.
  int MapMode() const { return mapMode_; }
  void SetMapMode(int mode);
  TPoint LogicalToDevice(TPoint p) const;
  TPoint DeviceToLogical(TPoint p) const;

 private:
  void ApplyPen();
  // A thin pen is one device pixel wide: its lines leave out their end
  // point and it draws its style's dashes. A wider pen is solid, with round
  // ends and joins, centred on the figure (inside it for psInsideFrame).
  bool ThinPen() const;
  // Logical units are device pixels (the painter only moves the origin).
  bool PixelExact() const;
  // Where a wide pen's figure lies on pixel-exact devices: through the
  // pixels' centres.
  double StrokeOffset() const;
  // The outline of a shape of the box (x1, y1)-(x2, y2), right and bottom
  // edges exclusive, as the pen strokes it.
  QRectF ShapeBox(int x1, int y1, int x2, int y2) const;
  // Lines through the points with the pen, each leaving out its end point.
  void StrokeLines(const std::vector<TPoint>& points);
  void ApplyBrush();
  void ApplyFont();
  // Adds to the open path; false when no path bracket is open.
  bool AddToPath(const QPainterPath& figure);
  void ArcShape(int kind, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);

  std::unique_ptr<TBrush> brush_;
  std::unique_ptr<TPen> pen_;
  std::unique_ptr<TFont> font_;
  QPainter* painter_ = nullptr;
  TPoint penPos_;
  TDeviceCaps caps_;
  int mapMode_ = 1;
  // The painter's own transform under the mapping (m11, m12, m21, m22, dx, dy).
  double baseTransform_[6] = {1, 0, 0, 1, 0, 0};
  bool Flipped() const { return mapMode_ != 1; }
  // r with its edges in order on the device (its y edges swap where y points up).
  TRect Ordered(const TRect& r) const;
  std::unique_ptr<QPainterPath> path_;
  bool pathOpen_ = false;
  int bkMode_ = 0;  // 0: follows the brush
  uint32_t bkBrushChange_ = 0;
};

// Background modes, and the system's calls that read and set them (SetBkMode
// returns the previous mode).
constexpr int TRANSPARENT = 1, OPAQUE = 2;
int GetBkMode(const TCanvas& canvas);
int SetBkMode(TCanvas& canvas, int mode);

// Mapping modes and the class library's conversions between device and
// logical points of a canvas.
constexpr int MM_TEXT = 1, MM_LOMETRIC = 2;
int GetMapMode(const TCanvas& canvas);
int SetMapMode(TCanvas& canvas, int mode);  // returns the previous mode
void DPtoLP(const TCanvas& canvas, TPoint* points, int count);
void LPtoDP(const TCanvas& canvas, TPoint* points, int count);

// Device capabilities of a canvas's device.
constexpr int HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, LOGPIXELSX = 88, LOGPIXELSY = 90;
int GetDeviceCaps(const TCanvas& canvas, int index);
