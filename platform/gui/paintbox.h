// A control that paints itself through a canvas: TPaintBox calls Paint (and
// OnPaint) whenever Qt repaints it, with the canvas attached to that paint.
// Outside a paint the canvas has no painter and draws nothing; a control that
// wants to show something at once changes its state and calls Repaint.
#pragma once

#include <memory>

#include "platform/gui/controls.h"

class TPaintBox : public TControl {
 public:
  explicit TPaintBox(TComponent* AOwner);
  ~TPaintBox() override;
  TCanvas* Canvas() { return canvas_.get(); }
  TNotifyEvent OnPaint;

  // Called by the widget for each paint.
  void PaintNow(QPainter& painter);

 protected:
  virtual void Paint();

 private:
  std::unique_ptr<TCanvas> canvas_;
};
