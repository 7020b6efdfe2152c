// What the application's tests share: a temporary working directory, the
// application object, and a watcher that answers the notice boxes a step
// puts up (recording their texts), as an operator would.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/yesnoform.h"
#include "platform/core/eventloop.h"
#include "platform/gui/forms.h"

namespace apptest {

// A fresh directory that is the working directory while the object lives.
class WorkingDirectory {
 public:
  WorkingDirectory();
  ~WorkingDirectory();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Makes sure the application object exists, headless unless told otherwise.
void EnsureHeadlessApplication();

// Answers each notice box that becomes modal: Yes (or the one button) unless
// the next queued answer says No. Boxes beyond the queue are answered Yes.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::deque<bool> answers = {});
  ~BoxAnswerer();
  std::vector<std::string> texts;
  // The caption of the Yes button of every box seen, as the window shows it.
  std::vector<std::string> yesCaptions;
  std::vector<bool> noButtonShown;
  // Called with each box before it is answered.
  std::function<void(TYesNoForm&)> onBox;

 private:
  void Check();
  std::deque<bool> answers_;
  std::unique_ptr<TTimer> timer_;
};

// Pumps the loop until `done` holds or about ten seconds pass.
bool WaitUntil(const std::function<bool()>& done);

}  // namespace apptest
