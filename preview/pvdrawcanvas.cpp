// The drawing canvas: every call becomes a page object on the current page.
#include "preview/pvdrawcanvas.h"

#include "platform/core/floatformat.h"
#include "platform/gui/textdraw.h"
#include "preview/pvpreview.h"

// The canvas keeps its own brush, font and pen, which are copied into every object it creates,
// plus a metafile canvas used only to measure text. Each OnChange handler mirrors a change into
// that measuring canvas, so TextWidth and TextBoxExt measure with the font currently set.
TPvCanvas::TPvCanvas(TPvPreview* Owner)
    : preview_(Owner),
      brush_(std::make_unique<TBrush>()),
      font_(std::make_unique<TFont>()),
      pen_(std::make_unique<TPen>()),
      metafile_(std::make_unique<TMetafile>()) {
  measure_ = std::make_unique<TMetafileCanvas>(metafile_.get(), 0);
  // The default font is Arial at 14. The mirrors are copied once by hand here because the handlers
  // are attached only afterwards.
  font_->SetName("Arial");
  font_->SetSize(14);
  measure_->Brush()->Assign(*brush_);
  measure_->Font()->Assign(*font_);
  measure_->Pen()->Assign(*pen_);
  brush_->OnChange = [this](TObject*) { measure_->Brush()->Assign(*brush_); };
  font_->OnChange = [this](TObject*) { measure_->Font()->Assign(*font_); };
  pen_->OnChange = [this](TObject*) { measure_->Pen()->Assign(*pen_); };
}

TPvCanvas::~TPvCanvas() = default;

// Converts a value from the caller's measurement into the units that all page objects store.
Extended TPvCanvas::ToUnits(Extended v, TPvMeasurement m) const {
  return ConvertValue(v, m, PvUnits);
}

// The origin depends on relative_: the printer's unprintable left margin, the user's left margin,
// or 0. The header-line mode shares the user margin horizontally and differs only vertically.
Extended TPvCanvas::OffsetX() const {
  switch (relative_) {
    case fromPrinterMargins:
      return preview_->Printer()->PrinterMargin(0).Units;
    case fromUserMargins:
    case fromHeaderLine:
      return preview_->Margins()->Left()->AsUnits;
    default:
      return 0;
  }
}

Extended TPvCanvas::OffsetY() const {
  switch (relative_) {
    case fromPrinterMargins:
      return preview_->Printer()->PrinterMargin(1).Units;
    case fromUserMargins:
      return preview_->Margins()->Top()->AsUnits;
    case fromHeaderLine:
      // Below the header line the origin is the top margin plus the header height, for example
      // 2000 + 800 = 2800 units.
      return preview_->Margins()->Top()->AsUnits + preview_->Header()->GetHeight()->AsUnits;
    default:
      return 0;
  }
}

// This is the page number that text objects and text boxes record and that text is tokenized for.
int32_t TPvCanvas::CurrentPageNum() const {
  return preview_->CurrentPageNum();
}

// Every drawing call ends here. last_ keeps the object just added, and OnCanvasChange fires only
// when notify is set, which the path calls turn off.
void TPvCanvas::Add(std::unique_ptr<TPvBaseObject> object, bool notify) {
  TPvPage* page = preview_->CurrentPage();
  // Between DeleteAllPages(false) and NewPage there is no page to draw on.
  if (!page) return;
  last_ = page->AddObject(std::move(object));
  if (notify && preview_->OnCanvasChange) preview_->OnCanvasChange(this);
}

// Both corners are converted and shifted by the same origin, so a shape keeps its size in every
// relative mode.
template <typename Shape>
void TPvCanvas::AddShape(Extended x1, Extended y1, Extended x2, Extended y2, TPvMeasurement m) {
  auto s = std::make_unique<Shape>();
  Extended ox = OffsetX(), oy = OffsetY();
  s->SetBounds(ToUnits(x1, m) + ox, ToUnits(y1, m) + oy, ToUnits(x2, m) + ox, ToUnits(y2, m) + oy);
  s->Brush = BrushToPvBrush(*brush_);
  s->Pen = PenToPvPen(*pen_);
  Add(std::move(s));
}

// All four points of an arc, chord or pie are converted and offset like the bounds.
template <typename Shape>
void TPvCanvas::AddComplex(Extended x1, Extended y1, Extended x2, Extended y2, Extended x3, Extended y3,
                           Extended x4, Extended y4, TPvMeasurement m) {
  auto s = std::make_unique<Shape>();
  Extended ox = OffsetX(), oy = OffsetY();
  s->SetBounds(ToUnits(x1, m) + ox, ToUnits(y1, m) + oy, ToUnits(x2, m) + ox, ToUnits(y2, m) + oy,
               ToUnits(x3, m) + ox, ToUnits(y3, m) + oy, ToUnits(x4, m) + ox, ToUnits(y4, m) + oy);
  s->Brush = BrushToPvBrush(*brush_);
  s->Pen = PenToPvPen(*pen_);
  Add(std::move(s));
}

void TPvCanvas::Arc(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3, Extended X4,
                    Extended Y4, TPvMeasurement M) {
  AddComplex<TPvArcShape>(X1, Y1, X2, Y2, X3, Y3, X4, Y4, M);
}
// The overloads without a measurement use the canvas's current measurement_, and the TPvRect
// overloads pass the rectangle's edges unchanged.
void TPvCanvas::Arc(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3, Extended X4,
                    Extended Y4) {
  Arc(X1, Y1, X2, Y2, X3, Y3, X4, Y4, measurement_);
}
void TPvCanvas::Chord(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3,
                      Extended X4, Extended Y4, TPvMeasurement M) {
  AddComplex<TPvChordShape>(X1, Y1, X2, Y2, X3, Y3, X4, Y4, M);
}
void TPvCanvas::Chord(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3,
                      Extended X4, Extended Y4) {
  Chord(X1, Y1, X2, Y2, X3, Y3, X4, Y4, measurement_);
}
void TPvCanvas::Pie(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3, Extended X4,
                    Extended Y4, TPvMeasurement M) {
  AddComplex<TPvPieShape>(X1, Y1, X2, Y2, X3, Y3, X4, Y4, M);
}
void TPvCanvas::Pie(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3, Extended X4,
                    Extended Y4) {
  Pie(X1, Y1, X2, Y2, X3, Y3, X4, Y4, measurement_);
}

void TPvCanvas::Ellipse(Extended X1, Extended Y1, Extended X2, Extended Y2, TPvMeasurement M) {
  AddShape<TPvEllipseShape>(X1, Y1, X2, Y2, M);
}
void TPvCanvas::Ellipse(Extended X1, Extended Y1, Extended X2, Extended Y2) {
  Ellipse(X1, Y1, X2, Y2, measurement_);
}
void TPvCanvas::Ellipse(const TPvRect& R, TPvMeasurement M) {
  Ellipse(R.Left, R.Top, R.Right, R.Bottom, M);
}
void TPvCanvas::Rectangle(Extended X1, Extended Y1, Extended X2, Extended Y2, TPvMeasurement M) {
  AddShape<TPvRectangleShape>(X1, Y1, X2, Y2, M);
}
void TPvCanvas::Rectangle(Extended X1, Extended Y1, Extended X2, Extended Y2) {
  Rectangle(X1, Y1, X2, Y2, measurement_);
}
void TPvCanvas::Rectangle(const TPvRect& R, TPvMeasurement M) {
  Rectangle(R.Left, R.Top, R.Right, R.Bottom, M);
}
void TPvCanvas::FillRect(Extended X1, Extended Y1, Extended X2, Extended Y2, TPvMeasurement M) {
  AddShape<TPvFillRectShape>(X1, Y1, X2, Y2, M);
}
void TPvCanvas::FillRect(Extended X1, Extended Y1, Extended X2, Extended Y2) {
  FillRect(X1, Y1, X2, Y2, measurement_);
}
void TPvCanvas::FillRect(const TPvRect& R, TPvMeasurement M) {
  FillRect(R.Left, R.Top, R.Right, R.Bottom, M);
}

// The corner sizes are dimensions rather than positions, so they are converted and rounded but not
// offset.
void TPvCanvas::RoundRect(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3,
                          TPvMeasurement M) {
  auto s = std::make_unique<TPvRoundRectShape>();
  Extended ox = OffsetX(), oy = OffsetY();
  s->SetBounds(ToUnits(X1, M) + ox, ToUnits(Y1, M) + oy, ToUnits(X2, M) + ox, ToUnits(Y2, M) + oy);
  s->CornerWidth = PvRound(ToUnits(X3, M));
  s->CornerHeight = PvRound(ToUnits(Y3, M));
  s->Brush = BrushToPvBrush(*brush_);
  s->Pen = PenToPvPen(*pen_);
  Add(std::move(s));
}
void TPvCanvas::RoundRect(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3) {
  RoundRect(X1, Y1, X2, Y2, X3, Y3, measurement_);
}
void TPvCanvas::RoundRect(const TPvRect& R, Extended X3, Extended Y3, TPvMeasurement M) {
  RoundRect(R.Left, R.Top, R.Right, R.Bottom, X3, Y3, M);
}

void TPvCanvas::Line(Extended X1, Extended Y1, Extended X2, Extended Y2, TPvMeasurement M) {
  auto l = std::make_unique<TPvLineObject>();
  Extended ox = OffsetX(), oy = OffsetY();
  l->SetBounds(ToUnits(X1, M) + ox, ToUnits(Y1, M) + oy, ToUnits(X2, M) + ox, ToUnits(Y2, M) + oy);
  l->Pen = PenToPvPen(*pen_);
  l->LineType = PvLine;
  Add(std::move(l));
}
void TPvCanvas::Line(Extended X1, Extended Y1, Extended X2, Extended Y2) {
  Line(X1, Y1, X2, Y2, measurement_);
}
void TPvCanvas::Line(const TPvRect& R, TPvMeasurement M) {
  Line(R.Left, R.Top, R.Right, R.Bottom, M);
}

// Width replaces the width taken from pen_ and is stored as given, without unit conversion.
void TPvCanvas::LineExt(Extended X1, Extended Y1, Extended X2, Extended Y2, int32_t Width, TPvMeasurement M) {
  auto l = std::make_unique<TPvLineObject>();
  Extended ox = OffsetX(), oy = OffsetY();
  l->SetBounds(ToUnits(X1, M) + ox, ToUnits(Y1, M) + oy, ToUnits(X2, M) + ox, ToUnits(Y2, M) + oy);
  l->Pen = PenToPvPen(*pen_);
  l->Pen.Width = Width;
  l->LineType = PvLineExt;
  Add(std::move(l));
}
void TPvCanvas::LineExt(Extended X1, Extended Y1, Extended X2, Extended Y2, int32_t Width) {
  LineExt(X1, Y1, X2, Y2, Width, measurement_);
}
void TPvCanvas::LineExt(const TPvRect& R, int32_t Width, TPvMeasurement M) {
  LineExt(R.Left, R.Top, R.Right, R.Bottom, Width, M);
}

// penPos_ keeps the unrounded position in document units, and the object gets it rounded. LineTo
// does the same, so each MoveTo or LineTo call adds one object.
void TPvCanvas::MoveTo(Extended X, Extended Y, TPvMeasurement M) {
  auto o = std::make_unique<TPvMovetoObject>();
  penPos_ = PvPoint(ToUnits(X, M) + OffsetX(), ToUnits(Y, M) + OffsetY());
  o->TargetX = PvRound(penPos_.X);
  o->TargetY = PvRound(penPos_.Y);
  o->Pen = PenToPvPen(*pen_);
  Add(std::move(o));
}

void TPvCanvas::LineTo(Extended X, Extended Y, TPvMeasurement M) {
  auto o = std::make_unique<TPvLinetoObject>();
  penPos_ = PvPoint(ToUnits(X, M) + OffsetX(), ToUnits(Y, M) + OffsetY());
  o->TargetX = PvRound(penPos_.X);
  o->TargetY = PvRound(penPos_.Y);
  o->Pen = PenToPvPen(*pen_);
  Add(std::move(o));
}

// Each point is converted, offset and rounded on its own, so points are stored as whole units.
void TPvCanvas::AddPoly(std::unique_ptr<TPvPolyBaseObject> object, const std::vector<TPvPoint>& points,
                        TPvMeasurement m) {
  Extended ox = OffsetX(), oy = OffsetY();
  object->Points.reserve(points.size());
  for (const TPvPoint& p : points)
    object->Points.push_back(TPoint{PvRound(ToUnits(p.X, m) + ox), PvRound(ToUnits(p.Y, m) + oy)});
  object->Brush = BrushToPvBrush(*brush_);
  object->Pen = PenToPvPen(*pen_);
  Add(std::move(object));
}

// Polygon, PolyLine and PolyBezier differ only in the object type. The To variants have no
// overload without a measurement.
void TPvCanvas::Polygon(const std::vector<TPvPoint>& Points, TPvMeasurement M) {
  AddPoly(std::make_unique<TPvPolygonObject>(), Points, M);
}
void TPvCanvas::Polygon(const std::vector<TPvPoint>& Points) {
  Polygon(Points, measurement_);
}
void TPvCanvas::PolyLine(const std::vector<TPvPoint>& Points, TPvMeasurement M) {
  AddPoly(std::make_unique<TPvPolyLineObject>(), Points, M);
}
void TPvCanvas::PolyLine(const std::vector<TPvPoint>& Points) {
  PolyLine(Points, measurement_);
}
void TPvCanvas::PolyBezier(const std::vector<TPvPoint>& Points, TPvMeasurement M) {
  AddPoly(std::make_unique<TPvPolyBezierObject>(), Points, M);
}
void TPvCanvas::PolyBezier(const std::vector<TPvPoint>& Points) {
  PolyBezier(Points, measurement_);
}
void TPvCanvas::PolyLineTo(const std::vector<TPvPoint>& Points, TPvMeasurement M) {
  AddPoly(std::make_unique<TPvPolyLineToObject>(), Points, M);
}
void TPvCanvas::PolyBezierTo(const std::vector<TPvPoint>& Points, TPvMeasurement M) {
  AddPoly(std::make_unique<TPvPolyBezierToObject>(), Points, M);
}

// x and y arrive already in document units with the origin applied. The text keeps the page number
// current at the time of the call.
void TPvCanvas::AddText(int32_t x, int32_t y, const AnsiString& text, Extended angle) {
  auto t = std::make_unique<TPvTextObject>();
  t->X = x;
  t->Y = y;
  t->Text = text;
  t->Brush = BrushToPvBrush(*brush_);
  t->Font = FontToPvFont(*font_);
  t->Font.Angle = angle;
  t->Page = CurrentPageNum();
  Add(std::move(t));
}

void TPvCanvas::TextOutLeft(Extended X, Extended Y, const AnsiString& Text, TPvMeasurement M) {
  AddText(PvRound(ToUnits(X, M) + OffsetX()), PvRound(ToUnits(Y, M) + OffsetY()), Text, 0);
}
void TPvCanvas::TextOutLeft(Extended X, Extended Y, const AnsiString& Text) {
  TextOutLeft(X, Y, Text, measurement_);
}
// TextOut behaves the same as TextOutLeft.
void TPvCanvas::TextOut(Extended X, Extended Y, const AnsiString& Text, TPvMeasurement M) {
  TextOutLeft(X, Y, Text, M);
}
void TPvCanvas::TextOut(Extended X, Extended Y, const AnsiString& Text) {
  TextOutLeft(X, Y, Text, measurement_);
}

// Right-aligns at X by subtracting the text width in units, and TextOutLeft then adds the origin.
// Example: an X of 5000 units and a width of 1200 place the text at 3800 plus the offset.
void TPvCanvas::TextOutRight(Extended X, Extended Y, const AnsiString& Text, TPvMeasurement M) {
  int32_t x = PvRound(ToUnits(X, M)) - TextWidth(Text).Units;
  int32_t y = PvRound(ToUnits(Y, M));
  TextOutLeft(x, y, Text, PvUnits);
}
void TPvCanvas::TextOutRight(Extended X, Extended Y, const AnsiString& Text) {
  TextOutRight(X, Y, Text, measurement_);
}

// Formats Value with FormatFloat and right-aligns the result at X in the same way.
void TPvCanvas::FloatOut(Extended X, Extended Y, Extended Value, const AnsiString& Format, TPvMeasurement M) {
  AnsiString text = FormatFloat(Format, Value);
  Extended x = ToUnits(X, M) - TextWidth(text).Units;
  Extended y = ToUnits(Y, M);
  AddText(PvRound(x + OffsetX()), PvRound(y + OffsetY()), text, 0);
}
void TPvCanvas::FloatOut(Extended X, Extended Y, Extended Value, const AnsiString& Format) {
  FloatOut(X, Y, Value, Format, measurement_);
}

void TPvCanvas::RotateOut(Extended X, Extended Y, Extended Angle, const AnsiString& Text, TPvMeasurement M) {
  AddText(PvRound(ToUnits(X, M) + OffsetX()), PvRound(ToUnits(Y, M) + OffsetY()), Text, Angle);
}
void TPvCanvas::RotateOut(Extended X, Extended Y, Extended Angle, const AnsiString& Text) {
  RotateOut(X, Y, Angle, Text, measurement_);
}

// Returns the box height in the caller's measurement. When AddToPage is false the box is built and
// measured, then discarded, so a caller can learn the height before drawing.
Extended TPvCanvas::TextBoxExt(Extended X1, Extended Y1, Extended X2, Extended Y2, const AnsiString& Text,
                               TAlignment Alignment, TPvVertAlignment VertAlignment, bool AddToPage,
                               TPvMeasurement M) {
  Extended x1 = ToUnits(X1, M), y1 = ToUnits(Y1, M), x2 = ToUnits(X2, M), y2 = ToUnits(Y2, M);
  auto box = std::make_unique<TPvTextBoxObject>();
  // Empty text gives a zero-height box and skips the measuring below.
  if (Text.empty()) y2 = y1;
  box->Text = Text;
  // The stored alignment codes are 0 for left, 1 for right and 2 for centre.
  box->HorzAlignment = Alignment == taRightJustify ? 1 : Alignment == taCenter ? 2 : 0;
  box->VertAlignment = uint8_t(VertAlignment);
  box->Brush = BrushToPvBrush(*brush_);
  box->Font = FontToPvFont(*font_);
  box->Pen = PenToPvPen(*pen_);
  box->Page = CurrentPageNum();
  // A bottom of 0 asks for an automatic height. The tokenized text is word-wrapped to the box
  // width on the measuring canvas, and DT_CALCRECT moves r.Bottom to where the text ends. That
  // pixel bottom is then converted to units, so 96 px at 96 PPI gives 2540.
  if (y2 == 0 && !Text.empty()) {
    TRect r = Rect(UnitsToPixels(PvRound(x1)), UnitsToPixels(PvRound(y1)), UnitsToPixels(PvRound(x2)), 0);
    DrawText(measure_.get(), preview_->Tokenize(Text, CurrentPageNum()), r, DT_CALCRECT | DT_WORDBREAK);
    y2 = Extended(r.Bottom) / ScreenPPI() * 2540;
  }
  Extended ox = OffsetX(), oy = OffsetY();
  box->SetBounds(PvRound(x1 + ox), PvRound(y1 + oy), PvRound(x2 + ox), PvRound(y2 + oy));
  Extended height = ConvertValue(y2 - y1, PvUnits, M);
  if (AddToPage) Add(std::move(box));
  return height;
}
Extended TPvCanvas::TextBoxExt(Extended X1, Extended Y1, Extended X2, Extended Y2, const AnsiString& Text,
                               TAlignment Alignment, TPvVertAlignment VertAlignment, bool AddToPage) {
  return TextBoxExt(X1, Y1, X2, Y2, Text, Alignment, VertAlignment, AddToPage, measurement_);
}
Extended TPvCanvas::TextBoxExt(const TPvRect& R, const AnsiString& Text, TAlignment Alignment,
                               TPvVertAlignment VertAlignment, bool AddToPage, TPvMeasurement M) {
  return TextBoxExt(R.Left, R.Top, R.Right, R.Bottom, Text, Alignment, VertAlignment, AddToPage, M);
}
Extended TPvCanvas::TextBox(Extended X1, Extended Y1, Extended X2, Extended Y2, const AnsiString& Text,
                            TAlignment Alignment, bool AddToPage, TPvMeasurement M) {
  return TextBoxExt(X1, Y1, X2, Y2, Text, Alignment, pvTop, AddToPage, M);
}
Extended TPvCanvas::TextBox(Extended X1, Extended Y1, Extended X2, Extended Y2, const AnsiString& Text,
                            TAlignment Alignment, bool AddToPage) {
  return TextBoxExt(X1, Y1, X2, Y2, Text, Alignment, pvTop, AddToPage, measurement_);
}
Extended TPvCanvas::TextBox(const TPvRect& R, const AnsiString& Text, TAlignment Alignment, bool AddToPage,
                            TPvMeasurement M) {
  return TextBoxExt(R.Left, R.Top, R.Right, R.Bottom, Text, Alignment, pvTop, AddToPage, M);
}

// Coordinates arrive already converted, and only the origin is added here. The object gets a new
// bitmap or metafile filled from the picture.
void TPvCanvas::AddGraphic(Extended x1, Extended y1, Extended x2, Extended y2, TGraphic* graphic) {
  if (!graphic) return;
  auto g = std::make_unique<TPvGraphicObject>();
  Extended ox = OffsetX(), oy = OffsetY();
  g->SetBounds(x1 + ox, y1 + oy, x2 + ox, y2 + oy);
  if (auto* bitmap = dynamic_cast<TBitmap*>(graphic)) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(*bitmap);
    g->SetBitmap(std::move(copy));
  } else if (auto* metafile = dynamic_cast<TMetafile*>(graphic)) {
    g->Metafile = std::make_unique<TMetafile>();
    g->Metafile->Assign(*metafile);
    g->GraphicType = gtMetafile;
  } else {
    // Any other picture (an icon, a JPEG) is painted onto a bitmap of its size.
    auto copy = std::make_unique<TBitmap>(graphic->Width(), graphic->Height());
    // A zero-sized picture gives an empty bitmap that is kept but not drawn on.
    if (!copy->Empty()) copy->Canvas()->Draw(0, 0, graphic);
    g->SetBitmap(std::move(copy));
  }
  Add(std::move(g));
}

// The size comes from the picture's pixels at screen PPI times Scale: 192 px at 96 PPI with Scale
// 0.5 gives 2540 units. The position is converted and rounded here, and AddGraphic adds the
// origin.
void TPvCanvas::Draw(Extended X, Extended Y, TGraphic* Graphic, Extended Scale, TPvMeasurement M) {
  if (!Graphic) return;
  Extended x = PvRound(ToUnits(X, M)), y = PvRound(ToUnits(Y, M));
  Extended w = PvRound(Extended(Graphic->Width()) / ScreenPPI() * 25.4L * 100 * Scale);
  Extended h = PvRound(Extended(Graphic->Height()) / ScreenPPI() * 25.4L * 100 * Scale);
  AddGraphic(x, y, x + w, y + h, Graphic);
}
void TPvCanvas::Draw(Extended X, Extended Y, TGraphic* Graphic, Extended Scale) {
  Draw(X, Y, Graphic, Scale, measurement_);
}

void TPvCanvas::StretchDraw(Extended X1, Extended Y1, Extended X2, Extended Y2, TGraphic* Graphic,
                            TPvMeasurement M) {
  // Stretches the picture to the given rectangle instead of using its own pixel size.
  AddGraphic(ToUnits(X1, M), ToUnits(Y1, M), ToUnits(X2, M), ToUnits(Y2, M), Graphic);
}
void TPvCanvas::StretchDraw(Extended X1, Extended Y1, Extended X2, Extended Y2, TGraphic* Graphic) {
  StretchDraw(X1, Y1, X2, Y2, Graphic, measurement_);
}

// Path objects are added without OnCanvasChange, so a path being built does not notify listeners
// piece by piece.
void TPvCanvas::OpenPath() {
  auto o = std::make_unique<TPvBeginPath>();
  o->Brush = BrushToPvBrush(*brush_);
  o->Pen = PenToPvPen(*pen_);
  Add(std::move(o), false);
}

// Marks the end of a figure inside the open path and carries no pen or brush of its own.
void TPvCanvas::CloseFig() {
  Add(std::make_unique<TPvCloseFigure>(), false);
}

// The coordinates are stored as given, without unit conversion or origin. FillColor is the brush
// colour at the moment the path is closed.
void TPvCanvas::ClosePath(TBitmap* Pattern, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  auto o = std::make_unique<TPvEndPath>();
  o->X = X1;
  o->Y = Y1;
  o->X2 = X2;
  o->Y2 = Y2;
  o->FillColor = brush_->Color();
  if (Pattern) o->Bitmap->Assign(*Pattern);
  Add(std::move(o), false);
}

// Measures on the mirrored canvas after tokenizing for the current page, then converts from
// pixels: 48 px at 96 PPI gives 1270 units.
TPvUnits TPvCanvas::TextWidth(const AnsiString& Text) {
  int px = measure_->TextWidth(preview_->Tokenize(Text, CurrentPageNum()));
  return MakePvUnits(PvRound(Extended(px) * 2540 / ScreenPPI()));
}

TPvUnits TPvCanvas::TextHeight(const AnsiString& Text) {
  int px = measure_->TextHeight(preview_->Tokenize(Text, CurrentPageNum()));
  return MakePvUnits(PvRound(Extended(px) * 2540 / ScreenPPI()));
}

// Width and height are measured separately on the same text.
void TPvCanvas::TextExtent(const AnsiString& Text, TPvUnits& Width, TPvUnits& Height) {
  Width = TextWidth(Text);
  Height = TextHeight(Text);
}

// A null graphic measures 0, and so does GraphicHeight.
TPvUnits TPvCanvas::GraphicWidth(TGraphic* Graphic) {
  return MakePvUnits(Graphic ? PvRound(Extended(Graphic->Width()) * 2540 / ScreenPPI()) : 0);
}

TPvUnits TPvCanvas::GraphicHeight(TGraphic* Graphic) {
  return MakePvUnits(Graphic ? PvRound(Extended(Graphic->Height()) * 2540 / ScreenPPI()) : 0);
}
