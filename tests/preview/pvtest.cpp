/*
 * Gives the preview tests their headless application, the fixed printer source, a fresh form per
 * preview and a timer that answers error boxes. SetUp installs the printer source before any
 * preview exists. TearDown destroys the form, and the previews created on it, before clearing that
 * source.
 */
#include "pvtest.h"

#include <cstdlib>

#include "platform/gui/stdctrls.h"

namespace pvtest {

void EnsureApp() {
  // The last argument 0 keeps a platform already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  EnsureApplication();
  Application->OnException = nullptr;
}

ErrorBoxes::ErrorBoxes() {
  timer_ = std::make_unique<TTimer>(nullptr);
  timer_->SetInterval(5);
  // Polls every 5 ms; a box whose ModalResult is already set is closing, so skipping it keeps its
  // text from being recorded twice.
  timer_->SetOnTimer([this](TObject*) {
    TCustomForm* box = Application->ModalForm();
    if (!box || box->ModalResult() != mrNone) return;
    auto* label = dynamic_cast<TLabel*>(box->FindComponent("Message"));
    auto* ok = dynamic_cast<TButton*>(box->FindComponent("OK"));
    if (!label || !ok) return;
    texts.push_back(label->Caption());
    ok->Click();
  });
  timer_->SetEnabled(true);
}

ErrorBoxes::~ErrorBoxes() = default;

int Probe::Count(uint32_t msg) const {
  int n = 0;
  for (uint32_t m : messages) n += m == msg;
  return n;
}

void PreviewTest::SetUp() {
  EnsureApp();
  gui::SetPrinterSource(&printers_);
  Printer()->SetPrinterIndex(0);
  Printer()->SetOrientation(poPortrait);
  Printer()->SetRecordSheets(false);
}

void PreviewTest::TearDown() {
  form_.reset();
  gui::SetPrinterSource(nullptr);
}

TPvPreview* PreviewTest::MakePreview() {
  form_ = std::make_unique<TForm>(nullptr);
  form_->SetBounds(0, 0, 640, 540);
  auto* p = new TPvPreview(form_.get());
  p->SetParent(form_.get());
  p->SetBounds(0, 0, 600, 500);
  return p;
}

}  // namespace pvtest
