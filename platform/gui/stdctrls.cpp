// Standard controls over Qt widgets. The drop-down list keeps its own item
// index: Qt's current index survives typing, but the index the callers read
// must say whether the text shown is one of the items.
#include "platform/gui/stdctrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>

#include "platform/gui/forms.h"
#include "platform/gui/qtext.h"

namespace gui {

void TWidgetStrings::CheckIndex(int index, int limit) const {
  if (index < 0 || index >= limit) throw EStringListError(Format("List index out of bounds (%d)", index));
}

namespace {

// A memo's lines are the blocks of its document. Between BeginUpdate and
// EndUpdate the lines added at the end wait, and go in as one edit when the
// update ends: one change of the document and one scroll, however many lines.
class MemoLines : public TWidgetStrings {
 public:
  explicit MemoLines(QPlainTextEdit* memo) : memo_(memo) {}
  int Count() const override { return DocumentCount() + int(pending_.size()); }
  AnsiString Strings(int index) const override {
    CheckIndex(index, Count());
    const int n = DocumentCount();
    if (index >= n) return FromQ(pending_[size_t(index - n)]);
    return FromQ(memo_->document()->findBlockByNumber(index).text());
  }
  void SetStrings(int index, const AnsiString& value) override {
    CheckIndex(index, Count());
    Flush();
    QTextCursor c(memo_->document()->findBlockByNumber(index));
    c.select(QTextCursor::BlockUnderCursor);
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(ToQ(value));
  }
  void Insert(int index, const AnsiString& value) override {
    int n = Count();
    if (index < 0 || index > n) CheckIndex(index, n + 1);
    if (updating_ && index == n) {
      pending_.push_back(ToQ(value));
      return;
    }
    Flush();
    QString text = ToQ(value);
    if (n == 0) {
      // The first line takes over the empty document's one block.
      memo_->setPlainText(text);
      emptyIsLine_ = true;
    } else if (index == n) {
      QTextCursor c(memo_->document());
      c.movePosition(QTextCursor::End);
      c.insertBlock();
      c.insertText(text);
      ShowEnd(c);
    } else {
      QTextCursor c(memo_->document()->findBlockByNumber(index));
      c.movePosition(QTextCursor::StartOfBlock);
      c.insertText(text);
      c.insertBlock();
    }
  }
  void Delete(int index) override {
    int n = Count();
    CheckIndex(index, n);
    Flush();
    if (n == 1) {
      Clear();
      return;
    }
    QTextCursor c(memo_->document()->findBlockByNumber(index));
    c.movePosition(QTextCursor::StartOfBlock);
    if (index == n - 1) {
      c.movePosition(QTextCursor::PreviousBlock);
      c.movePosition(QTextCursor::EndOfBlock);
      c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    } else {
      c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    }
    c.removeSelectedText();
  }
  void Clear() override {
    pending_.clear();
    memo_->clear();
    emptyIsLine_ = false;
  }

 protected:
  void SetUpdateState(bool updating) override {
    updating_ = updating;
    if (!updating) Flush();
  }

 private:
  int DocumentCount() const {
    // An empty document holds one empty block: it is a line only when one was added.
    if (memo_->document()->isEmpty() && !emptyIsLine_) return 0;
    return memo_->document()->blockCount();
  }
  // A new line at the end keeps the newest text in sight, as a log expects.
  void ShowEnd(const QTextCursor& end) {
    memo_->setTextCursor(end);
    memo_->ensureCursorVisible();
  }
  // The lines added during an update, as the same lines added one by one
  // would have left the memo.
  void Flush() {
    if (pending_.empty()) return;
    QString text;
    qsizetype size = 0;
    for (const QString& line : pending_) size += line.size() + 1;
    text.reserve(size);
    // Into an empty document the first line goes as its first block;
    // after lines already there each line starts a block of its own.
    const bool empty = DocumentCount() == 0;
    for (size_t i = 0; i < pending_.size(); i++) {
      if (i > 0 || !empty) text += QChar('\n');
      text += pending_[i];
    }
    const size_t lines = pending_.size();
    pending_.clear();
    if (empty) {
      memo_->setPlainText(text);
      emptyIsLine_ = true;
      if (lines == 1) return;
      QTextCursor c(memo_->document());
      c.movePosition(QTextCursor::End);
      ShowEnd(c);
      return;
    }
    QTextCursor c(memo_->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    ShowEnd(c);
  }

  QPlainTextEdit* memo_;
  bool emptyIsLine_ = false;
  bool updating_ = false;
  std::vector<QString> pending_;
};

}  // namespace
}  // namespace gui

// The items of a drop-down list; keeps the list's own item index in step.
class ComboItems : public gui::TWidgetStrings {
 public:
  explicit ComboItems(TComboBox* box) : box_(box) {}
  int Count() const override { return box_->combo_->count(); }
  AnsiString Strings(int index) const override {
    CheckIndex(index, Count());
    return gui::FromQ(box_->combo_->itemText(index));
  }
  void SetStrings(int index, const AnsiString& value) override {
    CheckIndex(index, Count());
    box_->combo_->setItemText(index, gui::ToQ(value));
  }
  // An item's object rides with it in the list's own item data.
  TObject* Objects(int index) const override {
    CheckIndex(index, Count());
    return static_cast<TObject*>(box_->combo_->itemData(index, Qt::UserRole).value<void*>());
  }
  void SetObjects(int index, TObject* object) override {
    CheckIndex(index, Count());
    box_->combo_->setItemData(index, QVariant::fromValue(static_cast<void*>(object)), Qt::UserRole);
  }
  void Insert(int index, const AnsiString& value) override {
    int n = Count();
    if (index < 0 || index > n) CheckIndex(index, n + 1);
    box_->updating_ = true;
    QString shown = box_->combo_->currentText();
    box_->combo_->insertItem(index, gui::ToQ(value));
    if (box_->itemIndex_ >= index) ++box_->itemIndex_;
    // Qt chooses the first item of an empty list by itself; the list's own
    // index says nothing was chosen, and the text must say the same.
    if (box_->combo_->currentIndex() != box_->itemIndex_) {
      box_->combo_->setCurrentIndex(box_->itemIndex_);
      if (box_->itemIndex_ < 0 && box_->combo_->isEditable()) box_->combo_->setEditText(shown);
    }
    box_->updating_ = false;
  }
  void Delete(int index) override {
    CheckIndex(index, Count());
    box_->updating_ = true;
    box_->combo_->removeItem(index);
    if (box_->itemIndex_ == index) {
      box_->itemIndex_ = -1;
      box_->combo_->setCurrentIndex(-1);
    } else if (box_->itemIndex_ > index) {
      --box_->itemIndex_;
    }
    box_->updating_ = false;
  }
  void Clear() override {
    box_->updating_ = true;
    box_->combo_->clear();
    box_->itemIndex_ = -1;
    box_->updating_ = false;
  }

 private:
  TComboBox* box_;
};

// ---- TLabel

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner) {
  label_ = new QLabel();
  label_->setTextFormat(Qt::PlainText);
  SetColor(clBtnFace);
  SetWidget(label_);
  SetBounds(0, 0, 65, 17);
  ApplyAlignment();
}

void TLabel::SetAutoSize(bool value) {
  autoSize_ = value;
  AdjustSize();
}

void TLabel::SetWordWrap(bool value) {
  wordWrap_ = value;
  label_->setWordWrap(value);
  AdjustSize();
}

void TLabel::SetAlignment(TAlignment value) {
  alignment_ = value;
  ApplyAlignment();
}

void TLabel::SetLayout(TTextLayout value) {
  layout_ = value;
  ApplyAlignment();
}

void TLabel::SetTransparent(bool value) {
  transparent_ = value;
  ColorChanged();
}

void TLabel::ApplyAlignment() {
  Qt::Alignment a = alignment_ == taCenter         ? Qt::AlignHCenter
                    : alignment_ == taRightJustify ? Qt::AlignRight
                                                   : Qt::AlignLeft;
  a |= layout_ == tlCenter ? Qt::AlignVCenter : layout_ == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
  label_->setAlignment(a);
}

void TLabel::TextChanged() {
  label_->setText(gui::ToQ(text_));
  AdjustSize();
}

void TLabel::FontChanged() {
  TControl::FontChanged();
  AdjustSize();
}

void TLabel::ColorChanged() {
  label_->setAutoFillBackground(!transparent_);
  TControl::ColorChanged();
}

void TLabel::AdjustSize() {
  if (!autoSize_ || !label_) return;
  QFontMetrics fm(label_->font());
  QString t = label_->text();
  if (wordWrap_) {
    QRect r = fm.boundingRect(QRect(0, 0, std::max(1, Width()), 100000), Qt::TextWordWrap, t);
    SetHeight(std::max(r.height(), fm.height()));
  } else {
    QRect r = fm.boundingRect(QRect(0, 0, 100000, 100000), 0, t);
    SetBounds(Left(), Top(), r.width(), std::max(r.height(), fm.height()));
  }
}

// ---- TEdit

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner) {
  edit_ = new QLineEdit();
  SetTabStop(true);
  SetColor(clWindow);
  SetWidget(edit_);
  SetBounds(0, 0, 121, 21);
  QObject::connect(edit_, &QLineEdit::textChanged, edit_, [this](const QString&) {
    gui::Guarded([this] {
      if (OnChange) OnChange(this);
    });
  });
}

AnsiString TEdit::GetText() const {
  return gui::FromQ(edit_->text());
}

void TEdit::TextChanged() {
  edit_->setText(gui::ToQ(text_));
}

void TEdit::ColorChanged() {
  QPalette pal = edit_->palette();
  pal.setColor(QPalette::Base, ToQColor(Color()));
  edit_->setPalette(pal);
}

void TEdit::SetPasswordChar(char value) {
  passwordChar_ = value;
  edit_->setEchoMode(value ? QLineEdit::Password : QLineEdit::Normal);
  if (value) {
    edit_->setStyleSheet(QString("lineedit-password-character: %1").arg(static_cast<unsigned char>(value)));
  } else {
    edit_->setStyleSheet(QString());
  }
}

void TEdit::SetMaxLength(int value) {
  maxLength_ = value;
  edit_->setMaxLength(value > 0 ? value : 32767);
}

void TEdit::SetReadOnly(bool value) {
  readOnly_ = value;
  edit_->setReadOnly(value);
}

void TEdit::SelectAll() {
  edit_->selectAll();
}

// ---- TMemo

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner) {
  memo_ = new QPlainTextEdit();
  memo_->setTabChangesFocus(!wantTabs_);
  lines_ = std::make_unique<gui::MemoLines>(memo_);
  SetTabStop(true);
  SetColor(clWindow);
  SetWidget(memo_);
  SetBounds(0, 0, 185, 89);
  SetScrollBars(ssNone);
  QObject::connect(memo_, &QPlainTextEdit::textChanged, memo_, [this] {
    gui::Guarded([this] {
      if (OnChange) OnChange(this);
    });
  });
}

TMemo::~TMemo() = default;

void TMemo::SetWantTabs(bool value) {
  wantTabs_ = value;
  memo_->setTabChangesFocus(!value);
}

AnsiString TMemo::GetText() const {
  // Converted whole: a character beyond the basic plane is two UTF-16 units
  // and must become one '?', not one for each half.
  const AnsiString text = gui::FromQ(memo_->toPlainText());
  AnsiString out;
  out.reserve(text.size());
  for (char ch : text) {
    // A pasted NUL is no character: a stored text would end there.
    if (ch == '\0') continue;
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

void TMemo::TextChanged() {
  lines_->SetText(text_);
}

void TMemo::ColorChanged() {
  QPalette pal = memo_->palette();
  pal.setColor(QPalette::Base, ToQColor(Color()));
  memo_->setPalette(pal);
}

void TMemo::SetReadOnly(bool value) {
  readOnly_ = value;
  memo_->setReadOnly(value);
}

void TMemo::SetWordWrap(bool value) {
  wordWrap_ = value;
  memo_->setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::SetScrollBars(TScrollStyle value) {
  scrollBars_ = value;
  bool v = value == ssVertical || value == ssBoth;
  bool h = value == ssHorizontal || value == ssBoth;
  memo_->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  memo_->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

int TMemo::SelStart() const {
  int pos = memo_->textCursor().position();
  // Each line break before the caret counts two characters in the text.
  int breaks = memo_->textCursor().blockNumber();
  return pos + breaks;
}

void TMemo::SetSelStart(int value) {
  QTextCursor c(memo_->document());
  const QTextDocument* doc = memo_->document();
  // The text's length counts two characters per line break.
  if (int64_t(value) >= int64_t(doc->characterCount()) - 1 + (doc->blockCount() - 1)) {
    c.movePosition(QTextCursor::End);
    memo_->setTextCursor(c);
    memo_->ensureCursorVisible();
    return;
  }
  int remaining = std::max(0, value);
  QTextBlock b = memo_->document()->begin();
  while (b.isValid()) {
    int len = b.length() - 1;
    if (remaining <= len || !b.next().isValid()) {
      c.setPosition(b.position() + std::min(remaining, len));
      break;
    }
    remaining -= len + 2;
    b = b.next();
  }
  memo_->setTextCursor(c);
  memo_->ensureCursorVisible();
}

void TMemo::ScrollCaret() {
  memo_->ensureCursorVisible();
}

// ---- TButton

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
  button_ = new QPushButton();
  button_->setAutoDefault(false);
  SetTabStop(true);
  SetWidget(button_);
  SetBounds(0, 0, 75, 25);
  QObject::connect(button_, &QPushButton::clicked, button_, [this] { gui::Guarded([this] { Click(); }); });
}

void TButton::TextChanged() {
  button_->setText(gui::ToQ(text_));
}

void TButton::SetDefault(bool value) {
  default_ = value;
  button_->setDefault(value);
}

void TButton::Click() {
  if (modalResult_ != mrNone)
    if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(modalResult_);
  TWinControl::Click();
}

// ---- TCheckBox

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) {
  check_ = new QCheckBox();
  SetTabStop(true);
  SetWidget(check_);
  SetBounds(0, 0, 97, 17);
  // A change of state is a click, also when made in code, as the class library has it.
  QObject::connect(check_, &QCheckBox::toggled, check_, [this](bool) { gui::Guarded([this] { Click(); }); });
}

bool TCheckBox::Checked() const {
  return check_->isChecked();
}

void TCheckBox::SetChecked(bool value) {
  check_->setChecked(value);
}

void TCheckBox::TextChanged() {
  check_->setText(gui::ToQ(text_));
}

// ---- TComboBox

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner) {
  combo_ = new QComboBox();
  combo_->setEditable(true);
  combo_->setInsertPolicy(QComboBox::NoInsert);
  items_ = std::make_unique<ComboItems>(this);
  SetTabStop(true);
  SetColor(clWindow);
  SetWidget(combo_);
  SetBounds(0, 0, 145, 21);
  QObject::connect(combo_, &QComboBox::activated, combo_, [this](int index) {
    if (!updating_) gui::Guarded([&] { ChooseItem(index); });
  });
  WatchEdit();
}

void TComboBox::WatchEdit() {
  QLineEdit* edit = combo_->lineEdit();
  if (!edit || edit == watchedEdit_) return;
  watchedEdit_ = edit;
  QObject::connect(edit, &QLineEdit::textEdited, combo_, [this](const QString&) {
    if (updating_) return;
    SyncIndexFromText();
    gui::Guarded([this] {
      if (OnChange) OnChange(this);
    });
  });
}

TComboBox::~TComboBox() = default;

void TComboBox::SetStyle(TComboBoxStyle value) {
  style_ = value;
  updating_ = true;
  // The edit field goes later (deleteLater); as the combo's focus proxy it
  // would take the combo's focus with it.
  if (value == csDropDownList && combo_->lineEdit()) combo_->lineEdit()->setFocusProxy(nullptr);
  combo_->setEditable(value != csDropDownList);
  if (combo_->lineEdit()) combo_->setInsertPolicy(QComboBox::NoInsert);
  WatchEdit();
  combo_->setCurrentIndex(itemIndex_);
  updating_ = false;
}

void TComboBox::SyncIndexFromText() {
  QString t = combo_->currentText();
  int found = -1;
  if (itemIndex_ >= 0 && itemIndex_ < combo_->count() && combo_->itemText(itemIndex_) == t) {
    found = itemIndex_;
  } else {
    for (int i = 0; i < combo_->count(); ++i)
      if (combo_->itemText(i) == t) {
        found = i;
        break;
      }
  }
  itemIndex_ = found;
}

void TComboBox::SetItemIndex(int value) {
  if (value < -1 || value >= combo_->count()) value = -1;
  updating_ = true;
  itemIndex_ = value;
  combo_->setCurrentIndex(value);
  if (value < 0 && combo_->isEditable()) combo_->setEditText(QString());
  updating_ = false;
}

void TComboBox::SetDropDownCount(int value) {
  dropDownCount_ = value;
  combo_->setMaxVisibleItems(std::max(1, value));
}

AnsiString TComboBox::GetText() const {
  if (combo_->isEditable()) return gui::FromQ(combo_->currentText());
  return itemIndex_ >= 0 ? gui::FromQ(combo_->itemText(itemIndex_)) : AnsiString();
}

void TComboBox::TextChanged() {
  updating_ = true;
  QString t = gui::ToQ(text_);
  if (combo_->isEditable()) {
    combo_->setEditText(t);
    SyncIndexFromText();
  } else {
    itemIndex_ = combo_->findText(t, Qt::MatchExactly);
    combo_->setCurrentIndex(itemIndex_);
  }
  updating_ = false;
}

void TComboBox::ChooseItem(int index) {
  if (index < 0 || index >= combo_->count()) return;
  if (combo_->currentIndex() != index) {
    updating_ = true;
    combo_->setCurrentIndex(index);
    updating_ = false;
  }
  itemIndex_ = index;
  if (OnSelect) OnSelect(this);
  if (OnChange) OnChange(this);
}

void TComboBox::DoEnter() {
  if (QLineEdit* edit = combo_->lineEdit()) edit->selectAll();
  TWinControl::DoEnter();
}

void TComboBox::ColorChanged() {
  QPalette pal = combo_->palette();
  pal.setColor(QPalette::Base, ToQColor(Color()));
  combo_->setPalette(pal);
}

// ---- TGroupBox

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner) {
  box_ = new QGroupBox();
  SetWidget(box_);
  SetBounds(0, 0, 185, 105);
}

void TGroupBox::TextChanged() {
  box_->setTitle(gui::ToQ(text_));
}

TRect TGroupBox::ClientRect() const {
  // The frame and the caption line are not part of the area children align in.
  QFontMetrics fm(box_->font());
  TRect r = Rect(0, 0, Width(), Height());
  r.Top += fm.height();
  InflateRect(r, -2, 0);
  r.Bottom -= 2;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}
