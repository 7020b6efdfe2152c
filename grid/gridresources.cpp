// Each picture is painted once, on first use, with the same sizes the
// resources have always had: 20 x 20 and 16 x 16 check boxes, 16 x 16 radio
// buttons and node glyphs, 9 x 6 spin arrows, 26 x 26 panning marks.
#include "grid/gridresources.h"

#include <QPainter>
#include <QPainterPath>
#include <mutex>

#include "platform/core/sysutils.h"
#include "platform/gui/resources.h"

namespace grid {
namespace {

// The see-through colour, in every picture's top-left corner.
const QColor kKey(255, 0, 255);

// Each bitmap starts as a solid field of the key colour, so every pixel the painter leaves alone,
// the top-left corner included, reads as transparent.
QImage Blank(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(kKey);
  return image;
}

// csKyv boxes are 20 x 20 with a rounded frame; csWinXP boxes 16 x 16 with a square one.
QImage CheckBox(bool kyv, bool checked, bool enabled) {
  // The style picks the box: 14 x 14 at offset 3 in the 20-pixel image, or 13 x 13 at offset 1 in
  // the 16-pixel one. Disabled boxes take grey frame, mark and fill in either style.
  int size = kyv ? 20 : 16;
  QImage image = Blank(size, size);
  QPainter p(&image);
  QColor frame =
      enabled ? (kyv ? QColor(0x4A, 0x6E, 0xA9) : QColor(0x1C, 0x51, 0x80)) : QColor(0xA0, 0xA0, 0xA0);
  QColor mark =
      enabled ? (kyv ? QColor(0x20, 0x40, 0x90) : QColor(0x21, 0xA1, 0x21)) : QColor(0x9A, 0x9A, 0x9A);
  QRect box = kyv ? QRect(3, 3, 14, 14) : QRect(1, 1, 13, 13);
  QLinearGradient fill(box.topLeft(), box.bottomRight());
  fill.setColorAt(0, enabled ? QColor(0xDC, 0xDC, 0xD7) : QColor(0xF0, 0xF0, 0xF0));
  fill.setColorAt(1, Qt::white);
  if (kyv) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(frame, 1));
    p.setBrush(fill);
    // Moving the rectangle in by half a pixel puts the 1-pixel antialiased frame on pixel centres,
    // so it does not smear across two pixels.
    p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  } else {
    p.fillRect(box, fill);
    p.setPen(frame);
    // Shrinking by one makes the outline cover the same 13 x 13 pixels as the fill, because a
    // pen-drawn rectangle reaches one pixel past its width and height.
    p.drawRect(box.adjusted(0, 0, -1, -1));
  }
  if (checked) {
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    QPointF o = box.topLeft();
    // The tick is laid out on a 13-unit grid and scaled to the box. For the 13-pixel box s is 1;
    // for the 14-pixel box it is about 1.08. The path and the 2 * s pen grow together.
    double s = box.width() / 13.0;
    path.moveTo(o + QPointF(3 * s, 6.5 * s));
    path.lineTo(o + QPointF(5.5 * s, 9 * s));
    path.lineTo(o + QPointF(10 * s, 3.5 * s));
    p.setPen(QPen(mark, 2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  }
  return image;
}

// Radio buttons are 16 x 16 in both styles; the style only changes the colours, and selected adds
// a 6-pixel dot centred in the 12-pixel circle.
QImage Radio(bool kyv, bool selected, bool enabled) {
  QImage image = Blank(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  QColor frame =
      enabled ? (kyv ? QColor(0x4A, 0x6E, 0xA9) : QColor(0x1C, 0x51, 0x80)) : QColor(0xA0, 0xA0, 0xA0);
  QColor dot =
      enabled ? (kyv ? QColor(0x20, 0x40, 0x90) : QColor(0x21, 0xA1, 0x21)) : QColor(0x9A, 0x9A, 0x9A);
  QRadialGradient fill(QPointF(6, 6), 9);
  fill.setColorAt(0, Qt::white);
  fill.setColorAt(1, enabled ? QColor(0xD6, 0xD6, 0xCE) : QColor(0xEE, 0xEE, 0xEE));
  p.setPen(QPen(frame, 1));
  p.setBrush(fill);
  p.drawEllipse(QRectF(1.5, 1.5, 12, 12));
  if (selected) {
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(QRectF(4.5, 4.5, 6, 6));
  }
  return image;
}

// A leaf: a green leaf shape, with a minus (expanded) or plus (contracted) box.
QImage Leaf(bool open) {
  QImage image = Blank(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath leaf;
  leaf.moveTo(3, 13);
  leaf.cubicTo(3, 5, 8, 2, 14, 2);
  leaf.cubicTo(14, 8, 10, 13, 3, 13);
  p.setPen(QPen(QColor(0x2E, 0x7D, 0x32), 1));
  p.setBrush(open ? QColor(0x81, 0xC7, 0x84) : QColor(0xC5, 0xE1, 0xA5));
  p.drawPath(leaf);
  // Antialiasing is off for the expand box so its lines stay crisp; the 6 x 6 outline spans 7
  // pixels and matches the 7 x 7 white fill. The horizontal stroke is the minus, and a closed node
  // adds the vertical one for a plus.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRect(1, 8, 7, 7), Qt::white);
  p.setPen(QColor(0x40, 0x40, 0x40));
  p.drawRect(QRect(1, 8, 6, 6));
  p.drawLine(3, 11, 5, 11);
  if (!open) p.drawLine(4, 10, 4, 12);
  return image;
}

QImage Spin(bool up) {
  QImage image = Blank(9, 6);
  QPainter p(&image);
  // Rows of width 1, 3, 5 and 7 are centred on column 4. For up, row 1 holds the single pixel and
  // row 4 the widest, so the triangle points up; down stacks them from row 4 to row 1.
  for (int i = 0; i < 4; ++i) {
    int y = up ? 1 + i : 4 - i;
    p.fillRect(QRect(4 - i, y, 2 * i + 1, 1), Qt::black);
  }
  return image;
}

// The panning mark: a grey disc with arrows for the directions it pans in.
void Arrow(QPainter& p, QPointF tip, QPointF dir) {
  // side is dir turned a quarter turn, so the triangle's tip sits at tip, with a 7-pixel base 4
  // pixels back along dir.
  QPointF side(-dir.y(), dir.x());
  QPolygonF tri;
  tri << tip << tip - dir * 4 + side * 3.5 << tip - dir * 4 - side * 3.5;
  p.drawPolygon(tri);
}

QImage PanMark(bool horizontal, bool vertical) {
  QImage image = Blank(26, 26);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
  p.setBrush(QColor(0xF4, 0xF4, 0xF4));
  p.drawEllipse(QRectF(1.5, 1.5, 22, 22));
  p.setBrush(Qt::black);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(11, 11, 3, 3));
  if (vertical) {
    Arrow(p, QPointF(12.5, 3.5), QPointF(0, -1));
    Arrow(p, QPointF(12.5, 21.5), QPointF(0, 1));
  }
  if (horizontal) {
    Arrow(p, QPointF(3.5, 12.5), QPointF(-1, 0));
    Arrow(p, QPointF(21.5, 12.5), QPointF(1, 0));
  }
  return image;
}

// Cursors 8000..8008: the dead-zone mark, then the eight pan directions.
QImage PanCursor(int dx, int dy) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::black);
  p.drawEllipse(QRectF(13.5, 13.5, 5, 5));
  if (dx == 0 && dy == 0) {
    Arrow(p, QPointF(16, 4), QPointF(0, -1));
    Arrow(p, QPointF(16, 28), QPointF(0, 1));
    Arrow(p, QPointF(4, 16), QPointF(-1, 0));
    Arrow(p, QPointF(28, 16), QPointF(1, 0));
  } else {
    QPointF dir(dx, dy);
    // Diagonals are scaled to unit length so every tip lands 13 pixels from the centre; for (1, 1)
    // that is about (25.2, 25.2).
    if (dx != 0 && dy != 0) dir /= 1.4142;
    Arrow(p, QPointF(16, 16) + dir * 13, dir);
  }
  return image;
}

}  // namespace

void RegisterGridResources() {
  static std::once_flag once;
  // call_once keeps repeated or concurrent calls from registering any name twice.
  std::call_once(once, [] {
    for (int i = 0; i < 8; ++i) {
      // For i = 0 to 3 the box uses the 20-pixel style. Even indices are checked or selected, and
      // indices with i % 4 below 2 are enabled. So i = 6 gives "ZGCHK07": 16-pixel style, checked
      // and disabled.
      bool kyv = i < 4, checked = i % 2 == 0, enabled = i % 4 < 2;
      AnsiString n = IntToStr(i + 1);
      gui::RegisterBitmapResource("ZGCHK0" + n, [=] { return CheckBox(kyv, checked, enabled); });
      gui::RegisterBitmapResource("ZGRAD0" + n, [=] { return Radio(kyv, checked, enabled); });
    }
    gui::RegisterBitmapResource("ZGLEAFOPEN", [] { return Leaf(true); });
    gui::RegisterBitmapResource("ZGLEAFCLOSE", [] { return Leaf(false); });
    gui::RegisterBitmapResource("ZGSPINUP", [] { return Spin(true); });
    gui::RegisterBitmapResource("ZGSPINDOWN", [] { return Spin(false); });
    gui::RegisterBitmapResource("INTLI1", [] { return PanMark(true, true); });
    gui::RegisterBitmapResource("INTLI2", [] { return PanMark(true, false); });
    gui::RegisterBitmapResource("INTLI3", [] { return PanMark(false, true); });
    // Row k becomes cursor 8000 + k. Row 0, (0, 0), is the four-arrow mark; the rest point down,
    // left, right, up, up-right, up-left, down-right and down-left, with y growing downwards.
    static const int kDirs[9][2] = {{0, 0},  {0, 1},   {-1, 0}, {1, 0}, {0, -1},
                                    {1, -1}, {-1, -1}, {1, 1},  {-1, 1}};
    for (int i = 0; i < 9; ++i) {
      int dx = kDirs[i][0], dy = kDirs[i][1];
      // 16, 16 is the centre of the 32 x 32 image, where the dot is drawn.
      gui::RegisterCursorResource(
          8000 + i, [=] { return PanCursor(dx, dy); }, 16, 16);
    }
  });
}

}  // namespace grid
