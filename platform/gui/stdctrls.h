// Standard controls: label, edit, memo, button, check box, drop-down list and
// group box, each over its Qt widget. Texts cross into Qt through the code-page
// conversion; the lines of a memo and the items of a list are read and written
// through a string list bound to the widget.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <vector>

#include "platform/core/stringlist.h"
#include "platform/gui/controls.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QCheckBox;
class QComboBox;
class QGroupBox;

namespace gui {

// A list of lines held by a widget (a memo's lines, a list's items).
class TWidgetStrings : public TStrings {
 protected:
  void CheckIndex(int index, int limit) const;
};

}  // namespace gui

enum TTextLayout { tlTop, tlCenter, tlBottom };

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* AOwner);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);

 protected:
  void TextChanged() override;
  void FontChanged() override;
  void ColorChanged() override;

 private:
  void ApplyAlignment();
  void AdjustSize();
  QLabel* label_;
  bool autoSize_ = true;
  bool wordWrap_ = false;
  bool transparent_ = true;
  TAlignment alignment_ = taLeftJustify;
  TTextLayout layout_ = tlTop;
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* AOwner);
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char value);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  void SelectAll();
  std::function<void(TObject* Sender)> OnChange;

 protected:
  AnsiString GetText() const override;
  void TextChanged() override;
  void ColorChanged() override;
  QLineEdit* LineEdit() const { return edit_; }

 private:
  QLineEdit* edit_;
  char passwordChar_ = 0;
  int maxLength_ = 0;
  bool readOnly_ = false;
};

class TMemo : public TWinControl {
 public:
  explicit TMemo(TComponent* AOwner);
  ~TMemo() override;
  gui::TWidgetStrings* Lines() { return lines_.get(); }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle value);
  // False (the default): Tab and Shift+Tab move the focus as in any other
  // control. True: Tab types a tab character into the text.
  bool WantTabs() const { return wantTabs_; }
  void SetWantTabs(bool value);
  // Caret position in characters from the start of the text (line breaks count two).
  int SelStart() const;
  void SetSelStart(int value);
  // Scrolls the caret into view.
  void ScrollCaret();
  std::function<void(TObject* Sender)> OnChange;

  QPlainTextEdit* Editor() const { return memo_; }

 protected:
  AnsiString GetText() const override;
  void TextChanged() override;
  void ColorChanged() override;

 private:
  QPlainTextEdit* memo_;
  std::unique_ptr<gui::TWidgetStrings> lines_;
  bool readOnly_ = false;
  bool wordWrap_ = true;
  TScrollStyle scrollBars_ = ssNone;
  bool wantTabs_ = false;
};

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* AOwner);
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult value) { modalResult_ = value; }
  bool Default() const { return default_; }
  void SetDefault(bool value);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }
  // Gives the form its modal result first, then runs OnClick or the action.
  void Click() override;

 protected:
  void TextChanged() override;

 private:
  QPushButton* button_;
  TModalResult modalResult_ = mrNone;
  bool default_ = false;
  bool cancel_ = false;
};

class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TComponent* AOwner);
  bool Checked() const;
  void SetChecked(bool value);

 protected:
  void TextChanged() override;

 private:
  QCheckBox* check_;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TComponent* AOwner);
  ~TComboBox() override;
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle value);
  gui::TWidgetStrings* Items() { return items_.get(); }
  // The item shown, or -1 when the text is not one of the items (typed text
  // that matches no item, or nothing chosen yet).
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int value);
  int DropDownCount() const { return dropDownCount_; }
  void SetDropDownCount(int value);
  std::function<void(TObject* Sender)> OnChange;
  std::function<void(TObject* Sender)> OnSelect;

  QComboBox* Combo() const { return combo_; }

 protected:
  AnsiString GetText() const override;
  void TextChanged() override;
  void ColorChanged() override;
  // The edit field's text is selected whenever the combo gets the focus, so
  // that typing replaces it.
  void DoEnter() override;
  // The user chose the item at index from the list (OnSelect, then OnChange).
  void ChooseItem(int index);

 private:
  friend class gui::TWidgetStrings;
  friend class ComboItems;
  void SyncIndexFromText();
  void WatchEdit();
  QComboBox* combo_;
  QPointer<QLineEdit> watchedEdit_;
  std::unique_ptr<gui::TWidgetStrings> items_;
  TComboBoxStyle style_ = csDropDown;
  int itemIndex_ = -1;
  int dropDownCount_ = 8;
  bool updating_ = false;
};

class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TComponent* AOwner);
  TRect ClientRect() const override;

 protected:
  void TextChanged() override;

 private:
  QGroupBox* box_;
};
