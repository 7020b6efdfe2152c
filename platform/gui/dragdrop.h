// Drag and drop between controls and programs, in the class library's terms:
// the data of a drag is a set of clipboard formats (by number, as
// RegisterClipboardFormat gives them) with their bytes; a drop target
// registered on a control hears the drag enter, move, leave and drop and
// answers with an effect; a drop source hears the feedback and decides when
// the drag goes on; DoDragDrop runs a drag.
//
// On the system's drag and drop, CF_TEXT and CF_UNICODETEXT travel as plain
// text, "Rich Text Format" as RTF, CF_HDROP as a list of file URLs (read back
// as the DROPFILES block the format holds), other formats under the MIME
// type the clipboard gives their name.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gui/clipbrd.h"
#include "platform/gui/controls.h"

class QMimeData;

constexpr uint32_t CF_UNICODETEXT = 13;
constexpr uint32_t CF_HDROP = 15;

// Drop effects.
constexpr int32_t DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4;
// Answers of a drag.
constexpr int32_t S_OK = 0, DRAGDROP_S_DROP = 0x40100, DRAGDROP_S_CANCEL = 0x40101,
                  DRAGDROP_S_USEDEFAULTCURSORS = 0x40102;

// The data of a drag: its formats in order, and the bytes of each.
class TDragData {
 public:
  virtual ~TDragData() = default;
  virtual std::vector<uint32_t> Formats() const = 0;
  // False when the data cannot give the format.
  virtual bool GetData(uint32_t Format, AnsiString& Bytes) const = 0;
};

// Receives the drags over a control. Points are in screen coordinates; the
// key state holds the modifiers and the mouse buttons.
class TDropTarget {
 public:
  virtual ~TDropTarget() = default;
  virtual void DragEnter(const TDragData& Data, TShiftState KeyState, TPoint Pt, int32_t& Effect) = 0;
  virtual void DragOver(TShiftState KeyState, TPoint Pt, int32_t& Effect) = 0;
  virtual void DragLeave() = 0;
  virtual void Drop(const TDragData& Data, TShiftState KeyState, TPoint Pt, int32_t& Effect) = 0;
};

// The side that started a drag.
class TDropSource {
 public:
  virtual ~TDropSource() = default;
  virtual int32_t QueryContinueDrag(bool EscapePressed, TShiftState KeyState) = 0;
  virtual int32_t GiveFeedback(int32_t Effect) = 0;
};

namespace gui {

// The drags over the control (and over its client area) go to Target until
// it is revoked; the target stays the caller's. False when the control has
// no window.
bool RegisterDragDrop(TWinControl* Control, TDropTarget* Target);
void RevokeDragDrop(TWinControl* Control);

// Runs a drag of Data from Control and returns DRAGDROP_S_DROP or
// DRAGDROP_S_CANCEL, with the effect the target chose.
int32_t DoDragDrop(TWinControl* Control, const TDragData& Data, TDropSource* Source, int32_t AllowedEffects,
                   int32_t& Effect);

// The system's form of a drag's data, and a drag's data from it (the
// formats of a received drag, as the numbers above).
QMimeData* ToMimeData(const TDragData& Data);
std::unique_ptr<TDragData> FromMimeData(const QMimeData* Mime);

// The DROPFILES block of CF_HDROP for a list of file names (wide names).
AnsiString MakeDropFiles(const std::vector<AnsiString>& Files);

}  // namespace gui
