/*
 * Reads and writes the document file's primitive values and the raw records of its oldest
 * generation, and converts graphics, font styles and point lists to and from the String forms that
 * the keyed generations store. Integers travel byte by byte, least significant first. Each raw
 * record reader calls the primitive readers in the same field order that its writer uses. Strings
 * and metafiles carry a length prefix, which NeedBytes checks before any buffer is allocated.
 * Graphics held in Strings pass through a temporary memory stream, and a decode that raises
 * EInvalidGraphic or EStreamError gives a null pointer.
 */
#include "preview/pvlegacy.h"

#include <cstring>

namespace {

// Throws when count is negative or larger than the bytes left after the position: with size 10 and
// position 6, a count of 4 passes and 5 throws. Zero passes even at the end of the stream.
void NeedBytes(TStream& Stream, int64_t count) {
  if (count < 0 || count > Stream.Size() - Stream.Position()) throw EReadError("Stream read error");
}

}  // namespace

// The bytes are assembled least significant first, so the result does not depend on the host's
// byte order: 01 02 00 00 gives 513, and FF FF FF FF gives -1 once the uint32 becomes an int32.
int32_t IntFromStream(TStream& Stream) {
  uint8_t b[4];
  Stream.ReadBuffer(b, 4);
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void IntToStream(TStream& Stream, int32_t Value) {
  uint32_t v = uint32_t(Value);
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  Stream.WriteBuffer(b, 4);
}

Extended FloatFromStream(TStream& Stream) {
  return ReadExtended(Stream);
}

void FloatToStream(TStream& Stream, Extended Value) {
  WriteExtended(Stream, Value);
}

uint8_t ByteFromStream(TStream& Stream) {
  uint8_t b;
  Stream.ReadBuffer(&b, 1);
  return b;
}

void ByteToStream(TStream& Stream, uint8_t Value) {
  Stream.WriteBuffer(&Value, 1);
}

// Any nonzero byte is true, so a stored 2 loads as true and is written back as 1.
bool BoolFromStream(TStream& Stream) {
  return ByteFromStream(Stream) != 0;
}

void BoolToStream(TStream& Stream, bool Value) {
  ByteToStream(Stream, Value ? 1 : 0);
}

AnsiString StrFromStream(TStream& Stream) {
  int32_t n = IntFromStream(Stream);
  // The check comes before the allocation. A length of -1, or of 1000 with 20 bytes left, throws
  // here; 0 gives an empty string and reads nothing.
  NeedBytes(Stream, n);
  AnsiString s(size_t(n), '\0');
  Stream.ReadBuffer(s.data(), n);
  return s;
}

void StrToStream(TStream& Stream, const AnsiString& Value) {
  IntToStream(Stream, int32_t(Value.size()));
  Stream.WriteBuffer(Value.data(), int32_t(Value.size()));
}

void BrushFromStream(TStream& Stream, TPvBrush& Brush) {
  Brush.Color = IntFromStream(Stream);
  Brush.Style = ByteFromStream(Stream);
}

void BrushToStream(TStream& Stream, const TPvBrush& Brush) {
  IntToStream(Stream, Brush.Color);
  ByteToStream(Stream, uint8_t(Brush.Style));
}

namespace {

uint8_t StyleBits(TFontStyles s) {
  return uint8_t((s.contains(fsBold) ? 1 : 0) | (s.contains(fsItalic) ? 2 : 0) |
                 (s.contains(fsUnderline) ? 4 : 0) | (s.contains(fsStrikeOut) ? 8 : 0));
}

// Bits above the fourth are ignored, so a byte of 0x15 gives bold and underline.
TFontStyles StyleFromBits(uint8_t b) {
  TFontStyles s;
  if (b & 1) s += fsBold;
  if (b & 2) s += fsItalic;
  if (b & 4) s += fsUnderline;
  if (b & 8) s += fsStrikeOut;
  return s;
}

}  // namespace

void FontFromStream(TStream& Stream, TPvFont& Font) {
  Font.Name = StrFromStream(Stream);
  Font.Size = IntFromStream(Stream);
  Font.Color = IntFromStream(Stream);
  Font.Style = StyleFromBits(ByteFromStream(Stream));
  // The raw record has no angle, so the angle is reset here rather than kept from the font's
  // previous state.
  Font.Angle = 0;
}

void FontToStream(TStream& Stream, const TPvFont& Font) {
  StrToStream(Stream, Font.Name);
  IntToStream(Stream, Font.Size);
  IntToStream(Stream, Font.Color);
  ByteToStream(Stream, StyleBits(Font.Style));
}

void PenFromStream(TStream& Stream, TPvPen& Pen) {
  Pen.Color = IntFromStream(Stream);
  Pen.Style = ByteFromStream(Stream);
  Pen.Width = IntFromStream(Stream);
}

void PenToStream(TStream& Stream, const TPvPen& Pen) {
  IntToStream(Stream, Pen.Color);
  ByteToStream(Stream, uint8_t(Pen.Style));
  IntToStream(Stream, Pen.Width);
}

void BitmapFromStream(TStream& Stream, TBitmap& Bitmap) {
  Bitmap.LoadFromStream(&Stream);
}

void BitmapToStream(TStream& Stream, TBitmap& Bitmap) {
  Bitmap.SaveToStream(&Stream);
}

void MetafileFromStream(TStream& Stream, TMetafile& Metafile) {
  int32_t n = IntFromStream(Stream);
  NeedBytes(Stream, n);
  // A zero length stands for an empty metafile, which is cleared; nothing more is read.
  if (n == 0) {
    Metafile.Clear();
    return;
  }
  // The metafile reads from its own copy of exactly n bytes, so it can
  // neither run past them nor leave the stream inside them.
  TMemoryStream part;
  part.SetSize(n);
  Stream.ReadBuffer(part.Memory(), n);
  part.SetPosition(0);
  Metafile.LoadFromStream(&part);
}

void MetaFileToStream(TStream& Stream, TMetafile& Metafile) {
  TMemoryStream part;
  // Saving into a memory stream first gives the length that has to precede the bytes for
  // MetafileFromStream.
  Metafile.SaveToStream(&part);
  IntToStream(Stream, int32_t(part.Size()));
  Stream.WriteBuffer(part.Memory(), int32_t(part.Size()));
}

AnsiString FontStyleToString(TFontStyles Style) {
  AnsiString s;
  if (Style.contains(fsBold)) s += 'B';
  if (Style.contains(fsItalic)) s += 'I';
  if (Style.contains(fsUnderline)) s += 'U';
  if (Style.contains(fsStrikeOut)) s += 'S';
  return s;
}

// The search is case-sensitive and ignores position: "SB" gives bold and strike-out, while
// lowercase, repeated or other characters add nothing.
TFontStyles FontStringToStyle(const AnsiString& Text) {
  TFontStyles s;
  if (Text.find('B') != AnsiString::npos) s += fsBold;
  if (Text.find('I') != AnsiString::npos) s += fsItalic;
  if (Text.find('U') != AnsiString::npos) s += fsUnderline;
  if (Text.find('S') != AnsiString::npos) s += fsStrikeOut;
  return s;
}

// There is no marker between points: (1,2),(3,4) gives "1,2,3,4", and an empty list gives an empty
// string.
AnsiString PolyPointsToString(const std::vector<TPoint>& Points) {
  AnsiString s;
  for (const TPoint& p : Points) {
    if (!s.empty()) s += ',';
    s += IntToStr(p.X);
    s += ',';
    s += IntToStr(p.Y);
  }
  return s;
}

std::vector<TPoint> PolyPointsFromString(const AnsiString& Text) {
  std::vector<int32_t> items;
  if (!Text.empty()) {
    size_t start = 0;
    while (true) {
      size_t comma = Text.find(',', start);
      items.push_back(
          StrToInt(Trim(Text.substr(start, comma == AnsiString::npos ? AnsiString::npos : comma - start))));
      if (comma == AnsiString::npos) break;
      start = comma + 1;
    }
  }
  // An odd count drops the last item: "1,2,3" gives the single point (1,2).
  std::vector<TPoint> points(items.size() / 2);
  for (size_t i = 0; i < points.size(); ++i) points[i] = TPoint{items[2 * i], items[2 * i + 1]};
  return points;
}

void StringToStream(const AnsiString& Text, TStream& Stream) {
  Stream.WriteBuffer(Text.data(), int32_t(Text.size()));
}

AnsiString StreamToString(TStream& Stream) {
  // Callers pass streams they have just written, whose position is at the end, so without the
  // rewind the read would start past the data.
  Stream.SetPosition(0);
  AnsiString s(size_t(Stream.Size()), '\0');
  Stream.ReadBuffer(s.data(), int32_t(s.size()));
  return s;
}

AnsiString BitmapToString(TBitmap& Bitmap) {
  TMemoryStream s;
  Bitmap.SaveToStream(&s);
  return StreamToString(s);
}

namespace {

template <typename T, typename Read>
std::unique_ptr<T> GraphicFromString(const AnsiString& Text, Read read) {
  if (Text.empty()) return nullptr;
  TMemoryStream s;
  StringToStream(Text, s);
  s.SetPosition(0);
  auto g = std::make_unique<T>();
  // Only EInvalidGraphic and EStreamError, with the types derived from them, become nullptr; any
  // other exception leaves this function.
  try {
    read(s, *g);
  } catch (const EInvalidGraphic&) {
    return nullptr;
  } catch (const EStreamError&) {
    return nullptr;
  }
  return g;
}

}  // namespace

std::unique_ptr<TBitmap> BitmapFromString(const AnsiString& Text) {
  return GraphicFromString<TBitmap>(Text, [](TStream& s, TBitmap& b) { BitmapFromStream(s, b); });
}

AnsiString MetafileToString(TMetafile& Metafile) {
  TMemoryStream s;
  MetaFileToStream(s, Metafile);
  return StreamToString(s);
}

std::unique_ptr<TMetafile> MetafileFromString(const AnsiString& Text) {
  return GraphicFromString<TMetafile>(Text, [](TStream& s, TMetafile& m) { MetafileFromStream(s, m); });
}
