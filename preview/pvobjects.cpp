// Page objects: rendering, storage in the keyed forms and the raw reader.
#include "preview/pvobjects.h"

#include <algorithm>

#include "platform/gui/textdraw.h"
#include "preview/pvcanvas.h"
#include "preview/pvlegacy.h"
#include "preview/pvmeasurement.h"
#include "preview/pvpreview.h"

// LoadFromStreamOld and LoadFromValues read this to decide which fields the file holds, so it must
// carry the version of the file being read before they run. It starts at PvFileVersion.
Extended PvCurrentFileVersion = PvFileVersion;

namespace {
// 64 MB of pixels: a screen box a metre and a half across.
constexpr int64_t kMaxThroughBitmapPixels = int64_t(1) << 24;
}  // namespace

// Units become inches and are scaled by Factor, which is the PPI, times Scale when printing; the
// offset is added afterwards. For example, 2540 units at Factor 300 with OffsetX 50 give 350.
int TPvRenderContext::X(int32_t units) const {
  return PvRound(UnitsToInches(units) * Factor) + OffsetX;
}

int TPvRenderContext::Y(int32_t units) const {
  return PvRound(UnitsToInches(units) * Factor) + OffsetY;
}

// No offset is added, so this suits sizes such as round-rect corners rather than positions.
int TPvRenderContext::Length(int32_t units) const {
  return PvRound(UnitsToInches(units) * Factor);
}

TRect TPvRenderContext::Box(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  return Rect(X(x1), Y(y1), X(x2), Y(y2));
}

void TPvRenderContext::SetPen(const TPvPen& pen) const {
  SetCanvasPen(Canvas, pen);
  // Only when printing is the width rescaled from screen PPI to device PPI; on screen the pen
  // keeps the width that SetCanvasPen gave it.
  if (Printing) Canvas.Pen()->SetWidth(CalculatePenWidth(pen.Width, PPI));
}

// ---- base ----

void TPvBaseObject::Draw(TCanvas& Canvas, int PPI, TPoint Origin, TPvPreview* Preview) {
  // On screen, Factor is the PPI itself and Scale is 1; the origin is subtracted so that the point
  // Origin lands at 0,0.
  Render(TPvRenderContext{Canvas, Extended(PPI), -Origin.X, -Origin.Y, PPI, 1, false, Preview});
}

void TPvBaseObject::Print(TCanvas& Canvas, Extended Scale, TRect PageRect, TPoint Origin, int PPI,
                          TPvPreview* Preview) {
  // When printing, Factor combines PPI and Scale, and Origin lands on the page rectangle's
  // top-left instead of on 0,0.
  Render(TPvRenderContext{Canvas, PPI * Scale, PageRect.Left - Origin.X, PageRect.Top - Origin.Y, PPI, Scale,
                          true, Preview});
}

void TPvBaseObject::WriteBlock(TStream& Stream) {
  // The header keys are added after whatever keys the subclasses put into Values, and then the
  // whole list is written at once.
  Values.AddIntVal(10.0L, 10);
  Values.AddIntVal(10.01L, TypeId);
  Values.AddIntVal(10.02L, Page);
  Values.AddIntVal(10.03L, X);
  Values.AddIntVal(10.04L, Y);
  Values.SaveToStream(Stream);
}

void TPvBaseObject::SaveToStream(TStream& Stream) {
  WriteBlock(Stream);
}

void TPvBaseObject::LoadFromValues(const TPvValueList& List) {
  X = List.GetIntValue(10.03L);
  Y = List.GetIntValue(10.04L);
  // No default applies to the page here, while LoadFromValuesNew falls back to page 1 when key
  // 10.02 is missing.
  Page = List.GetIntValue(10.02L);
}

void TPvBaseObject::LoadFromValuesNew(const TPvExtValueList& List) {
  X = List.GetIntValue(10.03L);
  Y = List.GetIntValue(10.04L);
  Page = List.GetIntValueDef(10.02L, 1);
}

// A plain base object has no raw record, so nothing is read.
void TPvBaseObject::LoadFromStreamOld(TStream&) {}

// ---- text ----

void TPvTextObject::AddTextKeys() {
  Values.AddPvBrush(1003.0L, Brush);
  Values.AddPvFont(1004.0L, Font);
  Values.AddStrVal(50.0L, Text);
}

void TPvTextObject::SaveToStream(TStream& Stream) {
  // The text keys go in before the base header keys. TPvTextBoxObject adds its own keys first and
  // then calls this method, so all three sets end up in one list.
  AddTextKeys();
  TPvBaseObject::SaveToStream(Stream);
}

void TPvTextObject::LoadFromValues(const TPvValueList& List) {
  TPvBaseObject::LoadFromValues(List);
  // The old key lists hold brush and font without explicit keys, whereas LoadFromValuesNew looks
  // them up under 1003 and 1004.
  List.GetPvBrush(Brush);
  List.GetPvFont(Font);
  Text = List.GetStrValue(50.0L);
}

void TPvTextObject::LoadFromValuesNew(const TPvExtValueList& List) {
  TPvBaseObject::LoadFromValuesNew(List);
  List.GetPvBrush(1003.0L, Brush);
  List.GetPvFont(1004.0L, Font);
  Text = List.GetStrValue(50.0L);
}

void TPvTextObject::LoadFromStreamOld(TStream& Stream) {
  X = IntFromStream(Stream);
  Y = IntFromStream(Stream);
  BrushFromStream(Stream, Brush);
  FontFromStream(Stream, Font);
  Text = StrFromStream(Stream);
  // The raw text record has a trailing page number only from PvRawPageNumberVersion on; in older
  // files every text is placed on page 1.
  Page = PvCurrentFileVersion >= PvRawPageNumberVersion ? IntFromStream(Stream) : 1;
}

void TPvTextObject::Render(const TPvRenderContext& c) {
  // Each text names the page it is on, as a text box does.
  AnsiString text = c.Preview ? c.Preview->Tokenize(Text, Page) : Text;
  SetCanvasBrush(c.Canvas, Brush);
  // The font is scaled by the context's Scale only when printing; on screen it is used at scale 1.
  PvFontToFont(*c.Canvas.Font(), Font, c.Printing ? c.Scale : 1);
  c.Canvas.TextOut(c.X(X), c.Y(Y), text);
}

// ---- text box ----

void TPvTextBoxObject::SetBounds(int32_t AX, int32_t AY, int32_t ARight, int32_t ABottom) {
  X = AX;
  Y = AY;
  Right = ARight;
  Bottom = ABottom;
}

void TPvTextBoxObject::SaveToStream(TStream& Stream) {
  // Keys 10.05 and 10.06 hold the opposite corner. TPvTextObject::SaveToStream then adds the text
  // keys and the base header.
  Values.AddIntVal(10.05L, Right);
  Values.AddIntVal(10.06L, Bottom);
  Values.AddIntVal(51.0L, HorzAlignment);
  Values.AddIntVal(51.01L, VertAlignment);
  Values.AddPvPen(1005.0L, Pen);
  TPvTextObject::SaveToStream(Stream);
}

void TPvTextBoxObject::LoadFromValues(const TPvValueList& List) {
  TPvTextObject::LoadFromValues(List);
  Right = List.GetIntValue(10.05L);
  Bottom = List.GetIntValue(10.06L);
  // The old key lists have no vertical alignment, so VertAlignment keeps the value it had before.
  HorzAlignment = uint8_t(List.GetIntValue(51.0L));
  List.GetPvPen(Pen);
}

void TPvTextBoxObject::LoadFromValuesNew(const TPvExtValueList& List) {
  TPvTextObject::LoadFromValuesNew(List);
  Right = List.GetIntValue(10.05L);
  Bottom = List.GetIntValue(10.06L);
  HorzAlignment = uint8_t(List.GetIntValue(51.0L));
  VertAlignment = uint8_t(List.GetIntValue(51.01L));
  List.GetPvPen(1005.0L, Pen);
}

void TPvTextBoxObject::LoadFromStreamOld(TStream& Stream) {
  X = IntFromStream(Stream);
  Y = IntFromStream(Stream);
  Right = IntFromStream(Stream);
  Bottom = IntFromStream(Stream);
  BrushFromStream(Stream, Brush);
  FontFromStream(Stream, Font);
  PenFromStream(Stream, Pen);
  Text = StrFromStream(Stream);
  // Unlike the raw text record, the raw text box record always ends with a page number, whatever
  // the file version.
  Page = IntFromStream(Stream);
}

// HorzAlignment 1 is right and 2 is centre; VertAlignment 1 is centre and 2 is bottom; any other
// value adds no flag. DT_VCENTER and DT_BOTTOM work only together with DT_SINGLELINE, so
// vertically aligned boxes draw their text on one line.
uint32_t TPvTextBoxObject::DrawTextFlags() const {
  uint32_t flags = DT_WORDBREAK | DT_EXPANDTABS;
  if (HorzAlignment == 1) flags |= DT_RIGHT;
  if (HorzAlignment == 2) flags |= DT_CENTER;
  if (VertAlignment == 1) flags |= DT_VCENTER | DT_SINGLELINE;
  if (VertAlignment == 2) flags |= DT_BOTTOM | DT_SINGLELINE;
  return flags;
}

void TPvTextBoxObject::Render(const TPvRenderContext& c) {
  SetCanvasBrush(c.Canvas, Brush);
  PvFontToFont(*c.Canvas.Font(), Font, c.Printing ? c.Scale : 1);
  c.SetPen(Pen);
  TRect r = c.Box(X, Y, Right, Bottom);
  c.Canvas.Rectangle(r);
  // The frame has already been drawn with the object's brush and pen. Clearing the brush now keeps
  // the text drawing from filling the box a second time.
  c.Canvas.Brush()->SetStyle(bsClear);
  int ppi = c.PPI;
  // The font's PPI is divided by Scale, so 600 at scale 2 gives 300. A Scale that is not positive
  // keeps the device PPI, so the division never runs on zero.
  if (c.Printing && c.Scale > 0) ppi = PvRound(c.PPI / c.Scale);
  c.Canvas.Font()->SetPixelsPerInch(ppi);
  AnsiString text = c.Preview ? c.Preview->Tokenize(Text, Page) : Text;
  DrawText(&c.Canvas, text, r, DrawTextFlags());
}

// ---- line ----

void TPvLineObject::SetBounds(Extended X1, Extended Y1, Extended AX2, Extended AY2) {
  // Coordinates arrive as Extended and are rounded to whole units, with ties going to even.
  X = PvRound(X1);
  Y = PvRound(Y1);
  X2 = PvRound(AX2);
  Y2 = PvRound(AY2);
}

void TPvLineObject::SaveToStream(TStream& Stream) {
  Values.AddIntVal(10.05L, X2);
  Values.AddIntVal(10.06L, Y2);
  Values.AddIntVal(11.0L, LineType);
  Values.AddPvPen(1005.0L, Pen);
  TPvBaseObject::SaveToStream(Stream);
}

void TPvLineObject::LoadFromValues(const TPvValueList& List) {
  TPvBaseObject::LoadFromValues(List);
  X2 = List.GetIntValue(10.05L);
  Y2 = List.GetIntValue(10.06L);
  List.GetPvPen(Pen);
}

void TPvLineObject::LoadFromValuesNew(const TPvExtValueList& List) {
  TPvBaseObject::LoadFromValuesNew(List);
  X2 = List.GetIntValue(10.05L);
  Y2 = List.GetIntValue(10.06L);
  // A stored value of PvLineExt stays PvLineExt, and any other value, unknown ones included,
  // becomes PvLine.
  LineType = List.GetIntValue(11.0L) == PvLineExt ? PvLineExt : PvLine;
  List.GetPvPen(1005.0L, Pen);
}

void TPvLineObject::LoadFromStreamOld(TStream& Stream) {
  X = IntFromStream(Stream);
  Y = IntFromStream(Stream);
  X2 = IntFromStream(Stream);
  Y2 = IntFromStream(Stream);
  // The raw line record has no page and no line type, so both keep their current values.
  PenFromStream(Stream, Pen);
}

void TPvLineObject::Render(const TPvRenderContext& c) {
  SetCanvasPen(c.Canvas, Pen);
  int32_t width = Pen.Width;
  if (LineType == PvLineExt) {
    // PvLineExt widths are in units and are converted straight to device pixels: 254 at 600 PPI
    // gives 60. Other lines treat the width as screen pixels and rescale it only when printing.
    width = PvRound(Extended(Pen.Width) * c.PPI / 2540);
  } else if (c.Printing) {
    width = CalculatePenWidth(Pen.Width, c.PPI);
  }
  c.Canvas.Pen()->SetWidth(width);
  const TPvDashPattern* pattern = nullptr;
  switch (ToPenStyle(Pen.Style)) {
    case psDash:
      pattern = &PvDashPattern;
      break;
    case psDot:
      pattern = &PvDotPattern;
      break;
    case psDashDot:
      pattern = &PvDashDotPattern;
      break;
    default:
      // Solid and inside-frame lines are solid; dash-dot-dot and clear pens
      // are left to the device's own pen, which draws them at any width.
      break;
  }
  // A width of exactly 1 is left to the device's own styled pen through Polyline. Any other width
  // with a pattern is drawn piece by piece.
  if (pattern && width != 1) {
    TPvDashPattern p = *pattern;
    // The gaps widen by the pen's width, which a document may set to
    // anything an int holds.
    for (size_t gap : {size_t(1), size_t(3)})
      p[gap] = int32_t(std::clamp<int64_t>(int64_t(p[gap]) + width, INT32_MIN, INT32_MAX));
    // The dashes themselves are solid strokes of the pen's width.
    c.Canvas.Pen()->SetStyle(psSolid);
    pvcanvas::MoveTo(c.Canvas, c.X(X), c.Y(Y));
    pvcanvas::LineTo(c.Canvas, c.X(X2), c.Y(Y2), p);
  } else {
    c.Canvas.Polyline({TPoint{c.X(X), c.Y(Y)}, TPoint{c.X(X2), c.Y(Y2)}});
  }
}

// ---- shapes ----

void TPvSimpleShape::SetBounds(Extended X1, Extended Y1, Extended AX2, Extended AY2) {
  X = PvRound(X1);
  Y = PvRound(Y1);
  X2 = PvRound(AX2);
  Y2 = PvRound(AY2);
}

// These are the keys shared by the simple shapes. TPvRoundRectShape adds its corner sizes before
// it reaches this method through TPvSimpleShape::SaveToStream.
void TPvSimpleShape::AddShapeKeys() {
  Values.AddIntVal(10.05L, X2);
  Values.AddIntVal(10.06L, Y2);
  Values.AddPvBrush(1003.0L, Brush);
  Values.AddPvPen(1005.0L, Pen);
}

void TPvSimpleShape::SaveToStream(TStream& Stream) {
  AddShapeKeys();
  TPvBaseObject::SaveToStream(Stream);
}

void TPvSimpleShape::LoadFromValues(const TPvValueList& List) {
  TPvBaseObject::LoadFromValues(List);
  X2 = List.GetIntValue(10.05L);
  Y2 = List.GetIntValue(10.06L);
  List.GetPvBrush(Brush);
  List.GetPvPen(Pen);
}

void TPvSimpleShape::LoadFromValuesNew(const TPvExtValueList& List) {
  TPvBaseObject::LoadFromValuesNew(List);
  X2 = List.GetIntValue(10.05L);
  Y2 = List.GetIntValue(10.06L);
  List.GetPvBrush(1003.0L, Brush);
  List.GetPvPen(1005.0L, Pen);
}

void TPvSimpleShape::LoadFromStreamOld(TStream& Stream) {
  X = IntFromStream(Stream);
  Y = IntFromStream(Stream);
  X2 = IntFromStream(Stream);
  Y2 = IntFromStream(Stream);
  BrushFromStream(Stream, Brush);
  PenFromStream(Stream, Pen);
}

void TPvSimpleShape::SetBrushAndPen(const TPvRenderContext& c) const {
  SetCanvasBrush(c.Canvas, Brush);
  c.SetPen(Pen);
}

void TPvEllipseShape::Render(const TPvRenderContext& c) {
  SetBrushAndPen(c);
  c.Canvas.Ellipse(c.X(X), c.Y(Y), c.X(X2), c.Y(Y2));
}

void TPvRectangleShape::Render(const TPvRenderContext& c) {
  SetBrushAndPen(c);
  c.Canvas.Rectangle(c.X(X), c.Y(Y), c.X(X2), c.Y(Y2));
}

void TPvFillRectShape::Render(const TPvRenderContext& c) {
  SetBrushAndPen(c);
  // FillRect uses only the brush, so the pen set here draws no outline.
  c.Canvas.FillRect(c.Box(X, Y, X2, Y2));
}

void TPvRoundRectShape::SaveToStream(TStream& Stream) {
  Values.AddIntVal(10.07L, CornerWidth);
  Values.AddIntVal(10.08L, CornerHeight);
  TPvSimpleShape::SaveToStream(Stream);
}

void TPvRoundRectShape::LoadFromValues(const TPvValueList& List) {
  TPvSimpleShape::LoadFromValues(List);
  CornerWidth = List.GetIntValue(10.07L);
  CornerHeight = List.GetIntValue(10.08L);
}

void TPvRoundRectShape::LoadFromValuesNew(const TPvExtValueList& List) {
  TPvSimpleShape::LoadFromValuesNew(List);
  CornerWidth = List.GetIntValue(10.07L);
  CornerHeight = List.GetIntValue(10.08L);
}

void TPvRoundRectShape::Render(const TPvRenderContext& c) {
  SetBrushAndPen(c);
  // The corner sizes go through Length, not X and Y, because they are sizes and take no offset.
  c.Canvas.RoundRect(c.X(X), c.Y(Y), c.X(X2), c.Y(Y2), c.Length(CornerWidth), c.Length(CornerHeight));
}

void TPvComplexShape::SetBounds(Extended X1, Extended Y1, Extended AX2, Extended AY2, Extended AX3,
                                Extended AY3, Extended AX4, Extended AY4) {
  TPvSimpleShape::SetBounds(X1, Y1, AX2, AY2);
  X3 = PvRound(AX3);
  Y3 = PvRound(AY3);
  X4 = PvRound(AX4);
  Y4 = PvRound(AY4);
}

void TPvComplexShape::SaveToStream(TStream& Stream) {
  // Here keys 10.07 and 10.08 hold X3 and Y3, the same keys under which TPvRoundRectShape keeps
  // its corner sizes; the type id tells which meaning applies.
  Values.AddIntVal(10.07L, X3);
  Values.AddIntVal(10.08L, Y3);
  Values.AddIntVal(10.09L, X4);
  Values.AddIntVal(10.1L, Y4);
  Values.AddPvBrush(1003.0L, Brush);
  Values.AddPvPen(1005.0L, Pen);
  TPvSimpleShape::SaveToStream(Stream);
}

void TPvComplexShape::LoadFromValues(const TPvValueList& List) {
  TPvSimpleShape::LoadFromValues(List);
  X3 = List.GetIntValue(10.07L);
  Y3 = List.GetIntValue(10.08L);
  X4 = List.GetIntValue(10.09L);
  Y4 = List.GetIntValue(10.1L);
}

void TPvComplexShape::LoadFromValuesNew(const TPvExtValueList& List) {
  TPvSimpleShape::LoadFromValuesNew(List);
  X3 = List.GetIntValue(10.07L);
  Y3 = List.GetIntValue(10.08L);
  X4 = List.GetIntValue(10.09L);
  Y4 = List.GetIntValue(10.1L);
}

void TPvComplexShape::LoadFromStreamOld(TStream& Stream) {
  X = IntFromStream(Stream);
  Y = IntFromStream(Stream);
  X2 = IntFromStream(Stream);
  Y2 = IntFromStream(Stream);
  X3 = IntFromStream(Stream);
  Y3 = IntFromStream(Stream);
  X4 = IntFromStream(Stream);
  Y4 = IntFromStream(Stream);
  BrushFromStream(Stream, Brush);
  PenFromStream(Stream, Pen);
}

void TPvArcShape::Render(const TPvRenderContext& c) {
  SetBrushAndPen(c);
  // The box comes from X, Y to X2, Y2, and the two radial points X3, Y3 and X4, Y4 are mapped with
  // the same offset, so they stay in the box's coordinate frame.
  c.Canvas.Arc(c.X(X), c.Y(Y), c.X(X2), c.Y(Y2), c.X(X3), c.Y(Y3), c.X(X4), c.Y(Y4));
}

void TPvChordShape::Render(const TPvRenderContext& c) {
  SetBrushAndPen(c);
  c.Canvas.Chord(c.X(X), c.Y(Y), c.X(X2), c.Y(Y2), c.X(X3), c.Y(Y3), c.X(X4), c.Y(Y4));
}

void TPvPieShape::Render(const TPvRenderContext& c) {
  SetBrushAndPen(c);
  c.Canvas.Pie(c.X(X), c.Y(Y), c.X(X2), c.Y(Y2), c.X(X3), c.Y(Y3), c.X(X4), c.Y(Y4));
}

// ---- point lists ----

void TPvPolyBaseObject::SaveToStream(TStream& Stream) {
  Values.AddPvBrush(1003.0L, Brush);
  Values.AddPvPen(1005.0L, Pen);
  // Key 60 stores the last index, one less than the count, so an empty list stores -1.
  Values.AddIntVal(60.0L, int32_t(Points.size()) - 1);
  Values.AddStrVal(63.0L, PolyPointsToString(Points));
  TPvBaseObject::SaveToStream(Stream);
}

void TPvPolyBaseObject::LoadFromValues(const TPvValueList& List) {
  TPvBaseObject::LoadFromValues(List);
  List.GetPvBrush(Brush);
  List.GetPvPen(Pen);
  // Only the text under key 63 is read; the number of points comes from that text.
  Points = PolyPointsFromString(List.GetStrValue(63.0L));
}

void TPvPolyBaseObject::LoadFromValuesNew(const TPvExtValueList& List) {
  TPvBaseObject::LoadFromValuesNew(List);
  List.GetPvBrush(1003.0L, Brush);
  List.GetPvPen(1005.0L, Pen);
  Points = PolyPointsFromString(List.GetStrValue(63.0L));
}

void TPvPolyBaseObject::ReadRawPoints(TStream& Stream) {
  int32_t n = IntFromStream(Stream);
  // Each point takes 8 bytes. The count is checked against the bytes left, in int64, before the
  // resize, so a count of 2147483647 throws instead of asking for about 17 GB.
  if (n < 0 || int64_t(n) * 8 > Stream.Size() - Stream.Position()) throw EReadError("Stream read error");
  Points.resize(size_t(n));
  for (TPoint& p : Points) {
    p.X = IntFromStream(Stream);
    p.Y = IntFromStream(Stream);
  }
}

std::vector<TPoint> TPvPolyBaseObject::MappedPoints(const TPvRenderContext& c) const {
  std::vector<TPoint> out;
  out.reserve(Points.size());
  for (const TPoint& p : Points) out.push_back(TPoint{c.X(p.X), c.Y(p.Y)});
  return out;
}

void TPvPolygonObject::LoadFromStreamOld(TStream& Stream) {
  ReadRawPoints(Stream);
  BrushFromStream(Stream, Brush);
  PenFromStream(Stream, Pen);
}

void TPvPolygonObject::Render(const TPvRenderContext& c) {
  SetCanvasBrush(c.Canvas, Brush);
  c.SetPen(Pen);
  c.Canvas.Polygon(MappedPoints(c));
}

void TPvPolyLineObject::LoadFromStreamOld(TStream& Stream) {
  ReadRawPoints(Stream);
  // The raw polyline record has no brush, so Brush keeps its value.
  PenFromStream(Stream, Pen);
}

void TPvPolyLineObject::Render(const TPvRenderContext& c) {
  c.SetPen(Pen);
  c.Canvas.Polyline(MappedPoints(c));
}

void TPvPolyBezierObject::Render(const TPvRenderContext& c) {
  c.SetPen(Pen);
  c.Canvas.PolyBezier(MappedPoints(c));
}

void TPvPolyLineToObject::Render(const TPvRenderContext& c) {
  std::vector<TPoint> pts = MappedPoints(c);
  // An empty list draws nothing and leaves the pen unchanged.
  if (pts.empty()) return;
  c.SetPen(Pen);
  // The line to the first point starts from the canvas's current position, which an earlier path
  // object may have set. PolylineTo then draws through every point, the first one included again.
  c.Canvas.LineTo(pts[0].X, pts[0].Y);
  c.Canvas.PolylineTo(pts);
}

void TPvPolyBezierToObject::Render(const TPvRenderContext& c) {
  std::vector<TPoint> pts = MappedPoints(c);
  if (pts.empty()) return;
  c.SetPen(Pen);
  c.Canvas.LineTo(pts[0].X, pts[0].Y);
  // PolyBezierTo continues from the current position and takes the points in groups of three per
  // curve.
  c.Canvas.PolyBezierTo(pts);
}

// ---- graphic ----

void TPvGraphicObject::SetBounds(Extended X1, Extended Y1, Extended AX2, Extended AY2) {
  X = PvRound(X1);
  Y = PvRound(Y1);
  X2 = PvRound(AX2);
  Y2 = PvRound(AY2);
}

void TPvGraphicObject::SetBitmap(std::unique_ptr<TBitmap> ABitmap) {
  Bitmap = std::move(ABitmap);
  // Setting a bitmap changes the type but leaves any metafile in place; SaveToStream then writes
  // only the bitmap.
  GraphicType = gtBitmap;
}

void TPvGraphicObject::SaveToStream(TStream& Stream) {
  // A bitmap that is present wins over a metafile. With neither, GraphicType keeps its value and
  // an empty String is stored under that type's key.
  if (Bitmap) {
    GraphicType = gtBitmap;
  } else if (Metafile) {
    GraphicType = gtMetafile;
  }
  Values.AddIntVal(10.05L, X2);
  Values.AddIntVal(10.06L, Y2);
  // The stored value is 1 for a bitmap and 0 for a metafile, and GraphicFromValues reads any value
  // other than 1 as a metafile.
  Values.AddIntVal(10.5L, GraphicType == gtBitmap ? 1 : 0);
  Values.AddIntVal(72.0L, StretchThroughBitmap ? 1 : 0);
  if (GraphicType == gtBitmap) {
    Values.AddStrVal(70.0L, Bitmap ? BitmapToString(*Bitmap) : AnsiString());
  } else {
    Values.AddStrVal(71.0L, Metafile ? MetafileToString(*Metafile) : AnsiString());
  }
  TPvBaseObject::SaveToStream(Stream);
}

void TPvGraphicObject::GraphicFromValues(const TPvBaseValueList& List) {
  X2 = List.GetIntValue(10.05L);
  Y2 = List.GetIntValue(10.06L);
  GraphicType = List.GetIntValue(10.5L) == 1 ? gtBitmap : gtMetafile;
}

void TPvGraphicObject::LoadFromValues(const TPvValueList& List) {
  TPvBaseObject::LoadFromValues(List);
  GraphicFromValues(List);
  // Files up to 2.12 carry the graphic after the block (LoadGraphicFromStream).
  if (PvCurrentFileVersion <= PvLastRawGraphicVersion) return;
  // Later files in the old key form hold the graphic as a String under 70 or 71, chosen by the
  // type. An empty String, or one that cannot be decoded, leaves a null graphic.
  if (GraphicType == gtBitmap) {
    Bitmap = BitmapFromString(List.GetStrValue(70.0L));
  } else {
    Metafile = MetafileFromString(List.GetStrValue(71.0L));
  }
}

void TPvGraphicObject::LoadFromValuesNew(const TPvExtValueList& List) {
  TPvBaseObject::LoadFromValuesNew(List);
  GraphicFromValues(List);
  // StretchThroughBitmap exists only in the new key lists; loading from an old list leaves it
  // unchanged.
  StretchThroughBitmap = List.GetBoolValue(72.0L);
  if (GraphicType == gtBitmap) {
    Bitmap = BitmapFromString(List.GetStrValue(70.0L));
  } else {
    Metafile = MetafileFromString(List.GetStrValue(71.0L));
  }
}

// The graphic of the chosen type is replaced by a fresh one read from Stream, and the graphic of
// the other type is left as it is.
void TPvGraphicObject::LoadGraphicFromStream(TStream& Stream) {
  if (GraphicType == gtBitmap) {
    Bitmap = std::make_unique<TBitmap>();
    BitmapFromStream(Stream, *Bitmap);
  } else {
    Metafile = std::make_unique<TMetafile>();
    MetafileFromStream(Stream, *Metafile);
  }
}

void TPvGraphicObject::LoadFromStreamOld(TStream& Stream) {
  X = IntFromStream(Stream);
  Y = IntFromStream(Stream);
  X2 = IntFromStream(Stream);
  Y2 = IntFromStream(Stream);
  // Any type byte other than 1 means a metafile.
  GraphicType = ByteFromStream(Stream) == 1 ? gtBitmap : gtMetafile;
  LoadGraphicFromStream(Stream);
}

void TPvGraphicObject::Render(const TPvRenderContext& c) {
  TRect r = c.Box(X, Y, X2, Y2);
  // A bitmap that is not empty takes precedence over the metafile; it goes through PrintBitmap
  // when printing and StretchDraw on screen.
  if (Bitmap && !Bitmap->Empty()) {
    if (c.Printing) {
      PrintBitmap(c.Canvas, r, *Bitmap);
    } else {
      c.Canvas.StretchDraw(r, Bitmap.get());
    }
    return;
  }
  if (!Metafile || Metafile->Empty()) return;
  // The bitmap only chooses how the metafile becomes pixels; a box beyond
  // any page (a document can say anything) would need gigabytes for it, so
  // such a box gets the metafile played straight.
  const int64_t area = int64_t(r.Width()) * r.Height();
  // For example, a box of 4000 by 4200 is 16.8 million pixels, above the limit of 16,777,216, so
  // the metafile is played straight.
  if (c.Printing || !StretchThroughBitmap || area > kMaxThroughBitmapPixels) {
    c.Canvas.StretchDraw(r, Metafile.get());
    return;
  }
  // An inverted box has a negative area, which also passes the check above, so this test is still
  // needed before a bitmap is created with a size that is not positive.
  if (r.Width() <= 0 || r.Height() <= 0) return;
  TBitmap through(r.Width(), r.Height());
  through.Canvas()->StretchDraw(Rect(0, 0, r.Width(), r.Height()), Metafile.get());
  // The metafile is drawn into a bitmap the size of the box, and that bitmap then goes out through
  // PrintBitmap, as printed bitmaps do.
  PrintBitmap(c.Canvas, r, through);
}

// ---- path objects ----

void TPvMovetoObject::Render(const TPvRenderContext& c) {
  SetCanvasPen(c.Canvas, Pen);
  // This sets the current position from which later lineto, polyline-to and bezier-to objects
  // continue.
  c.Canvas.MoveTo(c.X(TargetX), c.Y(TargetY));
}

void TPvLinetoObject::Render(const TPvRenderContext& c) {
  SetCanvasPen(c.Canvas, Pen);
  c.Canvas.LineTo(c.X(TargetX), c.Y(TargetY));
}

void TPvBeginPath::Render(const TPvRenderContext& c) {
  SetBrushAndPen(c);
  // Brush and pen are set when the path begins, so they are already in place when TPvEndPath
  // strokes and fills it.
  c.Canvas.BeginPath();
}

void TPvCloseFigure::Render(const TPvRenderContext& c) {
  c.Canvas.CloseFigure();
}

void TPvEndPath::Render(const TPvRenderContext& c) {
  c.Canvas.EndPath();
  if (Bitmap && !Bitmap->Empty()) {
    // With a bitmap, the path becomes the clip region and the bitmap is stretched into the box;
    // the path itself is not stroked or filled.
    c.Canvas.SelectClipPath();
    c.Canvas.StretchDraw(c.Box(X, Y, X2, Y2), Bitmap.get());
    if (c.Printing) {
      // When printing, the clip is set to a fixed 30000 by 30000 rectangle; on screen it is
      // removed.
      c.Canvas.SetClipRect(Rect(0, 0, 30000, 30000));
    } else {
      c.Canvas.RemoveClip();
    }
    return;
  }
  // Without a bitmap, the path is filled with FillColor in the brush's current style and outlined
  // with the current pen.
  c.Canvas.Brush()->SetColor(FillColor);
  c.Canvas.StrokeAndFillPath();
}

std::unique_ptr<TPvBaseObject> CreatePvObject(int32_t TypeId, int32_t HighestId) {
  // An id outside 1 to HighestId gives nullptr even when a class exists for it, so HighestId
  // limits the types that are accepted. An id in range without a case also gives nullptr.
  if (TypeId < 1 || TypeId > HighestId) return nullptr;
  switch (TypeId) {
    case PvTextObjectId:
      return std::make_unique<TPvTextObject>();
    case PvLineObjectId:
      return std::make_unique<TPvLineObject>();
    case PvEllipseId:
      return std::make_unique<TPvEllipseShape>();
    case PvRectangleId:
      return std::make_unique<TPvRectangleShape>();
    case PvRoundRectId:
      return std::make_unique<TPvRoundRectShape>();
    case PvTextBoxId:
      return std::make_unique<TPvTextBoxObject>();
    case PvPolygonId:
      return std::make_unique<TPvPolygonObject>();
    case PvPolyLineId:
      return std::make_unique<TPvPolyLineObject>();
    case PvGraphicId:
      return std::make_unique<TPvGraphicObject>();
    case PvArcId:
      return std::make_unique<TPvArcShape>();
    case PvChordId:
      return std::make_unique<TPvChordShape>();
    case PvPieId:
      return std::make_unique<TPvPieShape>();
    case PvPolyBezierId:
      return std::make_unique<TPvPolyBezierObject>();
    case PvFillRectId:
      return std::make_unique<TPvFillRectShape>();
    default:
      return nullptr;
  }
}
