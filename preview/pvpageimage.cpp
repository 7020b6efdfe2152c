// The page image: mouse zoom, drag zoom and panning over the current page.
#include "preview/pvpageimage.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

#include "platform/gui/screen.h"
#include "preview/pvpreview.h"

namespace {

// Margin in pixels between the image's edge and the page on every side. Mouse positions reported
// to the preview subtract it, and the 40 that ImageWidth and ImageHeight add is this gap taken
// twice.
constexpr int kGap = 20;

// The program's zoom cursors: a magnifying glass with a plus or a minus.
QCursor ZoomCursor(bool in) {
  QPixmap pix(32, 32);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::white);
  p.drawEllipse(QRect(2, 2, 18, 18));
  p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(18, 18, 28, 28);
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(7, 11, 15, 11);
  if (in) p.drawLine(11, 7, 11, 15);
  p.end();
  // The hot spot (11, 11) is the centre of the lens drawn from 2 to 20, so the zoom is aimed at
  // the middle of the glass, not at the handle.
  return QCursor(pix, 11, 11);
}

void RegisterZoomCursors() {
  // Registration happens once per screen. It is skipped when there is no GUI application, or when
  // an earlier page image has already filled the zoom-in slot.
  if (!QGuiApplication::instance() || Screen()->Cursors(crPvZoomIn)) return;
  Screen()->SetCursors(crPvZoomIn, ZoomCursor(true));
  Screen()->SetCursors(crPvZoomOut, ZoomCursor(false));
}

}  // namespace

TPvPageImage::TPvPageImage(TPvPreview* Preview, TPvMargins* Margins)
    : TPvCustomPage(Preview, Preview, Margins) {
  RegisterZoomCursors();
}

TPvPageImage::~TPvPageImage() {
  Screen()->SetCursor(crDefault);
  state_ = PvCrDefault;
}

TRect TPvPageImage::RubberBand() const {
  // Corners are sorted so that a drag up or to the left still gives a proper rectangle: x1 100 and
  // x2 40 become Left 40 and Right 100.
  if (!banding_) return TRect{};
  return Rect(std::min(x1_, x2_), std::min(y1_, y2_), std::max(x1_, x2_), std::max(y1_, y2_));
}

bool TPvPageImage::InPage(int X, int Y) const {
  // Besides the gap, the shadow strip on the right and bottom is outside the page. With Width 500,
  // a shadow of 5 and the gap of 20, X must lie between 21 and 474.
  int s = const_cast<TPvPageImage*>(this)->Shadow()->Width();
  return kGap < X && X < Width() - kGap - s && kGap < Y && Y < Height() - kGap - s;
}

TPvUnits TPvPageImage::ToUnits(int pixels) const {
  int zoom = Preview()->Zoom();
  if (zoom <= 0) return TPvUnits{};
  // Pixels become inches at the screen PPI, then millimetres times 100, then are divided by the
  // zoom fraction. For example, 96 pixels at 96 PPI and zoom 200 give 2540 / 2 = 1270 units. A
  // zoom of 0 or less yields empty units instead of dividing by zero.
  return MakePvUnits(PvRound(Extended(pixels) / ScreenPPI() * 25.4L * 100 / (zoom / 100.0L)));
}

void TPvPageImage::ReadKeys(TShiftState Shift) {
  shift_ = Shift.contains(ssShift) ? PvShiftDown : PvShiftUp;
  ctrl_ = Shift.contains(ssCtrl) ? PvCtrlDown : PvCtrlUp;
}

void TPvPageImage::SetCursor() {
  TPvPreview* p = Preview();
  // While the preview is updating, zooming or rendering, the cursor and state are left as they
  // are.
  if (!p || p->PreviewState() != pvIdle) return;
  const TPvPreviewOptions& o = *p->Options();
  // The first matching case wins: outside, then panning, then Ctrl drag zoom, then Shift zoom out,
  // then zoom in. If no allowed option applies, the cursor and state keep their previous values.
  if (!inside_) {
    TControl::SetCursor(crDefault);
    state_ = PvCrDefault;
  } else if (rightButton_ && o.AllowPanning) {
    TControl::SetCursor(crHandPoint);
    state_ = PvCrPanning;
  } else if (ctrl_ == PvCtrlDown && o.AllowDragZoom) {
    TControl::SetCursor(crPvZoomIn);
    state_ = PvCrDragZoom;
  } else if (shift_ == PvShiftDown && o.AllowMouseZoom) {
    TControl::SetCursor(crPvZoomOut);
    state_ = PvCrZoomOut;
  } else if (o.AllowMouseZoom) {
    TControl::SetCursor(crPvZoomIn);
    state_ = PvCrZoomIn;
  }
}

void TPvPageImage::WndProc(TMessage& Message) {
  // The base handles the message first. A mouse leave returns early, so modifiers are not read and
  // the default cursor set here stays.
  TPvCustomPage::WndProc(Message);
  switch (Message.Msg) {
    case CM_MOUSEENTER:
      inside_ = true;
      break;
    case CM_MOUSELEAVE:
      inside_ = false;
      state_ = PvCrDefault;
      TControl::SetCursor(crDefault);
      return;
    default:
      break;
  }
  // Messages carry no key state, so the modifiers are read from the application. This lets
  // pressing or releasing Shift or Ctrl alone change the cursor.
  if (QGuiApplication::instance())
    ReadKeys(gui::ShiftFromQt(QGuiApplication::keyboardModifiers(), Qt::NoButton));
  SetCursor();
}

void TPvPageImage::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Presses over the gap or the shadow are ignored completely; even the base class does not see
  // them.
  if (!InPage(X, Y)) return;
  TPvCustomPage::MouseDown(Button, Shift, X, Y);
  TPvPreview* p = Preview();
  if (p->OnMouseDown) p->OnMouseDown(p, Button, Shift, X - kGap, Y - kGap);
  if (p->OnPageMouseDown) p->OnPageMouseDown(p, Button, Shift, ToUnits(X - kGap), ToUnits(Y - kGap));
  // The press point is both the pan origin and both corners of a possible rubber band.
  panStart_ = TPoint{X, Y};
  x1_ = x2_ = X;
  y1_ = y2_ = Y;
  firstMove_ = true;
  inside_ = true;
  // The right button may arrive as the button or only as a shift flag; either one counts.
  rightButton_ = Shift.contains(ssRight) || Button == mbRight;
  ReadKeys(Shift);
  SetCursor();
  // The state was chosen by the SetCursor call just above. Only a left click zooms, which is why a
  // right press never zooms.
  if ((state_ == PvCrZoomIn || state_ == PvCrZoomOut) && Button == mbLeft) {
    if (p->Options()->CenterOnMouseZoom) {
      p->DisableAutoRange();
      TControlScrollBar* h = p->HorzScrollBar();
      TControlScrollBar* v = p->VertScrollBar();
      // The expression reduces to X minus half the client width. With X 800 and a client 600 wide
      // the bar moves to 500, putting the clicked pixel in the middle before zooming.
      h->SetPosition(h->Position() - (p->ClientWidth() / 2 - (X - h->Position())));
      v->SetPosition(v->Position() - (p->ClientHeight() / 2 - (Y - v->Position())));
      p->EnableAutoRange();
    }
    if (state_ == PvCrZoomIn) {
      p->ZoomIn();
    } else {
      p->ZoomOut();
    }
  }
}

void TPvPageImage::MouseMove(TShiftState Shift, int X, int Y) {
  if (!InPage(X, Y)) {
    inside_ = false;
    // Leaving the page abandons a drag zoom's band and repaints to erase it.
    if (state_ == PvCrDragZoom && banding_) {
      banding_ = false;
      Invalidate();
    }
    // The window procedure sees every move: over the gap and the shadow,
    // where a click does nothing, the cursor goes back to the default.
    SetCursor();
    return;
  }
  TPvCustomPage::MouseMove(Shift, X, Y);
  TPvPreview* p = Preview();
  if (p->OnMouseMove) p->OnMouseMove(p, Shift, X - kGap, Y - kGap);
  if (p->OnPageMouseMove) p->OnPageMouseMove(p, Shift, ToUnits(X - kGap), ToUnits(Y - kGap));
  inside_ = true;
  rightButton_ = Shift.contains(ssRight);
  ReadKeys(Shift);
  SetCursor();
  // Each move scrolls by the distance from the press point. Under the updating state,
  // UpdatePreview and SetZoom return at once while the bars move.
  if (state_ == PvCrPanning) {
    TPvPreview::TStateGuard updating(*p, pvUpdating);
    p->HorzScrollBar()->SetPosition(p->HorzScrollBar()->Position() - (X - panStart_.X));
    p->VertScrollBar()->SetPosition(p->VertScrollBar()->Position() - (Y - panStart_.Y));
  } else if (state_ == PvCrDragZoom && Shift.contains(ssLeft)) {
    x2_ = X;
    y2_ = Y;
    firstMove_ = false;
    banding_ = true;
    Invalidate();
  }
}

void TPvPageImage::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (!InPage(X, Y)) return;
  TPvCustomPage::MouseUp(Button, Shift, X, Y);
  TPvPreview* p = Preview();
  if (p->OnMouseUp) p->OnMouseUp(p, Button, Shift, X - kGap, Y - kGap);
  if (p->OnPageMouseUp) p->OnPageMouseUp(p, Button, Shift, ToUnits(X - kGap), ToUnits(Y - kGap));
  if (state_ == PvCrDragZoom) {
    int w = std::abs(x2_ - x1_), h = std::abs(y2_ - y1_);
    banding_ = false;
    Invalidate();
    // A click without a drag has no rectangle to zoom to.
    if (w > 0 && h > 0 && Width() > 2 * kGap && Height() > 2 * kGap) {
      // Fraction of the page where the band's left edge sits: a band starting at 120 in an image
      // 540 wide gives (120 - 20) / 500 = 0.2.
      Extended fx = Extended(std::min(x1_, x2_) - kGap) / (Width() - 2 * kGap);
      Extended fy = Extended(std::min(y1_, y2_) - kGap) / (Height() - 2 * kGap);
      // The smaller ratio makes the whole band fit. With a client of 600 by 400 and a band of 150
      // by 200, min(2, 4) = 2, so zoom 100 becomes 200.
      Extended factor = MinF(Extended(p->ClientHeight()) / h, Extended(p->ClientWidth()) / w);
      p->SetZoom(PvRound(p->Zoom() * factor));
      // The new scroll position is the same fraction of the new range, plus the gap.
      p->HorzScrollBar()->SetPosition(PvRound(p->HorzScrollBar()->Range() * fx) + kGap);
      p->VertScrollBar()->SetPosition(PvRound(p->VertScrollBar()->Range() * fy) + kGap);
    }
  }
  // Any release ends panning and zoom states; the cursor is then chosen afresh from the keys.
  rightButton_ = false;
  state_ = PvCrDefault;
  ReadKeys(Shift);
  SetCursor();
}

void TPvPageImage::Paint() {
  TPvCustomPage::Paint();
  if (!banding_) return;
  TCanvas& c = *Canvas();
  // A dotted, inverting pen draws the band. The mode goes back to copy so later painting on this
  // canvas is not inverted.
  c.Pen()->SetStyle(psDot);
  c.Pen()->SetColor(clBlack);
  c.Pen()->SetWidth(1);
  c.Pen()->SetMode(pmNot);
  c.Brush()->SetStyle(bsClear);
  TRect r = RubberBand();
  c.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  c.Pen()->SetMode(pmCopy);
}
