// The graphic a grid cell may carry: a bitmap, icon, picture, image-list
// image or row of images, a check box, radio group, push button, progress
// bar, comment mark, rotated text or tree node, and the cell's error marker.
// It lives in the cell's GraphicObject slot; what it owns it frees.
#pragma once

#include <cstdint>

#include "grid/zovgrid.h"
#include "platform/core/component.h"

enum TCellHAlign : int { haLeft, haRight, haCenter, haBeforeText, haAfterText, haFull };
enum TCellVAlign : int { vaTop, vaBottom, vaCenter, vaUnderText, vaAboveText, vaFull };
enum TStretchMode : int { noStretch, Stretch, StretchWithAspectRatio, Shrink, ShrinkWithAspectRatio };

class TCellGraphic : public TObject {
 public:
  TCellGraphic() = default;
  ~TCellGraphic() override;

  TCellType Kind = ctNone;
  // The object of the kind (bitmap, picture, captions, image list...), or nullptr.
  TObject* Graphic = nullptr;
  // The colour of a progress bar, which keeps colours where others keep objects.
  TColor GraphicColor = clNone;
  TObject* Graphic2 = nullptr;
  TColor Graphic2Color = clNone;
  TCellVAlign VAlign = vaTop;
  TCellHAlign HAlign = haLeft;
  int32_t Index = 0;
  bool Transparent = false;
  bool OwnsGraphic = false;
  bool State = false;
  int32_t Value2 = 0;
  double ButtonOffset = 0;
  int16_t MarkerPos = 0;
  int16_t MarkerLen = 0;

  // Sets the rotation, bringing it into 0..360; the kind becomes rotated text.
  void SetAngle(int angle);
  // The size a picture takes in a room of W x H (padding taken once), by its
  // stretch mode; other kinds leave the result alone.
  void GetPictureSize(int W, int H, int& PW, int& PH) const;
  // The picture's own size.
  void PictureSize(int& pw, int& ph) const;

 private:
  void FreeGraphics();
};
