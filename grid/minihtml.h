// Mini-HTML: the small markup of cell texts, hints and the footer.
// RenderMiniHTML lays a marked-up string out in a rectangle and measures it,
// draws it, or finds the anchor under a point. Every line is laid out twice:
// a measuring pass decides where the line ends and how wide and high it is,
// then a second pass draws (or hit-tests) exactly the text the first pass
// took, shifted by the paragraph alignment. Unknown tags are swallowed; no
// input makes it fail.
#pragma once

#include <cstdint>

#include "platform/gui/pictures.h"
#include "platform/gui/graphics.h"

class THTMLPictureCache;
class TPictureContainer;

bool RenderMiniHTML(TCanvas* Canvas, const AnsiString& Source, const TRect& Bounds, TImageList* ImageList,
                    int PointX, int PointY, int FocusIndex, int HoverIndex, int ShadowOffset,
                    bool HitTestOnly, bool MeasureOnly, bool Printing, bool Selected, bool BlinkVisible,
                    bool HoverOnly, bool WordWrap, double PrintScale, TColor LinkColor, TColor HoverBackColor,
                    TColor HoverTextColor, TColor ShadowColor, AnsiString& LinkAtPoint, AnsiString& PlainText,
                    AnsiString& FocusedLink, int& ExtentX, int& ExtentY, int& AnchorCount,
                    int& AnchorIndexAtPoint, TRect& AnchorRectAtPoint, THTMLPictureCache* PictureCache,
                    TPictureContainer* PictureContainer);

// Supporting routines shared with the rest of the grid.
TColor ColorNameToColor(const AnsiString& name);
TColor HexToColor(const AnsiString& s);
int HexByteValue(const AnsiString& s);
// 1-based position of sub in s ignoring case, 0 when absent.
int PosNoCase(const AnsiString& sub, const AnsiString& s);
// The value of the leading digits (with an optional sign) of s.
int ValToInt(const AnsiString& s);
int PosAndStore(const AnsiString& sub, const AnsiString& s, int& pos);
bool ReplaceFirst(const AnsiString& find, const AnsiString& repl, AnsiString& s);
AnsiString UnwrapHashTag(const AnsiString& s);
// Turns the canvas font by angle degrees; RestoreFont puts the previous one back.
struct TSavedFont {
  int orientation = 0;
  bool valid = false;
};
void SelectRotatedFont(TCanvas* canvas, int angle, TSavedFont& saved);
void RestoreFont(TCanvas* canvas, TSavedFont& saved);
// The font rotation in effect on a canvas (tenths of a degree), set by SelectRotatedFont.
int CanvasFontOrientation(const TCanvas* canvas);
void DrawBitmapDIB(TCanvas* canvas, const TRect& rect, TBitmap* bitmap);
bool IsDirectoryPath(const AnsiString& path);
void DrawShellFileIcon(TCanvas* canvas, int x, int y, int& size, double scale, bool printing, bool draw,
                       bool large, const AnsiString& name);
