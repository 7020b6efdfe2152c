// Actions and action lists. An action keeps the list of its clients so that a
// change of caption or enabled state reaches every linked button and menu item
// at once, and so that a client never holds an action that is gone.
#include "platform/gui/actnlist.h"

#include <algorithm>

#include "platform/gui/controls.h"

TBasicAction::TBasicAction(TComponent* AOwner) : TComponent(AOwner) {}

// The list is moved out before any client hears of it, so a client that calls UnregisterClient
// from ActionDestroyed finds an empty list and cannot disturb the loop; each client is told
// exactly once.
TBasicAction::~TBasicAction() {
  auto clients = std::move(clients_);
  for (gui::TActionClient* c : clients) c->ActionDestroyed();
}

bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

void TBasicAction::RegisterClient(gui::TActionClient* client) {
  // A client already listed is not added again, so it hears each change only once.
  if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
}

void TBasicAction::UnregisterClient(gui::TActionClient* client) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void TBasicAction::Changed() {
  // The loop runs over a copy, so a client may register or unregister during ActionChanged without
  // breaking the iteration.
  auto clients = clients_;
  for (gui::TActionClient* c : clients) c->ActionChanged();
}

TAction::TAction(TComponent* AOwner) : TBasicAction(AOwner) {}

TAction::~TAction() {
  // Leaving the list here keeps any TActionList from holding a pointer to an action that is gone.
  SetActionList(nullptr);
}

void TAction::SetCaption(const AnsiString& value) {
  if (caption_ == value) return;
  caption_ = value;
  Changed();
}

void TAction::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  Changed();
}

void TAction::SetVisible(bool value) {
  if (visible_ == value) return;
  visible_ = value;
  Changed();
}

void TAction::SetChecked(bool value) {
  if (checked_ == value) return;
  checked_ = value;
  Changed();
}

// Keeps actionList_ and the list's actions_ in step: the action is taken from its old list before
// it joins the new one, so it sits in at most one list and only once.
void TAction::SetActionList(TActionList* list) {
  if (actionList_ == list) return;
  if (actionList_) {
    auto& v = actionList_->actions_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  actionList_ = list;
  if (actionList_) actionList_->actions_.push_back(this);
}

bool TAction::Execute() {
  if (!enabled_) return false;
  return TBasicAction::Execute();
}

TActionList::TActionList(TComponent* AOwner) : TComponent(AOwner) {}

TActionList::~TActionList() {
  // A copy, because each SetActionList(nullptr) erases the action from actions_ during the loop.
  auto actions = actions_;
  for (TAction* a : actions) a->SetActionList(nullptr);
}

// Shortcut 0 means none and never matches. The first enabled action with the shortcut, in list
// order, wins, and the key counts as handled even when that action has no OnExecute.
bool TActionList::IsShortCut(TShortCut shortCut) {
  if (shortCut == 0) return false;
  for (TAction* a : std::vector<TAction*>(actions_)) {
    if (a->ShortCut() != shortCut || !a->Enabled()) continue;
    gui::Guarded([a] { a->Execute(); });
    return true;
  }
  return false;
}
