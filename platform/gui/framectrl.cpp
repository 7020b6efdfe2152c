// Drawn pixel by pixel in the classic colour scheme, so that the pictures do
// not depend on the desktop's style.
#include "platform/gui/framectrl.h"

#include <QPainter>
#include <algorithm>

namespace {

// Fills the inclusive run x1..x2 of row y; nothing is drawn when x2 is left of x1.
void HLine(QPainter* p, int x1, int x2, int y, TColor c) {
  if (x2 >= x1) p->fillRect(QRect(x1, y, x2 - x1 + 1, 1), ToQColor(c));
}

void VLine(QPainter* p, int x, int y1, int y2, TColor c) {
  if (y2 >= y1) p->fillRect(QRect(x, y1, 1, y2 - y1 + 1), ToQColor(c));
}

// One ring of a 3D edge around r (inclusive corners), then r shrinks by one.
void Ring(QPainter* p, QRect& r, TColor topLeft, TColor bottomRight, uint32_t flags) {
  // Top and left are drawn first, so the bottom and right lines overwrite the bottom-left and
  // top-right corner pixels with the bottom-right colour.
  if (flags & BF_TOP) HLine(p, r.left(), r.right(), r.top(), topLeft);
  if (flags & BF_LEFT) VLine(p, r.left(), r.top(), r.bottom(), topLeft);
  if (flags & BF_BOTTOM) HLine(p, r.left(), r.right(), r.bottom(), bottomRight);
  if (flags & BF_RIGHT) VLine(p, r.right(), r.top(), r.bottom(), bottomRight);
  // Only the sides that were drawn move inwards, so a second ring or the middle fill lands inside
  // this one.
  r.adjust(flags & BF_LEFT ? 1 : 0, flags & BF_TOP ? 1 : 0, flags & BF_RIGHT ? -1 : 0,
           flags & BF_BOTTOM ? -1 : 0);
}

void CheckMark(QPainter* p, const QRect& box, TColor c) {
  // Seven columns: down three, then up four, three pixels thick.
  int x = box.left() + (box.width() - 7) / 2, y = box.top() + (box.height() - 7) / 2 + 2;
  // dy runs 0, 1, 2, 1, 0, -1, -2, so the mark spans rows y-2 to y+4; the +2 in y keeps those
  // seven rows centred in the box.
  for (int i = 0; i < 7; ++i) {
    int dy = i < 3 ? i : 4 - i;
    VLine(p, x + i, y + dy, y + dy + 2, c);
  }
}

}  // namespace

bool DrawEdge(TCanvas* canvas, TRect& r, uint32_t edge, uint32_t flags) {
  QPainter* p = canvas ? canvas->Handle() : nullptr;
  if (!p || IsRectEmpty(r)) return false;
  p->save();
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  QRect q(r.Left, r.Top, r.Width(), r.Height());
  bool soft = flags & BF_SOFT;
  // The raised bit wins when both outer bits are set; the soft flag changes only the top-left
  // colour.
  if (edge & BDR_RAISEDOUTER)
    Ring(p, q, soft ? clBtnHighlight : cl3DLight, cl3DDkShadow, flags);
  else if (edge & BDR_SUNKENOUTER)
    Ring(p, q, soft ? cl3DDkShadow : clBtnShadow, clBtnHighlight, flags);
  if (edge & BDR_RAISEDINNER)
    Ring(p, q, soft ? cl3DLight : clBtnHighlight, clBtnShadow, flags);
  else if (edge & BDR_SUNKENINNER)
    Ring(p, q, soft ? clBtnShadow : cl3DDkShadow, cl3DLight, flags);
  if (flags & BF_MIDDLE) p->fillRect(q, ToQColor(clBtnFace));
  p->restore();
  // Back to exclusive edges around what is left inside the rings: {0,0,10,10} with EDGE_RAISED and
  // BF_RECT comes back as {2,2,8,8}.
  r = TRect{q.left(), q.top(), q.right() + 1, q.bottom() + 1};
  return true;
}

bool DrawFrameControl(TCanvas* canvas, const TRect& r, uint32_t type, uint32_t state) {
  QPainter* p = canvas ? canvas->Handle() : nullptr;
  // DFCS_BUTTONCHECK is zero, so a state with neither the push nor the radio bit draws a check
  // box.
  if (!p || type != DFC_BUTTON || IsRectEmpty(r)) return false;
  bool flat = state & DFCS_FLAT, inactive = state & DFCS_INACTIVE, checked = state & DFCS_CHECKED;
  p->save();
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (state & DFCS_BUTTONPUSH) {
    // A copy, since DrawEdge writes the shrunk rectangle back into its argument.
    TRect e = r;
    bool pushed = state & DFCS_PUSHED;
    if (flat) {
      p->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(clBtnFace));
      QRect q(r.Left, r.Top, r.Width(), r.Height());
      Ring(p, q, pushed ? clBtnShadow : clBtnHighlight, pushed ? clBtnHighlight : clBtnShadow, BF_RECT);
    } else {
      p->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(clBtnFace));
      if (pushed) {
        QRect q(r.Left, r.Top, r.Width(), r.Height());
        Ring(p, q, cl3DDkShadow, cl3DDkShadow, BF_RECT);
        Ring(p, q, clBtnShadow, clBtnShadow, BF_RECT);
      } else {
        DrawEdge(canvas, e, EDGE_RAISED, BF_RECT);
      }
    }
  } else if (state & DFCS_BUTTONRADIO) {
    // A 12-pixel circle: a sunken ring with a white (grey when inactive) face.
    int s = std::min(r.Width(), r.Height());
    QRect c(r.Left + (r.Width() - s) / 2, r.Top + (r.Height() - s) / 2, s, s);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    p->setBrush(ToQColor(flat ? clBtnShadow : clBtnShadow));
    p->drawEllipse(QRectF(c));
    p->setBrush(ToQColor(flat ? clBtnShadow : clBtnHighlight));
    // The highlight disc is moved one pixel down and right over the shadow disc, leaving shadow at
    // the top-left edge and highlight at the bottom-right.
    p->drawEllipse(QRectF(c).adjusted(1, 1, 0, 0));
    p->setBrush(ToQColor(inactive ? clBtnFace : clWindow));
    p->drawEllipse(QRectF(c).adjusted(2, 2, -1.5, -1.5));
    if (checked) {
      p->setBrush(ToQColor(inactive ? clBtnShadow : clWindowText));
      // The dot is inset by a quarter of the side: for s of 12, d is 3 and the dot is about 5.5
      // pixels across.
      double d = s / 4.0;
      p->drawEllipse(QRectF(c).adjusted(d + 0.5, d + 0.5, -d, -d));
    }
  } else {
    // A 13-pixel box: sunken frame, white (grey when inactive) face, check mark.
    int s = std::min({r.Width(), r.Height(), 13});
    QRect box(r.Left + (r.Width() - s) / 2, r.Top + (r.Height() - s) / 2, s, s);
    QRect q = box;
    if (flat) {
      Ring(p, q, clBtnShadow, clBtnShadow, BF_RECT);
    } else {
      Ring(p, q, clBtnShadow, clBtnHighlight, BF_RECT);
      // The two rings leave a face four pixels smaller than the box, 9 by 9 in a 13-pixel box,
      // with the check mark centred in it.
      Ring(p, q, cl3DDkShadow, cl3DLight, BF_RECT);
    }
    p->fillRect(q, ToQColor(inactive ? clBtnFace : clWindow));
    if (checked) CheckMark(p, q, inactive ? clBtnShadow : clWindowText);
  }
  // Ends the save above, so the antialiasing, pen, brush and composition mode set here do not stay
  // on the canvas's painter.
  p->restore();
  return true;
}
