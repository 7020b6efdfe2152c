/*
 * Test helpers shared by the application's tests. WorkingDirectory creates a fresh temporary
 * directory, makes it the working directory, and restores the previous one before deleting it.
 * EnsureHeadlessApplication selects the offscreen Qt platform unless one is already set.
 * BoxAnswerer polls on a 5 ms timer for a modal TYesNoForm, records its text and buttons, and
 * clicks Yes or No from a queue. WaitUntil pumps events until a condition holds or ten seconds
 * pass.
 */
#include "apptest.h"

#include <unistd.h>

#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace apptest {

WorkingDirectory::WorkingDirectory() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vexapp-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place in tmpl's buffer, so the made path is taken from its
  // return value.
  char* made = mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ec;
  // The error_code overloads keep the destructor from throwing. The old directory is restored
  // first, so the one being removed is no longer current.
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

void EnsureHeadlessApplication() {
  // The last argument 0 keeps any QT_QPA_PLATFORM already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  EnsureApplication();
}

BoxAnswerer::BoxAnswerer(std::deque<bool> answers) : answers_(std::move(answers)) {
  timer_ = std::make_unique<TTimer>(nullptr);
  timer_->SetInterval(5);
  timer_->SetOnTimer([this](TObject*) { Check(); });
  timer_->SetEnabled(true);
}

BoxAnswerer::~BoxAnswerer() {
  // Stops the timer first, so no tick runs Check while the recorded vectors are being destroyed.
  timer_.reset();
}

void BoxAnswerer::Check() {
  auto* box = dynamic_cast<TYesNoForm*>(Application->ModalForm());
  // A box whose ModalResult is already set has been answered, so it is not recorded or clicked
  // again on the next tick.
  if (box == nullptr || box->ModalResult() != mrNone) return;
  texts.push_back(box->msg->Caption());
  auto* yes = qobject_cast<QPushButton*>(box->YesButton->Handle());
  yesCaptions.push_back(yes != nullptr ? yes->text().toStdString() : std::string());
  noButtonShown.push_back(box->NoButton->Visible());
  if (onBox) onBox(*box);
  // With the queue empty, every further box is answered Yes.
  bool answer = true;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  if (answer) {
    box->YesButton->Click();
  } else {
    box->NoButton->Click();
  }
}

bool WaitUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ProcessEvents();
    std::this_thread::yield();
  }
  return true;
}

}  // namespace apptest
