// Menu items and the pop-up menu. A QMenu is built from the items each time the
// menu pops up, so captions and enabled states (also those taken from actions)
// are always current.
#pragma once

#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/actnlist.h"
#include "platform/gui/graphics.h"

class QMenu;

class TMenuItem : public TComponent, public gui::TActionClient {
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  const AnsiString& Caption() const { return caption_; }
  void SetCaption(const AnsiString& value) { caption_ = value; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  bool Checked() const { return checked_; }
  void SetChecked(bool value) { checked_ = value; }
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut value) { shortCut_ = value; }
  TBasicAction* Action() const { return action_; }
  void SetAction(TBasicAction* action);

  // Sub-items (not owned through this list; their owner frees them).
  void Add(TMenuItem* item);
  void Remove(TMenuItem* item);
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(static_cast<size_t>(index)); }
  TMenuItem* Parent() const { return parent_; }

  std::function<void(TObject* Sender)> OnClick;
  // Runs OnClick, or the action when there is no handler of its own.
  virtual void Click();

  void ActionChanged() override;
  void ActionDestroyed() override { action_ = nullptr; }

 private:
  AnsiString caption_;
  // The action's caption when the item last followed it.
  AnsiString actionCaption_;
  bool enabled_ = true;
  bool visible_ = true;
  bool checked_ = false;
  TShortCut shortCut_ = 0;
  TBasicAction* action_ = nullptr;
  std::vector<TMenuItem*> items_;
  TMenuItem* parent_ = nullptr;
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;

  TMenuItem* Items() { return items_.get(); }
  TComponent* PopupComponent() const { return popupComponent_; }
  void SetPopupComponent(TComponent* value) { popupComponent_ = value; }
  // Shows the menu at a screen point and returns at once; the chosen item's
  // click runs from the loop.
  void Popup(int X, int Y);
  // The menu on screen, or nullptr (so that tests can choose an entry).
  QMenu* Shown() const { return shown_.data(); }

  std::function<void(TObject* Sender)> OnPopup;

 private:
  std::unique_ptr<TMenuItem> items_;
  TComponent* popupComponent_ = nullptr;
  QPointer<QMenu> shown_;
};
