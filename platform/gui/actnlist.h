// Actions: one command with its caption, enabled state and shortcut, shared by
// the buttons and menu items linked to it; an action list makes its actions'
// shortcuts work on the form that owns it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/component.h"

using TShortCut = uint16_t;
class TActionList;

namespace gui {
// What a linked button or menu item hears from its action.
class TActionClient {
 public:
  virtual ~TActionClient() = default;
  virtual void ActionChanged() = 0;
  virtual void ActionDestroyed() = 0;
};
}  // namespace gui

class TBasicAction : public TComponent {
 public:
  explicit TBasicAction(TComponent* AOwner);
  ~TBasicAction() override;

  std::function<void(TObject* Sender)> OnExecute;
  // Runs OnExecute; true when there was a handler.
  virtual bool Execute();

  void RegisterClient(gui::TActionClient* client);
  void UnregisterClient(gui::TActionClient* client);

 protected:
  void Changed();

 private:
  std::vector<gui::TActionClient*> clients_;
};

class TAction : public TBasicAction {
 public:
  explicit TAction(TComponent* AOwner);
  ~TAction() override;

  const AnsiString& Caption() const { return caption_; }
  void SetCaption(const AnsiString& value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut value) { shortCut_ = value; }
  const AnsiString& Hint() const { return hint_; }
  void SetHint(const AnsiString& value) { hint_ = value; }

  TActionList* ActionList() const { return actionList_; }
  void SetActionList(TActionList* list);

  // A disabled action does not run.
  bool Execute() override;

 private:
  AnsiString caption_;
  bool enabled_ = true;
  bool visible_ = true;
  bool checked_ = false;
  TShortCut shortCut_ = 0;
  AnsiString hint_;
  TActionList* actionList_ = nullptr;
};

class TActionList : public TComponent {
 public:
  explicit TActionList(TComponent* AOwner);
  ~TActionList() override;

  int ActionCount() const { return static_cast<int>(actions_.size()); }
  TAction* Actions(int index) const { return actions_.at(static_cast<size_t>(index)); }
  // Executes the enabled action bound to the shortcut; true when one ran. A
  // disabled action lets the key go on to the focused control.
  bool IsShortCut(TShortCut shortCut);

 private:
  friend class TAction;
  std::vector<TAction*> actions_;
};
