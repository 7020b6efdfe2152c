// What the preview tests share: a headless application, the built-in PDF
// printer as the only printer, a fixed clock, and an answerer that records
// and closes the library's error boxes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/eventloop.h"
#include "platform/gui/forms.h"
#include "platform/gui/printers.h"
#include "preview/pvpreview.h"

namespace pvtest {

void EnsureApp();

// Records the text of every error box shown while it lives and presses OK.
class ErrorBoxes {
 public:
  ErrorBoxes();
  ~ErrorBoxes();
  std::vector<AnsiString> texts;

 private:
  std::unique_ptr<TTimer> timer_;
};

// A control that records the notification messages it receives.
class Probe : public TControl {
 public:
  explicit Probe(TComponent* owner) : TControl(owner) {}
  std::vector<uint32_t> messages;
  int Count(uint32_t msg) const;

 protected:
  void WndProc(TMessage& m) override {
    if (m.Msg >= 7025 && m.Msg <= 7034) messages.push_back(m.Msg);
  }
};

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A form holding a preview of 600 x 500 pixels.
  TPvPreview* MakePreview();

  gui::TFixedPrinterSource printers_{{gui::BuiltinPdfPrinter()}};
  std::unique_ptr<TForm> form_;
};

}  // namespace pvtest
