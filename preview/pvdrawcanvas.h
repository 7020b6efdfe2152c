// The drawing canvas of a preview document: called much like a canvas, but
// every call appends a page object to the preview's current page. Positions
// arrive in a measurement (millimetres unless set), are kept in units of
// 0.01 mm, and are measured from the page corner, the printer margins, the
// user margins or the header line. The canvas's brush, font and pen are
// copied into each new object; text is measured on a metafile canvas kept
// equal to them.
#pragma once

#include <memory>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/metafiles.h"
#include "preview/pvmeasurement.h"
#include "preview/pvobjects.h"
#include "preview/pvtypes.h"

class TPvPreview;

class TPvCanvas : public TObject {
 public:
  explicit TPvCanvas(TPvPreview* Owner);
  ~TPvCanvas() override;

  TBrush* Brush() { return brush_.get(); }
  TFont* Font() { return font_.get(); }
  TPen* Pen() { return pen_.get(); }
  TPvCoordsRelative CoordsRelative() const { return relative_; }
  void SetCoordsRelative(TPvCoordsRelative value) { relative_ = value; }
  TPvMeasurement Measurement() const { return measurement_; }
  void SetMeasurement(TPvMeasurement value) { measurement_ = value; }
  // The pen position in units, after the origin offset.
  TPvPoint PenPos() const { return penPos_; }
  TPvBaseObject* LastObject() const { return last_; }
  // The measuring canvas.
  TCanvas* GetCanvas() { return measure_.get(); }

  void Arc(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3, Extended X4,
           Extended Y4, TPvMeasurement M);
  void Arc(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3, Extended X4,
           Extended Y4);
  void Chord(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3, Extended X4,
             Extended Y4, TPvMeasurement M);
  void Chord(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3, Extended X4,
             Extended Y4);
  void Pie(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3, Extended X4,
           Extended Y4, TPvMeasurement M);
  void Pie(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3, Extended X4,
           Extended Y4);
  void Ellipse(Extended X1, Extended Y1, Extended X2, Extended Y2, TPvMeasurement M);
  void Ellipse(Extended X1, Extended Y1, Extended X2, Extended Y2);
  void Ellipse(const TPvRect& R, TPvMeasurement M);
  void Rectangle(Extended X1, Extended Y1, Extended X2, Extended Y2, TPvMeasurement M);
  void Rectangle(Extended X1, Extended Y1, Extended X2, Extended Y2);
  void Rectangle(const TPvRect& R, TPvMeasurement M);
  void FillRect(Extended X1, Extended Y1, Extended X2, Extended Y2, TPvMeasurement M);
  void FillRect(Extended X1, Extended Y1, Extended X2, Extended Y2);
  void FillRect(const TPvRect& R, TPvMeasurement M);
  void RoundRect(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3,
                 TPvMeasurement M);
  void RoundRect(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3);
  void RoundRect(const TPvRect& R, Extended X3, Extended Y3, TPvMeasurement M);
  void Line(Extended X1, Extended Y1, Extended X2, Extended Y2, TPvMeasurement M);
  void Line(Extended X1, Extended Y1, Extended X2, Extended Y2);
  void Line(const TPvRect& R, TPvMeasurement M);
  void LineExt(Extended X1, Extended Y1, Extended X2, Extended Y2, int32_t Width, TPvMeasurement M);
  void LineExt(Extended X1, Extended Y1, Extended X2, Extended Y2, int32_t Width);
  void LineExt(const TPvRect& R, int32_t Width, TPvMeasurement M);
  void MoveTo(Extended X, Extended Y, TPvMeasurement M);
  void LineTo(Extended X, Extended Y, TPvMeasurement M);
  void Polygon(const std::vector<TPvPoint>& Points, TPvMeasurement M);
  void Polygon(const std::vector<TPvPoint>& Points);
  void PolyLine(const std::vector<TPvPoint>& Points, TPvMeasurement M);
  void PolyLine(const std::vector<TPvPoint>& Points);
  void PolyBezier(const std::vector<TPvPoint>& Points, TPvMeasurement M);
  void PolyBezier(const std::vector<TPvPoint>& Points);
  void PolyLineTo(const std::vector<TPvPoint>& Points, TPvMeasurement M);
  void PolyBezierTo(const std::vector<TPvPoint>& Points, TPvMeasurement M);
  void TextOut(Extended X, Extended Y, const AnsiString& Text, TPvMeasurement M);
  void TextOut(Extended X, Extended Y, const AnsiString& Text);
  void TextOutLeft(Extended X, Extended Y, const AnsiString& Text, TPvMeasurement M);
  void TextOutLeft(Extended X, Extended Y, const AnsiString& Text);
  void TextOutRight(Extended X, Extended Y, const AnsiString& Text, TPvMeasurement M);
  void TextOutRight(Extended X, Extended Y, const AnsiString& Text);
  void FloatOut(Extended X, Extended Y, Extended Value, const AnsiString& Format, TPvMeasurement M);
  void FloatOut(Extended X, Extended Y, Extended Value, const AnsiString& Format);
  void RotateOut(Extended X, Extended Y, Extended Angle, const AnsiString& Text, TPvMeasurement M);
  void RotateOut(Extended X, Extended Y, Extended Angle, const AnsiString& Text);
  // Returns the box's height in M. With Y2 = 0 the box grows to fit the
  // wrapped text; with AddToPage false nothing is added (a measurement).
  Extended TextBoxExt(Extended X1, Extended Y1, Extended X2, Extended Y2, const AnsiString& Text,
                      TAlignment Alignment, TPvVertAlignment VertAlignment, bool AddToPage, TPvMeasurement M);
  Extended TextBoxExt(Extended X1, Extended Y1, Extended X2, Extended Y2, const AnsiString& Text,
                      TAlignment Alignment, TPvVertAlignment VertAlignment, bool AddToPage);
  Extended TextBoxExt(const TPvRect& R, const AnsiString& Text, TAlignment Alignment,
                      TPvVertAlignment VertAlignment, bool AddToPage, TPvMeasurement M);
  Extended TextBox(Extended X1, Extended Y1, Extended X2, Extended Y2, const AnsiString& Text,
                   TAlignment Alignment, bool AddToPage, TPvMeasurement M);
  Extended TextBox(Extended X1, Extended Y1, Extended X2, Extended Y2, const AnsiString& Text,
                   TAlignment Alignment, bool AddToPage);
  Extended TextBox(const TPvRect& R, const AnsiString& Text, TAlignment Alignment, bool AddToPage,
                   TPvMeasurement M);
  void Draw(Extended X, Extended Y, TGraphic* Graphic, Extended Scale, TPvMeasurement M);
  void Draw(Extended X, Extended Y, TGraphic* Graphic, Extended Scale);
  void StretchDraw(Extended X1, Extended Y1, Extended X2, Extended Y2, TGraphic* Graphic, TPvMeasurement M);
  void StretchDraw(Extended X1, Extended Y1, Extended X2, Extended Y2, TGraphic* Graphic);
  void OpenPath();
  void CloseFig();
  // Pattern (copied when given) is stretched into (X1, Y1)-(X2, Y2) in units
  // through the path; without one the path is filled with the brush colour.
  void ClosePath(TBitmap* Pattern, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

  TPvUnits TextWidth(const AnsiString& Text);
  TPvUnits TextHeight(const AnsiString& Text);
  void TextExtent(const AnsiString& Text, TPvUnits& Width, TPvUnits& Height);
  TPvUnits GraphicWidth(TGraphic* Graphic);
  TPvUnits GraphicHeight(TGraphic* Graphic);

 private:
  Extended ToUnits(Extended v, TPvMeasurement m) const;
  Extended OffsetX() const;
  Extended OffsetY() const;
  // Appends to the current page and tells the preview's OnCanvasChange.
  void Add(std::unique_ptr<TPvBaseObject> object, bool notify = true);
  void AddText(int32_t x, int32_t y, const AnsiString& text, Extended angle);
  void AddGraphic(Extended x1, Extended y1, Extended x2, Extended y2, TGraphic* graphic);
  void AddPoly(std::unique_ptr<TPvPolyBaseObject> object, const std::vector<TPvPoint>& points,
               TPvMeasurement m);
  template <typename Shape>
  void AddShape(Extended x1, Extended y1, Extended x2, Extended y2, TPvMeasurement m);
  template <typename Shape>
  void AddComplex(Extended x1, Extended y1, Extended x2, Extended y2, Extended x3, Extended y3, Extended x4,
                  Extended y4, TPvMeasurement m);
  int32_t CurrentPageNum() const;

  TPvPreview* preview_;
  std::unique_ptr<TBrush> brush_;
  std::unique_ptr<TFont> font_;
  std::unique_ptr<TPen> pen_;
  std::unique_ptr<TMetafile> metafile_;
  std::unique_ptr<TMetafileCanvas> measure_;
  TPvCoordsRelative relative_ = fromPage;
  TPvMeasurement measurement_ = PvMillimeters;
  TPvPoint penPos_;
  TPvBaseObject* last_ = nullptr;
};
