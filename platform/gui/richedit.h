// The rich edit: a text editor whose document is read and written as RTF
// (fonts, sizes, colours, bold, italic, underline, strike-out, raised and
// lowered characters, paragraphs), with the class library's selection
// offsets and the size request the control makes when its content grows.
//
// The RTF reader takes what writers of this family put into documents and
// skips what it does not know (unknown destinations, pictures, tables become
// their text); the writer produces plain RTF 1 in the Windows-1252 code page.
#pragma once

#include <QColor>
#include <QSizeF>
#include <functional>

#include "platform/gui/controls.h"

class QString;
class QFont;
class QTextDocument;
class QTextEdit;

namespace gui {

class QtRtf;

}  // namespace gui

class TRichEdit : public TWinControl {
 public:
  explicit TRichEdit(TComponent* AOwner);
  ~TRichEdit() override;

  // The whole document as RTF, and loading one (a text that is no RTF is
  // taken as plain text).
  AnsiString RTF() const;
  void SetRTF(const AnsiString& Value);
  // The plain text, lines ending with CR LF.
  AnsiString PlainText() const { return GetText(); }

  int SelStart() const;
  void SetSelStart(int Value);
  int SelLength() const;
  void SetSelLength(int Value);
  void SelectAll();
  AnsiString SelText() const;
  // The vertical offset of the selected characters, in twips (positive raises).
  void SetSelOffset(int Twips);
  // The offset of the character after the caret (or the selection's first).
  int SelOffset() const;

  bool HideSelection() const { return hideSelection_; }
  void SetHideSelection(bool Value) { hideSelection_ = Value; }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool Value);
  void SetBorderless(bool Value);
  // The formatting rectangle's distance from the edges.
  void SetMargins(int Left, int Top, int Right, int Bottom);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool Value);

  // The size the content needs at the current width, in pixels.
  TPoint ContentSize() const;

  QTextEdit* Editor() const { return edit_; }

  std::function<void(TObject* Sender)> OnChange;
  std::function<void(TObject* Sender)> OnSelectionChange;

 protected:
  AnsiString GetText() const override;
  void TextChanged() override;
  void ColorChanged() override;
  void FontChanged() override;
  // The content asks for this rectangle (its natural size at the width the
  // control has); the class library reports it as a resize request.
  virtual void RequestResize(const TRect& Rect);

 private:
  QTextEdit* edit_;
  bool hideSelection_ = true, wordWrap_ = true, readOnly_ = false;
};

namespace gui {

// Replaces what doc holds with the document rtf describes, in doc's default
// font where it names none (the rich edit's reader). Given a box (in the
// document's pixels), only the text that can show in it, laid out wrapped at
// the box's width from its top, is read: what follows could not be seen, and
// reading it would make the cost follow the text's length, not the box's size.
// All the text is in colour when it is valid.
void ReadRTF(const AnsiString& rtf, QTextDocument* doc, const QSizeF& box = QSizeF(),
             const QColor& colour = QColor());

// How many characters from the start of a plain text (paragraphs ending
// with LF) in font can show in box, in the same way.
int VisiblePlainLength(const QString& text, const QFont& font, const QSizeF& box);

// RTF of a plain text (one paragraph per line), in the given font.
AnsiString PlainToRTF(const AnsiString& text, const AnsiString& fontName, int fontSize);

}  // namespace gui
