// Menu items and pop-up menus over QMenu.
#include "platform/gui/menus.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <algorithm>

#include "platform/gui/controls.h"
#include "platform/gui/qtext.h"

namespace {

// The low byte is the key code; scShift, scCtrl and scAlt are flags above it. Only F-keys, letters
// and digits get a sequence; any other key shows no shortcut. Letters and digits are used as they
// are because their Qt key codes equal their character codes.
QKeySequence KeyOf(TShortCut s) {
  int key = s & 0xFF;
  int qt = 0;
  if (key >= VK_F1 && key <= VK_F12) {
    qt = Qt::Key_F1 + (key - VK_F1);
  } else if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
    qt = key;
  } else {
    return QKeySequence();
  }
  if (s & scShift) qt |= Qt::SHIFT;
  if (s & scCtrl) qt |= Qt::CTRL;
  if (s & scAlt) qt |= Qt::ALT;
  return QKeySequence(qt);
}

// Builds the menu recursively. Hidden items are skipped, a caption of "-" becomes a separator, and
// an item with sub-items becomes a submenu, so its own click, enabled state and check are not
// applied.
void Fill(QMenu* menu, TMenuItem* parent) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible()) continue;
    if (item->Caption() == "-") {
      menu->addSeparator();
      continue;
    }
    if (item->Count() > 0) {
      QMenu* sub = menu->addMenu(gui::ToQ(item->Caption()));
      Fill(sub, item);
      continue;
    }
    QAction* a = menu->addAction(gui::ToQ(item->Caption()));
    a->setObjectName(gui::ToQ(item->Name()));
    a->setEnabled(item->Enabled());
    // Only a checked item is made checkable, so an unchecked one shows no check box.
    a->setCheckable(item->Checked());
    a->setChecked(item->Checked());
    // Shown only: the form's action lists handle the keys themselves.
    a->setShortcut(KeyOf(item->ShortCut()));
    a->setShortcutContext(Qt::WidgetShortcut);
    // The raw item pointer is captured, and the click runs through Guarded.
    QObject::connect(a, &QAction::triggered, menu, [item] { gui::Guarded([item] { item->Click(); }); });
  }
}

}  // namespace

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  // Unlinks the item from its action, its parent and its children, so none of them keeps a pointer
  // to the freed item.
  if (action_) action_->UnregisterClient(this);
  if (parent_) parent_->Remove(this);
  for (TMenuItem* i : items_) i->parent_ = nullptr;
}

void TMenuItem::SetAction(TBasicAction* action) {
  if (action_ == action) return;
  if (action_) action_->UnregisterClient(this);
  action_ = action;
  if (action_) {
    action_->RegisterClient(this);
    // Matching the current caption makes the ActionChanged call below take the action's caption.
    actionCaption_ = caption_;
    ActionChanged();
  }
}

void TMenuItem::ActionChanged() {
  auto* a = dynamic_cast<TAction*>(action_);
  if (!a) return;
  // A caption of the item's own, set after the action, stays: only one that
  // still reads as the action's follows it.
  if (caption_ == actionCaption_) caption_ = a->Caption();
  actionCaption_ = a->Caption();
  enabled_ = a->Enabled();
  visible_ = a->Visible();
  checked_ = a->Checked();
  shortCut_ = a->ShortCut();
}

void TMenuItem::Add(TMenuItem* item) {
  // Detaching first keeps each item in at most one list. Adding it again to the same parent moves
  // it to the end instead of duplicating it.
  if (item->parent_) item->parent_->Remove(item);
  item->parent_ = this;
  items_.push_back(item);
}

void TMenuItem::Remove(TMenuItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  // parent_ is cleared only when it points here.
  if (item->parent_ == this) item->parent_ = nullptr;
}

void TMenuItem::Click() {
  if (OnClick) {
    OnClick(this);
  } else if (action_) {
    action_->Execute();
  }
}

TPopupMenu::TPopupMenu(TComponent* AOwner)
    : TComponent(AOwner), items_(std::make_unique<TMenuItem>(nullptr)) {}

TPopupMenu::~TPopupMenu() {
  // shown_ is a QPointer, so it is null once Qt has deleted the menu on close.
  if (shown_) delete shown_.data();
}

void TPopupMenu::Popup(int X, int Y) {
  // Runs before the menu is built, so any changes the handler makes to the items appear in it.
  if (OnPopup) gui::Guarded([this] { OnPopup(this); });
  // A menu still open from an earlier call is deleted before the new one is built.
  if (shown_) delete shown_.data();
  auto* menu = new QMenu();
  menu->setObjectName(gui::ToQ(Name()));
  // Closing the menu frees it, which also nulls shown_.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  Fill(menu, items_.get());
  shown_ = menu;
  menu->popup(QPoint(X, Y));
}
