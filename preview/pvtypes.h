// Shared records and enumerations of the page layout library: the brush, pen
// and font records that page objects keep and files store, points and
// rectangles in extended precision, and the copies between records and the
// canvas's own drawing tools.
#pragma once

#include <cstdint>

#include "platform/core/extended.h"
#include "platform/gui/graphics.h"

struct TPvBrush {
  TColor Color = 0;
  int32_t Style = bsSolid;  // brush-style ordinal
  bool operator==(const TPvBrush&) const = default;
};

// Pen modes as files store them (the ordinals of the full list of raster
// modes; the ones the canvas knows are mapped onto it).
constexpr int32_t PvPenModeCopy = 4;

struct TPvPen {
  TColor Color = 0;
  int32_t Style = psSolid;  // pen-style ordinal
  int32_t Width = 1;        // screen pixels (units of 0.01 mm for extended lines)
  int32_t Mode = PvPenModeCopy;
  bool operator==(const TPvPen&) const = default;
};

struct TPvFont {
  Extended Angle = 0;  // degrees counter-clockwise
  TColor Color = 0;
  AnsiString Name;
  int32_t Size = 0;  // points
  TFontStyles Style;
  TFontCharset Charset = DEFAULT_CHARSET;
  int32_t Pitch = fpDefault;
  bool operator==(const TPvFont& o) const {
    return SameExtended(Angle, o.Angle) && Color == o.Color && Name == o.Name && Size == o.Size &&
           Style == o.Style && Charset == o.Charset && Pitch == o.Pitch;
  }
};

struct TPvPoint {
  Extended X = 0;
  Extended Y = 0;
};

// Declared in this order by the format's definition.
struct TPvRect {
  Extended Bottom = 0;
  Extended Left = 0;
  Extended Right = 0;
  Extended Top = 0;
};

enum TPvOrientation { pvPortrait, pvLandscape };
enum TPvPagesPerSheet { pvOnePage, pvTwoPage, pvFourPage };
enum TPvPaperSize { A3, A4, A5, A6, B5, C5, Legal, Letter, Custom };
enum TPvCoordsRelative { fromPage, fromPrinterMargins, fromUserMargins, fromHeaderLine };
enum TPvPrintQuality { pvDraft, pvLow, pvMedium, pvHigh };
enum TPvVertAlignment { pvTop, pvMiddle, pvBottom };
enum TPvPrintColor { pvColor, pvMonochrome };
enum TPvDitherType { pvNone, pvCourse, pvFine, pvLineArt, pvGrayscale };

TPvPoint PvPoint(Extended X, Extended Y);
TPvRect PvRect(Extended Left, Extended Top, Extended Right, Extended Bottom);
int32_t MinI(int32_t A, int32_t B);
int32_t MaxI(int32_t A, int32_t B);
// On equality MinF returns the second and MaxF the first.
Extended MinF(Extended A, Extended B);
Extended MaxF(Extended A, Extended B);

// Ordinals from files (or callers) turned into the canvas's enumerations;
// an ordinal the canvas does not know becomes solid (brush, pen) or copy (mode).
TBrushStyle ToBrushStyle(int32_t ordinal);
TPenStyle ToPenStyle(int32_t ordinal);
TPenMode ToPenMode(int32_t ordinal);
int32_t FromPenMode(TPenMode mode);

void PvPenToPen(TPen& Pen, const TPvPen& PvPen);
void PvBrushToBrush(TBrush& Brush, const TPvBrush& PvBrush);
// Colour, name and size, the height scaled, style, pitch and charset, and the
// angle as the font's escapement.
void PvFontToFont(TFont& Font, const TPvFont& PvFont, Extended Scale);
TPvPen PenToPvPen(const TPen& Pen);
TPvBrush BrushToPvBrush(const TBrush& Brush);
TPvFont FontToPvFont(const TFont& Font);
void SetCanvasBrush(TCanvas& Canvas, const TPvBrush& PvBrush);
void SetCanvasPen(TCanvas& Canvas, const TPvPen& PvPen);
// Without scaling or angle.
void SetCanvasFont(TCanvas& Canvas, const TPvFont& PvFont);
