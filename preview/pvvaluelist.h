// Keyed value lists: the records of one block of a document file. A block is
// an int32 byte length and that many bytes of records; a record is an int32
// tag, an Extended key and a value:
//   1000 Extended, 1001 int32, 1002 String,
//   1003 brush, 1004 font, 1005 pen (each a nested block; current form only).
// A key matches only when all ten bytes are equal. The writer groups the
// records by tag in that order, each group in the order it was added; the
// reader accepts any order and takes the first record of a key.
//
// TPvExtValueList is the current form, TPvValueList the first keyed form,
// which flattens brush, font and pen into int32 and String records under the
// fixed keys 20, 30 and 40.
//
// Reading is bounded by the block: a record or nested block that would run
// past the block's end ends the block there (what was read stays), and an
// unknown tag is stepped over four bytes at a time; a brush, font or pen
// record inside the nested block of another is stepped over whole. Only a
// block that runs past the end of the stream raises EReadError.
#pragma once

#include <vector>

#include "platform/core/streams.h"
#include "preview/pvtypes.h"

struct TPvBaseFileRec {
  Extended Key = 0;
};
template <typename T>
struct TPvFileRec : TPvBaseFileRec {
  T Value{};
};
using TPvExtFileRec = TPvFileRec<Extended>;
using TPvIntFileRec = TPvFileRec<int32_t>;
using TPvStrFileRec = TPvFileRec<AnsiString>;
using TPvBrushFileRec = TPvFileRec<TPvBrush>;
using TPvFontFileRec = TPvFileRec<TPvFont>;
using TPvPenFileRec = TPvFileRec<TPvPen>;

constexpr int32_t PvTagExt = 1000, PvTagInt = 1001, PvTagStr = 1002, PvTagBrush = 1003, PvTagFont = 1004,
                  PvTagPen = 1005;

namespace pv {
class BlockReader;
}

// The three record kinds both forms share.
class TPvBaseValueList : public TObject {
 public:
  void AddExtVal(Extended Key, Extended Value);
  void AddIntVal(Extended Key, int32_t Value);
  void AddStrVal(Extended Key, const AnsiString& Value);
  // 0, 0 and empty when absent.
  Extended GetExtValue(Extended Key) const;
  int32_t GetIntValue(Extended Key) const;
  int32_t GetIntValueDef(Extended Key, int32_t Default) const;
  // True when the low byte of the int32 record is not 0.
  bool GetBoolValue(Extended Key) const;
  AnsiString GetStrValue(Extended Key) const;
  bool HasIntValue(Extended Key) const;

  // Writes one block and clears the list, which is ready for the next block.
  void SaveToStream(TStream& Target);
  // Clears the list and reads one block.
  void LoadFromStream(TStream& Source);
  virtual void Clear();

  size_t RecordCount() const;

 protected:
  virtual void WriteOtherRecords(TStream&) const {}
  // Tags 1003 to 1005 belong to the current form only.
  virtual bool KnowsNestedTags() const { return false; }
  // Reads the value of such a tag; false when it does not fit in the block.
  virtual bool ReadOtherRecord(int32_t, Extended, pv::BlockReader&) { return false; }
  virtual size_t OtherRecordCount() const { return 0; }
  void ReadRecords(pv::BlockReader& reader);

  std::vector<TPvExtFileRec> exts_;
  std::vector<TPvIntFileRec> ints_;
  std::vector<TPvStrFileRec> strs_;
};

class TPvExtValueList : public TPvBaseValueList {
 public:
  void AddBoolVal(Extended Key, bool Value);
  void AddPvBrush(Extended Key, const TPvBrush& Value);
  void AddPvFont(Extended Key, const TPvFont& Value);
  void AddPvPen(Extended Key, const TPvPen& Value);
  // Leave the record unchanged when the key is absent; a font keeps its
  // charset and pitch, which are not stored.
  bool GetPvBrush(Extended Key, TPvBrush& Value) const;
  bool GetPvFont(Extended Key, TPvFont& Value) const;
  bool GetPvPen(Extended Key, TPvPen& Value) const;
  void Clear() override;

  // The nested blocks of brush, font and pen.
  static void BrushToStream(TStream& Stream, const TPvBrush& Brush);
  static void FontToStream(TStream& Stream, const TPvFont& Font);
  static void PenToStream(TStream& Stream, const TPvPen& Pen);

 protected:
  void WriteOtherRecords(TStream& s) const override;
  bool KnowsNestedTags() const override { return true; }
  bool ReadOtherRecord(int32_t tag, Extended key, pv::BlockReader& reader) override;
  size_t OtherRecordCount() const override { return brushes_.size() + fonts_.size() + pens_.size(); }

 private:
  std::vector<TPvBrushFileRec> brushes_;
  std::vector<TPvFontFileRec> fonts_;
  std::vector<TPvPenFileRec> pens_;
  bool nested_ = false;  // the list of a brush, font or pen
};

class TPvValueList : public TPvBaseValueList {
 public:
  // Brush: int32 20 colour, 20.01 style. Font: String 30 name, int32 30.01
  // size, String 30.02 style letters, int32 30.03 colour. Pen: int32 40
  // colour, 40.01 style, 40.02 width.
  void AddPvBrush(const TPvBrush& Value);
  void AddPvFont(const TPvFont& Value);
  void AddPvPen(const TPvPen& Value);
  // Absent records read as 0 or empty; the pen's mode and the font's angle,
  // charset and pitch are not stored and stay as they were.
  void GetPvBrush(TPvBrush& Value) const;
  void GetPvFont(TPvFont& Value) const;
  void GetPvPen(TPvPen& Value) const;
};
