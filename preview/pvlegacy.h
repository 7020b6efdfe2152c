// Primitive encodings of the document file (little-endian int32, 10-byte
// Extended, Byte, and String as an int32 length and that many bytes) and the
// raw encodings of the oldest generation of the file (brush, font and pen as
// fixed fields, graphics in their stream forms), with the text forms that the
// keyed generations keep in String records.
//
// Every reader checks a length against the bytes the stream still holds
// before it reads, so a corrupt length raises EReadError instead of reading
// past the data or allocating what the file does not have.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/streams.h"
#include "platform/gui/bitmaps.h"
#include "platform/gui/metafiles.h"
#include "preview/pvtypes.h"

int32_t IntFromStream(TStream& Stream);
void IntToStream(TStream& Stream, int32_t Value);
Extended FloatFromStream(TStream& Stream);
void FloatToStream(TStream& Stream, Extended Value);
uint8_t ByteFromStream(TStream& Stream);
void ByteToStream(TStream& Stream, uint8_t Value);
bool BoolFromStream(TStream& Stream);
void BoolToStream(TStream& Stream, bool Value);
AnsiString StrFromStream(TStream& Stream);
void StrToStream(TStream& Stream, const AnsiString& Value);

// Raw records: brush = int32 colour, Byte style; font = String name, int32
// size, int32 colour, Byte style bits (bold, italic, underline, strike-out),
// angle 0; pen = int32 colour, Byte style, int32 width (the mode is kept).
void BrushFromStream(TStream& Stream, TPvBrush& Brush);
void BrushToStream(TStream& Stream, const TPvBrush& Brush);
void FontFromStream(TStream& Stream, TPvFont& Font);
void FontToStream(TStream& Stream, const TPvFont& Font);
void PenFromStream(TStream& Stream, TPvPen& Pen);
void PenToStream(TStream& Stream, const TPvPen& Pen);
// A bitmap file; an int32 length and the metafile's stream form.
void BitmapFromStream(TStream& Stream, TBitmap& Bitmap);
void BitmapToStream(TStream& Stream, TBitmap& Bitmap);
void MetafileFromStream(TStream& Stream, TMetafile& Metafile);
void MetaFileToStream(TStream& Stream, TMetafile& Metafile);

// "B", "I", "U", "S" in this order for the styles set; the reader takes each
// letter wherever it stands.
AnsiString FontStyleToString(TFontStyles Style);
TFontStyles FontStringToStyle(const AnsiString& Text);
// "x1,y1,x2,y2,..."; the reader takes half the number of items (rounded
// down) as the point count. Raises EConvertError for an item that is no number.
AnsiString PolyPointsToString(const std::vector<TPoint>& Points);
std::vector<TPoint> PolyPointsFromString(const AnsiString& Text);

// Graphics held in Strings: exactly the bytes of their stream forms. An empty
// String, or bytes that are no such graphic, give no graphic.
AnsiString BitmapToString(TBitmap& Bitmap);
std::unique_ptr<TBitmap> BitmapFromString(const AnsiString& Text);
AnsiString MetafileToString(TMetafile& Metafile);
std::unique_ptr<TMetafile> MetafileFromString(const AnsiString& Text);
void StringToStream(const AnsiString& Text, TStream& Stream);
// The whole stream from position 0.
AnsiString StreamToString(TStream& Stream);
