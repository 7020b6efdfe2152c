// What the painting side of the grid keeps per grid: the image list, picture
// container and cache the cells refer to, the row indicator, text offset,
// glyphs of the in-cell controls, and the state of sizing, hints, anchors and
// panning between mouse moves.
#pragma once

#include <QImage>
#include <QTextDocument>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "grid/cellgraphic.h"
#include "grid/floatfooter.h"
#include "grid/htmlhint.h"
#include "grid/picturecontainer.h"
#include "grid/zovgrid.h"
#include "grid/zovobj.h"
#include "platform/gui/pictures.h"

namespace gridpaint {

// Documents of rich-text cells, each built once for its text and font and
// kept while the cells are painted and measured again; the least recently
// used go first once there are too many of them or their texts grow too long.
class RichDocuments {
 public:
  // The document kept for key, or null; a document found is used last.
  QTextDocument* Find(const std::string& key);
  // Keeps doc for key; valid until the next Add.
  QTextDocument* Add(std::string key, std::unique_ptr<QTextDocument> doc);

 private:
  struct Entry {
    std::string key;
    std::unique_ptr<QTextDocument> doc;
  };
  std::list<Entry> entries_;  // the one used last first
  size_t bytes_ = 0;
};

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
  // The tiled background's sums of column widths and row heights before the
  // last cell it was drawn under in this paint pass: the cells of a pass come
  // in order, so each sum goes on from there instead of from the first cell.
  struct TileSums {
    int pass = -1, firstCol = 0, firstRow = 0, col = 0, row = 0;
    long long dx = 0, dy = 0;
  } tileSums;

  std::unique_ptr<TFloatingFooter> footer;
  RichDocuments richDocuments;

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

  // Where the mouse was last seen over the client area.
  bool mouseInside = false;
  TPoint mouseAt;

  // Header select drags: 0 none, 1 columns, 2 rows; the index they began at.
  int selectDragKind = 0, selectDragStart = -1;
  // The first fixed column sized by its right edge: may start, runs, line at.
  bool fixedColMaySize = false, fixedColSizing = false;
  int fixedColLine = -1;
  // Moving a row or column: the mouse's offset inside the moved header cell
  // and the cell the arrows last marked.
  TPoint moveOffset, lastMoveTarget{-1, -1};
  bool moveShown = false;
  // What the drag timer goes on scrolling for while the mouse rests: a moved
  // column or row past an edge, or a drop over the edge rows (at dropAt, on
  // the screen).
  TRirIrovevEdod::TDragScroll dragScroll = TRirIrovevEdod::TDragScroll::None;
  TPoint dropAt;
  TPopupButton* floatingHeader = nullptr;
  TArrowWindow* arrows[4] = {nullptr, nullptr, nullptr, nullptr};
  TColor arrowColor = clLime;

  // Scroll bars.
  TScrollType scrollType = ssNormal;
  TColor scrollColor = clNone;
  int scrollWidth = 0;  // 0 until first read: the style's own width
  bool scrollProportional = false, flatBars = false;
  bool scrollHintShowing = false;

  // Wheel and panning.
  int wheelLines = 3;
  bool panning = false;
  TPoint panOrigin, panMouse;
  int panCursor = 0;
  QImage panMark;
  TPoint panMarkAt;
};

}  // namespace gridpaint
