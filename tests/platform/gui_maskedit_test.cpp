// The masked edit: keys typed over the mask's positions, Backspace, Delete,
// cut and paste empty or fill positions without moving literals, and the line
// edit's own editing cannot get past the mask.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/gui/clipbrd.h"
#include "platform/gui/forms.h"
#include "platform/gui/maskedit.h"
#include "platform/gui/qtext.h"

namespace {

class TestMaskEdit : public TCustomMaskEdit {
 public:
  using TCustomMaskEdit::EditMask;
  using TCustomMaskEdit::LineEdit;
  using TCustomMaskEdit::SetEditMask;
  using TCustomMaskEdit::TCustomMaskEdit;
  int changes = 0;

 protected:
  void MaskedChange() override { ++changes; }
};

struct MaskEditTest : ::testing::Test {
  MaskEditTest() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    EnsureApplication()->OnException = nullptr;
    form = new TForm(nullptr);
    edit = new TestMaskEdit(form);
    edit->SetParent(form);
  }
  ~MaskEditTest() override { delete form; }
  void Key(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, qtKey, mods, text);
    QApplication::sendEvent(edit->LineEdit(), &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, mods, text);
    QApplication::sendEvent(edit->LineEdit(), &release);
  }
  void Type(const char* chars) {
    for (const char* p = chars; *p; ++p) Key(Qt::Key_unknown, Qt::NoModifier, QString(QChar(*p)));
  }
  int Caret() const { return edit->LineEdit()->cursorPosition(); }
  TForm* form;
  TestMaskEdit* edit;
};

TEST_F(MaskEditTest, TypedKeysFillPositionsAndSkipLiterals) {
  edit->SetEditMask("!99/99/0000;1;_");
  EXPECT_EQ(edit->EditText(), "__/__/____");
  EXPECT_EQ(edit->Text(), "  /  /    ");
  edit->LineEdit()->setCursorPosition(0);
  Type("12x05");  // x is refused and changes nothing
  EXPECT_EQ(edit->EditText(), "12/05/____");
  EXPECT_EQ(Caret(), 6);
  EXPECT_EQ(edit->changes, 4);
  Type("2003");
  EXPECT_EQ(edit->Text(), "12/05/2003");
  Type("9");  // the mask is full
  EXPECT_EQ(edit->Text(), "12/05/2003");

  // Backspace empties the position before the caret, across a literal.
  edit->LineEdit()->setCursorPosition(6);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(edit->EditText(), "12/0_/2003");
  EXPECT_EQ(Caret(), 4);
  // Delete empties the position at the caret and stays.
  edit->LineEdit()->setCursorPosition(2);
  Key(Qt::Key_Delete);
  EXPECT_EQ(edit->EditText(), "12/__/2003");
  EXPECT_EQ(Caret(), 2);
  // A key over a selection empties it and takes its first position.
  edit->LineEdit()->setSelection(0, 7);
  Type("7");
  EXPECT_EQ(edit->EditText(), "7_/__/_003");
  EXPECT_EQ(Caret(), 1);
  // A typed separator moves on past the mask's next one and changes nothing.
  const int changes = edit->changes;
  Type("/");
  EXPECT_EQ(Caret(), 3);
  EXPECT_EQ(edit->EditText(), "7_/__/_003");
  EXPECT_EQ(edit->changes, changes);
}

TEST_F(MaskEditTest, CutPasteAndTheLineEditsOwnEditsKeepTheMask) {
  edit->SetEditMask(">LL-000;0;_");
  edit->SetText("ab123");
  EXPECT_EQ(edit->EditText(), "AB-123");
  EXPECT_EQ(edit->Text(), "AB123");
  edit->LineEdit()->setSelection(1, 3);
  Key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(Clipboard()->AsText(), "B-1");
  EXPECT_EQ(edit->EditText(), "A_-_23");
  Clipboard()->SetAsText("z9!8");
  edit->LineEdit()->setCursorPosition(1);
  Key(Qt::Key_V, Qt::ControlModifier);  // z fills the letter, 9 and 8 the digits, ! is refused
  EXPECT_EQ(edit->EditText(), "AZ-983");
  // What the line edit does by itself (here an insert as a drop would make)
  // is undone.
  edit->LineEdit()->setCursorPosition(2);
  edit->LineEdit()->insert("hello");
  EXPECT_EQ(edit->EditText(), "AZ-983");

  // A new mask shows the text held so far; no mask leaves a plain edit.
  edit->SetEditMask("");
  EXPECT_FALSE(edit->IsMasked());
  EXPECT_EQ(edit->Text(), "AZ983");
  Type("x");
  EXPECT_EQ(edit->Text(), "AZ983x");
  edit->SetEditMask("000-000;1;*");
  EXPECT_EQ(edit->EditText(), "**9-83*");  // letters fit no digit position
  edit->SetText("12");
  EXPECT_EQ(edit->EditText(), "12*-***");
  EXPECT_EQ(edit->Text(), "12 -   ");
}

}  // namespace
