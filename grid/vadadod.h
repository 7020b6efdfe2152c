// Visual styles for the grid's check boxes, radio buttons and cell buttons.
// The platform's visual-styles library is the application's widget style: the
// binding makes the theme entry points the grid calls available once per
// process (nested initialisations load once, the last finalisation frees)
// and answers that no visual styles are active while there is no
// application to draw with, or while theming is switched off.
#pragma once

#include <cstdint>

#include "platform/gui/graphics.h"

class QWidget;

namespace vadadod {
struct ThemeData;
}
using HTHEME = vadadod::ThemeData*;

// Button parts and states of the "button" class.
constexpr int BP_PUSHBUTTON = 1;
constexpr int BP_RADIOBUTTON = 2;
constexpr int BP_CHECKBOX = 3;
constexpr int PBS_NORMAL = 1, PBS_HOT = 2, PBS_PRESSED = 3, PBS_DISABLED = 4;
constexpr int CBS_UNCHECKEDNORMAL = 1, CBS_UNCHECKEDDISABLED = 4, CBS_CHECKEDNORMAL = 5,
              CBS_CHECKEDDISABLED = 8;

using TOpenThemeData = HTHEME (*)(QWidget* hwnd, const char* classList);
using TCloseThemeData = int32_t (*)(HTHEME theme);
using TDrawThemeBackground = int32_t (*)(HTHEME theme, TCanvas* dc, int part, int state, const TRect& rect,
                                         const TRect* clip);
using TIsThemeActive = int32_t (*)();
using TEnableTheming = int32_t (*)(int32_t enable);

// Bound entry points; null until InitThemeLibrary has bound them.
extern TOpenThemeData OpenThemeData;
extern TCloseThemeData CloseThemeData;
extern TDrawThemeBackground DrawThemeBackground;
extern TIsThemeActive IsThemeActive;
extern TIsThemeActive IsAppThemed;
extern TEnableTheming EnableTheming;

void InitThemeLibrary();
void FreeThemeLibrary();
// True while the library is bound.
bool ThemeLibraryLoaded();

// The grid's decision, taken once per grid: visual styles are used when the
// library is bound and a theme is active.
bool VisualStylesAvailable();
