/*
 * Keeps keyed Extended, int32 and String records in one vector per kind, and writes them as one
 * length-prefixed block or reads one back. SaveToStream serialises the records group by group into
 * a memory buffer, lets the subclass append its own, clears the list, then writes the buffer's
 * size and bytes. LoadFromStream reads the whole block into memory and hands it to ReadRecords,
 * which walks it with a BlockReader that refuses any read past the block's end. In
 * TPvExtValueList, brush, font and pen records are nested blocks, each written and read through a
 * temporary list whose nested_ flag stops deeper nesting. TPvValueList instead flattens those
 * three into plain records under fixed keys.
 */
#include "preview/pvvaluelist.h"

#include <cstring>

#include "preview/pvlegacy.h"

namespace pv {

// Reads the records of one block from its bytes, never past them.
class BlockReader {
 public:
  // Reading starts at offset 0. The reader only points at data, so the bytes must outlive it; in
  // LoadFromStream the bytes vector does.
  BlockReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Left() const { return size_ - pos_; }
  // When fewer than n bytes remain, Take fails without moving pos_. Every typed read below goes
  // through it or checks Left() first.
  bool Take(void* out, size_t n) {
    if (n > Left()) return false;
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool Int(int32_t& v) {
    uint8_t b[4];
    if (!Take(b, 4)) return false;
    // Assembles a little-endian value, so bytes 10 27 00 00 give 0x2710 = 10000.
    v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
  }
  bool Ext(Extended& v) {
    uint8_t b[10];
    // An Extended takes ten bytes on disk and is decoded by ExtendedFromBytes.
    if (!Take(b, 10)) return false;
    v = ExtendedFromBytes(b);
    return true;
  }
  bool Str(AnsiString& v) {
    int32_t n;
    // A negative length or one longer than what remains fails the read. The four length bytes have
    // already been consumed by then.
    if (!Int(n) || n < 0 || size_t(n) > Left()) return false;
    v.assign(reinterpret_cast<const char*>(data_ + pos_), size_t(n));
    pos_ += size_t(n);
    return true;
  }
  // A nested block: its int32 length and a reader over that many bytes.
  bool Nested(BlockReader& inner) {
    int32_t n;
    if (!Int(n) || n < 0 || size_t(n) > Left()) return false;
    // The inner reader sees only those n bytes, and the outer one steps past them whether or not
    // the inner block is ever read.
    inner = BlockReader(data_ + pos_, size_t(n));
    pos_ += size_t(n);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

namespace {

// Linear search where the first match wins, so with duplicate keys the earliest added record is
// the one read. The returned pointer is valid only until that vector changes.
template <typename Rec>
const Rec* Find(const std::vector<Rec>& list, Extended key) {
  for (const Rec& r : list)
    if (SameExtended(r.Key, key)) return &r;
  return nullptr;
}

void WriteBlock(TStream& target, const TMemoryStream& buffer) {
  // The prefix is the buffer's byte count, which LoadFromStream reads back with IntFromStream
  // before taking that many bytes.
  IntToStream(target, int32_t(const_cast<TMemoryStream&>(buffer).Size()));
  target.WriteBuffer(buffer.Memory(), int32_t(const_cast<TMemoryStream&>(buffer).Size()));
}

}  // namespace
}  // namespace pv

void TPvBaseValueList::AddExtVal(Extended Key, Extended Value) {
  // Appends without looking for the key, so a repeated key is stored twice and only the first copy
  // is ever returned.
  exts_.push_back({{Key}, Value});
}

void TPvBaseValueList::AddIntVal(Extended Key, int32_t Value) {
  ints_.push_back({{Key}, Value});
}

void TPvBaseValueList::AddStrVal(Extended Key, const AnsiString& Value) {
  strs_.push_back({{Key}, Value});
}

Extended TPvBaseValueList::GetExtValue(Extended Key) const {
  const auto* r = pv::Find(exts_, Key);
  // An absent key reads as 0.
  return r ? r->Value : 0;
}

int32_t TPvBaseValueList::GetIntValue(Extended Key) const {
  // An absent key reads as 0 here.
  return GetIntValueDef(Key, 0);
}

int32_t TPvBaseValueList::GetIntValueDef(Extended Key, int32_t Default) const {
  const auto* r = pv::Find(ints_, Key);
  return r ? r->Value : Default;
}

bool TPvBaseValueList::HasIntValue(Extended Key) const {
  return pv::Find(ints_, Key) != nullptr;
}

bool TPvBaseValueList::GetBoolValue(Extended Key) const {
  // Only the low byte counts: a stored 256 reads false and 257 reads true.
  return (GetIntValue(Key) & 0xFF) != 0;
}

AnsiString TPvBaseValueList::GetStrValue(Extended Key) const {
  const auto* r = pv::Find(strs_, Key);
  return r ? r->Value : AnsiString();
}

void TPvBaseValueList::Clear() {
  exts_.clear();
  ints_.clear();
  strs_.clear();
}

size_t TPvBaseValueList::RecordCount() const {
  // Includes the subclass's brush, font and pen records through OtherRecordCount.
  return exts_.size() + ints_.size() + strs_.size() + OtherRecordCount();
}

// Groups are written in the order Extended, int32, String, then the subclass's records, each group
// in insertion order.
void TPvBaseValueList::SaveToStream(TStream& Target) {
  TMemoryStream buffer;
  for (const auto& r : exts_) {
    IntToStream(buffer, PvTagExt);
    FloatToStream(buffer, r.Key);
    FloatToStream(buffer, r.Value);
  }
  for (const auto& r : ints_) {
    IntToStream(buffer, PvTagInt);
    FloatToStream(buffer, r.Key);
    IntToStream(buffer, r.Value);
  }
  for (const auto& r : strs_) {
    IntToStream(buffer, PvTagStr);
    FloatToStream(buffer, r.Key);
    StrToStream(buffer, r.Value);
  }
  // The subclass appends its records to the same buffer, so they fall inside this block's length.
  WriteOtherRecords(buffer);
  // The records are the object's for this save only, also when the write
  // fails (a full disk): the next save must not find them there as well.
  Clear();
  // The buffer is local and already complete, so the Clear above does not change what is written.
  pv::WriteBlock(Target, buffer);
}

void TPvBaseValueList::LoadFromStream(TStream& Source) {
  Clear();
  int32_t n = IntFromStream(Source);
  // The length is checked against the bytes left in the stream before anything is allocated, so a
  // corrupt length raises EReadError instead of asking for a huge buffer.
  if (n < 0 || n > Source.Size() - Source.Position()) throw EReadError("Stream read error");
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  // The whole block is consumed here, so the stream ends up past it even when its records are cut
  // short.
  Source.ReadBuffer(bytes.data(), n);
  pv::BlockReader reader(bytes.data(), bytes.size());
  ReadRecords(reader);
}

void TPvBaseValueList::ReadRecords(pv::BlockReader& reader) {
  int32_t tag;
  // The loop ends when fewer than four bytes remain for a tag.
  while (reader.Int(tag)) {
    // An out-of-range tag consumes only its four bytes, and the next four are read as a tag. For
    // example, tag 1003 in a TPvValueList block is skipped this way, and its key bytes are then
    // read as tags.
    if (tag < PvTagExt || tag > (KnowsNestedTags() ? PvTagPen : PvTagStr)) continue;
    Extended key;
    // A key that runs past the block ends the read, and records already added stay.
    if (!reader.Ext(key)) return;
    bool ok = true;
    switch (tag) {
      case PvTagExt: {
        Extended v;
        ok = reader.Ext(v);
        if (ok) AddExtVal(key, v);
        break;
      }
      case PvTagInt: {
        int32_t v;
        ok = reader.Int(v);
        if (ok) AddIntVal(key, v);
        break;
      }
      case PvTagStr: {
        AnsiString v;
        ok = reader.Str(v);
        if (ok) AddStrVal(key, v);
        break;
      }
      default:
        // Tags 1003 to 1005 reach here only when KnowsNestedTags is true; the base version returns
        // false, which would end the read.
        ok = ReadOtherRecord(tag, key, reader);
        break;
    }
    // A value that does not fit ends the whole block, not just this record.
    if (!ok) return;
  }
}

void TPvExtValueList::AddBoolVal(Extended Key, bool Value) {
  // Stored as int32 1 or 0, so GetBoolValue reads it back.
  AddIntVal(Key, Value ? 1 : 0);
}

void TPvExtValueList::AddPvBrush(Extended Key, const TPvBrush& Value) {
  brushes_.push_back({{Key}, Value});
}

void TPvExtValueList::AddPvFont(Extended Key, const TPvFont& Value) {
  fonts_.push_back({{Key}, Value});
}

void TPvExtValueList::AddPvPen(Extended Key, const TPvPen& Value) {
  pens_.push_back({{Key}, Value});
}

bool TPvExtValueList::GetPvBrush(Extended Key, TPvBrush& Value) const {
  const auto* r = pv::Find(brushes_, Key);
  // Value is untouched when the key is absent.
  if (r) Value = r->Value;
  return r != nullptr;
}

bool TPvExtValueList::GetPvFont(Extended Key, TPvFont& Value) const {
  const auto* r = pv::Find(fonts_, Key);
  // The copy is field by field, so fields not listed here keep the caller's values.
  if (!r) return false;
  Value.Angle = r->Value.Angle;
  Value.Size = r->Value.Size;
  Value.Color = r->Value.Color;
  Value.Name = r->Value.Name;
  Value.Style = r->Value.Style;
  return true;
}

bool TPvExtValueList::GetPvPen(Extended Key, TPvPen& Value) const {
  const auto* r = pv::Find(pens_, Key);
  if (r) Value = r->Value;
  return r != nullptr;
}

void TPvExtValueList::Clear() {
  TPvBaseValueList::Clear();
  brushes_.clear();
  fonts_.clear();
  pens_.clear();
}

void TPvExtValueList::BrushToStream(TStream& Stream, const TPvBrush& Brush) {
  // The nested list writes its own length-prefixed block through SaveToStream. Its keys must match
  // those ReadOtherRecord looks up.
  TPvExtValueList nested;
  nested.AddIntVal(20.0L, Brush.Color);
  nested.AddIntVal(20.01L, Brush.Style);
  nested.SaveToStream(Stream);
}

void TPvExtValueList::FontToStream(TStream& Stream, const TPvFont& Font) {
  TPvExtValueList nested;
  // Keys 30.05, 30.01, 30.03, 30 and 30.02 are the ones ReadOtherRecord reads for angle, size,
  // colour, name and style.
  nested.AddExtVal(30.05L, Font.Angle);
  nested.AddIntVal(30.01L, Font.Size);
  nested.AddIntVal(30.03L, Font.Color);
  nested.AddStrVal(30.0L, Font.Name);
  nested.AddStrVal(30.02L, FontStyleToString(Font.Style));
  nested.SaveToStream(Stream);
}

void TPvExtValueList::PenToStream(TStream& Stream, const TPvPen& Pen) {
  TPvExtValueList nested;
  // Keys 40, 40.02, 40.01 and 40.03 are the ones ReadOtherRecord reads back for this pen.
  nested.AddIntVal(40.0L, Pen.Color);
  nested.AddIntVal(40.02L, Pen.Width);
  nested.AddIntVal(40.01L, Pen.Style);
  nested.AddIntVal(40.03L, Pen.Mode);
  nested.SaveToStream(Stream);
}

// Each record is its tag, its key, then a nested block. A reader that does not know the tag cannot
// step over that block.
void TPvExtValueList::WriteOtherRecords(TStream& s) const {
  for (const auto& r : brushes_) {
    IntToStream(s, PvTagBrush);
    FloatToStream(s, r.Key);
    BrushToStream(s, r.Value);
  }
  for (const auto& r : fonts_) {
    IntToStream(s, PvTagFont);
    FloatToStream(s, r.Key);
    FontToStream(s, r.Value);
  }
  for (const auto& r : pens_) {
    IntToStream(s, PvTagPen);
    FloatToStream(s, r.Key);
    PenToStream(s, r.Value);
  }
}

bool TPvExtValueList::ReadOtherRecord(int32_t tag, Extended key, pv::BlockReader& reader) {
  // Placeholder only; Nested replaces it with a reader bounded to the record's block.
  pv::BlockReader inner(nullptr, 0);
  // A nested block longer than what is left fails, which ends the outer read.
  if (!reader.Nested(inner)) return false;
  // Brush, font and pen hold plain records only; a record nested inside
  // one is stepped over whole instead of being read level after level, so
  // a file cannot take the reader as deep as it likes.
  if (nested_) return true;
  // The temporary list reads the inner block with nested_ set, so any brush, font or pen inside it
  // is skipped rather than read recursively.
  TPvExtValueList nested;
  nested.nested_ = true;
  nested.ReadRecords(inner);
  switch (tag) {
    case PvTagBrush:
      // Missing colour or style reads as 0.
      AddPvBrush(key, TPvBrush{nested.GetIntValue(20.0L), nested.GetIntValue(20.01L)});
      break;
    case PvTagFont: {
      TPvFont f;
      f.Angle = nested.GetExtValue(30.05L);
      // A font block without key 30.01 yields size 12, whereas TPvValueList::GetPvFont gives 0 for
      // the same absence.
      f.Size = nested.GetIntValueDef(30.01L, 12);
      f.Color = nested.GetIntValue(30.03L);
      f.Name = nested.GetStrValue(30.0L);
      f.Style = FontStringToStyle(nested.GetStrValue(30.02L));
      AddPvFont(key, f);
      break;
    }
    // Only PvTagPen can land here, since ReadRecords passes only 1003 to 1005. A missing width
    // reads as 1 and a missing mode as PvPenModeCopy.
    default:
      AddPvPen(key, TPvPen{nested.GetIntValue(40.0L), nested.GetIntValue(40.01L),
                           nested.GetIntValueDef(40.02L, 1), nested.GetIntValueDef(40.03L, PvPenModeCopy)});
      break;
  }
  return true;
}

void TPvValueList::AddPvBrush(const TPvBrush& Value) {
  // Flattened records share the list's key space, so a second AddPvBrush adds duplicates, and only
  // the first brush is read back.
  AddIntVal(20.0L, Value.Color);
  AddIntVal(20.01L, Value.Style);
}

void TPvValueList::AddPvFont(const TPvFont& Value) {
  AddStrVal(30.0L, Value.Name);
  AddIntVal(30.01L, Value.Size);
  AddStrVal(30.02L, FontStyleToString(Value.Style));
  AddIntVal(30.03L, Value.Color);
}

void TPvValueList::AddPvPen(const TPvPen& Value) {
  AddIntVal(40.0L, Value.Color);
  AddIntVal(40.01L, Value.Style);
  AddIntVal(40.02L, Value.Width);
}

void TPvValueList::GetPvBrush(TPvBrush& Value) const {
  // Absent records read as 0, because GetIntValue defaults to 0.
  Value.Color = GetIntValue(20.0L);
  Value.Style = GetIntValue(20.01L);
}

void TPvValueList::GetPvFont(TPvFont& Value) const {
  Value.Name = GetStrValue(30.0L);
  // An absent size gives 0 here, not the 12 the current form uses.
  Value.Size = GetIntValue(30.01L);
  Value.Style = FontStringToStyle(GetStrValue(30.02L));
  Value.Color = GetIntValue(30.03L);
}

void TPvValueList::GetPvPen(TPvPen& Value) const {
  Value.Color = GetIntValue(40.0L);
  Value.Style = GetIntValue(40.01L);
  Value.Width = GetIntValue(40.02L);
}
