// Drag and drop independent of the grid.
#include "grid/zgdd.h"

#include <algorithm>
#include <atomic>

#include "platform/gui/qtext.h"

namespace {

// These are registered format ids, 0 until RegisterFormats has run. They are atomic, so any thread
// reads a whole value.
std::atomic<uint32_t> rtfFormat{0}, colFormat{0};
std::atomic<bool> rtfAware{false};

void RegisterFormats() {
  rtfFormat = RegisterClipboardFormat("Rich Text Format");
  colFormat = RegisterClipboardFormat("Grid Column");
}

}  // namespace

uint32_t CF_RTF() {
  return rtfFormat;
}

uint32_t CF_GRIDCOL() {
  return colFormat;
}

void SetRTFAware(bool Value) {
  rtfAware = Value;
}

bool RTFAware() {
  return rtfAware;
}

int32_t StandardEffect(TShiftState Shift) {
  // Ctrl held gives copy; anything else gives move.
  return Shift.contains(ssCtrl) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

// ---- TSourceEnumFormatEtc

int32_t TSourceEnumFormatEtc::Next(uint32_t Count, std::vector<uint32_t>& Out) {
  // Out is emptied first, and pos_ advances by the formats taken. For example, with 3 formats,
  // pos_ 2 and Count 2, Out gets one format and the result is 1.
  Out.clear();
  while (Out.size() < Count && pos_ < formats_.size()) Out.push_back(formats_[pos_++]);
  return Out.size() == Count ? S_OK : 1;
}

int32_t TSourceEnumFormatEtc::Skip(uint32_t Count) {
  // Skipping past the end leaves pos_ at the end. For example, with 4 formats, pos_ 1 and Count 5,
  // only 3 are left, so pos_ becomes 4 and the result is 1.
  const size_t left = formats_.size() - pos_;
  if (Count > left) {
    pos_ = formats_.size();
    return 1;
  }
  pos_ += Count;
  return S_OK;
}

std::unique_ptr<TSourceEnumFormatEtc> TSourceEnumFormatEtc::Clone() const {
  // The clone starts from the same position.
  return std::make_unique<TSourceEnumFormatEtc>(formats_, pos_);
}

// ---- TSourceDataObject

TSourceDataObject::TSourceDataObject(const AnsiString& Text, const AnsiString& RTF, int Col)
    : text_(Text), rtf_(RTF), col_(Col) {
  // Registration happens here so Formats() lists real ids rather than 0.
  RegisterFormats();
}

std::vector<uint32_t> TSourceDataObject::Formats() const {
  std::vector<uint32_t> f{CF_TEXT, CF_UNICODETEXT, CF_RTF()};
  // A column of -1 means no column is offered.
  if (col_ != -1) f.push_back(CF_GRIDCOL());
  return f;
}

std::unique_ptr<TSourceEnumFormatEtc> TSourceDataObject::EnumFormatEtc() const {
  return std::make_unique<TSourceEnumFormatEtc>(Formats());
}

bool TSourceDataObject::QueryGetData(uint32_t Format) const {
  // The column is checked before the text, so a column drag with empty text still gives its
  // column. Empty text refuses text and rich text even though Formats lists them.
  if (Format == CF_GRIDCOL()) return col_ != -1;
  if (text_.empty()) return false;
  if (Format == CF_TEXT || Format == CF_UNICODETEXT) return true;
  return Format == CF_RTF() && RTFAware();
}

bool TSourceDataObject::GetData(uint32_t Format, AnsiString& Bytes) const {
  if (!QueryGetData(Format)) return false;
  if (Format == CF_TEXT) {
    Bytes = text_ + AnsiString(1, '\0');
  } else if (Format == CF_UNICODETEXT) {
    Bytes.clear();
    // Each character is written low byte first, for example U+00E9 as E9 00. Two zero bytes end
    // the string.
    for (QChar c : gui::ToQ(text_)) {
      Bytes += static_cast<char>(c.unicode() & 0xFF);
      Bytes += static_cast<char>(c.unicode() >> 8);
    }
    Bytes += AnsiString(2, '\0');
  } else if (Format == CF_RTF()) {
    Bytes = rtf_ + AnsiString(1, '\0');
  } else {
    // The column is written as four bytes, low byte first: 258 gives 02 01 00 00.
    const uint32_t v = static_cast<uint32_t>(col_);
    Bytes = AnsiString{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  }
  return true;
}

// ---- TEnumFormats

TEnumFormats::TEnumFormats(const TDragData& Data) : data_(Data), formats_(Data.Formats()) {
  RegisterFormats();
}

bool TEnumFormats::Has(uint32_t Format) const {
  // A 0 id never counts, so an unregistered format cannot match.
  return Format != 0 && std::find(formats_.begin(), formats_.end(), Format) != formats_.end();
}

AnsiString TEnumFormats::Text() const {
  AnsiString bytes;
  if (!HasText() || !data_.GetData(CF_TEXT, bytes)) return AnsiString();
  // The text is cut at the first zero; with no zero, npos keeps the whole block.
  return bytes.substr(0, bytes.find('\0'));
}

AnsiString TEnumFormats::RTF() const {
  AnsiString bytes;
  if (!HasRTF() || !data_.GetData(CF_RTF(), bytes)) return AnsiString();
  return bytes.substr(0, bytes.find('\0'));
}

int TEnumFormats::Col() const {
  AnsiString bytes;
  // Fewer than four bytes, or no column format, gives -1. Otherwise the bytes are joined low byte
  // first, the reverse of GetData.
  if (!HasCol() || !data_.GetData(CF_GRIDCOL(), bytes) || bytes.size() < 4) return -1;
  const uint32_t v = static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8) |
                     (static_cast<uint8_t>(bytes[2]) << 16) |
                     (static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24);
  return static_cast<int32_t>(v);
}

bool TEnumFormats::SomeFiles(TStrings* List) const {
  if (List) List->Clear();
  AnsiString b;
  // A CF_HDROP block starts with a 20-byte DROPFILES header. Its first dword is the offset of the
  // first name, and the dword at 16 is nonzero for UTF-16 names.
  if (!HasFile() || !data_.GetData(CF_HDROP, b) || b.size() < 20) return false;
  auto dword = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8) |
                                 (static_cast<uint8_t>(b[at + 2]) << 16) |
                                 (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24));
  };
  size_t at = dword(0);
  const bool wide = dword(16) != 0;
  int count = 0;
  // Names end with a zero, the list with an empty name; a block cut short
  // ends the list where it ends.
  while (at < b.size()) {
    AnsiString name;
    if (wide) {
      QString q;
      // Reads two-byte characters until a zero one or until fewer than two bytes remain, then
      // steps over the terminator.
      for (; at + 1 < b.size(); at += 2) {
        const char16_t u =
            static_cast<char16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
        if (u == 0) break;
        q += QChar(u);
      }
      at += 2;
      name = gui::FromQ(q);
    } else {
      const size_t zero = b.find('\0', at);
      name = b.substr(at, zero == AnsiString::npos ? AnsiString::npos : zero - at);
      // A name with no zero after it runs to the end of the block and ends the loop.
      at = zero == AnsiString::npos ? b.size() : zero + 1;
    }
    if (name.empty()) break;
    if (List) List->Add(name);
    ++count;
  }
  return count > 0;
}

// ---- TZGDropTarget

void TZGDropTarget::DragEnter(const TDragData& Data, TShiftState KeyState, TPoint, int32_t& Effect) {
  TEnumFormats f(Data);
  // Formats are reset on every enter, so nothing is carried over from an earlier drag.
  formats_ = TDropFormats{};
  if (f.HasText()) formats_ += dfText;
  if (f.HasFile()) formats_ += dfFile;
  if (f.HasRTF()) formats_ += dfRTF;
  if (f.HasCol()) formats_ += dfCol;
  // A column drag lists the text formats as well (without their data): with
  // columns not accepted, it is accepted as text would be.
  accept_ = (f.HasText() && acceptText_) || (f.HasFile() && acceptFiles_) ||
            (f.HasRTF() && RichTextAware() && acceptText_) || (f.HasCol() && (acceptCols_ || acceptText_));
  Effect = accept_ ? StandardEffect(KeyState) : DROPEFFECT_NONE;
  DragMouseEnter();
}

void TZGDropTarget::DragOver(TShiftState KeyState, TPoint Pt, int32_t& Effect) {
  Effect = accept_ ? StandardEffect(KeyState) : DROPEFFECT_NONE;
  // DragMouseMove can veto a drop by clearing allow, but it cannot accept a drag that DragEnter
  // refused, since Effect stays none.
  bool allow = Effect != DROPEFFECT_NONE;
  DragMouseMove(Pt, allow, formats_);
  if (!allow) Effect = DROPEFFECT_NONE;
}

void TZGDropTarget::DragLeave() {
  DragMouseLeave();
}

void TZGDropTarget::Drop(const TDragData& Data, TShiftState KeyState, TPoint Pt, int32_t& Effect) {
  // Acceptance comes from DragEnter and is not worked out again here.
  if (!accept_) {
    Effect = DROPEFFECT_NONE;
    return;
  }
  TEnumFormats f(Data);
  // Only one of column, rich text or text is delivered, in that order. The column comes first
  // because a column drag also lists text formats.
  if (f.HasCol()) {
    DropCol(Pt, f.Col());
  } else if (f.HasRTF() && RichTextAware()) {
    DropRTF(Pt, f.RTF());
  } else if (f.HasText()) {
    DropText(Pt, f.Text());
  }
  // Files are delivered in addition to whichever branch ran.
  TStringList files;
  if (f.SomeFiles(&files)) DropFiles(Pt, &files);
  Effect = StandardEffect(KeyState);
}

// ---- TZGDropSource

int32_t TZGDropSource::QueryContinueDrag(bool EscapePressed, TShiftState KeyState) {
  // QueryDrag runs on every poll. Escape cancels, releasing the left button drops, and anything
  // else continues.
  QueryDrag();
  if (EscapePressed) return DRAGDROP_S_CANCEL;
  if (!KeyState.contains(ssLeft)) return DRAGDROP_S_DROP;
  return S_OK;
}

int32_t TZGDropSource::GiveFeedback(int32_t Effect) {
  // StartDrag reads this flag after the drag to turn a drag with no effect into a cancel.
  noEffect_ = Effect == DROPEFFECT_NONE;
  CurrentEffect(Effect);
  return DRAGDROP_S_USEDEFAULTCURSORS;
}

// ---- starting a drag

namespace {

// A function-local static, made on first use.
TDragRunner& Runner() {
  static TDragRunner runner;
  return runner;
}

int32_t StartDrag(TWinControl* Control, TZGDropSource* Source, const TSourceDataObject& Data,
                  int32_t AllowedEffects, int32_t& Effect) {
  // An empty runner converts to false, so the system's DoDragDrop runs.
  const int32_t result = Runner() ? Runner()(Control, Data, Source, AllowedEffects, Effect)
                                  : gui::DoDragDrop(Control, Data, Source, AllowedEffects, Effect);
  // A drag whose last feedback had no effect counts as cancelled.
  return Source && Source->NoEffect() ? DRAGDROP_S_CANCEL : result;
}

}  // namespace

void SetDragRunner(TDragRunner Runner) {
  ::Runner() = std::move(Runner);
}

int32_t StartTextDoDragDrop(TWinControl* Control, TZGDropSource* Source, const AnsiString& Text,
                            const AnsiString& RTF, int32_t AllowedEffects, int32_t& Effect) {
  return StartDrag(Control, Source, TSourceDataObject(Text, RTF, -1), AllowedEffects, Effect);
}

int32_t StartColDoDragDrop(TWinControl* Control, TZGDropSource* Source, int Column, int32_t AllowedEffects,
                           int32_t& Effect) {
  // With empty text the data object gives only the column (see QueryGetData).
  return StartDrag(Control, Source, TSourceDataObject(AnsiString(), AnsiString(), Column), AllowedEffects,
                   Effect);
}
