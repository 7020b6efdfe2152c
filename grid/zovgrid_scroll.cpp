// The grid's scroll bars: the standard, flat or Encarta look (drawn by the
// toolkit's style sheets, since there are no flat scroll-bar functions to
// ask), their colour and width, the hint that names the row or column while
// the thumb is dragged, scrolling while dragging (ScrollSynch, or the class
// library's goThumbTracking) or at the release, the repaint of a fixed
// background picture, and what follows a change of the row or column count.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "grid/cellgraphic.h"
#include "grid/paintdata.h"
#include "grid/zovgrid.h"
#include "platform/gui/textdraw.h"

using gridpaint::PaintData;

namespace {

QScrollBar* Bar(const TRirIrovevEdod* g, bool vertical) {
  QAbstractScrollArea* area = g->ScrollArea();
  if (!area) return nullptr;
  return vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
}

QString Css(TColor c) {
  const TColor rgb = ColorToRGB(c);
  return QString("#%1%2%3")
      .arg(rgb & 0xFF, 2, 16, QChar('0'))
      .arg((rgb >> 8) & 0xFF, 2, 16, QChar('0'))
      .arg((rgb >> 16) & 0xFF, 2, 16, QChar('0'));
}

// The flat look: no 3-D edges, a plain thumb on a track of the bar colour;
// the Encarta look raises the buttons and the thumb while the mouse is over
// them.
QString FlatSheet(bool vertical, bool encarta, TColor track, int width) {
  const QString o = vertical ? "vertical" : "horizontal";
  const QString size = vertical ? QString("width: %1px;").arg(width) : QString("height: %1px;").arg(width);
  const QString button = vertical ? QString("height: %1px;").arg(width) : QString("width: %1px;").arg(width);
  const QString margin =
      vertical ? QString("margin: %1px 0 %1px 0;").arg(width) : QString("margin: 0 %1px 0 %1px;").arg(width);
  const QString face = Css(clBtnFace), shadow = Css(clBtnShadow), text = Css(clBtnText);
  QString s;
  s += QString("QScrollBar:%1 { %2 background: %3; border: none; %4 }\n").arg(o, size, Css(track), margin);
  s += QString("QScrollBar::handle:%1 { background: %2; border: 1px solid %3; min-%4: 8px; }\n")
           .arg(o, face, shadow, vertical ? "height" : "width");
  s += QString(
           "QScrollBar::add-line:%1, QScrollBar::sub-line:%1 { %2 background: %3; border: 1px solid %4; "
           "subcontrol-origin: margin; }\n")
           .arg(o, button, face, shadow);
  s +=
      QString("QScrollBar::add-line:%1 { subcontrol-position: %2; }\n").arg(o, vertical ? "bottom" : "right");
  s += QString("QScrollBar::sub-line:%1 { subcontrol-position: %2; }\n").arg(o, vertical ? "top" : "left");
  s += QString(
           "QScrollBar::up-arrow:%1, QScrollBar::down-arrow:%1, QScrollBar::left-arrow:%1, "
           "QScrollBar::right-arrow:%1 { width: 3px; height: 3px; background: %2; }\n")
           .arg(o, text);
  s += QString("QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: none; }\n").arg(o);
  if (encarta) {
    s += QString(
             "QScrollBar::handle:%1:hover, QScrollBar::add-line:%1:hover, QScrollBar::sub-line:%1:hover "
             "{ border: 2px outset %2; }\n")
             .arg(o, face);
  } else {
    s += QString("QScrollBar::handle:%1 { border: none; }\n").arg(o);
  }
  return s;
}

void ApplySheet(QScrollBar* bar, const QString& sheet) {
  if (bar && bar->styleSheet() != sheet) bar->setStyleSheet(sheet);
}

}  // namespace

// ---- properties

TScrollType TRirIrovevEdod::ScrollType() const {
  return PD()->scrollType;
}

void TRirIrovevEdod::SetScrollType(TScrollType Value) {
  PaintData* pd = PD();
  if (Value != pd->scrollType) {
    pd->scrollType = Value;
    // Proportional thumbs keep the styled bars even with the normal look.
    pd->flatBars = Value != ssNormal || pd->scrollProportional;
  }
  FlatUpdate();
}

TColor TRirIrovevEdod::ScrollColor() const {
  return PD()->scrollColor;
}

void TRirIrovevEdod::SetScrollColor(TColor Value) {
  PD()->scrollColor = Value;
  FlatUpdate();
}

int TRirIrovevEdod::ScrollWidth() const {
  if (PD()->scrollWidth <= 0)
    PD()->scrollWidth = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return PD()->scrollWidth;
}

void TRirIrovevEdod::SetScrollWidth(int Value) {
  // A bar narrower than a pixel could not be used; one wider than the grid makes no sense.
  PD()->scrollWidth = std::clamp(Value, 1, 200);
  FlatUpdate();
}

bool TRirIrovevEdod::ScrollProportional() const {
  return PD()->scrollProportional;
}

void TRirIrovevEdod::SetScrollProportional(bool Value) {
  PaintData* pd = PD();
  pd->scrollProportional = Value;
  pd->flatBars = Value || pd->scrollType != ssNormal;
  FlatUpdate();
}

bool TRirIrovevEdod::FlatBarsActive() const {
  return PD()->flatBars;
}

// The toolkit's thumbs are always as long as the share of rows in view, so
// proportional thumbs need nothing more; the flat and Encarta looks, the
// colour and the width are style sheets on the two bars.
void TRirIrovevEdod::FlatUpdate() {
  UpdateVScrollBar();
  UpdateHScrollBar();
}

void TRirIrovevEdod::UpdateScrollBar(bool Vertical) {
  PaintData* pd = PD();
  const bool styled = pd->flatBars && pd->scrollType != ssNormal;
  const TColor track = pd->scrollColor == clNone ? clScrollBar : pd->scrollColor;
  ApplySheet(Bar(this, Vertical),
             styled ? FlatSheet(Vertical, pd->scrollType == ssEncarta, track, ScrollWidth()) : "");
}

void TRirIrovevEdod::UpdateVScrollBar() {
  UpdateScrollBar(true);
}

void TRirIrovevEdod::UpdateHScrollBar() {
  UpdateScrollBar(false);
}

void TRirIrovevEdod::UpdateFooter() {
  FooterChanged();
}

// ---- scrolling

AnsiString TRirIrovevEdod::ScrollHintFor(bool Vertical, int Index) {
  AnsiString text = (Vertical ? "Row : " : "Col : ") + IntToStr(Index);
  if (OnScrollHint) OnScrollHint(this, Index, text);
  return text;
}

AnsiString TRirIrovevEdod::ScrollHintText(bool Vertical, int Pos) {
  const int n = Vertical ? MulDiv(Pos, RowCountEx() - VisibleRowCount() - FixedRowsEx(), 127) + FixedRowsEx()
                         : MulDiv(Pos, ColCountEx() - VisibleColCount() - FixedColsEx(), 127) + FixedColsEx();
  return ScrollHintFor(Vertical, n);
}

bool TRirIrovevEdod::ScrollHintShowing() const {
  return PD()->scrollHintShowing;
}

void TRirIrovevEdod::ScrollBarMoved(bool Vertical, int Pos) {
  PaintData* pd = PD();
  QScrollBar* bar = Bar(this, Vertical);
  // The toolkit's bar counts the first scrollable row or column itself, so
  // the thumb's place is the index the hint names.
  const bool tracking = bar && bar->isSliderDown();
  const TScrollHintType hints = ScrollHints();
  if (tracking && (hints == shBoth || hints == (Vertical ? shVertical : shHorizontal))) {
    const AnsiString text = ScrollHintFor(Vertical, Pos);
    THTMLHintWindow* hint = SizingHint();
    TRect r = hint->CalcHintRect(100, text, nullptr);
    const QPoint at = QCursor::pos();
    OffsetRect(r, at.x() + 10, at.y());
    hint->SetColor(HintColor());
    hint->ActivateHint(r, text);
    pd->scrollHintShowing = true;
  }
  // Without synchronous scrolling the grid follows the thumb when it is let go.
  if (tracking && !ScrollSynch() && !Options().contains(goThumbTracking)) return;
  // A fixed background picture stays where it is while the cells move: the
  // cells under its corners before and after are painted again.
  TBackGround* bg = BackGround();
  const bool fixedPicture = !bg->Bitmap()->Empty() && bg->Display() == bdFixed;
  auto cornerCells = [&]() {
    TGridRect r{-1, -1, -1, -1};
    MouseToCell(bg->Left(), bg->Top(), r.Left, r.Top);
    MouseToCell(bg->Left() + bg->Bitmap()->Width(), bg->Top() + bg->Bitmap()->Height(), r.Right, r.Bottom);
    return r;
  };
  const TGridRect before = fixedPicture ? cornerCells() : TGridRect{};
  TBaseGrid::ScrollBarMoved(Vertical, Pos);
  if (fixedPicture && !tracking) {
    const TGridRect after = cornerCells();
    if (!(before == after)) {
      for (const TGridRect& r : {before, after})
        if (r.Left >= 0 && r.Top >= 0 && r.Right >= 0 && r.Bottom >= 0) RepaintRect(r);
    }
  }
  UpdateScrollBar(Vertical);
  if (Row() < RowCountEx() && HasCheckBox(RemapCol(Col()), Row())) HideEditor();
  if (!Vertical) UpdateFooter();
}

// The thumb was let go: the hint goes and the grid takes the thumb's place.
void TRirIrovevEdod::ScrollThumbReleased(bool Vertical) {
  PaintData* pd = PD();
  if (pd->scrollHintShowing) {
    if (pd->hint) pd->hint->Hide();
    pd->scrollHintShowing = false;
  }
  if (QScrollBar* bar = Bar(this, Vertical)) ScrollBarMoved(Vertical, bar->value());
}

void TRirIrovevEdod::InitScrollBars() {
  for (bool vertical : {true, false}) {
    QScrollBar* bar = Bar(this, vertical);
    if (!bar) continue;
    QObject::connect(bar, &QScrollBar::sliderReleased, bar,
                     [this, vertical] { gui::Guarded([&] { ScrollThumbReleased(vertical); }); });
  }
}

void TRirIrovevEdod::SizeChanged(int OldColCount, int OldRowCount) {
  if (!Parent()) {
    TBaseGrid::SizeChanged(OldColCount, OldRowCount);
    return;
  }
  if (ColumnSize()->Stretch()) StretchRightColumn();
  TBaseGrid::SizeChanged(OldColCount, OldRowCount);
  UpdateVScrollBar();
  UpdateHScrollBar();
  if (FixedFooters() >= 1 || FixedRightCols() >= 1) TBaseGrid::Invalidate();
}
