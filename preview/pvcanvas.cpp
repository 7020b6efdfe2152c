#include "preview/pvcanvas.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/gui/dashpieces.h"
#include "platform/gui/dialogs.h"

void PrintBitmap(TCanvas& Canvas, const TRect& Rect, TBitmap& Bitmap) {
  if (Bitmap.Empty() || !Canvas.Handle()) return;
  // Device-independent bits: the pixels as they are, without transparency.
  Canvas.Handle()->drawImage(QRect(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top),
                             Bitmap.Image(), QRect(0, 0, Bitmap.Width(), Bitmap.Height()));
}

void ShowPvError(const TObject* Sender, const AnsiString& Msg) {
  AnsiString text = (Sender ? Sender->ClassName() : AnsiString()) + " Error...\r\r" + Msg;
  MessageDlg(text, mtInformation, {mbOK}, 0);
}

namespace pvcanvas {

namespace {

struct DashState {
  TPvDashPattern pattern{1, 1, 1, 1};
  TPvDashPattern counters{1, 1, 1, 1};
  int index = 0;
  TColor colours[2] = {clBlack, GapMarker};
  int selector = 0;
  TPoint current;
  TPoint boundary;  // where the running dash or gap began
};

DashState state;

// The widest pen whose dashes the painter draws from a pattern in its widths.
constexpr int kPatternPenWidth = 4096;

// MulDiv as the system computes it: the product in 64 bits, rounded half
// away from zero.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t p = int64_t(a) * b;
  int64_t q = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
  return int32_t((p < 0) != (c < 0) ? -q : q);
}

int32_t ToDevicePixels(const TCanvas& canvas, int32_t tenthsMm) {
  int res = GetDeviceCaps(canvas, VERTRES), size = GetDeviceCaps(canvas, VERTSIZE);
  int32_t px = res > 0 && size > 0 ? MulDiv(tenthsMm, res, size * 10)
                                   : MulDiv(tenthsMm, GetDeviceCaps(canvas, LOGPIXELSY), 254);
  return px < 1 ? 1 : px;
}

}  // namespace

TPoint CurrentPoint() {
  return state.current;
}

void Reset(TCanvas& Canvas) {
  state.index = 0;
  state.selector = 0;
  state.counters = state.pattern;
  state.colours[0] = Canvas.Pen()->Color();
  state.colours[1] = GapMarker;
  state.boundary = state.current;
}

void MoveTo(TCanvas& Canvas, int X, int Y) {
  Canvas.MoveTo(X, Y);
  state.current = TPoint{X, Y};
  Reset(Canvas);
}

void LineTo(TCanvas& Canvas, int X, int Y, const TPvDashPattern& Pattern) {
  for (size_t i = 0; i < 4; ++i) state.pattern[i] = ToDevicePixels(Canvas, Pattern[i]);
  Reset(Canvas);
  Inter(Canvas, X, Y);
}

namespace {

// The stepper's walk from a start point: where it stands after k steps and
// its error term there. After every k the minor axis has moved
// floor(k * m / M) times.
struct Walk {
  TPoint start;
  int64_t M, m;
  bool majorY;
  int stepX, stepY;
  TPoint At(int64_t k, int64_t* error = nullptr) const {
    using Wide = unsigned __int128;
    int64_t j = int64_t(Wide(k) * Wide(m) / Wide(M));
    if (error) *error = M - int64_t((__int128)(k)*m - (__int128)(j)*M);
    int64_t major = k, minor = j;
    int64_t x = start.X + (majorY ? minor : major) * stepX;
    int64_t y = start.Y + (majorY ? major : minor) * stepY;
    return TPoint{int(x), int(y)};
  }
  // The first k in 0..M for which pred holds, pred being false up to some
  // k and true from there on; M + 1 when it never holds.
  template <typename Pred>
  int64_t FirstTrue(Pred pred) const {
    int64_t lo = 0, hi = M + 1;
    while (lo < hi) {
      int64_t mid = lo + (hi - lo) / 2;
      if (pred(At(mid))) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }
};

// The pixels a wide pen with round caps fills for one dash of the given
// length along an axis, as rectangles about the pixel where the dash
// begins: the painter strokes the dash once on a small image, and moved by
// whole pixels its rasterizer covers the same pixels. (The outline of a pen
// two pixels wide runs through pixel centres about the dash's ends; which
// of those it covers in place follows from rounding that changes along the
// page, so there a lone pixel at a cap may differ.)
std::vector<QRect> DashPixels(int width, int length, int stepX, int stepY) {
  const int margin = width / 2 + 2;
  const QSize size(stepX ? length + 2 * margin + 1 : 2 * margin + 1,
                   stepY ? length + 2 * margin + 1 : 2 * margin + 1);
  const QPoint origin(stepX < 0 ? size.width() - 1 - margin : margin,
                      stepY < 0 ? size.height() - 1 - margin : margin);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    QPen pen(Qt::black);
    pen.setWidth(width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const QPointF a(origin.x() + 0.5, origin.y() + 0.5);
    p.drawLine(a, a + QPointF(double(stepX) * length, double(stepY) * length));
  }
  // Rows of the same runs go into one rectangle each run.
  std::vector<QRect> rects;
  std::vector<std::pair<int, int>> runs, open;
  size_t first = 0;  // rects of the rows now open
  for (int y = 0; y <= size.height(); ++y) {
    runs.clear();
    if (y < size.height()) {
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < size.width();) {
        if (!qAlpha(line[x])) {
          ++x;
          continue;
        }
        const int begin = x;
        while (x < size.width() && qAlpha(line[x])) ++x;
        runs.emplace_back(begin, x);
      }
    }
    if (runs == open) {
      for (size_t i = first; i < rects.size(); ++i) rects[i].setBottom(y - origin.y());
      continue;
    }
    first = rects.size();
    for (auto [begin, end] : runs)
      rects.emplace_back(QPoint(begin - origin.x(), y - origin.y()), QSize(end - begin, 1));
    open = runs;
  }
  return rects;
}

// Dashes along an axis on an image or a widget: each dash is the first one
// moved by whole pixels, so all of them are filled as its rectangles in one
// call, where the painter's dashed pen strokes a round-capped outline per
// dash at many times the cost of the solid line. The whole dashes that
// reach into [from, to) are filled; what they hold beyond lies outside the
// device or the clip. False where this cannot stand for the stroke: a
// slanting line, a painter that scales or blends edges, a vector device
// (whose dashed pen is one line), or a pen or dash so large that stroking
// costs less than the rectangles.
bool FillAxisDashes(QPainter& painter, const Walk& w, int64_t from, int64_t to, int width, TColor colour) {
  constexpr int kWidestPen = 64, kLongestDash = 1024;
  if (w.m != 0 || width > kWidestPen || !painter.paintEngine() ||
      painter.paintEngine()->type() != QPaintEngine::Raster || painter.testRenderHint(QPainter::Antialiasing))
    return false;
  const QTransform t = painter.combinedTransform();
  if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
    return false;
  for (size_t e : {size_t(0), size_t(2)})
    if (state.pattern[e] > kLongestDash) return false;
  const int stepX = w.majorY ? 0 : w.stepX, stepY = w.majorY ? w.stepY : 0;
  const std::vector<QRect> first = DashPixels(width, state.pattern[0], stepX, stepY);
  const std::vector<QRect> second =
      state.pattern[2] == state.pattern[0] ? first : DashPixels(width, state.pattern[2], stepX, stepY);
  const int64_t period = int64_t(state.pattern[0]) + state.pattern[1] + state.pattern[2] + state.pattern[3];
  const int64_t secondAt = int64_t(state.pattern[0]) + state.pattern[1];
  std::vector<QRect> all;
  auto fill = [&](int64_t begin, int32_t length, const std::vector<QRect>& rects) {
    if (begin + length <= from || begin >= to) return;
    const TPoint at = w.At(begin);
    for (const QRect& r : rects) all.push_back(r.translated(at.X, at.Y));
  };
  for (int64_t start = from / period * period; start < to; start += period) {
    fill(start, state.pattern[0], first);
    fill(start + secondAt, state.pattern[2], second);
  }
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(ToQColor(colour));
  painter.drawRects(all.data(), int(all.size()));
  painter.restore();
  return true;
}

// Pens wider than a pixel, and any pen in a recording, draw the dashes with
// the painter's own pattern: the line from the start to where the last
// whole dash or gap ends (as far as the stepper would have drawn), on a
// device only the part that can show (the pattern's phase carried to where
// it begins; along an axis on a raster device the same dashes filled), in a
// recording whatever its length (in pieces of thousands of dashes). The pattern's pixels count steps along
// the major axis, so along a slanting line they stretch. The stepper's state afterwards is the one its walk
// would have left.
void PatternLine(TCanvas& Canvas, const Walk& w, TPoint end, bool recording) {
  int64_t period = 0;
  for (int32_t e : state.pattern) period += e;
  int64_t rest = w.M % period;
  size_t open = 0;
  while (rest >= state.pattern[open]) rest -= state.pattern[open++];
  const int64_t drawn = w.M - rest;
  const TPoint last = w.At(drawn);
  QPainter* painter = Canvas.Handle();
  const int width = std::max(1, Canvas.Pen()->Width());
  int64_t from = 0, to = drawn;
  if (!recording) {
    QRectF area = painter->worldTransform().inverted().mapRect(
        QRectF(0, 0, painter->device()->width(), painter->device()->height()));
    if (painter->hasClipping()) area &= painter->clipBoundingRect();
    const double pad = width + 2;
    const double x0 = area.left() - pad, x1 = area.right() + pad, y0 = area.top() - pad,
                 y1 = area.bottom() + pad;
    auto before = [&](TPoint p) {
      return (w.stepX > 0 ? p.X < x0 : p.X > x1) || (w.stepY > 0 ? p.Y < y0 : p.Y > y1);
    };
    auto after = [&](TPoint p) {
      return (w.stepX > 0 ? p.X > x1 : p.X < x0) || (w.stepY > 0 ? p.Y > y1 : p.Y < y0);
    };
    from = w.FirstTrue([&](TPoint p) { return !before(p); });
    to = std::min(drawn, w.FirstTrue(after));
  }
  if (from < to && (recording || !FillAxisDashes(*painter, w, from, to, width, state.colours[0]))) {
    const double stretch = std::hypot(double(last.X) - w.start.X, double(last.Y) - w.start.Y) / double(drawn);
    QPen pen(ToQColor(state.colours[0]));
    pen.setWidth(width);
    pen.setCapStyle(width > 1 ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    QList<qreal> dashes;
    for (int32_t e : state.pattern) dashes << e * stretch / width;
    pen.setDashPattern(dashes);
    pen.setDashOffset(double(from % period) * stretch / width);
    const double o = width > 1 ? 0.5 : 0.0;
    const TPoint a = w.At(from), b = w.At(to);
    painter->save();
    painter->setPen(pen);
    DrawDashedPieces(*painter, QPointF(a.X + o, a.Y + o), QPointF(b.X + o, b.Y + o),
                     double(period) * stretch);
    painter->restore();
  }
  state.counters = state.pattern;
  for (size_t e = 0; e < open; ++e) state.counters[e] = 0;
  state.counters[open] = int32_t(state.pattern[open] - rest);
  state.index = int(open);
  state.selector = int(open % 2);
  state.boundary = last;
  state.current = end;
  Canvas.MoveTo(last.X, last.Y);
}

}  // namespace

void Inter(TCanvas& Canvas, int X, int Y) {
  const int64_t dX = int64_t(X) - state.current.X, dY = int64_t(Y) - state.current.Y;
  Walk w;
  w.start = state.current;
  w.majorY = std::llabs(dX) < std::llabs(dY);
  w.M = w.majorY ? std::llabs(dY) : std::llabs(dX);
  w.m = w.majorY ? std::llabs(dX) : std::llabs(dY);
  w.stepX = dX >= 0 ? 1 : -1;
  w.stepY = dY >= 0 ? 1 : -1;
  if (w.M == 0) return;
  QPainter* painter = Canvas.Handle();
  const bool fresh = state.index == 0 && state.selector == 0 && state.boundary == state.current &&
                     state.counters == state.pattern;
  const bool recording = painter && painter->device() && painter->device()->devType() == QInternal::Picture;
  // Pixel-wide pens on a device keep the stepper's exact pixels; so do pens
  // too wide for a pattern in their widths, and pens that combine with
  // what is drawn rather than paint over it.
  const int penWidth = Canvas.Pen()->Width();
  if (fresh && !Canvas.PathOpen() && painter && painter->device() && Canvas.Pen()->Mode() == pmCopy &&
      (recording || (penWidth > 1 && penWidth <= kPatternPenWidth))) {
    PatternLine(Canvas, w, TPoint{X, Y}, recording);
    return;
  }

  // A line can run far beyond the device (its ends come from a document).
  // Steps that lie well outside it draw nothing anyone sees, and every P
  // steps the pattern is where it was, so whole periods out there are
  // jumped over: before the line comes near the device, and once it has
  // left it for good and the running entry began outside. What lies on the
  // device is drawn exactly as before, and the walk ends where it did.
  int64_t period = 0;
  for (int32_t e : state.pattern) period += e;
  const int64_t width = GetDeviceCaps(Canvas, HORZRES), height = GetDeviceCaps(Canvas, VERTRES);
  const bool skipping = width > 0 && height > 0 && state.boundary == state.current;
  int64_t enter = 0, leave = w.M + 1;
  if (skipping) {
    const int64_t pad = std::llabs(int64_t(Canvas.Pen()->Width())) + period;
    const int64_t x0 = -width - pad, x1 = 2 * width + pad, y0 = -height - pad, y1 = 2 * height + pad;
    auto before = [&](TPoint p) {
      return (w.stepX > 0 ? p.X < x0 : p.X > x1) || (w.stepY > 0 ? p.Y < y0 : p.Y > y1);
    };
    auto after = [&](TPoint p) {
      return (w.stepX > 0 ? p.X > x1 : p.X < x0) || (w.stepY > 0 ? p.Y > y1 : p.Y < y0);
    };
    enter = w.FirstTrue([&](TPoint p) { return !before(p); });
    leave = w.FirstTrue(after);
  }
  int64_t k = 0, error = w.M, boundaryK = 0;
  auto jump = [&](int64_t periods) {
    k += periods * period;
    boundaryK += periods * period;
    state.current = w.At(k, &error);
    state.boundary = w.At(boundaryK);
  };
  if (skipping && enter > period) jump((enter - 1) / period);
  while (k < w.M) {
    if (skipping && k >= leave && boundaryK >= leave && w.M - k >= period) {
      jump((w.M - k) / period);
      if (k >= w.M) break;
    }
    ++k;
    error -= w.m;
    if (error < 1) {
      if (w.majorY) {
        state.current.X += w.stepX;
      } else {
        state.current.Y += w.stepY;
      }
      error += w.M;
    }
    if (w.majorY) {
      state.current.Y += w.stepY;
    } else {
      state.current.X += w.stepX;
    }
    if (--state.counters[size_t(state.index)] > 0) continue;
    state.index = (state.index + 1) % 4;
    if (state.index == 0) state.counters = state.pattern;
    if (state.colours[state.selector] != GapMarker) {
      Canvas.MoveTo(state.boundary.X, state.boundary.Y);
      Canvas.LineTo(state.current.X, state.current.Y);
    } else {
      Canvas.MoveTo(state.current.X, state.current.Y);
    }
    state.selector ^= 1;
    if (state.selector == 0) Canvas.Pen()->SetColor(state.colours[0]);
    state.boundary = state.current;
    boundaryK = k;
  }
}

}  // namespace pvcanvas
