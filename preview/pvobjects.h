// Page objects: one per drawing call of the drawing canvas, kept in a page's
// list in drawing order. Every coordinate and length is an int32 in units of
// 0.01 mm from the page's top-left corner. An object draws itself onto the
// screen page's metafile (Draw), prints itself onto a printer canvas with a
// scale and a place on the sheet (Print), and stores itself in the document
// file: SaveToStream writes the current keyed form, and one loader per file
// generation reads it back (LoadFromValuesNew current, LoadFromValues first
// keyed form, LoadFromStreamOld raw).
#pragma once

#include <memory>
#include <vector>

#include "platform/gui/bitmaps.h"
#include "platform/gui/metafiles.h"
#include "preview/pvconst.h"
#include "preview/pvvaluelist.h"

class TPvPreview;

// The document version being read; the raw text reader and the first keyed
// form's graphic reader depend on it. Set by the document loader.
extern Extended PvCurrentFileVersion;

// What Draw and Print share: the canvas, how a point maps to it, and whether
// (and at what scale) it is a printer.
struct TPvRenderContext {
  TCanvas& Canvas;
  Extended Factor;  // device pixels per inch, times the scale when printing
  int OffsetX;
  int OffsetY;
  int PPI;
  Extended Scale;
  bool Printing;
  TPvPreview* Preview;
  int X(int32_t units) const;
  int Y(int32_t units) const;
  // A length without offset.
  int Length(int32_t units) const;
  TRect Box(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  // The pen, its width scaled to the printer when printing.
  void SetPen(const TPvPen& pen) const;
};

class TPvBaseObject : public TObject {
 public:
  explicit TPvBaseObject(int32_t TypeId) : TypeId(TypeId) {}

  int32_t TypeId;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Page = 1;

  virtual void SaveToStream(TStream& Stream);
  virtual void LoadFromValues(const TPvValueList& List);
  virtual void LoadFromValuesNew(const TPvExtValueList& List);
  virtual void LoadFromStreamOld(TStream& Stream);
  void Draw(TCanvas& Canvas, int PPI, TPoint Origin, TPvPreview* Preview);
  void Print(TCanvas& Canvas, Extended Scale, TRect PageRect, TPoint Origin, int PPI, TPvPreview* Preview);

 protected:
  virtual void Render(const TPvRenderContext& c) = 0;
  // The base keys (10, 10.01 to 10.04) and the block.
  void WriteBlock(TStream& Stream);
  // Used only while saving.
  TPvExtValueList Values;
};

class TPvTextObject : public TPvBaseObject {
 public:
  TPvTextObject() : TPvBaseObject(PvTextObjectId) {}
  TPvBrush Brush;
  AnsiString Text;
  TPvFont Font;
  void SetTextAngle(Extended) {}
  void SaveToStream(TStream& Stream) override;
  void LoadFromValues(const TPvValueList& List) override;
  void LoadFromValuesNew(const TPvExtValueList& List) override;
  void LoadFromStreamOld(TStream& Stream) override;

 protected:
  explicit TPvTextObject(int32_t id) : TPvBaseObject(id) {}
  void Render(const TPvRenderContext& c) override;
  void AddTextKeys();
};

class TPvTextBoxObject : public TPvTextObject {
 public:
  TPvTextBoxObject() : TPvTextObject(PvTextBoxId) {}
  uint8_t HorzAlignment = 0;  // 0 left, 1 right, 2 centre
  uint8_t VertAlignment = 0;  // 0 top, 1 centre, 2 bottom
  int32_t Right = 0;
  int32_t Bottom = 0;
  TPvPen Pen;
  void SetBounds(int32_t AX, int32_t AY, int32_t ARight, int32_t ABottom);
  void SaveToStream(TStream& Stream) override;
  void LoadFromValues(const TPvValueList& List) override;
  void LoadFromValuesNew(const TPvExtValueList& List) override;
  void LoadFromStreamOld(TStream& Stream) override;
  uint32_t DrawTextFlags() const;

 protected:
  void Render(const TPvRenderContext& c) override;
};

constexpr uint8_t PvLine = 0, PvLineExt = 1;

class TPvLineObject : public TPvBaseObject {
 public:
  TPvLineObject() : TPvBaseObject(PvLineObjectId) {}
  TPvPen Pen;
  int32_t X2 = 0;
  int32_t Y2 = 0;
  uint8_t LineType = PvLine;
  void SetBounds(Extended X1, Extended Y1, Extended AX2, Extended AY2);
  void SaveToStream(TStream& Stream) override;
  void LoadFromValues(const TPvValueList& List) override;
  void LoadFromValuesNew(const TPvExtValueList& List) override;
  void LoadFromStreamOld(TStream& Stream) override;

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvSimpleShape : public TPvBaseObject {
 public:
  int32_t X2 = 0;
  int32_t Y2 = 0;
  TPvBrush Brush;
  TPvPen Pen;
  void SetBounds(Extended X1, Extended Y1, Extended AX2, Extended AY2);
  void SaveToStream(TStream& Stream) override;
  void LoadFromValues(const TPvValueList& List) override;
  void LoadFromValuesNew(const TPvExtValueList& List) override;
  void LoadFromStreamOld(TStream& Stream) override;

 protected:
  using TPvBaseObject::TPvBaseObject;
  void AddShapeKeys();
  void SetBrushAndPen(const TPvRenderContext& c) const;
};

class TPvEllipseShape : public TPvSimpleShape {
 public:
  TPvEllipseShape() : TPvSimpleShape(PvEllipseId) {}

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvRectangleShape : public TPvSimpleShape {
 public:
  TPvRectangleShape() : TPvSimpleShape(PvRectangleId) {}

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvFillRectShape : public TPvSimpleShape {
 public:
  TPvFillRectShape() : TPvSimpleShape(PvFillRectId) {}

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvRoundRectShape : public TPvSimpleShape {
 public:
  TPvRoundRectShape() : TPvSimpleShape(PvRoundRectId) {}
  int32_t CornerWidth = 0;
  int32_t CornerHeight = 0;
  void SaveToStream(TStream& Stream) override;
  void LoadFromValues(const TPvValueList& List) override;
  void LoadFromValuesNew(const TPvExtValueList& List) override;

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvComplexShape : public TPvSimpleShape {
 public:
  int32_t X3 = 0, Y3 = 0, X4 = 0, Y4 = 0;
  void SetBounds(Extended X1, Extended Y1, Extended AX2, Extended AY2, Extended AX3, Extended AY3,
                 Extended AX4, Extended AY4);
  void SaveToStream(TStream& Stream) override;
  void LoadFromValues(const TPvValueList& List) override;
  void LoadFromValuesNew(const TPvExtValueList& List) override;
  void LoadFromStreamOld(TStream& Stream) override;

 protected:
  using TPvSimpleShape::TPvSimpleShape;
};

class TPvArcShape : public TPvComplexShape {
 public:
  TPvArcShape() : TPvComplexShape(PvArcId) {}

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvChordShape : public TPvComplexShape {
 public:
  TPvChordShape() : TPvComplexShape(PvChordId) {}

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvPieShape : public TPvComplexShape {
 public:
  TPvPieShape() : TPvComplexShape(PvPieId) {}

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvPolyBaseObject : public TPvBaseObject {
 public:
  TPvBrush Brush;
  TPvPen Pen;
  std::vector<TPoint> Points;
  void SaveToStream(TStream& Stream) override;
  void LoadFromValues(const TPvValueList& List) override;
  void LoadFromValuesNew(const TPvExtValueList& List) override;

 protected:
  using TPvBaseObject::TPvBaseObject;
  std::vector<TPoint> MappedPoints(const TPvRenderContext& c) const;
  // n, then n pairs of int32 x and y.
  void ReadRawPoints(TStream& Stream);
};

class TPvPolygonObject : public TPvPolyBaseObject {
 public:
  TPvPolygonObject() : TPvPolyBaseObject(PvPolygonId) {}
  void LoadFromStreamOld(TStream& Stream) override;

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvPolyLineObject : public TPvPolyBaseObject {
 public:
  TPvPolyLineObject() : TPvPolyBaseObject(PvPolyLineId) {}
  void LoadFromStreamOld(TStream& Stream) override;

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvPolyBezierObject : public TPvPolyBaseObject {
 public:
  TPvPolyBezierObject() : TPvPolyBaseObject(PvPolyBezierId) {}
  void LoadFromStreamOld(TStream&) override {}

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvPolyLineToObject : public TPvPolyBaseObject {
 public:
  TPvPolyLineToObject() : TPvPolyBaseObject(PvPolyLineToId) {}
  // Written nowhere and read from no first-form file.
  void SaveToStream(TStream&) override {}
  void LoadFromValues(const TPvValueList&) override {}

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvPolyBezierToObject : public TPvPolyBaseObject {
 public:
  TPvPolyBezierToObject() : TPvPolyBaseObject(PvPolyBezierToId) {}

 protected:
  void Render(const TPvRenderContext& c) override;
};

enum TPvGraphicType { gtMetafile, gtBitmap };

class TPvGraphicObject : public TPvBaseObject {
 public:
  TPvGraphicObject() : TPvBaseObject(PvGraphicId) {}
  bool StretchThroughBitmap = false;
  int32_t X2 = 0;
  int32_t Y2 = 0;
  std::unique_ptr<TBitmap> Bitmap;
  std::unique_ptr<TMetafile> Metafile;
  TPvGraphicType GraphicType = gtMetafile;
  void SetBounds(Extended X1, Extended Y1, Extended AX2, Extended AY2);
  void SetBitmap(std::unique_ptr<TBitmap> ABitmap);
  TBitmap* GetBitmap() const { return Bitmap.get(); }
  void SaveToStream(TStream& Stream) override;
  void LoadFromValues(const TPvValueList& List) override;
  void LoadFromValuesNew(const TPvExtValueList& List) override;
  void LoadFromStreamOld(TStream& Stream) override;
  // The raw graphic after the block in first-form files up to version 2.12.
  void LoadGraphicFromStream(TStream& Stream);

 protected:
  void Render(const TPvRenderContext& c) override;

 private:
  void GraphicFromValues(const TPvBaseValueList& List);
};

class TPvMovetoObject : public TPvBaseObject {
 public:
  TPvMovetoObject() : TPvBaseObject(0) {}
  int32_t TargetX = 0;
  int32_t TargetY = 0;
  TPvPen Pen;

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvLinetoObject : public TPvBaseObject {
 public:
  TPvLinetoObject() : TPvBaseObject(0) {}
  int32_t TargetX = 0;
  int32_t TargetY = 0;
  TPvPen Pen;
  void SaveToStream(TStream&) override {}
  void LoadFromValues(const TPvValueList&) override {}

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvBeginPath : public TPvSimpleShape {
 public:
  TPvBeginPath() : TPvSimpleShape(PvBeginPathId) {}

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvEndPath : public TPvBaseObject {
 public:
  TPvEndPath() : TPvBaseObject(PvEndPathId), Bitmap(std::make_unique<TBitmap>()) {}
  std::unique_ptr<TBitmap> Bitmap;
  int32_t X2 = 0;
  int32_t Y2 = 0;
  TColor FillColor = 0;

 protected:
  void Render(const TPvRenderContext& c) override;
};

class TPvCloseFigure : public TPvBaseObject {
 public:
  TPvCloseFigure() : TPvBaseObject(PvCloseFigureId) {}

 protected:
  void Render(const TPvRenderContext& c) override;
};

// A new object of a type id that the file readers recreate: 1 to 12 for the
// raw generation, 1 to 13 for the first keyed form, and the filled rectangle
// (21) too for the current form; nullptr for any other id. The path objects
// (16 to 20) are not recreated: without their move-to, line-to and fill a
// path read back would swallow the drawing after it.
std::unique_ptr<TPvBaseObject> CreatePvObject(int32_t TypeId, int32_t HighestId);
