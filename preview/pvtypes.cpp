#include "preview/pvtypes.h"

#include "preview/pvmeasurement.h"

TPvPoint PvPoint(Extended X, Extended Y) {
  return TPvPoint{X, Y};
}

TPvRect PvRect(Extended Left, Extended Top, Extended Right, Extended Bottom) {
  TPvRect r;
  r.Left = Left;
  r.Top = Top;
  r.Right = Right;
  r.Bottom = Bottom;
  return r;
}

int32_t MinI(int32_t A, int32_t B) {
  return A < B ? A : B;
}

int32_t MaxI(int32_t A, int32_t B) {
  return A > B ? A : B;
}

Extended MinF(Extended A, Extended B) {
  return A < B ? A : B;
}

Extended MaxF(Extended A, Extended B) {
  return A >= B ? A : B;
}

TBrushStyle ToBrushStyle(int32_t ordinal) {
  return ordinal >= bsSolid && ordinal <= bsDiagCross ? TBrushStyle(ordinal) : bsSolid;
}

TPenStyle ToPenStyle(int32_t ordinal) {
  return ordinal >= psSolid && ordinal <= psInsideFrame ? TPenStyle(ordinal) : psSolid;
}

namespace {
// The file's ordinal of the exclusive-or mode, which the canvas knows.
constexpr int32_t kFileXorMode = 14;
}  // namespace

TPenMode ToPenMode(int32_t ordinal) {
  if (ordinal >= pmBlack && ordinal <= pmNotCopy) return TPenMode(ordinal);
  if (ordinal == kFileXorMode) return pmXor;
  return pmCopy;
}

int32_t FromPenMode(TPenMode mode) {
  return mode == pmXor ? kFileXorMode : int32_t(mode);
}

void PvPenToPen(TPen& Pen, const TPvPen& PvPen) {
  Pen.SetColor(PvPen.Color);
  Pen.SetStyle(ToPenStyle(PvPen.Style));
  Pen.SetWidth(PvPen.Width);
  Pen.SetMode(ToPenMode(PvPen.Mode));
}

void PvBrushToBrush(TBrush& Brush, const TPvBrush& PvBrush) {
  Brush.SetColor(PvBrush.Color);
  Brush.SetStyle(ToBrushStyle(PvBrush.Style));
}

void PvFontToFont(TFont& Font, const TPvFont& PvFont, Extended Scale) {
  Font.SetColor(PvFont.Color);
  Font.SetName(PvFont.Name);
  Font.SetSize(PvFont.Size);
  Font.SetHeight(PvRound(Font.Height() * Scale));
  Font.SetStyle(PvFont.Style);
  Font.SetPitch(PvFont.Pitch >= fpDefault && PvFont.Pitch <= fpFixed ? TFontPitch(PvFont.Pitch) : fpDefault);
  Font.SetCharset(PvFont.Charset);
  Font.SetOrientation(PvFont.Angle != 0 ? PvRound(PvFont.Angle * 10) : 0);
}

TPvPen PenToPvPen(const TPen& Pen) {
  return TPvPen{Pen.Color(), Pen.Style(), Pen.Width(), FromPenMode(Pen.Mode())};
}

TPvBrush BrushToPvBrush(const TBrush& Brush) {
  return TPvBrush{Brush.Color(), Brush.Style()};
}

TPvFont FontToPvFont(const TFont& Font) {
  TPvFont f;
  f.Angle = Extended(Font.Orientation()) / 10;
  f.Color = Font.Color();
  f.Name = Font.Name();
  f.Size = Font.Size();
  f.Style = Font.Style();
  f.Charset = Font.Charset();
  f.Pitch = Font.Pitch();
  return f;
}

void SetCanvasBrush(TCanvas& Canvas, const TPvBrush& PvBrush) {
  PvBrushToBrush(*Canvas.Brush(), PvBrush);
}

void SetCanvasPen(TCanvas& Canvas, const TPvPen& PvPen) {
  PvPenToPen(*Canvas.Pen(), PvPen);
}

void SetCanvasFont(TCanvas& Canvas, const TPvFont& PvFont) {
  TFont& f = *Canvas.Font();
  f.SetColor(PvFont.Color);
  f.SetName(PvFont.Name);
  f.SetSize(PvFont.Size);
  f.SetStyle(PvFont.Style);
  f.SetPitch(PvFont.Pitch >= fpDefault && PvFont.Pitch <= fpFixed ? TFontPitch(PvFont.Pitch) : fpDefault);
  f.SetCharset(PvFont.Charset);
}
