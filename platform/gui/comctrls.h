// Common controls: status bar with fixed panels, page control with tab
// sheets, a report-style list view and a date picker that keeps the time part
// of its value when the date is changed.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/stringlist.h"
#include "platform/gui/controls.h"

// Presents Qt's tab widget, tree widget and date editor as class-library controls: a status bar, a
// page control with tab sheets, a report-style list view and a date-time picker. Panels, columns
// and list items are owned through unique_ptr by their collection object, which creates them
// through private constructors and hands out raw pointers. Each element keeps a back pointer to
// the control it belongs to. Tab sheets and their page control point at each other, and each names
// the other a friend so that a sheet can join or leave through InsertPage and RemovePage.
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QDateEdit;
class TStatusBar;
class TListView;
class TPageControl;

// One panel of a status bar. Only TStatusPanels can create one, through the private constructor.
class TStatusPanel {
 public:
  const AnsiString& Text() const { return text_; }
  void SetText(const AnsiString& value);
  int Width() const { return width_; }
  void SetWidth(int value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);

 private:
  friend class TStatusPanels;
  explicit TStatusPanel(TStatusBar* bar) : bar_(bar) {}
  // The bar the panel belongs to; it is set once, when the collection creates the panel.
  TStatusBar* bar_;
  AnsiString text_;
  int width_ = 50;
  TAlignment alignment_ = taLeftJustify;
};

class TStatusPanels {
 public:
  explicit TStatusPanels(TStatusBar* bar) : bar_(bar) {}
  TStatusPanel* Add();
  int Count() const { return static_cast<int>(panels_.size()); }
  // Raises on an index outside the panels.
  TStatusPanel* Items(int index) const;
  void Clear();

 private:
  TStatusBar* bar_;
  // Owns the panels. Each panel lives on the heap, so a pointer returned by Add or Items stays
  // valid when the vector grows.
  std::vector<std::unique_ptr<TStatusPanel>> panels_;
};

class TStatusBar : public TWinControl {
 public:
  explicit TStatusBar(TComponent* AOwner);
  ~TStatusBar() override;
  TStatusPanels* Panels() { return panels_.get(); }
  bool SimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool value);
  const AnsiString& SimpleText() const { return simpleText_; }
  void SetSimpleText(const AnsiString& value);
  // The rectangle a panel is drawn in; the last panel reaches the right edge.
  TRect PanelRect(int index) const;

  void PaintBar(QPainter& painter);

 private:
  // The bar owns its panel collection for as long as the bar lives.
  std::unique_ptr<TStatusPanels> panels_;
  bool simplePanel_ = false;
  AnsiString simpleText_;
};

class TTabSheet : public TWinControl {
 public:
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return pageControl_; }
  void SetPageControl(TPageControl* value);
  int PageIndex() const;

 protected:
  void AttachWidget(TWinControl* parent) override;
  // While the sheet sits in a page control, the tab widget decides its geometry, so
  // TControl::ApplyBoundsToWidget leaves the widget's bounds alone.
  bool BoundsFromQt() const override { return pageControl_ != nullptr; }
  void TextChanged() override;

 private:
  friend class TPageControl;
  // nullptr while the sheet belongs to no page control.
  TPageControl* pageControl_ = nullptr;
};

class TPageControl : public TWinControl {
 public:
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;
  int PageCount() const { return static_cast<int>(pages_.size()); }
  // Uses at(), so an index outside 0..PageCount()-1 throws std::out_of_range.
  TTabSheet* Pages(int index) const { return pages_.at(static_cast<size_t>(index)); }
  TTabSheet* ActivePage() const;
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const;
  void SetActivePageIndex(int index);
  std::function<void(TObject* Sender)> OnChange;

  QTabWidget* Tabs() const { return tabs_; }

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  QTabWidget* tabs_;
  // Holds the sheets without owning them.
  std::vector<TTabSheet*> pages_;
  bool updating_ = false;
};

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

class TListColumn {
 public:
  const AnsiString& Caption() const { return caption_; }
  void SetCaption(const AnsiString& value);
  int Width() const { return width_; }
  void SetWidth(int value);

 private:
  friend class TListColumns;
  // The index is fixed when the column is created.
  TListColumn(TListView* view, int index) : view_(view), index_(index) {}
  TListView* view_;
  int index_;
  AnsiString caption_;
  int width_ = 50;
};

class TListColumns {
 public:
  explicit TListColumns(TListView* view) : view_(view) {}
  TListColumn* Add();
  int Count() const { return static_cast<int>(columns_.size()); }
  // Uses at(), so an index outside the columns throws std::out_of_range.
  TListColumn* Items(int index) const { return columns_.at(static_cast<size_t>(index)).get(); }

 private:
  TListView* view_;
  // Owns the columns. Their heap addresses stay fixed while the vector grows.
  std::vector<std::unique_ptr<TListColumn>> columns_;
};

class TListItem {
 public:
  ~TListItem();
  const AnsiString& Caption() const { return caption_; }
  void SetCaption(const AnsiString& value);
  // The texts of the columns after the first.
  TStrings* SubItems() { return subItems_.get(); }
  int Index() const;

 private:
  friend class TListItems;
  friend class ListSubItems;
  // Only TListItems creates items, through this private constructor.
  explicit TListItem(TListView* view);
  void Refresh();
  TListView* view_;
  // The tree row that shows this item.
  QTreeWidgetItem* item_;
  AnsiString caption_;
  std::unique_ptr<TStrings> subItems_;
};

class TListItems {
 public:
  explicit TListItems(TListView* view) : view_(view) {}
  TListItem* Add();
  int Count() const { return static_cast<int>(items_.size()); }
  // Uses at(), so an index outside the items throws std::out_of_range.
  TListItem* Item(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  void Delete(int index);
  void Clear();

 private:
  friend class TListItem;
  TListView* view_;
  // Owns the items. A pointer returned by Add or Item stays valid while its item stays in the
  // vector.
  std::vector<std::unique_ptr<TListItem>> items_;
};

class TListView : public TWinControl {
 public:
  explicit TListView(TComponent* AOwner);
  ~TListView() override;
  TListColumns* Columns() { return columns_.get(); }
  TListItems* Items() { return items_.get(); }
  TViewStyle ViewStyle() const { return viewStyle_; }
  // Only records the style; nothing else is updated here.
  void SetViewStyle(TViewStyle value) { viewStyle_ = value; }
  bool ShowColumnHeaders() const { return showColumnHeaders_; }
  void SetShowColumnHeaders(bool value);
  bool RowSelect() const { return rowSelect_; }
  void SetRowSelect(bool value);
  bool ReadOnly() const { return readOnly_; }
  // Only records the flag; nothing else is updated here.
  void SetReadOnly(bool value) { readOnly_ = value; }

  QTreeWidget* Tree() const { return tree_; }

 private:
  friend class TListColumn;
  friend class TListColumns;
  void SyncColumns();
  QTreeWidget* tree_;
  std::unique_ptr<TListColumns> columns_;
  std::unique_ptr<TListItems> items_;
  TViewStyle viewStyle_ = vsIcon;
  bool showColumnHeaders_ = true;
  bool rowSelect_ = false;
  bool readOnly_ = false;
};

enum TDateTimeKind { dtkDate, dtkTime };
enum TDTDateFormat { dfShort, dfLong };
enum TDTDateMode { dmComboBox, dmUpDown };

class TDateTimePicker : public TWinControl {
 public:
  explicit TDateTimePicker(TComponent* AOwner);
  // The whole value: the day shown and the time of day it carries.
  TDateTime DateTime() const { return dateTime_; }
  void SetDateTime(TDateTime value);
  // The day alone; setting it keeps the time of day.
  TDateTime Date() const;
  void SetDate(TDateTime value);
  TDateTime Time() const;
  void SetTime(TDateTime value);
  TDateTimeKind Kind() const { return kind_; }
  // Only records the kind; nothing else is updated here.
  void SetKind(TDateTimeKind value) { kind_ = value; }
  TDTDateFormat DateFormat() const { return dateFormat_; }
  void SetDateFormat(TDTDateFormat value);
  TDTDateMode DateMode() const { return dateMode_; }
  void SetDateMode(TDTDateMode value);
  std::function<void(TObject* Sender)> OnChange;

  QDateEdit* Editor() const { return edit_; }

 private:
  void ShowValue();
  QDateEdit* edit_;
  // Starts at 0 until a value is set.
  TDateTime dateTime_ = 0;
  TDateTimeKind kind_ = dtkDate;
  TDTDateFormat dateFormat_ = dfShort;
  TDTDateMode dateMode_ = dmComboBox;
  bool updating_ = false;
};
