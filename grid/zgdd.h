// Drag and drop independent of the grid: a drop target that sorts what a drag
// brings into text, rich text, a grid column or a file list; a drop source;
// the data a drag offers (text, rich text and a column index, under CF_TEXT,
// CF_UNICODETEXT, "Rich Text Format" and "Grid Column"); and the two
// functions that start a drag. The grid's target and source derive from the
// classes here (zovgrid_dd.cpp).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/core/set.h"
#include "platform/core/stringlist.h"
#include "platform/gui/dragdrop.h"

class TWinControl;

enum TDropFormat { dfText, dfFile, dfCol, dfRTF };
using TDropFormats = Set<TDropFormat>;

// The two registered formats (0 until a TEnumFormats was made).
uint32_t CF_RTF();
uint32_t CF_GRIDCOL();
// Rich text offered and taken (process-wide, off at start).
void SetRTFAware(bool Value);
bool RTFAware();

// Enumerates formats, as an IEnumFORMATETC does.
class TSourceEnumFormatEtc {
 public:
  TSourceEnumFormatEtc(std::vector<uint32_t> Formats, size_t Position = 0)
      : formats_(std::move(Formats)), pos_(Position) {}
  // Fills up to Count formats; S_FALSE (1) when fewer were left.
  int32_t Next(uint32_t Count, std::vector<uint32_t>& Out);
  // S_FALSE when it had to stop at the end.
  int32_t Skip(uint32_t Count);
  void Reset() { pos_ = 0; }
  std::unique_ptr<TSourceEnumFormatEtc> Clone() const;

 private:
  std::vector<uint32_t> formats_;
  size_t pos_;
};

// What a drag from a grid offers.
class TSourceDataObject : public TDragData {
 public:
  TSourceDataObject(const AnsiString& Text, const AnsiString& RTF, int Col);
  // The formats offered, in order: text, Unicode text, rich text, and the
  // column format only when there is a column.
  std::vector<uint32_t> Formats() const override;
  std::unique_ptr<TSourceEnumFormatEtc> EnumFormatEtc() const;
  // Whether GetData would give the format: with no text only the column;
  // rich text only while rich text is offered.
  bool QueryGetData(uint32_t Format) const;
  // CF_TEXT: the text and a zero; CF_UNICODETEXT: UTF-16 and a zero
  // character; rich text and a zero; the column as 4 bytes.
  bool GetData(uint32_t Format, AnsiString& Bytes) const override;

 private:
  AnsiString text_, rtf_;
  int col_;
};

// Reads what a drag brings.
class TEnumFormats {
 public:
  explicit TEnumFormats(const TDragData& Data);
  bool HasText() const { return Has(CF_TEXT); }
  bool HasRTF() const { return Has(CF_RTF()); }
  bool HasCol() const { return Has(CF_GRIDCOL()); }
  bool HasFile() const { return Has(CF_HDROP); }
  AnsiString Text() const;
  AnsiString RTF() const;
  // The column a grid column drag carries, -1 without one.
  int Col() const;
  // The dropped files; true when there is at least one.
  bool SomeFiles(TStrings* List) const;

 private:
  bool Has(uint32_t Format) const;
  const TDragData& data_;
  std::vector<uint32_t> formats_;
};

// Ctrl held copies, otherwise the drag moves.
int32_t StandardEffect(TShiftState Shift);

class TZGDropTarget : public TDropTarget {
 public:
  void DragEnter(const TDragData& Data, TShiftState KeyState, TPoint Pt, int32_t& Effect) override;
  void DragOver(TShiftState KeyState, TPoint Pt, int32_t& Effect) override;
  void DragLeave() override;
  void Drop(const TDragData& Data, TShiftState KeyState, TPoint Pt, int32_t& Effect) override;

  bool AcceptText() const { return acceptText_; }
  void SetAcceptText(bool v) { acceptText_ = v; }
  bool AcceptFiles() const { return acceptFiles_; }
  void SetAcceptFiles(bool v) { acceptFiles_ = v; }
  bool AcceptCols() const { return acceptCols_; }
  void SetAcceptCols(bool v) { acceptCols_ = v; }
  // The current drag: accepted, and with which formats.
  bool Accepted() const { return accept_; }
  TDropFormats DropFormats() const { return formats_; }

  virtual void DropText(TPoint Pt, const AnsiString& Text) {
    (void)Pt;
    (void)Text;
  }
  virtual void DropCol(TPoint Pt, int Col) {
    (void)Pt;
    (void)Col;
  }
  virtual void DropRTF(TPoint Pt, const AnsiString& RTF) {
    (void)Pt;
    (void)RTF;
  }
  virtual void DropFiles(TPoint Pt, TStrings* Files) {
    (void)Pt;
    (void)Files;
  }
  virtual void DragMouseMove(TPoint Pt, bool& Allow, TDropFormats Formats) {
    (void)Pt;
    (void)Allow;
    (void)Formats;
  }
  virtual void DragMouseEnter() {}
  virtual void DragMouseLeave() {}

 protected:
  // Whether rich text is taken as such (else as its plain text): the
  // process-wide awareness unless a target decides for itself.
  virtual bool RichTextAware() const { return RTFAware(); }

 private:
  bool accept_ = false, acceptText_ = true, acceptFiles_ = true, acceptCols_ = false;
  TDropFormats formats_;
};

class TZGDropSource : public TDropSource {
 public:
  int32_t QueryContinueDrag(bool EscapePressed, TShiftState KeyState) override;
  int32_t GiveFeedback(int32_t Effect) override;
  // The last feedback had no effect.
  bool NoEffect() const { return noEffect_; }

  virtual void CurrentEffect(int32_t Effect) { (void)Effect; }
  virtual void QueryDrag() {}

 private:
  bool noEffect_ = false;
};

// What runs the drags started below: the system's drag and drop, unless a
// test stands in for the user's mouse (an empty runner puts it back).
using TDragRunner = std::function<int32_t(TWinControl* Control, const TDragData& Data, TDropSource* Source,
                                          int32_t AllowedEffects, int32_t& Effect)>;
void SetDragRunner(TDragRunner Runner);

// Start a drag of text (column -1) or of a grid column (no text).
int32_t StartTextDoDragDrop(TWinControl* Control, TZGDropSource* Source, const AnsiString& Text,
                            const AnsiString& RTF, int32_t AllowedEffects, int32_t& Effect);
int32_t StartColDoDragDrop(TWinControl* Control, TZGDropSource* Source, int Column, int32_t AllowedEffects,
                           int32_t& Effect);
