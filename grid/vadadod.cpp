// Drawing goes through the application's QStyle, which is to this platform
// what the visual-styles library is to the original one: check boxes, radio
// buttons and push buttons look like the desktop's own.
#include "grid/vadadod.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <atomic>
#include <mutex>

namespace vadadod {

struct ThemeData {
  // Carries no state; only the address of buttonTheme serves as a handle.
  int unused = 0;
};

namespace {

// Guards initCount and loaded; themingEnabled is atomic instead, as it is read without the lock.
std::mutex bindLock;
int initCount = 0;
bool loaded = false;
std::atomic<bool> themingEnabled{true};
ThemeData buttonTheme;

int32_t IsThemeActiveImpl() {
  // qobject_cast gives null for a plain QCoreApplication or for none, so visual styles count as
  // active only with a widget application and theming on.
  return themingEnabled && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr ? 1 : 0;
}

int32_t EnableThemingImpl(int32_t enable) {
  // Any non-zero value enables theming.
  themingEnabled = enable != 0;
  return 0;
}

HTHEME OpenThemeDataImpl(QWidget*, const char* classList) {
  if (!IsThemeActiveImpl() || !classList) return nullptr;
  QString name = QString::fromLatin1(classList).trimmed();
  // The class list is trimmed and compared without case, so " Button " matches; every other class
  // gets a null handle.
  return name.compare(QStringLiteral("button"), Qt::CaseInsensitive) == 0 ? &buttonTheme : nullptr;
}

int32_t CloseThemeDataImpl(HTHEME) {
  // Nothing to free: the only handle is the static buttonTheme.
  return 0;
}

int32_t DrawThemeBackgroundImpl(HTHEME theme, TCanvas* dc, int part, int state, const TRect& rect,
                                const TRect*) {
  QPainter* p = dc ? dc->Handle() : nullptr;
  if (!theme || !p || !IsThemeActiveImpl()) return -1;
  QStyle* style = QApplication::style();
  QStyleOptionButton opt;
  opt.rect = QRect(rect.Left, rect.Top, rect.Width(), rect.Height());
  opt.state = QStyle::State_Enabled;
  // States run in groups of four: state 5 (CBS_CHECKEDNORMAL) gives s = 0 and checked; state 8
  // gives s = 3, so disabled and checked. State 0 gives s = -1 in C++ and adds no flag.
  int s = (state - 1) % 4;  // normal, hot, pressed, disabled
  bool checked = state > 4;
  if (s == 1) opt.state |= QStyle::State_MouseOver;
  if (s == 2) opt.state |= QStyle::State_Sunken;
  if (s == 3) opt.state &= ~QStyle::State_Enabled;
  // The antialiasing hint is set inside save() so that it does not leak into the caller's painter.
  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);
  switch (part) {
    case BP_PUSHBUTTON:
      opt.state |= state == PBS_PRESSED ? QStyle::State_Sunken : QStyle::State_Raised;
      if (state == PBS_DISABLED) opt.state &= ~QStyle::State_Enabled;
      style->drawControl(QStyle::CE_PushButtonBevel, &opt, p, nullptr);
      break;
    case BP_CHECKBOX:
      opt.state |= checked ? QStyle::State_On : QStyle::State_Off;
      style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, p, nullptr);
      break;
    case BP_RADIOBUTTON:
      opt.state |= checked ? QStyle::State_On : QStyle::State_Off;
      style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &opt, p, nullptr);
      break;
    default:
      // An unknown part still restores, keeping save and restore paired.
      p->restore();
      return -1;
  }
  p->restore();
  return 0;
}

// Binds once when the process starts, as the unit's initialisation does.
struct AutoBind {
  AutoBind() { InitThemeLibrary(); }
  ~AutoBind() { FreeThemeLibrary(); }
} autoBind;

}  // namespace
}  // namespace vadadod

// Initialised with nullptr, a constant initialisation that precedes all dynamic initialisation, so
// the binding done by autoBind is not undone by these definitions.
TOpenThemeData OpenThemeData = nullptr;
TCloseThemeData CloseThemeData = nullptr;
TDrawThemeBackground DrawThemeBackground = nullptr;
TIsThemeActive IsThemeActive = nullptr;
TIsThemeActive IsAppThemed = nullptr;
TEnableTheming EnableTheming = nullptr;

void InitThemeLibrary() {
  using namespace vadadod;
  std::lock_guard<std::mutex> g(bindLock);
  // Each call counts even when it returns early, so every Init needs its own Free.
  if (initCount++ > 0 || loaded) return;
  loaded = true;
  OpenThemeData = OpenThemeDataImpl;
  CloseThemeData = CloseThemeDataImpl;
  DrawThemeBackground = DrawThemeBackgroundImpl;
  IsThemeActive = IsThemeActiveImpl;
  IsAppThemed = IsThemeActiveImpl;
  EnableTheming = EnableThemingImpl;
}

void FreeThemeLibrary() {
  using namespace vadadod;
  std::lock_guard<std::mutex> g(bindLock);
  // An unmatched Free at count 0 changes nothing; after Init, Init, Free the count is 1 and the
  // entry points stay bound, and the next Free unbinds them.
  if (initCount == 0 || --initCount > 0 || !loaded) return;
  loaded = false;
  OpenThemeData = nullptr;
  CloseThemeData = nullptr;
  DrawThemeBackground = nullptr;
  IsThemeActive = nullptr;
  IsAppThemed = nullptr;
  EnableTheming = nullptr;
}

bool ThemeLibraryLoaded() {
  std::lock_guard<std::mutex> g(vadadod::bindLock);
  return vadadod::loaded;
}

bool VisualStylesAvailable() {
  // The pointer is tested before the call because it is null while unbound.
  return ThemeLibraryLoaded() && IsThemeActive && IsThemeActive() != 0;
}
