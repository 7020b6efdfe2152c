// The class library's clipboard object on the system clipboard: text in the
// 8-bit code page (CF_TEXT) and formats registered by name, whose data are
// bytes. Between Open and the matching Close every format set is added to
// what the clipboard holds, so that text and rich text can stand side by
// side; SetAsText empties the clipboard first, as the class library does.
//
// On the system clipboard, text travels as Unicode plain text, "Rich Text
// Format" as RTF, and other registered formats under a MIME type of their
// own name, so that programs of this system find each other's data.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/component.h"
#include "platform/core/sysutils.h"

class QMimeData;

constexpr uint32_t CF_TEXT = 1;

// The number of the format registered under Name (the same number for the
// same name, compared without case), from 0xC000 on; 0 for an empty name.
uint32_t RegisterClipboardFormat(const AnsiString& Name);

class EClipboardException : public Exception {
 public:
  using Exception::Exception;
};

class TClipboard : public TObject {
 public:
  TClipboard();
  ~TClipboard() override;

  // Opens may nest; the last Close hands the collected formats to the system.
  void Open();
  void Close();
  void Clear();
  bool HasFormat(uint32_t Format) const;

  // CF_TEXT up to its zero byte.
  AnsiString AsText() const;
  void SetAsText(const AnsiString& Value);

  // The bytes of a format (those of CF_TEXT without a zero byte); empty when
  // the clipboard does not hold it.
  AnsiString GetAsBytes(uint32_t Format) const;
  // Adds a format; raises EClipboardException for an unknown format number.
  void SetAsBytes(uint32_t Format, const AnsiString& Data);

 private:
  QMimeData* Pending();
  void Publish();
  std::unique_ptr<QMimeData> pending_;
  int openCount_ = 0;
};

// The process's clipboard object, created on first use.
TClipboard* Clipboard();

class QString;
namespace gui {
// The MIME type a clipboard format travels under (also in drag and drop);
// empty for an unknown number.
QString FormatMime(uint32_t Format);
}  // namespace gui
