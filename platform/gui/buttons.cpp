// The speed button over a QToolButton that never takes the focus.
#include "platform/gui/buttons.h"

#include <QPixmap>
#include <QToolButton>

#include "platform/gui/qtext.h"

// Wraps a QToolButton as a speed button. The constructor creates the widget, keeps it from taking
// focus and sends its clicked signal through gui::Guarded into Click. The button owns its glyph as
// a TBitmap. SetGlyph, SetNumGlyphs and TextChanged all end in ShowGlyph, which rebuilds the icon
// from the glyph and picks the button style from whether the glyph and the caption are empty.
TSpeedButton::TSpeedButton(TComponent* AOwner) : TWinControl(AOwner), glyph_(std::make_unique<TBitmap>()) {
  button_ = new QToolButton();
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  SetWidget(button_);
  SetBounds(0, 0, 23, 22);
  QObject::connect(button_, &QToolButton::clicked, button_, [this] { gui::Guarded([this] { Click(); }); });
}

TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::SetGlyph(const TBitmap* Value) {
  if (Value) {
    glyph_->Assign(*Value);
  } else {
    // A fresh empty bitmap replaces the old one, so ShowGlyph switches the button to text only.
    glyph_ = std::make_unique<TBitmap>();
  }
  ShowGlyph();
}

void TSpeedButton::SetNumGlyphs(int Value) {
  // Clamps the count to 1 through 4: 0 becomes 1 and 7 becomes 4.
  numGlyphs_ = std::max(1, std::min(4, Value));
  ShowGlyph();
}

void TSpeedButton::ShowGlyph() {
  if (glyph_->Empty()) {
    button_->setIcon(QIcon());
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return;
  }
  // A glyph of several images side by side shows the first (the enabled look).
  QImage image = glyph_->Image();
  // With NumGlyphs 2 and a glyph 32 pixels wide, w is 16, so the icon is the left 16 columns.
  const int w = image.width() / numGlyphs_;
  QPixmap pixmap = QPixmap::fromImage(image.copy(0, 0, w, image.height()));
  if (glyph_->Transparent()) pixmap.setMask(pixmap.createMaskFromColor(ToQColor(glyph_->TransparentColor())));
  button_->setIcon(QIcon(pixmap));
  button_->setIconSize(pixmap.size());
  button_->setToolButtonStyle(text_.empty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

void TSpeedButton::SetFlat(bool Value) {
  flat_ = Value;
  button_->setAutoRaise(Value);
}

bool TSpeedButton::Down() const {
  return button_->isDown();
}

void TSpeedButton::TextChanged() {
  button_->setText(gui::ToQ(text_));
  ShowGlyph();
}
