// The speed button: a flat-capable push button that takes no focus, shows a
// glyph or a caption, reports presses and releases to its hooks and clicks
// on release inside, as the class library's speed button does. Descendants
// turn presses into clicks of their own (auto-repeat, click on press).
#pragma once

#include <memory>

#include "platform/gui/bitmaps.h"
#include "platform/gui/controls.h"

class QToolButton;

class TSpeedButton : public TWinControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  ~TSpeedButton() override;

  TBitmap* Glyph() { return glyph_.get(); }
  // A null glyph clears it.
  void SetGlyph(const TBitmap* Value);
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int Value);
  bool Flat() const { return flat_; }
  void SetFlat(bool Value);
  // True while the left button holds the button pressed.
  bool Down() const;

  QToolButton* Button() const { return button_; }

 protected:
  void TextChanged() override;

 private:
  void ShowGlyph();
  QToolButton* button_;
  std::unique_ptr<TBitmap> glyph_;
  int numGlyphs_ = 1;
  bool flat_ = false;
};
