/*
 * Holds the drawable object a grid cell may carry and releases it by kind when destroyed. SetAngle
 * turns the record into rotated text, and GetPictureSize fits a picture or file picture into a
 * cell by the stretch mode held in Value2. FreeGraphics nulls both pointers after freeing, so
 * calling it again frees nothing twice.
 */
#include "grid/cellgraphic.h"

#include <cmath>

#include "grid/zovobj.h"
#include "platform/core/stringlist.h"
#include "platform/gui/pictures.h"

TCellGraphic::~TCellGraphic() {
  FreeGraphics();
}

void TCellGraphic::FreeGraphics() {
  switch (Kind) {
    case ctBitmap:
    case ctRadio:
    case ctPicture:
    case ctFilePicture:
      if (OwnsGraphic) delete Graphic;
      break;
    case ctIcon:
      if (OwnsGraphic) delete Graphic2;
      break;
    case ctImages:
    case ctComment:
    case ctButton:
      delete Graphic;
      break;
    case ctBitButton:
      delete Graphic;
      delete Graphic2;
      break;
    default:
      break;
  }
  Graphic = Graphic2 = nullptr;
}

void TCellGraphic::SetAngle(int angle) {
  // The angle is cut to 16 bits before it is folded, so -90 gives 270 and 720 gives 360, since the
  // second loop stops at 360.
  auto a = static_cast<int16_t>(angle);
  int v = a;
  while (v < 0) v += 360;
  while (v > 360) v -= 360;
  Value2 = v;
  Kind = ctRotated;
}

void TCellGraphic::PictureSize(int& pw, int& ph) const {
  pw = ph = 0;
  if (Kind == ctPicture) {
    if (auto* p = dynamic_cast<TPicture*>(Graphic)) {
      pw = p->Width();
      ph = p->Height();
    }
  } else if (Kind == ctFilePicture) {
    if (auto* g = dynamic_cast<TFilePicture*>(Graphic)) {
      pw = g->Width();
      ph = g->Height();
    }
  }
}

// Index is taken once from each side as padding. For example, with StretchWithAspectRatio, a 200 x
// 50 picture in a 100 x 50 room gives rx 0.5 and ry 1, so the result is 100 x round(25.0), which
// is 25.
void TCellGraphic::GetPictureSize(int W, int H, int& PW, int& PH) const {
  if (Kind != ctPicture && Kind != ctFilePicture) return;
  int pw, ph;
  PictureSize(pw, ph);
  int rw = W - Index, rh = H - Index;
  double rx = pw < 1 ? 1.0 : static_cast<double>(rw) / pw;
  double ry = ph < 1 ? 1.0 : static_cast<double>(rh) / ph;
  auto round = [](double v) { return static_cast<int>(std::nearbyint(v)); };  // halves to even
  switch (static_cast<TStretchMode>(Value2)) {
    case noStretch:
      PW = pw;
      PH = ph;
      break;
    case Stretch:
      PW = rw;
      PH = rh;
      break;
    case StretchWithAspectRatio:
      if (rx >= ry) {
        PW = round(pw * ry);
        PH = rh;
      } else {
        PW = rw;
        PH = round(ph * rx);
      }
      break;
    case Shrink:
      if (pw <= rw && ph <= rh) {
        PW = pw;
        PH = ph;
      } else {
        PW = rw;
        PH = rh;
      }
      break;
    case ShrinkWithAspectRatio:
      if (pw <= rw && ph <= rh) {
        PW = pw;
        PH = ph;
      } else {
        rx = std::min(rx, 1.0);
        ry = std::min(ry, 1.0);
        if (rx < ry) {
          PW = rw;
          PH = round(ph * rx);
        } else {
          PW = round(pw * ry);
          PH = rh;
        }
      }
      break;
  }
}
