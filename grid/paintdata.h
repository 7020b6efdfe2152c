// What the painting side of the grid keeps per grid: the image list, picture
// container and cache the cells refer to, the row indicator, text offset,
// glyphs of the in-cell controls, and the state of sizing, hints, anchors and
// panning between mouse moves.
#pragma once

#include <QImage>
#include <memory>
#include <vector>

#include "grid/cellgraphic.h"
#include "grid/floatfooter.h"
#include "grid/htmlhint.h"
#include "grid/picturecontainer.h"
#include "grid/zovgrid.h"
#include "platform/gui/pictures.h"

namespace gridpaint {

class PaintData {
 public:
  PaintData();
  ~PaintData();
  TImageList* gridImages = nullptr;
  TPictureContainer* pictureContainer = nullptr;
  std::unique_ptr<THTMLPictureCache> pictureCache;
  std::unique_ptr<TBitmap> rowIndicator;
  std::unique_ptr<TBitmap> checkedGlyph, unCheckedGlyph, radioOnGlyph, radioOffGlyph, expandGlyph,
      contractGlyph;
  TPoint xyOffset{2, 2};
  bool ctl3D = true;
  int visualStyles = -1;  // -1 until decided
  TColor urlColorNow = clBlue;
  uint32_t lastVAlignFlag = 0;
  bool stretching = false;

  std::unique_ptr<TFloatingFooter> footer;

  // Mouse move, sizing and hints.
  std::unique_ptr<THTMLHintWindow> hint;
  bool hintShowing = false;
  AnsiString lastAnchor;
  TCursor savedCursor = crDefault;
  TPoint hintCell{-1, -1};
  TGridRect lastSelection{};
  bool colSized = false, rowSized = false, resizing = false;
  std::vector<int> sizeStart;
  int sizingIndex = -1;

  // Wheel and panning.
  int wheelLines = 3;
  bool panning = false;
  TPoint panOrigin, panMouse;
  TIntelliPan panDirection = ipBoth;
  int panCursor = 0;
  QImage panMark;
  TPoint panMarkAt;
};

}  // namespace gridpaint
