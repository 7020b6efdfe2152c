// Common controls over Qt widgets.
#include "platform/gui/comctrls.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QHeaderView>
#include <QPainter>
#include <QTabWidget>
#include <QTreeWidget>
#include <cmath>

#include "platform/core/localefmt.h"
#include "platform/gui/qtext.h"

namespace {

// The status bar's widget. Painting is handed to TStatusBar::PaintBar, and gui::Guarded keeps an
// exception from escaping Qt's event handler.
class StatusWidget : public QWidget {
 public:
  explicit StatusWidget(TStatusBar* bar) : bar_(bar) { setAutoFillBackground(true); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    gui::Guarded([&] { bar_->PaintBar(p); });
  }

 private:
  TStatusBar* bar_;
};

// Draws a sunken frame: the shadow colour on the left and top edges and the highlight colour on
// the right and bottom edges.
void DrawLowered(QPainter& p, const QRect& r) {
  p.setPen(ToQColor(clBtnShadow));
  p.drawLine(r.left(), r.bottom(), r.left(), r.top());
  p.drawLine(r.left(), r.top(), r.right(), r.top());
  p.setPen(ToQColor(clBtnHighlight));
  p.drawLine(r.right(), r.top(), r.right(), r.bottom());
  p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
}

}  // namespace

// ---- status bar

void TStatusPanel::SetText(const AnsiString& value) {
  text_ = value;
  // Each panel setter only stores the value and asks the bar to repaint; the panel itself draws
  // nothing.
  bar_->Invalidate();
}

void TStatusPanel::SetWidth(int value) {
  width_ = value;
  bar_->Invalidate();
}

void TStatusPanel::SetAlignment(TAlignment value) {
  alignment_ = value;
  bar_->Invalidate();
}

TStatusPanel* TStatusPanels::Add() {
  // The collection owns its panels, and each one is given the bar so that its setters can
  // invalidate it.
  panels_.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(bar_)));
  bar_->Invalidate();
  return panels_.back().get();
}

TStatusPanel* TStatusPanels::Items(int index) const {
  // Any index outside 0 to Count minus 1 raises an exception; this also applies when PanelRect
  // runs over an empty panel list.
  if (index < 0 || index >= Count()) throw Exception(Format("List index out of bounds (%d)", index));
  return panels_[static_cast<size_t>(index)].get();
}

void TStatusPanels::Clear() {
  panels_.clear();
  bar_->Invalidate();
}

TStatusBar::TStatusBar(TComponent* AOwner)
    : TWinControl(AOwner), panels_(std::make_unique<TStatusPanels>(this)) {
  SetWidget(new StatusWidget(this));
  SetColor(clBtnFace);
  SetBounds(0, 0, 200, 19);
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::SetSimplePanel(bool value) {
  simplePanel_ = value;
  Invalidate();
}

void TStatusBar::SetSimpleText(const AnsiString& value) {
  simpleText_ = value;
  Invalidate();
}

// Panels are laid out left to right by width, and the last one stretches to the bar's right edge.
// For widths 50, 80, 60 on a bar 300 wide, panel 1 is Rect(50, 2, 128, Height) and panel 2 is
// Rect(130, 2, 298, Height). The max keeps the right edge from falling left of x when a width is
// below 2.
TRect TStatusBar::PanelRect(int index) const {
  int x = 0;
  for (int i = 0; i < index; ++i) x += panels_->Items(i)->Width();
  int right = index == panels_->Count() - 1 ? Width() : x + panels_->Items(index)->Width();
  return Rect(x, 2, std::max(x, right - 2), Height());
}

void TStatusBar::PaintBar(QPainter& p) {
  p.setFont(Font()->ToQFont());
  auto drawText = [&](const QRect& r, const AnsiString& text, TAlignment a) {
    p.setPen(ToQColor(Font()->Color()));
    Qt::Alignment qa = Qt::AlignVCenter | (a == taCenter         ? Qt::AlignHCenter
                                           : a == taRightJustify ? Qt::AlignRight
                                                                 : Qt::AlignLeft);
    p.drawText(r.adjusted(2, 0, -2, 0), qa, gui::ToQ(text));
  };
  if (simplePanel_) {
    // In simple mode the whole bar is one sunken panel showing SimpleText, and the panels are not
    // drawn.
    QRect r(0, 2, Width() - 1, Height() - 3);
    DrawLowered(p, r);
    drawText(r, simpleText_, taLeftJustify);
    return;
  }
  for (int i = 0; i < panels_->Count(); ++i) {
    TRect tr = PanelRect(i);
    // Width and height are reduced by one because QPainter draws the frame lines on the
    // rectangle's inclusive right and bottom edges.
    QRect r(tr.Left, tr.Top, tr.Width() - 1, tr.Height() - 1);
    DrawLowered(p, r);
    // save and restore scope the clip to this panel, so long text cannot spill into its neighbour
    // and the next panel starts without the clip.
    p.save();
    p.setClipRect(r.adjusted(1, 1, -1, -1));
    drawText(r, panels_->Items(i)->Text(), panels_->Items(i)->Alignment());
    p.restore();
  }
}

// ---- page control

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
  auto* w = new QWidget();
  w->setAutoFillBackground(true);
  SetWidget(w);
}

TTabSheet::~TTabSheet() {
  SetPageControl(nullptr);
}

void TTabSheet::SetPageControl(TPageControl* value) {
  SetParent(value);
}

// A sheet first leaves its current page control. A TPageControl parent then gets it as a new tab,
// and any other parent takes its widget the ordinary way.
void TTabSheet::AttachWidget(TWinControl* parent) {
  if (pageControl_) {
    pageControl_->RemovePage(this);
    pageControl_ = nullptr;
  }
  if (auto* pc = dynamic_cast<TPageControl*>(parent)) {
    pageControl_ = pc;
    pc->InsertPage(this);
  } else {
    TWinControl::AttachWidget(parent);
  }
}

int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  for (int i = 0; i < pageControl_->PageCount(); ++i)
    if (pageControl_->Pages(i) == this) return i;
  return -1;
}

void TTabSheet::TextChanged() {
  // The sheet's position in pages_ matches the tab index, because InsertPage and RemovePage update
  // both together.
  if (pageControl_) pageControl_->tabs_->setTabText(PageIndex(), gui::ToQ(text_));
}

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner) {
  tabs_ = new QTabWidget();
  SetTabStop(true);
  SetWidget(tabs_);
  SetBounds(0, 0, 289, 193);
  // updating_ is set during changes made in code, so OnChange fires only for tab switches made by
  // the operator.
  QObject::connect(tabs_, &QTabWidget::currentChanged, tabs_, [this](int) {
    if (updating_) return;
    gui::Guarded([this] {
      if (OnChange) OnChange(this);
    });
  });
}

TPageControl::~TPageControl() {
  // The loop works on a copy because each SetPageControl(nullptr) ends in RemovePage, which erases
  // from pages_.
  auto pages = pages_;
  for (TTabSheet* p : pages) p->SetPageControl(nullptr);
}

void TPageControl::InsertPage(TTabSheet* page) {
  updating_ = true;
  pages_.push_back(page);
  // addTab makes the tab widget the parent of the page's widget.
  tabs_->addTab(page->Handle(), gui::ToQ(page->Caption()));
  updating_ = false;
}

void TPageControl::RemovePage(TTabSheet* page) {
  updating_ = true;
  // The index must be read before the erase, because PageIndex searches pages_.
  int index = page->PageIndex();
  if (index >= 0) {
    tabs_->removeTab(index);
    pages_.erase(pages_.begin() + index);
  }
  // Taking the widget out of the tab widget means it is no longer deleted along with the tab
  // widget.
  if (page->Handle()) page->Handle()->setParent(nullptr);
  updating_ = false;
}

TTabSheet* TPageControl::ActivePage() const {
  int i = tabs_->currentIndex();
  return i >= 0 && i < PageCount() ? pages_[static_cast<size_t>(i)] : nullptr;
}

void TPageControl::SetActivePage(TTabSheet* page) {
  // A page that belongs to another page control, or a null page, is ignored.
  if (page && page->pageControl_ == this) SetActivePageIndex(page->PageIndex());
}

int TPageControl::ActivePageIndex() const {
  return tabs_->currentIndex();
}

void TPageControl::SetActivePageIndex(int index) {
  // An out-of-range index leaves the current tab as it is and raises no error.
  if (index < 0 || index >= PageCount()) return;
  updating_ = true;
  tabs_->setCurrentIndex(index);
  updating_ = false;
}

// ---- list view

// The sub-items of one row; every change is shown at once.
class ListSubItems : public TStringList {
 public:
  // Every change to the list calls Refresh on the row, so the tree shows the new text straight
  // away.
  explicit ListSubItems(TListItem* item) : item_(item) {}

 protected:
  void Changed() override {
    TStringList::Changed();
    item_->Refresh();
  }

 private:
  TListItem* item_;
};

void TListColumn::SetCaption(const AnsiString& value) {
  caption_ = value;
  view_->SyncColumns();
}

void TListColumn::SetWidth(int value) {
  width_ = value;
  view_->SyncColumns();
}

TListColumn* TListColumns::Add() {
  // Each column records its index at the moment it is created.
  columns_.push_back(std::unique_ptr<TListColumn>(new TListColumn(view_, Count())));
  view_->SyncColumns();
  return columns_.back().get();
}

TListItem::TListItem(TListView* view) : view_(view), item_(new QTreeWidgetItem()) {
  subItems_ = std::make_unique<ListSubItems>(this);
}

TListItem::~TListItem() {
  // Deleting a QTreeWidgetItem also takes it out of its tree, so the Qt row disappears when the
  // TListItem is destroyed.
  delete item_;
}

void TListItem::SetCaption(const AnsiString& value) {
  caption_ = value;
  Refresh();
}

int TListItem::Index() const {
  for (int i = 0; i < view_->Items()->Count(); ++i)
    if (view_->Items()->Item(i) == this) return i;
  return -1;
}

void TListItem::Refresh() {
  item_->setText(0, gui::ToQ(caption_));
  for (int i = 0; i < subItems_->Count(); ++i) item_->setText(i + 1, gui::ToQ(subItems_->Strings(i)));
  // Clears the cells past the last sub-item, so a shrunken sub-item list leaves no old text
  // behind.
  for (int i = subItems_->Count() + 1; i < item_->columnCount(); ++i) item_->setText(i, QString());
}

TListItem* TListItems::Add() {
  items_.push_back(std::unique_ptr<TListItem>(new TListItem(view_)));
  view_->Tree()->addTopLevelItem(items_.back()->item_);
  return items_.back().get();
}

void TListItems::Delete(int index) {
  if (index < 0 || index >= Count()) throw Exception(Format("List index out of bounds (%d)", index));
  // Erasing the entry destroys the TListItem, and with it the Qt row.
  items_.erase(items_.begin() + index);
}

void TListItems::Clear() {
  items_.clear();
}

TListView::TListView(TComponent* AOwner)
    : TWinControl(AOwner),
      columns_(std::make_unique<TListColumns>(this)),
      items_(std::make_unique<TListItems>(this)) {
  tree_ = new QTreeWidget();
  tree_->setRootIsDecorated(false);
  tree_->setColumnCount(1);
  tree_->setSelectionBehavior(QAbstractItemView::SelectItems);
  SetTabStop(true);
  SetColor(clWindow);
  SetWidget(tree_);
  SetBounds(0, 0, 250, 150);
}

TListView::~TListView() {
  // The rows' Qt items belong to the tree until the rows go.
  items_->Clear();
}

void TListView::SyncColumns() {
  // The tree keeps at least one column, the caption column, even when no columns are defined.
  int n = std::max(1, columns_->Count());
  tree_->setColumnCount(n);
  QStringList headers;
  for (int i = 0; i < columns_->Count(); ++i) {
    headers << gui::ToQ(columns_->Items(i)->Caption());
    tree_->setColumnWidth(i, columns_->Items(i)->Width());
  }
  // Header labels are set only when there are columns, so the default header stays otherwise.
  if (!headers.isEmpty()) tree_->setHeaderLabels(headers);
}

void TListView::SetShowColumnHeaders(bool value) {
  showColumnHeaders_ = value;
  tree_->setHeaderHidden(!value);
}

void TListView::SetRowSelect(bool value) {
  rowSelect_ = value;
  tree_->setSelectionBehavior(value ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

// ---- date picker

namespace {
// TDateTime counts days from this date. Its whole part is the day and its fraction is the time of
// day.
const QDate kDateZero(1899, 12, 30);

QDate ToQDate(TDateTime value) {
  // floor rounds toward earlier days: 2.75 becomes 1 Jan 1900, and -1.5 becomes -2, which is 28
  // Dec 1899.
  return kDateZero.addDays(static_cast<qint64>(std::floor(value)));
}

TDateTime FromQDate(const QDate& date) {
  return static_cast<TDateTime>(kDateZero.daysTo(date));
}
}  // namespace

TDateTimePicker::TDateTimePicker(TComponent* AOwner) : TWinControl(AOwner) {
  edit_ = new QDateEdit();
  // The editor accepts only dates from 14 Sep 1752 through 31 Dec 9999.
  edit_->setDateRange(QDate(1752, 9, 14), QDate(9999, 12, 31));
  SetTabStop(true);
  SetColor(clWindow);
  SetWidget(edit_);
  SetBounds(0, 0, 186, 21);
  SetDateFormat(dfShort);
  SetDateMode(dmComboBox);
  // The value is set after the format and mode, and ShowValue runs with updating_ set, so the
  // constructor raises no OnChange.
  dateTime_ = Now();
  ShowValue();
  QObject::connect(edit_, &QDateEdit::dateChanged, edit_, [this](const QDate& d) {
    if (updating_) return;
    // The operator picks a day; the time of day the value carries stays.
    TDateTime time = dateTime_ - std::floor(dateTime_);
    dateTime_ = FromQDate(d) + time;
    gui::Guarded([this] {
      if (OnChange) OnChange(this);
    });
  });
}

void TDateTimePicker::ShowValue() {
  updating_ = true;
  edit_->setDate(ToQDate(dateTime_));
  updating_ = false;
}

void TDateTimePicker::SetDateTime(TDateTime value) {
  dateTime_ = value;
  ShowValue();
}

TDateTime TDateTimePicker::Date() const {
  return std::floor(dateTime_);
}

void TDateTimePicker::SetDate(TDateTime value) {
  // Keeps the current time of day. With a value of 45000.25, SetDate(45010.9) gives 45010.25.
  SetDateTime(std::floor(value) + (dateTime_ - std::floor(dateTime_)));
}

TDateTime TDateTimePicker::Time() const {
  return dateTime_ - std::floor(dateTime_);
}

void TDateTimePicker::SetTime(TDateTime value) {
  // Keeps the current day. With a value of 45000.25, SetTime(3.5) gives 45000.5.
  SetDateTime(std::floor(dateTime_) + (value - std::floor(value)));
}

namespace {

// The class library's short date format as Qt writes dates; its "/" is the
// date separator, text in quotes stays text.
QString QtDateFormat(const TFormatSettings& settings) {
  // Turns the format into Qt's syntax. For "d/m/yyyy" with separator '.', the result is
  // d'.'M'.'yyyy.
  const AnsiString& f = settings.ShortDateFormat;
  QString out;
  for (size_t i = 0; i < f.size();) {
    const char c = f[i];
    const char lower = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    size_t run = 1;
    while (i + run < f.size() && (f[i + run] | 0x20) == lower && lower >= 'a' && lower <= 'z') ++run;
    // Quoted text is copied up to the matching quote, or to the end of the string if none follows.
    // Single quotes inside it are doubled, as Qt's quoting requires.
    if (c == '"' || c == '\'') {
      const size_t close = f.find(c, i + 1);
      const size_t end = close == AnsiString::npos ? f.size() : close;
      out += "'" + gui::ToQ(f.substr(i + 1, end - i - 1)).replace("'", "''") + "'";
      i = end + 1;
      continue;
    }
    // Runs longer than 4 are cut to 4: five d's give dddd.
    if (lower == 'd')
      out += QString(int(std::min<size_t>(run, 4)), 'd');
    else if (lower == 'm')
      out += QString(int(std::min<size_t>(run, 4)), 'M');
    else if (lower == 'y')
      out += run <= 2 ? "yy" : "yyyy";
    else if (c == '/')
      out += "'" + gui::ToQ(AnsiString(1, settings.DateSeparator)) + "'";
    else
      out += "'" + gui::ToQ(f.substr(i, run)).replace("'", "''") + "'";
    i += run;
  }
  return out;
}

}  // namespace

void TDateTimePicker::SetDateFormat(TDTDateFormat value) {
  dateFormat_ = value;
  // The long format is fixed and does not follow the locale settings.
  edit_->setDisplayFormat(value == dfShort ? QtDateFormat(FormatSettings()) : "dddd, d MMMM yyyy");
}

void TDateTimePicker::SetDateMode(TDTDateMode value) {
  dateMode_ = value;
  // Only the combo-box mode shows a pop-up calendar.
  edit_->setCalendarPopup(value == dmComboBox);
}
