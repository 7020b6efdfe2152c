#include "preview/pvcanvas.h"

#include <QPainter>
#include <cstdlib>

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

void Inter(TCanvas& Canvas, int X, int Y) {
  int dX = X - state.current.X, dY = Y - state.current.Y;
  bool majorY = std::abs(dX) < std::abs(dY);
  int M = majorY ? std::abs(dY) : std::abs(dX);
  int m = majorY ? std::abs(dX) : std::abs(dY);
  int stepX = dX >= 0 ? 1 : -1, stepY = dY >= 0 ? 1 : -1;
  if (M == 0) return;
  int error = M;
  for (int i = 0; i < M; ++i) {
    error -= m;
    if (error < 1) {
      if (majorY) {
        state.current.X += stepX;
      } else {
        state.current.Y += stepY;
      }
      error += M;
    }
    if (majorY) {
      state.current.Y += stepY;
    } else {
      state.current.X += stepX;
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
  }
}

}  // namespace pvcanvas
